// The page's call log in a real browser (LOWLEVEL_BROWSER: chromium or
// firefox), against strace of the Linux gradebook run at a terminal on the
// same input (browser.mjs's linux(), at-a-terminal --strace), for scripted dialogues:
// the calls on the record files in the downloaded gradebook.strace are
// those strace shows, call for call: the same call, file, flags, offsets,
// whences, counts and results, a descriptor compared through the file it
// names, strace's mode argument left out.  Every line of the page's log
// is a call in strace's form.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { give, linux, open, suite } from './browser.mjs';
import { FILE_LIMIT_KIB, downloadedLog, parseLine, recordCalls } from './strace.mjs';

const student = (k) => `Student ${k}`;
const classOf = (n) => [String(n), ...Array.from({ length: n }, (_, k) => [student(k), `${(k * 37) % 100 / 10}`]).flat()];
const created = ['1', 'Ada', '5', '0'];
const changing = [...created, 'y', '0', 'Bo'];
const DIALOGUES = {
	creation: ['2', 'Ada Lovelace', '5.5', 'Bob', '7', '0', 'n', ''],
	addition: ['1', 'Ada', '5', '2', 'Bob', '6', 'Cy', '7.5', 'n', ''],
	'changes past the end': ['1', 'Ada', '5', '0', 'y', '4', 'Dan', '6', 'Y', '2', 'Zoë', '4', 'y', '0', 'Ada', '-1', 'n', ''],
	'refused answers': ['two', '2', 'Ann', 'five', '5', 'Ben', '6.5', '99999999999', '0', 'y', 'x', '-1',
		'99999999999', '1', 'Bo', 'seven', '7', 'n', ''],
	'end of input at the count': [],
	'end of input at a name': ['2'],
	'end of input at an average': ['2', 'Ada'],
	'end of input within a line': ['1', { eof: 'Ad' }],
	'end of input at the first reply': created,
	'end of input at a student number': [...created, 'y'],
	'end of input at a new name': [...created, 'y', '0'],
	'end of input at a new average': changing,
	'end of input at a further reply': [...changing, '6'],
	'end of input at the pause after the changes': [...created, ''],
	'end of input at the pause after the sort': [...created, 'n'],
	'a class of 150': [...classOf(150), '0', 'n', ''],
	// A write that ends at 1 MiB, the most a file holds on the page and
	// under Linux's ulimit -f 1024, and one that begins there, past it.
	'a write up to the file size limit': [...created, 'y', '16383', 'Bo', '6', 'n', ''],
	'a file size limit': [...created, 'y', '16384', 'Bo', '6'],
};

suite('the call log', (env) => {
	for (const [title, steps] of Object.entries(DIALOGUES)) {
		test(`${title}: the record files' calls are strace's of Linux`, async () => {
			const page = await open(env.browser, env.url);
			const run = await give(page, steps);
			const log = await downloadedLog(page);
			const expected = linux(run.chunks, { strace: true, fileLimit: FILE_LIMIT_KIB });
			assert.equal(run.status, expected.status);
			const calls = recordCalls(log).map((c) => c.text);
			assert.deepEqual(calls, recordCalls(expected.trace).map((c) => c.text));
			if (steps.length > 0)
				assert.match(calls[0], /^openat\(AT_FDCWD, "Group\.dat", O_WRONLY\|O_CREAT\|O_TRUNC\) = Group\.dat$/);
			if (steps === DIALOGUES['a file size limit'])
				assert.equal(calls.at(-1), 'write(Group.dat, …, 64) = -1 EFBIG (File too large)');
			if (steps === DIALOGUES['a write up to the file size limit'])
				assert.ok(calls.includes('lseek(Group.dat, 1048512, SEEK_SET) = 1048512') && calls.includes('write(Group.dat, …, 64) = 64'));
			// Every line of the page's log is a call in strace's form.
			const lines = log.split('\n');
			assert.equal(lines.pop(), '');
			assert.deepEqual(lines.filter((l) => parseLine(l) === null), []);
			await page.close();
		});
	}
});
