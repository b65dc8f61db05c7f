// The page's input, in a real browser (LOWLEVEL_BROWSER): lines typed
// while the programs load, a paste of several lines, an answers file as
// standard input, the keys that end the input and those that do not, and
// what is typed once the run has ended.  Each run is compared with the
// Linux gradebook's on the same input, byte for byte: the console text,
// its standard error apart, the status and the files.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
	FILES, chooseWithKey, consoleText, ctrlD, downloads, drained, launch, linux, linuxPrograms, need, open, paste,
	servePage, settled, typeLine,
} from './browser.mjs';

linuxPrograms();

// The page's run is the Linux one's: output, standard error, echo,
// status and files.
async function assertAsOnLinux(page, expected, echo) {
	const text = await consoleText(page);
	assert.equal(text.output, expected.text);
	assert.equal(text.echo, echo);
	if (expected.err !== undefined) {
		const err = await page.$$eval('#console span.err', (spans) => spans.map((s) => s.textContent).join(''));
		assert.equal(err, expected.err);
	}
	assert.equal(await page.evaluate(() => document.body.dataset.status), String(expected.status));
	const files = await downloads(page);
	assert.deepEqual(Object.keys(files).sort(), Object.keys(expected.files).sort());
	for (const name of FILES.filter((n) => n in expected.files))
		assert.deepEqual(Buffer.from(files[name]), expected.files[name], `${name} differs`);
}

const state = (page) => page.evaluate(() => ({
	state: document.body.dataset.state,
	runs: Number(document.body.dataset.runs ?? 0),
	status: document.getElementById('status').textContent,
	line: document.getElementById('line').value,
}));

// A dialogue to its end, and the answers that end it early or are
// refused, some with CR LF line ends, each as a file.
const example = readFileSync(new URL('../../gradebook/example-answers', import.meta.url));
const name = (k) => `Student ${String(k).padStart(2, '0')} of the class`;
const ANSWERS = {
	'the example answers': example,
	'a class of 30': Buffer.from(['30', ...Array.from({ length: 30 }, (_, k) => [name(k), `${(k * 7) % 20}.${k % 4}5`]).flat(),
		'0', 'y', '31', 'Late', '9', 'n', ''].map((l) => `${l}\n`).join('')),
	'answers with refusals': Buffer.from('two\n2\nAnn\nfive\n5\nBen\n6.5\n0\ny\nx\n1\nBo\nseven\n7\nn\n\n'),
	'answers in CR LF': Buffer.from('2\r\nAda\r\n5\r\nBob\r\n7\r\n0\r\nn\r\n\r\n'),
	'answers that end at a name': Buffer.from('2\nAda\n5\n'),
	'answers with no line end at their end': Buffer.from('1\nAda\n5\n0\nn'),
};

