// dealer: its 52 lines, and beside each the card as the 32-bit word the
// program stores.  The words are read from the program's memory, where
// its own fillDeck put them (the export lowlevel_deck_words); the page
// only draws their bits.

import { el } from './records.js';
import { System } from './wasi.js';

const CARDS = 52;

// The word's 32 bits, most significant first: bits 31 to 7 that carry
// nothing, then the colour, suit and face fields.
function bits(word) {
	const span = el('span', 'word');
	const digits = word.toString(2).padStart(32, '0');
	const fields = [
		['zero', 0, 25],
		['color', 25, 26],
		['suit', 26, 28],
		['face', 28, 32],
	];
	for (const [name, from, to] of fields)
		span.append(el('span', `f-${name}`, digits.slice(from, to)));
	span.append(el('span', 'wordhex', ` 0x${word.toString(16).padStart(8, '0')}`));
	return span;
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
	const sys = new System(['dealer'], []);
	const instance = await WebAssembly.instantiate(module, sys.imports());
	const { status } = sys.run(instance);
	const text = new TextDecoder().decode(sys.outputBytes());
	return { status, lines: text.split('\n').slice(0, -1) };
}

// Line j of the output is card j / 2 of the first half of the deck for
// an even j and the card 26 places on for an odd one: deal walks the two
// halves side by side.
function cardOfLine(j) {
	return j % 2 === 0 ? j / 2 : CARDS / 2 + (j - 1) / 2;
}

export async function showDealer(module, list) {
	const [{ status, lines }, words] = await Promise.all([dealerLines(module), deckWords(module)]);
	list.replaceChildren();
	lines.forEach((line, j) => {
		const k = cardOfLine(j);
		const li = el('li', 'card');
		li.dataset.card = String(k);
		li.append(el('span', 'text', line), ' ', el('span', 'index', `deck[${k}]`), ' ', bits(words[k]));
		list.append(li);
	});
	list.dataset.status = String(status);
}
