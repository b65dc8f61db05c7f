// Any moment of a run in a real browser (LOWLEVEL_BROWSER: chromium or
// firefox), against strace of the Linux gradebook run at a terminal on the
// same input (browser.mjs's linux(), at-a-terminal --strace):
//   - at each write of a record file, the slider there gives, by the
//     download links, the files that Linux's writes had made by then, and
//     the bytes the write moved;
//   - at each call on a record file, the descriptors open are Linux's,
//     numbered one more, with the same files, access and offsets;
//   - at each of them, the log's line marked, with the offsets before and
//     after a read or a write, and the bytes written and the holes left as
//     the engine gives them;
//   - the slider by its keys, a click on a line, the console of each wait
//     again, typing in the past, the quiet lines hidden, and a long log
//     drawn only where it is on screen.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { consoleText, give, launch, linux, need, open, servePage, typeLine } from './browser.mjs';
import { downloadedLog, recordCalls, replay } from './strace.mjs';

// The record files drawn, as their download links give them.
function downloadedFiles(page) {
	return page.evaluate(async () => {
		const out = {};
		for (const section of document.querySelectorAll('#files section.file')) {
			const link = section.querySelector('a.download');
			out[link.download] = Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer()));
		}
		return out;
	});
}

// Moves the slider to position n, as a pointer drags it, and waits in the
// page until it shows it and the log has drawn it, in one round trip to
// the browser.  Returns what the page shows then: the descriptor table's
// rows (descriptor, what it is, access, and offset, its number or null for
// none), the log's line n (its text, its note, whether it is marked) and,
// by file, the records marked written.
function goTo(page, n) {
	return page.evaluate(async (v) => {
		const slider = document.getElementById('moment');
		slider.value = String(v);
		slider.dispatchEvent(new Event('input', { bubbles: true }));
		const until = performance.now() + 20000;
		while (document.body.dataset.moment !== String(v)) {
			if (performance.now() > until)
				throw new Error(`the page did not show call ${v}`);
			await new Promise((done) => setTimeout(done, 5));
		}
		await new Promise((done) => requestAnimationFrame(() => done()));
		const rows = [...document.querySelectorAll('#descriptors tbody tr')].map((tr) => {
			const [fd, what, access, offset] = [...tr.cells].map((td) => td.textContent);
			return { fd: Number(fd), what, access, offset: offset === 'none' ? null : Number(offset.split(' ')[0]) };
		});
		const line = document.querySelector(`#log .call[data-n="${v}"]`);
		const written = {};
		for (const section of document.querySelectorAll('#files section.file')) {
			written[section.dataset.name] = [...section.querySelectorAll('li.record')].flatMap((li) =>
				(li.classList.contains('written') ? [Number(li.dataset.record)] : []));
		}
		return {
			rows,
			line: line && {
				text: line.querySelector('.text').textContent,
				note: line.querySelector('.note')?.textContent ?? '',
				marked: line.classList.contains('current'),
			},
			written,
		};
	}, n);
}

function shown(page, n) {
	return page.waitForFunction((v) => document.body.dataset.moment === String(v), { polling: 10, timeout: 20000 }, n);
}

// After the page's next frame, when the log has drawn what it was asked.
function frame(page) {
	return page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
}

// A console's text as its parts: each run of the program's output, of its
// errors and of the echo of what was typed, with its class.
function parts(page, id) {
	return page.$eval(id, (pre) => (pre.hidden ? null : [...pre.children].map((s) => [s.className, s.textContent])));
}

// The engine's bytes ever written of each file, at the moment after call n.
function everWritten(page, n) {
	return page.evaluate(async (v) => {
		const { momentAfter } = await import('./moments.js');
		const { gradebook } = window.lowlevel;
		const sys = await momentAfter(gradebook.moments.live, v, (s) => gradebook.instantiate(s));
		return Object.fromEntries([...sys.files].map(([name, f]) => [name, Array.from(f.everWritten())]));
	}, n);
}

// The note of the log's line for a read or a write of a record file.
function note(c) {
	if (c.before === undefined || c.after === undefined)
		return '';
	if (c.result < 0 || !c.text.startsWith('read(') || c.result === c.count)
		return `offset ${c.before} → ${c.after}`;
	return `offset ${c.before} → ${c.after}, end of file${c.result === 0 ? '' : ` after ${c.result} of ${c.count} bytes`}`;
}

const created = ['1', 'Ada', '5', '0'];

