// A file of the user's, drawn as records: read, never written nor sent
// anywhere; and two files compared byte for byte, a second file of the
// user's or one of the run's record files, their differences marked in
// both drawings.

import { FileView, RECORD, fieldOf, plural } from './records.js';

const $ = (id) => document.getElementById(id);

// The bytes of a file of the user's read before its first screen is
// drawn: more than a screen holds.
const FIRST = 1 << 16;

// Where a and b differ: the byte ranges [from, to, ...] that differ in
// the length they share, the bytes past it that only the longer one has,
// the records of both that differ, the records that only one has, and the
// first offset that differs, or null when they are equal.
export function compare(a, b) {
	const common = Math.min(a.length, b.length);
	const differ = [];
	let records = 0;
	let counted = -1;
	for (let k = 0; k < common; k++) {
		if (a[k] === b[k])
			continue;
		if (differ.length > 0 && differ[differ.length - 1] === k)
			differ[differ.length - 1] = k + 1;
		else
			differ.push(k, k + 1);
		const r = Math.floor(k / RECORD);
		if (r !== counted) {
			records++;
			counted = r;
		}
	}
	// A record the two share but one has fewer bytes of differs too.
	const shared = Math.ceil(common / RECORD);
	if (a.length !== b.length && common % RECORD !== 0 && counted !== shared - 1)
		records++;
	const longer = a.length > b.length ? 'a' : 'b';
	const only = a.length === b.length ? [] : [common, Math.max(a.length, b.length)];
	let first = differ.length > 0 ? differ[0] : null;
	if (first === null && a.length !== b.length)
		first = common;
	return {
		differ, records, first, longer,
		onlyRecords: Math.ceil(Math.max(a.length, b.length) / RECORD) - shared,
		only: { a: longer === 'a' ? only : [], b: longer === 'b' ? only : [] },
	};
}

// The sentence that says how a and b compare, named as they are shown.
export function comparison(c, a, b, nameA, nameB) {
	if (c.first === null)
		return `${nameA} and ${nameB} are equal: ${a.length} bytes each.`;
	const parts = [];
	if (c.records > 0)
		parts.push(`${plural(c.records, 'record')} ${c.records === 1 ? 'differs' : 'differ'}`);
	if (c.onlyRecords > 0)
		parts.push(`${plural(c.onlyRecords, 'record')} only in ${c.longer === 'a' ? nameA : nameB}`);
	const r = Math.floor(c.first / RECORD);
	const where = c.first < a.length ? `in ${fieldOf(a, c.first)} of ${nameA}` : `past the end of ${nameA}`;
	return `${parts.join('; ')}. The first difference: record ${r}, byte ${c.first % RECORD} ` +
		`(offset ${c.first}), ${where}.`;
}

export class Viewer {
	// runFile(name) gives the bytes of the run's file of that name, or
	// undefined.
	constructor(runFile) {
		this.runFile = runFile;
		this.shown = null; // { view, bytes }
		this.other = null; // { view, bytes, run }: the one compared with, and the run's file it is
		this.wire();
	}

	wire() {
		$('choose').addEventListener('change', (e) => {
			if (e.target.files.length > 0)
				this.view(e.target.files[0]);
		});
		$('compare-file').addEventListener('change', (e) => {
			if (e.target.files.length > 0)
				this.compareFile(e.target.files[0]);
		});
		$('compare-group').addEventListener('click', () => this.compareRun('Group.dat'));
		$('compare-sorted').addEventListener('click', () => this.compareRun('SortedGroup.dat'));
		$('first-difference').addEventListener('click', () => {
			const r = Math.floor(this.first / RECORD);
			this.shown.view.scrollTo(r);
			this.other.view.scrollTo(r);
		});
		document.addEventListener('dragover', (e) => e.preventDefault());
		// A file dropped on the comparison's part of the page is compared
		// with the one shown; anywhere else it is shown.  The chooser
		// then names it, as if it had been chosen.
		document.addEventListener('drop', (e) => {
			e.preventDefault();
			if (e.dataTransfer.files.length === 0)
				return;
			const compared = this.shown !== null && e.target instanceof Node && $('compare').contains(e.target);
			const input = $(compared ? 'compare-file' : 'choose');
			input.files = e.dataTransfer.files;
			if (compared)
				this.compareFile(input.files[0]);
			else
				this.view(input.files[0]);
		});
	}

