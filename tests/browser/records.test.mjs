// The record files as the page draws them (LOWLEVEL_BROWSER: chromium or
// firefox): a file of any size, a screen of it at a time, reached by
// scrolling and by its "Go to" form; a file that is no record file, with
// the word that says so; short records with their missing bytes; the
// marks of the run's files; the average told exactly, beside the
// listing's text of it, which the Linux program's listing checks; the
// name as UTF-8 characters; and the 1 MiB that a file of the page holds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { consoleText, ctrlD, linux, linuxPrograms, open, suite, typeLine } from './browser.mjs';
import { assertDrawn, drawing, drop, pageFiles } from './views.mjs';

// A record as gradebook writes it: the name, its zero byte, the rest of
// the field zero, and the average's bits, least significant byte first.
function rec(name, bits, field = 60) {
	const r = Buffer.alloc(64);
	Buffer.from(name).copy(r, 0, 0, field);
	r.writeUInt32LE(bits >>> 0, 60);
	return r;
}
const f32 = (x) => {
	const b = Buffer.alloc(4);
	b.writeFloatLE(x);
	return b.readUInt32LE();
};

// Types lines at the console, each once the program waits, and ends the
// input with Ctrl-D while it still waits; returns the chunks the Linux
// program is to read.
async function type(page, lines) {
	let state;
	for (const line of lines)
		state = await typeLine(page, line);
	const chunks = lines.map((l) => `${l}\n`);
	while (state.state === 'waiting') {
		state = await ctrlD(page);
		chunks.push('\x04');
	}
	return chunks;
}

// A file of this many records on disk, chosen with the page's file button.
async function choose(page, name, bytes) {
	const dir = mkdtempSync(join(tmpdir(), 'lowlevel-records-'));
	try {
		const path = join(dir, name);
		writeFileSync(path, bytes);
		await drawing(page, async () => (await page.$('#choose')).uploadFile(path));
	} finally {
		rmSync(dir, { recursive: true, force: true });
	}
}

// Jumps with a view's form, as a user types there and presses Enter.
async function go(page, section, what, kind = 'record') {
	const input = `${section} form.jump input`;
	await page.$eval(input, (e) => { e.value = ''; });
	await page.select(`${section} form.jump select`, kind);
	await page.type(input, String(what));
	await page.focus(input);
	await page.keyboard.press('Enter');
	return page.$eval(`${section} .jump-status`, (e) => e.textContent);
}

function shown(page, section) {
	return page.$eval(`${section} .viewport`, (v) => [Number(v.dataset.first), Number(v.dataset.last)]);
}

