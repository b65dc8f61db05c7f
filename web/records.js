// Draws a record file of any size, as a hex editor does: only the records
// on screen are made into elements, and each is parsed only when drawn.
// A record shows its position and offset, its bytes in hex with their
// characters, each byte marked by what it is (a character of the name,
// the name's zero byte, a leftover byte after it that carries no meaning,
// a byte of the average, a byte the file does not have), the name as
// text and the average decoded (web/decode.js).  The bytes drawn are the
// ones given, those of the file; nothing here makes them up.  The layout
// is not written here either: a record is read by the parser that the
// Kaitai Struct compiler makes of the record file's description
// (formats/record-file.ksy), RecordFile.js, on its runtime, KaitaiStream.js,
// which the page loads before its modules.
//
// The interface, for the rest of the page:
//   view = new FileView(name, { origin, download })
//       a section for the file called name; origin is a phrase for its
//       heading ("written by this run", "your file"), download whether it
//       has a link that downloads its bytes;
//   view.update(bytes, marks, { show, size, words, cursors })
//       draws the file's bytes (a Uint8Array, kept, not copied) with the
//       marks, each a list of byte ranges [from, to, from, to, ...],
//       sorted and apart: written (the records the last step wrote),
//       changed (bytes that differ from the moment before), moved (the
//       bytes the call shown read or wrote), unwritten (by no step: a
//       hole the file reads as zeros), differ (from the file it is
//       compared with), only (bytes the other file does not have); words,
//       the phrases that label written, changed and moved records
//       ("written by the last step", "by call 12", "read by call 12");
//       cursors, the offsets of the descriptors open on the file, each
//       { fd, at }, drawn at their byte or after the last; show, when
//       given, is a record to bring into view where it is not;
//   view.scrollTo(record)
//       brings that record to the top of the view;
//   view.section, the element to put on the page, and view.remove().
//
// A browser cannot lay out a million records (Chromium stops near 33.5
// million pixels, Firefox near 17.9 million), so the scroll bar is
// scaled: the view's scroll height is that of its records up to SCROLL
// pixels, and a scroll position maps to a record by its fraction of the
// whole.  Wheel and keys move by records, so that they move as far in a
// large file as in a small one.

import { average, characters, hex } from './decode.js';

const { KaitaiStream, RecordFile } = globalThis;

// The bytes of a record, as the parser reads one: the position its
// reading of a record of zeros ends at.
export const RECORD = new RecordFile.Record(new KaitaiStream(new ArrayBuffer(1024)))._io.pos;
const NAME_FIELD = new RecordFile.Record(new KaitaiStream(new ArrayBuffer(RECORD))).nameField.length;
const LINE = 16; // bytes a line
const SCROLL = 4000000; // pixels, well below both browsers' limits
// A run of at least this many records equal to the one before them is
// folded into one line; a lone repeat is drawn, as a learner's two
// records of zeros after a seek are worth seeing.
const FOLD = 2;

// fn as a function that runs it once, in the next frame, however often it
// is called before that frame: a view that asked the browser for its
// height and place at every call would have the whole page laid out each
// time (an optimization).
export function onceAFrame(fn) {
	let asked = false;
	return () => {
		if (asked)
			return;
		asked = true;
		requestAnimationFrame(() => {
			asked = false;
			fn();
		});
	};
}

// An element of the page, with its class and text when they are given.
export function el(tag, className, text) {
	const e = document.createElement(tag);
	if (className)
		e.className = className;
	if (text !== undefined)
		e.textContent = text;
	return e;
}

// A count and its noun: "1 record", "3 records".
export function plural(n, word) {
	return `${n} ${word}${n === 1 ? '' : 's'}`;
}

// The index of the first range of ranges that ends after at.
function firstAfter(ranges, at) {
	let lo = 0;
	let hi = ranges.length / 2;
	while (lo < hi) {
		const mid = (lo + hi) >> 1;
		if (ranges[2 * mid + 1] <= at)
			lo = mid + 1;
		else
			hi = mid;
	}
	return lo;
}

// The number of bytes of [from, to) in ranges.
function covered(ranges, from, to) {
	let n = 0;
	for (let k = firstAfter(ranges, from); 2 * k < ranges.length && ranges[2 * k] < to; k++)
		n += Math.min(to, ranges[2 * k + 1]) - Math.max(from, ranges[2 * k]);
	return n;
}

