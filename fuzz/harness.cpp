/*
 * The fuzzing harness of gradebook: runs the program's whole dialogue once
 * per input, in one process, and serves every system call it makes from a
 * file system in memory that fails the calls the input chooses.
 *
 * An input is a header, the arguments and the dialogue:
 *
 *	byte 0		bits 0-1: the number of faults, 0 to 3; bit 2:
 *			standard error is a terminal; bits 3-4: the number of
 *			arguments, 0 to 3; bit 5: standard input is a
 *			terminal
 *	byte 1		the file size limit in 512-byte blocks, 0 for 128
 *	byte 2		the start: bits 0-2: descriptors 0, 1, 2 closed;
 *			bits 3-4: none, or standard input, output or error
 *			(1 to 3) is a record file, bit 5 which one
 *			(Group.dat, SortedGroup.dat); bit 6: standard error
 *			is that file too; bit 7: when no stream is it, the
 *			file is there, empty, at the start
 *	4 bytes a fault	the call (open, read, write, lseek, close, fstat: the
 *			byte modulo 6), the N-th call of that kind that fails
 *			(1 to 256), how it fails (the low 7 bits pick an errno
 *			of the call's, or for a read or a write one past them a
 *			short count; bit 7 fails every later call of the kind
 *			too) and the short count
 *	the arguments	each ended by a zero byte
 *	the rest	standard input
 *
 * The program's source is taken in whole inside a namespace of its own, in
 * which the calls it makes name this file's functions: its exit returns to
 * the loop, its reports on standard error are kept here, and its state,
 * descriptors and files are reset before each input.  The rules it relies
 * on are written at the top of the program's platform part.  Descriptors
 * are handed out as POSIX does, the lowest free one first.
 *
 * What the program did is then judged against the faults it met: a status
 * that is not documented, a normal end after a failure that ends the
 * program, a report that names another call, file, status or error than
 * the first such failure, a record file touched after it, a file used on
 * after a read of it failed, a read of standard input after its end, a
 * partial write not completed, a write past the size limit that would
 * raise SIGXFSZ, console output left unwritten, a record file left open at
 * a normal end, a record file given descriptor 0, 1 or 2, a standard
 * stream that is a record file not refused first, a normal end without the
 * output written or the input read, a closed standard error alone that
 * changes the run.  What was written is judged too, against the record
 * format and the dialogue's rules: each listing against the file as it
 * was, the sorted file against a stable sort of the group file, the
 * records of the creation and the addition, and each change, against the
 * input read again by those rules.  dealer, given the same arguments, must
 * refuse them when gradebook does, in the same words.  Each is a finding:
 * the harness says what it saw on standard error and aborts.
 *
 * Built by afl-clang-fast++, it is AFL++'s persistent-mode target, its
 * inputs taken from shared memory.  Built by another compiler, it replays
 * the files named as its arguments, and those of the directories named,
 * one after another; FUZZ_SHOW=1 in the environment shows each dialogue's
 * output and report.
 */

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace gb
{

namespace std
{
using namespace ::std;
[[noreturn]] void exit(int status);
void perror(const char *msg);
int fputs(const char *s, FILE *fp);
[[gnu::format(printf, 2, 3)]] int fprintf(FILE *fp, const char *fmt, ...);
using handler = void (*)(int);
handler signal(int sig, handler h);
} // namespace std

int open(const char *path, int flags, ...);
ssize_t read(int fd, void *buf, size_t nr);
ssize_t write(int fd, const void *buf, size_t nr);
off_t lseek(int fd, off_t off, int whence);
int close(int fd);
int fcntl(int fd, int cmd, ...);
/*
 * stat and fstat take a struct of the global namespace, which would bring
 * the system's functions in beside these by argument-dependent lookup:
 * their calls are renamed instead.
 */
int harness_stat(const char *path, struct ::stat *sb);
int harness_fstat(int fd, struct ::stat *sb);
#define stat(path, sb) harness_stat(path, sb)
#define fstat(fd, sb)  harness_fstat(fd, sb)
int isatty(int fd);

#define main gradebook_main
#include "../gradebook/main.cpp" // NOLINT(bugprone-suspicious-include)
#undef main
#undef stat
#undef fstat

} // namespace gb

/*
 * dealer takes the arguments gradebook takes, and refuses the others in the
 * same words; it is taken in too, its output to standard error kept.
 */
namespace dl
{

namespace std
{
using namespace ::std;
int fputs(const char *s, FILE *fp);
int fflush(FILE *fp);
int ferror(FILE *fp);
void perror(const char *msg);
[[gnu::format(printf, 2, 3)]] int fprintf(FILE *fp, const char *fmt, ...);
[[gnu::format(printf, 1, 2)]] int printf(const char *fmt, ...);
} // namespace std

#define main dealer_main
#include "../dealer/main.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

} // namespace dl

enum Kind { OPEN, READ, WRITE, LSEEK, CLOSE, FSTAT, NKINDS };

static const char *const kindnames[] = {"open",  "read",  "write",
					"lseek", "close", "fstat"};

/* The errors each call can be failed with. */
static const int errors[NKINDS][4] = {
    {EACCES, ENOENT, EISDIR, EMFILE}, {EIO, EISDIR}, {EFBIG, ENOSPC, EIO},
    {EINVAL, ESPIPE, EOVERFLOW},      {EIO, EINTR},  {EIO, EOVERFLOW},
};
static const int nerrors[NKINDS] = {4, 2, 3, 3, 2, 2};

enum {
	MAXFAULTS = 3,
	MAXARGS = 3,
	BLOCK = 512,
	FILEMAX = 255 * BLOCK, /* the largest size limit */
	DEFLIMIT = 128 * BLOCK,
	NFD = 16,
	MAXEVENTS = 64,
	ERRMAX = 4096,    /* the end of standard error that is kept */
	OUTMAX = 1 << 22, /* the start of standard output that is kept */
	NSNAPS = 8,       /* record files as their reads found them */
	NCHANGES = 256,   /* records written by the changes, judged */
	NRECS = FILEMAX / 64 + 2, /* records of one phase, judged */
	CALLMAX = 1000000, /* calls of one dialogue before it is a hang */
	INPUTMAX = 1 << 20,
};

struct FaultT {
	int kind;
	unsigned nth;
	int err; /* 0 for a short count */
	size_t count;
	bool sticky;
};

/* The files: the two record files, and /dev/null. */
enum { GROUP, SORTED, DEVNULL, NFILES };
static const char *const filenames[] = {"Group.dat", "SortedGroup.dat",
					"/dev/null"};

struct FileT {
	bool exists;
	size_t size;
	unsigned char data[FILEMAX];
};

/* An open descriptor; file -1 is the console. */
struct DescT {
	bool open;
	int file;
	int flags;
	off_t pos;
	/* A write that stored part of its bytes, and what completes it. */
	const unsigned char *rest;
	size_t restlen;
	/* A read failed: the file is given up, and closed before the next. */
	bool readfailed;
	bool shortread; /* a read returned less than the file had */
	int snap;       /* the snapshot of a read-only record file, or -1 */
	/* The record a write of the changes is storing, and where. */
	bool changes;
	size_t wlen;
};

/*
 * A record file as a read-only open found it, and whether every read of
 * that descriptor returned what the file held.
 */
struct SnapT {
	int file;
	size_t size;
	bool faulted;
	unsigned char data[FILEMAX];
};

/* A record that the changes phase wrote, and the one it replaced. */
struct ChangeT {
	off_t pos;
	bool hadold; /* a whole record was there */
	bool faulted;
	unsigned char old[64], rec[64];
};

/* A call that failed, by a fault or by the file system itself. */
struct EventT {
	int kind;
	int fd;
	int file; /* -1 stdin or stdout, -2 no file */
	int err;
	int flags;   /* of an open */
	int ordinal; /* of an open: the how-many-th with these flags */
	int whence;  /* of a seek */
	bool fatal;  /* one that must end the program at once */
};

