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
 *	same descriptors, the same seeks and closes, with a buffer of no
 *	meaning.  A call that does not return what it returned to the
 *	program ends the replay with status 1, for it would no longer be the
 *	same work.
 *
 *   replay versus PAIRS INPUT OUTPUT SCRIPT PROGRAM
 *	Runs PROGRAM and the replay of SCRIPT in turn, each with INPUT on
 *	standard input and OUTPUT, truncated, on standard output: one pair
 *	to warm up, then PAIRS pairs.  Prints the medians of the program's
 *	CPU seconds, of the replay's, and of the program/replay ratio of
 *	each pair.  CPU time is user plus system time as the kernel accounts
 *	it to each finished child.
 */

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

enum {
	BUFLEN = 1 << 20, /* the largest read or write replayed */
};

/*
 * A run of equal calls.  For read and write, a is the count; for lseek, a
 * is the offset and b the origin; for an open, fd is the directory's
 * descriptor, a the flags and b the mode.
 */
struct CallT {
	char op; /* o open, r read, w write, s lseek, c close */
	long fd, a, b;
	long result;
	std::string name;
	long times;
};

[[noreturn]] static void die(const std::string &what)
{
	std::cerr << "replay: " << what << '\n';
	std::exit(1);
}

/* A number as strace prints it: decimal, 0x hexadecimal or 0 octal. */
static long number(const std::string &s)
{
	char *end = nullptr;
	long v;

	errno = 0;
	v = std::strtol(s.c_str(), &end, 0);
	if (s.empty() || *end != '\0' || errno != 0)
		die("not a number: " + s);
	return v;
}

/*
 * The bytes of a name spelt as hexadecimal digit pairs, the form both of
 * `strace -xx` (after each backslash and x) and of the script.
 */
static std::string unhex(const std::string &digits, std::size_t step)
{
	std::string out;

	for (std::size_t i = 0; i + 2 <= digits.size(); i += step)
		out += static_cast<char>(number("0x" + digits.substr(i, 2)));
	return out;
}

static std::string hex(const std::string &bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string out;

	for (char ch : bytes) {
		auto c = static_cast<unsigned char>(ch);

		out += digits[c >> 4];
		out += digits[c & 15];
	}
	return out;
}

/* A path as `strace -xx` prints it: "\x47\x72...". */
static std::string strace_path(const std::string &s)
{
	if (s.size() < 2 || s.front() != '"' || s.back() != '"' ||
	    (s.size() - 2) % 4 != 0)
		die("not a path in hexadecimal: " + s);
	return unhex(s.substr(3, s.size() - 3), 4);
}

/* Argument k of a logged call, which must have it. */
static const std::string &arg(const std::vector<std::string> &args,
			      std::size_t k)
{
	if (k >= args.size())
		die("a logged call lacks an argument");
	return args[k];
}

/*
 * One line of the log as a call, or false for a line that is no call of
 * interest.  With -X raw and -xx no argument holds a comma, a parenthesis
 * or a quote of its own, so the arguments end at the first parenthesis
 * and part at every comma.
 */
static bool parse_strace(const std::string &line, CallT *c)
{
	std::size_t open = line.find('('), close = line.find(')', open);
	std::size_t eq = line.find("= ", close);
	std::vector<std::string> args;
	std::string call, word;
	long result;

	if (line.find("<unfinished") != std::string::npos)
		die("a call the log shows in parts: " + line);
	if (open == std::string::npos || close == std::string::npos ||
	    eq == std::string::npos)
		return false;
	call = line.substr(0, open);
	call.erase(0, call.find_last_of(' ') + 1); /* the process id */
	if (call != "openat" && call != "open" && call != "read" &&
	    call != "write" && call != "lseek" && call != "close")
		return false;
	std::istringstream list(line.substr(open + 1, close - open - 1));
	while (std::getline(list, word, ','))
		args.push_back(word.substr(word.find_first_not_of(' ')));
	std::istringstream(line.substr(eq + 2)) >> word;
	result = number(word);
	if (call == "openat")
		*c = {'o',
		      number(arg(args, 0)),
		      number(arg(args, 2)),
		      args.size() > 3 ? number(args[3]) : 0,
		      result,
		      strace_path(arg(args, 1)),
		      1};
	else if (call == "open")
		*c = {'o',
		      AT_FDCWD,
		      number(arg(args, 1)),
		      args.size() > 2 ? number(args[2]) : 0,
		      result,
		      strace_path(arg(args, 0)),
		      1};
	else if (call == "read" || call == "write")
		*c = {call[0],
		      number(arg(args, 0)),
		      number(arg(args, 2)),
		      0,
		      result,
		      "",
		      1};
	else if (call == "lseek")
		*c = {'s',
		      number(arg(args, 0)),
		      number(arg(args, 1)),
		      number(arg(args, 2)),
		      result,
		      "",
		      1};
	else
		*c = {'c', number(arg(args, 0)), 0, 0, result, "", 1};
	return true;
}

static bool same(const CallT &x, const CallT &y)
{
	return x.op == y.op && x.fd == y.fd && x.a == y.a && x.b == y.b &&
	       x.result == y.result && x.name == y.name;
}