function within(ranges, at) {
	const k = firstAfter(ranges, at);
	return 2 * k < ranges.length && ranges[2 * k] <= at;
}

// What each byte of a record is, from its fields: the name's bytes up to
// its zero byte, that byte, the leftover bytes after it in the name
// field, and the average after the field; past the file's end, missing.
// A name field with no zero byte is all name.
function kindOf(k, name, present) {
	if (k >= present)
		return 'missing';
	if (k >= NAME_FIELD)
		return 'avg';
	if (k < name)
		return 'name';
	return k === name ? 'nul' : 'rest';
}

const FIELD_WORDS = { name: 'the name', nul: "the name's zero byte", rest: 'the leftover bytes', avg: 'the average' };

// Record k of bytes as the parser reads it, with the bytes the file has
// of it.  A short record at the end is read as the listing reads it: its
// missing bytes as zeros.
function record(bytes, k) {
	const at = k * RECORD;
	const present = bytes.subarray(at, at + RECORD);
	let whole = present;
	if (present.length < RECORD) {
		whole = new Uint8Array(RECORD);
		whole.set(present);
	}
	return { present, whole, fields: new RecordFile.Record(new KaitaiStream(whole)) };
}

// The field of its record that byte at of bytes is in, as a phrase.
export function fieldOf(bytes, at) {
	const { fields } = record(bytes, Math.floor(at / RECORD));
	return FIELD_WORDS[kindOf(at % RECORD, fields.name.length, RECORD)];
}

// Whether the name field of the record at byte at has a zero byte; words
// are the bytes four at a time, when they are aligned so (an
// optimization: a large file is looked through as it is chosen).
function ended(bytes, words, at) {
	if (words !== null) {
		for (let j = at / 4; j < (at + NAME_FIELD) / 4; j++) {
			// A word with a zero byte: the borrow of the subtraction
			// reaches that byte's top bit.
			const w = words[j];
			if (((w - 0x01010101) & ~w & 0x80808080) !== 0)
				return true;
		}
		return false;
	}
	return bytes.subarray(at, at + NAME_FIELD).indexOf(0) >= 0;
}

function wordsOf(bytes) {
	const whole = Math.floor(bytes.length / RECORD);
	return bytes.byteOffset % 4 === 0 ? new Int32Array(bytes.buffer, bytes.byteOffset, whole * (RECORD / 4)) : null;
}

// Why bytes may not be a record file, as phrases: a size that is no
// multiple of 64, names with no zero byte, averages that are no numbers.
function doubts(bytes) {
	const whole = Math.floor(bytes.length / RECORD);
	const words = wordsOf(bytes);
	let unended = 0;
	let nan = 0;
	for (let k = 0; k < whole; k++) {
		const at = k * RECORD;
		if (!ended(bytes, words, at))
			unended++;
		// Exponent 255: the top bits of the last two bytes, the most
		// significant ones.
		if ((bytes[at + RECORD - 1] & 0x7f) === 0x7f && (bytes[at + RECORD - 2] & 0x80) !== 0)
			nan++;
	}
	const list = [];
	if (bytes.length % RECORD !== 0)
		list.push(`its size, ${bytes.length} bytes, is no multiple of ${RECORD}`);
	if (unended > 0)
		list.push(`the name field has no zero byte in ${plural(unended, 'record')} of ${whole}`);
	if (nan > 0)
		list.push(`the averages of ${plural(nan, 'record')} are not numbers (infinity or NaN)`);
	return list;
}

// Whether whole record k has the bytes of record k - 1.
function repeats(bytes, words, k) {
	if (words !== null) {
		const w = RECORD / 4;
		for (let j = k * w; j < (k + 1) * w; j++) {
			if (words[j] !== words[j - w])
				return false;
		}
		return true;
	}
	for (let j = k * RECORD; j < (k + 1) * RECORD; j++) {
		if (bytes[j] !== bytes[j - RECORD])
			return false;
	}
	return true;
}

// Which marks record k bears, as a word of one letter a mark: none for
// a record of none, null for one that a mark covers only in part.
function marksOf(lists, k) {
	let word = '';
	for (const [letter, ranges] of lists) {
		const n = covered(ranges, k * RECORD, (k + 1) * RECORD);
		if (n === RECORD)
			word += letter;
		else if (n > 0)
			return null;
	}
	return word;
}

