// The system a WASI program of this project runs on in the page: the
// calls of WASI preview 1 that gradebook and dealer import, over files
// kept in memory.  A run starts from no files at all and from the input
// that has been typed, and the page reads back what the program wrote:
// its console text, the bytes of each file, which records the last step
// wrote, and every call the program made, in order (calls, below).
//
// Descriptors 0, 1 and 2 are a terminal, as a console would be, but for
// a run on an answers file, whose standard input is that file, as in
// "gradebook <answers"; 3 is the working directory, the one a relative
// name is opened in.  An open is
// handed the lowest free descriptor from 4 on, as POSIX hands the lowest
// free one, so the program's files are numbered here one more than on
// Linux.  A read of the terminal when no typed line is waiting throws
// Waiting: the page runs the program again, from its start, once the
// next line is typed (web/page.js says why).  A run can also be stopped
// right after any of its calls: the same input makes the same calls, so
// that is the run as it was at that moment.
//
// Each call is kept as an object, whose fields say what the log needs:
//   name     the call in POSIX's name (openat, read, write, lseek, close,
//            newfstatat, fstat) or, for a call that only WASI has, WASI's
//   kind     'file' (a call on a file the program opens), 'console' (on
//            descriptors 0 to 2), 'startup' (a stat call) or 'wasi'
//   fd       the descriptor it acts on, or for openat the one it gave
//   file     the name of the file of that descriptor, or the name opened
//            or described
//   result   what the call returns to the program, -1 on a failure
//   errno    the error's name on a failure (ENOENT, EFBIG, ...)
// and, by call: openat its flags (access mode first) and access; read and
// write the count asked, vectors (iovecs given), bytes (those moved) and,
// on a file, before and after (its offset); a write of a file was, the
// bytes the file held where it wrote, as far as it had them; lseek
// offset, whence, before and after; proc_exit status.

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
const ERRNO_NAME = Object.fromEntries(Object.entries(ERRNO).map(([name, n]) => [n, `E${name}`]));
const FILETYPE = { CHARACTER_DEVICE: 2, DIRECTORY: 3, REGULAR_FILE: 4 };
const OFLAGS = { CREAT: 1, DIRECTORY: 2, EXCL: 4, TRUNC: 8 };
const FDFLAGS_APPEND = 1;
const RIGHTS = { FD_READ: 1n << 1n, FD_SEEK: 1n << 2n, FD_TELL: 1n << 5n, FD_WRITE: 1n << 6n };
const ALL_RIGHTS = (1n << 30n) - 1n;
const WHENCE = ['SEEK_SET', 'SEEK_CUR', 'SEEK_END'];
const FIRST_FILE = 4;

// A file of the page holds at most this much: a student number far past
// the end would otherwise ask the browser for up to 2 GiB.  A write past
// it fails with EFBIG, as at a file size limit.
export const FILE_LIMIT = 1 << 20;

// Thrown by a read of the terminal that would wait for the user.
export class Waiting extends Error {}

// Thrown after the call a run was to stop at.
class Stopped extends Error {}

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
// written to; ever[k] is 1 where byte k has been given or written since the
// file was emptied, 0 in a hole.
class MemoryFile {
	constructor(bytes = new Uint8Array(0)) {
		this.ino = nextInode++;
		this.data = new Uint8Array(Math.max(256, bytes.length));
		this.data.set(bytes);
		this.ever = new Uint8Array(this.data.length);
		this.ever.fill(1, 0, bytes.length);
		this.size = bytes.length;
		this.written = new Map();
	}

	bytes() {
		return this.data.slice(0, this.size);
	}

	everWritten() {
		return this.ever.slice(0, this.size);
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
		const ever = new Uint8Array(length);
		ever.set(this.ever.subarray(0, this.size));
		this.ever = ever;
	}
}

// The bytes that the first n of buffers hold, as one array.
function gathered(buffers, n) {
	const bytes = new Uint8Array(n);
	let at = 0;
	for (const b of buffers) {
		if (at === n)
			break;
		const part = b.subarray(0, n - at);
		bytes.set(part, at);
		at += part.length;
	}
	return bytes;
}

// The access mode of a descriptor opened with these rights.
function accessMode(readable, writable) {
	if (readable && writable)
		return 'O_RDWR';
	return writable ? 'O_WRONLY' : 'O_RDONLY';
}

