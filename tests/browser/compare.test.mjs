// Two files compared on the page (LOWLEVEL_BROWSER: chromium or
// firefox): a second file chosen or dropped beside the one shown, or a
// record file of the run; the bytes that differ marked in both drawings,
// the records that differ and those only one file has counted, and the
// first difference named by record, byte and field.  Used with the keys
// alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chooseWithKey, open, suite, typeLine } from './browser.mjs';
import { drawing, drop, pageFiles } from './views.mjs';

function rec(name, average) {
	const r = Buffer.alloc(64);
	r.write(name);
	r.writeFloatLE(average, 60);
	return r;
}

const comparison = (page) => page.$eval('#comparison', (e) => e.textContent);

// The offsets of the bytes marked as differing in a file's drawing.
function marked(file) {
	return file.records.flatMap((r, k) => r.groups?.flatMap((g, j) => (g.includes('differ') ? [k * 64 + j] : [])) ?? []);
}

suite('two files compared', (env) => {
	test('the records that differ, those only in one, and the first difference, marked in both', async () => {
		const page = await open(env.browser, env.url, { width: 1280, height: 900 });
		const a = Buffer.concat([rec('Ada', 9.5), rec('Bob', 7), rec('Cy', 3)]);
		const b = Buffer.concat([rec('Ada', 9.5), rec('Rob', 7), rec('Cy', 3.5), rec('Dan', 1), rec('Eve', 2)]);
		await drop(page, '#viewer', 'a.dat', a);
		await drop(page, '#compare', 'b.dat', b);
		assert.equal(await comparison(page), '2 records differ; 2 records only in b.dat. The first difference: ' +
			'record 1, byte 0 (offset 64), in the name of a.dat.');
		const files = await pageFiles(page, '#viewed');
		// Byte 64 (B or R), and the average's bytes that 3 and 3.5 do
		// not share; the two records past a.dat's end, whole, in b.dat.
		const differ = [];
		for (let k = 0; k < a.length; k++) {
			if (a[k] !== b[k])
				differ.push(k);
		}
		assert.deepEqual(differ.slice(0, 1), [64]);
		assert.deepEqual(marked(files['a.dat']), differ);
		assert.deepEqual(marked(files['b.dat']), [...differ, ...Array.from({ length: 128 }, (_, j) => 192 + j)]);
		assert.match(files['b.dat'].records[3].where, /only in b\.dat$/);
		assert.match(files['b.dat'].records[4].where, /only in b\.dat$/);
		assert.match(files['b.dat'].records[1].where, /differs in 1 byte$/);
		assert.match(files['a.dat'].records[0].where, /^0\. offset 0 \(0x0000\)$/);
		// Side by side, at 1280 pixels.
		const [left, right] = await page.$$eval('#viewed section.file', (l) => l.map((e) => e.getBoundingClientRect().toJSON()));
		assert.ok(left.top === right.top && left.right <= right.left, 'the two files are not side by side');
		// Both the chooser and the heading name the second file.
		assert.equal(await page.$eval('#compare-file', (e) => e.files[0]?.name), 'b.dat');
		assert.equal(files['b.dat'].head, 'b.dat 320 bytes, 5 records your second file');
		// The button shows the first difference in both, wherever they
		// were scrolled to.
		for (const name of ['a.dat', 'b.dat']) {
			await page.focus(`#viewed section[data-name="${name}"] .viewport`);
			await page.keyboard.press('End');
		}
		await page.focus('#first-difference');
		await page.keyboard.press('Enter');
		const shown = await page.$$eval('#viewed .viewport', (v) => v.map((e) => [Number(e.dataset.first), Number(e.dataset.last)]));
		assert.equal(shown.length, 2);
		for (const [first, last] of shown)
			assert.ok(first <= 1 && last >= 1, `records ${first} to ${last} shown`);

		// The same, the other way round and with a file that ends
		// within a record: a record both have part of differs.
		await drop(page, '#viewer', 'b.dat', b);
		await drop(page, '#compare', 'a.dat', Buffer.concat([b.subarray(0, 100)]));
		assert.equal(await comparison(page), '1 record differs; 3 records only in b.dat. The first difference: ' +
			'record 1, byte 36 (offset 100), in the leftover bytes of b.dat.');
		await page.close();
	});

	test('the first difference in each field, and equal files', async () => {
		const page = await open(env.browser, env.url);
		const a = Buffer.concat([rec('Ada Lovelace', 9.5), rec('Bob', 7)]);
		await drop(page, '#viewer', 'a.dat', a);
		const cases = [
			[64 + 3, 1, 'record 1, byte 3 (offset 67), in the name\'s zero byte of a.dat'],
			[64 + 30, 1, 'record 1, byte 30 (offset 94), in the leftover bytes of a.dat'],
			[60, 1, 'record 0, byte 60 (offset 60), in the average of a.dat'],
			[11, 1, 'record 0, byte 11 (offset 11), in the name of a.dat'],
		];
		for (const [at, records, where] of cases) {
			const b = Buffer.from(a);
			b[at] ^= 0x41;
			await drop(page, '#compare', 'b.dat', b);
			assert.equal(await comparison(page), `${records} record differs. The first difference: ${where}.`);
		}
		// A record that differs among equal ones is drawn, not folded
		// with them, and so are its marks.
		const z = Buffer.alloc(64);
		const c = Buffer.concat([a, z, z, z, z]);
		const d = Buffer.concat([a, z, z, z, z]);
		d[3 * 64 + 5] = 1;
		await drop(page, '#viewer', 'c.dat', c);
		await drop(page, '#compare', 'd.dat', d);
		const files = await pageFiles(page, '#viewed');
		assert.deepEqual(marked(files['c.dat']), [3 * 64 + 5]);
		assert.deepEqual(marked(files['d.dat']), [3 * 64 + 5]);
		await drop(page, '#viewer', 'a.dat', a);
		await drop(page, '#compare', 'same.dat', a);
		assert.equal(await comparison(page), 'a.dat and same.dat are equal: 128 bytes each.');
		assert.equal(await page.$eval('#first-difference', (e) => e.hidden), true);
		await page.close();
	});

	test("a file of the user's against the run's Group.dat, with the keys alone, as the run goes on", async () => {
		const page = await open(env.browser, env.url);
		for (const line of ['2', 'Ada', '9.5', 'Bob', '7'])
			await typeLine(page, line);
		const dir = mkdtempSync(join(tmpdir(), 'lowlevel-compare-'));
		try {
			const path = join(dir, 'Group.dat');
			writeFileSync(path, Buffer.concat([rec('Ada', 9.5), rec('Bob', 7), rec('Cy', 3)]));
			// The file button is reached by Tab and opens the chooser
			// with a key.
			await page.focus('#choose');
			await drawing(page, () => chooseWithKey(page, ' ', path));
		} finally {
			rmSync(dir, { recursive: true, force: true });
		}
		assert.equal(await page.$eval('#compare-group', (e) => e.disabled), false);
		assert.equal(await page.$eval('#compare-sorted', (e) => e.disabled), true);
		await page.focus('#compare-file');
		await page.keyboard.press('Tab');
		assert.equal(await page.evaluate(() => document.activeElement.id), 'compare-group');
		await drawing(page, () => page.keyboard.press('Enter'));
		// The run's Group.dat has the same first two records, written
		// by the same program, but not the third.
		const text = await comparison(page);
		assert.equal(text, '1 record only in Group.dat. The first difference: record 2, byte 0 (offset 128), in the name of Group.dat.');
		// The comparison follows the run: a third student, as in the
		// user's file, makes them equal.
		await drawing(page, () => typeLine(page, '1'));
		await drawing(page, () => typeLine(page, 'Cy'));
		await drawing(page, () => typeLine(page, '3'));
		assert.equal(await comparison(page), "Group.dat and this run's Group.dat are equal: 192 bytes each.");
		// Show the first difference: a further change, then the button.
		await typeLine(page, 'y');
		await typeLine(page, '0');
		await drawing(page, () => typeLine(page, 'Zed'));
		await drawing(page, () => typeLine(page, '5'));
		assert.equal(await comparison(page), '1 record differs. The first difference: record 0, byte 0 (offset 0), in the name of Group.dat.');
		await page.close();
	});
});