// The bytes of cursors, as byte ranges.
function cursorRanges(cursors) {
	const list = [];
	for (const { at } of cursors) {
		if (list.length > 0 && list[list.length - 1] >= at)
			list[list.length - 1] = Math.max(list[list.length - 1], at + 1);
		else
			list.push(at, at + 1);
	}
	return list;
}

// The records that begin each item drawn: a record of its own, or a run
// of at least FOLD records, each equal to the one before it and bearing
// the same marks, whole, folded.  The last entry is the count of records.
function itemStarts(bytes, count, marks) {
	const whole = Math.floor(bytes.length / RECORD);
	const lists = Object.entries(marks).filter(([, r]) => r.length > 0);
	// An optimization: records compared four bytes at a time.
	const words = wordsOf(bytes);
	const folds = (k) => {
		if (k === 0 || k >= whole || !repeats(bytes, words, k))
			return false;
		if (lists.length === 0)
			return true;
		const word = marksOf(lists, k);
		return word !== null && word === marksOf(lists, k - 1);
	};
	const starts = new Int32Array(count + 1);
	let n = 0;
	for (let k = 0; k < count;) {
		let run = 0;
		while (folds(k + run))
			run++;
		starts[n++] = k;
		k += run >= FOLD ? run : 1;
	}
	starts[n] = count;
	return starts.subarray(0, n + 1);
}

// The cursors among cursors (sorted by their byte) at bytes [from, to).
function cursorsIn(cursors, from, to) {
	return cursors.filter((c) => c.at >= from && c.at < to);
}

// The marks record k bears, as [class, text] for a label each; shown is
// what the view draws: its marks, their words, its cursors and its name.
function labelsOf(k, present, shown) {
	const { marks, words, name } = shown;
	const from = k * RECORD;
	const to = from + RECORD;
	const labels = [];
	if (present < RECORD)
		labels.push(['short-label', `short record: ${present} of ${RECORD} bytes, ${RECORD - present} missing`]);
	if (covered(marks.written, from, to) > 0)
		labels.push(['mark', words.written]);
	if (covered(marks.moved, from, to) > 0)
		labels.push(['moved-label', words.moved]);
	const changed = covered(marks.changed, from, to);
	if (changed > 0)
		labels.push(['changed-label', `${plural(changed, 'byte')} changed ${words.changed}`]);
	if (covered(marks.unwritten, from, to) > 0)
		labels.push(['hole', 'never written: a hole that reads as zeros']);
	for (const c of cursorsIn(shown.cursors, from, to))
		labels.push(['cursor-label', `the offset of descriptor ${c.fd}: byte ${c.at - from} of this record`]);
	const differ = covered(marks.differ, from, to) + covered(marks.only, from, to);
	if (within(marks.only, from))
		labels.push(['differ', `only in ${name}`]);
	else if (differ > 0)
		labels.push(['differ', `differs in ${plural(differ, 'byte')}`]);
	return labels;
}

function append(e, labels) {
	for (const [c, text] of labels)
		e.append(' ', el('span', c, text));
}

// The name as text, what follows it, and a character the name ends in
// the middle of.
function named(fields, chars) {
	const text = new TextDecoder().decode(fields.name);
	const p = el('p', 'name-text');
	const nul = fields.name.length;
	p.append('name ', el('span', 'text', `“${text}”`), `, ${plural(nul, 'byte')}`);
	if (nul < NAME_FIELD)
		p.append(`, its zero byte at ${nul}, ${plural(NAME_FIELD - 1 - nul, 'leftover byte')} after it`);
	else
		p.append(`: no zero byte, all ${NAME_FIELD} bytes of the field are name`);
	const cut = chars.find((c) => c.kind === 'cut');
	if (cut) {
		p.append('; ', el('span', 'cut-label', `cut: bytes ${cut.at}–${cut.at + cut.length - 1} begin a character of ` +
			`${cut.needs} bytes that the name ends before`));
	}
	return { p, text };
}

