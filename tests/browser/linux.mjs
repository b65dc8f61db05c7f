// The Linux programs that the page is compared with (LOWLEVEL_LINUX_BIN_DIR
// names their folder): gradebook run at a terminal as at-a-terminal runs
// it, in a fresh directory, on the chunks a user typed at the page.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { need } from './browser.mjs';

export const FILES = ['Group.dat', 'SortedGroup.dat'];

export function linuxProgram(name) {
	const file = join(need('LOWLEVEL_LINUX_BIN_DIR'), name);
	if (!existsSync(file))
		throw new Error(`${file} is missing: cmake --workflow --preset release builds it`);
	return file;
}

// The Linux gradebook on input, in a fresh directory: its console text,
// its status and the record files it left.  With strace, trace is its
// calls as at-a-terminal's --strace logs them; with fileLimit (KiB), it
// runs at that file size limit.
export function linux(chunks, { strace = false, fileLimit } = {}) {
	const dir = mkdtempSync(join(tmpdir(), 'lowlevel-linux-'));
	try {
		writeFileSync(join(dir, 'chunks'), JSON.stringify(chunks));
		const options = [];
		if (strace)
			options.push('--strace', 'trace');
		if (fileLimit !== undefined)
			options.push('--file-limit', String(fileLimit));
		const r = spawnSync(new URL('at-a-terminal', import.meta.url).pathname,
			[...options, linuxProgram('gradebook'), 'chunks'], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
		if (r.status === null || (strace && !existsSync(join(dir, 'trace'))))
			throw new Error(`at-a-terminal failed: ${r.error?.message ?? r.stderr.toString()}`);
		const files = {};
		for (const name of FILES) {
			if (existsSync(join(dir, name)))
				files[name] = readFileSync(join(dir, name));
		}
		const run = { text: r.stdout.toString('utf8').replaceAll('\r\n', '\n'), status: r.status, files };
		if (strace)
			run.trace = readFileSync(join(dir, 'trace'), 'utf8');
		return run;
	} finally {
		rmSync(dir, { recursive: true, force: true });
	}
}
