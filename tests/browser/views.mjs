// What the browser tests share about the files: the record files as the
// page draws them, read back from its elements, record by record, through
// each view's own "Go to" form, as only the records on screen are drawn.
import assert from 'node:assert/strict';

// The files the page drew in where, by name: each with its download
// link's name and bytes (or null when it has none), its heading, its
// word of doubt, and the records drawn, as read from the elements of
// each record: its bytes in hex (the missing ones left out), the kind of
// each byte, the texts of its lines, and its marks; a run of folded
// records is { fold: [first, count] }.  only, when given, lists the
// records to look at; else every record is.
export function pageFiles(page, where = '#files', only = null) {
	return page.evaluate(async (where, only) => {
		const out = {};
		for (const section of document.querySelectorAll(`${where} section.file`)) {
			const link = section.querySelector('a.download');
			const viewport = section.querySelector('.viewport');
			const form = section.querySelector('form.jump');
			const go = (k) => {
				form.querySelector('input').value = String(k);
				form.querySelector('select').value = 'record';
				form.requestSubmit();
			};
			const top = Number(viewport.dataset.first);
			const count = Number(section.querySelector('li[aria-setsize]')?.getAttribute('aria-setsize') ?? 0);
			const records = [];
			const wanted = only ?? Array.from({ length: count }, (_, k) => k);
			for (const k of wanted) {
				if (records[k] !== undefined)
					continue;
				if (!(Number(viewport.dataset.first) <= k && k <= Number(viewport.dataset.last)))
					go(k);
				for (const li of section.querySelectorAll('li.record, li.fold')) {
					const r = Number(li.dataset.record);
					if (li.classList.contains('fold')) {
						for (let j = 0; j < Number(li.dataset.count); j++)
							records[r + j] = { fold: [r, Number(li.dataset.count)], text: li.textContent };
						continue;
					}
					const cells = [...li.querySelectorAll('.b')];
					records[r] = {
						bytes: cells.filter((b) => !b.classList.contains('b-missing')).map((b) => parseInt(b.textContent, 16)),
						kinds: cells.map((b) => b.className.match(/\bb-(\w+)/)[1]).join(' '),
						groups: cells.map((b) => ['u8', 'cut', 'differ', 'target'].filter((c) => b.classList.contains(c)).join('+')),
						chars: [...li.querySelectorAll('.c')].map((c) => c.textContent),
						where: li.querySelector('.where').textContent,
						name: li.querySelector('.name-text').textContent,
						decoded: li.querySelector('.decoded').textContent,
						label: li.getAttribute('aria-label'),
						short: li.classList.contains('short'),
						written: li.classList.contains('written'),
					};
				}
			}
			if (!(Number(viewport.dataset.first) <= top && top <= Number(viewport.dataset.last)))
				go(top);
			let bytes = null;
			if (link)
				bytes = Array.from(new Uint8Array(await (await fetch(link.href)).arrayBuffer()));
			out[section.dataset.name] = {
				download: link?.download ?? null,
				bytes,
				head: section.querySelector('h3').textContent,
				doubt: section.querySelector('.doubt').hidden ? null : section.querySelector('.doubt').textContent,
				count,
				records,
				written: records.flatMap((r, k) => (r?.written ? [k] : [])),
			};
		}
		return out;
	}, where, only);
}

// Every record drawn holds the file's bytes of its place, and only the
// last one may be short; a folded record is equal to the one before it.
export function assertDrawn(file, bytes) {
	assert.equal(file.count, Math.ceil(bytes.length / 64));
	for (let k = 0; k < file.count; k++) {
		const expected = Array.from(bytes.subarray(k * 64, k * 64 + 64));
		const r = file.records[k];
		if (r.fold) {
			assert.ok(k > 0 && k >= r.fold[0], `record ${k} folded into a run that does not hold it`);
			assert.deepEqual(expected, Array.from(bytes.subarray(k * 64 - 64, k * 64)), `record ${k} is folded but differs`);
			continue;
		}
		assert.deepEqual(r.bytes, expected, `record ${k} is drawn with other bytes`);
		assert.equal(r.short, expected.length < 64, `record ${k}`);
	}
}

