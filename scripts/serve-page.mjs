#!/usr/bin/env node
// A plain static file server for the built page, as any static host
// would serve it: files by name, a content type by extension, and no
// other headers.  Usage: "node scripts/serve-page.mjs DIR [PORT]"; it
// listens on localhost only.  The browser tests and the benchmark start
// it on a free port through serve().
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
// server once it listens.  hold, when given, is asked for each path
// served: the answer waits for the promise it returns, as on a slow link.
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
	return new Promise((done) => server.listen(port, '127.0.0.1', () => done(server)));
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
	const [dir, port = '8000'] = process.argv.slice(2);
	if (dir === undefined) {
		process.stderr.write('usage: serve-page.mjs DIR [PORT]\n');
		process.exit(2);
	}
	const server = await serve(dir, Number(port));
	process.stdout.write(`The page is at http://localhost:${server.address().port}/ (Ctrl-C stops)\n`);
}
