// The system a WASI program of this project runs on in the page: the
// calls of WASI preview 1 that gradebook and dealer import, over files
// kept in memory.  A run starts from no files at all and from the input
// that has been typed, and the page reads back what the program wrote:
// its console text, the bytes of each file, and which records the last
// step wrote.
//
// Descriptors 0, 1 and 2 are a terminal, as a console would be, but for
// a run on an answers file, whose standard input is that file, as in
// "gradebook <answers"; 3 is the working directory, the one a relative
// name is opened in.  Files are numbered from 4.  A read of the terminal when no typed line is waiting
// throws Waiting: the page runs the program again, from its start, once
// the next line is typed (web/page.js says why).

const ERRNO = {
	SUCCESS: 0,
	BADF: 8,
	EXIST: 20,
	FBIG: 22,
	INVAL: 28,
	ISDIR: 31,
	NOENT: 44,
	NOSYS: 52,
	NOTDIR: 54,
	SPIPE: 70,
};
const FILETYPE = { CHARACTER_DEVICE: 2, DIRECTORY: 3, REGULAR_FILE: 4 };
const OFLAGS = { CREAT: 1, DIRECTORY: 2, EXCL: 4, TRUNC: 8 };
const FDFLAGS_APPEND = 1;
const RIGHTS = { FD_READ: 1n << 1n, FD_SEEK: 1n << 2n, FD_TELL: 1n << 5n, FD_WRITE: 1n << 6n };
const ALL_RIGHTS = (1n << 30n) - 1n;

// A file of the page holds at most this much: a student number far past
// the end would otherwise ask the browser for up to 2 GiB.  A write past
// it fails with EFBIG, as at a file size limit.
export const FILE_LIMIT = 1 << 20;

// Thrown by a read of the terminal that would wait for the user.
export class Waiting extends Error {}

// Thrown by proc_exit: the program has ended with this status.
export class Exit extends Error {
	constructor(status) {
		super(`exit status ${status}`);
		this.status = status;
	}
}

// The inodes of the terminal and of the working directory; each file has
// one of its own after them, so that a program can tell its files from its
// standard streams, as it can by device and inode on POSIX.
const TERMINAL_INODE = 1n;
const DIRECTORY_INODE = 2n;
let nextInode = 3n;

// One file: its bytes are data[0 .. size), at first those given.  written
// holds, by record position, the step in which each record was last
// written to.
class MemoryFile {
	constructor(bytes = new Uint8Array(0)) {
		this.ino = nextInode++;
		this.data = new Uint8Array(Math.max(256, bytes.length));
		this.data.set(bytes);
		this.size = bytes.length;
		this.written = new Map();
	}

	bytes() {
		return this.data.slice(0, this.size);
	}

	// Makes room for end bytes; the bytes between the old size and a
	// later write read as zero, as a file's hole does.
	reserve(end) {
		if (end <= this.data.length)
			return;
		let length = this.data.length;
		while (length < end)
			length *= 2;
		const data = new Uint8Array(length);
		data.set(this.data.subarray(0, this.size));
		this.data = data;
	}
}

export class System {
	// input: the typed chunks, each the bytes one read of the terminal
	// returns (a line with its newline, or the text before a Ctrl-D),
	// or null for a Ctrl-D on an empty line, the end of input.  answers,
	// when given, are the bytes of a file that is standard input in
	// place of the terminal: read as a file is, never waited for, its
	// end the end of input.
	constructor(args, input, answers) {
		this.args = args;
		this.input = input;
		this.taken = 0; // chunks read so far: the step the program is in
		this.files = new Map(); // name -> MemoryFile
		this.fds = new Map(); // descriptor -> { file, position, append }
		this.next = 4;
		this.output = []; // { fd, bytes }, in the order written
		this.memory = null;
		if (answers !== undefined)
			this.fds.set(0, { file: new MemoryFile(answers), position: 0, append: false, readable: true, writable: false });
	}

	// Whether the descriptor is one of the terminal's: a standard one
	// that no file stands for.
	terminal(fd) {
		return fd <= 2 && !this.fds.has(fd);
	}

	// The output of descriptors 1 and 2, in order, as one array of bytes.
	outputBytes() {
		let length = 0;
		for (const s of this.output)
			length += s.bytes.length;
		const all = new Uint8Array(length);
		let at = 0;
		for (const s of this.output) {
			all.set(s.bytes, at);
			at += s.bytes.length;
		}
		return all;
	}

	view() {
		return new DataView(this.memory.buffer);
	}

	bytesAt(ptr, len) {
		return new Uint8Array(this.memory.buffer, ptr, len);
	}

	// The buffers of an iovec array, as views of the program's memory.
	iovecs(iovs, count) {
		const v = this.view();
		const list = [];
		for (let k = 0; k < count; k++) {
			const ptr = v.getUint32(iovs + 8 * k, true);
			const len = v.getUint32(iovs + 8 * k + 4, true);
			list.push(this.bytesAt(ptr, len));
		}
		return list;
	}