	// Counts the drawings of the user's files, for whom waits for one.
	drawn() {
		document.body.dataset.files = String(Number(document.body.dataset.files ?? 0) + 1);
	}

	// Shows the user's file.  A large one is drawn from its first bytes
	// at once, and again once it is read whole (an optimization: reading
	// 64 MiB takes longer than drawing a screen of it).
	async view(file) {
		const view = new FileView(file.name, { origin: 'your file', download: false });
		const first = Math.min(file.size, FIRST);
		let head;
		try {
			head = new Uint8Array(await file.slice(0, first).arrayBuffer());
		} catch (e) {
			$('viewer-status').textContent = `${file.name} cannot be read: ${e.message}`;
			return;
		}
		$('viewer-status').textContent = '';
		this.shown?.view.remove();
		this.other?.view.remove();
		this.other = null;
		$('viewed').classList.remove('two');
		$('viewed').append(view.section);
		view.update(head, {}, { size: file.size });
		const shown = { view, bytes: head };
		this.shown = shown;
		$('compare').hidden = false;
		$('comparison').textContent = '';
		$('first-difference').hidden = true;
		$('compare-file').value = '';
		this.runChanged();
		shown.ready = (async () => {
			if (first === file.size)
				return;
			// Once the first screen is painted; as a stream, into the
			// bytes, so that no second copy of them is held.
			await new Promise((painted) => requestAnimationFrame(() => setTimeout(painted)));
			const bytes = new Uint8Array(file.size);
			bytes.set(head);
			const reader = file.slice(first).stream().getReader();
			for (let at = first; ;) {
				const { done, value } = await reader.read();
				if (done)
					break;
				bytes.set(value, at);
				at += value.length;
			}
			shown.bytes = bytes;
			if (this.shown === shown)
				view.update(bytes);
		})().catch((e) => {
			$('viewer-status').textContent = `${file.name} cannot be read past its first ${first} bytes: ${e.message}`;
		});
		await shown.ready;
		this.drawn();
	}

	async compareFile(file) {
		let bytes;
		try {
			bytes = new Uint8Array(await file.arrayBuffer());
		} catch (e) {
			$('viewer-status').textContent = `${file.name} cannot be read: ${e.message}`;
			return;
		}
		await this.shown.ready;
		const name = file.name === this.shown.view.name ? `${file.name} (the second)` : file.name;
		this.against(name, bytes, null);
	}

	async compareRun(file) {
		await this.shown.ready;
		const bytes = this.runFile(file);
		if (bytes !== undefined)
			this.against(`this run's ${file}`, bytes, file);
	}

	// Shows bytes beside the file shown, the two compared; run is the
	// name of the run's file they are, or null.
	against(name, bytes, run) {
		if (this.other?.view.name !== name) {
			this.other?.view.remove();
			const view = new FileView(name, { origin: run ? 'as the run has it now' : 'your second file', download: false });
			$('viewed').append(view.section);
			this.other = { view };
		}
		Object.assign(this.other, { bytes, run });
		$('viewed').classList.add('two');
		const a = this.shown.bytes;
		const c = compare(a, bytes);
		this.shown.view.update(a, { differ: c.differ, only: c.only.a });
		this.other.view.update(bytes, { differ: c.differ, only: c.only.b });
		this.first = c.first;
		$('comparison').textContent = comparison(c, a, bytes, this.shown.view.name, name);
		$('first-difference').hidden = c.first === null;
		this.drawn();
	}

	// After a run: the buttons for the run's files, and a comparison
	// with one of them drawn anew.
	runChanged() {
		for (const [id, name] of [['compare-group', 'Group.dat'], ['compare-sorted', 'SortedGroup.dat']])
			$(id).disabled = this.runFile(name) === undefined;
		if (this.other?.run) {
			const bytes = this.runFile(this.other.run);
			if (bytes === undefined) {
				this.other.view.remove();
				this.other = null;
				$('viewed').classList.remove('two');
				$('comparison').textContent = '';
				$('first-difference').hidden = true;
				this.shown.view.update(this.shown.bytes);
			} else {
				this.against(this.other.view.name, bytes, this.other.run);
			}
		}
	}
}