/*
 * What one dialogue started with, and what it did, laid out by alignment.
 * The exit of the program returns to out.
 */
static struct {
	jmp_buf out;
	FaultT faults[MAXFAULTS];
	FileT files[NFILES];
	DescT fds[NFD];
	EventT events[MAXEVENTS];
	char *argv[MAXARGS + 2];
	const unsigned char *in; /* standard input */
	gb::std::handler xfsz;
	size_t limit, inlen, inpos, errlen, outlen;
	unsigned long seq; /* calls so far */
	unsigned calls[NKINDS];
	int opens[NFILES][4]; /* opens of each file by access mode */
	int nfaults, argc, nevents, status;
	int firstfatal;       /* the first event that must end the program */
	char err[ERRMAX + 1]; /* the end of standard error */
	unsigned char outtext[OUTMAX]; /* the start of standard output */
	SnapT snaps[NSNAPS];
	ChangeT changes[NCHANGES];
	int nsnaps, nchanges;
	int closed;    /* bit k: descriptor k closed at the start */
	int recstream; /* the standard descriptor that is a record file, -1 */
	int recfile;   /* which record file it is */
	bool errtoo;   /* standard error is that file too */
	bool there;    /* the record file is there at the start */
	int rdwropens; /* read-write opens of Group.dat */
	bool outcut;   /* out holds only the start */
	bool tty, intty, inended;
	bool errcut;      /* err begins part way through a line */
	bool recordafter; /* a record file called after a fatal failure */
} run;

static char argbuf[INPUTMAX + MAXARGS]; /* the arguments, each ended */
static volatile unsigned char sink;     /* bytes looked at, to no end */
static bool show;

[[noreturn, gnu::format(printf, 1, 2)]] static void finding(const char *fmt,
							    ...)
{
	std::va_list ap;

	if (show)
		std::fflush(stdout);
	std::fputs("fuzz harness: finding: ", stderr);
	va_start(ap, fmt);
	std::vfprintf(stderr, fmt, ap);
	va_end(ap);
	std::fputs("\n", stderr);
	std::abort();
}

/*
 * The fault for this call of a kind, if the input chose one: the N-th
 * call, or from the N-th on for a sticky fault.
 */
static const FaultT *fault_for(int kind)
{
	unsigned n = ++run.calls[kind];
	int k;

	if (++run.seq > CALLMAX)
		finding("over %d system calls in one dialogue", CALLMAX);
	for (k = 0; k < run.nfaults; k++) {
		const FaultT *f = &run.faults[k];
		if (f->kind == kind &&
		    (n == f->nth || (f->sticky && n > f->nth)))
			return f;
	}
	return nullptr;
}

static DescT *desc(int fd)
{
	return fd >= 0 && fd < NFD && run.fds[fd].open ? &run.fds[fd] : nullptr;
}

static bool record_file(int file)
{
	return file == GROUP || file == SORTED;
}

/* A call on a record file, which none may be after a fatal failure. */
static void touch_record(int file)
{
	if (record_file(file) && run.firstfatal >= 0)
		run.recordafter = true;
}

static int filedesc(int fd)
{
	DescT *d = desc(fd);

	return d ? d->file : -2;
}

/* Notes a failed call, or with err 0 a short count. */
static void note(int kind, int fd, int file, int err, bool fatal)
{
	if (run.nevents == MAXEVENTS)
		finding("over %d failed calls in one dialogue", MAXEVENTS);
	run.events[run.nevents++] = EventT{kind, fd, file, err, 0, 0, 0, fatal};
	if (fatal && run.firstfatal < 0)
		run.firstfatal = run.nevents - 1;
}

/* Notes a failed call and gives its result, -1 with errno set. */
static int fail(int kind, int fd, int file, int err, bool fatal)
{
	note(kind, fd, file, err, fatal);
	errno = err;
	return -1;
}

/* A partial write is completed by the next call on its descriptor. */
static void check_rest(int fd, DescT *d, const void *buf, size_t nr)
{
	if (d == nullptr || d->rest == nullptr)
		return;
	if (buf != d->rest || nr != d->restlen)
		finding("descriptor %d: a write stored part of its bytes, and "
			"the next call on it is not the write of the rest",
			fd);
	d->rest = nullptr;
}

/* A descriptor whose read failed is still open. */
static bool read_failed_open()
{
	return std::ranges::any_of(
	    run.fds, [](const DescT &d) { return d.open && d.readfailed; });
}

