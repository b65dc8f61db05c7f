/*
 * replay: what a program's own descriptor calls cost with nothing between
 * them, the floor under its CPU time.
 *
 *   replay script <LOG >SCRIPT
 *	Turns the log of `strace -f -X raw -xx -s 0` into a script: one line
 *	per run of equal calls (open, openat, read, write, lseek, close)
 *	with the result each returned.  Calls on files opened by an
 *	absolute path are left out: those are the start-up's (the dynamic
 *	loader's, a sanitizer's), which the replay has of its own, while the
 *	programs measured here open their files relative to the working
 *	directory.
 *
 *   replay run SCRIPT
 *	Makes the script's calls in the working directory: the same opens
 *	(names, flags, modes), reads and writes of the same sizes on the
 *	same descriptors, the same seeks and closes, with one buffer of no
 *	meaning for all of them.  A call that does not return what it
 *	returned to the program ends the replay with status 1, for it would
 *	no longer be the same work.  The script is read as its calls are
 *	made, 4 KiB at a time, so that the replay holds no more of it in
 *	memory at a million records than at thirty.
 *
 *   replay versus PAIRS SECONDS INPUT OUTPUT SCRIPT PROGRAM
 *	Runs PROGRAM and the replay of SCRIPT in turn, each with INPUT on
 *	standard input and OUTPUT, truncated, on standard output: one pair
 *	to warm up, then pairs until there are PAIRS of them and SECONDS
 *	have passed.  Every other pair the replay runs first, so that
 *	neither side always has the other's traces in the caches.  Prints
 *	nine medians over the pairs: the program's CPU seconds, wall seconds
 *	and peak resident KiB, the same of the replay, and the ratio
 *	program/replay of each within a pair.  CPU time is user plus system
 *	time and the peak is ru_maxrss, as wait4 reports them for the
 *	finished child; wall time is taken from before the fork to after
 *	wait4.
 *
 * Nothing of the compiled C++ library is used, only the C library, so
 * that the replay loads what a program of the C library alone loads: a
 * library more on either side would be start-up cost in the ratio.  Nor
 * does the script's reading call the C library's string and number
 * functions: each would page in code of the library's that the program
 * measured may never touch (the kernel maps a library's pages 64 KiB at a
 * time), and at a small size that alone made the replay's peak memory a
 * fifth above a lean program's.  Every failure ends the replay with a
 * message and status 1.
 */

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

enum {
	BUFLEN = 1 << 20,  /* the largest read or write replayed */
	SCRIPTBUF = 16384, /* room for the longest line of a script */
	SCRIPTREAD = 4096, /* bytes of the script read at a time */
	SCRIPTFD = 100,    /* the lowest descriptor the script is read on */
	FDMAX = 1024,      /* descriptors the start-up may hold open */
	ARGMAX = 6,        /* arguments of a logged call that are split */
	FIELDS = 7,        /* of a line of the script */
};

static_assert(SCRIPTBUF > 2 * PATH_MAX + FIELDS * 24,
	      "a line of the script, with the longest name, fits the buffer");

/*
 * A run of equal calls.  For read and write, a is the count; for lseek, a
 * is the offset and b the origin; for an open, fd is the directory's
 * descriptor, a the flags, b the mode and name the path.
 */
struct CallT {
	long times;
	char op; /* o open, r read, w write, s lseek, c close */
	long fd, a, b;
	long result;
	char name[PATH_MAX];
};

[[noreturn, gnu::format(printf, 1, 2)]] static void die(const char *fmt, ...)
{
	std::va_list ap;

	std::fputs("replay: ", stderr);
	va_start(ap, fmt);
	std::vfprintf(stderr, fmt, ap);
	va_end(ap);
	std::fputc('\n', stderr);
	std::exit(1);
}

static int hexdigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

/*
 * A number as strace prints it, and as the script has it: an optional
 * minus sign, then decimal, 0x hexadecimal or 0 octal digits.
 */
static long enumber(const char *s)
{
	const char *p = s + (*s == '-');
	long v = 0, base = 10;
	int d;

	if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
		base = 16, p += 2;
	else if (p[0] == '0' && p[1] != '\0')
		base = 8, p++;
	if (*p == '\0')
		die("not a number: '%s'", s);
	for (; *p != '\0'; p++) {
		d = hexdigit(*p);
		if (d < 0 || d >= base || v > (LONG_MAX - d) / base)
			die("not a number: '%s'", s);
		v = v * base + d;
	}
	return *s == '-' ? -v : v;
}

