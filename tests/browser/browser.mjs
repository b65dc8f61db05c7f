// What the browser tests, the page's benchmark and its screenshot share:
// the built page served as a static host would serve it, a headless
// Debian browser driven by puppeteer-core, and the steps a user takes at
// the page's console.
//
// The environment names what to use:
//   LOWLEVEL_PAGE_DIR       the built page (build/platform-wasi/page)
//   LOWLEVEL_NODE_MODULES   the node_modules that holds puppeteer-core
//   LOWLEVEL_BROWSER        chromium or firefox (Debian's firefox-esr)
//   LOWLEVEL_LINUX_BIN_DIR  the Linux release programs, for the tests
//                           that compare the page with them
//   LOWLEVEL_COVERAGE       where tests/browser/mutate has Chromium's
//                           coverage of the page's scripts written, a
//                           file for each test
import { createRequire } from 'node:module';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { after, before, describe } from 'node:test';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';
import assert from 'node:assert/strict';
import { serve } from '../../scripts/serve-page.mjs';

export const FILES = ['Group.dat', 'SortedGroup.dat'];

// A needed thing that is missing fails the run: it is never skipped.
export function need(name) {
	const value = process.env[name];
	if (!value)
		throw new Error(`${name} is not set`);
	return value;
}

function onPath(program) {
	for (const dir of (process.env.PATH ?? '').split(delimiter)) {
		const file = join(dir, program);
		if (existsSync(file))
			return file;
	}
	throw new Error(`${program} is not on PATH (scripts/install-deps ci installs it)`);
}

function puppeteer() {
	const modules = need('LOWLEVEL_NODE_MODULES');
	const require = createRequire(join(resolve(modules), 'index.js'));
	return require('puppeteer-core');
}

// The Linux release programs that the page is compared with.  Where one
// is missing, as on a fresh clone, the test says in one line what
// builds it, and fails, in place of a failure of its every case.
export function linuxPrograms() {
	const dir = need('LOWLEVEL_LINUX_BIN_DIR');
	const programs = { gradebook: join(dir, 'gradebook'), dealer: join(dir, 'dealer') };
	for (const file of Object.values(programs)) {
		if (!existsSync(file)) {
			process.stderr.write(`${file} is missing: build the release programs first (cmake --workflow --preset release)\n`);
			process.exit(1);
		}
	}
	return programs;
}

// What the page must say of the release it runs: the first line of each
// Linux program's --version.
export async function assertVersions(page) {
	const first = (program) => spawnSync(program, ['--version']).stdout.toString().split('\n')[0];
	const { gradebook, dealer } = linuxPrograms();
	await page.waitForFunction(() => document.body.dataset.version === 'shown');
	assert.equal(await page.$eval('#version', (e) => e.textContent),
		`The programs run here: ${first(gradebook)} and ${first(dealer)}.`);
}

// The Linux gradebook in a fresh directory, at a terminal as the page's
// console is one (at-a-terminal), typed chunks or, given stdin, an
// answers file as its standard input: its console text, its status and
// the record files it left.  With apart, its standard error is a
// terminal of its own, and err its text; with strace, trace is its calls
// as at-a-terminal's --strace logs them; with fileLimit (KiB), it runs at
// that file size limit.
export function linux(chunks, { stdin, apart = false, strace = false, fileLimit } = {}) {
	const dir = mkdtempSync(join(tmpdir(), 'lowlevel-linux-'));
	try {
		writeFileSync(join(dir, 'chunks'), JSON.stringify(chunks));
		const args = [];
		if (stdin !== undefined) {
			writeFileSync(join(dir, 'answers'), stdin);
			args.push('--stdin', 'answers');
		}
		if (apart)
			args.push('--stderr', 'err');
		if (strace)
			args.push('--strace', 'trace');
		if (fileLimit !== undefined)
			args.push('--file-limit', String(fileLimit));
		// A class of 16,384 is listed in megabytes, past spawnSync's
		// buffer of 1 MiB.
		const r = spawnSync(new URL('at-a-terminal', import.meta.url).pathname,
			[...args, linuxPrograms().gradebook, 'chunks'], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28 });
		if (r.status === null || (strace && !existsSync(join(dir, 'trace'))))
			throw new Error(`at-a-terminal failed: ${r.error?.message ?? r.stderr.toString()}`);
		const files = {};
		for (const name of FILES) {
			if (existsSync(join(dir, name)))
				files[name] = readFileSync(join(dir, name));
		}
		// The terminal writes each newline as CR LF, which is undone
		// here; the programs write no CR of their own.
		const text = (bytes) => bytes.toString('utf8').replaceAll('\r\n', '\n');
		return {
			text: text(r.stdout), err: apart ? text(readFileSync(join(dir, 'err'))) : undefined, status: r.status, files,
			trace: strace ? readFileSync(join(dir, 'trace'), 'utf8') : undefined,
		};
	} finally {
		rmSync(dir, { recursive: true, force: true });
	}
}