namespace gb
{

int open(const char *path, int flags, ...)
{
	const FaultT *f = fault_for(OPEN);
	int file, fd, mode = flags & O_ACCMODE;

	for (file = 0; file < NFILES; file++)
		if (std::strcmp(path, filenames[file]) == 0)
			break;
	if (file == NFILES)
		finding("open of \"%s\", a file the program has no use for",
			path);
	touch_record(file);
	if (read_failed_open())
		finding("an open while a record file whose read failed is "
			"still open");
	run.opens[file][mode]++;
	for (fd = 0; fd < NFD && run.fds[fd].open; fd++)
		continue;
	if (f != nullptr || fd == NFD ||
	    (!run.files[file].exists && (flags & O_CREAT) == 0)) {
		fail(OPEN, -1, file,
		     f != nullptr ? f->err
		     : fd == NFD  ? EMFILE
				  : ENOENT,
		     true);
		run.events[run.nevents - 1].flags = flags;
		run.events[run.nevents - 1].ordinal = run.opens[file][mode];
		return -1;
	}
	if (record_file(file) && fd <= STDERR_FILENO)
		finding("%s given descriptor %d, a standard stream's", path,
			fd);
	run.files[file].exists = true;
	if ((flags & O_TRUNC) != 0 && mode != O_RDONLY)
		run.files[file].size = 0;
	run.fds[fd] =
	    DescT{true, file, flags, 0, nullptr, 0, false, false, -1, false, 0};
	if (record_file(file) && mode == O_RDONLY && run.nsnaps < NSNAPS) {
		SnapT *sn = &run.snaps[run.nsnaps];
		sn->file = file;
		sn->size = run.files[file].size;
		sn->faulted = false;
		std::memcpy(sn->data, run.files[file].data, sn->size);
		run.fds[fd].snap = run.nsnaps++;
	}
	/* The addition opens Group.dat for reading and writing, then the
	 * changes. */
	if (file == GROUP && mode == O_RDWR)
		run.fds[fd].changes = ++run.rdwropens == 2;
	return fd;
}

ssize_t read(int fd, void *buf, size_t nr)
{
	const FaultT *f = fault_for(READ);
	DescT *d = desc(fd);
	FileT *file;
	size_t n = 0;

	touch_record(filedesc(fd));
	check_rest(fd, d, nullptr, 0);
	if (d == nullptr || (d->flags & O_ACCMODE) == O_WRONLY)
		return fail(READ, fd, filedesc(fd), EBADF, true);
	if (d->readfailed)
		finding("a record file read again after a read error");
	if (d->file < 0) {
		if (run.inended)
			finding("standard input read again after its end");
		n = run.inlen - run.inpos;
	} else {
		file = &run.files[d->file];
		if (d->pos < static_cast<off_t>(file->size))
			n = file->size - static_cast<size_t>(d->pos);
	}
	n = n < nr ? n : nr;
	if (f != nullptr && f->err != 0) {
		/* A standard stream is not given up as a record file is. */
		if (d->file < 0)
			run.inended = true;
		else if (fd > STDERR_FILENO)
			d->readfailed = true;
		if (d->snap >= 0)
			run.snaps[d->snap].faulted = true;
		return fail(READ, fd, d->file, f->err, false);
	}
	if (f != nullptr && n > 1) {
		n = f->count == 0 ? 1 : f->count < n ? f->count : n;
		/*
		 * The sort takes a short read of the group for a change of
		 * the file; the first of a descriptor's is noted.
		 */
		if (d->file == GROUP && !d->shortread)
			note(READ, fd, GROUP, 0, false);
		d->shortread = true;
		if (d->snap >= 0)
			run.snaps[d->snap].faulted = true;
	}
	if (d->file < 0) {
		std::memcpy(buf, run.in + run.inpos, n);
		run.inpos += n;
		run.inended = n == 0;
	} else if (n > 0) {
		std::memcpy(buf, run.files[d->file].data + d->pos, n);
		d->pos += static_cast<off_t>(n);
	}
	return static_cast<ssize_t>(n);
}

/* The console's output: standard error is kept, standard output counted. */
static void console(int fd, const void *buf, size_t n)
{
	if (fd == STDOUT_FILENO) {
		if (run.outlen + n <= OUTMAX)
			std::memcpy(run.outtext + run.outlen, buf, n);
		else
			run.outcut = true;
		run.outlen += n;
		if (show)
			::fwrite(buf, 1, n, stdout);
		return;
	}
	if (n > ERRMAX / 2)
		n = ERRMAX / 2;
	if (run.errlen + n > ERRMAX) {
		std::memmove(run.err, run.err + run.errlen - ERRMAX / 2,
			     ERRMAX / 2);
		run.errlen = ERRMAX / 2;
		run.errcut = true;
	}
	std::memcpy(run.err + run.errlen, buf, n);
	run.errlen += n;
	if (show)
		::fwrite(buf, 1, n, stderr);
}

/* Stores n bytes at the descriptor's position in its file. */
static void store(DescT *d, const void *buf, size_t n)
{
	FileT *file;

	if (d->file == DEVNULL)
		return;
	file = &run.files[d->file];
	/* What a seek past the end skipped reads as zero. */
	if (static_cast<size_t>(d->pos) > file->size)
		std::memset(file->data + file->size, 0,
			    static_cast<size_t>(d->pos) - file->size);
	std::memcpy(file->data + d->pos, buf, n);
	d->pos += static_cast<off_t>(n);
	if (static_cast<size_t>(d->pos) > file->size)
		file->size = static_cast<size_t>(d->pos);
}

/*
 * The bytes a write of the changes stores, gathered into the record they
 * make, with the record they replace.
 */
static void note_change(DescT *d, const void *buf, size_t n)
{
	const FileT *file = &run.files[GROUP];
	ChangeT *c = &run.changes[run.nchanges < NCHANGES ? run.nchanges : 0];
	size_t at;

	if (run.nchanges >= NCHANGES)
		return;
	if (d->wlen == 0) {
		at = static_cast<size_t>(d->pos);
		c->pos = d->pos;
		c->hadold = at + 64 <= file->size;
		c->faulted = d->shortread;
		if (c->hadold)
			std::memcpy(c->old, file->data + at, 64);
	}
	n = n < 64 - d->wlen ? n : 64 - d->wlen;
	std::memcpy(c->rec + d->wlen, buf, n);
	d->wlen += n;
	if (d->wlen == 64) {
		d->wlen = 0;
		run.nchanges++;
	}
}

ssize_t write(int fd, const void *buf, size_t nr)
{
	const FaultT *f = fault_for(WRITE);
	DescT *d = desc(fd);
	size_t n = nr, room;

	touch_record(filedesc(fd));
	check_rest(fd, d, buf, nr);
	/*
	 * The bytes handed over must be there to be read; the first and
	 * the last are looked at, as the others, stored or not, would cost
	 * as much again for each part of a write done in many.
	 */
	if (nr > 0)
		sink = static_cast<unsigned char>(
		    static_cast<const unsigned char *>(buf)[0] ^
		    static_cast<const unsigned char *>(buf)[nr - 1]);
	if (d == nullptr || (d->flags & O_ACCMODE) == O_RDONLY)
		return fail(WRITE, fd, filedesc(fd), EBADF, true);
	if (record_file(d->file) && fd > STDERR_FILENO && read_failed_open())
		finding("a record written while a record file whose read "
			"failed is open");
	if (d->file >= 0 && d->file != DEVNULL) {
		room = d->pos < static_cast<off_t>(run.limit)
			   ? run.limit - static_cast<size_t>(d->pos)
			   : 0;
		if (nr > 0 && room == 0) {
			if (run.xfsz != SIG_IGN)
				finding("a write past the file size limit with "
					"SIGXFSZ not ignored: killed");
			return fail(WRITE, fd, d->file, EFBIG, true);
		}
		n = n < room ? n : room;
	}
	if (f != nullptr && f->err != 0)
		return fail(WRITE, fd, d->file, f->err, true);
	if (f != nullptr && f->count < n)
		n = f->count;
	if (n == 0 && nr > 0) {
		/* A write that stores nothing: the program calls it EIO. */
		fail(WRITE, fd, d->file, EIO, true);
		return 0;
	}
	if (d->changes)
		note_change(d, buf, n);
	if (d->file < 0)
		console(fd, buf, n);
	else
		store(d, buf, n);
	if (n < nr) {
		d->rest = static_cast<const unsigned char *>(buf) + n;
		d->restlen = nr - n;
	}
	return static_cast<ssize_t>(n);
}

off_t lseek(int fd, off_t off, int whence)
{
	const FaultT *f = fault_for(LSEEK);
	DescT *d = desc(fd);
	off_t to = off;
	int err = 0;

	touch_record(filedesc(fd));
	check_rest(fd, d, nullptr, 0);
	if (d == nullptr)
		err = EBADF;
	else if (d->file < 0)
		err = ESPIPE;
	else if (f != nullptr)
		err = f->err;
	else if (whence == SEEK_END)
		to += static_cast<off_t>(run.files[d->file].size);
	else if (whence == SEEK_CUR)
		to += d->pos;
	if (err == 0 && to < 0)
		err = EINVAL;
	if (err != 0) {
		fail(LSEEK, fd, filedesc(fd), err, true);
		run.events[run.nevents - 1].whence = whence;
		return -1;
	}
	d->pos = to;
	return to;
}

int close(int fd)
{
	const FaultT *f = fault_for(CLOSE);
	DescT *d = desc(fd);

	touch_record(filedesc(fd));
	check_rest(fd, d, nullptr, 0);
	if (d == nullptr)
		return fail(CLOSE, fd, -2, EBADF, false);
	/* Linux frees the descriptor even when the close fails. */
	d->open = false;
	if (f != nullptr)
		return fail(CLOSE, fd, d->file, f->err, false);
	return 0;
}

/* fcntl tells the truth: a closed descriptor is one the input closed. */
int fcntl(int fd, int cmd, ...)
{
	if (cmd != F_GETFD)
		finding("fcntl command %d, which the program has no use for",
			cmd);
	if (desc(fd) == nullptr) {
		errno = EBADF;
		return -1;
	}
	return 0;
}

/*
 * A file is told by its device and inode: the record files are on device
 * 1, inodes 100 and 101; /dev/null and the console's input on device 2,
 * inodes 102 and 100, so that an inode alone does not tell them apart;
 * the console's output on device 1, inode 10, so that a device alone
 * does not.
 */
static void fill_stat(int file, int fd, struct ::stat *sb)
{
	std::memset(sb, 0, sizeof *sb);
	sb->st_dev = record_file(file) || (file < 0 && fd > 0) ? 1 : 2;
	sb->st_ino = file < 0 && fd > 0 ? 10
		     : file < 0         ? 100
					: 100 + static_cast<ino_t>(file);
	sb->st_mode = record_file(file) ? S_IFREG | 0600u : S_IFCHR | 0666u;
	sb->st_size = file >= 0 ? static_cast<off_t>(run.files[file].size) : 0;
}

int harness_stat(const char *path, struct ::stat *sb)
{
	int file;

	for (file = 0; file < NFILES; file++)
		if (std::strcmp(path, filenames[file]) == 0)
			break;
	if (file == NFILES)
		finding("stat of \"%s\", a file the program has no use for",
			path);
	if (!run.files[file].exists) {
		errno = ENOENT;
		return -1;
	}
	fill_stat(file, -1, sb);
	return 0;
}

int harness_fstat(int fd, struct ::stat *sb)
{
	const FaultT *f = fault_for(FSTAT);
	DescT *d = desc(fd);

	/*
	 * A stream whose fstat fails cannot be told from a record file, and
	 * is let be, so where a stream is one, fstat is not failed.
	 */
	if (run.recstream >= 0)
		f = nullptr;
	if (f != nullptr || d == nullptr)
		return fail(FSTAT, fd, filedesc(fd),
			    f != nullptr ? f->err : EBADF, false);
	fill_stat(d->file, fd, sb);
	return 0;
}

/* A terminal is the console, where the input said it is one. */
int isatty(int fd)
{
	if (filedesc(fd) == -1 && ((fd == STDERR_FILENO && run.tty) ||
				   (fd == STDIN_FILENO && run.intty)))
		return 1;
	errno = ENOTTY;
	return 0;
}

void std::exit(int status)
{
	run.status = status;
	longjmp(run.out, 1); // NOLINT(cert-err52-cpp): C code, no destructors
}

/*
 * What the C library writes to standard error.  The harness keeps it to
 * judge the reports, wherever descriptor 2 leads; the bytes themselves go
 * there, to the console, the program's /dev/null, or a record file.
 */
static void errtext(const char *s, size_t n)
{
	DescT *d = desc(STDERR_FILENO);

	console(STDERR_FILENO, s, n);
	if (d != nullptr && d->file >= 0)
		store(d, s, n);
}

void std::perror(const char *msg)
{
	const char *text = strerror(errno);

	if (*msg != '\0') {
		errtext(msg, strlen(msg));
		errtext(": ", 2);
	}
	errtext(text, strlen(text));
	errtext("\n", 1);
}

int std::fputs(const char *s, FILE *fp)
{
	if (fp != stderr)
		finding("fputs to a stream other than standard error");
	errtext(s, strlen(s));
	return 0;
}

int std::fprintf(FILE *fp, const char *fmt, ...)
{
	char text[1024];
	std::va_list ap;
	int n;

	if (fp != stderr)
		finding("fprintf to a stream other than standard error");
	va_start(ap, fmt);
	n = std::vsnprintf(text, sizeof text, fmt, ap);
	va_end(ap);
	if (n < 0 || static_cast<size_t>(n) >= sizeof text)
		finding("an error message of %d bytes", n);
	errtext(text, static_cast<size_t>(n));
	return n;
}

std::handler std::signal(int sig, handler h)
{
	handler old = run.xfsz;

	if (sig != SIGXFSZ)
		finding("signal %d, which the program has no use for", sig);
	run.xfsz = h;
	return old;
}

} // namespace gb