const which = need('LOWLEVEL_BROWSER');
describe(`the page's input in ${which}`, () => {
	let browser;
	let served;
	let scratch;
	before(async () => {
		scratch = mkdtempSync(join(tmpdir(), 'lowlevel-input-'));
		served = await servePage();
		browser = await launch(which);
	});
	after(async () => {
		await browser?.close();
		await served?.stop();
		rmSync(scratch, { recursive: true, force: true });
	});

	test('lines typed while the programs load are kept, said, and sent in order', async () => {
		// The programs are held back until the lines are typed, as on
		// a link too slow for them.
		let release;
		const held = new Promise((done) => {
			release = done;
		});
		const slow = await servePage(undefined, (path) => (path.endsWith('.wasm') ? held : undefined));
		try {
			const page = await browser.newPage();
			await page.goto(slow.url, { waitUntil: 'domcontentloaded' });
			let s = await state(page);
			assert.equal(s.state, 'loading');
			assert.match(s.status, /^Loading gradebook/);
			const lines = ['1', 'Ada', '5', '0', 'n', ''];
			for (const [k, line] of lines.entries()) {
				await page.type('#line', line);
				await page.keyboard.press('Enter');
				if (k === 0)
					assert.equal((await state(page)).status, 'Loading gradebook: 1 typed line waits to be sent once it runs');
			}
			s = await state(page);
			assert.equal(s.state, 'loading');
			assert.equal(s.status, 'Loading gradebook: 6 typed lines wait to be sent once it runs');
			assert.equal((await consoleText(page)).all, '');
			release();
			assert.equal((await settled(page, lines.length)).state, 'ended');
			await assertAsOnLinux(page, linux(lines.map((l) => `${l}\n`)), lines.map((l) => `${l}\n`).join(''));
			await page.close();
		} finally {
			release();
			await slow.stop();
		}
	});

	test('a paste of several lines is sent as those lines, the last kept in the input', async () => {
		const page = await open(browser, served.url);
		// The text before the caret joins the first line.
		await page.type('#line', '2');
		await paste(page, '\nAda Lovelace\n5.5\nBo');
		await drained(page);
		assert.equal((await state(page)).line, 'Bo');
		// A paste of one line is the browser's own, sent by Enter.
		await paste(page, 'b');
		await drained(page);
		assert.equal((await state(page)).runs, 4);
		assert.equal((await state(page)).line, 'Bob');
		await typeLine(page, '');
		// The text after the caret joins the first line too, as Enter
		// sends the line whole; CR LF and CR end lines too, as a
		// terminal takes them; what comes after the end of the run is
		// dropped.
		await page.type('#line', '.25');
		await page.keyboard.press('Home');
		await paste(page, '7\r\n0\rn\n\nmore\n');
		await drained(page);
		const s = await state(page);
		assert.equal(s.state, 'ended');
		const sent = ['2', 'Ada Lovelace', '5.5', 'Bob', '7.25', '0', 'n', ''];
		await assertAsOnLinux(page, linux(sent.map((l) => `${l}\n`)), sent.map((l) => `${l}\n`).join(''));
		await page.close();
	});

	for (const [title, bytes] of Object.entries(ANSWERS)) {
		test(`${title}: a file as standard input, as on Linux`, async () => {
			const page = await open(browser, served.url);
			// Typed input before is dropped with its run.
			await typeLine(page, '3');
			const file = join(scratch, `${title.replaceAll(' ', '-')}.txt`);
			writeFileSync(file, bytes);
			const { runs } = await state(page);
			await (await page.$('#answers')).uploadFile(file);
			const s = await settled(page, runs);
			assert.equal(s.state, 'ended');
			const expected = { ...linux([], { stdin: bytes }), err: linux([], { stdin: bytes, apart: true }).err };
			await assertAsOnLinux(page, expected, '');
			assert.match((await state(page)).status, new RegExp(`^gradebook ended on the answers of ${title.replaceAll(' ', '-')}\\.txt with exit status \\d+$`));
			await page.close();
		});
	}

	test('an answers file chosen from the keyboard, again after a change, and Run again back at the terminal', async () => {
		const page = await open(browser, served.url);
		const file = join(scratch, 'answers');
		const choose = async (bytes) => {
			writeFileSync(file, bytes);
			const { runs } = await state(page);
			// The chooser comes after Run again in the tab order.
			await page.focus('#again');
			await page.keyboard.press('Tab');
			assert.equal(await page.evaluate(() => document.activeElement.id), 'answers');
			await chooseWithKey(page, ' ', file);
			await settled(page, runs);
			await assertAsOnLinux(page, linux([], { stdin: bytes }), '');
		};
		await choose(Buffer.from('1\nAda\n5\n0\nn\n'));
		// The same file, changed, runs again.
		await choose(Buffer.from('1\nBob\n7\n0\nn\n'));
		const { runs } = await state(page);
		await page.click('#again');
		await settled(page, runs);
		assert.equal((await consoleText(page)).all, '\nNumber of students in the group= ');
		await page.close();
	});

	test('Ctrl-D and Ctrl-Shift-D end the input; Ctrl-Alt-D, which may type a character, does not', async () => {
		const page = await open(browser, served.url);
		await page.type('#line', 'Ad');
		await page.keyboard.down('Control');
		await page.keyboard.down('Alt');
		await page.keyboard.press('d');
		await page.keyboard.up('Alt');
		await page.keyboard.up('Control');
		await drained(page);
		let s = await state(page);
		assert.equal(s.runs, 1);
		assert.equal(s.state, 'waiting');
		assert.equal((await consoleText(page)).echo, '');
		// The line stays as typed, but for what the key may type.
		assert.match(s.line, /^Ad/);
		await page.$eval('#line', (e) => {
			e.value = '1';
		});
		await page.keyboard.press('Enter');
		await settled(page, 1);
		await page.keyboard.down('Control');
		await page.keyboard.down('Shift');
		await page.keyboard.press('D');
		await page.keyboard.up('Shift');
		await page.keyboard.up('Control');
		s = await settled(page, 2);
		assert.equal(s.state, 'ended');
		await assertAsOnLinux(page, linux(['1\n', '\x04']), '1\n');
		await page.close();
	});

	test('once the run has ended, Enter and End of input send nothing', async () => {
		const page = await open(browser, served.url);
		await ctrlD(page);
		const before = await consoleText(page);
		const { runs } = await state(page);
		// The input is closed, but its text would be sent all the same.
		await page.$eval('#line', (e) => {
			e.value = '1';
		});
		await page.click('#send');
		await page.click('#eof');
		await drained(page);
		assert.deepEqual(await consoleText(page), before);
		const s = await state(page);
		assert.equal(s.runs, runs);
		assert.equal(s.state, 'ended');
		await page.close();
	});
});