// Chromium's coverage of the page's scripts, for tests/browser/mutate: for
// each test, the ranges that V8 counted in each script, by its address,
// written into a file of its own in LOWLEVEL_COVERAGE once the test's
// pages have closed.  Each page is watched from its start.
// The hook is set only then, as it makes the runner of node:test report
// on any script that imports this one.
let testName = null;
let coverage = [];
if (process.env.LOWLEVEL_COVERAGE) {
	const { beforeEach } = await import('node:test');
	beforeEach((t) => {
		testName = t.name;
	});
}
function watch(browser) {
	const dir = process.env.LOWLEVEL_COVERAGE;
	if (!dir)
		return;
	const newPage = browser.newPage.bind(browser);
	browser.newPage = async () => {
		const page = await newPage();
		await page.coverage.startJSCoverage({ includeRawScriptCoverage: true, resetOnNavigation: false });
		const close = page.close.bind(page);
		page.close = async () => {
			const name = testName;
			for (const entry of await page.coverage.stopJSCoverage())
				coverage.push({ test: name, url: entry.url, functions: entry.rawScriptCoverage.functions });
			writeFileSync(join(dir, `${process.pid}-${Date.now()}-${Math.random().toString(36).slice(2)}.json`), JSON.stringify(coverage));
			coverage = [];
			return close();
		};
		return page;
	};
}

// The browser is started by a script in its profile that has the system
// kill it when this process ends, however it ends (CTest kills a test at
// its time limit): puppeteer's own clean-up runs only at a normal end.
// Its other processes end with it.
function dyingWithUs(profile, program) {
	const script = join(profile, 'start-browser');
	writeFileSync(script, `#!/bin/sh\nexec setpriv --pdeathsig KILL '${onPath(program)}' "$@"\n`);
	chmodSync(script, 0o700);
	return script;
}

// Chromium as root needs --no-sandbox, and only then.  Neither browser
// may reach the network: no updates, no sync, no first-run pages.  A call
// into the page that does not return within a minute fails the test, as
// a page whose script never ends would otherwise hold it for three.
export async function launch(which = process.env.LOWLEVEL_BROWSER ?? 'chromium') {
	const profile = mkdtempSync(join(tmpdir(), `lowlevel-${which}-`));
	let browser;
	if (which === 'chromium') {
		const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
			'--disable-background-networking', '--disable-component-update', '--disable-sync'];
		if (process.geteuid() === 0)
			args.push('--no-sandbox');
		browser = await puppeteer().launch({
			browser: 'chrome', executablePath: dyingWithUs(profile, 'chromium'), headless: true, args,
			userDataDir: profile, protocolTimeout: 60000,
		});
		watch(browser);
	} else if (which === 'firefox') {
		browser = await puppeteer().launch({
			browser: 'firefox', executablePath: dyingWithUs(profile, 'firefox-esr'), headless: true,
			userDataDir: profile, protocolTimeout: 60000,
			extraPrefsFirefox: { 'app.update.enabled': false, 'browser.shell.checkDefaultBrowser': false },
		});
	} else {
		throw new Error(`unknown browser ${which}: chromium or firefox`);
	}
	const close = browser.close.bind(browser);
	browser.close = async () => {
		await close();
		rmSync(profile, { recursive: true, force: true });
	};
	return browser;
}

// The built page on a free port of localhost; resolves to its address
// and a function that stops the server.  hold is serve()'s.
export async function servePage(dir = need('LOWLEVEL_PAGE_DIR'), hold = undefined) {
	if (!existsSync(join(dir, 'index.html')))
		throw new Error(`${dir} holds no built page: cmake --workflow --preset platform-web builds it`);
	const server = await serve(dir, 0, hold);
	return { url: `http://127.0.0.1:${server.address().port}/`, stop: () => new Promise((done) => server.close(done)) };
}

// Opens the page and waits for gradebook's first prompt; every request
// the page makes is kept in the page's requests.
export async function open(browser, url, viewport = { width: 1000, height: 900 }) {
	const page = await browser.newPage();
	page.requests = [];
	page.on('request', (r) => page.requests.push(r.url()));
	await page.setViewport(viewport);
	await page.goto(url);
	await started(page);
	return page;
}

// Waits for gradebook's first prompt; a page that failed to start says
// why.
export async function started(page) {
	const s = await settled(page, 0);
	if (s.state !== 'waiting') {
		const status = await page.evaluate(() => document.getElementById('status').textContent);
		throw new Error(`the page is ${s.state} at the start: ${status}`);
	}
	return s;
}

// Waits until gradebook has run more than runs times and waits or ended,
// or the page has failed.
export async function settled(page, runs) {
	const handle = await page.waitForFunction((n) => {
		const d = document.body.dataset;
		return (d.state === 'failed' || (Number(d.runs ?? 0) > n && ['waiting', 'ended'].includes(d.state))) &&
			{ state: d.state, runs: Number(d.runs ?? 0), status: d.status };
	}, { polling: 10, timeout: 20000 }, runs);
	return handle.jsonValue();
}

async function runs(page) {
	return page.evaluate(() => Number(document.body.dataset.runs ?? 0));
}