// The average decoded: the listing's text of it, its exact value, kind
// and formula, its sign, exponent and mantissa as the parser reads them,
// and its four bytes as the file holds them, least significant first, and
// the 32-bit word they make.
function decoded(fields, whole, present) {
	const a = average(fields.averageBits >>> 0);
	const p = el('p', 'decoded');
	let power = '';
	if (a.exponent === 0)
		power = ' (0: no leading 1, and 2^−126)';
	else if (a.exponent !== 0xff)
		power = ` (${a.exponent} − 127 = ${a.exponent - 127})`;
	const stored = Array.from(whole.subarray(NAME_FIELD), (b, j) => (NAME_FIELD + j < present ? hex(b, 2) : '--')).join(' ');
	p.append(
		el('span', 'value', `average ${a.listed} as listed`),
		'; ',
		el('span', 'exact', a.exact === null ? a.kind : `exact value stored ${a.exact}, ${a.kind}`),
		el('br'),
		el('span', 'formula', a.formula),
		el('br'),
		el('span', 'sign', `sign ${a.sign}`),
		' ',
		el('span', 'exponent', `exponent ${a.exponent.toString(2).padStart(8, '0')}${power}`),
		' ',
		el('span', 'mantissa', `mantissa ${a.mantissa.toString(2).padStart(23, '0')}`),
		el('br'),
		el('span', 'order', `bytes ${NAME_FIELD}–${RECORD - 1}: ${stored}` +
			`${present < RECORD ? ' (-- missing, read as 00)' : ''}, least significant first: ` +
			`word 0x${hex(fields.averageBits >>> 0, 8)}`),
	);
	return { p, a };
}

// The classes that the marks give byte at: changed, moved (by the call
// shown), a hole, differing from the file compared.
const BYTE_MARKS = [['changed', 'changed'], ['moved', 'moved'], ['unwritten', 'hole'], ['differ', 'differ'], ['only', 'differ']];
function markBytes(e, marks, at) {
	for (const [list, name] of BYTE_MARKS) {
		if (within(marks[list], at))
			e.classList.add(name);
	}
}

// A line of a record's bytes, from byte line: its offset, its 16 bytes in
// hex, and their characters, the bytes of one UTF-8 character marked as
// one group with the character drawn across them.  of[j] is the character
// that byte j of the name is in.
function bytesLine(whole, line, kinds, of, shown, from) {
	const { marks, target } = shown;
	const row = el('div', 'hexline');
	row.append(el('span', 'at', `+${hex(line, 2)}`));
	for (let j = line; j < line + LINE; j++) {
		const b = el('span', `b b-${kinds[j]}`, kinds[j] === 'missing' ? '--' : hex(whole[j], 2));
		const ch = of[j];
		if (ch !== undefined && ch.length > 1) {
			b.classList.add(ch.kind === 'cut' ? 'cut' : 'u8');
			if (j === ch.at)
				b.classList.add('u8-first');
			if (j === ch.at + ch.length - 1)
				b.classList.add('u8-last');
		}
		markBytes(b, marks, from + j);
		if (shown.cursors.some((c) => c.at === from + j))
			b.classList.add('cursor');
		if (target === from + j)
			b.classList.add('target');
		row.append(b);
	}
	row.append(el('span', 'gap'));
	for (let j = line; j < line + LINE;) {
		const ch = of[j];
		let c;
		if (ch !== undefined) {
			// A character cut by the line's end goes on in the next.
			const span = Math.min(ch.at + ch.length, line + LINE) - j;
			c = el('span', `c b-name${ch.length > 1 ? ` ${ch.kind === 'cut' ? 'cut' : 'u8'}` : ''}`, j === ch.at ? ch.text : '');
			if (span > 1)
				c.style.gridColumnEnd = `span ${span}`;
			j += span;
		} else {
			const v = whole[j];
			c = el('span', `c b-${kinds[j]}`, kinds[j] === 'missing' ? ' ' : (v >= 0x20 && v < 0x7f ? String.fromCharCode(v) : '.'));
			j++;
		}
		markBytes(c, marks, from + j - 1);
		row.append(c);
	}
	return row;
}

