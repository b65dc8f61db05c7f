// Any moment of a run: the page shows the run as it was right after any
// call of its log, the console, the files and the open descriptors then.
// A run is deterministic, the same input making the same calls (web/page.js
// says why the page relies on it), so the moment after call k is the run
// of the same input stopped after its k-th call: nothing is kept of the
// moments between, and a position is one run, at most as long as the one
// that an answer takes.
//
// The slider runs over the log's lines, counted from 1; its end is "now",
// the run the last step made.  The file views are drawn through the draw
// function given, the page's own, so that a moment's files are drawn as
// the page draws the run's, with the marks that fileMarks() gives.

import { System } from './wasi.js';
import { CallLog, atEnd, callLine, isQuiet } from './calls.js';
import { RECORD, el } from './records.js';

const $ = (id) => document.getElementById(id);

// The run of live's program and input, stopped right after its call k
// (from 1): its calls are the first k of live's, its output the console
// text then, its files their bytes then (everWritten() the bytes written
// since each was emptied, the rest holes) and descriptors() those open
// then.  instantiate(sys) makes an instance of the program on sys.
export async function momentAfter(live, k, instantiate) {
	const sys = new System(live.args, live.input, { answers: live.answers, stopAfter: k });
	sys.run(await instantiate(sys));
	if (sys.calls.length !== k)
		throw new Error(`the run made ${sys.calls.length} calls where it had made ${k}`);
	return sys;
}

// The byte ranges [from, to, ...] of the bytes j of [from, to) for which
// marked(j) holds.
function runs(from, to, marked) {
	const list = [];
	for (let j = from; j < to; j++) {
		if (!marked(j))
			continue;
		if (list.length > 0 && list[list.length - 1] === j)
			list[list.length - 1] = j + 1;
		else
			list.push(j, j + 1);
	}
	return list;
}

// The holes of a file, as byte ranges: the bytes that no write has put
// there since it was emptied, which a seek past the end and a write after
// it left behind, and which read as zeros.
function holes(file) {
	const ever = file.everWritten();
	const list = [];
	for (let j = ever.indexOf(0); j >= 0;) {
		const end = ever.indexOf(1, j);
		list.push(j, end < 0 ? ever.length : end);
		j = end < 0 ? -1 : ever.indexOf(0, end);
	}
	return list;
}

// The bytes that call c read or wrote of a record file, as a byte range,
// or none.
function moved(c) {
	const moves = (c.name === 'read' || c.name === 'write') && c.kind === 'file' && c.errno === undefined;
	return moves && c.after > c.before ? [c.before, c.after] : [];
}

// What a file of sys shows at position n of the run, the moment after
// call n, which is now or, when past, a moment gone: the bytes that
// differ from the moment before (now, from the files before the last
// step, before; in the past, from the moment after call n - 1, which the
// write's was gives), the bytes call n moved, the holes and, now, the
// records the last step wrote; the words that label them, the offset of
// each descriptor open on it, and the record to show.
export function fileMarks(sys, name, { n, past, before }) {
	const f = sys.files.get(name);
	const bytes = f.bytes();
	const c = sys.calls[n - 1];
	const own = c !== undefined && c.kind === 'file' && c.file === name;
	const marks = { unwritten: holes(f), moved: own ? moved(c) : [], written: [], changed: [] };
	const words = { moved: `${c?.name === 'read' ? 'read' : 'written'} by call ${n}` };
	if (past) {
		words.changed = `by call ${n}`;
		if (own && c.was !== undefined) {
			marks.changed = runs(c.before, c.after, (j) => j - c.before >= c.was.length ||
				c.was[j - c.before] !== bytes[j]);
		}
	} else {
		words.changed = 'by the last step';
		words.written = 'written by the last step';
		const old = before.get(name)?.bytes() ?? new Uint8Array(0);
		const ever = f.everWritten();
		marks.changed = runs(0, bytes.length, (j) => ever[j] === 1 && (j >= old.length || old[j] !== bytes[j]));
		for (let k = 0; k * RECORD < bytes.length; k++) {
			if (f.written.get(k) !== sys.taken)
				continue;
			const list = marks.written;
			const end = Math.min(bytes.length, (k + 1) * RECORD);
			if (list.length > 0 && list[list.length - 1] === k * RECORD)
				list[list.length - 1] = end;
			else
				list.push(k * RECORD, end);
		}
	}
	const cursors = sys.descriptors().filter((d) => d.what === 'file' && d.name === name)
		.map((d) => ({ fd: d.fd, at: d.offset }));
	// The record written or read, else the one a seek of the call went
	// to, which the view takes for its last where it is past the end.
	let show = null;
	if (marks.written.length > 0)
		show = marks.written[0] / RECORD;
	else if (marks.moved.length > 0)
		show = marks.moved[0] / RECORD;
	else if (own && c.name === 'lseek' && c.errno === undefined)
		show = Math.floor(c.after / RECORD);
	return { bytes, marks, words, cursors, show };
}

