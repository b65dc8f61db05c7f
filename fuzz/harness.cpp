/*
 * The fuzzing harness of gradebook: runs the program's whole dialogue once
 * per input, in one process, and serves every system call it makes from a
 * file system in memory that fails the calls the input chooses.
 *
 * An input is a header, the arguments and the dialogue:
 *
 *	byte 0		bits 0-1: the number of faults, 0 to 3; bit 2:
 *			standard error is a terminal; bits 3-4: the number of
 *			arguments, 0 to 3
 *	byte 1		the file size limit in 512-byte blocks, 0 for 128
 *	4 bytes a fault	the call (open, read, write, lseek, close, fcntl: the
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
 * descriptors and files are reset before each input.
 *
 * What the program did is then judged against the faults it met: a status
 * that is not documented, a normal end after a failure that ends the
 * program, a report that names another call, file, status or error than
 * the first such failure, a record file touched after it, a file used on
 * after a read of it failed, a read of standard input after its end, a
 * partial write not completed, a write past the size limit that would
 * raise SIGXFSZ, console output left unwritten, a record file left open at
 * a normal end.  dealer, given the same arguments, must refuse them when
 * gradebook does, in the same words.  Each is a finding: the harness says
 * what it saw on standard error and aborts.
 *
 * Built by afl-clang-fast++, it is AFL++'s persistent-mode target, its
 * inputs taken from shared memory.  Built by another compiler, it replays
 * the files named as its arguments, and those of the directories named,
 * one after another; FUZZ_SHOW=1 in the environment shows each dialogue's
 * output and report.
 */

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <climits>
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
int isatty(int fd);

#define main gradebook_main
#include "../gradebook/main.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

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

enum Kind { OPEN, READ, WRITE, LSEEK, CLOSE, FCNTL, NKINDS };

static const char *const kindnames[] = {"open",  "read",  "write",
					"lseek", "close", "fcntl"};

/* The errors each call can be failed with. */
static const int errors[NKINDS][4] = {
    {EACCES, ENOENT, EISDIR, EMFILE}, {EIO, EISDIR}, {EFBIG, ENOSPC, EIO},
    {EINVAL, ESPIPE, EOVERFLOW},      {EIO, EINTR},  {EBADF},
};
static const int nerrors[NKINDS] = {4, 2, 3, 3, 2, 1};

