// The call log: every call the program made, one a line, in the form
// strace gives the calls of a Linux program, so that the two can be read
// side by side (and compared: the browser tests do).  The calls on the
// program's files are the log's subject; those on the console, the
// start-up's stat calls and the calls that only WASI has are drawn in a
// quieter style and can be hidden.  A class of 16,384 students makes more
// than 100,000 lines, so only the lines on screen are drawn, and the text
// to download is made when it is asked for.
//
// The calls are those web/wasi.js keeps (its top gives their fields).

import { el, onceAFrame } from './records.js';

// The system's texts of the errors the page's system gives, as strace
// shows them after the name.
const ERROR_TEXT = {
	EBADF: 'Bad file descriptor',
	EEXIST: 'File exists',
	EFBIG: 'File too large',
	EINVAL: 'Invalid argument',
	EISDIR: 'Is a directory',
	ENOENT: 'No such file or directory',
	ENOSYS: 'Function not implemented',
	ENOTDIR: 'Not a directory',
	ESPIPE: 'Illegal seek',
};

// A name as strace quotes a string: printable ASCII as itself, a quote
// and a backslash escaped, any other byte in octal.
function quoted(text) {
	let out = '"';
	for (const b of new TextEncoder().encode(text)) {
		if (b === 0x22 || b === 0x5c)
			out += `\\${String.fromCharCode(b)}`;
		else if (b >= 0x20 && b < 0x7f)
			out += String.fromCharCode(b);
		else
			out += `\\${b.toString(8)}`;
	}
	return `${out}"`;
}

// The arguments of a call as strace shows them; a buffer or a structure
// the call fills is an ellipsis, its bytes shown apart.
function argumentsOf(c) {
	switch (c.name) {
	case 'openat':
		return `AT_FDCWD, ${quoted(c.file)}, ${c.flags.join('|')}`;
	case 'read':
	case 'write':
		return c.vectors === 1 ? `${c.fd}, …, ${c.count}` : `${c.fd}, […], ${c.vectors}`;
	case 'lseek':
		return `${c.fd}, ${c.offset}, ${c.whence}`;
	case 'newfstatat':
		return `AT_FDCWD, ${quoted(c.file)}, …, 0`;
	case 'proc_exit':
		return `${c.status}`;
	case 'close':
		return `${c.fd}`;
	default:
		return c.fd === undefined ? '…' : `${c.fd}, …`;
	}
}

// The call's name: a read or write of several buffers is readv or writev.
function callName(c) {
	return (c.name === 'read' || c.name === 'write') && c.vectors !== 1 ? `${c.name}v` : c.name;
}

function resultOf(c) {
	if (c.result === null)
		return '?';
	if (c.errno !== undefined)
		return `-1 ${c.errno} (${ERROR_TEXT[c.errno] ?? 'Unknown error'})`;
	return `${c.result}`;
}

// One call in strace's form: openat(AT_FDCWD, "Group.dat", O_RDONLY) = 4.
export function callLine(c) {
	return `${callName(c)}(${argumentsOf(c)}) = ${resultOf(c)}`;
}

// The calls drawn in the quieter style: all but those on the files.
export function isQuiet(c) {
	return c.kind !== 'file';
}

// A read that returns fewer bytes than it asked for has met the end of
// the file (on a file: the terminal gives a line at a time).
export function atEnd(c) {
	return c.name === 'read' && c.kind === 'file' && c.errno === undefined && c.result < c.count;
}

// What a line adds to strace's form: where a read or a write of a file
// began and ended, and the end of the file.
export function callNote(c) {
	if (c.before === undefined || (c.name !== 'read' && c.name !== 'write'))
		return '';
	let note = `offset ${c.before} → ${c.after}`;
	if (atEnd(c))
		note += c.result === 0 ? ', end of file' : `, end of file after ${c.result} of ${c.count} bytes`;
	return note;
}

// The log as text, one call a line, as gradebook.strace holds it.
export function straceText(calls) {
	return calls.map((c) => `${callLine(c)}\n`).join('');
}