/* What dealer writes to standard error. */
static char dealer_err[1024];
static size_t dealer_errlen;

namespace dl
{

int std::fputs(const char *s, FILE *fp)
{
	if (fp == stderr)
		return std::fprintf(fp, "%s", s);
	return 0;
}

int std::fflush(FILE * /*fp*/)
{
	return 0;
}

int std::ferror(FILE * /*fp*/)
{
	return 0;
}

void std::perror(const char *msg)
{
	std::fprintf(stderr, "%s: %s\n", msg, strerror(errno));
}

int std::fprintf(FILE *fp, const char *fmt, ...)
{
	size_t room = sizeof dealer_err - dealer_errlen;
	std::va_list ap;
	int n;

	if (fp != stderr)
		finding(
		    "dealer's fprintf to a stream other than standard error");
	va_start(ap, fmt);
	n = std::vsnprintf(dealer_err + dealer_errlen, room, fmt, ap);
	va_end(ap);
	if (n < 0 || static_cast<size_t>(n) >= room)
		finding("dealer wrote over %zu bytes to standard error",
			sizeof dealer_err);
	dealer_errlen += static_cast<size_t>(n);
	return n;
}

int std::printf(const char * /*fmt*/, ...)
{
	return 0;
}

} // namespace dl

/*
 * The reports a fatal failure gives: its message, the program's own (%s
 * the file's name), its status, and the failed call it names.
 */
enum { ANYRECORD = -3, STDIN = -4, STDOUT = -5 };

struct ReportT {
	const char *text;
	int status;
	int kind;
	int file;
	int mode;    /* of an open, -1 any */
	int ordinal; /* of an open with that mode, 0 any */
	int whence;  /* of a seek, -1 any */
};

static const ReportT reports[] = {
    {gb::CANNOTCREATE, 1, OPEN, ANYRECORD, O_WRONLY, 0, -1},
    {gb::CANNOTAPPEND, 1, OPEN, GROUP, O_RDWR, 1, -1},
    {gb::CANNOTCHANGE, 1, OPEN, GROUP, O_RDWR, 2, -1},
    {gb::CANNOTOPEN, 3, OPEN, ANYRECORD, O_RDONLY, 0, -1},
    {gb::CANNOTREAD, 3, READ, ANYRECORD, -1, 0, -1},
    {gb::CHANGEDSORTING, 3, READ, GROUP, -1, 0, -1},
    {gb::CANNOTSEEK, 4, LSEEK, ANYRECORD, -1, 0, SEEK_SET},
    {gb::CANNOTSEEKEND, 4, LSEEK, GROUP, -1, 0, SEEK_END},
    {gb::SHORTWRITE, 5, WRITE, ANYRECORD, -1, 0, -1},
    {gb::CANNOTWRITEOUTPUT, 6, WRITE, STDOUT, -1, 0, -1},
    {gb::CANNOTREADINPUT, 6, READ, STDIN, -1, 0, -1},
};

static bool ends_with(const char *text)
{
	size_t n = std::strlen(text);

	return run.errlen >= n &&
	       std::memcmp(run.err + run.errlen - n, text, n) == 0;
}

static bool event_fits(const EventT *e, const ReportT *r, int file)
{
	if (e->kind != r->kind)
		return false;
	if (r->file == STDIN || r->file == STDOUT)
		return (e->file == -1 || e->file == DEVNULL) &&
		       e->fd ==
			   (r->file == STDIN ? STDIN_FILENO : STDOUT_FILENO);
	return e->file == file &&
	       (r->mode < 0 || (e->flags & O_ACCMODE) == r->mode) &&
	       (r->ordinal == 0 || e->ordinal == r->ordinal) &&
	       (r->whence < 0 || e->whence == r->whence);
}

/*
 * The report r for file, if standard error ends with it: the failed call
 * it names, the latest that fits, or -1.  A short count has no system
 * reason to give.
 */
static int reported(const ReportT *r, int file)
{
	const char *at = std::strstr(r->text, "%s");
	char text[256];
	int k, n;

	for (k = run.nevents - 1; k >= 0; k--)
		if (event_fits(&run.events[k], r, file))
			break;
	if (k < 0)
		return -1;
	n = at != nullptr ? static_cast<int>(at - r->text) : INT_MAX;
	std::snprintf(
	    text, sizeof text, "%.*s%s%s%s%s\n", n, r->text,
	    at != nullptr && file >= 0 ? filenames[file] : "",
	    at != nullptr ? at + 2 : "", run.events[k].err != 0 ? ": " : "",
	    run.events[k].err != 0 ? std::strerror(run.events[k].err) : "");
	return ends_with(text) ? k : -1;
}

/* The failure that a fatal report of the dialogue names. */
static int reported_event()
{
	int file, k;

	for (const ReportT &r : reports) {
		if (r.status != run.status)
			continue;
		if (r.file != ANYRECORD) {
			k = reported(&r, r.file);
			if (k >= 0)
				return k;
			continue;
		}
		for (file = GROUP; file <= SORTED; file++) {
			k = reported(&r, file);
			if (k >= 0)
				return k;
		}
	}
	return -1;
}

