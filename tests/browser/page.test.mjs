// The page in a real browser (LOWLEVEL_BROWSER: chromium or firefox), as
// a user meets it: scripted dialogues typed at its console, each compared
// with the Linux gradebook's run on the same input, byte for byte: the
// console text, the end status and the files, as the page's download
// links give them.  The hex drawn for every record must be the file's
// bytes; a record file dropped on the page, or chosen, is drawn and left
// as it was; dealer's 52 lines and card words are checked against the
// Linux dealer's lines.
//
// The page's console is a terminal, so the Linux gradebook runs on one
// too (at-a-terminal): a pty that is its standard input, output and
// error, each line typed only once it waits for it, as on the page, so
// that the hints at the waits come where the page shows them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { assertVersions, consoleText, ctrlD, linux, linuxPrograms, open, settled, suite, typeLine } from './browser.mjs';
import { assertDrawn, drawing, drop, pageFiles } from './views.mjs';

const LINUX = linuxPrograms();

// Types the dialogue's steps: a string is a line and Enter; { eof: TEXT }
// is TEXT and Ctrl-D.  When the steps are typed and the program still
// waits, Ctrl-D ends its input, as the end of the Linux program's input
// file does.  check(k, page) looks at the page after step k.  Returns the
// input as the Linux program is to read it, the echo the console is to
// show, and the end status.
async function dialogue(page, steps, check = async () => {}, typed = false) {
	let input = '';
	let echo = '';
	const chunks = [];
	let state = { state: 'waiting' };
	for (const [k, step] of steps.entries()) {
		if (typeof step === 'string') {
			state = await typeLine(page, step, typed);
			chunks.push(`${step}\n`);
			input += `${step}\n`;
			echo += `${step}\n`;
		} else {
			state = await ctrlD(page, step.eof, typed);
			chunks.push(`${step.eof}\x04`);
			input += step.eof;
			echo += step.eof;
		}
		await check(k, page);
		if (state.state !== 'waiting')
			break;
	}
	// One Ctrl-D ends the input; a second one is for a program that
	// had half a line at the first.
	for (let n = 0; n < 2 && state.state === 'waiting'; n++) {
		state = await ctrlD(page);
		chunks.push('\x04');
	}
	assert.equal(state.state, 'ended', 'the program waits after the end of its input');
	return { input, chunks, echo, status: Number(state.status) };
}

const name = (k) => `Student ${String(k).padStart(2, '0')} of the class`;
const DIALOGUES = {
	basic: ['2', 'Ada Lovelace', '5.5', 'Bob', '7', '1', 'Cy', '3', 'y', '1', 'Bobby', '8.25', 'n', ''],
	'class of 30': ['30', ...Array.from({ length: 30 }, (_, k) => [name(k), `${(k * 7) % 20}.${k % 4}5`]).flat(),
		'0', 'n', ''],
	'refused numbers': ['two', '2', 'Ann', 'five', '5', 'Ben', '6.5', '99999999999', '0', 'y', 'x', '-1',
		'99999999999', '1', 'Bo', 'seven', '7', 'n', ''],
	'gap records': ['1', 'Ada', '5', '0', 'y', '4', 'Dąbrowska', '6', 'Y', '2', 'Zoë', '4', 'n', ''],
	'end of input at the first prompt': [],
	'end of input after a name': ['2', 'Ada', '5', 'Bob'],
	'end of input within a line': ['1', { eof: 'Ad' }],
	'end of input at a pause': ['1', 'Ada', '5', '0', 'n'],
};