// The log drawn in list, a scrolled element: only the lines in view are
// elements, each at its place in a space as tall as all of them.  Each
// line is numbered from 1 as the slider counts; clicking one calls
// select(number).  quiet is a checkbox that shows the quieter lines, link
// the link that downloads the log.
export class CallLog {
	constructor({ list, quiet, link }, select) {
		this.list = list;
		this.quiet = quiet;
		this.link = link;
		this.calls = [];
		this.made = null; // the calls the link's text was made of
		this.shown = []; // the indices of the calls drawn, in order
		this.current = 0; // the number of the line marked, or 0
		this.space = el('div', 'log-space');
		this.space.setAttribute('role', 'list');
		list.replaceChildren(this.space);
		this.row = 0;
		this.lines = new Map(); // call index -> its line, of those drawn
		this.later = onceAFrame(() => this.draw()); // draws once a frame
		list.addEventListener('scroll', () => this.later());
		list.addEventListener('click', (e) => {
			const line = e.target.closest('.call');
			if (line)
				select(Number(line.dataset.n));
		});
		quiet.addEventListener('change', () => {
			this.filter();
			this.mark(this.current);
		});
		// The text is made when the link is used, not at every step:
		// for a large class it is megabytes.  The link has an address
		// from the first log on, so that it can take the focus.
		for (const event of ['pointerdown', 'focus', 'click', 'contextmenu'])
			link.addEventListener(event, () => this.refresh());
	}

	update(calls) {
		this.calls = calls;
		this.lines = new Map();
		if (!this.link.href)
			this.refresh();
		this.filter();
	}

	filter() {
		const all = this.quiet.checked;
		this.shown = [];
		this.calls.forEach((c, k) => {
			if (all || !isQuiet(c))
				this.shown.push(k);
		});
		this.later();
	}

	refresh() {
		if (this.made === this.calls)
			return;
		if (this.link.href)
			URL.revokeObjectURL(this.link.href);
		this.link.href = URL.createObjectURL(new Blob([straceText(this.calls)], { type: 'text/plain' }));
		this.made = this.calls;
	}

	// Marks line n and scrolls it into view, or the nearest line drawn
	// before it when it is hidden.
	mark(n) {
		this.current = n;
		this.revealing = true;
		this.later();
	}

	// The place among the lines drawn of call k, or of the last one drawn
	// before it.
	indexOf(k) {
		let lo = 0;
		let hi = this.shown.length;
		while (lo < hi) {
			const mid = (lo + hi) >> 1;
			if (this.shown[mid] <= k)
				lo = mid + 1;
			else
				hi = mid;
		}
		return lo - 1;
	}

	line(k) {
		const c = this.calls[k];
		const n = k + 1;
		const line = el('div', isQuiet(c) ? 'call quiet' : 'call');
		line.dataset.n = String(n);
		line.setAttribute('role', 'listitem');
		line.append(el('span', 'n', `${n}`), el('span', 'text', callLine(c)));
		const note = callNote(c);
		if (note)
			line.append(el('span', 'note', note));
		return line;
	}

	// Draws the lines in view, and a few either side of them, after
	// scrolling the marked one into view when it has just been marked.
	// The height of a line is measured once the log is on screen.
	draw() {
		if (this.row === 0 && this.calls.length > 0) {
			const probe = this.line(0);
			this.space.replaceChildren(probe);
			this.row = probe.getBoundingClientRect().height;
		}
		this.space.style.height = `${this.shown.length * this.row}px`;
		if (this.row === 0) {
			this.space.replaceChildren();
			return;
		}
		const view = this.list.clientHeight;
		if (this.revealing) {
			this.revealing = false;
			const top = this.indexOf(this.current - 1) * this.row;
			if (top < this.list.scrollTop || top + this.row > this.list.scrollTop + view)
				this.list.scrollTop = Math.max(0, top - view / 2);
		}
		const first = Math.max(0, Math.floor(this.list.scrollTop / this.row) - 8);
		const last = Math.min(this.shown.length, Math.ceil((this.list.scrollTop + view) / this.row) + 8);
		// A line still in view stays the element it was.
		const lines = new Map();
		for (let j = first; j < last; j++) {
			const k = this.shown[j];
			const line = this.lines.get(k) ?? this.line(k);
			line.style.top = `${j * this.row}px`;
			const current = k + 1 === this.current;
			line.classList.toggle('current', current);
			if (current)
				line.setAttribute('aria-current', 'true');
			else
				line.removeAttribute('aria-current');
			lines.set(k, line);
		}
		this.space.replaceChildren(...lines.values());
		this.lines = lines;
	}
}
