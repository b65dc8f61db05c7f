// dealer's deck as the page draws it (LOWLEVEL_BROWSER: chromium or
// firefox), at 1280 and 360 pixels: the 52 words in one grid, their bits
// and their hex each at one left edge, under a ruler of the bit numbers
// 31 to 0 whose columns are the bits', with the three fields named; each
// word in hex, eight digits, the value of its bits.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { open, suite } from './browser.mjs';

suite("dealer's words", (env) => {
	for (const width of [1280, 360]) {
		test(`the words in a grid under a ruler, ${width} pixels wide`, async () => {
			const page = await open(env.browser, env.url, { width, height: 800 });
			await page.waitForFunction(() => document.body.dataset.dealer === 'shown');
			const drawn = await page.evaluate(() => {
				const left = (e) => e.getBoundingClientRect().left;
				const fields = (row) => ['f-zero', 'f-color', 'f-suit', 'f-face', 'wordhex']
					.map((c) => row.querySelector(`.${c}`));
				return {
					cards: [...document.querySelectorAll('#deck li.card')].map((li) => {
						const word = fields(li.querySelector('.word'));
						return { bits: word.slice(0, 4).map((e) => e.textContent), hex: word[4].textContent, lefts: word.map(left),
							right: li.getBoundingClientRect().right };
					}),
					ruler: [...document.querySelectorAll('.ruler .row')].map((row) => ({
						texts: fields(row).map((e) => e.textContent), lefts: fields(row).slice(0, 4).map(left),
					})),
					width: document.documentElement.scrollWidth,
				};
			});
			assert.equal(drawn.cards.length, 52);
			assert.ok(drawn.width <= width, `the page is ${drawn.width} pixels wide`);
			for (const c of drawn.cards) {
				assert.match(c.hex, /^0x[0-9a-f]{8}$/);
				assert.equal(parseInt(c.bits.join(''), 2), parseInt(c.hex, 16));
			}
			// One left edge, to a pixel, for each field and the hex.
			for (let f = 0; f < 5; f++) {
				const lefts = drawn.cards.map((c) => c.lefts[f]);
				assert.ok(Math.max(...lefts) - Math.min(...lefts) <= 1, `field ${f} starts at ${Math.min(...lefts)} to ${Math.max(...lefts)}`);
			}
			// The ruler: tens over units, 31 to 0, in the bits' columns,
			// and the names of the fields, each from its first bit.
			const [tens, units, ...names] = drawn.ruler;
			assert.equal(tens.texts.slice(0, 4).join(''), '33222222222211111111110000000000');
			assert.equal(units.texts.slice(0, 4).join(''), '10987654321098765432109876543210');
			for (const row of drawn.ruler) {
				for (let f = 0; f < 4; f++)
					assert.ok(Math.abs(row.lefts[f] - drawn.cards[0].lefts[f]) <= 1, `the ruler's field ${f} is not over the bits'`);
			}
			assert.deepEqual(names.map((r) => r.texts.slice(0, 4)),
				[['zero', '', '', 'face'], ['', '', 'suit', ''], ['', 'colour', '', '']]);
			await page.close();
		});
	}
});