suite('the page', (env) => {
	for (const [title, steps] of Object.entries(DIALOGUES)) {
		test(`${title}: console, status and files as on Linux`, async () => {
			const page = await open(env.browser, env.url);
			const seen = [];
			// The basic one is typed key by key, the others pasted.
			const run = await dialogue(page, steps, async () => seen.push((await consoleText(page)).output),
				title === 'basic');
			const expected = linux(run.chunks);
			const text = await consoleText(page);
			assert.equal(text.output, expected.text);
			assert.equal(text.echo, run.echo);
			assert.equal(run.status, expected.status);
			// Every wait came after the program's output up to it: the
			// prompt was on the screen.
			for (const s of seen.slice(0, -1)) {
				assert.ok(expected.text.startsWith(s), `${JSON.stringify(s.slice(-80))} is not where Linux was`);
				assert.match(s, /([=:?] |\(press Enter to [a-z ]+\))$/, 'a wait with no prompt or hint before it');
			}
			const files = await pageFiles(page);
			assert.deepEqual(Object.keys(files).sort(), Object.keys(expected.files).sort());
			for (const [name, bytes] of Object.entries(expected.files)) {
				assert.equal(files[name].download, name);
				assert.deepEqual(Buffer.from(files[name].bytes), bytes, `${name} differs`);
				assertDrawn(files[name], bytes);
			}
			// Nothing came from anywhere but the page's own folder.
			for (const url of page.requests)
				assert.ok(url.startsWith(env.url) || /^(data|blob):/.test(url), url);
			await page.close();
		});
	}

	test('the record each step wrote is marked, and a gap as records of zeros', async () => {
		const page = await open(env.browser, env.url);
		const marks = [];
		const steps = ['2', 'Ada Lovelace', '5.5', 'Bob', '7', '0', 'y', '4', 'Dan', '6', 'n'];
		let bob;
		let sorted;
		await dialogue(page, steps, async (k) => {
			if (k === 2 || k === 4 || k === 9 || k === 10)
				marks.push((await pageFiles(page))['Group.dat'].written);
			if (k === 4)
				bob = (await pageFiles(page))['Group.dat'];
			if (k === 10)
				sorted = (await pageFiles(page))['SortedGroup.dat'].written;
		});
		// After each average the record just written; after the
		// change, record 4 alone, with 2 and 3 as zero bytes; after
		// the sort, none of the group file and every sorted record.
		assert.deepEqual(marks, [[0], [1], [4], []]);
		assert.deepEqual(sorted, [0, 1, 2, 3, 4]);
		const group = (await pageFiles(page))['Group.dat'];
		assert.deepEqual(group.records[2].bytes, new Array(64).fill(0));
		// Bob's name, its zero byte, the "Lovelace" and the rest of
		// the buffer after it, and the average 7, each drawn as what
		// it is, the average decoded.
		const kinds = (...runs) => runs.flatMap(([kind, n]) => new Array(n).fill(kind)).join(' ');
		assert.equal(bob.records[1].kinds, kinds(['name', 3], ['nul', 1], ['rest', 56], ['avg', 4]));
		assert.equal(bob.records[0].kinds, kinds(['name', 12], ['nul', 1], ['rest', 47], ['avg', 4]));
		assert.equal(bob.records[1].decoded, 'average 7.00 as listed; exact value stored 7, normal' +
			'(−1)^0 × 1.m × 2^(e−127) = (−1)^0 × 1.75 × 2^(129−127) = 7' +
			'sign 0 exponent 10000001 (129 − 127 = 2) mantissa 11000000000000000000000' +
			'bytes 60–63: 00 00 e0 40, least significant first: word 0x40e00000');
		assert.match(group.records[2].decoded, /^average 0\.00 as listed; exact value stored 0, zero\(−1\)\^0 × 0 = 0sign 0 exponent 00000000 \(0: no leading 1, and 2\^−126\) mantissa 0{23}bytes/);
		await page.close();
	});

	test('a record file dropped or chosen is drawn and left unchanged', async () => {
		const page = await open(env.browser, env.url);
		const runs = await page.evaluate(() => document.body.dataset.runs);
		// A file of two records and a short one, as Linux wrote it.
		const bytes = Buffer.concat([linux(['2\n', 'Ada Lovelace\n', '5.5\n', 'Bob\n', '7\n', '0\n', 'n\n', '\n']).files['Group.dat'],
			Buffer.from('Eve\0')]);
		await drop(page, '#viewer', 'Group.dat', bytes);
		let files = await pageFiles(page, '#viewed');
		assertDrawn(files['Group.dat'], bytes);
		// Headed with its name and size, as a file of the user's, with no
		// link to download what the user has; the chooser names it.
		assert.equal(files['Group.dat'].download, null);
		assert.equal(files['Group.dat'].head, 'Group.dat 132 bytes, 2 records and a short one of 4 bytes your file');
		assert.equal(await page.$eval('#choose', (e) => e.files[0]?.name), 'Group.dat');

		const dir = mkdtempSync(join(tmpdir(), 'lowlevel-view-'));
		try {
			const path = join(dir, 'SortedGroup.dat');
			writeFileSync(path, bytes);
			const sum = createHash('sha256').update(readFileSync(path)).digest('hex');
			await drawing(page, async () => (await page.$('#choose')).uploadFile(path));
			files = await pageFiles(page, '#viewed');
			assertDrawn(files['SortedGroup.dat'], bytes);
			assert.equal(createHash('sha256').update(readFileSync(path)).digest('hex'), sum);
		} finally {
			rmSync(dir, { recursive: true, force: true });
		}
		// The program did not run for it.
		assert.equal(await page.evaluate(() => document.body.dataset.runs), runs);
		await page.close();
	});

	test("dealer's 52 lines, and the words of its deck", async () => {
		const page = await open(env.browser, env.url);
		await page.waitForFunction(() => document.body.dataset.dealer !== undefined);
		const cards = await page.evaluate(() => [...document.querySelectorAll('#deck li')].map((li) => ({
			text: li.querySelector('.text').textContent,
			card: Number(li.dataset.card),
			bits: [...li.querySelectorAll('.word > span')].map((s) => s.textContent),
		})));
		const r = spawnSync(LINUX.dealer, { stdio: ['ignore', 'pipe', 'pipe'] });
		assert.equal(r.status, 0);
		assert.deepEqual(cards.map((c) => `${c.text}\n`).join(''), r.stdout.toString());
		// Each word's fields name the card of its line, and bits 7-31
		// are zero.
		const faces = ['Ace', '2', '3', '4', '5', '6', '7', '8', '9', '10', 'Jack', 'Queen', 'King'];
		const suits = ['Heart', 'Diamond', 'Club', 'Spade'];
		const colors = ['red', 'black'];
		for (const c of cards) {
			const [zero, color, suit, face] = c.bits;
			assert.equal(zero, '0'.repeat(25));
			assert.equal(c.text, `Card:${faces[parseInt(face, 2)]}  Suit:${suits[parseInt(suit, 2)]}  ` +
				`Color:${colors[parseInt(color, 2)]}   `);
		}
		assert.deepEqual(cards.map((c) => c.card).sort((a, b) => a - b), Array.from({ length: 52 }, (_, k) => k));
		await page.close();
	});

	test("the release the page runs, in the Linux programs' words", async () => {
		const page = await open(env.browser, env.url);
		await assertVersions(page);
		await page.close();
	});

	test('End of input and Run again as buttons, and Run again by its key', async () => {
		const page = await open(env.browser, env.url);
		for (const line of ['1', 'Ada', '5'])
			await typeLine(page, line);
		let runs = (await settled(page, 0)).runs;
		await page.click('#eof');
		let state = await settled(page, runs);
		assert.equal(state.state, 'ended');
		assert.equal(state.status, '6');
		// The focus is on Run again, which Enter presses: a new run,
		// from an empty console and no files.
		assert.equal(await page.evaluate(() => document.activeElement.id), 'again');
		await page.keyboard.press('Enter');
		state = await settled(page, state.runs);
		assert.equal(state.state, 'waiting');
		assert.equal((await consoleText(page)).all, '\nNumber of students in the group= ');
		assert.deepEqual(await pageFiles(page), {});
		runs = state.runs;
		await typeLine(page, '0');
		await page.click('#again');
		state = await settled(page, runs + 1);
		assert.equal((await consoleText(page)).all, '\nNumber of students in the group= ');
		assert.deepEqual(await pageFiles(page), {});
		await page.close();
	});

	test('keyboard alone, labels, and 360 pixels wide', async () => {
		const page = await open(env.browser, env.url, { width: 360, height: 740 });
		// The input has the focus at the first prompt, and every
		// control has a name a screen reader can say.
		assert.equal(await page.evaluate(() => document.activeElement.id), 'line');
		const unnamed = await page.evaluate(() => [...document.querySelectorAll('input, button, [role=log]')]
			.filter((e) => !(e.labels?.length || e.getAttribute('aria-label') || e.textContent.trim()))
			.map((e) => e.id));
		assert.deepEqual(unnamed, []);
		await page.keyboard.type('0');
		await page.keyboard.press('Enter');
		const { runs } = await settled(page, 1);
		assert.equal(runs, 2);
		assert.match((await consoleText(page)).all, /group= 0\n\nGroup\.dat contents after creation\n\nNumber of students to add to group= $/);
		// Nothing is wider than the screen.
		const wide = await page.evaluate(() => document.documentElement.scrollWidth);
		assert.ok(wide <= 360, `the page is ${wide} pixels wide`);
		await page.close();
	});
});
