// Runs a built program as a user meets it: in a fresh scratch directory,
// with given standard-input bytes, capturing standard output, standard
// error, the exit status and the files it leaves; or step by step, typing
// each answer only once the program waits for it, over pipes or over a
// pseudo-terminal.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace harness
{

// A fresh directory under the system's temporary directory, named
// lowlevel-PID-XXXXXX after the process that made it, removed with
// everything in it when the object goes.  A test that CTest kills at its
// time limit runs no destructor, so a process's first Scratch also removes
// the directories of processes that no longer exist.
class Scratch
{
      public:
	Scratch();
	~Scratch();
	Scratch(const Scratch &) = delete;
	Scratch &operator=(const Scratch &) = delete;

	const std::string &path() const
	{
		return path_;
	}
	std::string file(const std::string &name) const;
	void put(const std::string &name, const std::string &bytes) const;
	// Mode bits of a file, or -1 when it is missing.
	int mode(const std::string &name) const;
	// Every entry of the directory: regular files with their bytes, and
	// any other kind as "<dir>", "<link to TARGET>" or "<other>".
	std::map<std::string, std::string> entries() const;

      private:
	std::string path_;
};

struct Options {
	std::string input;               // bytes on standard input
	std::vector<std::string> args;   // the program's arguments
	std::vector<std::string> prefix; // run under another program
	std::vector<std::string> env;    // extra NAME=VALUE settings
	long fileSizeLimit = -1;         // RLIMIT_FSIZE in bytes
	bool ignoreSigxfsz = false;
	double timeout = 30; // seconds; then the program is killed
};

struct Result {
	std::string out, err;
	int status = -1; // exit status; -1 when ended by a signal
	int signal = 0;
	bool timedOut = false;
	std::map<std::string, std::string> files; // as Scratch::entries()
};

Result run(const std::string &program, const Scratch &dir,
	   const Options &options = {});

// The program under test: the one built beside the tests, or the one of the
// same name in $LOWLEVEL_BIN_DIR when that is set (an installed copy).
std::string program(const std::string &built);

// Whether the file is an i386 program (a 32-bit x86 ELF file), whose
// system calls have i386's numbers and, some of them, other names.
bool isI386(const std::string &path);

// Whether the program is a Windows one: a PE file, or a script that starts
// one (as the windows build's emulated/ scripts start theirs under wine),
// naming it in double quotes.
bool isWindows(const std::string &path);
// The Windows program itself: path when it is a PE file, the one that the
// script names, or "" when it is not a Windows one.
std::string windowsProgram(const std::string &path);

// Whether the program is a WASI one: a WebAssembly module, or a script
// that starts one (as the wasi build's emulated/ scripts start theirs
// under node), naming it in double quotes.
bool isWasi(const std::string &path);

// Whether an argument reaches the program as the bytes it is.  Windows
// hands a program its arguments in the system's ANSI code page, which has
// no bytes for most characters (wine gives '?' for them): there only an
// ASCII argument does.  node takes its arguments in as text, each byte
// that is not part of a well-formed UTF-8 character turned into U+FFFD,
// and hands a WASI program that text: there only well-formed UTF-8 does.
bool argumentReaches(const std::string &program, const std::string &arg);

// The path of a tool on PATH, or "" when it is missing.
std::string findTool(const std::string &name);

// An interactive session.  The program runs in dir; its standard input is
// a pipe or the slave side of a pseudo-terminal (with echo off, so that
// only the program's own output comes back).
class Session
{
      public:
	enum Mode { PIPES, PTY };

	Session(const std::string &program, const Scratch &dir, Mode mode);
	~Session();
	Session(const Session &) = delete;
	Session &operator=(const Session &) = delete;

	// Waits until the program blocks reading its standard input, with all
	// the input typed so far consumed, or until it exits.  Returns what
	// it printed since the last call (standard output, and over a
	// terminal standard error too, with "\r\n" turned back into "\n").
	std::string untilWaiting(double timeout = 10);
	bool exited() const
	{
		return exited_;
	}
	void type(const std::string &text) const;
	void endInput();
	// Waits for the end and returns the exit status (-1 for a signal).
	int wait(double timeout = 10);
	// Standard error, over pipes.
	std::string err();

      private:
	bool blockedInRead() const;
	bool inputPending();
	void drain(int timeoutMs);
	void settle();
	void reap(bool block);

	Mode mode_;
	int pid_ = -1;
	int in_ = -1, out_ = -1, errFd_ = -1, slave_ = -1;
	bool exited_ = false;
	int status_ = -1;
	std::string out_buf_, err_buf_;
};

} // namespace harness

#define PROGRAM harness::program(BUILT_PROGRAM)