// One record at position k, drawn: its bytes from the file, and its
// fields, as shown says (labelsOf()), with the byte offset jumped to, its
// target, if any.
function recordItem(bytes, k, shown) {
	const { present, whole, fields } = record(bytes, k);
	const li = el('li', 'record');
	li.dataset.record = String(k);
	if (present.length < RECORD)
		li.classList.add('short');
	const from = k * RECORD;
	if (covered(shown.marks.written, from, from + RECORD) > 0)
		li.classList.add('written');
	const labels = labelsOf(k, present.length, shown);
	const where = el('p', 'where');
	where.append(el('span', 'position', `${k}.`), ` offset ${from} (0x${hex(from, 4)})`);
	append(where, labels);
	li.append(where);

	const nul = fields.name.length;
	const chars = characters(fields.name);
	const of = [];
	for (const c of chars) {
		for (let j = c.at; j < c.at + c.length; j++)
			of[j] = c;
	}
	const kinds = Array.from({ length: RECORD }, (_, j) => kindOf(j, nul, present.length));
	const grid = el('div', 'bytes');
	grid.setAttribute('aria-hidden', 'true');
	for (let line = 0; line < RECORD; line += LINE)
		grid.append(bytesLine(whole, line, kinds, of, shown, from));
	li.append(grid);

	const n = named(fields, chars);
	const d = decoded(fields, whole, present.length);
	li.append(n.p, d.p);

	let summary = `Record ${k}, offset ${from}: name "${n.text}"`;
	if (nul < NAME_FIELD)
		summary += `, its zero byte at ${nul}, ${NAME_FIELD - 1 - nul} leftover bytes after it`;
	summary += `, average ${d.a.listed} as listed, ${d.a.exact === null ? d.a.kind : `exactly ${d.a.exact}`}`;
	for (const [, label] of labels)
		summary += `; ${label}`;
	li.setAttribute('aria-label', summary);
	return li;
}

// A run of folded records, as one line, with the marks they all bear.
function foldItem(first, count, shown) {
	const li = el('li', 'fold', `records ${first}–${first + count - 1}: ${count} records, ` +
		`each the same ${RECORD} bytes as record ${first - 1}`);
	append(li, labelsOf(first, RECORD, shown));
	if (covered(shown.marks.written, first * RECORD, (first + 1) * RECORD) > 0)
		li.classList.add('written');
	li.dataset.record = String(first);
	li.dataset.count = String(count);
	return li;
}

// The number typed for a jump: decimal, or hexadecimal after 0x.
function number(text) {
	const t = text.trim();
	if (/^\d+$/.test(t))
		return Number(t);
	if (/^0x[0-9a-f]+$/i.test(t))
		return parseInt(t.slice(2), 16);
	return null;
}

// The marks of a view, none at first, and the words that label them.
const NO_MARKS = { written: [], changed: [], moved: [], unwritten: [], differ: [], only: [] };
const WORDS = { written: 'written by the last step', changed: 'since the moment before', moved: 'moved by the call shown' };

// The offsets of descriptors at or past the end of a file of size bytes,
// as phrases: no byte is there to draw them at.
function endsOf(cursors, size) {
	return cursors.filter((c) => c.at >= size).map(({ fd, at }) => `the offset of descriptor ${fd}: ${at}, ` +
		`${at === size ? 'the end of the file' : `${plural(at - size, 'byte')} past the end of the file`}`);
}

// A record file drawn in a section headed by its name and size.
let views = 0; // made so far, which number their elements' ids
export class FileView {
	constructor(name, { origin = '', download = true } = {}) {
		this.name = name;
		this.section = el('section', 'file');
		this.section.dataset.name = name;
		this.head = el('h3', '', name);
		this.size = el('span', 'size');
		this.head.append(' ', this.size);
		if (origin)
			this.head.append(' ', el('span', 'origin', origin));
		this.doubt = el('p', 'doubt');
		this.doubt.hidden = true;
		this.section.append(this.head, this.doubt);
		if (download) {
			this.link = el('a', 'download', `Download ${name}`);
			this.link.download = name;
			this.section.append(this.link);
		}
		this.section.append(this.jumper());
		this.viewport = el('div', 'viewport');
		this.viewport.tabIndex = 0;
		this.viewport.setAttribute('role', 'region');
		this.viewport.setAttribute('aria-label', `records of ${name}${origin ? `, ${origin}` : ''}`);
		this.window = el('div', 'window');
		this.list = el('ol', 'records');
		this.list.setAttribute('aria-label', `records of ${name}`);
		this.window.append(this.list);
		this.spacer = el('div', 'spacer');
		this.viewport.append(this.window, this.spacer);
		// The offsets at the file's end or past it, under its records.
		this.ends = el('p', 'cursor-end');
		this.ends.hidden = true;
		this.section.append(this.viewport, this.ends);
		this.at = 0; // the item at the top, and the fraction of it scrolled past
		this.target = null;
		this.bytes = new Uint8Array(0);
		this.length = 0; // of the file, of which bytes are read
		this.marks = { ...NO_MARKS };
		this.words = WORDS;
		this.cursors = [];
		this.starts = new Int32Array(1);
		this.height = 200; // of a whole record drawn, in pixels, till measured
		this.limitPx = null;
		this.observer = new ResizeObserver(() => this.measure());
		this.observer.observe(this.list);
		this.cache = new Map(); // first record -> { key, li } of an item drawn
		this.viewport.addEventListener('scroll', () => this.scrolled());
		this.viewport.addEventListener('wheel', (e) => this.wheel(e), { passive: false });
		this.viewport.addEventListener('keydown', (e) => this.key(e));
	}