export class System {
	// input: the typed chunks, each the bytes one read of the terminal
	// returns (a line with its newline, or the text before a Ctrl-D),
	// or null for a Ctrl-D on an empty line, the end of input; it is
	// left as it is.  answers, when given, are the bytes of a file that is
	// standard input in place of the terminal: read as a file is, never
	// waited for, its end the end of input.  stopAfter: the number of
	// calls after which the run stops, or none.
	constructor(args, input, { answers, stopAfter = Infinity } = {}) {
		this.args = args;
		this.input = input;
		this.taken = 0; // chunks read so far: the step the program is in
		this.at = 0; // bytes of the next chunk read already
		this.files = new Map(); // name -> MemoryFile
		this.fds = new Map(); // descriptor -> { name, file, position, append, access, ... }
		this.output = []; // { fd, bytes }, in the order written
		this.calls = [];
		this.stopAfter = stopAfter;
		this.memory = null;
		this.answers = answers;
		if (answers !== undefined) {
			this.fds.set(0, {
				name: 'answers', file: new MemoryFile(answers), position: 0, append: false,
				readable: true, writable: false, access: 'O_RDONLY',
			});
		}
	}

	// Whether the descriptor is one of the terminal's: a standard one
	// that no file stands for.
	terminal(fd) {
		return fd <= 2 && !this.fds.has(fd);
	}

	// Keeps a call with the errno it returns, which it returns; the run
	// stops after the call it was to stop at.
	record(call, errno = ERRNO.SUCCESS) {
		if (errno !== ERRNO.SUCCESS) {
			call.result = -1;
			call.errno = ERRNO_NAME[errno];
		} else if (call.result === undefined) {
			call.result = 0;
		}
		this.calls.push(call);
		if (this.calls.length >= this.stopAfter)
			throw new Stopped();
		return errno;
	}

