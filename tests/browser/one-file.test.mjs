// The page opened from disk, in a real browser (LOWLEVEL_BROWSER): the
// page in one file that the build writes runs both programs there, as on
// Linux, and loads nothing; the folder, where the browser refuses its
// scripts or its programs, says so and names what runs; and the one file
// takes in the modules the folder has, by its rule.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { assertVersions, consoleText, downloads, launch, linux, linuxPrograms, need, servePage, started, typeLine } from './browser.mjs';
import { ONE_FILE } from '../../web/one-file.mjs';

const LINUX = linuxPrograms();
const builder = new URL('../../web/one-file.mjs', import.meta.url).pathname;

// Opens a file of dir from disk, every request it makes kept.
async function openFile(browser, dir, name) {
	const page = await browser.newPage();
	page.requests = [];
	page.on('request', (r) => page.requests.push(r.url()));
	await page.goto(pathToFileURL(join(dir, name)).href);
	return page;
}

// What the page says once it has started or failed to.
const said = (page) => page.evaluate(() => ({
	state: document.body.dataset.state,
	status: document.getElementById('status').textContent,
	fromDisk: document.getElementById('from-disk').hidden ? null : document.getElementById('from-disk').textContent,
}));

async function failed(page) {
	await page.waitForFunction(() => document.body.dataset.state === 'failed', { polling: 10, timeout: 20000 });
	return said(page);
}

// A short dialogue, dealer's deck and the release, as the Linux programs
// give them.
async function assertRunsBoth(page) {
	await started(page);
	const lines = ['1', 'Zoë', '7.5', '0', 'n', ''];
	for (const line of lines)
		await typeLine(page, line);
	const expected = linux(lines.map((l) => `${l}\n`));
	assert.equal((await consoleText(page)).output, expected.text);
	const files = await downloads(page);
	for (const [name, bytes] of Object.entries(expected.files))
		assert.deepEqual(Buffer.from(files[name]), bytes, `${name} differs`);
	await page.waitForFunction(() => document.body.dataset.dealer !== undefined);
	const deck = await page.$$eval('#deck li .text', (spans) => spans.map((s) => `${s.textContent}\n`).join(''));
	assert.equal(deck, spawnSync(LINUX.dealer).stdout.toString());
	await assertVersions(page);
}

// A copy of the built page, less the files that drop names.
function copy(scratch, name, drop = () => false) {
	const dir = join(scratch, name);
	cpSync(need('LOWLEVEL_PAGE_DIR'), dir, { recursive: true, filter: (f) => !drop(f) });
	return dir;
}

function build(dir) {
	return spawnSync('node', [builder, dir], { encoding: 'utf8' });
}

const which = need('LOWLEVEL_BROWSER');
describe(`the page from disk in ${which}`, () => {
	let browser;
	let scratch;
	before(async () => {
		scratch = mkdtempSync(join(tmpdir(), 'lowlevel-disk-'));
		browser = await launch(which);
	});
	after(async () => {
		await browser?.close();
		rmSync(scratch, { recursive: true, force: true });
	});

	test('the page in one file runs both programs from disk, as on Linux, and loads nothing', async () => {
		const dir = need('LOWLEVEL_PAGE_DIR');
		const size = statSync(join(dir, ONE_FILE)).size;
		assert.ok(size < 400_000, `the page in one file is ${size} bytes`);
		const page = await openFile(browser, dir, ONE_FILE);
		await assertRunsBoth(page);
		const self = pathToFileURL(join(dir, ONE_FILE)).href;
		for (const url of page.requests)
			assert.ok(url === self || /^(data|blob):/.test(url), url);
		await page.close();
	});

	test('the folder opened from disk says why it cannot run, and its link to the page in one file runs', async () => {
		// Without the programs, a browser that takes the modules from
		// disk fails to fetch them; one that refuses the modules
		// fails before.
		const dir = copy(scratch, 'no-programs', (f) => f.endsWith('.wasm'));
		const page = await openFile(browser, dir, 'index.html');
		const s = await failed(page);
		assert.match(s.status, /^The page failed to start: /);
		assert.match(s.fromDisk, /opened from disk/);
		assert.match(s.fromDisk, /scripts\/serve-page/);
		// The link is reached from the keyboard, and the page it opens
		// runs there, from the same folder.
		await page.focus('#from-disk a');
		assert.equal(await page.$eval('#from-disk a', (a) => a.textContent), ONE_FILE);
		await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
		assert.equal(page.url(), pathToFileURL(join(dir, ONE_FILE)).href);
		await assertRunsBoth(page);
		await page.close();
	});

	test('the whole folder from disk: Chromium refuses its modules, Firefox runs it', async () => {
		const page = await openFile(browser, need('LOWLEVEL_PAGE_DIR'), 'index.html');
		if (which === 'chromium') {
			const s = await failed(page);
			assert.equal(s.status, 'The page failed to start: the browser did not run its scripts');
			assert.match(s.fromDisk, new RegExp(ONE_FILE));
		} else {
			await started(page);
			assert.equal((await said(page)).fromDisk, null);
		}
		await page.close();
	});

	test('served, the folder says nothing of the disk', async () => {
		const served = await servePage();
		try {
			const page = await browser.newPage();
			await page.goto(served.url);
			await started(page);
			assert.equal((await said(page)).fromDisk, null);
			await page.close();
		} finally {
			await served.stop();
		}
	});

	test('the page in one file takes in every module of the folder, and refuses a form it cannot', async () => {
		// A module more, in a folder of its own, imported by the page
		// and importing another, with names renamed both ways.
		const dir = copy(scratch, 'more', (f) => f.endsWith(ONE_FILE));
		const page = readFileSync(join(dir, 'page.js'), 'utf8');
		const at = page.indexOf('\nimport');
		mkdirSync(join(dir, 'more'));
		writeFileSync(join(dir, 'more', 'note.js'), "import { FILE_LIMIT as limit } from '../wasi.js';\n" +
			'function note(text) {\n\tdocument.body.dataset.note = `${text} ${limit}`;\n}\nexport { note as say };\n' +
			'export const NOTE = "a </script> in a module";\n');
		writeFileSync(join(dir, 'page.js'), `${page.slice(0, at)}\nimport { say, NOTE } from './more/note.js';\n` +
			`${page.slice(at + 1)}\nsay(NOTE);\n`);
		assert.equal(build(dir).status, 0);
		assert.deepEqual(readdirSync(dir).filter((f) => f.endsWith('.html')).sort(), [ONE_FILE, 'index.html']);
		const tab = await openFile(browser, dir, ONE_FILE);
		await started(tab);
		assert.equal(await tab.evaluate(() => document.body.dataset.note), 'a </script> in a module 1048576');
		await tab.close();
		// A default export is not a form the rule takes in: the build
		// fails, and says where.
		writeFileSync(join(dir, 'more', 'note.js'), 'export default 1;\n');
		const r = build(dir);
		assert.notEqual(r.status, 0);
		assert.match(r.stderr, /more\/note\.js: "export default 1;" is not a form this build takes in/);
	});
});