/* Whether text begins with prefix. */
static bool begins(const char *text, const char *prefix)
{
	while (*prefix != '\0')
		if (*text++ != *prefix++)
			return false;
	return true;
}

/*
 * The bytes of a name spelt as hexadecimal digit pairs, each after prefix:
 * the form both of `strace -xx` (\x before each pair) and of the script
 * (nothing before them).  A zero byte, which would cut the name short, is
 * refused.
 */
static void edecode(const char *text, const char *prefix, char *name)
{
	std::size_t skip = 0, n = 0;
	int hi, lo;

	while (prefix[skip] != '\0')
		skip++;
	for (const char *p = text; *p != '\0'; p += skip + 2) {
		hi = lo = -1;
		if (begins(p, prefix) && p[skip] != '\0') {
			hi = hexdigit(p[skip]);
			lo = hexdigit(p[skip + 1]);
		}
		if (hi < 0 || lo < 0 || hi + lo == 0 || n == PATH_MAX - 1)
			die("not a name in hexadecimal: '%s'", text);
		name[n++] = static_cast<char>(hi * 16 + lo);
	}
	name[n] = '\0';
}

/*
 * Cuts text in place at every sep into at most max fields, blanks before
 * a field skipped, and returns how many there are; the last takes the
 * rest of the text.
 */
static int split(char *text, char sep, char **field, int max)
{
	int n = 0;

	for (char *p = text; n < max; p++) {
		while (*p == ' ')
			p++;
		field[n++] = p;
		while (*p != sep && *p != '\0')
			p++;
		if (*p == '\0')
			break;
		*p = '\0';
	}
	return n;
}

/* Argument k of a logged call, which must have it. */
static char *earg(char **args, int n, int k)
{
	if (k >= n)
		die("a logged call lacks argument %d", k + 1);
	return args[k];
}

/* A path as `strace -xx` prints it: "\x47\x72...". */
static void estrace_path(char *s, char *name)
{
	std::size_t len = std::strlen(s);

	if (len < 2 || s[0] != '"' || s[len - 1] != '"')
		die("not a path in hexadecimal: %s", s);
	s[len - 1] = '\0';
	edecode(s + 1, "\\x", name);
}

/*
 * One line of the log as a call, or false for a line that is no call of
 * interest.  With -X raw and -xx no argument holds a comma, a parenthesis
 * or a quote of its own, so the arguments end at the first closing
 * parenthesis and part at every comma.  The line is cut up in place.
 */
static bool parse_strace(char *line, CallT *c)
{
	char *open = std::strchr(line, '('), *close, *eq, *call;
	char *args[ARGMAX];
	int n, at;

	if (std::strstr(line, "<unfinished") != nullptr)
		die("a call the log shows in parts: %s", line);
	close = open == nullptr ? nullptr : std::strchr(open, ')');
	eq = close == nullptr ? nullptr : std::strstr(close, "= ");
	if (eq == nullptr)
		return false;
	*open = '\0';
	*close = '\0';
	eq += 2;
	eq[std::strcspn(eq, " \n")] = '\0';
	call = std::strrchr(line, ' '); /* after the process id */
	call = call == nullptr ? line : call + 1;
	n = split(open + 1, ',', args, ARGMAX);
	c->name[0] = '\0';
	c->b = 0;
	if (std::strcmp(call, "openat") == 0 ||
	    std::strcmp(call, "open") == 0) {
		at = call[4] == 'a'; /* openat names the directory first */
		c->op = 'o';
		c->fd = at ? enumber(earg(args, n, 0)) : AT_FDCWD;
		estrace_path(earg(args, n, at), c->name);
		c->a = enumber(earg(args, n, at + 1));
		if (n > at + 2)
			c->b = enumber(args[at + 2]);
	} else if (std::strcmp(call, "read") == 0 ||
		   std::strcmp(call, "write") == 0) {
		c->op = call[0];
		c->fd = enumber(earg(args, n, 0));
		c->a = enumber(earg(args, n, 2));
	} else if (std::strcmp(call, "lseek") == 0) {
		c->op = 's';
		c->fd = enumber(earg(args, n, 0));
		c->a = enumber(earg(args, n, 1));
		c->b = enumber(earg(args, n, 2));
	} else if (std::strcmp(call, "close") == 0) {
		c->op = 'c';
		c->fd = enumber(earg(args, n, 0));
		c->a = 0;
	} else {
		return false;
	}
	c->result = enumber(eq);
	c->times = 1;
	return true;
}