// What a descriptor of the table is.
function described(d) {
	if (d.what === 'terminal')
		return `the terminal, standard ${['input', 'output', 'error'][d.fd]}`;
	if (d.what === 'folder')
		return 'the folder of the files, "."';
	return d.name;
}

function offsetText(offset) {
	if (offset === null)
		return 'none';
	const record = Math.floor(offset / 64);
	const byte = offset % 64;
	return `${offset} (record ${record}${byte === 0 ? '' : `, byte ${byte}`})`;
}

// The bytes of a call, 16 a line in hex, as many as a detail shows.
const SHOWN_BYTES = 1024;
function hexLines(bytes) {
	const lines = [];
	const end = Math.min(bytes.length, SHOWN_BYTES);
	for (let at = 0; at < end; at += 16) {
		const part = Array.from(bytes.subarray(at, Math.min(at + 16, end)), (b) => b.toString(16).padStart(2, '0'));
		lines.push(`+${at.toString(16).padStart(4, '0')}  ${part.join(' ')}`);
	}
	if (bytes.length > end)
		lines.push(`… and ${bytes.length - end} bytes more`);
	return lines.join('\n');
}

function bytes(n) {
	return n === 1 ? '1 byte' : `${n} bytes`;
}

// A sentence on what a call did, in the program's terms.
function explained(c) {
	if (c.errno !== undefined)
		return `It failed with ${c.errno}.`;
	switch (c.name) {
	case 'openat':
		return `It opened ${c.file} as descriptor ${c.fd}, at offset 0.`;
	case 'read':
		if (c.kind !== 'file')
			return c.result === 0 ? 'The terminal gave the end of input.' : `The terminal gave the ${bytes(c.result)} typed.`;
		return `It read ${bytes(c.result)} of ${c.file}: the offset went from ${c.before} to ${c.after}` +
			`${atEnd(c) ? ', and the read met the end of the file' : ''}.`;
	case 'write':
		if (c.kind !== 'file')
			return `It wrote ${bytes(c.result)} to the terminal.`;
		return `It wrote ${bytes(c.result)} to ${c.file}: the offset went from ${c.before} to ${c.after}.`;
	case 'lseek':
		return `The offset of ${c.file} went from ${c.before} to ${c.after}.`;
	case 'close':
		return c.kind === 'file' ? `${c.file} is no longer open as ${c.fd}.` : '';
	default:
		return isQuiet(c) ? 'A call of the start-up, of the terminal or of WASI alone.' : '';
	}
}

// The console of a moment shows at most the last this many bytes that the
// program wrote or was given by then: many screens of it, and a bound on
// what a position costs, where a large class writes megabytes.
const CONSOLE_TAIL = 1 << 16;

// The console call of a run for the console of a moment: a write of
// standard output or error, or, where the terminal is its standard input,
// a read of it, which the console echoed.
function onConsole(c, echoed) {
	return c.kind === 'console' && c.bytes !== undefined && c.bytes.length > 0 &&
		(c.name === 'read' ? c.fd === 0 && echoed : c.fd !== 0);
}

export class Moments {
	// instantiate(sys): an instance of the program on sys, or a promise
	// of one.  draw(sys, n, past): draws the files of sys at position n,
	// past or now, through fileMarks().
	constructor({ instantiate, draw }) {
		this.instantiate = instantiate;
		this.drawFiles = draw;
		this.slider = $('moment');
		this.consoles = { now: $('console'), then: $('console-then') };
		this.log = new CallLog({ list: $('log'), quiet: $('quiet'), link: $('strace') }, (n) => this.go(n));
		this.live = null;
		this.spoken = []; // the indices of live's console calls
		this.said = [0]; // the bytes of those before each of them
		this.at = 0; // the position shown
		this.wanted = 0; // the position asked for
		this.busy = null;
		this.bytesOpen = false;
		this.slider.addEventListener('input', () => this.go(Number(this.slider.value)));
	}

	get end() {
		return this.live.calls.length;
	}