	// Runs the program of the instance to its end or to a wait; returns
	// { status } or { waiting: true }.
	run(instance) {
		this.memory = instance.exports.memory;
		try {
			instance.exports._start();
			return { status: 0 };
		} catch (e) {
			if (e instanceof Exit)
				return { status: e.status };
			if (e instanceof Waiting)
				return { waiting: true };
			throw e;
		}
	}

	// The functions a program imports, as the module wasi_snapshot_preview1.
	imports() {
		const sys = this;
		const encoder = new TextEncoder();
		const args = this.args.map((a) => encoder.encode(`${a}\0`));
		return {
			wasi_snapshot_preview1: {
				args_sizes_get(argc, size) {
					const v = sys.view();
					v.setUint32(argc, args.length, true);
					v.setUint32(size, args.reduce((n, a) => n + a.length, 0), true);
					return ERRNO.SUCCESS;
				},
				args_get(argv, buf) {
					const v = sys.view();
					args.forEach((a, k) => {
						v.setUint32(argv + 4 * k, buf, true);
						sys.bytesAt(buf, a.length).set(a);
						buf += a.length;
					});
					return ERRNO.SUCCESS;
				},
				environ_sizes_get(count, size) {
					const v = sys.view();
					v.setUint32(count, 0, true);
					v.setUint32(size, 0, true);
					return ERRNO.SUCCESS;
				},
				environ_get() {
					return ERRNO.SUCCESS;
				},
				fd_prestat_get(fd, ptr) {
					if (fd !== 3)
						return ERRNO.BADF;
					const v = sys.view();
					v.setUint8(ptr, 0);
					v.setUint32(ptr + 4, 1, true);
					return ERRNO.SUCCESS;
				},
				fd_prestat_dir_name(fd, ptr, len) {
					if (fd !== 3)
						return ERRNO.BADF;
					if (len >= 1)
						sys.bytesAt(ptr, 1)[0] = 0x2e; // "."
					return ERRNO.SUCCESS;
				},
				fd_fdstat_get(fd, ptr) {
					return sys.fdstat(fd, ptr);
				},
				fd_filestat_get(fd, ptr) {
					if (sys.terminal(fd))
						return sys.filestat(ptr, FILETYPE.CHARACTER_DEVICE, TERMINAL_INODE, 0);
					if (fd === 3)
						return sys.filestat(ptr, FILETYPE.DIRECTORY, DIRECTORY_INODE, 0);
					const d = sys.fds.get(fd);
					if (d === undefined)
						return ERRNO.BADF;
					return sys.filestat(ptr, FILETYPE.REGULAR_FILE, d.file.ino, d.file.size);
				},
				path_filestat_get(dirfd, flags, path, len, ptr) {
					if (dirfd !== 3)
						return dirfd <= 2 || sys.fds.has(dirfd) ? ERRNO.NOTDIR : ERRNO.BADF;
					const name = new TextDecoder().decode(sys.bytesAt(path, len));
					if (name === '' || name === '.')
						return sys.filestat(ptr, FILETYPE.DIRECTORY, DIRECTORY_INODE, 0);
					const file = sys.files.get(name);
					if (file === undefined)
						return ERRNO.NOENT;
					return sys.filestat(ptr, FILETYPE.REGULAR_FILE, file.ino, file.size);
				},
				fd_fdstat_set_flags(fd) {
					return sys.fds.has(fd) || fd <= 3 ? ERRNO.SUCCESS : ERRNO.BADF;
				},
				path_open(dirfd, dirflags, path, len, oflags, rights, inheriting, fdflags, out) {
					return sys.open(dirfd, path, len, oflags, rights, fdflags, out);
				},
				fd_read(fd, iovs, count, out) {
					return sys.read(fd, sys.iovecs(iovs, count), out);
				},
				fd_write(fd, iovs, count, out) {
					return sys.write(fd, sys.iovecs(iovs, count), out);
				},
				fd_seek(fd, offset, whence, out) {
					return sys.seek(fd, offset, whence, out);
				},
				fd_close(fd) {
					if (fd <= 3)
						return ERRNO.SUCCESS;
					return sys.fds.delete(fd) ? ERRNO.SUCCESS : ERRNO.BADF;
				},
				proc_exit(status) {
					throw new Exit(status);
				},
			},
		};
	}

	// The terminal cannot seek, so the C library takes it for one.
	fdstat(fd, ptr) {
		let type;
		let rights = ALL_RIGHTS;
		if (this.terminal(fd)) {
			type = FILETYPE.CHARACTER_DEVICE;
			rights &= ~(RIGHTS.FD_SEEK | RIGHTS.FD_TELL);
		} else if (fd === 3) {
			type = FILETYPE.DIRECTORY;
		} else if (this.fds.has(fd)) {
			type = FILETYPE.REGULAR_FILE;
		} else {
			return ERRNO.BADF;
		}
		const v = this.view();
		v.setUint8(ptr, type);
		v.setUint16(ptr + 2, 0, true);
		v.setBigUint64(ptr + 8, rights, true);
		v.setBigUint64(ptr + 16, rights, true);
		return ERRNO.SUCCESS;
	}