static bool same(const CallT *x, const CallT *y)
{
	return x->op == y->op && x->fd == y->fd && x->a == y->a &&
	       x->b == y->b && x->result == y->result &&
	       std::strcmp(x->name, y->name) == 0;
}

/* A line of the script: the name in hexadecimal, or - for none. */
static void write_call(const CallT *c)
{
	std::printf("%ld %c %ld %ld %ld %ld ", c->times, c->op, c->fd, c->a,
		    c->b, c->result);
	if (c->name[0] == '\0')
		std::putchar('-');
	for (const char *p = c->name; *p != '\0'; p++)
		std::printf("%02x", static_cast<unsigned char>(*p));
	std::putchar('\n');
}

/*
 * The log on standard input as a script on standard output.  A descriptor
 * opened by an absolute path is the start-up's until it is closed.
 */
static void make_script()
{
	bool startup[FDMAX] = {};
	CallT run{}, c{};
	char *line = nullptr;
	std::size_t room = 0;

	while (getline(&line, &room, stdin) > 0) {
		if (!parse_strace(line, &c))
			continue;
		if (c.op == 'o' && c.name[0] == '/') {
			if (c.result >= FDMAX)
				die("a start-up descriptor past %d", FDMAX - 1);
			if (c.result >= 0)
				startup[c.result] = true;
			continue;
		}
		if (c.op != 'o' && c.fd >= 0 && c.fd < FDMAX && startup[c.fd]) {
			if (c.op == 'c')
				startup[c.fd] = false;
			continue;
		}
		if (run.times > 0 && same(&run, &c)) {
			run.times++;
			continue;
		}
		if (run.times > 0)
			write_call(&run);
		run = c;
	}
	if (run.times > 0)
		write_call(&run);
	std::free(line);
	if (std::ferror(stdin))
		die("cannot read the log");
	if (std::fflush(stdout) != 0 || std::ferror(stdout))
		die("cannot write the script");
}

/*
 * The script as it is read: text[start, end) has been read and not yet
 * taken.
 */
struct ScriptT {
	int fd;
	std::size_t start, end;
	char text[SCRIPTBUF];
};

/* The next line of the script, its newline cut off, or null at the end. */
static char *enext_line(ScriptT *s)
{
	char *line, *nl;
	std::size_t room;
	ssize_t got;

	for (;;) {
		line = s->text + s->start;
		for (nl = line; nl < s->text + s->end && *nl != '\n'; nl++)
			;
		if (nl < s->text + s->end) {
			*nl = '\0';
			s->start = static_cast<std::size_t>(nl - s->text) + 1;
			return line;
		}
		std::memmove(s->text, line, s->end - s->start);
		s->end -= s->start;
		s->start = 0;
		if (s->end == sizeof s->text)
			die("a line of the script is longer than %zu bytes",
			    sizeof s->text);
		room = sizeof s->text - s->end;
		if (room > SCRIPTREAD)
			room = SCRIPTREAD;
		got = read(s->fd, s->text + s->end, room);
		if (got < 0)
			die("cannot read the script: %s", std::strerror(errno));
		if (got == 0 && s->end > 0)
			die("the script ends inside a line");
		if (got == 0)
			return nullptr;
		s->end += static_cast<std::size_t>(got);
	}
}

static bool is_op(char op)
{
	switch (op) {
	case 'o':
	case 'r':
	case 'w':
	case 's':
	case 'c':
		return true;
	default:
		return false;
	}
}

