// scripts/serve-page as a user meets it: a port that is not one, or one in
// use, said in one line on stderr with status 2 and nothing built; what
// it builds said while it builds, with the build's own output on stderr;
// then the page served where stdout says.  cmake is a stand-in here that
// says how it was called: the real build is the web preset's.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { parsePort } from '../../scripts/serve-page.mjs';

const script = new URL('../../scripts/serve-page', import.meta.url).pathname;

describe('scripts/serve-page', () => {
	let dir;
	let env;
	before(() => {
		dir = mkdtempSync(join(tmpdir(), 'lowlevel-serve-'));
		// The stand-in logs its arguments and fails when FAIL is set.
		writeFileSync(join(dir, 'cmake'), `#!/bin/sh\necho "cmake $*" >>"${dir}/calls"\necho "stand-in cmake $*"\n` +
			'[ -z "$FAIL" ]\n');
		chmodSync(join(dir, 'cmake'), 0o755);
		env = { ...process.env, PATH: `${dir}${delimiter}${process.env.PATH}` };
	});
	after(() => rmSync(dir, { recursive: true, force: true }));

	const calls = () => (existsSync(join(dir, 'calls')) ? readFileSync(join(dir, 'calls'), 'utf8') : '');

	test('a port is decimal digits up to 65535', () => {
		const cases = { 0: 0, 1: 1, 8000: 8000, '08000': 8000, 65535: 65535 };
		for (const [text, port] of Object.entries(cases))
			assert.equal(parsePort(text), port, text);
		for (const text of ['65536', '99999', '123456', '-1', '1.5', '1e3', ' 80', '80 ', '', 'abc', '0x50'])
			assert.equal(parsePort(text), null, JSON.stringify(text));
	});

	for (const [args, message] of [
		[['abc'], 'serve-page: "abc" is not a port: a number from 0 to 65535'],
		[['70000'], 'serve-page: "70000" is not a port: a number from 0 to 65535'],
		[['8000', '8001'], 'serve-page: usage: scripts/serve-page [PORT]'],
	]) {
		test(`serve-page ${args.join(' ')}: one line, status 2, nothing built`, () => {
			const r = spawnSync(script, args, { env, encoding: 'utf8' });
			assert.equal(r.status, 2);
			assert.equal(r.stderr, `${message}\n`);
			assert.equal(r.stdout, '');
			assert.equal(calls(), '');
		});
	}

	test('a port in use: one line, status 2, nothing built', async () => {
		const taken = createServer();
		await new Promise((done) => taken.listen(0, '127.0.0.1', done));
		try {
			const { port } = taken.address();
			const r = spawnSync(script, [String(port)], { env, encoding: 'utf8' });
			assert.equal(r.status, 2);
			assert.equal(r.stderr, `serve-page: port ${port} is in use: name another, as in scripts/serve-page 8001\n`);
			assert.equal(calls(), '');
		} finally {
			await new Promise((done) => taken.close(done));
		}
	});

	test('it says what it builds, builds, and serves the page where it says', async () => {
		const child = spawn(script, ['0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
		let out = '';
		let err = '';
		child.stderr.on('data', (d) => { err += d; });
		const closed = new Promise((done) => child.on('close', done));
		try {
			const url = await new Promise((done, fail) => {
				child.stdout.on('data', (d) => {
					out += d;
					const m = out.match(/^The page is at (http:\/\/localhost:\d+\/) \(Ctrl-C stops\)\n$/);
					if (m)
						done(m[1]);
				});
				closed.then((status) => fail(new Error(`serve-page ended with status ${status}: ${err}`)));
			});
			// The folder of the built page, which the stand-in did not
			// make, answers with a plain 404.
			const response = await fetch(`${url}no-such-file`);
			assert.equal(response.status, 404);
		} finally {
			child.kill();
			await closed;
		}
		// All it said, once it has ended: the configure is quiet, the
		// build is not.
		assert.equal(err, 'serve-page: building the page into build/platform-wasi/page (the WASI programs, and on a first build the packages from npm)\n' +
			'stand-in cmake --build --preset platform-web\n');
		assert.equal(calls(), 'cmake --preset platform-wasi\ncmake --build --preset platform-web\n');
		rmSync(join(dir, 'calls'), { force: true });
	});

	test('a build that fails ends it with status 1, saying so', () => {
		const r = spawnSync(script, ['0'], { env: { ...env, FAIL: '1' }, encoding: 'utf8' });
		assert.equal(r.status, 1);
		// The configure that failed says why.
		assert.match(r.stderr, /\nstand-in cmake --preset platform-wasi\nserve-page: cmake --preset platform-wasi failed\n$/);
		assert.equal(r.stdout, '');
		rmSync(join(dir, 'calls'), { force: true });
	});
});
