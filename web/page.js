// The page: gradebook at a console, its record files drawn after every
// step, a record file of the user's drawn on request, and dealer's deck.
//
// How a program waits for input here: it is run again.  A WASI program
// reads its input with a call that must return the bytes, and a page
// cannot block in a call until the user types.  JSPI, which could suspend
// the program there, is in Chromium but not in Firefox ESR, and a worker
// blocked in Atomics.wait needs cross-origin isolation, that is, HTTP
// headers a plain static host does not send.  gradebook, though, is
// deterministic: the same input gives the same output and the same file
// bytes.  So each run starts from the beginning, on fresh in-memory files,
// with every line typed so far; where it would read past them, the read
// throws and the run stops.  Its output then begins with what is on the
// console already, and the rest is shown.  A run takes a few milliseconds,
// so this costs nothing a user can see, and every browser runs the same
// code.
//
// The page takes input from its first moment: lines typed while the
// programs load are kept in the queue of steps, behind the first run, and
// sent in order once it waits.

import { System, command } from './wasi.js';
import { FileView, onceAFrame } from './records.js';
import { Viewer } from './viewer.js';
import { Moments, fileMarks } from './moments.js';
import { showDealer } from './dealer.js';

const FILES = ['Group.dat', 'SortedGroup.dat'];

const $ = (id) => document.getElementById(id);

// A program of the page's folder, or, in the page made one file, the copy
// of it that the file holds (base64, in the script element "embedded").
async function compile(url) {
	const embedded = document.getElementById('embedded');
	if (embedded !== null)
		return WebAssembly.compile(Uint8Array.from(atob(JSON.parse(embedded.textContent)[url]), (c) => c.charCodeAt(0)));
	const response = await fetch(url);
	if (!response.ok)
		throw new Error(`${url}: ${response.status} ${response.statusText}`);
	return WebAssembly.compile(await response.arrayBuffer());
}

// The console: the program's output as it writes it, stdout and stderr
// apart, with the typed text echoed where it was typed.
class Console {
	constructor(pre) {
		this.pre = pre;
		// To the end of the console once a frame: a pasted dialogue is
		// many steps a frame.
		this.scroll = onceAFrame(() => { pre.scrollTop = pre.scrollHeight; });
		this.clear();
	}

	clear() {
		this.pre.replaceChildren();
		this.shown = 0; // bytes of the program's output on the console
		this.decoders = { 1: new TextDecoder(), 2: new TextDecoder() };
	}

	append(className, text) {
		if (text === '')
			return;
		const last = this.pre.lastChild;
		if (last && last.className === className)
			last.textContent += text;
		else
			this.pre.append(Object.assign(document.createElement('span'), { className, textContent: text }));
	}

	// Shows the output of a run past what is shown already: a run's
	// output begins with that of the runs before it.
	show(output) {
		let at = 0;
		for (const { fd, bytes } of output) {
			const from = Math.max(0, this.shown - at);
			at += bytes.length;
			if (from < bytes.length)
				this.append(fd === 2 ? 'err' : 'out', this.decoders[fd].decode(bytes.subarray(from), { stream: true }));
		}
		this.shown = Math.max(this.shown, at);
		this.scroll();
	}

	echo(text) {
		this.append('in', text);
	}
}

// The files of the last run, which a file of the user's can be compared
// with; the viewer works before the programs have loaded.
let runFiles = new Map();
const viewer = new Viewer((name) => runFiles.get(name)?.bytes());

class Gradebook {
	constructor() {
		this.module = null; // once it has loaded
		this.console = new Console($('console'));
		this.input = [];
		this.answers = null; // { name, bytes } of an answers file
		this.kept = 0; // lines typed while the program loads
		this.pending = Promise.resolve();
		this.runs = 0;
		this.views = new Map(); // file name -> FileView
		this.files = new Map(); // those of the last run
		this.before = new Map(); // those of the run before it, before the last step
		this.moments = new Moments({ instantiate: (sys) => this.instantiate(sys), draw: (sys, n, past) => this.draw(sys, n, past) });
	}

	// The first run, once the program has loaded; the steps asked for
	// meanwhile wait behind it.  Where it cannot load, the page cannot
	// start, which main says, and the steps are dropped.
	start(loading) {
		return this.queue(async () => {
			this.module = await loading.catch(() => null);
			if (this.module !== null)
				await this.run();
		});
	}

	// A fresh instance of the program on sys.  The module is compiled
	// already, so instantiating it at once is quick and no browser
	// refuses it; where one does, it is made asynchronously.
	async instantiate(sys) {
		try {
			return new WebAssembly.Instance(this.module, sys.imports());
		} catch (e) {
			if (!(e instanceof RangeError))
				throw e;
			return WebAssembly.instantiate(this.module, sys.imports());
		}
	}

	// One run on the input typed so far: its output shown, its files
	// drawn, and the state of the page set for the next step.
	async run() {
		document.body.dataset.state = 'running';
		const sys = new System(['gradebook'], this.input.slice(), { answers: this.answers?.bytes });
		const result = sys.run(await this.instantiate(sys));
		this.before = this.files;
		this.files = sys.files;
		this.console.show(sys.output);
		this.draw(sys);
		await this.moments.now(sys);
		this.runs++;
		document.body.dataset.runs = String(this.runs);
		const line = $('line');
		if (this.runs === 1)
			performance.mark('first-prompt');
		if (result.waiting) {
			line.disabled = false;
			$('status').textContent = 'gradebook waits for input';
			document.body.dataset.state = 'waiting';
			if (!this.started)
				line.focus();
			this.started = true;
		} else {
			line.disabled = true;
			const from = this.answers === null ? '' : ` on the answers of ${this.answers.name}`;
			$('status').textContent = `gradebook ended${from} with exit status ${result.status}`;
			document.body.dataset.status = String(result.status);
			document.body.dataset.state = 'ended';
			$('again').focus();
		}
	}

