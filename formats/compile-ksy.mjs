// Compiles a Kaitai Struct description into a parser in one of the
// compiler's languages, with the compiler package-lock.json pins (npm ci in
// this directory installs it):
// "node compile-ksy.mjs LANGUAGE FILE.ksy OUTPUT-DIRECTORY", for instance
// "python record-file.ksy build/formats", which writes record_file.py.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const require = createRequire(import.meta.url);
const yaml = require('js-yaml');
const KaitaiStructCompiler = require('kaitai-struct-compiler');

const [language, ksy, out] = process.argv.slice(2);
if (out === undefined) {
	process.stderr.write(
	    'usage: compile-ksy.mjs LANGUAGE FILE.ksy OUTPUT-DIRECTORY\n');
	process.exit(2);
}
const description = yaml.load(readFileSync(ksy, 'utf8'));
const files = await new KaitaiStructCompiler().compile(language, description,
						       null, false);
mkdirSync(out, { recursive: true });
for (const [name, text] of Object.entries(files))
	writeFileSync(join(out, name), text);
