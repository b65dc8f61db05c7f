/*
 * gradebook: keeps a group of students in a file of 64-byte binary records
 * and leads the user through one fixed dialogue: create "Group.dat" from
 * typed names and averages, append to it, change chosen records in place by
 * their position, then write "SortedGroup.dat" with at most the first 100
 * records in descending order of average.  The file just changed is listed
 * after every phase.
 *
 * Records are addressed by position: record k is bytes k*64 .. k*64+63 of
 * its file, a zero-terminated name in the first 60 bytes and the average as
 * a little-endian IEEE-754 float in the last four.  There is no header.
 *
 * All file access is descriptor-level I/O with explicit seeks; the console
 * is served by one input and one output buffer of this program's own, so
 * that a prompt is always on the screen before the program waits, and no
 * system call is spent on a prompt that the next read does not wait for.
 *
 * It takes no arguments but the options --help and --version, as GNU
 * programs take them.  Its exit statuses are StatusT, below.
 *
 * No EINTR loops: no signal handlers are installed, so reads and writes are
 * never interrupted.  SIGPIPE keeps its default action; SIGXFSZ is ignored,
 * so that a write past a file size limit fails with EFBIG and is reported
 * like any other short write, instead of killing the program with the
 * console text still in its buffer.
 *
 * The file, in order: the parts marked core are the program, the others
 * the machinery it stands on, each for the reason given.
 *   platform   what Windows and WASI do otherwise, kept apart (the Windows
 *              console is windows-console.hpp)
 *   records    core: constants, exit statuses, the record, its averages' bytes
 *   console    buffered standard streams: each prompt shows before a wait
 *   reports    fatal reports and record I/O: each failure with its status
 *   numbers    the listing entry built without printf, an optimization
 *   listing    core: show_students, and sort through its index
 *   answers    number grammars, stricter than the C library's, safe quoting
 *   dialogue   core: the prompts and the phases
 *   start-up   descriptors held, record streams refused: no console text
 *              among the records
 *   arguments  --help, --version; others refused, lest a named file be emptied
 *   main       core: the four phases, in order
 */

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

/*
 * The platform's part.  The program is written for POSIX; this is what it
 * does otherwise on Windows (built with mingw-w64) and on WASI.
 *
 * The fuzzing harness (fuzz/harness.cpp) compiles this file inside a
 * namespace of its own and serves the program's calls from memory.  It
 * relies on three rules, which every change here keeps:
 *   - the system's calls are named unqualified: open, read, write, lseek,
 *     close, fcntl, stat, fstat, isatty; a new one must be served there;
 *   - the C library's calls that reach the outside world are qualified:
 *     std::exit, std::perror, std::fputs, std::fprintf, std::signal;
 *   - everything the program changes as it runs is in one structure, con
 *     (below), which the harness resets to ConsoleT{} for each input; a
 *     mutable static anywhere else would carry one input into the next.
 *
 * Windows' C library translates line ends on a descriptor in text mode,
 * and takes a 0x1A byte for the end of the file there.  Record files are
 * opened with O_BINARY, so that they hold the bytes of every other
 * platform; standard output and standard error are made binary, so that
 * the console text is the same bytes too (the Windows console shows an LF
 * as a new line).  Standard input stays in text mode: a line typed at the
 * console ends in CR LF, and is read as a line ending in LF.
 *
 * The permission bits 0600 give a read-write file there: Windows keeps
 * only a read-only attribute, which a file created without write
 * permission would get, and no bits for the group or others.
 *
 * A console there speaks UTF-16: windows-console.hpp reads and writes it
 * as such, and is taken in where the console buffers begin.
 */
#ifdef _WIN32
#include <io.h>

/* The manual comes as a text file beside the program. */
#define GRADEBOOK_MANUAL "gradebook.txt, beside gradebook.exe"

static void set_binary_output()
{
	_setmode(STDOUT_FILENO, _O_BINARY);
	_setmode(STDERR_FILENO, _O_BINARY);
}

/*
 * There is no fcntl.  The C library holds descriptors 0 to 2 from the
 * start, given or not, so no open is handed one and a closed stream needs
 * no stand-in: this says each is open.  Reading or writing a stream the
 * process was not given fails, as on a closed descriptor.
 */
enum { F_GETFD = 1 };

static int fcntl(int, int)
{
	return 0;
}

/*
 * Its C library gives every file the inode 0, so a standard stream cannot
 * be told to be a record file, and none is refused.
 */
static bool same_file(const struct stat *, const struct stat *)
{
	return false;
}

/* There is no file size limit, and so no SIGXFSZ. */
static void ignore_file_size_signal()
{
}
#else
/* POSIX makes no difference between text and binary files. */
#define O_BINARY 0

