// The page's call log and strace's log of the Linux gradebook, read the
// same way, for the tests that compare them (calls.test.mjs and
// moments.test.mjs).
import { FILES } from './browser.mjs';

// The page's limit on a file, 1 MiB, as a Linux file size limit in KiB.
export const FILE_LIMIT_KIB = 1024;

// A line of strace's or of the page's log, as its parts: the call, its
// arguments (a string as the bytes that -xx shows, the page's quoted name
// as its text, the page's ellipsis as null) and its result, with the
// error's name and text on a failure.  Other lines (signals) give null.
export function parseLine(line) {
	const m = line.match(/^(\w+)\((.*)\)\s*= (-?\d+|\?)(?: (E\w+ \(.*\)))?$/);
	if (m === null)
		return null;
	const args = m[2].split(', ').map((a) => {
		if (a === '…')
			return null;
		const hex = a.match(/^"((?:\\x[0-9a-f]{2})*)"(?:\.\.\.)?$/);
		if (hex !== null)
			return Buffer.from(hex[1].replaceAll('\\x', ''), 'hex');
		return a;
	});
	return { call: m[1], args, result: Number(m[3]), error: m[4] };
}

// The name a path argument gives: strace's in hex, the page's quoted.
function pathOf(arg) {
	if (Buffer.isBuffer(arg))
		return arg.toString();
	return arg?.match(/^"(.*)"$/)?.[1];
}

// The calls of a log on the record files, in order, each as text in which
// a descriptor is the file it names and a buffer an ellipsis, strace's
// mode argument left out; each read and write with the offsets before and
// after it and its count, a write with the bytes it moved; and after each,
// the descriptors open, with their numbers, access and offsets.
export function recordCalls(text) {
	const open = new Map(); // descriptor -> { name, access, offset }
	const calls = [];
	text.split('\n').forEach((line, k) => {
		const c = parseLine(line);
		if (c === null)
			return;
		const result = c.error === undefined ? `${c.result}` : `${c.result} ${c.error}`;
		if (c.call === 'openat') {
			const name = pathOf(c.args[1]);
			if (!FILES.includes(name))
				return;
			if (c.result >= 0)
				open.set(c.result, { name, access: c.args[2].split('|')[0], offset: 0 });
			calls.push({
				line: k + 1,
				text: `openat(AT_FDCWD, "${name}", ${c.args[2]}) = ${c.result >= 0 ? name : result}`,
				open: table(open),
			});
			return;
		}
		if (!['read', 'write', 'lseek', 'close'].includes(c.call) || !open.has(Number(c.args[0])))
			return;
		const fd = Number(c.args[0]);
		const d = open.get(fd);
		const args = [d.name, ...c.args.slice(1).map((a) => (a === null || Buffer.isBuffer(a) ? '…' : a))];
		const call = { line: k + 1, text: `${c.call}(${args.join(', ')}) = ${result}`, before: d.offset };
		if (c.call === 'write')
			call.write = { name: d.name, at: d.offset, bytes: c.args[1] };
		if (c.call === 'close')
			open.delete(fd);
		else if (c.call === 'lseek' && c.result >= 0)
			d.offset = c.result;
		else if (c.result > 0)
			d.offset += c.result;
		if (c.call === 'read' || c.call === 'write')
			Object.assign(call, { after: d.offset, count: Number(c.args[2]), result: c.result });
		call.open = table(open);
		calls.push(call);
	});
	return calls;
}

function table(open) {
	return [...open].sort((a, b) => a[0] - b[0]).map(([fd, d]) => ({ fd, ...d }));
}

// The files as Linux's writes had made them after each record-file call,
// each its bytes and, byte by byte, 1 where it was ever written since the
// file was emptied and 0 in a hole: an open that creates or truncates
// makes a file empty, a write puts its bytes at its offset, zeros filling
// any hole before it.
export function replay(calls) {
	const files = new Map();
	const grown = (old, length) => {
		const bytes = Buffer.alloc(Math.max(old.length, length));
		old.copy(bytes);
		return bytes;
	};
	return calls.map((c) => {
		const created = c.text.match(/^openat\(AT_FDCWD, "(.*)", .*O_TRUNC.*\) = [^-]/);
		if (created !== null)
			files.set(created[1], { bytes: Buffer.alloc(0), ever: Buffer.alloc(0) });
		if (c.write !== undefined && c.result > 0) {
			const { name, at, bytes } = c.write;
			const f = files.get(name);
			f.bytes = grown(f.bytes, at + bytes.length);
			f.ever = grown(f.ever, at + bytes.length);
			bytes.copy(f.bytes, at);
			f.ever.fill(1, at, at + bytes.length);
		}
		return new Map([...files].map(([name, f]) => [name, { bytes: Buffer.from(f.bytes), ever: Buffer.from(f.ever) }]));
	});
}

// The log as the page's link downloads it.
export function downloadedLog(page) {
	return page.evaluate(async () => {
		const link = document.getElementById('strace');
		link.focus();
		assert(link.download === 'gradebook.strace', link.download);
		return (await fetch(link.href)).text();

		function assert(ok, what) {
			if (!ok)
				throw new Error(`the log's download name is ${what}`);
		}
	});
}

