// What the browser tests, the page's benchmark and its screenshot share:
// the built page served as a static host would serve it, a headless
// Debian browser driven by puppeteer-core, and the steps a user takes at
// the page's console.
//
// The environment names what to use:
//   LOWLEVEL_PAGE_DIR      the built page (build/platform-wasi/page)
//   LOWLEVEL_NODE_MODULES  the node_modules that holds puppeteer-core
//   LOWLEVEL_BROWSER       chromium or firefox (Debian's firefox-esr)
import { createRequire } from 'node:module';
import { after, before, describe } from 'node:test';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';
import { serve } from '../../scripts/serve-page.mjs';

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

// Chromium as root needs --no-sandbox, and only then.  Neither browser
// may reach the network: no updates, no sync, no first-run pages.
export async function launch(which = process.env.LOWLEVEL_BROWSER ?? 'chromium') {
	const profile = mkdtempSync(join(tmpdir(), `lowlevel-${which}-`));
	let browser;
	if (which === 'chromium') {
		const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
			'--disable-background-networking', '--disable-component-update', '--disable-sync'];
		if (process.geteuid() === 0)
			args.push('--no-sandbox');
		browser = await puppeteer().launch({
			browser: 'chrome', executablePath: onPath('chromium'), headless: true, args, userDataDir: profile,
		});
	} else if (which === 'firefox') {
		browser = await puppeteer().launch({
			browser: 'firefox', executablePath: onPath('firefox-esr'), headless: true, userDataDir: profile,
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
// and a function that stops the server.
export async function servePage(dir = need('LOWLEVEL_PAGE_DIR')) {
	if (!existsSync(join(dir, 'index.html')))
		throw new Error(`${dir} holds no built page: cmake --workflow --preset platform-web builds it`);
	const server = await serve(dir);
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
	await settled(page, 0);
	return page;
}

// Waits until gradebook has run more than runs times and waits or ended.
export async function settled(page, runs) {
	const handle = await page.waitForFunction((n) => {
		const d = document.body.dataset;
		return Number(d.runs ?? 0) > n && ['waiting', 'ended', 'failed'].includes(d.state) &&
			{ state: d.state, runs: Number(d.runs), status: d.status };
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

// The console's text: the program's output alone (stdout and stderr in
// the order written), the echo of the typed text alone, and all of it.
export function consoleText(page) {
	return page.evaluate(() => {
		const spans = [...document.querySelectorAll('#console span')];
		const of = (...c) => spans.filter((s) => c.includes(s.className)).map((s) => s.textContent).join('');
		return { output: of('out', 'err'), echo: of('in'), all: document.getElementById('console').textContent };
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