/* Every line of standard error is the refusal of a typed answer. */
static bool only_refusals()
{
	const char *p = run.err, *end = run.err + run.errlen, *nl;
	size_t refusal = std::strcspn(gb::REFUSEDANSWER, "%");

	for (; p < end; p = nl + 1) {
		nl = static_cast<const char *>(
		    std::memchr(p, '\n', static_cast<size_t>(end - p)));
		if (nl == nullptr)
			return false;
		if (std::strncmp(p, gb::REFUSEDANSWER, refusal) != 0 &&
		    std::strncmp(p, gb::CRLFANSWERS,
				 sizeof gb::CRLFANSWERS - 1) != 0 &&
		    !(p == run.err && run.errcut))
			return false;
	}
	return true;
}

/*
 * The refusal of an argument quotes one of those given: the number of the
 * argument, or 0.
 */
static int refused_argument()
{
	char q[gb::QUOTEMAX * sizeof "\\xHH" + 1];
	char text[sizeof q + sizeof gb::UNEXPECTED];
	bool more;
	int k;

	for (k = 1; k < run.argc; k++) {
		more =
		    gb::quote(q, reinterpret_cast<unsigned char *>(run.argv[k]),
			      std::strlen(run.argv[k]));
		std::snprintf(text, sizeof text, gb::UNEXPECTED, q,
			      more ? "..." : "");
		if (ends_with(text))
			return k;
	}
	return 0;
}

/*
 * What was written, judged against the record format and the dialogue's
 * rules, never against the program's own code.
 */

/* A record's average: its last four bytes, least significant first. */
static float average_of(const unsigned char *r)
{
	return std::bit_cast<float>(
	    std::uint32_t{r[60]} | std::uint32_t{r[61]} << 8 |
	    std::uint32_t{r[62]} << 16 | std::uint32_t{r[63]} << 24);
}

/* Record k of a snapshot, its missing bytes zero. */
static void record_of(const SnapT *sn, size_t k, unsigned char *r)
{
	size_t at = k * 64, n = sn->size - at < 64 ? sn->size - at : 64;

	std::memset(r, 0, 64);
	std::memcpy(r, sn->data + at, n);
}

static size_t records_of(const SnapT *sn)
{
	return (sn->size + 63) / 64;
}

/* The n-th snapshot of a file, 1 the first, or nullptr. */
static const SnapT *snapshot(int file, int nth)
{
	for (int k = 0; k < run.nsnaps; k++)
		if (run.snaps[k].file == file && --nth == 0)
			return &run.snaps[k];
	return nullptr;
}

/*
 * Each listing that standard output shows, after its heading, is the
 * entries that printf's "\n%d. %-60s %7.2f" makes of the records of the
 * file as its open for reading found it, and nothing more.  A listing
 * whose reads were failed or cut short is not judged.
 */
static void judge_listings()
{
	static const struct {
		const char *heading;
		int file, nth;
	} listings[] = {
	    {gb::CREATED, GROUP, 1},
	    {gb::ADDED, GROUP, 2},
	    {gb::CHANGED, GROUP, 3},
	    {gb::SORTED, SORTED, 1},
	};
	const unsigned char *at = run.outtext, *end;
	unsigned char r[64];
	char name[61] = {}, entry[256];
	size_t k, n, len;

	/* Cut, the output's length is past what the buffer holds. */
	if (run.outcut || (run.closed & 2) != 0)
		return;
	end = run.outtext + run.outlen;
	/* A failed write of standard output drops what it held. */
	for (k = 0; k < static_cast<size_t>(run.nevents); k++)
		if (run.events[k].kind == WRITE &&
		    run.events[k].fd == STDOUT_FILENO)
			return;
	for (const auto &l : listings) {
		len = std::strlen(l.heading);
		at = static_cast<const unsigned char *>(
		    memmem(at, static_cast<size_t>(end - at), l.heading, len));
		if (at == nullptr)
			return;
		at += len;
		const SnapT *sn = snapshot(l.file, l.nth);
		/* A heading without an open: the open failed, and ended it. */
		if (sn == nullptr)
			return;
		if (sn->faulted)
			continue;
		for (k = 0, n = records_of(sn); k < n; k++) {
			record_of(sn, k, r);
			std::memcpy(name, r, 60);
			len = static_cast<size_t>(std::snprintf(
			    entry, sizeof entry, "\n%d. %-60s %7.2f",
			    static_cast<int>(k), name,
			    static_cast<double>(average_of(r))));
			if (static_cast<size_t>(end - at) < len ||
			    std::memcmp(at, entry, len) != 0)
				finding("entry %zu of a listing of %s is not "
					"its record %zu: %.*s",
					k, filenames[l.file], k,
					static_cast<int>(len), entry);
			at += len;
		}
		if (end - at >= 2 && at[0] == '\n' && at[1] >= '0' &&
		    at[1] <= '9')
			finding("a listing of %s with more entries than its "
				"%zu records",
				filenames[l.file], n);
	}
}

/*
 * SortedGroup.dat is the first 100 records that Group.dat held when the
 * sort opened it, in a stable sort by descending average.  Averages that
 * are not numbers have no order, and leave it unjudged.
 */
static void judge_sort()
{
	const SnapT *sn = snapshot(GROUP, 4);
	const FileT *sorted = &run.files[SORTED];
	int order[100];
	unsigned char r[64];
	float avgs[100];
	size_t k, n;

	if (sn == nullptr || sn->faulted)
		return;
	n = records_of(sn) < 100 ? records_of(sn) : 100;
	for (k = 0; k < n; k++) {
		record_of(sn, k, r);
		avgs[k] = average_of(r);
		if (avgs[k] != avgs[k])
			return;
		order[k] = static_cast<int>(k);
	}
	std::stable_sort(order, order + n,
			 [&](int a, int b) { return avgs[a] > avgs[b]; });
	if (sorted->size != n * 64)
		finding("SortedGroup.dat holds %zu bytes, not %zu records",
			sorted->size, n);
	for (k = 0; k < n; k++) {
		record_of(sn, static_cast<size_t>(order[k]), r);
		if (std::memcmp(sorted->data + k * 64, r, 64) != 0)
			finding(
			    "record %zu of SortedGroup.dat is not Group.dat's "
			    "record %d",
			    k, order[k]);
	}
}

/*
 * The dialogue read again from the input, by its rules: what each answer
 * consumes, which answers are refused (the rest of the line dropped and
 * the prompt shown again), and what each stores.
 */
struct ReaderT {
	const unsigned char *p;
	size_t n, pos;
};

static int peek(const ReaderT *in, size_t k)
{
	return in->pos + k < in->n ? in->p[in->pos + k] : EOF;
}

static int get(ReaderT *in)
{
	int c = peek(in, 0);

	in->pos += c != EOF;
	return c;
}

static bool white(int c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
	       c == '\f';
}

static bool digit(int c)
{
	return c >= '0' && c <= '9';
}

/* Skips white space; false at the end of the input. */
static bool skip_white(ReaderT *in)
{
	while (white(peek(in, 0)))
		get(in);
	return peek(in, 0) != EOF;
}

static void drop_line(ReaderT *in)
{
	int c;

	do
		c = get(in);
	while (c != '\n' && c != EOF);
}

/* A signed whole number; false for none, *big when past 32 bits. */
static bool whole_number(ReaderT *in, bool *neg, unsigned long long *m,
			 bool *big)
{
	*neg = peek(in, 0) == '-';
	if (peek(in, 0) == '-' || peek(in, 0) == '+')
		get(in);
	if (!digit(peek(in, 0)))
		return false;
	*m = 0;
	*big = false;
	while (digit(peek(in, 0))) {
		*m = *m * 10 + static_cast<unsigned>(get(in) - '0');
		if (*m > 0xffffffffULL) {
			*big = true;
			*m = 0;
		}
	}
	return true;
}