/* A file is its device and inode, whatever names lead to it. */
static bool same_file(const struct stat *a, const struct stat *b)
{
	return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

#define GRADEBOOK_MANUAL "man gradebook"

static void set_binary_output()
{
}

/*
 * WASI (WebAssembly, built by clang with wasi-libc) has no signals and no
 * file size limit: a write that the host refuses fails, and is reported
 * like any other short write.  long is 32 bits there and off_t 64; every
 * position the program seeks to is below 2^31, as a student number whose
 * record would lie past that is refused before the seek, so a position
 * kept in a long is exact, and clang's warning about it is turned off.
 */
#ifdef __wasi__
static void ignore_file_size_signal()
{
}

#pragma clang diagnostic ignored "-Wshorten-64-to-32"
#else
#include <csignal>

static void ignore_file_size_signal()
{
	std::signal(SIGXFSZ, SIG_IGN);
}
#endif
#endif

/*
 * The release, as the newest changelog entry names it: a build of this one
 * file knows it, and the CMake build checks it against the changelog.
 */
#define LOWLEVEL_VERSION "1.2.0"

enum {
	NAMELEN = 60,  /* bytes of the name field, its zero byte included */
	RECLEN = 64,   /* bytes of one record */
	SORTMAX = 100, /* records that take part in the sort */
	MSGLEN = 201,  /* a failure message with a file name of 183 bytes */
	IOBUFLEN = 65536,
	/* Student numbers whose byte offset fits a signed 32-bit value. */
	STUDENTMAX = std::numeric_limits<std::int32_t>::max() / RECLEN,
	/*
	 * Significant digits kept of a typed number.  A float's halfway
	 * points need at most 112; a digit dropped beyond the kept ones only
	 * matters as "something nonzero follows", which one more digit says.
	 */
	DIGITSMAX = 200,
	/* Far past any float; twice it still fits a 32-bit long. */
	EXPMAX = 1000000000,
	QUOTEMAX = 40, /* bytes of a refused answer quoted back */
	/* A position: a long's digits and a sign. */
	POSMAX = std::numeric_limits<long>::digits10 + 2,
	/* An average: the sign, FLT_MAX's 39 digits, the point, 6 decimals. */
	AVGMAX = 1 + (std::numeric_limits<float>::max_exponent10 + 1) + 1 + 6,
	AVGWIDTH = 7,
	ENTRYMAX = 1 + POSMAX + 2 + NAMELEN + 1 + AVGMAX,
};

/* The exit statuses; --help, the manual page and the README name them. */
enum StatusT {
	DONE = 0,            /* the dialogue ended, or an option answered */
	CREATEFAILED = 1,    /* a file cannot be opened for writing, or a
				standard stream is a record file */
	ARGUMENTREFUSED = 2, /* an argument it does not take */
	READFAILED = 3,      /* a file cannot be opened for reading, or read */
	SEEKFAILED = 4,      /* a seek fails */
	WRITEFAILED = 5,     /* a record write stores less than 64 bytes */
	CONSOLEFAILED = 6,   /* the input ended, or the console failed */
};

/* A student record, and the union that moves it as raw bytes. */
struct StudentT {
	char name[NAMELEN];
	float average;
};

union BufferT {
	StudentT stud;
	unsigned char st[RECLEN];
};

static_assert(sizeof(StudentT) == RECLEN && sizeof(BufferT) == RECLEN);
static_assert(offsetof(StudentT, average) == NAMELEN);
static_assert(std::numeric_limits<float>::is_iec559 && sizeof(float) == 4,
	      "averages are stored as IEEE-754 single precision");

/*
 * A record in memory is the bytes of its file, so its average is the
 * float's four bytes least significant first, whatever the host's order.
 * Every use of a record's average goes through these two, which assemble
 * the host's float from those bytes by their weight and take it apart the
 * same way; where the host's order is the file's, each compiles to a plain
 * copy.  The bytes are turned where they are used, never in the whole
 * buffer after a read: a read that finds fewer bytes, or none, leaves the
 * buffer's earlier bytes, which would be turned a second time.
 */
static float get_average(const StudentT *s)
{
	const auto *b = reinterpret_cast<const unsigned char *>(&s->average);

	return std::bit_cast<float>(
	    std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
	    std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
}

static void put_average(StudentT *s, float average)
{
	auto bits = std::bit_cast<std::uint32_t>(average);
	auto *b = reinterpret_cast<unsigned char *>(&s->average);

	b[0] = static_cast<unsigned char>(bits);
	b[1] = static_cast<unsigned char>(bits >> 8);
	b[2] = static_cast<unsigned char>(bits >> 16);
	b[3] = static_cast<unsigned char>(bits >> 24);
}

/* One entry of the sort index: a record's position and its average. */
struct ElementT {
	std::int32_t nb;
	float average;
};

enum BooleanT : std::int32_t { FALSE = 0, TRUE = 1 };

/*
 * All that the program changes as it runs, in one structure, so that a
 * new process's state is one value: ConsoleT{}.
 *
 * Standard output.  Everything goes through obuf; it is written out when
 * full, before standard input is read, before anything goes to standard
 * error, and at the end.  A standard output that was closed when the
 * program started is held by /dev/null, and writing it fails as writing
 * the closed descriptor would.
 *
 * Standard input: one buffered stream of bytes for the whole run, read
 * through ibuf.  The end of input, or a read error, is final: once seen,
 * every later read finds it again.
 *
 * taken holds the first bytes taken since mark_taken(): those a refused
 * answer quotes, the rest of a character that begins among them, and one
 * more, so that the report can tell a longer text from one that fits.
 */
struct ConsoleT {
	char obuf[IOBUFLEN];
	std::size_t olen;
	bool closed[3]; /* the standard descriptors it started without */
	unsigned char ibuf[IOBUFLEN];
	std::size_t ipos, ilen;
	bool iend;
	int ierrno; /* the cause of a read error; 0 at end of file */
	unsigned char taken[QUOTEMAX + 3];
	std::size_t ntaken;
};

static ConsoleT con;

/*
 * The bytes of the character that c, a byte that is not ASCII, begins: 2 to
 * 4 for a well-formed UTF-8 sequence, 1 for any other byte.  at(j) gives
 * byte j of the sequence, EOF where there is none; only bytes that continue
 * the sequence are asked for, so that reading the input this way never
 * waits beyond the line.
 */
template <class At> static std::size_t sequence_length(int c, At at)
{
	int lo = 0x80, hi = 0xbf;
	std::size_t len, j;

	if (c >= 0xc2 && c <= 0xdf)
		len = 2;
	else if (c >= 0xe0 && c <= 0xef)
		len = 3;
	else if (c >= 0xf0 && c <= 0xf4)
		len = 4;
	else
		return 1;
	/* No overlong forms, no surrogates, nothing past U+10FFFF. */
	if (c == 0xe0)
		lo = 0xa0;
	else if (c == 0xed)
		hi = 0x9f;
	else if (c == 0xf0)
		lo = 0x90;
	else if (c == 0xf4)
		hi = 0x8f;
	for (j = 1; j < len; j++, lo = 0x80, hi = 0xbf) {
		c = at(j);
		if (c < lo || c > hi)
			return 1;
	}
	return len;
}

#ifdef _WIN32
#include "windows-console.hpp"
#endif

/*
 * Writes all of buf, a write that stores part of it being followed by one
 * for the rest.  Returns false, with errno set, when a write fails.
 */
static bool writeall(int fd, const void *buf, std::size_t nr)
{
	const auto *p = static_cast<const unsigned char *>(buf);
	std::size_t off = 0;
	ssize_t nw;

	for (; nr; nr -= static_cast<std::size_t>(nw),
		   off += static_cast<std::size_t>(nw)) {
		nw = write(fd, p + off, nr);
		if (nw <= 0) {
			if (nw == 0)
				errno = EIO;
			return false;
		}
	}
	return true;
}

/*
 * Standard error.  Windows' C library writes bytes, which a console shows
 * through its code page: a report of typed text goes out as output does.
 */
#ifdef _WIN32
[[gnu::format(printf, 1, 2)]] static void eprintf(const char *fmt, ...)
{
	char msg[512];
	std::va_list ap;
	int n;

	va_start(ap, fmt);
	n = std::vsnprintf(msg, sizeof msg, fmt, ap);
	va_end(ap);
	if (n > 0)
		writeall(STDERR_FILENO, msg, std::strlen(msg));
}
#else
#define eprintf(...) std::fprintf(stderr, __VA_ARGS__)
#endif

/*
 * Writes out obuf and reports whether all of it was written.  What cannot
 * be shown is dropped, not tried again.
 */
static bool flushout()
{
	bool ok;

	if (con.closed[STDOUT_FILENO]) {
		errno = EBADF;
		ok = false;
	} else {
		ok = writeall(STDOUT_FILENO, con.obuf, con.olen);
	}
	con.olen = 0;
	return ok;
}

constexpr char CANNOTWRITEOUTPUT[] = "gradebook: cannot write standard output";

/* Like flushout(), but a failed write ends the program with status 6. */
static void eflushout()
{
	if (!flushout()) {
		std::perror(CANNOTWRITEOUTPUT);
		std::exit(CONSOLEFAILED);
	}
}

/* Room for len more bytes in obuf, which is written out first if need be. */
static char *room(std::size_t len)
{
	if (sizeof con.obuf - con.olen < len)
		eflushout();
	return con.obuf + con.olen;
}

static void put(const char *text, std::size_t len)
{
	std::memcpy(room(len), text, len);
	con.olen += len;
}

/* A fixed text is copied as it is. */
static void say(const char *text)
{
	put(text, std::strlen(text));
}

/*
 * A text with a value in it is built at room(), up to end, and then kept
 * in obuf by this.
 */
static void keep(const char *end)
{
	con.olen = static_cast<std::size_t>(end - con.obuf);
}

/*
 * Makes want bytes available in ibuf, if the input still has them; called
 * when fewer are there.
 */
static bool fill(std::size_t want)
{
	ssize_t nr;

	std::memmove(con.ibuf, con.ibuf + con.ipos, con.ilen - con.ipos);
	con.ilen -= con.ipos;
	con.ipos = 0;
	while (con.ilen < want && !con.iend) {
		eflushout();
		nr = read(STDIN_FILENO, con.ibuf + con.ilen,
			  sizeof con.ibuf - con.ilen);
		if (nr > 0) {
			con.ilen += static_cast<std::size_t>(nr);
		} else {
			con.iend = true;
			con.ierrno = nr < 0 ? errno : 0;
		}
	}
	return con.ilen >= want;
}

/*
 * The byte k places ahead in the input, without consuming it.  It is
 * nearly always in the buffer already, so that is asked here, not in a
 * call to fill().
 */
static int peekc(std::size_t k)
{
	if (con.ipos + k < con.ilen)
		return con.ibuf[con.ipos + k];
	return fill(k + 1) ? con.ibuf[con.ipos + k] : EOF;
}

static void mark_taken()
{
	con.ntaken = 0;
}

static int getch()
{
	int c = peekc(0);

	if (c != EOF) {
		con.ipos++;
		if (con.ntaken < sizeof con.taken)
			con.taken[con.ntaken++] = static_cast<unsigned char>(c);
	}
	return c;
}

/*
 * Takes one character where the dialogue waits without a prompt.  When the
 * user is at a terminal, with standard input and standard error both on
 * it, the hint says what the wait is for; it follows the pending console
 * text, as every report does.  A character typed ahead is taken with no
 * wait, and so with no hint; runs from a file or a pipe show none.
 */
constexpr char HINTEND[] = "(press Enter to end)";
constexpr char HINTSORT[] = "\n(press Enter to sort the group)";
constexpr char HINTFINISH[] = "\n(press Enter to finish)";

static int wait_key(const char *hint)
{
	if (con.ipos == con.ilen && !con.iend && isatty(STDIN_FILENO) &&
	    isatty(STDERR_FILENO)) {
		eflushout();
		std::fputs(hint, stderr);
	}
	return getch();
}

constexpr char INPUTENDED[] =
    "gradebook: standard input ended before the dialogue did\n";
constexpr char CANNOTREADINPUT[] = "gradebook: cannot read standard input";

/*
 * The input ended where an answer is needed: status 6.  Every such read
 * waits on the line of a prompt that ends in a blank, so on a terminal the
 * message is put on a line of its own; in a file or a pipe the text stays
 * as it is.
 */
[[noreturn]] static void die_input()
{
	eflushout();
	if (isatty(STDERR_FILENO))
		std::fputs("\n", stderr);
	if (con.ierrno != 0) {
		errno = con.ierrno;
		std::perror(CANNOTREADINPUT);
	} else {
		std::fputs(INPUTENDED, stderr);
	}
	std::exit(CONSOLEFAILED);
}

/* The fatal reports' messages: %s is a file's name; perror adds why. */
constexpr char CANNOTCREATE[] = "\nCannot create %s. ";
constexpr char CANNOTAPPEND[] = "\nCannot append to %s. ";
constexpr char CANNOTCHANGE[] = "\nCannot open %s for changes. ";
constexpr char CANNOTOPEN[] = "Cannot open %s for reading. ";
constexpr char CANNOTREAD[] = "\nCannot read %s. ";
constexpr char CANNOTSEEK[] = "\nlseek in %s failed. ";
constexpr char CANNOTSEEKEND[] = "\nlseek to end failed. ";
constexpr char SHORTWRITE[] = "Short write. ";
constexpr char CHANGEDSORTING[] = "\ngradebook: %s changed while it was sorted";

/*
 * The fatal report: the console is brought up to date, perror names the
 * failure, one character of the user's is taken so that the message can
 * be read before a console window closes, and the program ends.  A failure
 * to write standard output here does not hide the failure being reported.
 * A failure that sets no errno, which its caller says by clearing it, has
 * no system reason to give: perror would give a stale one, or "Success".
 */
[[noreturn]] static void fatal(StatusT status, const char *msg)
{
	int saved = errno;

	flushout();
	errno = saved;
	if (saved == 0)
		eprintf("%s\n", msg);
	else
		std::perror(msg);
	wait_key(HINTEND);
	std::exit(status);
}

[[noreturn, gnu::format(printf, 2, 3)]] static void fatalf(StatusT status,
							   const char *fmt, ...)
{
	int saved = errno;
	char msgBuf[MSGLEN];
	std::va_list ap;

	va_start(ap, fmt);
	std::vsnprintf(msgBuf, sizeof msgBuf, fmt, ap);
	va_end(ap);
	errno = saved;
	fatal(status, msgBuf);
}

/*
 * Writes one whole record.  A partial write is completed before anything is
 * judged, so that a record which cannot be stored is reported with the real
 * cause rather than as a short count.
 */
static void writerecord(int fd, const BufferT *stu)
{
	if (!writeall(fd, stu->st, sizeof stu->st))
		fatal(WRITEFAILED, SHORTWRITE);
}

/*
 * Reads the next record into a cleared buffer, so that the bytes a short
 * record lacks read as zero.  Returns what read() returned.
 */
static ssize_t readrecord(int fd, BufferT *stu)
{
	std::memset(stu->st, 0, sizeof stu->st);
	return read(fd, stu->st, sizeof stu->st);
}

static int openfile(const char *filename, int flags)
{
	return open(filename, flags | O_BINARY, S_IRUSR | S_IWUSR);
}

/* Copies a fixed text to p and returns the end of it, as the builders do. */
static char *copy(char *p, const char *text)
{
	while (*text != '\0')
		*p++ = *text++;
	return p;
}

/*
 * The numbers of a listing and of a change are turned into digits here, in
 * integer arithmetic, rather than by snprintf.  This is an optimization:
 * listings are most of what a run computes, and with every entry built by
 * snprintf a run of 300,000 students takes 4.7 times the instructions and
 * a quarter more CPU time (bench/shortcuts).  The program must print the
 * same as if snprintf built every entry: ListingEntry.IsWhatPrintfMakes and
 * CurrentAverage.IsWhatPrintfMakes compare the two for a million float bit
 * patterns, bench/entries for all of them, and bench.shortcuts whole runs.
 *
 * Writes the digits of v at p and returns the end of them.
 */
static char *format_unsigned(char *p, unsigned long v)
{
	char digits[std::numeric_limits<unsigned long>::digits10 + 1];
	int n = 0;

	do {
		digits[n++] = static_cast<char>('0' + v % 10);
		v /= 10;
	} while (v != 0);
	while (n > 0)
		*p++ = digits[--n];
	return p;
}

static char *format_signed(char *p, long v)
{
	auto magnitude = static_cast<unsigned long>(v);

	if (v < 0) {
		*p++ = '-';
		magnitude = 0 - magnitude;
	}
	return format_unsigned(p, magnitude);
}

/*
 * The digits of the whole number m * 2^e, m below 2^24 and e from 0 to
 * 104, which is up to 128 bits.  The number is held in 16-bit words, least
 * significant first, and divided by 10^4 until nothing is left, so that it
 * comes out four digits at a time, the last four first.  Each step of the
 * division fits 32 bits: a 32-bit host has no 64-bit division of its own,
 * and would call a helper of the compiler's library for it.
 */
static char *format_wide(char *p, std::uint32_t m, int e)
{
	assert(m < 1u << 24 && e >= 0 && e <= 104); /* GCOVR_EXCL_BR_LINE */
	std::uint64_t shifted = std::uint64_t{m} << e % 16;
	std::uint32_t w[9] = {}, fours[10], rest, v;
	int n = 0, k;

	w[e / 16] = shifted & 0xffff;
	w[e / 16 + 1] = shifted >> 16 & 0xffff;
	w[e / 16 + 2] = static_cast<std::uint32_t>(shifted >> 32);
	do {
		rest = 0;
		for (k = 8; k >= 0; k--) {
			rest = rest << 16 | w[k];
			w[k] = rest / 10000;
			rest %= 10000;
		}
		fours[n++] = rest;
		for (v = 0, k = 0; k < 9; k++)
			v |= w[k];
	} while (v != 0);
	p = format_unsigned(p, fours[--n]);
	while (n > 0) {
		v = fours[--n];
		for (k = 3; k >= 0; k--, v /= 10)
			p[k] = static_cast<char>('0' + v % 10);
		p += 4;
	}
	return p;
}

/*
 * Builds at p the text that printf's "%.Nf" makes of an average widened to
 * double, N being places (2 or 6), and returns the end of it: the exact
 * binary value rounded to N decimals, halfway cases to even.  It is worked
 * out exactly from the float's bits, in integer arithmetic alone.
 *
 * The value is m * 2^e with a whole m below 2^24.  When e is 0 or more it
 * is a whole number.  Otherwise its whole part is m >> -e and its fraction
 * f the bits shifted out, and its decimals are f * 10^N / 2^-e, rounded by
 * the bits shifted out of that; rounded up to 10^N, they carry into the
 * whole part.  f * 10^N is below 2^44, so from 2^-45 on the decimals round
 * to zero.  The sign is the float's own, so that -0.001 shows as -0.00,
 * and a NaN with its sign bit set as -nan, as printf has them.
 */
static char *format_fixed(char *p, float average, int places)
{
	static const std::uint32_t tens[] = {1,     10,     100,    1000,
					     10000, 100000, 1000000};
	auto bits = std::bit_cast<std::uint32_t>(average);
	std::uint32_t m = bits & 0x7fffff, whole = 0, decimals = 0;
	std::uint64_t f, lost, half;
	int e = static_cast<int>(bits >> 23 & 0xff), k;

	assert(places == 2 || places == 6); /* GCOVR_EXCL_BR_LINE */
	if (bits >> 31 != 0)
		*p++ = '-';
	if (e == 0xff)
		return copy(p, m != 0 ? "nan" : "inf");
	if (e == 0) /* subnormal: no implicit leading bit */
		e = 1;
	else
		m |= 0x800000;
	e -= 150;
	if (e >= 0) {
		p = format_wide(p, m, e);
	} else {
		k = -e;
		f = m;
		if (k < 32) {
			whole = m >> k;
			f = m & ((1u << k) - 1);
		}
		f *= tens[places];
		if (k < 45) {
			decimals = static_cast<std::uint32_t>(f >> k);
			lost = f & ((std::uint64_t{1} << k) - 1);
			half = std::uint64_t{1} << (k - 1);
			decimals += lost > half ||
				    (lost == half && (decimals & 1) != 0);
			if (decimals == tens[places]) {
				whole++;
				decimals = 0;
			}
		}
		p = format_unsigned(p, whole);
	}
	*p++ = '.';
	for (k = places - 1; k >= 0; k--, decimals /= 10)
		p[k] = static_cast<char>('0' + decimals % 10);
	return p + places;
}

/*
 * Builds at p the listing entry of record k, the text that printf's
 * "\n%ld. %-60.60s %7.2f" makes of k, the name and the average widened to
 * double, and returns the end of it.  At most ENTRYMAX bytes are written.
 * The name field is copied whole and blanked from its zero byte on, so a
 * name is never read past its 60 bytes.
 */
static char *format_entry(char *p, long k, const StudentT *s)
{
	std::size_t len = strnlen(s->name, NAMELEN);
	char avg[AVGMAX];

	*p++ = '\n';
	p = format_signed(p, k);
	*p++ = '.';
	*p++ = ' ';
	std::memcpy(p, s->name, NAMELEN);
	std::memset(p + len, ' ', NAMELEN - len);
	p += NAMELEN;
	*p++ = ' ';
	len = static_cast<std::size_t>(format_fixed(avg, get_average(s), 2) -
				       avg);
	std::memset(p, ' ', AVGWIDTH);
	if (len < AVGWIDTH)
		p += AVGWIDTH - len;
	std::memcpy(p, avg, len);
	return p + len;
}

/*
 * Lists every record of a file, numbered by position.  The name is printed
 * to at most its field's 60 bytes, so a foreign record whose name has no
 * zero byte is never read past.  A read error ends the listing early.
 */
static void show_students(const char *filename)
{
	BufferT stu;
	long k = 0;
	int fd;

	fd = openfile(filename, O_RDONLY);
	if (fd < 0)
		fatalf(READFAILED, CANNOTOPEN, filename);
	while (readrecord(fd, &stu) > 0)
		keep(format_entry(room(ENTRYMAX), k++, &stu.stud));
	close(fd);
}

/*
 * Writes the first 100 records of filename to sorted_filename in
 * descending order of average.  Only the 8-byte index entries are sorted;
 * each record is then fetched from the source by its position, so records
 * are copied byte for byte.  The bubble sort moves an entry forward only
 * past a strictly smaller average, which keeps equal averages in file order
 * and never moves a value that is not a number.  Each copy must read what
 * the gathering read of its record: a whole one, or for the last, which
 * may be short, the count kept in tail.  A copy that reads less finds the
 * group file changed under the sort (another run in the same directory has
 * made it anew, as the file is not locked); a short read sets no errno, so
 * the report has no system reason, and the sorted file keeps the records
 * copied before.
 */
static void sort(const char *filename, const char *sorted_filename)
{
	ElementT t[SORTMAX], el;
	BooleanT flag;
	BufferT stu;
	std::int32_t i, j = 0, n, last;
	ssize_t nr, tail = 0;
	int fd1, fd2;

	fd1 = openfile(filename, O_RDONLY);
	if (fd1 < 0)
		fatalf(READFAILED, CANNOTOPEN, filename);
	while ((nr = readrecord(fd1, &stu)) > 0 && j < SORTMAX) {
		t[j].nb = j;
		t[j].average = get_average(&stu.stud);
		j++;
		tail = nr;
	}
	if (nr < 0)
		fatalf(READFAILED, CANNOTREAD, filename);
	n = j;

	for (last = n - 1; last > 0; last--) {
		flag = TRUE;
		for (i = 1; i <= last; i++) {
			if (t[i].average > t[i - 1].average) {
				el = t[i];
				t[i] = t[i - 1];
				t[i - 1] = el;
				flag = FALSE;
			}
		}
		if (flag == TRUE)
			break;
	}

	fd2 = openfile(sorted_filename, O_WRONLY | O_CREAT | O_TRUNC);
	if (fd2 < 0)
		fatalf(CREATEFAILED, CANNOTCREATE, sorted_filename);
	for (i = 0; i < n; i++) {
		if (lseek(fd1, off_t{t[i].nb} * RECLEN, SEEK_SET) < 0)
			fatalf(SEEKFAILED, CANNOTSEEK, filename);
		nr = readrecord(fd1, &stu);
		if (nr < 0)
			fatalf(READFAILED, CANNOTREAD, filename);
		if (nr < (t[i].nb == n - 1 ? tail : ssize_t{RECLEN})) {
			errno = 0;
			fatalf(READFAILED, CHANGEDSORTING, filename);
		}
		writerecord(fd2, &stu);
	}
	close(fd1);
	close(fd2);
}

/*
 * The answers.  Each read consumes exactly what the dialogue defines and
 * nothing more; the number grammars are written out here because the C
 * library's formatted reads accept more (inf, nan, hexadecimal) and stop
 * differently at a dangling exponent.  A malformed number is reported on
 * standard error with the text that was typed, the rest of its line is
 * dropped and the prompt comes again.  The end of input where an answer is
 * needed ends the program.
 */
static bool isblankc(int c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' ||
	       c == '\f';
}

static bool isdigitc(int c)
{
	return c >= '0' && c <= '9';
}

static void skip_space()
{
	while (isblankc(peekc(0)))
		getch();
	if (peekc(0) == EOF)
		die_input();
}

/*
 * Quotes the n bytes at s into q as the user can read them back: a
 * character that prints as it was typed, and as \xHH each byte of a control
 * character (C0, DEL, and the C1 controls U+0080 to U+009F, which some
 * terminals act on) and each byte that is not part of well-formed UTF-8,
 * so that no escape sequence reaches the terminal.  At most QUOTEMAX bytes
 * are quoted, and never part of a character, each as at most the four
 * bytes of \xHH: q needs room for four times QUOTEMAX and the zero byte.
 * Returns whether the text went on past what was quoted.
 */
static bool quote(char *q, const unsigned char *s, std::size_t n)
{
	static const char hex[] = "0123456789abcdef";
	std::size_t k = 0, len, end;
	bool prints;

	for (; k < n; k = end) {
		len =
		    s[k] < 0x80 ? 1 : sequence_length(s[k], [&](std::size_t j) {
			    return k + j < n ? s[k + j] : EOF;
		    });
		end = k + len;
		if (end > QUOTEMAX)
			break;
		if (len == 1)
			prints = s[k] >= ' ' && s[k] <= '~';
		else
			prints = s[k] != 0xc2 || s[k + 1] >= 0xa0;
		for (; k < end; k++) {
			if (prints) {
				*q++ = static_cast<char>(s[k]);
			} else {
				*q++ = '\\';
				*q++ = 'x';
				*q++ = hex[s[k] >> 4];
				*q++ = hex[s[k] & 0xf];
			}
		}
	}
	*q = '\0';
	return k < n;
}

/* A refused answer's report, and the line after one that ends in CR. */
constexpr char REFUSEDANSWER[] = "gradebook: expected %s, not \"%s\"%s\n";
constexpr char CRLFANSWERS[] =
    "gradebook: the answers end in CR LF; convert them with dos2unix or "
    "tr -d '\\r'\n";

/*
 * Drops the rest of the refused answer's line and reports what was typed,
 * from where the number was expected; "..." after the closing quote says
 * that it went on.  The quote is never empty: the read skips white space,
 * empty lines included, and meets the end of input before it refuses
 * anything.
 */
static void reject(const char *expected)
{
	char q[QUOTEMAX * sizeof "\\xHH" + 1];
	bool more;
	int c, last = 0;

	while ((c = getch()) != '\n' && c != EOF)
		last = c;
	more = quote(q, con.taken,
		     con.ntaken - (con.taken[con.ntaken - 1] == '\n'));
	eflushout();
	eprintf(REFUSEDANSWER, expected, q, more ? "..." : "");
	/*
	 * A line that ends in a carriage return comes from a file written
	 * with CR LF line ends, whose every answer is off by that byte.
	 */
	if (last == '\r')
		std::fputs(CRLFANSWERS, stderr);
}

/*
 * An optional sign and decimal digits.  Returns false when no digit comes;
 * a magnitude above UINT32_MAX sets *big and reads on to the last digit.
 */
static bool scan_integer(bool *neg, std::uint32_t *mag, bool *big)
{
	std::uint64_t m = 0;
	int c = peekc(0);

	*neg = c == '-';
	if (c == '-' || c == '+') {
		getch();
		if (!isdigitc(peekc(0)))
			return false;
	} else if (!isdigitc(c)) {
		return false;
	}
	*big = false;
	while (isdigitc(c = peekc(0))) {
		getch();
		m = m * 10 + static_cast<unsigned>(c - '0');
		if (m > std::numeric_limits<std::uint32_t>::max()) {
			*big = true;
			m = 0;
		}
	}
	*mag = static_cast<std::uint32_t>(m);
	return true;
}

/* A count: a minus sign gives the two's complement, so -1 is 4294967295. */
static bool scan_count(std::uint32_t *n)
{
	std::uint32_t mag;
	bool neg, big;

	if (!scan_integer(&neg, &mag, &big) || big)
		return false;
	*n = neg ? 0u - mag : mag;
	return true;
}

/* A student number whose record offset fits a signed 32-bit value. */
static bool scan_student_number(std::int32_t *i)
{
	std::uint32_t mag;
	bool neg, big;

	if (!scan_integer(&neg, &mag, &big) || big || (neg && mag != 0) ||
	    mag > STUDENTMAX)
		return false;
	*i = static_cast<std::int32_t>(mag);
	return true;
}

/*
 * The significant digits of a typed number as a text "0.DDDD", which an
 * exponent completes for strtof.  DIGITSMAX digits are kept, and one '1'
 * after them stands for any nonzero digit dropped, so that the text rounds
 * to the same float as the whole number would.  The first 19 digits are
 * also kept as a whole number, which cannot overflow 64 bits.
 */
struct DecimalT {
	char text[DIGITSMAX + 32];
	int len;
	bool dropped;
	std::uint64_t whole;
};

static void add_digit(DecimalT *d, int c)
{
	if (d->len < 2 + 19)
		d->whole = d->whole * 10 + static_cast<unsigned>(c - '0');
	if (d->len < DIGITSMAX + 2)
		d->text[d->len++] = static_cast<char>(c);
	else if (c != '0' && !d->dropped) {
		d->text[d->len++] = '1';
		d->dropped = true;
	}
}

/*
 * The float nearest to n / 10^k, n from 1 to 2^32 - 1 and k from 0 to 3,
 * halfway cases to even: the averages people type.  This is an optimization:
 * strtof gives the same float (AverageRead.ShortDecimalsRoundAsStrtofDoes),
 * but with every average read by strtof a run of 300,000 students takes 41%
 * more instructions and a few per cent more CPU time (bench/shortcuts).  10^k
 * is 5^k times 2^k, and the 2^k is only the exponent's.  n shifted up to
 * fill 32 bits and divided by 5^k, at most 125, leaves a quotient of 25 bits
 * or more: the float's 24, the bit that rounds them, and below it the
 * quotient's other bits and the remainder, which say whether the value lies
 * past halfway.  Only 32-bit integer arithmetic is used, which every host
 * does alike and in hardware.
 */
static float decimal_float(std::uint32_t n, int k)
{
	static const std::uint32_t fives[] = {1, 5, 25, 125};
	assert(n != 0 && k >= 0 && k <= 3); /* GCOVR_EXCL_BR_LINE */
	int s = std::countl_zero(n), sh;
	std::uint32_t a = n << s, q = a / fives[k], r = a % fives[k];
	std::uint32_t mant, lost, half, exp;

	sh = 32 - std::countl_zero(q) - 24;
	mant = q >> sh;
	lost = q & ((1u << sh) - 1);
	half = 1u << (sh - 1);
	mant += lost > half || (lost == half && (r != 0 || (mant & 1) != 0));
	/*
	 * The value is mant times 2^(sh - s - k), mant from 2^23 to 2^24;
	 * a mant rounded up to 2^24 carries into the exponent by itself.
	 */
	exp = static_cast<std::uint32_t>(sh - s - k + 23 + 127);
	return std::bit_cast<float>((exp << 23) + (mant - 0x800000));
}

/*
 * A decimal floating-point number: an optional sign, digits with an
 * optional point and at least one digit in all, then an optional exponent
 * of e or E, an optional sign and at least one digit.  An e that no digit
 * follows is not part of the number.  Returns false for text that is not
 * such a number, or one too large for a float.
 */
static bool scan_float(float *value)
{
	DecimalT d = {{'0', '.'}, 2, false, 0};
	long exp10 = 0, written = 0, k;
	bool neg, any = false, nonzero = false, point = false, eneg;
	int c = peekc(0);

	neg = c == '-';
	if (c == '-' || c == '+')
		getch();
	/*
	 * The digits and at most one point among them.  A significant digit
	 * before the point raises the exponent, a zero after it and before
	 * any significant digit lowers it.
	 */
	while (isdigitc(c = peekc(0)) || (c == '.' && !point)) {
		getch();
		if (c == '.') {
			point = true;
			continue;
		}
		any = true;
		if (c != '0' || nonzero) {
			nonzero = true;
			add_digit(&d, c);
			if (!point)
				exp10 += exp10 < EXPMAX; /* saturating */
		} else if (point) {
			exp10 -= exp10 > -EXPMAX;
		}
	}
	if (!any)
		return false;
	c = peekc(0);
	if ((c == 'e' || c == 'E') &&
	    (isdigitc(peekc(1)) ||
	     ((peekc(1) == '+' || peekc(1) == '-') && isdigitc(peekc(2))))) {
		getch();
		eneg = peekc(0) == '-';
		if (!isdigitc(peekc(0)))
			getch();
		while (isdigitc(c = peekc(0))) {
			getch();
			written = written < EXPMAX / 10
				      ? written * 10 + (c - '0')
				      : long{EXPMAX}; /* saturating */
		}
		exp10 += eneg ? -written : written;
	}
	if (!nonzero) {
		*value = neg ? -0.0f : 0.0f;
		return true;
	}
	/* The number is d's digits as a whole number over 10^k. */
	k = d.len - 2 - exp10;
	if (d.whole <= std::numeric_limits<std::uint32_t>::max() && k >= 0 &&
	    k <= 3) {
		/* At most 10 digits, so none was dropped. */
		*value = decimal_float(static_cast<std::uint32_t>(d.whole),
				       static_cast<int>(k));
	} else {
		d.text[d.len++] = 'e';
		*format_signed(d.text + d.len, exp10) = '\0';
		/*
		 * strtof rounds correctly in every C library, and the program
		 * never calls setlocale, so the point is the C locale's.  A
		 * number too large for a float comes back as infinity; one too
		 * small as the subnormal or the zero it rounds to, which is its
		 * value.
		 */
		*value = std::strtof(d.text, nullptr);
		if (*value > std::numeric_limits<float>::max())
			return false;
	}
	if (neg)
		*value = -*value;
	return true;
}

/*
 * Shows the prompt and reads a number after leading white space, as often
 * as it takes to get a well-formed one.  The character after the number is
 * consumed where the dialogue takes it (normally the newline), and left
 * where the next read wants it.
 */
template <class T>
static T ask(const char *prompt, bool (*scan)(T *), const char *expected,
	     bool take_next)
{
	T value;

	for (;;) {
		say(prompt);
		skip_space();
		mark_taken();
		if (scan(&value)) {
			if (take_next)
				getch();
			return value;
		}
		reject(expected);
	}
}

static std::uint32_t read_count(const char *prompt)
{
	return ask(prompt, scan_count,
		   "a count of students: a whole number below 4294967296",
		   true);
}

static std::int32_t read_student_number(const char *prompt)
{
	return ask(prompt, scan_student_number,
		   "a student number from 0 to 33554431", true);
}

static float read_average(const char *prompt, bool take_next)
{
	return ask(prompt, scan_float,
		   "an average: a decimal number such as 7.5", take_next);
}

/*
 * The bytes of the character that c, the next byte of the input, begins.
 * Nearly every byte of a name is ASCII, which needs no look further, and
 * this small test stays in the loop that calls it.
 */
static std::size_t char_length(int c)
{
	return c < 0x80 ? 1 : sequence_length(c, peekc);
}

/*
 * Takes the input up to the first byte that ends the text, and stores in
 * field the characters that fit whole in 59 bytes; the rest is taken and
 * dropped.  A UTF-8 character is never cut, so a longer text may keep
 * fewer than 59 bytes; other bytes count one each.  Returns the number of
 * bytes stored; no zero byte is added.
 */
static std::size_t read_text(char *field, bool (*ends)(int))
{
	std::size_t len = 0, n;
	bool full = false;
	int c;

	while ((c = peekc(0)) != EOF && !ends(c)) {
		n = char_length(c);
		full = full || len + n > NAMELEN - 1;
		for (; n > 0; n--) {
			c = getch();
			if (!full)
				field[len++] = static_cast<char>(c);
		}
	}
	return len;
}

static bool isnewline(int c)
{
	return c == '\n';
}

/*
 * A name: the rest of the line, blanks included, without its newline.  An
 * empty line stores nothing and leaves the field as it was.
 */
static void read_name(char *name)
{
	std::size_t len;

	if (peekc(0) == EOF)
		die_input();
	len = read_text(name, isnewline);
	if (len > 0)
		name[len] = '\0';
}

/* A word: leading white space is skipped, the word ends at white space. */
static void read_word(char *word)
{
	skip_space();
	word[read_text(word, isblankc)] = '\0';
}

/* A further reply follows the newline left after the new average. */
static int read_further_reply()
{
	if (getch() == EOF)
		return EOF;
	return getch();
}

static bool is_yes(int ch)
{
	return ch == 'y' || ch == 'Y';
}

/* Reads a name and an average into stu; the rest of stu stays as it was. */
static void read_student(BufferT *stu)
{
	say("Name: ");
	read_name(stu->stud.name);
	put_average(&stu->stud, read_average("average: ", true));
}

static void enter_students(int fd1, std::uint32_t n, BufferT *stu)
{
	/* Wider than n, so that a count of 4294967295 cannot wrap it. */
	for (std::uint64_t i = 1; i <= n; i++) {
		read_student(stu);
		writerecord(fd1, stu);
	}
}

/* The texts of a change, and the headings of the four listings. */
constexpr char OFFSETIS[] = "\toffset=";
constexpr char FORSTUDENT[] = " for i=";
constexpr char CURRENTNAME[] = "Current name is: ";
constexpr char NEWNAME[] = "\nNew name: ";
constexpr char CURRENTAVERAGE[] = "Current average is: ";
constexpr char CREATED[] = "\nGroup.dat contents after creation\n";
constexpr char ADDED[] = "\nGroup.dat contents after addition\n";
constexpr char CHANGED[] = "\nGroup.dat contents after changes\n";
constexpr char SORTED[] = "\nGroup sorted by average\n";

/*
 * Seeks to student i's record and shows the offset, -1 when the seek
 * fails; a failed seek ends the program before anything is read or
 * written at a wrong position.
 */
static void seek_student(int fd1, std::int32_t i, const char *filename)
{
	long l = lseek(fd1, off_t{i} * RECLEN, SEEK_SET);
	int saved = errno;
	char *p = room(sizeof OFFSETIS + POSMAX + sizeof FORSTUDENT + POSMAX);

	p = format_signed(copy(p, OFFSETIS), l);
	p = format_signed(copy(p, FORSTUDENT), i);
	*p++ = '\n';
	keep(p);
	if (l < 0) {
		errno = saved;
		fatalf(SEEKFAILED, CANNOTSEEK, filename);
	}
}

static void create_group(const char *filename, BufferT *stu)
{
	std::uint32_t n;
	int fd1;

	n = read_count("\nNumber of students in the group= ");
	fd1 = openfile(filename, O_WRONLY | O_CREAT | O_TRUNC);
	if (fd1 < 0)
		fatalf(CREATEFAILED, CANNOTCREATE, filename);
	enter_students(fd1, n, stu);
	close(fd1);
	say(CREATED);
	show_students(filename);
}

static void add_students(const char *filename, BufferT *stu)
{
	std::uint32_t n;
	int fd1;

	n = read_count("\nNumber of students to add to group= ");
	fd1 = openfile(filename, O_RDWR);
	if (fd1 < 0)
		fatalf(CREATEFAILED, CANNOTAPPEND, filename);
	if (lseek(fd1, 0, SEEK_END) < 0)
		fatal(SEEKFAILED, CANNOTSEEKEND);
	enter_students(fd1, n, stu);
	close(fd1);
	say(ADDED);
	show_students(filename);
}

/* The name of a record to change, as far as its field holds one. */
static void show_current_name(const StudentT *s)
{
	std::size_t len = strnlen(s->name, NAMELEN);
	char *p = room(sizeof CURRENTNAME + NAMELEN + sizeof NEWNAME - 1);

	p = copy(p, CURRENTNAME);
	std::memcpy(p, s->name, len);
	keep(copy(p + len, NEWNAME));
}

/* The average of a record to change, with printf's six decimals of %f. */
static void show_current_average(const StudentT *s)
{
	char *p = room(sizeof CURRENTAVERAGE + 1 + AVGMAX);

	p = format_fixed(copy(p, CURRENTAVERAGE), get_average(s), 6);
	*p++ = '\n';
	keep(p);
}

/*
 * Changes records in place.  A student number at or past the end of the
 * file is allowed: the read finds nothing, stu keeps the last record
 * handled, and the write extends the file with zero-filled gap records.
 */
static void change_students(const char *filename, BufferT *stu)
{
	char nameAux[NAMELEN] = {};
	float avgAux;
	std::int32_t i;
	int fd1, ch;

	say("\nUpdate student info [Yes=Y/y, No=other char]? ");
	ch = getch();
	fd1 = openfile(filename, O_RDWR);
	if (fd1 < 0)
		fatalf(CREATEFAILED, CANNOTCHANGE, filename);
	while (is_yes(ch)) {
		i = read_student_number("\nStudent number= ");
		seek_student(fd1, i, filename);
		/* A read error would rewrite the record with another's. */
		if (read(fd1, stu->st, sizeof stu->st) < 0)
			fatalf(READFAILED, CANNOTREAD, filename);
		show_current_name(&stu->stud);
		read_word(nameAux);
		if (nameAux[0] != '\0')
			std::memcpy(stu->stud.name, nameAux,
				    strnlen(nameAux, NAMELEN - 1) + 1);
		show_current_average(&stu->stud);
		avgAux = read_average("New average: ", false);
		if (avgAux > 0)
			put_average(&stu->stud, avgAux);
		seek_student(fd1, i, filename);
		writerecord(fd1, stu);
		say("\nUpdate more student info [Yes=Y/y, No=other char]? ");
		ch = read_further_reply();
	}
	close(fd1);
	say(CHANGED);
	show_students(filename);
	wait_key(HINTSORT);
}

/*
 * An open is handed the lowest free descriptor, so a standard descriptor
 * that the program was started without would go to a record file, and
 * console text would land in the records.  Each closed one is held by
 * /dev/null from the start, in order, so that each open gets the
 * descriptor it fills: a closed standard input then reads as the end of
 * input, and what goes to a closed standard error is dropped.  A closed
 * standard output is marked, and writing it fails with status 6 at the
 * first prompt, before any record file is opened.  Without /dev/null the
 * program cannot keep its records apart, and ends at once with status 6.
 */
static void hold_standard_descriptors()
{
	int fd;

	for (fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
		if (fcntl(fd, F_GETFD) >= 0)
			continue;
		if (open("/dev/null",
			 fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0)
			std::exit(CONSOLEFAILED);
		con.closed[fd] = true;
	}
}

constexpr char RECORDSTREAM[] =
    "gradebook: %s is %s: a record file cannot be a standard stream\n";

/*
 * A standard stream that is one of the record files, the same file by
 * device and inode, would mix console text with the records, or read its
 * answers from a file that the dialogue empties.  It is refused with
 * status 1, as the record file cannot be created, before any record file
 * is opened.  A descriptor that was closed at the start is the program's
 * own /dev/null and is not asked.  The refusal goes to standard error,
 * or to standard output when standard error is the record file; when
 * both are, only the status tells.
 */
static void refuse_record_streams(const char *const files[2])
{
	static const char *const streams[] = {
	    "standard input", "standard output", "standard error"};
	struct stat record, sb;
	/* Room for two names, each shorter than a record's name field. */
	char msg[sizeof RECORDSTREAM + NAMELEN + NAMELEN];
	int k, fd, to, len;
	int isrecord[3] = {}; /* 1 + the record file a stream is, or 0 */

	for (k = 0; k < 2; k++) {
		if (stat(files[k], &record) != 0)
			continue;
		for (fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
			if (con.closed[fd] || fstat(fd, &sb) != 0 ||
			    !same_file(&sb, &record))
				continue;
			isrecord[fd] = k + 1;
		}
	}
	for (fd = STDIN_FILENO; fd <= STDERR_FILENO && isrecord[fd] == 0; fd++)
		continue;
	if (fd > STDERR_FILENO)
		return;
	len = std::snprintf(msg, sizeof msg, RECORDSTREAM, streams[fd],
			    files[isrecord[fd] - 1]);
	assert(len >= 0 && len < int{sizeof msg}); /* GCOVR_EXCL_BR_LINE */
	to = isrecord[STDERR_FILENO] != 0 ? STDOUT_FILENO : STDERR_FILENO;
	if (isrecord[to] == 0 && !con.closed[to])
		writeall(to, msg, static_cast<std::size_t>(len));
	std::exit(CREATEFAILED);
}

constexpr char UNEXPECTED[] =
    "gradebook: unexpected argument \"%s\"%s: it takes none\n"
    "Try 'gradebook --help' for more information.\n";

/*
 * Refuses an argument with status 2, quoted as the user can read it back,
 * before anything is read or opened.
 */
[[noreturn]] static void die_argument(const char *arg)
{
	char q[QUOTEMAX * sizeof "\\xHH" + 1];
	bool more;

	more = quote(q, reinterpret_cast<const unsigned char *>(arg),
		     std::strlen(arg));
	std::fprintf(stderr, UNEXPECTED, q, more ? "..." : "");
	std::exit(ARGUMENTREFUSED);
}

/*
 * The dialogue is all there is, so the only options are the two that answer
 * without it, taken as GNU programs take them: anywhere on the line, any
 * number of times, and by any unambiguous abbreviation.  --help wins, else
 * --version.  Without either, any other argument refuses the whole line,
 * the first of them named: a user who names Group.dat, expecting it to be
 * opened, would have it emptied at the first count.  "--" ends the options,
 * so that what follows it is such an argument.
 */
static void take_arguments(int argc, char *argv[])
{
	static const option longopts[] = {
	    {"help", no_argument, nullptr, 'h'},
	    {"version", no_argument, nullptr, 'v'},
	    {nullptr, 0, nullptr, 0},
	};
	bool help = false, version = false, other = false;
	int c;

	/*
	 * The leading '-' keeps the arguments where they are, an operand
	 * coming back as 1, so that argv still reads as it was typed.
	 */
	opterr = 0;
	while ((c = getopt_long(argc, argv, "-", longopts, nullptr)) != -1) {
		if (c == 'h')
			help = true;
		else if (c == 'v')
			version = true;
		else
			other = true;
	}
	/*
	 * Nothing is taken before the first argument refused, so that is the
	 * first on the line, or the first after a leading "--".
	 */
	if (!help && !version) {
		if (other)
			die_argument(argv[1]);
		if (optind < argc)
			die_argument(argv[optind]);
		return;
	}
	if (help) {
		say("Usage: gradebook [OPTION]...\n"
		    "Keep a group of students in a file of 64-byte records "
		    "through one dialogue:\n"
		    "create it, append to it, change records by position, "
		    "sort it by average.\n"
		    "\n"
		    "      --help     display this help and exit\n"
		    "      --version  output version information and exit\n"
		    "\n"
		    "Files, made in the working directory:\n"
		    "  Group.dat        the group; an existing one is emptied "
		    "at the first answer\n"
		    "  SortedGroup.dat  its first 100 records by descending "
		    "average\n"
		    "\n"
		    "Exit status:\n"
		    " 0  if OK,\n"
		    " 1  if a file cannot be created or opened for writing,\n"
		    "    or a standard stream is a record file,\n"
		    " 2  if an argument is neither --help nor --version,\n"
		    " 3  if a file cannot be opened or read,\n"
		    " 4  if a seek fails,\n"
		    " 5  if a record write stores less than a whole record,\n"
		    " 6  if standard input ends where an answer is needed or "
		    "cannot be read,\n"
		    "    or standard output cannot be written.\n"
		    "\n"
		    "Full documentation: " GRADEBOOK_MANUAL "\n"
		    "Report bugs to: developers@lowlevel.invalid\n");
	} else {
		say("gradebook (lowlevel) " LOWLEVEL_VERSION "\n"
		    "Copyright (c) 2026, the lowlevel developers\n"
		    "License ISC <https://spdx.org/licenses/ISC.html>.\n"
		    "This is free software: you are free to change and "
		    "redistribute it.\n"
		    "There is NO WARRANTY, to the extent permitted by law.\n");
	}
	eflushout();
	std::exit(DONE);
}

int main(int argc, char *argv[])
{
	static const char *const files[] = {"Group.dat", "SortedGroup.dat"};
	const char *const filename = files[0];
	const char *const sorted_filename = files[1];
	BufferT stu = {};

	set_binary_output();
	ignore_file_size_signal();
	take_arguments(argc, argv);
	hold_standard_descriptors();
	refuse_record_streams(files);
	create_group(filename, &stu);
	add_students(filename, &stu);
	change_students(filename, &stu);
	sort(filename, sorted_filename);
	say(SORTED);
	show_students(sorted_filename);
	wait_key(HINTFINISH);
	eflushout();
	return DONE;
}
