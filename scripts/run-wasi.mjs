#!/usr/bin/env node
// Runs a WASI program (a NAME.wasm that the wasi preset builds) under
// node's WASI, as a program of this host would run: usage
// "node --no-warnings scripts/run-wasi.mjs PROGRAM.wasm [ARGUMENT]...".  The
// program gets its arguments after its name, NAME, an empty environment,
// the working directory as the one directory it may open files in,
// relative names resolved there, and this process's standard streams;
// its exit status is this process's.
//
// Standard input is the descriptor node was given, read as it is: the
// global process is used, because importing the module "node:process"
// makes descriptor 0 non-blocking, and every read of a pipe that holds
// nothing yet would fail with EAGAIN.
import { readFileSync } from 'node:fs';
import { basename } from 'node:path';
import { WASI } from 'node:wasi';

const [program, ...args] = process.argv.slice(2);
if (program === undefined) {
	process.stderr.write('usage: run-wasi.mjs PROGRAM.wasm [ARGUMENT]...\n');
	process.exit(2);
}
const wasi = new WASI({
	version: 'preview1',
	args: [basename(program, '.wasm'), ...args],
	env: {},
	preopens: { '.': process.cwd() },
	returnOnExit: true,
});
// The imports are named by hand, as node 18 (Debian 12's) has no
// getImportObject().
const module = new WebAssembly.Module(readFileSync(program));
const instance = new WebAssembly.Instance(module, {
	wasi_snapshot_preview1: wasi.wasiImport,
});
process.exitCode = wasi.start(instance);