	// The form that jumps to a record or a byte offset.
	jumper() {
		const form = el('form', 'jump');
		const id = `jump-${++views}`;
		const label = el('label', '', 'Go to');
		label.htmlFor = id;
		this.jumpInput = el('input');
		this.jumpInput.id = id;
		this.jumpInput.type = 'text';
		this.jumpInput.inputMode = 'numeric';
		this.jumpInput.size = 10;
		this.jumpInput.autocomplete = 'off';
		this.jumpInput.setAttribute('aria-describedby', `${id}-status`);
		this.jumpKind = el('select');
		this.jumpKind.setAttribute('aria-label', 'a record number or a byte offset');
		for (const [value, text] of [['record', 'record'], ['byte', 'byte offset']])
			this.jumpKind.append(Object.assign(el('option', '', text), { value }));
		const go = el('button', '', 'Go');
		go.type = 'submit';
		this.jumpStatus = el('span', 'jump-status');
		this.jumpStatus.id = `${id}-status`;
		this.jumpStatus.setAttribute('role', 'status');
		form.append(label, ' ', this.jumpInput, ' ', this.jumpKind, ' ', go, ' ', this.jumpStatus);
		form.addEventListener('submit', (e) => {
			e.preventDefault();
			this.jump(this.jumpInput.value, this.jumpKind.value);
		});
		return form;
	}

	get count() {
		return Math.ceil(this.length / RECORD);
	}

	// Jumps to record or byte n, as typed, and says where it went.
	jump(text, kind) {
		const n = number(text);
		const count = this.count;
		if (n === null) {
			this.jumpStatus.textContent = 'a number, such as 12 or 0x1f0';
		} else if (kind === 'record' && n >= count) {
			this.jumpStatus.textContent = count ? `no record ${n}: records 0 to ${count - 1}` : 'no records';
		} else if (kind === 'byte' && n >= this.length) {
			this.jumpStatus.textContent = this.length ? `no byte ${n}: bytes 0 to ${this.length - 1}` : 'no bytes';
		} else {
			const k = kind === 'record' ? n : Math.floor(n / RECORD);
			this.target = kind === 'byte' ? n : null;
			this.move(this.itemOf(k));
			this.jumpStatus.textContent = kind === 'record' ? `record ${k}, offset ${k * RECORD}`
				: `byte ${n} (0x${hex(n, 1)}): byte ${n % RECORD} of record ${k}` +
					`${n < this.bytes.length ? `, in ${fieldOf(this.bytes, n)}` : ''}`;
		}
	}

	// The item that holds record k.
	itemOf(k) {
		let lo = 0;
		let hi = this.starts.length - 2;
		while (lo < hi) {
			const mid = (lo + hi + 1) >> 1;
			if (this.starts[mid] <= k)
				lo = mid;
			else
				hi = mid - 1;
		}
		return lo;
	}

	// Brings record k to the top of the view.
	scrollTo(k) {
		this.move(this.itemOf(k));
	}