/* A count, asked until one is given; false at the end of the input. */
static bool read_count(ReaderT *in, unsigned long long *n)
{
	bool neg, big;

	for (;;) {
		if (!skip_white(in))
			return false;
		if (whole_number(in, &neg, n, &big) && !big) {
			if (neg)
				*n = (0x100000000ULL - *n) & 0xffffffffULL;
			get(in);
			return true;
		}
		drop_line(in);
	}
}

static bool read_number(ReaderT *in, unsigned long long *i)
{
	bool neg, big;

	for (;;) {
		if (!skip_white(in))
			return false;
		if (whole_number(in, &neg, i, &big) && !big &&
		    (!neg || *i == 0) && *i <= 33554431) {
			get(in);
			return true;
		}
		drop_line(in);
	}
}

/* A decimal number's text, taken whole, turned into a float by strtof. */
static bool read_float(ReaderT *in, float *v, bool take_next)
{
	static char text[INPUTMAX + 1];
	size_t len;
	bool any;

	for (;;) {
		if (!skip_white(in))
			return false;
		len = 0;
		any = false;
		if (peek(in, 0) == '-' || peek(in, 0) == '+')
			text[len++] = static_cast<char>(get(in));
		while (digit(peek(in, 0)))
			text[len++] = static_cast<char>(get(in)), any = true;
		if (peek(in, 0) == '.') {
			text[len++] = static_cast<char>(get(in));
			while (digit(peek(in, 0)))
				text[len++] = static_cast<char>(get(in)),
				any = true;
		}
		if (any && (peek(in, 0) == 'e' || peek(in, 0) == 'E') &&
		    (digit(peek(in, 1)) ||
		     ((peek(in, 1) == '-' || peek(in, 1) == '+') &&
		      digit(peek(in, 2))))) {
			text[len++] = static_cast<char>(get(in));
			text[len++] = static_cast<char>(get(in));
			while (digit(peek(in, 0)))
				text[len++] = static_cast<char>(get(in));
		}
		text[len] = '\0';
		if (any) {
			*v = std::strtof(text, nullptr);
			if (std::fabs(*v) <=
			    std::numeric_limits<float>::max()) {
				if (take_next)
					get(in);
				return true;
			}
		}
		drop_line(in);
	}
}

/* A text up to a byte that ends it, at most 255 bytes kept. */
struct TextT {
	unsigned char b[256];
	size_t len;
};

static void read_until(ReaderT *in, TextT *t, bool (*ends)(int))
{
	t->len = 0;
	while (peek(in, 0) != EOF && !ends(peek(in, 0))) {
		int c = get(in);
		if (t->len < sizeof t->b)
			t->b[t->len++] = static_cast<unsigned char>(c);
	}
}

static bool newline(int c)
{
	return c == '\n';
}

/*
 * A name field stores the text whole when it fits in 59 bytes, else a
 * start of it that cuts at most a character of up to four bytes; either
 * is read up to its first zero byte.
 */
static bool stores(const unsigned char *field, const TextT *t)
{
	const char *f = reinterpret_cast<const char *>(field);
	const char *b = reinterpret_cast<const char *>(t->b);
	size_t cut = t->len <= 59 ? t->len : 56, last = t->len <= 59 ? cut : 59;
	size_t flen = strnlen(f, 60), len;

	for (; cut <= last; cut++) {
		len = strnlen(b, cut);
		if (len == flen && std::memcmp(f, b, len) == 0)
			return true;
	}
	return false;
}

static bool blank(int c)
{
	return white(c);
}

/*
 * Each record the changes phase wrote is the one the input chose, with
 * the new name, and the new average when it is above zero, else the
 * average the record had.
 */
static void judge_changes(ReaderT *in)
{
	unsigned long long i;
	TextT word;
	float avg;
	int ch = get(in), k = 0;

	while (ch == 'y' || ch == 'Y') {
		if (!read_number(in, &i) || !skip_white(in))
			return;
		read_until(in, &word, blank);
		if (!read_float(in, &avg, false))
			return;
		if (k == run.nchanges) {
			if (run.status == 0)
				finding("change %d was not written", k);
			return;
		}
		const ChangeT *c = &run.changes[k++];
		if (c->pos != static_cast<off_t>(i * 64))
			finding("change %d written at %lld, not student %llu's",
				k - 1, static_cast<long long>(c->pos), i);
		/* A word that begins with a zero byte is empty: not stored. */
		if (word.len > 0 && word.b[0] != '\0' && !stores(c->rec, &word))
			finding("change %d does not hold the new name", k - 1);
		if (avg > 0
			? std::bit_cast<std::uint32_t>(average_of(c->rec)) !=
			      std::bit_cast<std::uint32_t>(avg)
			: c->hadold && !c->faulted &&
			      std::memcmp(c->rec + 60, c->old + 60, 4) != 0)
			finding("change %d does not hold the average it should",
				k - 1);
		ch = get(in);
		if (ch != EOF)
			ch = get(in);
	}
	if (k != run.nchanges)
		finding("%d changes written, %d chosen", run.nchanges, k);
}

/* A student of the creation or addition phase, as the input gave it. */
struct GivenT {
	TextT name; /* empty: the field stays as it was */
	float average;
};

static GivenT given[NRECS];

/*
 * The records written by the creation and the addition, as the listing
 * after each phase found them, hold the names and averages the input
 * gave them.
 */
static void judge_records(ReaderT *in)
{
	unsigned char r[64], prev[64] = {};
	unsigned long long n;
	size_t total = 0, k, phase;
	const SnapT *sn;

	for (phase = 1; phase <= 2; phase++) {
		if (!read_count(in, &n) || n > NRECS - total)
			return;
		for (k = 0; k < n; k++, total++) {
			GivenT *g = &given[total];
			if (peek(in, 0) == EOF)
				return;
			read_until(in, &g->name, newline);
			if (!read_float(in, &g->average, true))
				return;
		}
		sn = snapshot(GROUP, static_cast<int>(phase));
		if (sn == nullptr)
			return;
		if (sn->faulted)
			continue;
		if (sn->size != total * 64)
			finding("Group.dat holds %zu bytes after phase %zu, "
				"not the %zu records given",
				sn->size, phase, total);
		std::memset(prev, 0, sizeof prev);
		for (k = 0; k < total; k++) {
			record_of(sn, k, r);
			if (given[k].name.len == 0
				? std::memcmp(r, prev, 60) != 0
				: !stores(r, &given[k].name))
				finding("record %zu of Group.dat does not hold "
					"the name given",
					k);
			if (std::bit_cast<std::uint32_t>(average_of(r)) !=
			    std::bit_cast<std::uint32_t>(given[k].average))
				finding("record %zu of Group.dat does not hold "
					"the average given",
					k);
			std::memcpy(prev, r, 64);
		}
	}
	judge_changes(in);
}

/* The run ended, unreported, because /dev/null could not be opened. */
static bool devnull_failed()
{
	return run.errlen == 0 && run.firstfatal >= 0 &&
	       run.events[run.firstfatal].kind == OPEN &&
	       run.events[run.firstfatal].file == DEVNULL;
}

/* Opens of the record files, in every mode. */
static int record_opens()
{
	int n = 0;

	for (int m = 0; m < 4; m++)
		n += run.opens[GROUP][m] + run.opens[SORTED][m];
	return n;
}

/*
 * A standard stream that is a record file is refused with status 1
 * before any record file is opened, and the file keeps its bytes: those
 * of the dialogue for standard input, none for an output.  --help and
 * --version use no record file, and write where they are told.
 */