const which = need('LOWLEVEL_BROWSER');
describe(`the moments of a run in ${which}`, () => {
	let browser;
	let served;
	before(async () => {
		served = await servePage();
		browser = await launch(which);
	});
	after(async () => {
		await browser?.close();
		await served?.stop();
	});

	test("the slider at each write gives Linux's files then, and the bytes written", async () => {
		const page = await open(browser, served.url);
		const run = await give(page, ['3', 'Ada Lovelace', '5.5', 'Bob', '7', 'Cy', '6', '1', 'Dan', '9',
			'y', '6', 'Eve', '8', 'y', '1', 'Bobby', '8.25', 'n', '']);
		const log = await downloadedLog(page);
		const mine = recordCalls(log);
		const theirs = recordCalls(linux(run.chunks, { strace: true }).trace);
		assert.deepEqual(mine.map((c) => c.text), theirs.map((c) => c.text));
		const states = replay(theirs);
		let writes = 0;
		for (const [j, c] of mine.entries()) {
			if (c.write === undefined)
				continue;
			writes++;
			const shows = await goTo(page, c.line);
			const files = await downloadedFiles(page);
			const expected = Object.fromEntries([...states[j]].map(([name, f]) => [name, Array.from(f.bytes)]));
			assert.deepEqual(files, expected, `after line ${c.line}, ${c.text}`);
			// The record written is the one marked, in its file alone.
			const marks = Object.fromEntries(Object.keys(files).map((name) =>
				[name, name === c.write.name ? [c.write.at / 64] : []]));
			assert.deepEqual(shows.written, marks, `the marks after line ${c.line}`);
			// The bytes never written are those of the engine's holes.
			const ever = Object.fromEntries([...states[j]].map(([name, f]) => [name, Array.from(f.ever)]));
			assert.deepEqual(await everWritten(page, c.line), ever, `the bytes written by line ${c.line}`);
			// The bytes the write moved, shown on request, two hex digits
			// each.
			const hex = await page.evaluate(() => {
				const details = document.querySelector('#call-detail details');
				details.open = true;
				return details.querySelector('pre').textContent;
			});
			const digits = hex.split('\n').flatMap((l) => l.split('  ')[1].split(' '));
			assert.ok(digits.every((h) => /^[0-9a-f]{2}$/.test(h)), hex);
			assert.deepEqual(digits.map((h) => parseInt(h, 16)), Array.from(theirs[j].write.bytes),
				`the bytes of line ${c.line}`);
		}
		// 3 created, 1 added, 2 changed (one past the end, leaving a hole
		// of records 4 and 5), and the 7 records sorted.
		assert.equal(writes, 3 + 1 + 2 + 7);
		assert.ok(states.at(-1).get('Group.dat').ever.includes(0));
		await page.close();
	});

	test("the descriptors open at each call on a record file are Linux's", async () => {
		const page = await open(browser, served.url);
		const run = await give(page, ['3', 'Ada', '5', 'Bob', '7', 'Cy', '6', '1', 'Dan', '9', 'y', '1', 'Bo', '8',
			'n', '']);
		const mine = recordCalls(await downloadedLog(page));
		const theirs = recordCalls(linux(run.chunks, { strace: true }).trace);
		assert.deepEqual(mine.map((c) => c.text), theirs.map((c) => c.text));
		const terminal = [0, 1, 2].map((fd) => ({ fd, access: 'O_RDWR', offset: null }));
		let both = 0;
		for (const [j, c] of mine.entries()) {
			const { rows, line } = await goTo(page, c.line);
			assert.deepEqual(rows.slice(0, 4).map(({ fd, access, offset }) => ({ fd, access, offset })),
				[...terminal, { fd: 3, access: 'O_RDONLY|O_DIRECTORY', offset: null }], `at line ${c.line}`);
			// The page numbers a file one more than Linux: 3 is its folder.
			assert.deepEqual(rows.slice(4),
				theirs[j].open.map((d) => ({ fd: d.fd + 1, what: d.name, access: d.access, offset: d.offset })),
				`at line ${c.line}, ${c.text}`);
			if (rows.length === 6)
				both++;
			// The line is marked, with its offsets before and after.
			assert.deepEqual(line, { text: line?.text, note: note(theirs[j]), marked: true }, `line ${c.line}`);
		}
		// The sort holds both files while it copies the 4 records: from
		// the open of the sorted file to the close of the group file.
		assert.equal(both, 1 + 4 * 3);
		assert.ok(theirs.some((c) => note(c).endsWith('end of file')));
		await page.close();
	});

	test('the slider by its keys and by a click, the console then, and typing in the past', async () => {
		const page = await open(browser, served.url);
		const seen = [await parts(page, '#console')];
		// To the pause after the sort, through the one after the changes,
		// whose hint, on standard error, is on the console at the wait
		// before the last step.
		const steps = ['2', 'Ada', '5', 'Bob', '7', '0', 'y', '1', 'Bo', '6', '', ''];
		for (const step of steps) {
			await typeLine(page, step);
			seen.push(await parts(page, '#console'));
		}
		const log = (await downloadedLog(page)).split('\n').slice(0, -1);
		const end = log.length;
		const files = await downloadedFiles(page);
		assert.deepEqual(await page.$eval('#moment', (e) => [e.max, e.value, e.labels[0].textContent]),
			[String(end), String(end), 'Go to call']);
		assert.match(await page.$eval('#moment-text', (e) => e.textContent), /now/);
		// The moment each line was waited for: the call before the read of
		// the terminal that took it, where the console was as it showed.
		const reads = log.flatMap((l, k) => (l.startsWith('read(0, ') ? [k + 1] : []));
		assert.equal(reads.length, steps.length);
		for (const [j, line] of reads.entries()) {
			await goTo(page, line - 1);
			assert.deepEqual(await parts(page, '#console-then'), seen[j], `at line ${line - 1}, before step ${j}`);
			assert.equal(await parts(page, '#console'), null);
		}
		assert.ok(seen.at(-2).some(([kind]) => kind === 'err'));
		// The arrow keys, Home and End.
		await page.focus('#moment');
		await page.keyboard.press('End');
		await shown(page, end);
		assert.deepEqual(await downloadedFiles(page), files, 'the files of now are not those of now again');
		await page.keyboard.press('ArrowLeft');
		await shown(page, end - 1);
		await page.keyboard.press('Home');
		await shown(page, 1);
		await page.keyboard.press('ArrowRight');
		await shown(page, 2);
		// Moved faster than it draws, the slider ends where it was left.
		await page.$eval('#moment', (e) => {
			for (const v of [30, 31, 32, 33, 34]) {
				e.value = String(v);
				e.dispatchEvent(new Event('input', { bubbles: true }));
			}
		});
		await shown(page, 34);
		// A click on a line goes there, and marks it.
		await frame(page);
		await page.$eval('#log', (e) => {
			e.scrollTop = 0;
		});
		await frame(page);
		await page.click('#log .call[data-n="9"] .text');
		await shown(page, 9);
		await frame(page);
		assert.deepEqual(await page.$$eval('#log .current', (l) => l.map((e) => e.dataset.n)), ['9']);
		assert.equal(await page.$eval('#moment', (e) => e.value), '9');
		await page.click('#log .call[data-n="12"] .text');
		await shown(page, 12);
		await frame(page);
		assert.deepEqual(await page.$$eval('#log .current', (l) => l.map((e) => e.dataset.n)), ['12']);
		// The quiet lines hidden, at the top of the log and at its end:
		// the file calls stay at their numbers.
		await page.click('#quiet');
		for (const at of [0, 1]) {
			await page.$eval('#log', (e, f) => {
				e.scrollTop = f * e.scrollHeight;
			}, at);
			await frame(page);
			await frame(page);
			const drawn = await page.$$eval('#log .call', (l) => l.map((e) => [Number(e.dataset.n), e.querySelector('.text').textContent]));
			assert.ok(drawn.length > 0);
			for (const [n, text] of drawn)
				assert.ok(!/^(readv?|writev?)\([012],|^fd_|^args_|^newfstatat/.test(text) && log[n - 1] === text, `${n}: ${text}`);
		}
		await page.click('#quiet');
		// Typing in the past sends the line from now: the console is
		// Linux's for the whole input.
		await goTo(page, 5);
		await typeLine(page, '');
		assert.equal(await page.$eval('#moment', (e) => e.value), String((await downloadedLog(page)).split('\n').length - 1));
		assert.equal(await parts(page, '#console-then'), null);
		const expected = linux([...steps, ''].map((s) => `${s}\n`));
		const text = await consoleText(page);
		assert.equal(text.output, expected.text);
		assert.equal(text.echo, [...steps, ''].map((s) => `${s}\n`).join(''));
		await page.close();
	});

	// A change of student 1000 makes a listing of 1001 records.
	test('a long log is drawn only where it is on screen', async () => {
		const page = await open(browser, served.url);
		await give(page, [...created, 'y', '1000', 'Bo', '6', 'n', '']);
		const log = (await downloadedLog(page)).split('\n').slice(0, -1);
		assert.ok(log.length > 1001, `${log.length} lines`);
		assert.equal(await page.$eval('#moment', (e) => e.max), String(log.length));
		for (const at of [0, 0.5, 1]) {
			await page.$eval('#log', (e, f) => {
				e.scrollTop = f * (e.scrollHeight - e.clientHeight);
			}, at);
			// The lines of the part in view, once it is drawn.
			const drawn = await page.waitForFunction((f) => {
				const e = document.getElementById('log');
				const lines = [...e.querySelectorAll('.call')];
				const box = e.getBoundingClientRect();
				const inView = lines.filter((l) => {
					const r = l.getBoundingClientRect();
					return r.bottom > box.top && r.top < box.bottom;
				});
				return inView.length > 3 && inView.map((l) => [Number(l.dataset.n), l.querySelector('.text').textContent]);
			}, { polling: 10, timeout: 20000 }, at).then((h) => h.jsonValue());
			for (const [n, text] of drawn)
				assert.equal(text, log[n - 1], `line ${n}`);
			const ns = drawn.map(([n]) => n);
			if (at === 0)
				assert.equal(ns[0], 1);
			if (at === 1)
				assert.equal(ns[ns.length - 1], log.length);
			assert.ok(await page.$$eval('#log .call', (l) => l.length) < 100);
		}
		await page.close();
	});
});
