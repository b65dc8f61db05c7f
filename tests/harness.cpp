#include "harness.hpp"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace harness
{

namespace
{

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string &what)
{
	throw std::runtime_error(what + ": " + std::strerror(errno));
}

double since(Clock::time_point start)
{
	return std::chrono::duration<double>(Clock::now() - start).count();
}

void setNonBlocking(int fd)
{
	fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Reads what fd has now; returns false at its end.
bool readSome(int fd, std::string &into)
{
	char buf[65536];
	for (;;) {
		ssize_t n = read(fd, buf, sizeof buf);
		if (n > 0) {
			into.append(buf, static_cast<size_t>(n));
			continue;
		}
		// Otherwise end of file, or EIO on a terminal whose slave is
		// gone.
		return n < 0 && errno == EAGAIN;
	}
}

// A program that closes its standard input must not take the test down
// with SIGPIPE when input is still being fed to it.
void ignoreSigpipe()
{
	signal(SIGPIPE, SIG_IGN);
}

std::vector<char *> argvOf(std::vector<std::string> &args)
{
	std::vector<char *> argv;
	argv.reserve(args.size() + 1);
	for (auto &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	return argv;
}

// The child's side of a start: directory, limits, then the program.
[[noreturn]] void startChild(const std::string &program, const Scratch &dir,
			     const Options &options)
{
	if (chdir(dir.path().c_str()) != 0)
		_exit(126);
	signal(SIGPIPE, SIG_DFL);
	signal(SIGXFSZ, options.ignoreSigxfsz ? SIG_IGN : SIG_DFL);
	if (options.fileSizeLimit >= 0) {
		rlimit rl{static_cast<rlim_t>(options.fileSizeLimit),
			  static_cast<rlim_t>(options.fileSizeLimit)};
		setrlimit(RLIMIT_FSIZE, &rl);
	}
	for (const auto &e : options.env)
		putenv(strdup(e.c_str()));
	std::vector<std::string> args = options.prefix;
	args.push_back(program);
	args.insert(args.end(), options.args.begin(), options.args.end());
	auto argv = argvOf(args);
	execvp(argv[0], argv.data());
	_exit(127);
}

// The program started with its standard streams on three new pipes; the
// parent's ends of the output pipes do not block.
struct Piped {
	pid_t pid;
	int in, out, err;
};

Piped startPiped(const std::string &program, const Scratch &dir,
		 const Options &options)
{
	int in[2], out[2], err[2];
	ignoreSigpipe();
	if (pipe(in) || pipe(out) || pipe(err))
		fail("pipe");
	pid_t pid = fork();
	if (pid < 0)
		fail("fork");
	if (pid == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		dup2(err[1], 2);
		for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
			if (fd > 2)
				close(fd);
		startChild(program, dir, options);
	}
	close(in[0]);
	close(out[1]);
	close(err[1]);
	setNonBlocking(out[0]);
	setNonBlocking(err[0]);
	return {pid, in[1], out[0], err[0]};
}

// A scratch directory is named lowlevel-PID-XXXXXX after the process that
// made it, so that another can tell whether its owner is still there.
constexpr std::string_view scratchPrefix = "lowlevel-";

// The process that made the scratch directory of this name, or 0 for a
// name of any other form.
pid_t ownerOf(const std::string &name)
{
	if (name.compare(0, scratchPrefix.size(), scratchPrefix) != 0)
		return 0;
	const char *first = name.data() + scratchPrefix.size();
	const char *last = name.data() + name.size();
	pid_t pid = 0;
	auto [end, ec] = std::from_chars(first, last, pid);
	if (ec != std::errc() || last - end != 7 || *end != '-')
		return 0;
	return pid > 0 ? pid : 0;
}

// Removes the scratch directories in tmp whose owner no longer exists.  A
// number that has gone to a new process keeps its old directory until that
// one ends too: the directory of a live process is never touched.  Two
// processes may clear the same directory at once, so errors are let pass.
void removeOrphans(const std::filesystem::path &tmp)
{
	namespace fs = std::filesystem;
	std::error_code ec;
	for (fs::directory_iterator it(tmp, ec), end; !ec && it != end;
	     it.increment(ec)) {
		pid_t owner = ownerOf(it->path().filename().string());
		std::error_code gone;
		if (owner == 0 ||
		    it->symlink_status(gone).type() != fs::file_type::directory)
			continue;
		if (kill(owner, 0) != 0 && errno == ESRCH)
			fs::remove_all(it->path(), gone);
	}
}

} // namespace

Scratch::Scratch()
{
	static std::once_flag swept;
	auto tmp = std::filesystem::temp_directory_path();
	std::call_once(swept, removeOrphans, tmp);
	std::string tmpl = (tmp / (std::string(scratchPrefix) +
				   std::to_string(getpid()) + "-XXXXXX"))
			       .string();
	if (!mkdtemp(tmpl.data()))
		fail("mkdtemp");
	path_ = tmpl;
}

Scratch::~Scratch()
{
	std::error_code ec;
	std::filesystem::remove_all(path_, ec);
}

std::string Scratch::file(const std::string &name) const
{
	std::ifstream in(path_ + "/" + name, std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

void Scratch::put(const std::string &name, const std::string &bytes) const
{
	std::ofstream out(path_ + "/" + name, std::ios::binary);
	out << bytes;
}

int Scratch::mode(const std::string &name) const
{
	struct stat st;
	if (lstat((path_ + "/" + name).c_str(), &st) != 0)
		return -1;
	return static_cast<int>(st.st_mode & 07777);
}

std::map<std::string, std::string> Scratch::entries() const
{
	std::map<std::string, std::string> all;
	for (const auto &e : std::filesystem::directory_iterator(path_)) {
		std::string name = e.path().filename().string();
		if (e.is_symlink())
			all[name] = "<link to " +
				    std::filesystem::read_symlink(e).string() +
				    ">";
		else if (e.is_regular_file())
			all[name] = file(name);
		else if (e.is_directory())
			all[name] = "<dir>";
		else
			all[name] = "<other>";
	}
	return all;
}

std::string program(const std::string &built)
{
	const char *dir = std::getenv("LOWLEVEL_BIN_DIR");
	if (!dir || !*dir)
		return built;
	return std::string(dir) + "/" +
	       std::filesystem::path(built).filename().string();
}

bool isI386(const std::string &path)
{
	Elf32_Ehdr h{};
	std::ifstream in(path, std::ios::binary);
	in.read(reinterpret_cast<char *>(&h), sizeof h);
	return in && std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 &&
	       h.e_ident[EI_CLASS] == ELFCLASS32 && h.e_machine == EM_386;
}

namespace
{

bool isPE(const std::string &path)
{
	char magic[2] = {};
	std::ifstream in(path, std::ios::binary);
	in.read(magic, sizeof magic);
	return in && magic[0] == 'M' && magic[1] == 'Z';
}

bool isWasm(const std::string &path)
{
	char magic[4] = {};
	std::ifstream in(path, std::ios::binary);
	in.read(magic, sizeof magic);
	return in && std::memcmp(magic, "\0asm", sizeof magic) == 0;
}

// The program of the kind that is() tells: the file itself, or the one
// that a script starts, naming it in double quotes (as the emulated/
// scripts of a cross build do); "" when it is neither.
std::string programOf(const std::string &path, bool (*is)(const std::string &))
{
	if (is(path))
		return path;
	std::ifstream in(path, std::ios::binary);
	std::string text((std::istreambuf_iterator<char>(in)),
			 std::istreambuf_iterator<char>());
	if (text.compare(0, 2, "#!") != 0)
		return "";
	for (size_t open = text.find('"'); open != std::string::npos;) {
		size_t close = text.find('"', open + 1);
		if (close == std::string::npos)
			break;
		std::string named = text.substr(open + 1, close - open - 1);
		if (is(named))
			return named;
		open = text.find('"', close + 1);
	}
	return "";
}

// Whether the bytes are well-formed UTF-8: no stray or missing
// continuation bytes, no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool wellFormedUtf8(const std::string &text)
{
	const auto *s = reinterpret_cast<const unsigned char *>(text.data());
	for (size_t k = 0, n = text.size(); k < n;) {
		unsigned lo = 0x80, hi = 0xbf;
		size_t len;
		if (s[k] < 0x80)
			len = 1;
		else if (s[k] >= 0xc2 && s[k] <= 0xdf)
			len = 2;
		else if (s[k] >= 0xe0 && s[k] <= 0xef)
			len = 3;
		else if (s[k] >= 0xf0 && s[k] <= 0xf4)
			len = 4;
		else
			return false;
		if (s[k] == 0xe0)
			lo = 0xa0;
		else if (s[k] == 0xed)
			hi = 0x9f;
		else if (s[k] == 0xf0)
			lo = 0x90;
		else if (s[k] == 0xf4)
			hi = 0x8f;
		if (k + len > n)
			return false;
		for (size_t j = 1; j < len; j++, lo = 0x80, hi = 0xbf)
			if (s[k + j] < lo || s[k + j] > hi)
				return false;
		k += len;
	}
	return true;
}

} // namespace

std::string windowsProgram(const std::string &path)
{
	return programOf(path, isPE);
}

bool isWindows(const std::string &path)
{
	return !windowsProgram(path).empty();
}

bool isWasi(const std::string &path)
{
	return !programOf(path, isWasm).empty();
}

bool argumentReaches(const std::string &program, const std::string &arg)
{
	if (isWindows(program))
		return std::all_of(arg.begin(), arg.end(), [](char b) {
			return static_cast<unsigned char>(b) < 0x80;
		});
	if (isWasi(program))
		return wellFormedUtf8(arg);
	return true;
}

std::string findTool(const std::string &name)
{
	const char *path = std::getenv("PATH");
	std::stringstream dirs(path ? path : "/usr/bin:/bin");
	std::string d;
	while (std::getline(dirs, d, ':')) {
		std::string p = d + "/" + name;
		if (access(p.c_str(), X_OK) == 0)
			return p;
	}
	return "";
}

Result run(const std::string &program, const Scratch &dir,
	   const Options &options)
{
	Piped p = startPiped(program, dir, options);
	setNonBlocking(p.in);

	Result r;
	size_t sent = 0;
	int inFd = p.in;
	if (options.input.empty()) {
		close(inFd);
		inFd = -1;
	}
	bool outOpen = true, errOpen = true;
	auto start = Clock::now();
	while (outOpen || errOpen) {
		if (since(start) > options.timeout) {
			r.timedOut = true;
			kill(p.pid, SIGKILL);
			break;
		}
		const short none = 0;
		pollfd fds[3] = {{p.out, outOpen ? short{POLLIN} : none, 0},
				 {p.err, errOpen ? short{POLLIN} : none, 0},
				 {inFd, POLLOUT, 0}};
		poll(fds, inFd >= 0 ? 3 : 2, 50);
		if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR))) {
			ssize_t n = write(inFd, options.input.data() + sent,
					  options.input.size() - sent);
			if (n > 0)
				sent += static_cast<size_t>(n);
			if ((n < 0 && errno != EAGAIN) ||
			    sent == options.input.size()) {
				close(inFd);
				inFd = -1;
			}
		}
		if (outOpen && fds[0].revents)
			outOpen = readSome(p.out, r.out);
		if (errOpen && fds[1].revents)
			errOpen = readSome(p.err, r.err);
	}
	if (inFd >= 0)
		close(inFd);
	close(p.out);
	close(p.err);
	int ws;
	waitpid(p.pid, &ws, 0);
	if (WIFEXITED(ws))
		r.status = WEXITSTATUS(ws);
	else
		r.signal = WTERMSIG(ws);
	r.files = dir.entries();
	return r;
}

Session::Session(const std::string &program, const Scratch &dir, Mode mode)
    : mode_(mode)
{
	Options none;
	ignoreSigpipe();
	if (mode == PTY) {
		int master, slave;
		termios tio{};
		if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
			fail("openpty");
		tcgetattr(slave, &tio);
		tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
		tcsetattr(slave, TCSANOW, &tio);
		pid_ = fork();
		if (pid_ < 0)
			fail("fork");
		if (pid_ == 0) {
			close(master);
			setsid();
			ioctl(slave, TIOCSCTTY, 0);
			dup2(slave, 0);
			dup2(slave, 1);
			dup2(slave, 2);
			if (slave > 2)
				close(slave);
			startChild(program, dir, none);
		}
		// The slave stays open here too, so that the terminal's input
		// queue can be asked how much is still unread.
		slave_ = slave;
		in_ = out_ = master;
		setNonBlocking(master);
		return;
	}
	Piped p = startPiped(program, dir, none);
	pid_ = p.pid;
	in_ = p.in;
	out_ = p.out;
	errFd_ = p.err;
}

Session::~Session()
{
	if (!exited_ && pid_ > 0) {
		kill(pid_, SIGKILL);
		reap(true);
	}
	for (int fd : {in_, errFd_, slave_})
		if (fd >= 0)
			close(fd);
	if (out_ >= 0 && out_ != in_)
		close(out_);
}

void Session::reap(bool block)
{
	if (exited_)
		return;
	int ws;
	if (waitpid(pid_, &ws, block ? 0 : WNOHANG) == pid_) {
		exited_ = true;
		status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
	}
}

// The program sits in read(0): /proc tells the system call it is blocked
// in and its first argument, the descriptor.  The number is that of the
// process's own machine: an i386 program's read is 3, this host's is
// SYS_read.  What the process runs is asked each time, as until it has
// started the program it may be something else still (this test, or a
// shell).  Under qemu-user the emulator, a program of this host, makes the
// host's read on the program's behalf.
bool Session::blockedInRead() const
{
	const long i386Read = 3;
	std::string proc = "/proc/" + std::to_string(pid_);
	std::ifstream in(proc + "/syscall");
	long nr = -1;
	std::string fd;
	if (!(in >> nr >> fd))
		return false;
	long readCall = isI386(proc + "/exe") ? i386Read : SYS_read;
	return nr == readCall && fd == "0x0";
}

bool Session::inputPending()
{
	int n = 0;
	if (mode_ == PTY)
		ioctl(slave_, FIONREAD, &n);
	else if (in_ >= 0)
		ioctl(in_, FIONREAD, &n);
	return n > 0;
}

void Session::drain(int timeoutMs)
{
	pollfd fds[2] = {{out_, POLLIN, 0}, {errFd_, POLLIN, 0}};
	poll(fds, errFd_ >= 0 ? 2 : 1, timeoutMs);
	readSome(out_, out_buf_);
	if (errFd_ >= 0)
		readSome(errFd_, err_buf_);
}

// Over a terminal the output reaches the master side a moment after the
// write: read until nothing more comes for a while.
void Session::settle()
{
	drain(0);
	if (mode_ != PTY)
		return;
	size_t before;
	do {
		before = out_buf_.size();
		drain(100);
	} while (out_buf_.size() != before);
}

std::string Session::untilWaiting(double timeout)
{
	auto start = Clock::now();
	int stable = 0;
	while (since(start) < timeout) {
		drain(1);
		reap(false);
		if (exited_) {
			settle();
			break;
		}
		// Twice in a row, a few milliseconds apart, so that a read
		// just woken by the last answer is not taken for a new wait.
		if (!inputPending() && blockedInRead()) {
			if (++stable == 2) {
				settle();
				break;
			}
			std::this_thread::sleep_for(
			    std::chrono::milliseconds(5));
		} else {
			stable = 0;
		}
	}
	std::string seen;
	seen.swap(out_buf_);
	if (mode_ == PTY) {
		std::string plain;
		for (size_t i = 0; i < seen.size(); i++)
			if (!(seen[i] == '\r' && i + 1 < seen.size() &&
			      seen[i + 1] == '\n'))
				plain += seen[i];
		seen = plain;
	}
	return seen;
}

void Session::type(const std::string &text) const
{
	size_t off = 0;
	while (off < text.size()) {
		ssize_t n = write(in_, text.data() + off, text.size() - off);
		if (n < 0 && errno != EAGAIN && errno != EINTR)
			fail("typing");
		if (n > 0)
			off += static_cast<size_t>(n);
	}
}

void Session::endInput()
{
	if (mode_ == PTY) {
		char eof = 4; // ^D on an empty line
		type(std::string(1, eof));
		return;
	}
	close(in_);
	in_ = -1;
}

int Session::wait(double timeout)
{
	auto start = Clock::now();
	while (!exited_ && since(start) < timeout) {
		drain(10);
		reap(false);
	}
	if (!exited_) {
		kill(pid_, SIGKILL);
		reap(true);
		return -2;
	}
	return status_;
}

std::string Session::err()
{
	std::string e;
	e.swap(err_buf_);
	return e;
}

} // namespace harness
