// Draws a record file: one row per 64-byte record, record k at byte
// k * 64, with its position and offset, its bytes in hex and as
// characters, each byte marked by what it is (a character of the name,
// the name's zero byte, a byte after it that carries no meaning, a byte of
// the average), and the average decoded.  The bytes drawn are the ones
// given, those of the file; nothing here makes them up.

export const RECORD = 64;
const NAME = 60; // the name field, then the four bytes of the average

function el(tag, className, text) {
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

// What each byte of a record is: the name's characters up to its zero
// byte, that byte, the bytes after it, and the average.  A name field
// with no zero byte is all name.
function kinds(bytes) {
	const nul = bytes.subarray(0, NAME).indexOf(0);
	return Array.from(bytes, (b, k) => {
		if (k >= NAME)
			return 'avg';
		if (nul < 0 || k < nul)
			return 'name';
		return k === nul ? 'nul' : 'rest';
	});
}

// A byte as a character: printable ASCII as itself, anything else as a
// dot, as xxd shows it.
function printable(b) {
	return b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : '.';
}

// The name as the listing reads it, up to the zero byte, as UTF-8.
function nameOf(bytes) {
	const field = bytes.subarray(0, NAME);
	const nul = field.indexOf(0);
	return new TextDecoder().decode(nul < 0 ? field : field.subarray(0, nul));
}

// The average decoded: its four bytes as the file holds them, least
// significant first, the 32-bit word they make, its sign, exponent and
// mantissa bits, and its value.  Bytes that a short record lacks read as
// zero, as they do for the listing.
function average(bytes) {
	const four = new Uint8Array(4);
	four.set(bytes.subarray(NAME, NAME + 4));
	const v = new DataView(four.buffer);
	const word = v.getUint32(0, true);
	const value = v.getFloat32(0, true);
	const sign = word >>> 31;
	const exponent = (word >>> 23) & 0xff;
	const mantissa = word & 0x7fffff;
	const p = el('p', 'decoded');
	const stored = Array.from(four, (b) => hex(b, 2)).join(' ');
	let power = '';
	if (exponent !== 0 && exponent !== 0xff)
		power = ` (${exponent} − 127 = ${exponent - 127})`;
	p.append(
		el('span', 'value', `average ${value}`),
		' = ',
		el('span', 'sign', `sign ${sign}`),
		' ',
		el('span', 'exponent', `exponent ${exponent.toString(2).padStart(8, '0')}${power}`),
		' ',
		el('span', 'mantissa', `mantissa ${mantissa.toString(2).padStart(23, '0')}`),
		el('br'),
		el('span', 'order', `bytes 60–63: ${stored}, least significant first: word 0x${hex(word, 8)}`),
	);
	return { p, value };
}

// One record: its bytes, from the file, at position k.
function recordRow(bytes, k, marked) {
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
	const kind = kinds(bytes);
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

	const name = nameOf(bytes);
	const nul = kind.indexOf('nul');
	const rest = kind.filter((x) => x === 'rest').length;
	const { p, value } = average(bytes);
	li.append(p);
	let summary = `Record ${k}, offset ${k * RECORD}: name "${name}"`;
	if (nul >= 0)
		summary += `, its zero byte at ${nul}, ${rest} bytes after it that carry no meaning`;
	summary += `, average ${value}`;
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
		const count = Math.ceil(bytes.length / RECORD);
		for (let k = 0; k < count; k++) {
			const record = bytes.subarray(k * RECORD, (k + 1) * RECORD);
			const key = `${marked(k)} ${record.join(',')}`;
			const old = this.rows[k];
			if (old !== undefined && old.key === key)
				continue;
			const li = recordRow(record, k, marked(k));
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