	// marks: { written, changed, moved, unwritten, differ, only }, each
	// byte ranges, and words, the phrases that label them; cursors, the
	// offsets of the descriptors open on the file; show, a record to bring
	// into view, else the record at the top stays; size, the file's, of
	// which bytes are those read so far.
	update(bytes, marks = {}, { show = null, size = bytes.length, words = {}, cursors = [] } = {}) {
		this.bytes = bytes;
		this.length = size;
		this.marks = { ...NO_MARKS, ...marks };
		this.words = { ...WORDS, ...words };
		this.cursors = [...cursors].sort((a, b) => a.at - b.at);
		const ends = endsOf(this.cursors, size);
		this.ends.hidden = ends.length === 0;
		this.ends.replaceChildren(...ends.flatMap((text, k) => (k === 0 ? [text] : [el('br'), text])));
		const whole = Math.floor(size / RECORD);
		const part = size % RECORD;
		let text = `${size} bytes, ${plural(whole, 'record')}`;
		if (part)
			text += ` and a short one of ${part} bytes`;
		if (bytes.length < size)
			text += ` (read so far: ${bytes.length} bytes)`;
		this.size.textContent = text;
		const why = bytes.length < size ? [] : doubts(bytes);
		this.doubt.hidden = why.length === 0;
		this.doubt.textContent = why.length === 0 ? ''
			: `This does not look like a record file: ${why.join('; ')}. It is drawn as records all the same.`;
		if (this.link) {
			if (this.link.href)
				URL.revokeObjectURL(this.link.href);
			this.link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
		}
		const top = this.starts[Math.floor(this.at)] ?? 0;
		this.starts = itemStarts(bytes, this.count, { ...this.marks, cursors: cursorRanges(this.cursors) });
		const at = this.itemOf(top) + this.at - Math.floor(this.at);
		if (show !== null && !this.shows(this.itemOf(show), at))
			this.move(this.itemOf(show));
		else
			this.move(at);
	}

	// Whether item i is whole in the view with item at at its top, as far
	// as the height of a record tells: the items drawn are more than
	// those seen, and some seen only in part.
	shows(i, at) {
		this.limitPx ??= this.limit();
		return this.items * this.height <= this.limitPx || (i >= at && i + 1 <= at + this.limitPx / this.height);
	}

	get items() {
		return this.starts.length - 1;
	}

	// What item i shows: its record's bytes, the marks on them and their
	// words, the cursors in it, and the byte gone to, if it is in it.
	keyOf(i) {
		const from = this.starts[i] * RECORD;
		const to = from + RECORD;
		let key = `${this.count} ${this.starts[i + 1] - this.starts[i]} ${this.bytes.length > from} ` +
			`${this.bytes.subarray(from, to).join()}`;
		for (const [list, ranges] of Object.entries(this.marks)) {
			key += ';';
			const k = firstAfter(ranges, from);
			if (2 * k < ranges.length && ranges[2 * k] < to)
				key += this.words[list] ?? '';
			for (let j = k; 2 * j < ranges.length && ranges[2 * j] < to; j++)
				key += `${ranges[2 * j]}-${ranges[2 * j + 1]},`;
		}
		for (const c of cursorsIn(this.cursors, from, to))
			key += ` ${c.fd}@${c.at}`;
		if (this.target !== null && this.target >= from && this.target < to)
			key += ` ${this.target}`;
		return key;
	}

	// The item at i, drawn, or as it was drawn before when it shows the
	// same (an optimization: a step of the run changes a record or two,
	// and a scroll draws most of the items again).
	item(i) {
		const k = this.starts[i];
		const key = this.keyOf(i);
		const old = this.cache.get(k);
		if (old !== undefined && old.key === key)
			return old.li;
		const count = this.starts[i + 1] - k;
		let li;
		if (count > 1)
			li = foldItem(k, count, this);
		else if (k * RECORD >= this.bytes.length)
			li = el('li', 'unread', `${k}. offset ${k * RECORD}: not read yet`);
		else
			li = recordItem(this.bytes, k, this);
		li.dataset.record = String(k);
		li.setAttribute('aria-posinset', String(k + 1));
		li.setAttribute('aria-setsize', String(this.count));
		if (this.cache.size > 400)
			this.cache.clear();
		this.cache.set(k, { key, li });
		return li;
	}

	// The most the view shows at once, in pixels, from its style.
	limit() {
		return parseFloat(getComputedStyle(this.viewport).maxHeight) || 600;
	}

