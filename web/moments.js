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
// the page draws the run's.

import { System } from './wasi.js';
import { CallLog, atEnd, callLine, isQuiet } from './calls.js';
import { el } from './records.js';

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

export class Moments {
	// instantiate(sys): an instance of the program on sys, or a promise
	// of one.  draw(sys, marked): draws the files of sys, each record k of
	// file name marked when marked(name, k) says so, or as the page marks
	// those of its last step when marked is not given.
	constructor({ instantiate, draw }) {
		this.instantiate = instantiate;
		this.drawFiles = draw;
		this.slider = $('moment');
		this.consoles = { now: $('console'), then: $('console-then') };
		this.log = new CallLog({ list: $('log'), quiet: $('quiet'), link: $('strace') }, (n) => this.go(n));
		this.live = null;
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
			const call = sys.calls[n - 1];
			this.drawFiles(sys, (name, k) => call.name === 'write' && call.file === name && call.errno === undefined &&
				k * 64 < call.after && (k + 1) * 64 > call.before);
			this.pastConsole(sys.calls);
		} else if (this.consoles.now.hidden) {
			this.drawFiles(live);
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

	// The console as it was: what the program wrote, and where it read
	// the terminal, what was typed, as the console echoed it then.
	pastConsole(calls) {
		const pre = this.consoles.then;
		pre.replaceChildren();
		const decoders = { 0: new TextDecoder(), 1: new TextDecoder(), 2: new TextDecoder() };
		const classes = { 0: 'in', 1: 'out', 2: 'err' };
		let last = null;
		for (const c of calls) {
			if (c.kind !== 'console' || c.bytes === undefined || (c.name === 'read') !== (c.fd === 0))
				continue;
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
