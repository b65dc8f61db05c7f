#!/usr/bin/env node
// The page's benchmark, not a test: served from a local static server to
// headless Chromium (or LOWLEVEL_BROWSER), it measures
//   - the time from the start of the load to gradebook's first prompt on
//     the screen (the page's "first-prompt" mark), against 1 s; and, where
//     LOWLEVEL_PAGE_BEFORE names another build of the page (an earlier
//     one, say), the median of fifteen loads of each, in turn, each first
//     in every other round, and their ratio, against 1.1: the page's
//     first prompt no later than that one's, within what the machine's
//     noise is;
//   - the bytes of everything the page loads, as served and gzipped,
//     against 300 KB and 100 KB, and of the page in one file that the
//     folder holds beside it, against 400 KB;
//   - a dialogue of 30 students given at the console line by line, from
//     the first line to the frame that shows the program's end, against
//     1 s, and its ratio
//     to one run of gradebook on the same input all at once: what running
//     the program again at every line costs (web/page.js says why it does);
//   - the slider moved over every call of that run, one position after
//     another, to the frame that shows the last: the time a position takes
//     beside the time an answer took, as a ratio, against 1;
//   - a class of 16,384 run on an answers file, 1 MiB of Group.dat and
//     megabytes of console, and 40 positions of the slider spread over its
//     calls: a position beside the run, which the last answer of such a
//     class typed costs, against 1;
//   - a record file of 64 KB and one of 64 MiB chosen with the page's file
//     button, from the change to the frame that shows the first screen
//     (the median of three each, side by side), and their ratio, against
//     2: the page draws only what is on screen;
//   - the resident size of the tab's processes (from /proc: Chromium's
//     renderers, Firefox's content processes) before the 64 MiB file is
//     chosen and after its first screen, against 3 times the file's size;
//   - a jump to the last record of the 64 MiB file against a jump to the
//     second (the median of five each), against 2.
// It prints each figure with its limit, and ends with status 1 when one is
// over.  The environment is that of tests/browser/browser.mjs; the web
// workflow (cmake --workflow --preset platform-web) builds what it needs:
//
//   LOWLEVEL_PAGE_DIR=build/platform-wasi/page \
//   LOWLEVEL_NODE_MODULES=build/platform-wasi/web/npm/node_modules node bench/page.mjs
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch, need, open, servePage } from '../tests/browser/browser.mjs';
import { ONE_FILE } from '../web/one-file.mjs';

const dir = need('LOWLEVEL_PAGE_DIR');
let over = false;
function report(what, value, limit, unit) {
	const verdict = value <= limit ? 'within' : 'OVER';
	over ||= value > limit;
	console.log(`${what}: ${value.toFixed({ ms: 1, times: 2 }[unit] ?? 0)} ${unit} (limit ${limit} ${unit}, ${verdict})`);
}

// A record file of count records, as gradebook writes them.
function recordFile(count) {
	const bytes = Buffer.alloc(count * 64);
	for (let k = 0; k < count; k++) {
		bytes.write(`Student ${k} of the class`, k * 64);
		bytes.writeFloatLE((k % 2000) / 100, k * 64 + 60);
	}
	return bytes;
}

