#!/usr/bin/env node
// The page's benchmark, not a test: served from a local static server to
// headless Chromium (or LOWLEVEL_BROWSER), it measures
//   - the time from the start of the load to gradebook's first prompt on
//     the screen (the page's "first-prompt" mark), against 1 s;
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
//     beside the time an answer took, as a ratio, against 1.
// It prints each figure with its limit, and ends with status 1 when one is
// over.  The environment is that of tests/browser/browser.mjs; the web
// workflow (cmake --workflow --preset platform-web) builds what it needs:
//
//   LOWLEVEL_PAGE_DIR=build/platform-wasi/page \
//   LOWLEVEL_NODE_MODULES=build/platform-wasi/web/npm/node_modules node bench/page.mjs
import { readdirSync, readFileSync } from 'node:fs';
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

const served = await servePage(dir);
const browser = await launch();
try {
	const page = await open(browser, served.url);
	report('first prompt', await page.evaluate(() => performance.getEntriesByName('first-prompt')[0].startTime),
		1000, 'ms');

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
} finally {
	await browser.close();
	await served.stop();
}
process.exitCode = over ? 1 : 0;