suite('record files', (env) => {
	test('a 64 MiB file: a screen of it drawn, scrolled and gone through by record and byte', async () => {
		const page = await open(env.browser, env.url);
		const count = 1 << 20;
		const bytes = Buffer.alloc(count * 64);
		for (let k = 0; k < count; k++)
			rec(`Student ${k}`, f32((k % 2000) / 100)).copy(bytes, k * 64);
		await choose(page, 'class.dat', bytes);
		const v = '#viewed section.file';
		const [first, last] = await shown(page, v);
		assert.equal(first, 0);
		assert.ok(last > 0 && last < 20, `records 0 to ${last} drawn`);
		assert.ok(await page.$$eval(`${v} li.record`, (l) => l.length) <= 20);
		// The scroll bar is scaled: the browsers lay out no more than
		// a few million pixels.
		const height = await page.$eval(`${v} .viewport`, (e) => e.scrollHeight);
		assert.ok(height > 100000 && height <= 4000000, `scroll height ${height}`);
		// The bar's middle is the file's middle, its end the end.
		await page.$eval(`${v} .viewport`, (e) => { e.scrollTop = (e.scrollHeight - e.clientHeight) / 2; });
		await page.waitForFunction((s) => Number(document.querySelector(`${s} .viewport`).dataset.first) > 0, {}, v);
		const middle = (await shown(page, v))[0];
		assert.ok(Math.abs(middle - count / 2) < count / 100, `the middle shows record ${middle}`);
		await page.$eval(`${v} .viewport`, (e) => { e.scrollTop = e.scrollHeight; });
		await page.waitForFunction((s, n) => Number(document.querySelector(`${s} .viewport`).dataset.last) === n - 1,
			{}, v, count);
		// By record number, and by a byte offset in hex, which is marked.
		// The scroll bar goes with a jump, to the top and to the end.
		await go(page, v, 0);
		await page.waitForFunction((s) => document.querySelector(`${s} .viewport`).scrollTop === 0, {}, v);
		assert.equal(await go(page, v, count - 1), `record ${count - 1}, offset ${(count - 1) * 64}`);
		assert.equal((await shown(page, v))[1], count - 1);
		await page.waitForFunction((s) => {
			const e = document.querySelector(`${s} .viewport`);
			return e.scrollTop >= e.scrollHeight - e.clientHeight - 1;
		}, {}, v);
		assert.equal(await go(page, v, '0x2000010', 'byte'), 'byte 33554448 (0x2000010): byte 16 of record 524288, in the leftover bytes');
		let files = await pageFiles(page, '#viewed', [524288, count - 1, 1]);
		const drawn = files['class.dat'];
		assert.equal(drawn.count, count);
		assert.equal(drawn.head, `class.dat ${count * 64} bytes, ${count} records your file`);
		assert.equal(drawn.doubt, null);
		for (const k of [1, 524288, count - 1])
			assert.deepEqual(drawn.records[k].bytes, Array.from(bytes.subarray(k * 64, k * 64 + 64)), `record ${k}`);
		assert.match(drawn.records[count - 1].name, new RegExp(`^name “Student ${count - 1}”`));
		// The target byte is marked, and no other.
		await go(page, v, '0x2000010', 'byte');
		files = await pageFiles(page, '#viewed', [524288]);
		assert.deepEqual(files['class.dat'].records[524288].groups.flatMap((g, j) => (g.includes('target') ? [j] : [])), [16]);
		// What is out of the file is refused, and said so.
		assert.equal(await go(page, v, count), `no record ${count}: records 0 to ${count - 1}`);
		assert.equal(await go(page, v, count * 64, 'byte'), `no byte ${count * 64}: bytes 0 to ${count * 64 - 1}`);
		assert.equal(await go(page, v, 'ten'), 'a number, such as 12 or 0x1f0');
		await page.close();
	});

	test('the keys move the view by records, the wheel too', async () => {
		const page = await open(env.browser, env.url);
		const bytes = Buffer.concat(Array.from({ length: 200 }, (_, k) => rec(`S${k}`, f32(k))));
		await choose(page, 's.dat', bytes);
		const v = '#viewed section.file';
		await page.focus(`${v} .viewport`);
		await page.keyboard.press('ArrowDown');
		assert.equal((await shown(page, v))[0], 1);
		await page.keyboard.press('End');
		assert.equal((await shown(page, v))[1], 199);
		await page.keyboard.press('Home');
		assert.equal((await shown(page, v))[0], 0);
		await page.keyboard.press('PageDown');
		const [first, last] = await shown(page, v);
		assert.ok(first >= 1 && first <= last, `PageDown shows ${first} to ${last}`);
		// The wheel, by as many pixels as two records take.
		await page.keyboard.press('Home');
		const box = await (await page.$(`${v} .viewport`)).boundingBox();
		const height = await page.$eval(`${v} li.record`, (e) => e.offsetHeight);
		await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
		await page.mouse.wheel({ deltaY: 2 * height + 4 });
		// A browser may hand the wheel over in several events.
		await page.waitForFunction((s) => Number(document.querySelector(`${s} .viewport`).dataset.first) >= 2, {}, v);
		assert.equal((await shown(page, v))[0], 2);
		await page.close();
	});

	test('runs of equal records are folded, with their count', async () => {
		const page = await open(env.browser, env.url);
		const a = rec('Ann', f32(5));
		const b = rec('Ben', f32(6));
		const c = rec('Ben', f32(7));
		// One repeat is drawn; two or more are folded; a record that
		// differs in its average alone is no repeat.
		const bytes = Buffer.concat([a, a, b, b, b, c, a]);
		await choose(page, 'runs.dat', bytes);
		const file = (await pageFiles(page, '#viewed'))['runs.dat'];
		assertDrawn(file, bytes);
		assert.deepEqual(file.records.map((r) => (r.fold ? `fold ${r.fold}` : 'record')),
			['record', 'record', 'record', 'fold 3,2', 'fold 3,2', 'record', 'record']);
		assert.equal(file.records[3].text, 'records 3–4: 2 records, each the same 64 bytes as record 2');
		await page.close();
	});

	test('a file that is no record file is drawn with a word, and a short record with its missing bytes', async () => {
		const page = await open(env.browser, env.url);
		// A PNG: no multiple of 64, and names with no zero byte.
		const png = readFileSync(new URL('../../web/screenshot.png', import.meta.url));
		await drop(page, '#viewer', 'screenshot.png', png);
		let file = (await pageFiles(page, '#viewed', [0]))['screenshot.png'];
		const whole = Math.floor(png.length / 64);
		let unended = 0;
		let nan = 0;
		for (let k = 0; k < whole; k++) {
			unended += png.subarray(k * 64, k * 64 + 60).includes(0) ? 0 : 1;
			nan += (png.readUInt32LE(k * 64 + 60) >>> 23 & 0xff) === 0xff ? 1 : 0;
		}
		assert.ok(png.length % 64 !== 0 && unended > 0 && nan > 0);
		assert.equal(file.doubt, `This does not look like a record file: its size, ${png.length} bytes, is no multiple of 64; ` +
			`the name field has no zero byte in ${unended} records of ${whole}; the averages of ${nan} records are not ` +
			'numbers (infinity or NaN). It is drawn as records all the same.');
		assert.equal(file.head, `screenshot.png ${png.length} bytes, ${whole} records and a short one of ${png.length % 64} bytes your file`);

		// 100 bytes: a record and a short one of 36, whose average the
		// listing reads from zeros.
		const bytes = Buffer.concat([rec('Ada', f32(9.5)), Buffer.from('Bob\0'), Buffer.alloc(32, 0x2a)]);
		await drop(page, '#viewer', 'b.dat', bytes);
		file = (await pageFiles(page, '#viewed'))['b.dat'];
		assertDrawn(file, bytes);
		assert.equal(file.doubt, 'This does not look like a record file: its size, 100 bytes, is no multiple of 64. ' +
			'It is drawn as records all the same.');
		const short = file.records[1];
		assert.equal(short.kinds, [...'name '.repeat(3).split(' ').slice(0, 3), 'nul', ...Array(32).fill('rest'),
			...Array(28).fill('missing')].join(' '));
		assert.match(short.where, /short record: 36 of 64 bytes, 28 missing/);
		assert.match(short.decoded, /^average 0\.00 as listed; exact value stored 0, zero/);
		assert.match(short.decoded, /bytes 60–63: -- -- -- -- \(-- missing, read as 00\)/);
		assert.equal(short.name, 'name “Bob”, 3 bytes, its zero byte at 3, 56 leftover bytes after it');
		// A name of 59 bytes ends in the field's last byte.
		await drop(page, '#viewer', 'd.dat', rec('y'.repeat(59), f32(2)));
		assert.equal((await pageFiles(page, '#viewed'))['d.dat'].doubt, null);
		// A name that fills the field, with no zero byte, is all name.
		const full = Buffer.alloc(64, 0x41);
		full.writeUInt32LE(f32(1), 60);
		await drop(page, '#viewer', 'c.dat', full);
		file = (await pageFiles(page, '#viewed'))['c.dat'];
		assert.equal(file.head, 'c.dat 64 bytes, 1 record your file');
		assert.equal(file.records[0].kinds, [...Array(60).fill('name'), ...Array(4).fill('avg')].join(' '));
		assert.match(file.records[0].name, /: no zero byte, all 60 bytes of the field are name$/);
		assert.match(file.doubt, /: the name field has no zero byte in 1 record of 1\. /);
		await page.close();
	});

	test('the average told exactly: -0, NaN, infinity, subnormal, and the ties the listing rounds to even', async () => {
		const page = await open(env.browser, env.url);
		// What the listing prints, from the Linux program itself: the
		// ties 0.125, 0.375 and 8.625 go to the even digit, where
		// JavaScript's toFixed goes up; -0 keeps its sign.
		const averages = ['0.125', '0.375', '8.625', '2.675', '-0', '0.000000000000000000000000000000000000001'];
		const lines = [String(averages.length), ...averages.flatMap((a, k) => [`N${k}`, a]), '0', 'n', ''];
		const chunks = await type(page, lines);
		const expected = linux(chunks);
		assert.equal((await consoleText(page)).output, expected.text);
		const listed = [...expected.text.matchAll(/^\d+\. N\d +(\S+)$/gm)].slice(0, averages.length).map((m) => m[1]);
		assert.deepEqual(listed, ['0.12', '0.38', '8.62', '2.67', '-0.00', '0.00']);
		const group = (await pageFiles(page))['Group.dat'];
		assert.deepEqual(group.records.map((r) => r.decoded.match(/^average (\S+) as listed/)[1]), listed);
		assert.match(group.records[0].decoded, /exact value stored 0\.125, normal\(−1\)\^0 × 1\.m × 2\^\(e−127\) = \(−1\)\^0 × 1 × 2\^\(124−127\) = 0\.125/);
		assert.match(group.records[3].decoded, /exact value stored 2\.6749999523162841796875, normal/);
		assert.match(group.records[4].decoded, /exact value stored -0, negative zero\(−1\)\^1 × 0 = -0sign 1 /);
		assert.match(group.records[5].decoded,
			/exact value stored 0\.0{38}\d+, subnormal\(−1\)\^0 × 0\.m × 2\^\(1−127\) = \(−1\)\^0 × 0\.\d+ × 2\^−126 = 0\.0{38}\d+sign 0 /);
		assert.match(group.records[5].decoded, /exponent 00000000 \(0: no leading 1, and 2\^−126\)/);

		// Those no dialogue can type, in a file of the user's.
		const cases = [
			[0x7fc00000, 'nan', 'NaN (not a number), quiet, payload 0x000000'],
			[0x7f800001, 'nan', 'NaN (not a number), signalling, payload 0x000001'],
			[0xffc00123, '-nan', 'NaN (not a number), quiet, payload 0x000123'],
			[0x7f800000, 'inf', 'plus infinity'],
			[0xff800000, '-inf', 'minus infinity'],
			[0x00000001, '0.00', 'exact value stored 0.00000000000000000000000000000000000000000000140129846432481707092372958328991613128026194187651577175706828388979108268586060148663818836212158203125, subnormal'],
			[0x80000000, '-0.00', 'exact value stored -0, negative zero'],
			[0x7f7fffff, '340282346638528859811704183484516925440.00', 'exact value stored 340282346638528859811704183484516925440, normal'],
		];
		const bytes = Buffer.concat(cases.map(([bits], k) => rec(`F${k}`, bits)));
		await drop(page, '#viewer', 'f.dat', bytes);
		const file = (await pageFiles(page, '#viewed'))['f.dat'];
		assert.equal(file.doubt, 'This does not look like a record file: the averages of 5 records are not numbers ' +
			'(infinity or NaN). It is drawn as records all the same.');
		cases.forEach(([bits, text, kind], k) => {
			const d = file.records[k].decoded;
			assert.ok(d.startsWith(`average ${text} as listed; ${kind}`), d);
			if ((bits >>> 23 & 0xff) === 0xff) {
				// Exponent 255 is no power of two.
				assert.match(d, /exponent 11111111 mantissa/);
				assert.match(d, /exponent 255 with a mantissa/);
			}
		});
		await page.close();
	});

	test('at 360 pixels a view that scrolls shows every byte of its lines, left of its scroll bar', async () => {
		const page = await open(env.browser, env.url, { width: 360, height: 740 });
		const bytes = Buffer.concat(Array.from({ length: 100 }, (_, k) => rec(`Student ${k}`, f32(k % 10))));
		await drop(page, '#viewer', 'class.dat', bytes);
		const lines = await page.$$eval('#viewed .viewport .hexline', (all) => all.map((line) => {
			const view = line.closest('.viewport');
			const cells = line.querySelectorAll('.b');
			return {
				right: cells[cells.length - 1].getBoundingClientRect().right,
				shown: view.getBoundingClientRect().left + view.clientLeft + view.clientWidth,
				scrolls: view.scrollHeight > view.clientHeight,
			};
		}));
		assert.ok(lines.length > 0 && lines.every((l) => l.scrolls));
		for (const l of lines)
			assert.ok(l.right <= l.shown + 0.5, `a line's last byte ends at ${l.right} px, its view shows up to ${l.shown} px`);
		await page.close();
	});

	test('a name as UTF-8 characters, each drawn over its bytes, and one the field cut', async () => {
		const page = await open(env.browser, env.url, { width: 360, height: 740 });
		const chunks = await type(page, ['1', 'José 日本', '7', '0', 'n', '']);
		assert.equal((await consoleText(page)).output, linux(chunks).text);
		let r = (await pageFiles(page))['Group.dat'].records[0];
		assert.equal(r.name, 'name “José 日本”, 12 bytes, its zero byte at 12, 47 leftover bytes after it');
		assert.deepEqual(r.groups.slice(0, 13), ['', '', '', 'u8', 'u8', '', 'u8', 'u8', 'u8', 'u8', 'u8', 'u8', '']);
		assert.deepEqual(r.chars.slice(0, 8), ['J', 'o', 's', 'é', ' ', '日', '本', '.']);
		assert.match(r.label, /^Record 0, offset 0: name "José 日本"/);
		// At 360 pixels each character stands under its bytes: a
		// character of n bytes spans their n cells.
		const columns = await page.$$eval('#files li.record .hexline', (lines) => lines.map((line) => {
			const box = (e) => e.getBoundingClientRect();
			const hex = [...line.querySelectorAll('.b')].map(box);
			const chars = [...line.querySelectorAll('.c')].map(box);
			return { hex: hex.map((b) => [b.left, b.right, b.top]), chars: chars.map((b) => [b.left, b.right, b.top]) };
		}));
		const line = columns[0];
		const spans = [1, 1, 1, 2, 1, 3, 3, 1, 1, 1, 1];
		let j = 0;
		for (const [k, n] of spans.entries()) {
			const [left, right, top] = line.chars[k];
			assert.ok(Math.abs(left - line.hex[j][0]) <= 1 && Math.abs(right - line.hex[j + n - 1][1]) <= 1,
				`character ${k} is not under bytes ${j} to ${j + n - 1}`);
			assert.ok(top > line.hex[j][2], `character ${k} is not under its bytes`);
			j += n;
		}

		// A character cut at byte 59; bytes that are no UTF-8: a Latin-1
		// é, an overlong form and a surrogate; and 0x7f, in the name and
		// in the average (0x7f7fffff).
		const name = Buffer.concat([Buffer.from([0xe9, 0x7f, 0xe0, 0x80, 0x80, 0xed, 0xa0, 0x80]), Buffer.alloc(49, 0x78),
			Buffer.from([0xe6, 0x97])]);
		const bytes = rec('', 0x7f7fffff);
		name.copy(bytes);
		bytes[59] = 0;
		await drop(page, '#viewer', 'cut.dat', bytes);
		r = (await pageFiles(page, '#viewed'))['cut.dat'].records[0];
		assert.deepEqual(r.chars.slice(0, 9), ['.', '.', '.', '.', '.', '.', '.', '.', 'x']);
		assert.deepEqual(r.groups.slice(0, 8), ['', '', '', '', '', '', '', '']);
		assert.deepEqual(r.chars.slice(-4), ['.', '.', '.', '.']);
		assert.deepEqual(r.groups.slice(55, 60), ['', '', 'cut', 'cut', '']);
		assert.match(r.name, /; cut: bytes 57–58 begin a character of 3 bytes that the name ends before$/);
		await page.close();
	});

	test("the run's files: the record written, the records never written, and the 1 MiB a file holds", async () => {
		const page = await open(env.browser, env.url);
		const marks = [];
		const lines = ['1', 'Ada', '5', '0', 'y', '3', 'Dan', '6', 'y', '16383', 'Max', '6'];
		for (const [k, line] of lines.entries()) {
			await typeLine(page, line);
			// The view shows the record just written.
			if (k === 11) {
				const [first, last] = await shown(page, '#files section.file');
				assert.ok(first <= 16383 && 16383 <= last, `records ${first} to ${last} shown`);
			}
			if (k === 2 || k === 7) {
				const g = (await pageFiles(page))['Group.dat'];
				marks.push(g.records.map((r) => r.where.replace(/^\d+\. offset \d+ \(0x[0-9a-f]+\) ?/, '')));
			}
		}
		assert.deepEqual(marks, [
			['written by the last step 64 bytes changed by the last step'],
			['', 'never written: a hole that reads as zeros', 'never written: a hole that reads as zeros',
				'written by the last step 64 bytes changed by the last step'],
		]);
		// Record 16383 ends at 1 MiB exactly, the most a file holds,
		// and record 16384 is past it: as at a file size limit of 1 MiB.
		// The fatal report's one character is the newline after the 7.
		const more = ['y', '16384', 'Over', '7'];
		let state;
		for (const line of more)
			state = await typeLine(page, line);
		assert.equal(state.state, 'ended');
		const expected = linux([...lines, ...more].map((l) => `${l}\n`), { fileLimit: 1024 });
		assert.equal(expected.status, 5);
		assert.equal((await consoleText(page)).output, expected.text);
		assert.equal(await page.evaluate(() => document.body.dataset.status), '5');
		const group = (await pageFiles(page, '#files', [0, 16383]))['Group.dat'];
		assert.equal(group.count, 16384);
		const sum = (b) => createHash('sha256').update(Buffer.from(b)).digest('hex');
		assert.equal(sum(group.bytes), sum(expected.files['Group.dat']));
		assert.match(group.records[16383].where, /^16383\. offset 1048512 \(0xfffc0\)$/);
		await page.close();
	});
});
