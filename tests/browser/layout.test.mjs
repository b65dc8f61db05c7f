// The page's layout (LOWLEVEL_BROWSER: chromium or firefox): from 1000
// pixels up, the console and the call log stand beside the record files,
// which keep their place while the page scrolls along the console and the
// log; narrower, all of it stacks, in the order of the page: the console,
// its input, the calls and the descriptors, then the files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { give, open, suite } from './browser.mjs';

const PARTS = ['#console', '#line', '#status', '#moment', '#log', '#descriptors', '#files'];

// The boxes of the parts, and of the files' column and legend, as the
// window shows them, scrolled to y.
function boxes(page, y) {
	return page.evaluate(async (parts, y) => {
		window.scrollTo(0, y);
		await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
		const box = (s) => {
			const b = document.querySelector(s).getBoundingClientRect();
			return { left: b.left, right: b.right, top: b.top, bottom: b.bottom };
		};
		return {
			parts: Object.fromEntries(parts.map((s) => [s, box(s)])),
			column: box('.drawn'), legend: box('#legend'), records: box('#files .viewport'),
			scrolled: window.scrollY, height: window.innerHeight, wide: document.documentElement.scrollWidth,
			overflow: Math.max(...[...document.querySelectorAll('#files .viewport')].map((v) => v.scrollWidth - v.clientWidth)),
		};
	}, PARTS, y);
}

suite('the layout', (env) => {
	for (const width of [1280, 1100, 1000, 999, 360]) {
		const beside = width >= 1000;
		test(`${width} pixels wide: ${beside ? 'the files beside the console and the log, in view as it scrolls' : 'stacked'}`, async () => {
			const page = await open(env.browser, env.url, { width, height: 800 });
			// Three students and a change: Group.dat drawn.
			await give(page, ['3', 'Ada Lovelace', '9.5', 'Bob', '7', 'Cy', '6', '0', 'y', '1', 'Bo', '8', 'y']);
			const top = await boxes(page, 0);
			const { parts } = top;
			const files = parts['#files'];
			assert.ok(top.wide <= width, `the page is ${top.wide} pixels wide`);
			assert.ok(top.overflow <= 1, `the records are ${top.overflow} pixels wider than their view`);
			if (beside) {
				for (const s of PARTS.slice(0, -1)) {
					assert.ok(parts[s].right <= files.left, `${s} is not at the left of the files`);
					assert.ok(parts[s].top < parts[s].bottom, `${s} is not drawn`);
				}
				assert.ok(files.top < parts['#console'].bottom, 'the files do not begin beside the console');
				// The legend is above the records, in their column.
				assert.ok(top.legend.bottom <= top.records.top && top.legend.left >= top.column.left, 'the legend is not above the records');
				// Scrolled along the console and the log, the files stay
				// where they were, whole in the window.
				const by = (parts['#descriptors'].bottom + top.scrolled) - top.height;
				assert.ok(by > 100, `the page scrolls ${by} pixels only`);
				const down = await boxes(page, by);
				assert.ok(Math.abs(down.scrolled - by) <= 1, `the page scrolled to ${down.scrolled}, not ${by}`);
				assert.ok(Math.abs(down.parts['#console'].top - (parts['#console'].top - by)) <= 1, 'the console did not scroll');
				assert.ok(down.column.top >= -1 && down.column.top <= Math.max(1, top.column.top), `the files' column is at ${down.column.top}`);
				assert.ok(down.column.bottom <= down.height + 1, `the files' column ends below the window, at ${down.column.bottom}`);
				assert.ok(down.records.top >= 0 && down.records.top < down.height, 'the records left the window');
			} else {
				// One column, in the page's order, at one left edge.
				for (let k = 1; k < PARTS.length; k++) {
					assert.ok(parts[PARTS[k - 1]].bottom <= parts[PARTS[k]].top + 1,
						`${PARTS[k - 1]} does not come before ${PARTS[k]}`);
				}
				for (const s of ['#console', '#log', '#files'])
					assert.ok(Math.abs(parts[s].left - files.left) <= 1, `${s} does not begin at the files' left edge`);
				// The files scroll with the page.
				const down = await boxes(page, 400);
				assert.ok(Math.abs(down.parts['#files'].top - (files.top - down.scrolled)) <= 1, 'the files stay as the page scrolls');
			}
			await page.close();
		});
	}
});