static void write_call(const CallT &c)
{
	std::cout << c.times << ' ' << c.op << ' ' << c.fd << ' ' << c.a << ' '
		  << c.b << ' ' << c.result << ' '
		  << (c.name.empty() ? "-" : hex(c.name)) << '\n';
}

/*
 * The log on standard input as a script on standard output.  A descriptor
 * opened by an absolute path is the start-up's until it is closed.
 */
static void make_script()
{
	std::set<long> startup;
	std::string line;
	CallT run{}, c;

	while (std::getline(std::cin, line)) {
		if (!parse_strace(line, &c))
			continue;
		if (c.op == 'o' && c.name.starts_with('/')) {
			startup.insert(c.result);
			continue;
		}
		if (c.op != 'o' && startup.contains(c.fd)) {
			if (c.op == 'c')
				startup.erase(c.fd);
			continue;
		}
		if (run.times > 0 && same(run, c)) {
			run.times++;
			continue;
		}
		if (run.times > 0)
			write_call(run);
		run = c;
	}
	if (run.times > 0)
		write_call(run);
}

static std::vector<CallT> read_script(const char *path)
{
	std::ifstream in(path);
	std::vector<CallT> calls;
	std::string name;
	CallT c;

	if (!in)
		die(std::string("cannot open ") + path);
	while (in >> c.times >> c.op >> c.fd >> c.a >> c.b >> c.result >>
	       name) {
		c.name = name == "-" ? "" : unhex(name, 2);
		if ((c.op == 'r' || c.op == 'w') && (c.a < 0 || c.a > BUFLEN))
			die("a read or write larger than the buffer");
		calls.push_back(c);
	}
	if (!in.eof())
		die(std::string("cannot read ") + path);
	return calls;
}

static long make_call(const CallT &c)
{
	static char buf[BUFLEN];
	auto fd = static_cast<int>(c.fd);

	switch (c.op) {
	case 'o':
		return openat(fd, c.name.c_str(), static_cast<int>(c.a),
			      static_cast<mode_t>(c.b));
	case 'r':
		return read(fd, buf, static_cast<std::size_t>(c.a));
	case 'w':
		return write(fd, buf, static_cast<std::size_t>(c.a));
	case 's':
		return lseek(fd, c.a, static_cast<int>(c.b));
	case 'c':
		return close(fd);
	default:
		die(std::string("no such call in a script: ") + c.op);
	}
}

/* The script is read whole before the first of its calls is made. */
static void replay(const char *path)
{
	std::vector<CallT> calls = read_script(path);

	for (const CallT &c : calls)
		for (long k = 0; k < c.times; k++)
			if (make_call(c) != c.result)
				die(std::string("a call of kind ") + c.op +
				    " on descriptor " + std::to_string(c.fd) +
				    " did not return " +
				    std::to_string(c.result));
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

static double seconds(const timeval &tv)
{
	return static_cast<double>(tv.tv_sec) +
	       static_cast<double>(tv.tv_usec) / 1e6;
}

/* Runs argv with input and output, and returns its CPU seconds. */
static double cpu_time(char *const argv[], const char *input,
		       const char *output)
{
	rusage ru{};
	int status;
	pid_t pid = fork();

	if (pid < 0)
		die("cannot fork");
	if (pid == 0) {
		redirect(input, STDIN_FILENO, O_RDONLY);
		redirect(output, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
		execv(argv[0], argv);
		std::perror(argv[0]);
		_exit(127);
	}
	if (wait4(pid, &status, 0, &ru) != pid)
		die("cannot wait");
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		die(std::string(argv[0]) + " failed");
	return seconds(ru.ru_utime) + seconds(ru.ru_stime);
}

static double median(std::vector<double> v)
{
	std::sort(v.begin(), v.end());
	std::size_t m = v.size() / 2;

	return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

static void versus(long pairs, char *input, char *output, char *script,
		   char *program)
{
	char self[] = "/proc/self/exe", run[] = "run";
	char *const replay_argv[] = {self, run, script, nullptr};
	char *const program_argv[] = {program, nullptr};
	std::vector<double> prog, rep, ratio;
	double p, r;

	for (long k = 0; k <= pairs; k++) {
		p = cpu_time(program_argv, input, output);
		r = cpu_time(replay_argv, input, output);
		if (k == 0) /* the warm-up */
			continue;
		prog.push_back(p);
		rep.push_back(r);
		ratio.push_back(r > 0 ? p / r : 0);
	}
	std::printf("%.4f %.4f %.4f\n", median(prog), median(rep),
		    median(ratio));
}

int main(int argc, char *argv[])
{
	const std::string mode = argc > 1 ? argv[1] : "";

	if (mode == "script" && argc == 2)
		make_script();
	else if (mode == "run" && argc == 3)
		replay(argv[2]);
	else if (mode == "versus" && argc == 7 && number(argv[2]) > 0)
		versus(number(argv[2]), argv[3], argv[4], argv[5], argv[6]);
	else
		die("usage: replay script <LOG >SCRIPT | replay run SCRIPT | "
		    "replay versus PAIRS INPUT OUTPUT SCRIPT PROGRAM");
	return 0;
}
