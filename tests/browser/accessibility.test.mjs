// The page readable by everyone (LOWLEVEL_BROWSER: chromium or firefox),
// at 1280 and 360 pixels: axe-core, with the rules of WCAG 2.0 and 2.1 at
// levels A and AA, finds nothing at any step of a dialogue, at moments of
// its past on the slider (a write past the end, and the sort with both
// files open, the log, the files' marks and the descriptors drawn for
// them), with a file of the user's shown and compared and a byte gone to;
// where it cannot tell a contrast itself, the reason is one named here.
// Each colour means one thing across the page, the legend stands just
// above the first record drawn, and the page is no wider than the screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { need, open, suite, typeLine } from './browser.mjs';
import { downloadedLog } from './strace.mjs';
import { drawing, drop } from './views.mjs';

const axe = readFileSync(join(need('LOWLEVEL_NODE_MODULES'), 'axe-core/axe.min.js'), 'utf8');
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];

// A contrast that axe-core cannot tell, as it says when the text is
// scrolled out of its box (the console's earlier lines) or too short to be
// sure it is text ("2"), is worked out here from the styles: the text's
// colour over the first opaque background behind it, where no background
// image is, at 4.5:1 at least, as for any text.
function contrasts(page, targets) {
	return page.evaluate((targets) => targets.map((target) => {
		const e = document.querySelector(target);
		const rgb = (c) => c.match(/[\d.]+/g).map(Number);
		const lum = ([r, g, b]) => [r, g, b].map((v) => {
			const c = v / 255;
			return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
		}).reduce((sum, c, k) => sum + c * [0.2126, 0.7152, 0.0722][k], 0);
		const fg = rgb(getComputedStyle(e).color);
		let bg = null;
		for (let a = e; a !== null && bg === null; a = a.parentElement) {
			const style = getComputedStyle(a);
			if (style.backgroundImage !== 'none')
				return { target, ratio: null, why: `a background image behind it, at ${a.tagName}` };
			const c = rgb(style.backgroundColor);
			if (c.length === 3 || c[3] === 1)
				bg = c.slice(0, 3);
			else if (c[3] !== 0)
				return { target, ratio: null, why: 'a translucent background behind it' };
		}
		bg ??= [255, 255, 255];
		if (fg.length === 4 && fg[3] !== 1)
			return { target, ratio: null, why: 'translucent text' };
		const [hi, lo] = [lum(fg), lum(bg)].sort((x, y) => y - x);
		return { target, ratio: (hi + 0.05) / (lo + 0.05) };
	}), targets);
}

// axe-core's verdicts on the page as it stands: none broken, and each
// contrast it cannot tell told above.
async function checked(page, step) {
	const result = await page.evaluate(async (axe, tags) => {
		if (!window.axe)
			(0, eval)(axe);
		const r = await window.axe.run(document, { runOnly: { type: 'tag', values: tags }, resultTypes: ['violations', 'incomplete'] });
		const nodes = (list) => list.flatMap((v) => v.nodes.map((n) => ({
			rule: v.id, target: n.target.join(' '), html: n.html.slice(0, 120),
			why: [...n.any, ...n.all, ...n.none].map((c) => c.message).join('; '),
		})));
		return { violations: nodes(r.violations), incomplete: nodes(r.incomplete), passed: r.passes.map((v) => v.id) };
	}, axe, TAGS);
	assert.ok(result.passed.includes('color-contrast'), `${step}: axe-core did not check the contrast`);
	assert.deepEqual(result.violations, [], `${step}: axe-core finds violations`);
	assert.deepEqual(result.incomplete.filter((n) => n.rule !== 'color-contrast'), [], `${step}: axe-core cannot tell these`);
	const low = (await contrasts(page, result.incomplete.map((n) => n.target))).filter((c) => !(c.ratio >= 4.5));
	assert.deepEqual(low, [], `${step}: a contrast axe-core could not tell is too low, or cannot be told either`);
	return result.incomplete;
}

// The colour of each thing drawn, by what it means: each meaning its own.
// Each is the elements it colours, by the property that does; a shadow's
// colours are those of its bands.
const MEANINGS = {
	'a byte or character of the name': { color: ['#files .b-name', '#files .name-text .text'] },
	"the name's zero byte": { color: ['#files .b-nul'] },
	// A hole's bytes carry nothing either: no write put them there.
	'a byte or bit that carries nothing': { color: ['#files .b-rest', '#deck .word .f-zero'], 'outline-color': ['#files .b.hole'] },
	'the average': { color: ['#files .b-avg', '#files .decoded .value'] },
	'written by the last step': { 'background-color': ['#files li.record.written', '#files .where .mark'] },
	changed: { 'background-color': ['#files .b.changed', '#files .where .changed-label'] },
	'the call shown, its bytes and the console then': {
		'outline-color': ['#log .call.current', '#console-then'],
		'box-shadow': ['#files .b.moved:not(.cursor)', '#files .where .moved-label'],
	},
	"a descriptor's offset": { 'box-shadow': ['#files .b.cursor:not(.moved)', '#files .where .cursor-label', '#files .cursor-end'] },
	differs: { 'background-color': ['#viewed .b.differ', '#viewed .where .differ'] },
	typed: { color: ['#console .in'] },
	'standard error': { color: ['#console .err'] },
	text: { color: ['body', '#deck .word .f-color', '#deck .word .f-suit', '#deck .word .f-face', '#files .where'] },
};

