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
//     the engine gives them; and drawn in the files, the bytes the call
//     moved and those it changed, the holes, and a cursor at the offset
//     of each descriptor open, as Linux's calls give them;
//   - the slider by its keys, a click on a line, the console of each wait
//     again, typing in the past, the quiet lines hidden, and a long log
//     drawn only where it is on screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { consoleText, give, linux, open, settled, suite, typeLine } from './browser.mjs';
import { downloadedLog, recordCalls, replay } from './strace.mjs';
import { marksDrawn } from './views.mjs';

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
// none) and the log's line n (its text, its note, whether it is marked).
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
		return {
			rows,
			line: line && {
				text: line.querySelector('.text').textContent,
				note: line.querySelector('.note')?.textContent ?? '',
				marked: line.classList.contains('current'),
			},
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

// What the files must show right after record call j of calls, by the
// files Linux's writes had made by each call (states): the bytes call j
// read or wrote, those of them it changed, the holes, and the offsets of
// the descriptors open, each a cursor at its byte or, at the end of the
// file or past it, in words under the records; the record the call moved
// labelled with its line, and none marked written by a step.
function expectedMarks(calls, states, j, line) {
	const c = calls[j];
	const [, verb, of] = c.text.match(/^(\w+)\(([^,)]+)/);
	const out = {};
	for (const [name, f] of states[j]) {
		const before = j > 0 ? states[j - 1].get(name) : undefined;
		const e = { changed: [], moved: [], hole: [], cursor: [], ends: [] };
		const bytes = (from, to) => Array.from({ length: to - from }, (_, k) => from + k);
		if (of === name && (verb === 'read' || verb === 'write') && c.result > 0) {
			e.moved = bytes(c.before, c.after);
			if (verb === 'write') {
				e.changed = e.moved.filter((at) => before === undefined || at >= before.bytes.length ||
					before.bytes[at] !== f.bytes[at]);
			}
		}
		e.hole = bytes(0, f.ever.length).filter((at) => f.ever[at] === 0);
		for (const d of c.open.filter((o) => o.name === name)) {
			if (d.offset < f.bytes.length)
				e.cursor.push(d.offset);
			else
				e.ends.push(`the offset of descriptor ${d.fd + 1}: ${d.offset}, ${d.offset === f.bytes.length ? 'the end of the file' : `${d.offset - f.bytes.length} bytes past the end of the file`}`);
		}
		e.cursor.sort((a, b) => a - b);
		out[name] = e;
	}
	const labels = [];
	if (out[of]?.moved.length > 0) {
		labels.push(`${verb === 'read' ? 'read' : 'written'} by call ${line}`);
		const n = out[of].changed.length;
		if (n > 0)
			labels.push(`${n} ${n === 1 ? 'byte' : 'bytes'} changed by call ${line}`);
	}
	return { files: out, labels, record: out[of]?.moved.length > 0 ? Math.floor(c.before / 64) : null };
}

// The marks drawn at the slider's position against expectedMarks(); the
// record the call read or wrote in view, or the one its seek went to, or
// the last where it went past the end.
async function assertMarks(page, calls, states, j, line) {
	const expected = expectedMarks(calls, states, j, line);
	const [, verb, of] = calls[j].text.match(/^(\w+)\(([^,)]+)/);
	const sought = verb === 'lseek' && calls[j].text.match(/ = (\d+)$/);
	if (expected.record !== null || sought) {
		const size = states[j].get(of).bytes.length;
		const k = expected.record ?? Math.max(0, Math.min(Math.floor(Number(sought[1]) / 64), Math.ceil(size / 64) - 1));
		// Some of it within the view's box: drawn and not scrolled out.
		const seen = await page.$eval(`#files section.file[data-name="${of}"] .viewport`, (v, r) => {
			const li = [...v.querySelectorAll('li[data-record]')].find((e) => Number(e.dataset.record) <= r &&
				r < Number(e.dataset.record) + Number(e.dataset.count ?? 1));
			const [a, b] = [v.getBoundingClientRect(), li?.getBoundingClientRect()];
			return b !== undefined && b.bottom > a.top + 1 && b.top < a.bottom - 1;
		}, k);
		assert.ok(seen, `record ${k} of ${of} is not in view at line ${line}, ${calls[j].text}`);
	}
	const drawn = await marksDrawn(page);
	assert.deepEqual(Object.keys(drawn).sort(), Object.keys(expected.files).sort(), `the files at line ${line}`);
	for (const [name, e] of Object.entries(expected.files)) {
		const d = drawn[name];
		const what = `${name} at line ${line}, ${calls[j].text}`;
		for (const mark of ['changed', 'moved', 'hole', 'cursor'])
			assert.deepEqual(d[mark], e[mark], `the bytes drawn ${mark} in ${what}`);
		assert.equal(d.ends, e.ends.join('\n'), `the offsets at the end of ${what}`);
		assert.deepEqual(d.written, [], `a record marked written by a step in ${what}`);
		for (const at of e.cursor) {
			const k = Math.floor(at / 64);
			assert.ok(d.labels[k].some((l) => new RegExp(`^the offset of descriptor \\d+: byte ${at % 64} of this record$`).test(l)),
				`the label of the cursor at ${at} in ${what}: ${d.labels[k]}`);
		}
	}
	if (expected.record !== null) {
		const name = calls[j].text.match(/^\w+\(([^,]+)/)[1];
		const labels = drawn[name].labels[expected.record];
		for (const l of expected.labels)
			assert.ok(labels.includes(l), `the labels of record ${expected.record} at line ${line}: ${labels}`);
	}
}

const created = ['1', 'Ada', '5', '0'];

suite('the moments of a run', (env) => {
	test("the slider at each write gives Linux's files then, and the bytes written", async () => {
		const page = await open(env.browser, env.url);
		const run = await give(page, ['3', 'Ada Lovelace', '5.5', 'Bob', '7', 'Cy', '6', '1', 'Dan', '9',
			'y', '7', 'Eve', '8', 'y', '1', 'Bobby', '8.25', 'n', '']);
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
			await goTo(page, c.line);
			const files = await downloadedFiles(page);
			const expected = Object.fromEntries([...states[j]].map(([name, f]) => [name, Array.from(f.bytes)]));
			assert.deepEqual(files, expected, `after line ${c.line}, ${c.text}`);
			// The record written in view, with the bytes the call moved
			// and changed, the holes and the cursors drawn.
			await assertMarks(page, theirs, states, j, c.line);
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
		// of records 4 to 6), and the 8 records sorted.
		assert.equal(writes, 3 + 1 + 2 + 8);
		// Gone straight from one read of record 1 to the next, by the
		// listing after the changes and then by the sort, which read the
		// same bytes of the same file with the same descriptor, leaving
		// it at the same offset: the record is labelled by the second.
		const reads = mine.flatMap((c, j) => (c.text === 'read(Group.dat, …, 64) = 64' && c.before === 64 ? [j] : []));
		const pair = reads.slice(-2);
		const group = (j) => [states[j].get('Group.dat').bytes, theirs[j].open.find((d) => d.name === 'Group.dat')];
		assert.deepEqual(group(pair[0]), group(pair[1]));
		assert.ok(theirs[pair[1]].open.some((d) => d.name === 'SortedGroup.dat') && !theirs[pair[0]].open.some((d) => d.name === 'SortedGroup.dat'));
		for (const j of pair) {
			await goTo(page, mine[j].line);
			await assertMarks(page, theirs, states, j, mine[j].line);
		}
		assert.ok(states.at(-1).get('Group.dat').ever.includes(0));
		await page.close();
	});

	test("the descriptors open at each call on a record file are Linux's", async () => {
		const page = await open(env.browser, env.url);
		const run = await give(page, ['3', 'Ada', '5', 'Bob', '7', 'Cy', '6', '1', 'Dan', '9', 'y', '1', 'Bo', '8',
			'y', '5', 'Eve', '4', 'n', '']);
		const mine = recordCalls(await downloadedLog(page));
		const theirs = recordCalls(linux(run.chunks, { strace: true }).trace);
		assert.deepEqual(mine.map((c) => c.text), theirs.map((c) => c.text));
		const states = replay(theirs);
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
			// The files drawn: each descriptor's cursor among them.
			await assertMarks(page, theirs, states, j, c.line);
		}
		// The sort holds both files while it copies the 6 records: from
		// the open of the sorted file to the close of the group file.
		assert.equal(both, 1 + 6 * 3);
		// The change past the end sought 64 bytes past it.
		assert.ok(theirs.some((c, j) => c.text === 'lseek(Group.dat, 320, SEEK_SET) = 320' && states[j].get('Group.dat').bytes.length === 256));
		assert.ok(theirs.some((c) => note(c).endsWith('end of file')));
		await page.close();
	});

	test('gone back to a shorter file, its view shows the record read, not the end that the longer one was at', async () => {
		const page = await open(env.browser, env.url);
		const names = (from) => Array.from({ length: 12 }, (_, k) => [`Student ${from + k}`, `${k % 10}`]).flat();
		const run = await give(page, ['12', ...names(0), '12', ...names(12), 'n', '']);
		const mine = recordCalls(await downloadedLog(page));
		const theirs = recordCalls(linux(run.chunks, { strace: true }).trace);
		assert.deepEqual(mine.map((c) => c.text), theirs.map((c) => c.text));
		const states = replay(theirs);
		const readOf = (k, records) => mine.findIndex((c, j) => c.text === 'read(Group.dat, …, 64) = 64' &&
			c.before === k * 64 && states[j].get('Group.dat').bytes.length === records * 64);
		const [early, last] = [readOf(2, 12), readOf(23, 24)];
		assert.ok(early >= 0 && last > early);
		// The listing after the addition reads the last of 24 records,
		// its view scrolled near the end; then the listing after the
		// creation reads record 2 of 12, where that place is past the end
		// of the shorter view, which the browser pulls its scroll bar back
		// to while the view moves to record 2.
		const scrolled = () => page.$eval('#files section.file[data-name="Group.dat"] .viewport', (v) => [v.scrollTop, v.scrollHeight - v.clientHeight]);
		await goTo(page, mine[last].line);
		await assertMarks(page, theirs, states, last, mine[last].line);
		const [top] = await scrolled();
		await goTo(page, mine[early].line);
		await assertMarks(page, theirs, states, early, mine[early].line);
		const [then, shorter] = await scrolled();
		assert.ok(top > shorter && then < shorter - 1, `scrolled to ${top}, then to ${then} of the ${shorter} of 12 records`);
		// A scroll that lands while a move waits for its frame, as the
		// browser's pulling back of its bar does, leaves the record moved
		// to at the top; the scroll event comes before the move's frame.
		const held = await page.evaluate(async () => {
			const view = window.lowlevel.gradebook.views.get('Group.dat');
			const frame = () => new Promise((done) => requestAnimationFrame(done));
			view.move(3);
			view.viewport.scrollTop = view.viewport.scrollHeight;
			await frame();
			await frame();
			return view.at;
		});
		assert.equal(held, 3);
		await page.close();
	});

	test('the slider by its keys and by a click, the console then, and typing in the past', async () => {
		const page = await open(env.browser, env.url);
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

	test('the bytes each step changed, and the holes of a change past the end', async () => {
		const page = await open(env.browser, env.url);
		// A change past the end, of student 4 of a group of 1, leaves
		// students 1 to 3 as holes, and one of student 6, student 5;
		// the same record changed again, and student 0's name made
		// shorter with its average kept, change a few bytes each.
		const steps = ['1', 'Ada Lovelace', '5', '0', 'y', '4', 'Dan', '6', 'y', '4', 'Dave', '7', 'y', '6', 'Eve', '8',
			'y', '0', 'Ada', '-1', 'n', ''];
		const seen = [];
		for (const step of steps) {
			await typeLine(page, step);
			const shown = await page.$$eval('#files .viewport', (l) => l.map((v) => [Number(v.dataset.first), Number(v.dataset.last)]));
			seen.push({ marks: await marksDrawn(page), shown });
		}
		const log = await downloadedLog(page);
		const mine = recordCalls(log);
		const theirs = recordCalls(linux(steps.map((l) => `${l}\n`), { strace: true }).trace);
		assert.deepEqual(mine.map((c) => c.text), theirs.map((c) => c.text));
		const states = replay(theirs);
		const reads = log.split('\n').flatMap((l, k) => (l.startsWith('read(0, ') ? [k + 1] : []));
		assert.equal(reads.length, steps.length);
		// The record calls of step k: from the read that took it to the
		// read of the next, and the last of them.
		const of = (k) => mine.flatMap((c, j) => (c.line > reads[k] && c.line < (reads[k + 1] ?? Infinity) ? [j] : []));
		const upTo = (k) => mine.findLastIndex((c) => c.line < (reads[k + 1] ?? Infinity));
		let holes = 0;
		let changes = 0;
		for (const [k, step] of steps.entries()) {
			const what = `after step ${k}, ${JSON.stringify(step)}`;
			const j = upTo(k);
			const files = j < 0 ? new Map() : states[j];
			const before = k === 0 || upTo(k - 1) < 0 ? new Map() : states[upTo(k - 1)];
			const { marks, shown } = seen[k];
			assert.deepEqual(Object.keys(marks).sort(), [...files.keys()].sort(), what);
			for (const [name, f] of files) {
				const b = before.get(name);
				const all = Array.from({ length: f.bytes.length }, (_, at) => at);
				const changed = all.filter((at) => f.ever[at] === 1 && (b === undefined || at >= b.bytes.length ||
					b.bytes[at] !== f.bytes[at]));
				const hole = all.filter((at) => f.ever[at] === 0);
				const written = [...new Set(of(k).filter((i) => mine[i].write?.name === name && mine[i].result > 0)
					.map((i) => mine[i].write.at / 64))].sort((x, y) => x - y);
				const m = marks[name];
				assert.deepEqual(m.changed, changed, `the bytes changed in ${name} ${what}`);
				assert.deepEqual(m.hole, hole, `the holes of ${name} ${what}`);
				assert.deepEqual(m.written, written, `the records written in ${name} ${what}`);
				assert.deepEqual(m.moved, [], `bytes moved in ${name} ${what}`);
				const open = (theirs[j]?.open ?? []).filter((d) => d.name === name && d.offset < f.bytes.length);
				assert.deepEqual(m.cursor, open.map((d) => d.offset).sort((x, y) => x - y), `the cursors in ${name} ${what}`);
				for (const r of written) {
					assert.ok(m.labels[r]?.includes('written by the last step'), `${name} record ${r} ${what}: ${JSON.stringify(m)}`);
					const n = changed.filter((at) => Math.floor(at / 64) === r).length;
					if (n > 0)
						assert.ok(m.labels[r].includes(`${n} byte${n === 1 ? '' : 's'} changed by the last step`), `${m.labels[r]}`);
				}
				// The first record the step wrote is in view.
				if (written.length > 0) {
					const [first, last] = shown[Object.keys(marks).indexOf(name)];
					assert.ok(first <= written[0] && written[0] <= last, `record ${written[0]} of ${name} is not in view ${what}`);
				}
				holes += hole.length;
				changes += changed.length > 0 && changed.length < 64 ? 1 : 0;
			}
		}
		// Students 1 to 3 and 5 are holes, and the changes of a written
		// record change only some of its bytes.
		assert.deepEqual(seen.at(-1).marks['Group.dat'].hole, [...Array(192).keys()].map((at) => 64 + at)
			.concat([...Array(64).keys()].map((at) => 320 + at)));
		assert.ok(holes >= 4 * 64 * 6, `${holes} bytes of holes`);
		assert.ok(changes >= 2, `${changes} steps changed part of a record`);
		// A new run on an answers file of the same steps, its one step:
		// every byte it wrote changed, as the run before it is none of
		// its past.
		const scratch = mkdtempSync(join(tmpdir(), 'lowlevel-moments-'));
		try {
			writeFileSync(join(scratch, 'answers'), steps.map((l) => `${l}\n`).join(''));
			const runs = await page.evaluate(() => Number(document.body.dataset.runs));
			await (await page.$('#answers')).uploadFile(join(scratch, 'answers'));
			assert.equal((await settled(page, runs)).state, 'ended');
		} finally {
			rmSync(scratch, { recursive: true, force: true });
		}
		const again = (await marksDrawn(page))['Group.dat'];
		const last = seen.at(-1).marks['Group.dat'];
		assert.deepEqual(again.hole, last.hole);
		assert.deepEqual(again.changed, [...Array(7 * 64).keys()].filter((at) => !last.hole.includes(at)));
		assert.deepEqual(again.labels[0], ['written by the last step', '64 bytes changed by the last step']);
		await page.close();
	});

	test('the console then of a run on an answers file, which echoes nothing, and of a long console its end', async () => {
		const page = await open(env.browser, env.url);
		const scratch = mkdtempSync(join(tmpdir(), 'lowlevel-moments-'));
		try {
			// A class of 2000 lists its file in more than 64 KB, which the
			// console then shows the end of.
			const lines = ['2000'];
			for (let k = 0; k < 2000; k++)
				lines.push(`Student ${k}`, `${k % 10}`);
			const files = { short: '2\nAda\n5\nBob\n7\n0\nn\n\n', long: `${[...lines, '0', 'n', ''].join('\n')}\n` };
			for (const [name, answers] of Object.entries(files)) {
				writeFileSync(join(scratch, name), answers);
				const { runs } = await page.evaluate(() => ({ runs: Number(document.body.dataset.runs) }));
				await (await page.$('#answers')).uploadFile(join(scratch, name));
				assert.equal((await settled(page, runs)).state, 'ended');
				const now = Buffer.from((await parts(page, '#console')).map(([, t]) => t).join(''));
				// Before the program's last call, a write of what its
				// output held, the console held all of its output but
				// that, and no echo of the file.
				const log = (await downloadedLog(page)).split('\n').slice(0, -1);
				const last = log.at(-1).match(/^write\(1, …, \d+\) = (\d+)$/);
				assert.ok(last !== null, log.at(-1));
				const before = now.subarray(0, now.length - Number(last[1]));
				await goTo(page, log.length - 1);
				const then = await parts(page, '#console-then');
				const rest = name === 'short' ? then : then.slice(1);
				assert.ok(rest.length > 0 && rest.every(([k]) => k === 'out'), `the console then holds ${rest.map(([k]) => k)}`);
				const text = Buffer.from(rest.map(([, t]) => t).join(''));
				if (name === 'short') {
					assert.equal(text.toString(), before.toString());
					continue;
				}
				assert.ok(text.length >= 1 << 16 && text.length < before.length, `${text.length} bytes shown`);
				assert.equal(text.toString(), before.subarray(before.length - text.length).toString());
				assert.deepEqual(then[0], ['elided', `[the first ${before.length - text.length} bytes of the console, left out here]\n`]);
			}
		} finally {
			rmSync(scratch, { recursive: true, force: true });
		}
		await page.close();
	});

	// A change of student 1000 makes a listing of 1001 records.
	test('a long log is drawn only where it is on screen', async () => {
		const page = await open(env.browser, env.url);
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