// The resident bytes of the browser's processes that hold pages, from
// /proc: the descendants of the browser's own process whose command line
// makes them a renderer (Chromium) or a content process (Firefox).
function resident(browser) {
	const children = new Map();
	for (const pid of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
		try {
			const ppid = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1];
			children.set(ppid, [...(children.get(ppid) ?? []), pid]);
		} catch {
			// gone meanwhile
		}
	}
	let bytes = 0;
	const walk = (pid) => {
		for (const child of children.get(pid) ?? []) {
			try {
				const command = readFileSync(`/proc/${child}/cmdline`, 'utf8');
				if (/--type=renderer|-contentproc/.test(command) && !/--extension-process|\bsocket\b|\brdd\b|\butility\b/.test(command))
					bytes += Number(readFileSync(`/proc/${child}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m)[1]) * 1024;
			} catch {
				// gone meanwhile
			}
			walk(child);
		}
	};
	walk(String(browser.process().pid));
	return bytes;
}

const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];

// The record files: the first screen of a 64 KB and of a 64 MiB file, the
// resident size it takes, and the jumps.
async function recordFiles(browser) {
	const work = mkdtempSync(join(tmpdir(), 'lowlevel-bench-'));
	try {
		const small = join(work, 'small.dat');
		const large = join(work, 'large.dat');
		writeFileSync(small, recordFile(1024));
		const size = 1 << 26;
		writeFileSync(large, recordFile(size / 64));
		const page = await open(browser, served.url);
		// From the change of the file button to the frame that shows
		// the file's section: measured from outside the page's code, so
		// that any version of the page is measured alike.
		const chosen = async (path) => {
			const name = path.slice(path.lastIndexOf('/') + 1);
			const ready = page.evaluate((name) => new Promise((done) => {
				const input = document.getElementById('choose');
				input.addEventListener('change', () => {
					const t0 = performance.now();
					const seen = () => [...document.querySelectorAll('#viewed section.file')]
						.some((s) => s.dataset.name === name && s.querySelector('li.record') !== null);
					const wait = () => {
						if (seen())
							requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0)));
						else
							setTimeout(wait, 1);
					};
					wait();
				}, { once: true });
			}), name);
			await page.waitForFunction(() => true);
			await (await page.$('#choose')).uploadFile(path);
			return ready;
		};
		const times = { small: [], large: [] };
		const sizes = [];
		for (let round = 0; round < 3; round++) {
			times.small.push(await chosen(small));
			if (round === 0)
				sizes.push(resident(browser));
			times.large.push(await chosen(large));
			if (round === 0) {
				sizes.push(resident(browser));
				// Once the page has read all of it, as the page says.
				await page.waitForFunction((n) => Number(document.body.dataset.files) >= n, {}, 2);
				sizes.push(resident(browser));
			}
		}
		const [before, after, read] = sizes;
		const ratio = median(times.large) / median(times.small);
		console.log(`first screen of a 64 KB file: ${median(times.small).toFixed(1)} ms; of a 64 MiB file: ` +
			`${median(times.large).toFixed(1)} ms`);
		report('64 MiB over 64 KB, first screen', ratio, 2, 'times');
		console.log(`resident size of the tab's processes: ${(before / 2 ** 20).toFixed(0)} MiB before the 64 MiB file, ` +
			`${(after / 2 ** 20).toFixed(0)} MiB after its first screen, ${(read / 2 ** 20).toFixed(0)} MiB once it is read`);
		report('resident growth over the file size, after the first screen', (after - before) / size, 3, 'times');
		report('resident growth over the file size, once read', (read - before) / size, 3, 'times');
		const jumps = await page.evaluate(async (last) => {
			const form = document.querySelector('#viewed form.jump');
			const go = (k) => new Promise((done) => {
				const t0 = performance.now();
				form.querySelector('input').value = String(k);
				form.querySelector('select').value = 'record';
				form.requestSubmit();
				requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0)));
			});
			const out = { second: [], last: [] };
			for (let k = 0; k < 5; k++) {
				await go(0);
				out.second.push(await go(1));
				await go(0);
				out.last.push(await go(last));
			}
			return out;
		}, size / 64 - 1);
		console.log(`a jump to the second record: ${median(jumps.second).toFixed(1)} ms; to the last: ${median(jumps.last).toFixed(1)} ms`);
		report('jump to the last over a jump to the second', median(jumps.last) / median(jumps.second), 2, 'times');
		await page.close();
	} finally {
		rmSync(work, { recursive: true, force: true });
	}
}

const firstPrompt = (page) => page.evaluate(() => performance.getEntriesByName('first-prompt')[0].startTime);

// The first prompt of this page and of the one of LOWLEVEL_PAGE_BEFORE,
// loaded in turn, fifteen times each, the one loaded first changing each
// round: a load that follows another finds more of the browser ready.
async function firstPrompts(browser) {
	const other = await servePage(process.env.LOWLEVEL_PAGE_BEFORE);
	try {
		const times = { now: [], before: [] };
		for (let round = 0; round < 15; round++) {
			const pages = [['now', served.url], ['before', other.url]];
			for (const [which, url] of round % 2 === 0 ? pages : pages.reverse()) {
				const page = await open(browser, url);
				times[which].push(await firstPrompt(page));
				await page.close();
			}
		}
		console.log(`first prompt, median of 15: ${median(times.now).toFixed(1)} ms; of ${process.env.LOWLEVEL_PAGE_BEFORE}: ` +
			`${median(times.before).toFixed(1)} ms`);
		report('first prompt over that of the page before', median(times.now) / median(times.before), 1.1, 'times');
	} finally {
		await other.stop();
	}
}