/* A line of the script as the call it stands for. */
static void eparse_call(char *line, CallT *c)
{
	char *f[FIELDS];

	if (split(line, ' ', f, FIELDS) != FIELDS || f[1][0] == '\0' ||
	    f[1][1] != '\0' || !is_op(f[1][0]))
		die("a line of the script is no call");
	c->times = enumber(f[0]);
	c->op = f[1][0];
	c->fd = enumber(f[2]);
	c->a = enumber(f[3]);
	c->b = enumber(f[4]);
	c->result = enumber(f[5]);
	if (f[6][0] == '-' && f[6][1] == '\0')
		c->name[0] = '\0';
	else
		edecode(f[6], "", c->name);
	if (c->times < 1)
		die("a run of %ld calls", c->times);
	if ((c->op == 'r' || c->op == 'w') && (c->a < 0 || c->a > BUFLEN))
		die("a read or write larger than the buffer");
}

/*
 * The buffer of every read and write.  The bytes that a program writes are
 * in its memory before they go out, so the part of the buffer that a write
 * takes is filled once before it is first written from: written from
 * untouched pages, which the kernel maps to its one page of zeros, the
 * replay would seem to need less memory than any program making the same
 * writes.  A read fills what it reads itself.
 */
static char buf[BUFLEN];
static std::size_t filled;

static void fill_for(long count)
{
	auto len = static_cast<std::size_t>(count);

	if (len > filled) {
		std::memset(buf + filled, 'x', len - filled);
		filled = len;
	}
}

static long make_call(const CallT *c)
{
	auto fd = static_cast<int>(c->fd);

	switch (c->op) {
	case 'o':
		return openat(fd, c->name, static_cast<int>(c->a),
			      static_cast<mode_t>(c->b));
	case 'r':
		return read(fd, buf, static_cast<std::size_t>(c->a));
	case 'w':
		return write(fd, buf, static_cast<std::size_t>(c->a));
	case 's':
		return lseek(fd, c->a, static_cast<int>(c->b));
	default:
		return close(fd);
	}
}

/*
 * The script's calls, made as it is read.  Its descriptor is moved above
 * those of the calls, which would otherwise find their numbers taken.
 */
static void replay(const char *path)
{
	static ScriptT script;
	CallT c;
	char *line;
	long got;
	int fd = open(path, O_RDONLY);

	script.fd = fd < 0 ? -1 : fcntl(fd, F_DUPFD, SCRIPTFD);
	if (script.fd < 0 || close(fd) < 0)
		die("cannot open %s: %s", path, std::strerror(errno));
	while ((line = enext_line(&script)) != nullptr) {
		eparse_call(line, &c);
		if (c.fd == script.fd || (c.op == 'o' && c.result == script.fd))
			die("a call of the script is on descriptor %d, which "
			    "holds the script",
			    script.fd);
		if (c.op == 'w')
			fill_for(c.a);
		for (long k = 0; k < c.times; k++) {
			got = make_call(&c);
			if (got != c.result)
				die("a call of kind %c on descriptor %ld "
				    "returned %ld, not %ld",
				    c.op, c.fd, got, c.result);
		}
	}
}

/* Puts path on descriptor fd, in a child about to start a program. */
static void redirect(const char *path, int fd, int flags)
{
	int opened = open(path, flags, 0600);

	if (opened < 0 || dup2(opened, fd) < 0 || close(opened) < 0) {
		std::perror(path);
		_exit(127);
	}
}

enum { CPU, WALL, PEAK, MEASURES };

/* What one run cost: CPU seconds, wall seconds and peak resident KiB. */
struct CostT {
	double m[MEASURES];
};

enum { PROGRAM, REPLAY, RATIO, SIDES };

/* A pair of runs: the program's costs, the replay's and their ratios. */
struct PairT {
	CostT side[SIDES];
};

static double seconds(const timeval &tv)
{
	return static_cast<double>(tv.tv_sec) +
	       static_cast<double>(tv.tv_usec) / 1e6;
}

/* The seconds that have passed since from. */
static double since(const timespec &from)
{
	timespec now{};

	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<double>(now.tv_sec - from.tv_sec) +
	       static_cast<double>(now.tv_nsec - from.tv_nsec) / 1e9;
}