	// A new run, the page's now: the slider to its end.  A line typed in
	// the past makes one, and so goes back to now.
	now(sys) {
		this.live = sys;
		const echoed = sys.answers === undefined;
		this.spoken = [];
		this.said = [0];
		sys.calls.forEach((c, k) => {
			if (!onConsole(c, echoed))
				return;
			this.spoken.push(k);
			this.said.push(this.said[this.said.length - 1] + c.bytes.length);
		});
		this.log.update(sys.calls);
		this.slider.max = String(Math.max(1, this.end));
		this.slider.disabled = false;
		return this.go(this.end);
	}

	// Shows position n; while one is being drawn, only the last asked for
	// is drawn after it.
	go(n) {
		this.wanted = n;
		if (this.busy === null) {
			this.busy = (async () => {
				try {
					do
						await this.show(this.wanted);
					while (this.at !== this.wanted);
				} finally {
					this.busy = null;
				}
			})();
		}
		return this.busy;
	}

	async show(n) {
		const live = this.live;
		const past = n < this.end;
		let sys = live;
		if (past) {
			sys = await momentAfter(live, n, this.instantiate);
			if (live !== this.live)
				return;
			this.drawFiles(sys, n, true);
			this.pastConsole(n);
		} else if (this.consoles.now.hidden) {
			this.drawFiles(live, n, false);
		}
		this.consoles.now.hidden = past;
		this.consoles.then.hidden = !past;
		this.at = n;
		this.slider.value = String(n);
		const where = past ? `call ${n} of ${this.end}` : `call ${n} of ${this.end}, now`;
		this.slider.setAttribute('aria-valuetext', where);
		$('moment-text').textContent = past ? where : `${where}: the run as it stands`;
		this.table(sys.descriptors(), n);
		this.detail(live.calls[n - 1], n);
		this.log.mark(n);
		document.body.dataset.moment = String(n);
	}

	// The console as it was after call n: what the program wrote, and
	// where it read the terminal, what was typed, as the console echoed it
	// then; of a long console, its last CONSOLE_TAIL bytes or so, from a
	// console call on (a character it begins in the middle of is drawn as
	// U+FFFD), looked up among those of the run, so that a position costs
	// no more for a long console than for a short one.
	pastConsole(n) {
		const pre = this.consoles.then;
		pre.replaceChildren();
		const { calls } = this.live;
		let lo = 0;
		let hi = this.spoken.length;
		while (lo < hi) {
			const mid = (lo + hi) >> 1;
			if (this.spoken[mid] < n)
				lo = mid + 1;
			else
				hi = mid;
		}
		let first = lo;
		while (first > 0 && this.said[lo] - this.said[first] < CONSOLE_TAIL)
			first--;
		if (first > 0)
			pre.append(el('span', 'elided', `[the first ${bytes(this.said[first])} of the console, left out here]\n`));
		const decoders = { 0: new TextDecoder(), 1: new TextDecoder(), 2: new TextDecoder() };
		const classes = { 0: 'in', 1: 'out', 2: 'err' };
		let last = null;
		for (let j = first; j < lo; j++) {
			const c = calls[this.spoken[j]];
			const text = decoders[c.fd].decode(c.bytes, { stream: true });
			if (text === '')
				continue;
			if (last !== null && last.className === classes[c.fd])
				last.textContent += text;
			else
				pre.append(last = el('span', classes[c.fd], text));
		}
		// Once a frame, as the console scrolls (web/page.js says why).
		requestAnimationFrame(() => {
			pre.scrollTop = pre.scrollHeight;
		});
	}

	table(descriptors, n) {
		const body = $('descriptors').tBodies[0];
		$('descriptors-when').textContent = `after call ${n}`;
		body.replaceChildren(...descriptors.map((d) => {
			const tr = el('tr', d.what === 'file' ? 'open-file' : '');
			tr.append(el('td', '', String(d.fd)), el('td', '', described(d)), el('td', '', d.access),
				el('td', '', offsetText(d.offset)));
			return tr;
		}));
	}

	// The call at the slider, and on request the bytes it moved.
	detail(c, n) {
		const div = $('call-detail');
		if (c === undefined) {
			div.replaceChildren();
			return;
		}
		const p = el('p');
		p.append(el('strong', '', `Call ${n}: `), el('code', '', callLine(c)), ' ', explained(c));
		div.replaceChildren(p);
		if (c.bytes !== undefined && c.bytes.length > 0) {
			const details = el('details', 'bytes-moved');
			details.open = this.bytesOpen;
			details.addEventListener('toggle', () => {
				this.bytesOpen = details.open;
			});
			details.append(el('summary', '', `The ${bytes(c.bytes.length)} it ${c.name === 'read' ? 'read' : 'wrote'}`),
				el('pre', '', hexLines(c.bytes)));
			div.append(details);
		}
	}
}