	// The sizes the view is drawn by, taken where the browser has laid it
	// out already (a ResizeObserver's call, before the frame is painted):
	// the most it shows, and the height of a whole record drawn.  Drawing
	// itself measures nothing (an optimization: a measure lays out the
	// whole page, and the run draws at every step).
	measure() {
		const limit = this.limit();
		const li = [...this.list.children].find((e) => e.classList.contains('record') && !e.classList.contains('short'));
		const height = li?.offsetHeight || this.height;
		if (Math.abs(limit - this.limitPx) > 0.5 || Math.abs(height - this.height) > 0.5) {
			this.limitPx = limit;
			this.height = height;
			this.move(this.at);
		}
	}

	// Draws the items from this.at down, as many as the view shows, by the
	// height of a record; the last screen is drawn up to the end and
	// aligned to the view's bottom.  Where all of it fits, the view is as
	// tall as its records.
	draw() {
		this.limitPx ??= this.limit();
		const limit = this.limitPx;
		const height = this.height;
		const n = this.items;
		const screen = Math.ceil(limit / height) + 2;
		let first = Math.min(Math.floor(this.at), Math.max(0, n - 1));
		let end = Math.min(n, first + screen);
		this.fits = n * height <= limit;
		// Aligned to the bottom only with the top at its greatest, where
		// the end must show whatever the records' real heights: from a
		// top before it, the items drawn reach the last but begin at the
		// top.
		const atEnd = !this.fits && end === n && this.at >= this.last;
		if (atEnd)
			first = Math.max(0, n - screen);
		this.list.replaceChildren();
		for (let i = first; i < end; i++)
			this.list.append(this.item(i));
		this.window.classList.toggle('end', atEnd);
		if (this.fits) {
			this.window.style.height = '';
			this.window.style.transform = '';
			this.spacer.style.height = '0';
		} else {
			this.window.style.height = `${limit}px`;
			this.range = Math.max(1, Math.min(SCROLL, n * height) - limit);
			this.spacer.style.height = `${this.range}px`;
			this.window.style.transform = atEnd ? '' : `translateY(${-(this.at - first) * height}px)`;
		}
		this.viewport.dataset.first = String(this.starts[first]);
		this.viewport.dataset.last = String(this.starts[end] - 1);
	}

	// The greatest top item: that which shows the end.
	get last() {
		return Math.max(0, this.items - this.limitPx / this.height);
	}

	// Moves the top to item at (a fraction scrolls past part of it), and
	// the scroll bar with it, once the frame is laid out (setting it now
	// would lay it out at once).
	move(at) {
		this.limitPx ??= this.limit();
		this.at = Math.max(0, Math.min(at, this.last));
		this.draw();
		if (!this.fits && !this.syncing) {
			this.syncing = true;
			requestAnimationFrame(() => {
				this.syncing = false;
				if (this.fits)
					return;
				this.viewport.scrollTop = Math.round(this.at / (this.last || 1) * this.range);
				this.expected = this.viewport.scrollTop;
			});
		}
	}

	// A scroll of the bar, by the user: its fraction is the top's.  While
	// a move waits for its frame, a scroll is the browser's, which keeps
	// the bar within a spacer the move made shorter, not the user's.
	scrolled() {
		if (this.fits || this.syncing || this.viewport.scrollTop === this.expected)
			return;
		this.expected = undefined;
		this.at = this.viewport.scrollTop / this.range * this.last;
		this.draw();
	}

	// The wheel moves by records, as far as it would move in pixels
	// were the records all laid out; at an end the page scrolls instead.
	wheel(e) {
		if (this.fits)
			return;
		const px = e.deltaY * [1, 16, this.limitPx][e.deltaMode];
		if ((px < 0 && this.at <= 0) || (px > 0 && this.at >= this.last))
			return;
		e.preventDefault();
		this.move(this.at + px / this.height);
	}

	key(e) {
		if (this.fits || e.target !== this.viewport)
			return;
		const screen = Math.max(1, Math.floor(this.limitPx / this.height));
		const by = { ArrowDown: 1, ArrowUp: -1, PageDown: screen, PageUp: -screen }[e.key];
		if (by !== undefined)
			this.move(Math.floor(this.at) + by);
		else if (e.key === 'Home')
			this.move(0);
		else if (e.key === 'End')
			this.move(this.items);
		else
			return;
		e.preventDefault();
	}

	remove() {
		this.observer.disconnect();
		if (this.link?.href)
			URL.revokeObjectURL(this.link.href);
		this.section.remove();
	}
}