	// The record files of sys at position n of its log: now, as the run
	// left them, or past, as they were right after call n; with the marks
	// of fileMarks() (web/moments.js), the view following the record that
	// the step or the call wrote.
	draw(sys, n = sys.calls.length, past = false) {
		runFiles = sys.files;
		for (const name of FILES) {
			const f = sys.files.get(name);
			let view = this.views.get(name);
			if (f === undefined) {
				view?.remove();
				this.views.delete(name);
				continue;
			}
			if (view === undefined) {
				view = new FileView(name, { origin: 'written by this run' });
				this.views.set(name, view);
				$('files').append(view.section);
				if (name === FILES[0] && this.views.has(FILES[1]))
					$('files').prepend(view.section);
			}
			const { bytes, marks, words, cursors, show } = fileMarks(sys, name, { n, past, before: this.before });
			view.update(bytes, marks, { show, words, cursors });
		}
		viewer.runChanged();
	}

	// Runs one after the other, in the order asked.
	queue(step) {
		this.pending = this.pending.then(step).catch((e) => {
			$('status').textContent = `The page failed: ${e.message}`;
			document.body.dataset.state = 'failed';
		});
		return this.pending;
	}

	// A line typed while a run is on is taken after it, so that its
	// echo follows the output before it; after the end it is dropped.
	// While the program loads, the page says how many wait.
	send(chunk, echo) {
		if (document.body.dataset.state === 'loading') {
			this.kept++;
			$('status').textContent = `Loading gradebook: ${this.kept} typed ${this.kept === 1 ? 'line waits' : 'lines wait'} to be sent once it runs`;
		}
		return this.queue(() => {
			if (document.body.dataset.state !== 'waiting')
				return undefined;
			this.console.echo(echo);
			this.input.push(chunk);
			return this.run();
		});
	}

	// Enter: the line and its newline, as a terminal sends it.
	line(text) {
		return this.send(new TextEncoder().encode(`${text}\n`), `${text}\n`);
	}

	// Ctrl-D: the text typed so far without a newline, or on an empty
	// line the end of input.
	end(text) {
		return text === '' ? this.send(null, '') : this.send(new TextEncoder().encode(text), text);
	}

	// A new run from its start, on the terminal, or, given an answers
	// file, on that file as its standard input, as in "gradebook
	// <answers": read as the program reads a file, so that nothing is
	// echoed and no wait has a hint, and its end is the end of input.
	again(answers = null) {
		return this.queue(() => {
			this.input = [];
			this.files = new Map();
			this.answers = answers;
			this.console.clear();
			$('status').textContent = '';
			delete document.body.dataset.status;
			return this.run();
		});
	}
}

function wire(gradebook) {
	const line = $('line');
	$('line-form').addEventListener('submit', (e) => {
		e.preventDefault();
		const text = line.value;
		line.value = '';
		gradebook.line(text);
		line.focus();
	});
	const end = () => {
		const text = line.value;
		line.value = '';
		gradebook.end(text);
		line.focus();
	};
	line.addEventListener('keydown', (e) => {
		if (e.ctrlKey && !e.altKey && (e.key === 'd' || e.key === 'D')) {
			e.preventDefault();
			end();
		}
	});
	// A paste of several lines is those lines, each sent as if typed
	// and Enter pressed, as a terminal takes it; the text around the
	// caret stays around the first line, as a line is sent whole, and
	// the last, with no line end after it, stays in the input.
	line.addEventListener('paste', (e) => {
		const lines = e.clipboardData.getData('text/plain').split(/\r\n|\r|\n/);
		if (lines.length < 2)
			return;
		e.preventDefault();
		const last = lines.pop();
		lines[0] = line.value.slice(0, line.selectionStart) + lines[0] + line.value.slice(line.selectionEnd);
		for (const text of lines)
			gradebook.line(text);
		line.value = last;
	});
	$('eof').addEventListener('click', end);
	$('again').addEventListener('click', () => gradebook.again().then(() => line.focus()));
	// The chooser keeps the name of the answers file it ran on, and a
	// new choice of the same file, changed since or not, runs it again.
	const answers = $('answers');
	answers.addEventListener('click', () => {
		answers.value = '';
	});
	answers.addEventListener('change', async () => {
		const file = answers.files[0];
		if (file !== undefined)
			await gradebook.again({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
	});
}

// The release the page runs, in the programs' own words: the first line
// of each one's --version.
async function showVersions([gradebookModule, dealerModule]) {
	const first = async (module, program) => (await command(module, [program, '--version'])).text.split('\n')[0];
	$('version').textContent = `The programs run here: ${await first(gradebookModule, 'gradebook')} and ` +
		`${await first(dealerModule, 'dealer')}.`;
	document.body.dataset.version = 'shown';
}

// The page takes input at once: the first run is the first step of the
// queue, and what is typed while the programs load waits behind it.
async function main() {
	const gradebook = new Gradebook();
	wire(gradebook);
	window.lowlevel = { gradebook };
	const modules = Promise.all([compile('gradebook.wasm'), compile('dealer.wasm')]);
	const started = gradebook.start(modules.then(([module]) => module));
	const [, dealerModule] = await modules;
	await started;
	try {
		await showDealer(dealerModule, $('deck'));
		document.body.dataset.dealer = 'shown';
	} catch (e) {
		$('deck').textContent = `dealer failed: ${e.message}`;
		document.body.dataset.dealer = 'failed';
	}
	await showVersions(await modules);
}

// What keeps the page from starting is said as index.html says it, with
// what to do where the page was opened from disk.
main().catch((e) => globalThis.cannotStart(e.message));
