// dealer: its 52 lines, and beside each the card as the 32-bit word the
// program stores.  The words are read from the program's memory, where
// its own fillDeck put them (the export lowlevel_deck_words); the page
// only draws their bits.

import { el } from './records.js';
import { System, command } from './wasi.js';

const CARDS = 52;

// The fields of the word, most significant first: bits 31 to 7 that
// carry nothing, then the colour, suit and face; each with its first and
// last bit numbers, counted from the least significant bit.
const FIELDS = [
	['zero', 31, 7],
	['color', 6, 6],
	['suit', 5, 4],
	['face', 3, 0],
];

// The fields' names under the ruler, each from its field's first bit: a
// name longer than its field has a row of its own, so as to cover none.
const NAMES = [
	{ zero: 'zero', face: 'face' },
	{ suit: 'suit' },
	{ color: 'colour' },
];

// The word in bits, field by field, and in hex, eight digits.
function bits(word) {
	const span = el('span', 'word');
	const digits = word.toString(2).padStart(32, '0');
	for (const [name, high, low] of FIELDS)
		span.append(el('span', `f-${name}`, digits.slice(31 - high, 32 - low)));
	span.append(el('span', 'wordhex', `0x${word.toString(16).padStart(8, '0')}`));
	return span;
}

// The ruler above the words: each bit's number, tens over units, and
// each field's name under its bits.  A screen reader reads the fields'
// names from the paragraph above the deck; the ruler is drawn for the eye.
function ruler(width) {
	const r = el('div', 'ruler');
	r.setAttribute('aria-hidden', 'true');
	r.style.setProperty('--text', width);
	const rows = [
		(n) => String(Math.floor(n / 10)),
		(n) => String(n % 10),
	];
	r.append(el('span', 'empty'), el('span', 'empty'));
	const column = el('span', 'bits');
	for (const digit of rows) {
		const row = el('span', 'row');
		for (const [name, high, low] of FIELDS) {
			let text = '';
			for (let n = high; n >= low; n--)
				text += digit(n);
			row.append(el('span', `f-${name}`, text));
		}
		row.append(el('span', 'wordhex', rows.indexOf(digit) === 0 ? 'hex' : ''));
		column.append(row, el('br'));
	}
	for (const labels of NAMES) {
		const row = el('span', 'row names');
		for (const [name] of FIELDS)
			row.append(el('span', `f-${name}`, labels[name] ?? ''));
		row.append(el('span', 'wordhex', ''));
		column.append(row, el('br'));
	}
	r.append(column);
	return r;
}

// The deck's words, in deck order, from a run of the program's export.
async function deckWords(module) {
	const sys = new System(['dealer'], []);
	const instance = await WebAssembly.instantiate(module, sys.imports());
	sys.memory = instance.exports.memory;
	const at = instance.exports.lowlevel_deck_words();
	const v = new DataView(instance.exports.memory.buffer);
	return Array.from({ length: CARDS }, (_, k) => v.getUint32(at + 4 * k, true));
}

// The program's output, from a run of it as a command.
async function dealerLines(module) {
	const { status, text } = await command(module, ['dealer']);
	return { status, lines: text.split('\n').slice(0, -1) };
}

// Line j of the output is card j / 2 of the first half of the deck for
// an even j and the card 26 places on for an odd one: deal walks the two
// halves side by side.
function cardOfLine(j) {
	return j % 2 === 0 ? j / 2 : CARDS / 2 + (j - 1) / 2;
}

// The deck drawn in a grid: the lines at the left, padded to the longest,
// so that every word's bits and hex start at one left edge.
export async function showDealer(module, list) {
	const [{ status, lines }, words] = await Promise.all([dealerLines(module), deckWords(module)]);
	const width = `${Math.max(...lines.map((l) => l.length)) + 1}ch`;
	list.replaceChildren();
	list.before(ruler(width));
	list.style.setProperty('--text', width);
	lines.forEach((line, j) => {
		const k = cardOfLine(j);
		const li = el('li', 'card');
		li.dataset.card = String(k);
		li.append(el('span', 'text', line), el('span', 'index', `deck[${k}]`), bits(words[k]));
		list.append(li);
	});
	list.dataset.status = String(status);
}