// A class of 16,384 on an answers file, and positions of the slider over
// its run.
async function largeClass(browser) {
	const page = await open(browser, served.url);
	const { run, position, positions, calls } = await page.evaluate(async () => {
		const lines = ['16384'];
		for (let k = 0; k < 16384; k++)
			lines.push(`Student ${k} of the class`, `${(k * 7) % 20}.${k % 4}5`);
		lines.push('0', 'n', '', '');
		const bytes = new TextEncoder().encode(lines.map((l) => `${l}\n`).join(''));
		const { gradebook } = window.lowlevel;
		const frame = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
		const t0 = performance.now();
		await gradebook.again({ name: 'class.txt', bytes });
		await frame();
		const t1 = performance.now();
		const { moments } = gradebook;
		const end = moments.end;
		const ks = Array.from({ length: 40 }, (_, j) => Math.max(1, Math.round((j + 1) / 41 * end)));
		const t2 = performance.now();
		for (const k of ks)
			await moments.go(k);
		await frame();
		const t3 = performance.now();
		return { run: t1 - t0, position: (t3 - t2) / ks.length, positions: ks.length, calls: end };
	});
	console.log(`a class of 16,384 on an answers file: ${calls} calls; the run ${run.toFixed(1)} ms, ` +
		`${positions} positions ${position.toFixed(1)} ms each`);
	report('a position of the slider over the run, for a class of 16,384', position / run, 1, 'times');
	await page.close();
}

const served = await servePage(dir);
const browser = await launch();
try {
	const page = await open(browser, served.url);
	report('first prompt', await firstPrompt(page), 1000, 'ms');
	if (process.env.LOWLEVEL_PAGE_BEFORE)
		await firstPrompts(browser);

	// Everything it loaded is a file of the folder, and the folder holds
	// nothing else but the page in one file.
	await page.waitForFunction(() => document.body.dataset.dealer !== undefined);
	const loaded = page.requests.filter((u) => u.startsWith(served.url)).map((u) => u.slice(served.url.length) || 'index.html');
	const files = readdirSync(dir).filter((f) => f !== ONE_FILE);
	let plain = 0;
	let gzipped = 0;
	for (const f of files) {
		const bytes = readFileSync(join(dir, f));
		plain += bytes.length;
		gzipped += gzipSync(bytes, { level: 9 }).length;
	}
	console.log(`loaded: ${[...new Set(loaded)].sort().join(' ')}; in the folder: ${files.sort().join(' ')}`);
	report('size', plain / 1000, 300, 'KB');
	report('size gzipped', gzipped / 1000, 100, 'KB');
	report('size in one file', readFileSync(join(dir, ONE_FILE)).length / 1000, 400, 'KB');

	const lines = ['30'];
	for (let k = 0; k < 30; k++)
		lines.push(`Student ${k} of the class`, `${(k * 7) % 20}.${k % 4}5`);
	lines.push('0', 'n', '');
	const { stepwise, whole, status, positions, sliding } = await page.evaluate(async (lines) => {
		const { System } = await import('./wasi.js');
		const gradebook = window.lowlevel.gradebook;
		const t0 = performance.now();
		for (const line of lines)
			await gradebook.line(line);
		// Up to the frame that shows the end.
		await new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
		const t1 = performance.now();
		// One run is about a millisecond, finer than some browsers'
		// clocks tell: the mean of 50.
		const all = new TextEncoder().encode(lines.map((l) => `${l}\n`).join(''));
		const t2 = performance.now();
		for (let k = 0; k < 50; k++) {
			const sys = new System(['gradebook'], [all]);
			sys.run(new WebAssembly.Instance(gradebook.module, sys.imports()));
		}
		const t3 = performance.now();
		// Each position of the slider, from the first call to the last.
		const { moments } = gradebook;
		const end = moments.end;
		const t4 = performance.now();
		for (let k = 1; k <= end; k++)
			await moments.go(k);
		await new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
		const t5 = performance.now();
		return {
			stepwise: t1 - t0, whole: (t3 - t2) / 50, status: document.body.dataset.status,
			positions: end, sliding: t5 - t4,
		};
	}, lines);
	if (status !== '0')
		throw new Error(`the dialogue ended with status ${status}`);
	report(`30 students, ${lines.length} lines`, stepwise, 1000, 'ms');
	console.log(`one run of the same input: ${whole.toFixed(1)} ms; line by line over at once: ${(stepwise / whole).toFixed(1)}`);
	const answer = stepwise / lines.length;
	const position = sliding / positions;
	console.log(`the slider over its ${positions} calls: ${position.toFixed(2)} ms a position, ` +
		`an answer ${answer.toFixed(2)} ms`);
	report('a position of the slider over an answer', position / answer, 1, 'times');
	await largeClass(browser);
	await recordFiles(browser);
} finally {
	await browser.close();
	await served.stop();
}
process.exitCode = over ? 1 : 0;