// The page's count of the user's files drawn (each shown or compared).
function drawn(page) {
	return page.evaluate(() => Number(document.body.dataset.files ?? 0));
}

// Waits until step() has made the page draw a file of the user's.
export async function drawing(page, step) {
	const before = await drawn(page);
	await step();
	await page.waitForFunction((n) => Number(document.body.dataset.files ?? 0) > n, { polling: 10, timeout: 20000 }, before);
}

// Drops a file of these bytes, named name, on the element of selector, as
// a user drags one from a file manager, and waits until it is drawn.
export function drop(page, selector, name, bytes) {
	return drawing(page, () => page.evaluate((selector, name, data) => {
		const drop = new DataTransfer();
		drop.items.add(new File([new Uint8Array(data)], name));
		document.querySelector(selector).dispatchEvent(new DragEvent('drop', { dataTransfer: drop, bubbles: true }));
	}, selector, name, Array.from(bytes)));
}

// The marks of the run's files as the page draws them, read from every
// record through each view's "Go to" form: by file, the byte offsets
// drawn changed, moved (by the call shown), as holes and with a cursor,
// each record's labels by its number, the records marked written, and
// the words on the offsets at or past the end of the file.  A folded
// record bears the marks of the record before the fold, whole, as only
// records that bear the same are folded.
export function marksDrawn(page) {
	return page.evaluate(() => {
		const out = {};
		for (const section of document.querySelectorAll('#files section.file')) {
			const form = section.querySelector('form.jump');
			const viewport = section.querySelector('.viewport');
			const file = { changed: [], moved: [], hole: [], cursor: [], labels: {}, written: [] };
			const count = Number(section.querySelector('li[aria-setsize]')?.getAttribute('aria-setsize') ?? 0);
			const seen = new Set();
			const folds = [];
			for (let k = 0; k < count; k++) {
				if (seen.has(k))
					continue;
				if (!(Number(viewport.dataset.first) <= k && k <= Number(viewport.dataset.last))) {
					form.querySelector('input').value = String(k);
					form.querySelector('select').value = 'record';
					form.requestSubmit();
				}
				for (const li of section.querySelectorAll('li.record, li.fold')) {
					const r = Number(li.dataset.record);
					if (seen.has(r))
						continue;
					if (li.classList.contains('fold')) {
						for (let j = 0; j < Number(li.dataset.count); j++)
							seen.add(r + j);
						folds.push([r, Number(li.dataset.count)]);
						if (li.classList.contains('written'))
							file.written.push(...Array.from({ length: Number(li.dataset.count) }, (_, j) => r + j));
						continue;
					}
					seen.add(r);
					[...li.querySelectorAll('.b')].forEach((b, j) => {
						for (const mark of ['changed', 'moved', 'hole', 'cursor']) {
							if (b.classList.contains(mark))
								file[mark].push(r * 64 + j);
						}
					});
					file.labels[r] = [...li.querySelectorAll('.where > span:not(.position)')].map((s) => s.textContent);
					if (li.classList.contains('written'))
						file.written.push(r);
				}
			}
			for (const [r, n] of folds) {
				for (const mark of ['changed', 'moved', 'hole']) {
					const before = file[mark].filter((at) => at >= r * 64 - 64 && at < r * 64);
					for (let j = 1; j <= n; j++)
						file[mark].push(...before.map((at) => at + 64 * j));
				}
				// Copies: Firefox's protocol hands a value met twice back
				// once.
				for (let j = 0; j < n; j++)
					file.labels[r + j] = [...file.labels[r - 1]];
			}
			for (const mark of ['changed', 'moved', 'hole', 'cursor'])
				file[mark].sort((a, b) => a - b);
			file.written.sort((a, b) => a - b);
			const ends = section.querySelector('.cursor-end');
			file.ends = ends.hidden ? '' : ends.innerText;
			out[section.dataset.name] = file;
		}
		return out;
	});
}