// Puts text in the console's input line, key by key when typed is true,
// else at once, as a paste does (a key takes a round trip to the browser).
async function enter(page, text, typed) {
	if (text === '')
		return;
	if (typed) {
		await page.type('#line', text);
	} else {
		await page.$eval('#line', (e, t) => {
			e.value = t;
			e.focus();
		}, text);
	}
}

// A line and Enter at the console, as a user gives them.
export async function typeLine(page, text, typed = false) {
	const before = await runs(page);
	await enter(page, text, typed);
	if (text === '')
		await page.focus('#line');
	await page.keyboard.press('Enter');
	return settled(page, before);
}

// Ctrl-D at the console: what is typed of the line, or the end of input.
export async function ctrlD(page, text = '', typed = false) {
	const before = await runs(page);
	await enter(page, text, typed);
	if (text === '')
		await page.focus('#line');
	await page.keyboard.down('Control');
	await page.keyboard.press('d');
	await page.keyboard.up('Control');
	return settled(page, before);
}

// Gives the steps of a dialogue to the page's gradebook as its Enter and
// its Ctrl-D do, all in the browser, with no key typed and no round trip a
// step: for the tests whose subject is not the typing.  A string is a line
// and Enter; { eof: TEXT } is TEXT and Ctrl-D.  When the steps are given
// and the program still waits, Ctrl-D ends its input (twice, for a program
// that had half a line at the first), as the end of the Linux program's
// input does.  Returns the chunks typed and the end status.
export async function give(page, steps) {
	const run = await page.evaluate(async (list) => {
		const { gradebook } = window.lowlevel;
		const waiting = () => document.body.dataset.state === 'waiting';
		const chunks = [];
		for (const step of list) {
			if (typeof step === 'string') {
				await gradebook.line(step);
				chunks.push(`${step}\n`);
			} else {
				await gradebook.end(step.eof);
				chunks.push(`${step.eof}\x04`);
			}
			if (!waiting())
				break;
		}
		for (let n = 0; n < 2 && waiting(); n++) {
			await gradebook.end('');
			chunks.push('\x04');
		}
		return { chunks, state: document.body.dataset.state, status: Number(document.body.dataset.status) };
	}, steps);
	assert.equal(run.state, 'ended', 'the program waits after the end of its input');
	return run;
}

// The console's text: the program's output alone (stdout and stderr in
// the order written), the echo of the typed text alone, and all of it.
export function consoleText(page) {
	return page.evaluate(() => {
		const spans = [...document.querySelectorAll('#console span')];
		const of = (...c) => spans.filter((s) => c.includes(s.className)).map((s) => s.textContent).join('');
		return { output: of('out', 'err'), echo: of('in'), all: document.getElementById('console').textContent };
	});
}

// Waits until every step asked of gradebook so far has been taken: the
// page's queue of steps has drained.
export function drained(page) {
	return page.evaluate(() => window.lowlevel.gradebook.pending);
}

// A paste of text into the console's input line at its caret, through
// the browser's clipboard: copied from a text area of its own with the
// keys, the text set by a handler of the copy, as a text area's own keeps
// no CR, then pasted with the keys.
async function chord(page, key) {
	await page.keyboard.down('Control');
	await page.keyboard.press(key);
	await page.keyboard.up('Control');
}
export async function paste(page, text) {
	await page.evaluate((t) => {
		const area = Object.assign(document.createElement('textarea'), { id: 'clipboard-source', value: 'x' });
		area.addEventListener('copy', (e) => {
			e.clipboardData.setData('text/plain', t);
			e.preventDefault();
		});
		document.body.append(area);
		area.select();
	}, text);
	await chord(page, 'c');
	await page.evaluate(() => document.getElementById('clipboard-source').remove());
	await page.focus('#line');
	await chord(page, 'v');
}

// Opens the focused file chooser with a key, as a user does, and picks
// path.  Chromium tells puppeteer of a chooser only once it is asked to
// watch for one, and waitForFileChooser asks without waiting for the
// answer, so that a key pressed at once may open one that no one sees:
// the asking is waited for first.
export async function chooseWithKey(page, key, path) {
	if (page.browser().protocol === 'cdp')
		await page._client().send('Page.setInterceptFileChooserDialog', { enabled: true });
	const [chooser] = await Promise.all([page.waitForFileChooser(), page.keyboard.press(key)]);
	await chooser.accept([path]);
}

// The files of gradebook's run, as their download links give them.
export function downloads(page) {
	return page.evaluate(async () => {
		const out = {};
		for (const a of document.querySelectorAll('#files a[download]'))
			out[a.download] = Array.from(new Uint8Array(await (await fetch(a.href)).arrayBuffer()));
		return out;
	});
}

// A suite of tests on one browser (LOWLEVEL_BROWSER) and one server of
// the page, both ended after it; body(env) makes its tests, which find
// them as env.browser and env.url once they run.
export function suite(title, body) {
	const which = need('LOWLEVEL_BROWSER');
	describe(`${title} in ${which}`, () => {
		const env = {};
		let served;
		before(async () => {
			served = await servePage();
			env.url = served.url;
			env.browser = await launch(which);
		});
		after(async () => {
			await env.browser?.close();
			await served?.stop();
		});
		body(env);
	});
}