/* Runs argv with input and output, and returns what that cost. */
static CostT emeasure(char *const argv[], const char *input, const char *output)
{
	timespec start{};
	rusage ru{};
	int status;
	pid_t pid;
	double wall;

	clock_gettime(CLOCK_MONOTONIC, &start);
	pid = fork();
	if (pid < 0)
		die("cannot fork: %s", std::strerror(errno));
	if (pid == 0) {
		redirect(input, STDIN_FILENO, O_RDONLY);
		redirect(output, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
		execv(argv[0], argv);
		std::perror(argv[0]);
		_exit(127);
	}
	if (wait4(pid, &status, 0, &ru) != pid)
		die("cannot wait for %s: %s", argv[0], std::strerror(errno));
	wall = since(start);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		die("%s failed", argv[0]);
	return {{seconds(ru.ru_utime) + seconds(ru.ru_stime), wall,
		 static_cast<double>(ru.ru_maxrss)}};
}

static int by_value(const void *x, const void *y)
{
	double a = *static_cast<const double *>(x);
	double b = *static_cast<const double *>(y);

	return (a > b) - (a < b);
}

/* The median of measure m of one side over n pairs; v has room for n. */
static double median(const PairT *pair, std::size_t n, int side, int m,
		     double *v)
{
	for (std::size_t k = 0; k < n; k++)
		v[k] = pair[k].side[side].m[m];
	std::qsort(v, n, sizeof *v, by_value);
	return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* One pair of runs, the replay first when asked. */
static void run_pair(PairT *p, bool replay_first, char *const program[],
		     char *const replay[], const char *input,
		     const char *output)
{
	if (replay_first)
		p->side[REPLAY] = emeasure(replay, input, output);
	p->side[PROGRAM] = emeasure(program, input, output);
	if (!replay_first)
		p->side[REPLAY] = emeasure(replay, input, output);
	for (int m = 0; m < MEASURES; m++) {
		if (p->side[REPLAY].m[m] <= 0)
			die("a run of the replay measured nothing");
		p->side[RATIO].m[m] =
		    p->side[PROGRAM].m[m] / p->side[REPLAY].m[m];
	}
}

/*
 * The warm-up pair, the pairs measured, and the nine medians on one line:
 * the program's three costs, the replay's, then their ratios.
 */
static void versus(long pairs, long budget, const char *input,
		   const char *output, char *script, char *program)
{
	char self[PATH_MAX], run[] = "run";
	char *const replay_argv[] = {self, run, script, nullptr};
	char *const program_argv[] = {program, nullptr};
	PairT *pair = nullptr, warm_up;
	std::size_t n = 0, room = 0;
	timespec start{};
	double *v;
	ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);

	if (len < 0)
		die("cannot find the replay: %s", std::strerror(errno));
	self[len] = '\0';
	run_pair(&warm_up, false, program_argv, replay_argv, input, output);
	clock_gettime(CLOCK_MONOTONIC, &start);
	do {
		if (n == room) {
			room = room ? 2 * room : 64;
			pair = static_cast<PairT *>(
			    std::realloc(pair, room * sizeof *pair));
			if (pair == nullptr)
				die("out of memory");
		}
		run_pair(&pair[n], n % 2 == 1, program_argv, replay_argv, input,
			 output);
		n++;
	} while (n < static_cast<std::size_t>(pairs) ||
		 since(start) < static_cast<double>(budget));
	v = static_cast<double *>(std::malloc(n * sizeof *v));
	if (v == nullptr)
		die("out of memory");
	for (int side = 0; side < SIDES; side++)
		for (int m = 0; m < MEASURES; m++)
			std::printf("%s%.6g", side + m > 0 ? " " : "",
				    median(pair, n, side, m, v));
	std::putchar('\n');
	std::free(v);
	std::free(pair);
}

int main(int argc, char *argv[])
{
	const char *mode = argc > 1 ? argv[1] : "";

	if (std::strcmp(mode, "script") == 0 && argc == 2)
		make_script();
	else if (std::strcmp(mode, "run") == 0 && argc == 3)
		replay(argv[2]);
	else if (std::strcmp(mode, "versus") == 0 && argc == 8 &&
		 enumber(argv[2]) > 0 && enumber(argv[3]) >= 0)
		versus(enumber(argv[2]), enumber(argv[3]), argv[4], argv[5],
		       argv[6], argv[7]);
	else
		die("usage: replay script <LOG >SCRIPT | replay run SCRIPT | "
		    "replay versus PAIRS SECONDS INPUT OUTPUT SCRIPT "
		    "PROGRAM");
	return 0;
}