static void judge_record_stream()
{
	static const char *const streams[] = {
	    "standard input", "standard output", "standard error"};
	const FileT *f = &run.files[run.recfile];
	size_t size = run.recstream == STDIN_FILENO
			  ? (run.inlen < FILEMAX ? run.inlen : size_t{FILEMAX})
			  : 0;
	char text[128];
	int to;

	/*
	 * Without /dev/null the run ends at once; a stream whose fstat
	 * fails cannot be told from a record file, and is let be.
	 */
	if (devnull_failed())
		return;
	if (record_opens() != 0)
		finding("%s opened while %s is %s",
			filenames[record_opens() == run.opens[GROUP][0] +
							run.opens[GROUP][1] +
							run.opens[GROUP][2]
				      ? GROUP
				      : SORTED],
			streams[run.recstream], filenames[run.recfile]);
	if (run.status == 2 || (run.argc > 1 && run.status != 1))
		return;
	if (run.status != 1)
		finding("status %d, not 1, while %s is %s", run.status,
			streams[run.recstream], filenames[run.recfile]);
	if (f->size != size || std::memcmp(f->data, run.in, size) != 0 ||
	    run.files[GROUP + SORTED - run.recfile].exists)
		finding("%s changed while %s is it", filenames[run.recfile],
			streams[run.recstream]);
	std::snprintf(text, sizeof text, gb::RECORDSTREAM,
		      streams[run.recstream], filenames[run.recfile]);
	/*
	 * Standard output tells when standard error is the file, and
	 * nothing does when both are.
	 */
	to = run.recstream == STDERR_FILENO || run.errtoo ? STDOUT_FILENO
							  : STDERR_FILENO;
	if ((run.closed >> to & 1) != 0 || run.nevents != 0 ||
	    (run.errtoo && run.recstream == STDOUT_FILENO))
		return;
	if (to == STDERR_FILENO
		? !ends_with(text)
		: run.outlen != std::strlen(text) ||
		      std::memcmp(run.outtext, text, run.outlen) != 0)
		finding("a record stream refused in other words: %s", run.err);
}

/*
 * The descriptors closed at the start.  A run ends normally only when it
 * wrote its output and read its input; a closed standard output fails
 * with status 6 before any record file is opened.
 */
static bool judge_closed()
{
	char text[128];

	if (run.status == 0 && (run.closed & 2) != 0)
		finding("a normal end with standard output closed");
	if (run.status == 0 && (run.closed & 1) != 0 && run.argc < 2)
		finding("a normal end with standard input closed");
	if (run.status == 6 && (run.closed & 2) != 0) {
		if (devnull_failed())
			return true;
		std::snprintf(text, sizeof text, "%s: %s\n",
			      gb::CANNOTWRITEOUTPUT, std::strerror(EBADF));
		if (record_opens() != 0 || !ends_with(text))
			finding("a closed standard output not reported first: "
				"%s",
				run.err);
		return true;
	}
	return false;
}

/*
 * With standard input and standard error at a terminal, a wait that finds
 * nothing typed ahead says on standard error what it waits for.  The hints
 * are taken out of what standard error kept before it is judged; anywhere
 * else they stay, and fail the judgement of what it holds.
 */
static void drop_hints()
{
	static const char *const hints[] = {gb::HINTSORT, gb::HINTFINISH,
					    gb::HINTEND};
	char *at;
	size_t n;

	if (!run.tty || !run.intty)
		return;
	for (const char *h : hints) {
		n = std::strlen(h);
		while ((at = static_cast<char *>(
			    memmem(run.err, run.errlen, h, n))) != nullptr) {
			std::memmove(at, at + n,
				     run.errlen -
					 static_cast<size_t>(at - run.err) - n);
			run.errlen -= n;
		}
	}
}

/* Judges the end of a dialogue; a finding aborts. */
static void judge()
{
	const EventT *e;
	int k;

	drop_hints();
	run.err[run.errlen] = '\0';
	if (gb::con.olen != 0)
		finding("%zu bytes of console output never written",
			gb::con.olen);
	for (k = 0; k < NFD; k++)
		if (run.fds[k].open && run.fds[k].rest != nullptr)
			finding("descriptor %d: a partial write not completed",
				k);
	if (run.recordafter)
		finding("a record file used after the failure of %s on %s",
			kindnames[run.events[run.firstfatal].kind],
			run.events[run.firstfatal].file >= 0
			    ? filenames[run.events[run.firstfatal].file]
			    : "the console");
	if (run.recstream >= 0) {
		judge_record_stream();
		return;
	}
	judge_listings();
	if (run.status == 0)
		judge_sort();
	if ((run.closed & 1) == 0) {
		ReaderT in = {run.in, run.inpos, 0};
		judge_records(&in);
	}
	if (judge_closed())
		return;
	switch (run.status) {
	case 0:
		for (k = 3; k < NFD; k++)
			if (run.fds[k].open && record_file(run.fds[k].file))
				finding("a normal end with %s still open",
					filenames[run.fds[k].file]);
		if (run.firstfatal >= 0)
			finding("a normal end after a failed %s",
				kindnames[run.events[run.firstfatal].kind]);
		if (!only_refusals())
			finding("a normal end with a report: %s", run.err);
		return;
	case 2:
		if (run.argc < 2 || record_opens() != 0 ||
		    run.calls[READ] != 0 || refused_argument() == 0)
			finding(
			    "status 2 without an argument refused first: %s",
			    run.err);
		return;
	case 6:
		if (run.errlen == 0) {
			if (!devnull_failed())
				finding("status 6 without a report, and no "
					"failed open of /dev/null first");
			return;
		}
		if (ends_with(gb::INPUTENDED)) {
			if (run.firstfatal >= 0 ||
			    ((run.closed & 1) == 0 &&
			     (!run.inended || run.inpos != run.inlen)))
				finding("the end of standard input reported "
					"where it was not met");
			return;
		}
		break;
	case 1:
	case 3:
	case 4:
	case 5:
		break;
	default:
		finding("status %d, which is not documented", run.status);
	}
	k = reported_event();
	if (k < 0)
		finding("status %d, and the report fits no failed call: %s",
			run.status, run.err);
	e = &run.events[k];
	if (run.firstfatal >= 0 && run.firstfatal < k)
		finding("a report of a failed %s after an unreported %s",
			kindnames[e->kind],
			kindnames[run.events[run.firstfatal].kind]);
	for (k++; k < run.nevents; k++)
		if (run.events[k].fatal && run.events[k].fd != STDOUT_FILENO)
			finding("a failed %s after the failure reported",
				kindnames[run.events[k].kind]);
}

/*
 * dealer, given the arguments of the dialogue, refuses them when gradebook
 * did, in its words with its own name: gradebook's refusal, with dealer's
 * name where it begins and where its last line names the program.
 */
static void compare_dealer()
{
	static const char gbname[] = "gradebook", dlname[] = "dealer";
	char expected[sizeof run.err + sizeof dlname];
	const char *last, *at;
	int status;

	dealer_errlen = 0;
	optind = 0; /* getopt_long starts over */
	status = dl::dealer_main(run.argc, run.argv);
	dealer_err[dealer_errlen] = '\0';
	if ((status == 2) != (run.status == 2))
		finding("dealer ends with status %d, gradebook with %d", status,
			run.status);
	if (status != 2)
		return;
	last = run.err + (run.errlen > 0 ? run.errlen - 1 : 0);
	while (last > run.err && last[-1] != '\n')
		last--;
	at = std::strstr(last, gbname);
	if (std::strncmp(run.err, gbname, sizeof gbname - 1) != 0 ||
	    at == nullptr)
		finding("a refusal that does not name gradebook: %s", run.err);
	std::snprintf(expected, sizeof expected, "%s%.*s%s%s", dlname,
		      static_cast<int>(at - run.err) -
			  static_cast<int>(sizeof gbname - 1),
		      run.err + sizeof gbname - 1, dlname,
		      at + sizeof gbname - 1);
	if (std::strcmp(dealer_err, expected) != 0)
		finding("dealer refuses in other words: %s", dealer_err);
}

