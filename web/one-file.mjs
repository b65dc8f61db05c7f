#!/usr/bin/env node
// Makes the page one self-contained file, DIR/gradebook-and-dealer.html,
// of the built page's folder DIR, which a browser runs opened from disk
// (file://), where it refuses the folder's module scripts or their
// fetches:
//
//   node web/one-file.mjs DIR
//
// It is made of DIR/index.html by a rule, so that it takes in whatever
// files the folder's page names:
// - each style sheet it links is put in a style element;
// - each classic script it loads is put in a script element;
// - its module scripts, with every module they import, are put in one
//   module script: each module is a function of its own, run once, in
//   the order of its imports, which returns what the module exports;
// - its preloads are dropped, as nothing is fetched;
// - every program of the folder (*.wasm) is put, in base64, in the
//   script element "embedded", where page.js looks for it first.
// A module may import only names, and export only declarations and
// lists of names, of a module of the folder, which is all the page's own
// modules do; anything else, or a file the result would still load, fails
// the build, naming it, rather than give a page that fails in a browser.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join, posix } from 'node:path';
import { pathToFileURL } from 'node:url';

export const ONE_FILE = 'gradebook-and-dealer.html';

function fail(message) {
	throw new Error(`one-file: ${message}`);
}

// Text that goes inside a script element: it must not end that element
// or open a comment there.  Each escape reads the same in JavaScript.
function scriptText(text) {
	return text.replace(/<\/script/gi, '<\\/script').replace(/<!--/g, '<\\!--');
}

// The attributes of a tag, by name.
function attributes(tag) {
	const found = {};
	for (const [, name, value] of tag.matchAll(/\s([a-z-]+)(?:="([^"]*)")?/g))
		found[name] = value ?? '';
	return found;
}

const IMPORT = /^import\s*(?:\{([^}]*)\}\s*from\s*)?'([^']+)';[ \t]*$/gm;
const DECLARATION = /^export\s+((?:async\s+)?function\*?|class|const)\s+([A-Za-z_$][\w$]*)/gm;
const LIST = /^export\s*\{([^}]*)\};?[ \t]*$/gm;

// The pairs of an import's or an export's list: "a, b as c" is [a, a]
// and [b, c].
function names(list) {
	return list.split(',').map((s) => s.trim()).filter((s) => s !== '').map((s) => {
		const [name, as = name] = s.split(/\s+as\s+/);
		return [name, as];
	});
}

// The modules of the entry points, each after those it imports: their
// names (paths in dir) and their texts made functions.
function bundle(dir, entries) {
	const done = new Map(); // name -> text, in the order of evaluation
	const open = new Set();
	const visit = (name) => {
		if (done.has(name))
			return;
		if (open.has(name))
			fail(`${name} is imported in a cycle`);
		open.add(name);
		let text = readFileSync(join(dir, name), 'utf8');
		text = text.replace(IMPORT, (_, list, from) => {
			if (!from.startsWith('./') && !from.startsWith('../'))
				fail(`${name} imports ${from}, which is not a file of the page`);
			const other = posix.normalize(posix.join(posix.dirname(name), from));
			visit(other);
			if (list === undefined)
				return '';
			const pairs = names(list).map(([n, as]) => (n === as ? n : `${n}: ${as}`));
			return `const { ${pairs.join(', ')} } = pageModules[${JSON.stringify(other)}];`;
		});
		const exported = [];
		text = text.replace(DECLARATION, (_, kind, n) => {
			exported.push([n, n]);
			return `${kind} ${n}`;
		});
		text = text.replace(LIST, (_, list) => {
			exported.push(...names(list));
			return '';
		});
		const left = text.match(/^(?:import|export)\b.*$|\bimport\s*\(|\bimport\.meta\b/m);
		if (left !== null)
			fail(`${name}: "${left[0]}" is not a form this build takes in`);
		const returned = exported.map(([n, as]) => (n === as ? n : `${as}: ${n}`));
		done.set(name, `// ${name}\npageModules[${JSON.stringify(name)}] = (() => {\n${text}\nreturn { ${returned.join(', ')} };\n})();\n`);
		open.delete(name);
	};
	for (const entry of entries)
		visit(entry);
	return `const pageModules = {};\n${[...done.values()].join('\n')}`;
}

export function oneFile(dir) {
	let html = readFileSync(join(dir, 'index.html'), 'utf8');
	const entries = [];
	let bundled = false;
	html = html.replace(/<link\b[^>]*>/g, (tag) => {
		const a = attributes(tag);
		if (a.rel === 'stylesheet') {
			const css = readFileSync(join(dir, a.href), 'utf8');
			if (/url\(\s*['"]?(?!data:)/.test(css))
				fail(`${a.href} names a file in url(), which this build does not take in`);
			return `<style>\n${css.replace(/<\/style/gi, '<\\/style')}</style>`;
		}
		if (a.rel === 'preload' || a.rel === 'modulepreload')
			return '';
		return tag;
	});
	html = html.replace(/<script\b[^>]*\bsrc="[^"]*"[^>]*><\/script>/g, (tag) => {
		const a = attributes(tag);
		if (a.type !== 'module')
			return `<script>\n${scriptText(readFileSync(join(dir, a.src), 'utf8'))}</script>`;
		entries.push(posix.normalize(a.src));
		if (bundled)
			return '';
		bundled = true;
		return '@MODULES@';
	});
	const programs = {};
	for (const name of readdirSync(dir).filter((n) => n.endsWith('.wasm')).sort())
		programs[name] = readFileSync(join(dir, name)).toString('base64');
	const modules = `<script type="application/json" id="embedded">${JSON.stringify(programs)}</script>\n` +
		`<script type="module">\n${scriptText(bundle(dir, entries))}</script>`;
	html = html.replace('@MODULES@', () => modules);
	// Nothing may be left for the page to load.
	const left = html.match(/<(?:script|img|iframe|source|audio|video)\b[^>]*\bsrc="(?!data:)[^"]*"|<link\b[^>]*\bhref="(?!data:)[^"]*"/);
	if (left !== null)
		fail(`index.html still loads a file: ${left[0]}`);
	return html;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
	const [dir, ...rest] = process.argv.slice(2);
	if (dir === undefined || rest.length > 0) {
		process.stderr.write('usage: node web/one-file.mjs DIR\n');
		process.exit(2);
	}
	try {
		writeFileSync(join(dir, ONE_FILE), oneFile(dir));
	} catch (e) {
		process.stderr.write(`${e.message}\n`);
		process.exit(1);
	}
}