	// The descriptors open now, in order, each with what it is (the
	// terminal, the folder, or a file and its name), its access mode and
	// its offset (none for the terminal and the folder).
	descriptors() {
		const list = [0, 1, 2].filter((fd) => this.terminal(fd))
			.map((fd) => ({ fd, what: 'terminal', access: 'O_RDWR', offset: null }));
		list.push({ fd: 3, what: 'folder', name: '.', access: 'O_RDONLY|O_DIRECTORY', offset: null });
		for (const fd of [...this.fds.keys()].sort((a, b) => a - b)) {
			const d = this.fds.get(fd);
			list.push({ fd, what: 'file', name: d.name, access: d.access, offset: d.position });
		}
		return list.sort((a, b) => a.fd - b.fd);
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

	// Runs the program of the instance to its end, to a wait or to the
	// call it was to stop at; returns { status }, { waiting: true } or
	// { stopped: true }.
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
			if (e instanceof Stopped)
				return { stopped: true };
			throw e;
		}
	}

	// The functions a program imports, as the module wasi_snapshot_preview1.
	// Those that only WASI has are kept in the log by their own names.
	imports() {
		const sys = this;
		const encoder = new TextEncoder();
		const args = this.args.map((a) => encoder.encode(`${a}\0`));
		const wasi = (name, fd) => (errno) => sys.record({ name, kind: 'wasi', fd }, errno);
		return {
			wasi_snapshot_preview1: {
				args_sizes_get(argc, size) {
					const v = sys.view();
					v.setUint32(argc, args.length, true);
					v.setUint32(size, args.reduce((n, a) => n + a.length, 0), true);
					return wasi('args_sizes_get')(ERRNO.SUCCESS);
				},
				args_get(argv, buf) {
					const v = sys.view();
					args.forEach((a, k) => {
						v.setUint32(argv + 4 * k, buf, true);
						sys.bytesAt(buf, a.length).set(a);
						buf += a.length;
					});
					return wasi('args_get')(ERRNO.SUCCESS);
				},
				environ_sizes_get(count, size) {
					const v = sys.view();
					v.setUint32(count, 0, true);
					v.setUint32(size, 0, true);
					return wasi('environ_sizes_get')(ERRNO.SUCCESS);
				},
				environ_get() {
					return wasi('environ_get')(ERRNO.SUCCESS);
				},
				fd_prestat_get(fd, ptr) {
					if (fd !== 3)
						return wasi('fd_prestat_get', fd)(ERRNO.BADF);
					const v = sys.view();
					v.setUint8(ptr, 0);
					v.setUint32(ptr + 4, 1, true);
					return wasi('fd_prestat_get', fd)(ERRNO.SUCCESS);
				},
				fd_prestat_dir_name(fd, ptr, len) {
					if (fd !== 3)
						return wasi('fd_prestat_dir_name', fd)(ERRNO.BADF);
					if (len >= 1)
						sys.bytesAt(ptr, 1)[0] = 0x2e; // "."
					return wasi('fd_prestat_dir_name', fd)(ERRNO.SUCCESS);
				},
				fd_fdstat_get(fd, ptr) {
					return wasi('fd_fdstat_get', fd)(sys.fdstat(fd, ptr));
				},
				fd_filestat_get(fd, ptr) {
					return sys.record({ name: 'fstat', kind: 'startup', fd, file: sys.fds.get(fd)?.name },
						sys.fdFilestat(fd, ptr));
				},
				path_filestat_get(dirfd, flags, path, len, ptr) {
					const name = new TextDecoder().decode(sys.bytesAt(path, len));
					return sys.record({ name: 'newfstatat', kind: 'startup', fd: dirfd, file: name },
						sys.pathFilestat(dirfd, name, ptr));
				},
				fd_fdstat_set_flags(fd) {
					return wasi('fd_fdstat_set_flags', fd)(sys.fds.has(fd) || fd <= 3 ? ERRNO.SUCCESS : ERRNO.BADF);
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
					return sys.close(fd);
				},
				proc_exit(status) {
					sys.record({ name: 'proc_exit', kind: 'wasi', status, result: null });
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

	fdFilestat(fd, ptr) {
		if (this.terminal(fd))
			return this.filestat(ptr, FILETYPE.CHARACTER_DEVICE, TERMINAL_INODE, 0);
		if (fd === 3)
			return this.filestat(ptr, FILETYPE.DIRECTORY, DIRECTORY_INODE, 0);
		const d = this.fds.get(fd);
		if (d === undefined)
			return ERRNO.BADF;
		return this.filestat(ptr, FILETYPE.REGULAR_FILE, d.file.ino, d.file.size);
	}

	pathFilestat(dirfd, name, ptr) {
		if (dirfd !== 3)
			return dirfd <= 2 || this.fds.has(dirfd) ? ERRNO.NOTDIR : ERRNO.BADF;
		if (name === '' || name === '.')
			return this.filestat(ptr, FILETYPE.DIRECTORY, DIRECTORY_INODE, 0);
		const file = this.files.get(name);
		if (file === undefined)
			return ERRNO.NOENT;
		return this.filestat(ptr, FILETYPE.REGULAR_FILE, file.ino, file.size);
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

	// Opens a file of the working directory by a plain name, as openat()
	// with the access mode that the rights asked for give.
	open(dirfd, path, len, oflags, rights, fdflags, out) {
		const name = new TextDecoder().decode(this.bytesAt(path, len));
		const readable = (BigInt(rights) & RIGHTS.FD_READ) !== 0n;
		const writable = (BigInt(rights) & RIGHTS.FD_WRITE) !== 0n;
		const access = accessMode(readable, writable);
		const flags = [access];
		const asked = [
			['O_CREAT', oflags & OFLAGS.CREAT],
			['O_EXCL', oflags & OFLAGS.EXCL],
			['O_TRUNC', oflags & OFLAGS.TRUNC],
			['O_APPEND', fdflags & FDFLAGS_APPEND],
			['O_DIRECTORY', oflags & OFLAGS.DIRECTORY],
		];
		for (const [flag, set] of asked) {
			if (set)
				flags.push(flag);
		}
		const call = { name: 'openat', kind: 'file', file: name, flags, access };
		return this.record(call, this.openat(call, dirfd, oflags, fdflags, readable, writable, out));
	}

	// The directory itself ("." or an empty name) is not a file to open,
	// as POSIX refuses it for writing, and it holds no directories.
	openat(call, dirfd, oflags, fdflags, readable, writable, out) {
		const name = call.file;
		if (dirfd !== 3)
			return dirfd <= 2 || this.fds.has(dirfd) ? ERRNO.NOTDIR : ERRNO.BADF;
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
		let fd = FIRST_FILE;
		while (this.fds.has(fd))
			fd++;
		this.fds.set(fd, {
			name,
			file,
			position: 0,
			append: (fdflags & FDFLAGS_APPEND) !== 0,
			readable,
			writable,
			access: call.access,
		});
		this.view().setUint32(out, fd, true);
		call.fd = fd;
		call.result = fd;
		return ERRNO.SUCCESS;
	}

	// The terminal gives one typed chunk a read, or as much of it as the
	// buffer holds; a chunk of null is the end of input, a read of 0.
	readTerminal(buffers) {
		if (this.taken >= this.input.length)
			throw new Waiting();
		const chunk = this.input[this.taken];
		let n = 0;
		if (chunk !== null) {
			for (const b of buffers) {
				const part = chunk.subarray(this.at + n, this.at + n + b.length);
				b.set(part);
				n += part.length;
				if (this.at + n === chunk.length)
					break;
			}
		}
		if (chunk === null || this.at + n === chunk.length) {
			this.taken++;
			this.at = 0;
		} else {
			this.at += n;
		}
		return n;
	}

	// A call on descriptor fd, before it is made: what the log shows of it.
	fdCall(name, fd, fields) {
		return { name, kind: fd <= 2 ? 'console' : 'file', fd, file: this.fds.get(fd)?.name, ...fields };
	}

	read(fd, buffers, out) {
		const call = this.fdCall('read', fd, { count: buffers.reduce((k, b) => k + b.length, 0), vectors: buffers.length });
		const errno = this.readInto(call, fd, buffers);
		if (errno === ERRNO.SUCCESS) {
			call.bytes = gathered(buffers, call.result);
			this.view().setUint32(out, call.result, true);
		}
		return this.record(call, errno);
	}

	readInto(call, fd, buffers) {
		let n = 0;
		if (fd === 0 && this.terminal(fd)) {
			n = this.readTerminal(buffers);
		} else {
			const d = this.fds.get(fd);
			if (d === undefined || !d.readable)
				return fd === 3 ? ERRNO.ISDIR : ERRNO.BADF;
			call.before = d.position;
			for (const b of buffers) {
				const end = Math.min(d.file.size, d.position + b.length);
				const part = d.file.data.subarray(Math.min(d.position, end), end);
				b.set(part);
				d.position += part.length;
				n += part.length;
				if (part.length < b.length)
					break;
			}
			call.after = d.position;
		}
		call.result = n;
		return ERRNO.SUCCESS;
	}

	write(fd, buffers, out) {
		const all = buffers.reduce((k, b) => k + b.length, 0);
		const call = this.fdCall('write', fd, { count: all, vectors: buffers.length, bytes: gathered(buffers, all) });
		const errno = this.writeFrom(call, fd, buffers, all);
		if (errno === ERRNO.SUCCESS)
			this.view().setUint32(out, all, true);
		return this.record(call, errno);
	}

	writeFrom(call, fd, buffers, all) {
		if (fd === 1 || fd === 2) {
			for (const b of buffers)
				this.output.push({ fd, bytes: b.slice() });
		} else {
			const d = this.fds.get(fd);
			if (d === undefined || !d.writable)
				return ERRNO.BADF;
			const f = d.file;
			if (d.append)
				d.position = f.size;
			call.before = d.position;
			call.after = d.position;
			if (all > 0 && d.position + all > FILE_LIMIT)
				return ERRNO.FBIG;
			f.reserve(d.position + all);
			if (d.position > f.size) {
				f.data.fill(0, f.size, d.position);
				f.ever.fill(0, f.size, d.position);
			}
			const start = d.position;
			call.was = f.data.slice(start, Math.min(f.size, start + all));
			for (const b of buffers) {
				f.data.set(b, d.position);
				d.position += b.length;
			}
			f.ever.fill(1, start, d.position);
			f.size = Math.max(f.size, d.position);
			for (let r = Math.floor(start / 64); r * 64 < d.position; r++)
				f.written.set(r, this.taken);
			call.after = d.position;
		}
		call.result = all;
		return ERRNO.SUCCESS;
	}

	seek(fd, offset, whence, out) {
		const call = this.fdCall('lseek', fd, { offset: Number(offset), whence: WHENCE[whence] ?? String(whence) });
		return this.record(call, this.seekTo(call, fd, offset, whence, out));
	}

	seekTo(call, fd, offset, whence, out) {
		if (this.terminal(fd))
			return ERRNO.SPIPE;
		const d = this.fds.get(fd);
		if (d === undefined)
			return ERRNO.BADF;
		call.before = d.position;
		call.after = d.position;
		const base = [0, d.position, d.file.size][whence];
		if (base === undefined)
			return ERRNO.INVAL;
		const position = BigInt(base) + BigInt(offset);
		if (position < 0n)
			return ERRNO.INVAL;
		d.position = Number(position);
		this.view().setBigUint64(out, position, true);
		call.result = d.position;
		call.after = d.position;
		return ERRNO.SUCCESS;
	}

	close(fd) {
		const call = this.fdCall('close', fd, {});
		if (fd <= 3)
			return this.record(call);
		return this.record(call, this.fds.delete(fd) ? ERRNO.SUCCESS : ERRNO.BADF);
	}
}

// A program run as a command to its end, on no input: its status and the
// text it wrote to its standard output and error.
export async function command(module, args) {
	const sys = new System(args, []);
	const { status } = sys.run(await WebAssembly.instantiate(module, sys.imports()));
	return { status, text: new TextDecoder().decode(sys.outputBytes()) };
}