/* Reads the header and the arguments; the rest is standard input. */
static void take_input(const unsigned char *buf, size_t len)
{
	size_t p = 3, n;
	const unsigned char *b, *nul;
	char *arg = argbuf;
	int k, choices, c;

	run.nfaults = len > 0 ? buf[0] & 3 : 0;
	run.tty = len > 0 && (buf[0] & 4) != 0;
	run.intty = len > 0 && (buf[0] & 0x20) != 0;
	run.limit =
	    len > 1 && buf[1] != 0 ? buf[1] * size_t{BLOCK} : size_t{DEFLIMIT};
	run.closed = len > 2 ? buf[2] & 7 : 0;
	run.recstream = len > 2 ? (buf[2] >> 3 & 3) - 1 : -1;
	run.recfile = len > 2 && (buf[2] & 0x20) != 0 ? SORTED : GROUP;
	if (run.recstream >= 0 && (run.closed >> run.recstream & 1) != 0)
		run.recstream = -1;
	run.errtoo = len > 2 && (buf[2] & 0x40) != 0 && run.recstream >= 0 &&
		     run.recstream != STDERR_FILENO && (run.closed & 4) == 0;
	run.there = len > 2 && (buf[2] & 0x80) != 0 && run.recstream < 0;
	for (k = 0; k < run.nfaults; k++, p += 4) {
		if (p + 4 > len) {
			run.nfaults = k;
			break;
		}
		b = buf + p;
		FaultT *f = &run.faults[k];
		f->kind = b[0] % NKINDS;
		f->nth = b[1] + 1u;
		choices =
		    nerrors[f->kind] + (f->kind == READ || f->kind == WRITE);
		c = (b[2] & 0x7f) % choices;
		f->err = c < nerrors[f->kind] ? errors[f->kind][c] : 0;
		f->sticky = (b[2] & 0x80) != 0;
		f->count = b[3];
	}
	p = p < len ? p : len;
	run.argv[0] = const_cast<char *>("gradebook");
	run.argc = 1;
	for (k = len > 0 ? buf[0] >> 3 & 3 : 0; k > 0; k--) {
		nul = static_cast<const unsigned char *>(
		    std::memchr(buf + p, '\0', len - p));
		n = nul != nullptr ? static_cast<size_t>(nul - (buf + p))
				   : len - p;
		std::memcpy(arg, buf + p, n);
		arg[n] = '\0';
		run.argv[run.argc++] = arg;
		arg += n + 1;
		p += n + (nul != nullptr);
	}
	run.argv[run.argc] = nullptr;
	run.in = buf + p;
	run.inlen = len - p;
}

/* The record files' sizes and bytes, in one number. */
static std::uint64_t files_hash()
{
	std::uint64_t h = 14695981039346656037ULL;

	for (int f = GROUP; f <= SORTED; f++) {
		h = (h ^ (run.files[f].exists ? run.files[f].size + 1 : 0)) *
		    1099511628211ULL;
		for (size_t k = 0; k < run.files[f].size; k++)
			h = (h ^ run.files[f].data[k]) * 1099511628211ULL;
	}
	return h;
}

/*
 * One dialogue, from a clean start; with erropen, standard error is
 * open whatever the input says.
 */
static void run_dialogue(const unsigned char *buf, size_t len, bool erropen)
{
	int k;

	std::memset(&run.faults, 0, sizeof run.faults);
	std::memset(run.calls, 0, sizeof run.calls);
	std::memset(run.opens, 0, sizeof run.opens);
	std::memset(run.fds, 0, sizeof run.fds);
	run.seq = 0;
	run.nevents = 0;
	run.firstfatal = -1;
	run.recordafter = false;
	run.xfsz = SIG_DFL;
	run.errlen = 0;
	run.errcut = false;
	run.outlen = 0;
	run.inpos = 0;
	run.inended = false;
	run.status = -1;
	run.nsnaps = run.nchanges = run.rdwropens = 0;
	run.outcut = false;
	for (k = 0; k < NFILES; k++) {
		run.files[k].exists = k == DEVNULL;
		run.files[k].size = 0;
	}
	take_input(buf, len < size_t{INPUTMAX} ? len : size_t{INPUTMAX});
	if (erropen)
		run.closed &= ~4;
	/*
	 * The descriptors the program starts with: the console, less those
	 * the input closed, and a record file that a standard stream is.
	 * Standard input that is a record file holds the dialogue.
	 */
	for (k = 0; k < 3; k++)
		run.fds[k] = DescT{(run.closed >> k & 1) == 0,
				   -1,
				   k == 0 ? O_RDONLY : O_WRONLY,
				   0,
				   nullptr,
				   0,
				   false,
				   false,
				   -1,
				   false,
				   0};
	if (run.there)
		run.files[run.recfile].exists = true;
	if (run.recstream >= 0) {
		FileT *f = &run.files[run.recfile];
		run.fds[run.recstream].file = run.recfile;
		if (run.errtoo)
			run.fds[STDERR_FILENO].file = run.recfile;
		f->exists = true;
		if (run.recstream == STDIN_FILENO) {
			f->size =
			    run.inlen < FILEMAX ? run.inlen : size_t{FILEMAX};
			std::memcpy(f->data, run.in, f->size);
		}
	}

	/* The program's own state, as a new process has it. */
	gb::con = gb::ConsoleT{};
	optind = 0; /* getopt_long starts over */

	if (setjmp(run.out) == 0) // NOLINT(cert-err52-cpp): as longjmp
		run.status = gb::gradebook_main(run.argc, run.argv);
	judge();
	if (run.argc > 1)
		compare_dealer();
	if (show)
		std::fprintf(stderr, "fuzz harness: status %d\n", run.status);
}

/*
 * A closed standard error alone changes nothing but what reaches it: the
 * dialogue is run again with it open, and must end alike.  Only a
 * dialogue without faults is, as the open of /dev/null would move the
 * call that a fault counts to.
 */
static void dialogue(const unsigned char *buf, size_t len)
{
	std::uint64_t files;
	int status;

	run_dialogue(buf, len, false);
	if (run.closed != 4 || run.recstream >= 0 || run.nfaults != 0)
		return;
	status = run.status;
	files = files_hash();
	run_dialogue(buf, len, true);
	if (run.status != status || files_hash() != files)
		finding("a closed standard error changes the run: status %d, "
			"and %d with it open",
			status, run.status);
}

#ifdef __AFL_FUZZ_TESTCASE_LEN

__AFL_FUZZ_INIT();

int main()
{
	__AFL_INIT();
	unsigned char *buf = __AFL_FUZZ_TESTCASE_BUF;

	while (__AFL_LOOP(100000)) {
		int len = __AFL_FUZZ_TESTCASE_LEN;
		dialogue(buf, static_cast<size_t>(len));
	}
	return 0;
}

#else

#include <dirent.h>

static unsigned char input[INPUTMAX];

static void replay_file(const char *path)
{
	ssize_t nr;
	size_t len = 0;
	int fd = ::open(path, O_RDONLY);

	if (fd < 0) {
		std::perror(path);
		std::exit(2);
	}
	while (len < sizeof input &&
	       (nr = ::read(fd, input + len, sizeof input - len)) > 0)
		len += static_cast<size_t>(nr);
	::close(fd);
	if (show)
		std::fprintf(stderr, "fuzz harness: %s\n", path);
	dialogue(input, len);
}

/* Each file named, and each file of a directory named, is replayed. */
int main(int argc, char *argv[])
{
	char path[4096];
	struct dirent *de;
	long n = 0;
	DIR *dir;

	show = getenv("FUZZ_SHOW") != nullptr;
	for (int k = 1; k < argc; k++) {
		dir = opendir(argv[k]);
		if (dir == nullptr) {
			replay_file(argv[k]);
			n++;
			continue;
		}
		while ((de = readdir(dir)) != nullptr) {
			if (de->d_name[0] == '.')
				continue;
			std::snprintf(path, sizeof path, "%s/%s", argv[k],
				      de->d_name);
			replay_file(path);
			n++;
		}
		closedir(dir);
	}
	std::printf("fuzz harness: %ld inputs replayed, nothing found\n", n);
	return n > 0 ? 0 : 1;
}

#endif
