#!/usr/bin/env node
// A plain static file server for the built page, as any static host
// would serve it: files by name, a content type by extension, and no
// other headers.  Usage: "node scripts/serve-page.mjs [--build] DIR
// [PORT]"; it listens on localhost only, and with --build builds the page
// once it listens, as scripts/serve-page does.  A port that is not one,
// or one it cannot listen on (in use, say), is said in one line on
// stderr, with status 2.
// The browser tests and the benchmark start it on a free port through
// serve().
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const TYPES = {
	'.html': 'text/html; charset=utf-8',
	'.js': 'text/javascript; charset=utf-8',
	'.css': 'text/css; charset=utf-8',
	'.wasm': 'application/wasm',
	'.png': 'image/png',
};

// Serves dir on port (0 for any free one) of 127.0.0.1; resolves to the
// server once it listens, or rejects with the reason it cannot.  hold,
// when given, is asked for each path served: the answer waits for the
// promise it returns, as on a slow link.
export function serve(dir, port = 0, hold = () => undefined) {
	const root = resolve(dir);
	const server = createServer(async (request, response) => {
		let path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
		if (path.endsWith('/'))
			path += 'index.html';
		const file = normalize(join(root, path));
		try {
			if (!file.startsWith(root))
				throw new Error('outside');
			const body = await readFile(file);
			await hold(path);
			response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' });
			response.end(body);
		} catch {
			response.writeHead(404, { 'Content-Type': 'text/plain' });
			response.end('not found\n');
		}
	});
	return new Promise((done, fail) => {
		server.once('error', fail);
		server.listen(port, '127.0.0.1', () => done(server));
	});
}

// The port of the command line: decimal digits, at most 65535.
export function parsePort(text) {
	return /^[0-9]{1,5}$/.test(text) && Number(text) <= 65535 ? Number(text) : null;
}

// The build of the page, as scripts/serve-page asks for it: the build's
// output goes to stderr, so that stdout says only where the page is; the
// configure's, which names no file built, only where it fails.
function run(args, quiet) {
	return new Promise((done, fail) => {
		const child = spawn('cmake', args, { stdio: ['ignore', quiet ? 'pipe' : process.stderr, quiet ? 'pipe' : process.stderr] });
		const said = [];
		if (quiet) {
			child.stdout.on('data', (d) => said.push(d));
			child.stderr.on('data', (d) => said.push(d));
		}
		child.on('error', fail);
		child.on('close', (status) => {
			if (status === 0)
				return done();
			said.forEach((d) => process.stderr.write(d));
			return fail(new Error(`cmake ${args.join(' ')} failed`));
		});
	});
}

async function build() {
	await run(['--preset', 'platform-wasi'], true);
	await run(['--build', '--preset', 'platform-web'], false);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
	const args = process.argv.slice(2);
	const building = args[0] === '--build';
	const [dir, text = '8000', ...rest] = building ? args.slice(1) : args;
	const fail = (line) => {
		process.stderr.write(`serve-page: ${line}\n`);
		process.exit(2);
	};
	if (dir === undefined || rest.length > 0)
		fail(building ? 'usage: scripts/serve-page [PORT]' : 'usage: serve-page.mjs [--build] DIR [PORT]');
	const port = parsePort(text);
	if (port === null)
		fail(`${JSON.stringify(text)} is not a port: a number from 0 to 65535`);
	// The port is taken before the build, so that one in use is said at
	// once; what asks for a page meanwhile waits for it.
	let built = Promise.resolve();
	const server = await serve(dir, port, () => built).catch((e) => fail(e.code === 'EADDRINUSE'
		? `port ${port} is in use: name another, as in scripts/serve-page 8001`
		: `cannot listen on port ${port}: ${e.code ?? e.message}`));
	const where = `http://localhost:${server.address().port}/`;
	if (building) {
		process.stderr.write(`serve-page: building the page into ${dir} (the WASI programs, and on a first build the packages from npm)\n`);
		built = build();
		await built.catch((e) => {
			process.stderr.write(`serve-page: ${e.message}\n`);
			process.exit(1);
		});
	}
	process.stdout.write(`The page is at ${where} (Ctrl-C stops)\n`);
}
