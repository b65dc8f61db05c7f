// Draws a record file: one row per record, with its position and
// offset, its bytes in hex and as characters, each byte marked by what it
// is (a character of the name, the name's zero byte, a byte after it that
// carries no meaning, a byte of the average), and the average decoded.
// The bytes drawn are the ones given, those of the file; nothing here
// makes them up.  The layout is not written here either: the file is read
// by the parser that the Kaitai Struct compiler makes of the record file's
// description (formats/record-file.ksy), RecordFile.js, on its runtime,
// KaitaiStream.js, which the page loads before its modules.

const { KaitaiStream, RecordFile } = globalThis;

// The bytes of a record, as the parser reads one: the position its
// reading of a record of zeros ends at.
const RECORD = new RecordFile.Record(new KaitaiStream(new ArrayBuffer(1024)))._io.pos;

// An element of the page, with its class and text when they are given.
export function el(tag, className, text) {
	const e = document.createElement(tag);
	if (className)
		e.className = className;
	if (text !== undefined)
		e.textContent = text;
	return e;
}

function hex(n, width) {
	return n.toString(16).padStart(width, '0');
}

// What each byte of a record is, from its fields: the name's bytes up to
// its zero byte, that byte, the bytes after it in the name field, and the
// average after the field.  A name field with no zero byte is all name.
function kinds(bytes, fields) {
	const name = fields.name.length;
	const field = fields.nameField.length;
	return Array.from(bytes, (b, k) => {
		if (k >= field)
			return 'avg';
		if (k < name)
			return 'name';
		return k === name ? 'nul' : 'rest';
	});
}

// A byte as a character: printable ASCII as itself, anything else as a
// dot, as xxd shows it.
function printable(b) {
	return b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.';
}

// The average decoded: its value, sign, exponent and mantissa as the
// parser reads them, its four bytes as the file holds them, least
// significant first, and the 32-bit word they make.
function average(whole, fields) {
	const at = fields.nameField.length;
	const stored = Array.from(whole.subarray(at, at + 4), (b) => hex(b, 2)).join(' ');
	const { sign, exponent, mantissa } = fields;
	const p = el('p', 'decoded');
	let power = '';
	if (exponent !== 0 && exponent !== 0xff)
		power = ` (${exponent} − 127 = ${exponent - 127})`;
	p.append(
		el('span', 'value', `average ${fields.average}`),
		' = ',
		el('span', 'sign', `sign ${sign}`),
		' ',
		el('span', 'exponent', `exponent ${exponent.toString(2).padStart(8, '0')}${power}`),
		' ',
		el('span', 'mantissa', `mantissa ${mantissa.toString(2).padStart(23, '0')}`),
		el('br'),
		el('span', 'order', `bytes ${at}–${at + 3}: ${stored}, least significant first: word 0x${hex(fields.averageBits, 8)}`),
	);
	return p;
}

// The records of a file as the parser reads them, each its bytes and its
// fields.  A short record at the end is read as the listing reads it: its
// missing bytes as zeros (whole holds them so).
function parse(bytes) {
	const file = new RecordFile(new KaitaiStream(bytes.slice().buffer));
	const records = file.records.map((fields, k) => ({ bytes: file._raw_records[k], whole: file._raw_records[k], fields }));
	if (file.shortRecord !== undefined) {
		const whole = new Uint8Array(RECORD);
		whole.set(file.shortRecord);
		records.push({ bytes: file.shortRecord, whole, fields: new RecordFile.Record(new KaitaiStream(whole.buffer)) });
	}
	return records;
}

// One record at position k: its bytes from the file, and its fields.
function recordRow({ bytes, whole, fields }, k, marked) {
	const li = el('li', 'record');
	const short = bytes.length < RECORD;
	if (short)
		li.classList.add('short');
	if (marked)
		li.classList.add('written');
	const where = el('p', 'where');
	where.append(
		el('span', 'position', `${k}.`),
		` offset ${k * RECORD} (0x${hex(k * RECORD, 4)})`,
	);
	if (short)
		where.append(' ', el('span', 'short-label', `short record: ${bytes.length} of 64 bytes`));
	if (marked)
		where.append(' ', el('span', 'mark', 'written by the last step'));
	li.append(where);

	const grid = el('div', 'bytes');
	grid.setAttribute('aria-hidden', 'true');
	const kind = kinds(bytes, fields);
	for (let line = 0; line < bytes.length; line += 16) {
		const row = el('div', 'line');
		const h = el('span', 'hex');
		const c = el('span', 'chars');
		row.append(el('span', 'at', `+${hex(line, 2)}`), h, c);
		for (let k2 = line; k2 < Math.min(line + 16, bytes.length); k2++) {
			h.append(el('span', `b b-${kind[k2]}`, hex(bytes[k2], 2)));
			c.append(el('span', `c b-${kind[k2]}`, printable(bytes[k2])));
		}
		grid.append(row);
	}
	li.append(grid);

	const name = new TextDecoder().decode(fields.name);
	const nul = kind.indexOf('nul');
	const rest = kind.filter((x) => x === 'rest').length;
	li.append(average(whole, fields));
	let summary = `Record ${k}, offset ${k * RECORD}: name "${name}"`;
	if (nul >= 0)
		summary += `, its zero byte at ${nul}, ${rest} bytes after it that carry no meaning`;
	summary += `, average ${fields.average}`;
	if (short)
		summary += `; a short record of ${bytes.length} bytes`;
	if (marked)
		summary += '; written by the last step';
	li.setAttribute('aria-label', summary);
	return li;
}

// A record file drawn in a section headed by its name and size, with a
// link that downloads its very bytes.  update() draws it anew; a record
// whose bytes and mark are as they were keeps its row (an optimization: a
// step changes a record or two, and a class of 30 has 3,840 bytes drawn).
export class FileView {
	constructor(name) {
		this.name = name;
		this.section = el('section', 'file');
		this.section.dataset.name = name;
		this.head = el('h3', '', name);
		this.size = el('span', 'size');
		this.head.append(' ', this.size);
		this.link = el('a', 'download', `Download ${name}`);
		this.link.download = name;
		this.list = el('ol', 'records');
		this.list.setAttribute('aria-label', `records of ${name}`);
		this.section.append(this.head, this.link, this.list);
		this.rows = []; // { key, li } of each record drawn
	}

	// marked(k) says whether record k is one that the last step wrote.
	update(bytes, marked = () => false) {
		const whole = Math.floor(bytes.length / RECORD);
		const part = bytes.length % RECORD;
		let size = `${bytes.length} bytes, ${whole} record${whole === 1 ? '' : 's'}`;
		if (part)
			size += ` and a short one of ${part} bytes`;
		this.size.textContent = size;
		if (this.link.href)
			URL.revokeObjectURL(this.link.href);
		this.link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
		const records = parse(bytes);
		const count = records.length;
		for (let k = 0; k < count; k++) {
			const key = `${marked(k)} ${records[k].bytes.join(',')}`;
			const old = this.rows[k];
			if (old !== undefined && old.key === key)
				continue;
			const li = recordRow(records[k], k, marked(k));
			if (old === undefined)
				this.list.append(li);
			else
				old.li.replaceWith(li);
			this.rows[k] = { key, li };
		}
		for (const { li } of this.rows.splice(count))
			li.remove();
	}

	remove() {
		if (this.link.href)
			URL.revokeObjectURL(this.link.href);
		this.section.remove();
	}
}