function colours(page) {
	return page.evaluate((meanings) => Object.fromEntries(Object.entries(meanings).map(([meaning, by]) =>
		[meaning, Object.entries(by).flatMap(([property, selectors]) => selectors.flatMap((s) => {
			const e = document.querySelector(s);
			if (e === null)
				return [];
			const value = getComputedStyle(e).getPropertyValue(property);
			return property === 'box-shadow' ? [...new Set(value.match(/rgba?\([^)]*\)/g) ?? [value])] : [value];
		}))])), MEANINGS);
}

// Moves the slider to position n, and waits until the page shows it.
async function goTo(page, n) {
	await page.$eval('#moment', (e, v) => {
		e.value = String(v);
		e.dispatchEvent(new Event('input', { bubbles: true }));
	}, n);
	await page.waitForFunction((v) => document.body.dataset.moment === String(v), { polling: 10, timeout: 20000 }, n);
	await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
}

suite('the page for everyone', (env) => {
	for (const width of [1280, 360]) {
		test(`axe-core at every step, ${width} pixels wide`, async (t) => {
			const page = await open(env.browser, env.url, { width, height: 800 });
			await page.waitForFunction(() => document.body.dataset.dealer === 'shown');
			const untold = new Set();
			const check = async (p, step) => {
				for (const n of await checked(p, step))
					untold.add(`${n.target}: ${n.why}`.replace(/:nth-child\(\d+\)/g, ''));
			};
			await check(page, 'at the first prompt');
			const seen = {};
			const look = async () => {
				for (const [meaning, list] of Object.entries(await colours(page))) {
					for (const c of list)
						(seen[meaning] ??= new Set()).add(c);
				}
			};
			const steps = ['2', 'Ada Lovelace', '9.5', 'José', 'seven', '7', '0', 'y', '4', 'Dan', '6', 'n', ''];
			for (const line of steps) {
				await typeLine(page, line);
				await check(page, `after ${JSON.stringify(line)}`);
				await look();
			}
			// The legend just above the first records drawn: at both
			// widths, in the column of the files.
			const [legend, record] = await page.evaluate(() => ['#legend', '#files .viewport'].map((s) => {
				const b = document.querySelector(s).getBoundingClientRect();
				return { left: b.left, right: b.right, top: b.top, bottom: b.bottom };
			}));
			assert.ok(legend.bottom <= record.top && record.top - legend.bottom < 200 && legend.left < record.right &&
				record.left < legend.right, 'the legend is not just above the first record');

			// Moments of the past: the write of student 4, past the end,
			// which left holes, and a read of the sort, which holds both
			// files; the log's line, the bytes moved and changed, the
			// cursors and the descriptors drawn for each.
			const log = (await downloadedLog(page)).split('\n');
			const past = log.findIndex((l, k) => k > 0 && log[k - 1] === 'lseek(4, 256, SEEK_SET) = 256' && l === 'write(4, …, 64) = 64');
			const sorting = log.findIndex((l, k) => l.startsWith('read(4, ') &&
				log.slice(0, k).some((o) => o.startsWith('openat(AT_FDCWD, "SortedGroup.dat"')));
			assert.ok(past > 0 && sorting > 0, 'no write of student 4 or read of the sort in the log');
			for (const [n, what] of [[past + 1, 'at the write of student 4'], [sorting + 2, 'in the sort']]) {
				await goTo(page, n);
				assert.equal(await page.$$eval('#descriptors tbody tr', (l) => l.length), what === 'in the sort' ? 6 : 5);
				await check(page, what);
				await look();
			}
			await goTo(page, log.length - 1);

			await drop(page, '#viewer', 'b.dat', Buffer.concat([Buffer.from('Ada Lovelace\0'), Buffer.alloc(51), Buffer.from('Zoë\0\0\0\0\0')]));
			await check(page, 'with a file of the user\'s');
			await page.focus('#compare-group');
			await drawing(page, () => page.keyboard.press('Enter'));
			await check(page, "compared with the run's Group.dat");
			await page.focus('#viewed form.jump select');
			await page.keyboard.press('ArrowDown');
			await page.keyboard.down('Shift');
			await page.keyboard.press('Tab');
			await page.keyboard.up('Shift');
			await page.keyboard.type('0x3d');
			await page.keyboard.press('Enter');
			assert.match(await page.$eval('#viewed .jump-status', (e) => e.textContent), /^byte 61 \(0x3d\)/);
			await check(page, 'after a jump to a byte');
			await look();

			// One colour, one meaning, across every step.
			const owner = new Map();
			for (const meaning of Object.keys(MEANINGS)) {
				const list = [...(seen[meaning] ?? [])];
				assert.equal(list.length, 1, `${meaning} is drawn in ${list.join(', ') || 'no colour: it was never drawn'}`);
				assert.ok(!owner.has(list[0]), `${list[0]} means ${meaning} and ${owner.get(list[0])}`);
				owner.set(list[0], meaning);
			}
			const wide = await page.evaluate(() => document.documentElement.scrollWidth);
			assert.ok(wide <= width, `the page is ${wide} pixels wide`);
			t.diagnostic(`contrasts told here, not by axe-core: ${[...untold].join(' | ') || 'none'}`);
			await page.close();
		});
	}
});