	// A filestat: device, inode, type, links, size and three times, all of
	// the one device of the page, and at time 0.
	filestat(ptr, type, ino, size) {
		const v = this.view();
		v.setBigUint64(ptr, 1n, true);
		v.setBigUint64(ptr + 8, ino, true);
		v.setUint8(ptr + 16, type);
		v.setBigUint64(ptr + 24, 1n, true);
		v.setBigUint64(ptr + 32, BigInt(size), true);
		for (const at of [40, 48, 56])
			v.setBigUint64(ptr + at, 0n, true);
		return ERRNO.SUCCESS;
	}

	// Opens a file of the working directory by a plain name.  The
	// directory itself ("." or an empty name) is not a file to open, as
	// POSIX refuses it for writing, and it holds no directories.
	open(dirfd, path, len, oflags, rights, fdflags, out) {
		if (dirfd !== 3)
			return dirfd <= 2 || this.fds.has(dirfd) ? ERRNO.NOTDIR : ERRNO.BADF;
		const name = new TextDecoder().decode(this.bytesAt(path, len));
		if (name === '' || name === '.')
			return ERRNO.ISDIR;
		if (name.includes('/'))
			return ERRNO.NOENT;
		if (oflags & OFLAGS.DIRECTORY)
			return ERRNO.NOTDIR;
		let file = this.files.get(name);
		if (file === undefined) {
			if (!(oflags & OFLAGS.CREAT))
				return ERRNO.NOENT;
			file = new MemoryFile();
			this.files.set(name, file);
		} else if (oflags & OFLAGS.EXCL) {
			return ERRNO.EXIST;
		}
		if (oflags & OFLAGS.TRUNC) {
			file.size = 0;
			file.written.clear();
		}
		const fd = this.next++;
		this.fds.set(fd, {
			file,
			position: 0,
			append: (fdflags & FDFLAGS_APPEND) !== 0,
			readable: (BigInt(rights) & RIGHTS.FD_READ) !== 0n,
			writable: (BigInt(rights) & RIGHTS.FD_WRITE) !== 0n,
		});
		this.view().setUint32(out, fd, true);
		return ERRNO.SUCCESS;
	}

	// The terminal gives one typed chunk a read, or as much of it as the
	// buffer holds; a chunk of null is the end of input, a read of 0.
	readTerminal(buffers) {
		if (this.taken >= this.input.length)
			throw new Waiting();
		let chunk = this.input[this.taken];
		let n = 0;
		if (chunk !== null) {
			for (const b of buffers) {
				const part = chunk.subarray(0, b.length);
				b.set(part);
				n += part.length;
				chunk = chunk.subarray(part.length);
				if (chunk.length === 0)
					break;
			}
		}
		if (chunk === null || chunk.length === 0)
			this.taken++;
		else
			this.input[this.taken] = chunk;
		return n;
	}

	read(fd, buffers, out) {
		let n = 0;
		if (fd === 0 && this.terminal(fd)) {
			n = this.readTerminal(buffers);
		} else {
			const d = this.fds.get(fd);
			if (d === undefined || !d.readable)
				return fd === 3 ? ERRNO.ISDIR : ERRNO.BADF;
			for (const b of buffers) {
				const end = Math.min(d.file.size, d.position + b.length);
				const part = d.file.data.subarray(Math.min(d.position, end), end);
				b.set(part);
				d.position += part.length;
				n += part.length;
				if (part.length < b.length)
					break;
			}
		}
		this.view().setUint32(out, n, true);
		return ERRNO.SUCCESS;
	}

	write(fd, buffers, out) {
		let n = 0;
		if (fd === 1 || fd === 2) {
			for (const b of buffers) {
				this.output.push({ fd, bytes: b.slice() });
				n += b.length;
			}
		} else {
			const d = this.fds.get(fd);
			if (d === undefined || !d.writable)
				return ERRNO.BADF;
			const f = d.file;
			if (d.append)
				d.position = f.size;
			const all = buffers.reduce((k, b) => k + b.length, 0);
			if (all > 0 && d.position + all > FILE_LIMIT)
				return ERRNO.FBIG;
			f.reserve(d.position + all);
			if (d.position > f.size)
				f.data.fill(0, f.size, d.position);
			const start = d.position;
			for (const b of buffers) {
				f.data.set(b, d.position);
				d.position += b.length;
			}
			f.size = Math.max(f.size, d.position);
			for (let r = Math.floor(start / 64); r * 64 < d.position; r++)
				f.written.set(r, this.taken);
			n = all;
		}
		this.view().setUint32(out, n, true);
		return ERRNO.SUCCESS;
	}

	seek(fd, offset, whence, out) {
		if (this.terminal(fd))
			return ERRNO.SPIPE;
		const d = this.fds.get(fd);
		if (d === undefined)
			return ERRNO.BADF;
		const base = [0, d.position, d.file.size][whence];
		if (base === undefined)
			return ERRNO.INVAL;
		const position = BigInt(base) + BigInt(offset);
		if (position < 0n)
			return ERRNO.INVAL;
		d.position = Number(position);
		this.view().setBigUint64(out, position, true);
		return ERRNO.SUCCESS;
	}
}