enum {
	MAXFAULTS = 3,
	MAXARGS = 3,
	BLOCK = 512,
	FILEMAX = 255 * BLOCK, /* the largest size limit */
	DEFLIMIT = 128 * BLOCK,
	NFD = 16,
	MAXEVENTS = 64,
	ERRMAX = 4096,     /* the end of standard error that is kept */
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
	bool tty, inended;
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

/* Notes a failed call and gives its result, -1 with errno set. */
static int fail(int kind, int fd, int file, int err, bool fatal)
{
	if (run.nevents == MAXEVENTS)
		finding("over %d failed calls in one dialogue", MAXEVENTS);
	run.events[run.nevents++] = EventT{kind, fd, file, err, 0, 0, 0, fatal};
	if (fatal && run.firstfatal < 0)
		run.firstfatal = run.nevents - 1;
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
	run.files[file].exists = true;
	if ((flags & O_TRUNC) != 0 && mode != O_RDONLY)
		run.files[file].size = 0;
	run.fds[fd] = DescT{true, file, flags, 0, nullptr, 0, false};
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
	if (fd == STDIN_FILENO) {
		if (run.inended)
			finding("standard input read again after its end");
		n = run.inlen - run.inpos;
	} else if (d->file >= 0) {
		file = &run.files[d->file];
		if (d->pos < static_cast<off_t>(file->size))
			n = file->size - static_cast<size_t>(d->pos);
	}
	n = n < nr ? n : nr;
	if (f != nullptr && f->err != 0) {
		if (fd == STDIN_FILENO)
			run.inended = true;
		else
			d->readfailed = true;
		return fail(READ, fd, d->file, f->err, false);
	}
	if (f != nullptr && n > 1)
		n = f->count == 0 ? 1 : f->count < n ? f->count : n;
	if (fd == STDIN_FILENO) {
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

ssize_t write(int fd, const void *buf, size_t nr)
{
	const FaultT *f = fault_for(WRITE);
	DescT *d = desc(fd);
	FileT *file;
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
	if (record_file(d->file) && read_failed_open())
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
	if (d->file < 0) {
		console(fd, buf, n);
	} else if (d->file != DEVNULL) {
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

int fcntl(int fd, int cmd, ...)
{
	const FaultT *f = fault_for(FCNTL);

	if (cmd != F_GETFD)
		finding("fcntl command %d, which the program has no use for",
			cmd);
	if (f != nullptr || desc(fd) == nullptr)
		return fail(FCNTL, fd, filedesc(fd),
			    f != nullptr ? f->err : EBADF, false);
	return 0;
}

int isatty(int fd)
{
	if (fd == STDERR_FILENO && run.tty)
		return 1;
	errno = ENOTTY;
	return 0;
}

void std::exit(int status)
{
	run.status = status;
	longjmp(run.out, 1); // NOLINT(cert-err52-cpp): C code, no destructors
}

void std::perror(const char *msg)
{
	const char *text = strerror(errno);

	if (*msg != '\0') {
		console(STDERR_FILENO, msg, strlen(msg));
		console(STDERR_FILENO, ": ", 2);
	}
	console(STDERR_FILENO, text, strlen(text));
	console(STDERR_FILENO, "\n", 1);
}

int std::fputs(const char *s, FILE *fp)
{
	if (fp != stderr)
		finding("fputs to a stream other than standard error");
	console(STDERR_FILENO, s, strlen(s));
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
	console(STDERR_FILENO, text, static_cast<size_t>(n));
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
 * The reports a fatal failure gives: its status, its message (%s the
 * file's name), and the failed call it names.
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
    {"\nCannot create Group.dat. ", 1, OPEN, GROUP, O_WRONLY, 0, -1},
    {"\nCannot append to Group.dat. ", 1, OPEN, GROUP, O_RDWR, 1, -1},
    {"\nCannot open Group.dat for changes. ", 1, OPEN, GROUP, O_RDWR, 2, -1},
    {"\nCannot create %s. ", 1, OPEN, ANYRECORD, O_WRONLY, 0, -1},
    {"Cannot open %s for reading. ", 3, OPEN, ANYRECORD, O_RDONLY, 0, -1},
    {"\nCannot read %s. ", 3, READ, ANYRECORD, -1, 0, -1},
    {"\nlseek in %s failed. ", 4, LSEEK, ANYRECORD, -1, 0, SEEK_SET},
    {"\nlseek to end failed. ", 4, LSEEK, GROUP, -1, 0, SEEK_END},
    {"Short write. ", 5, WRITE, ANYRECORD, -1, 0, -1},
    {"gradebook: cannot write standard output", 6, WRITE, STDOUT, -1, 0, -1},
    {"gradebook: cannot read standard input", 6, READ, STDIN, -1, 0, -1},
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
		return e->file == -1 &&
		       e->fd ==
			   (r->file == STDIN ? STDIN_FILENO : STDOUT_FILENO);
	return e->file == file &&
	       (r->mode < 0 || (e->flags & O_ACCMODE) == r->mode) &&
	       (r->ordinal == 0 || e->ordinal == r->ordinal) &&
	       (r->whence < 0 || e->whence == r->whence);
}

/*
 * The report r for file, if standard error ends with it: the failed call
 * it names, the latest that fits, or -1.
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
	std::snprintf(text, sizeof text, "%.*s%s%s: %s\n", n, r->text,
		      at != nullptr && file >= 0 ? filenames[file] : "",
		      at != nullptr ? at + 2 : "",
		      std::strerror(run.events[k].err));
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

	for (; p < end; p = nl + 1) {
		nl = static_cast<const char *>(
		    std::memchr(p, '\n', static_cast<size_t>(end - p)));
		if (nl == nullptr)
			return false;
		if (std::strncmp(p, "gradebook: expected ", 20) != 0 &&
		    !(p == run.err && run.errcut))
			return false;
	}
	return true;
}

/* The refusal of an argument quotes one of those given. */
static bool refused_argument()
{
	char q[gb::QUOTEMAX * sizeof "\\xHH" + 1], text[sizeof q + 64];
	bool more;
	int k;

	if (!ends_with("Try 'gradebook --help' for more information.\n"))
		return false;
	for (k = 1; k < run.argc; k++) {
		more =
		    gb::quote(q, reinterpret_cast<unsigned char *>(run.argv[k]),
			      std::strlen(run.argv[k]));
		std::snprintf(text, sizeof text,
			      "gradebook: unexpected argument \"%s\"%s", q,
			      more ? "..." : "");
		if (std::strstr(run.err, text) != nullptr)
			return true;
	}
	return false;
}

/* Judges the end of a dialogue; a finding aborts. */
static void judge()
{
	const EventT *e;
	int k;

	run.err[run.errlen] = '\0';
	if (gb::olen != 0)
		finding("%zu bytes of console output never written", gb::olen);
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
		if (run.argc < 2 || run.calls[OPEN] != 0 ||
		    run.calls[READ] != 0 || !refused_argument())
			finding(
			    "status 2 without an argument refused first: %s",
			    run.err);
		return;
	case 6:
		if (run.errlen == 0) {
			if (run.firstfatal < 0 ||
			    run.events[run.firstfatal].kind != OPEN ||
			    run.events[run.firstfatal].file != DEVNULL)
				finding("status 6 without a report, and no "
					"failed open of /dev/null first");
			return;
		}
		if (ends_with("gradebook: standard input ended before the "
			      "dialogue did\n")) {
			if (run.firstfatal >= 0 || !run.inended ||
			    run.inpos != run.inlen)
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
 * did, in its words with its own name.
 */
static void compare_dealer()
{
	static const char gbtry[] =
	    "Try 'gradebook --help' for more information.\n";
	static const char dltry[] =
	    "Try 'dealer --help' for more information.\n";
	static const char gbname[] = "gradebook: ";
	char expected[sizeof run.err + sizeof dltry];
	int status;

	dealer_errlen = 0;
	status = dl::dealer_main(run.argc, run.argv);
	dealer_err[dealer_errlen] = '\0';
	if ((status == 2) != (run.status == 2))
		finding("dealer ends with status %d, gradebook with %d", status,
			run.status);
	if (status != 2)
		return;
	std::snprintf(expected, sizeof expected, "dealer: %.*s%s",
		      static_cast<int>(run.errlen - (sizeof gbname - 1) -
				       (sizeof gbtry - 1)),
		      run.err + sizeof gbname - 1, dltry);
	if (std::strcmp(dealer_err, expected) != 0)
		finding("dealer refuses in other words: %s", dealer_err);
}

/* Reads the header and the arguments; the rest is standard input. */
static void take_input(const unsigned char *buf, size_t len)
{
	size_t p = 2, n;
	const unsigned char *b, *nul;
	char *arg = argbuf;
	int k, choices, c;

	run.nfaults = len > 0 ? buf[0] & 3 : 0;
	run.tty = len > 0 && (buf[0] & 4) != 0;
	run.limit =
	    len > 1 && buf[1] != 0 ? buf[1] * size_t{BLOCK} : size_t{DEFLIMIT};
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

/* One dialogue, from a clean start. */
static void dialogue(const unsigned char *buf, size_t len)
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
	for (k = 0; k < NFILES; k++) {
		run.files[k].exists = k == DEVNULL;
		run.files[k].size = 0;
	}
	for (k = 0; k < 3; k++)
		run.fds[k] =
		    DescT{true, -1,   k == 0 ? O_RDONLY : O_WRONLY, 0, nullptr,
			  0,    false};
	take_input(buf, len < size_t{INPUTMAX} ? len : size_t{INPUTMAX});

	/* The program's own state, as a new process has it. */
	gb::olen = 0;
	gb::ipos = gb::ilen = 0;
	gb::iend = false;
	gb::ierrno = 0;
	gb::ntaken = 0;

	if (setjmp(run.out) == 0) // NOLINT(cert-err52-cpp): as longjmp
		run.status = gb::gradebook_main(run.argc, run.argv);
	judge();
	if (run.argc > 1)
		compare_dealer();
	if (show)
		std::fprintf(stderr, "fuzz harness: status %d\n", run.status);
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
