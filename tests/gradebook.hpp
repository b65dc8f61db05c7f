// What the tests of gradebook share: its texts, the record layout, and a
// fixture that runs it in a fresh directory.
#pragma once

#include "harness.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace gb
{

inline const std::string COUNT = "\nNumber of students in the group= ";
inline const std::string ADD = "\nNumber of students to add to group= ";
inline const std::string NAME = "Name: ";
inline const std::string AVERAGE = "average: ";
inline const std::string UPDATE =
    "\nUpdate student info [Yes=Y/y, No=other char]? ";
inline const std::string MORE =
    "\nUpdate more student info [Yes=Y/y, No=other char]? ";
inline const std::string NUMBER = "\nStudent number= ";
inline const std::string CREATED = "\nGroup.dat contents after creation\n";
inline const std::string ADDED = "\nGroup.dat contents after addition\n";
inline const std::string CHANGED = "\nGroup.dat contents after changes\n";
inline const std::string SORTED = "\nGroup sorted by average\n";
// A change shows the record's name and average before it asks for new ones.
inline const std::string NEW_NAME = "\nNew name: ";
inline const std::string NEW_AVERAGE = "New average: ";
inline std::string currentName(const std::string &name)
{
	return "Current name is: " + name + NEW_NAME;
}
inline std::string currentAverage(const std::string &shown)
{
	return "Current average is: " + shown + "\n";
}

// Whether the program under test is a Windows one, run under wine.
inline bool windows()
{
	static const bool isWindows = harness::isWindows(PROGRAM);
	return isWindows;
}

// Whether the program under test is a WASI one, run under node.
inline bool wasi()
{
	static const bool isWasi = harness::isWasi(PROGRAM);
	return isWasi;
}

// The system's text for an error, where Windows gives another than POSIX
// systems do: a directory opened for writing, say, is "Is a directory"
// there and "Permission denied" on Windows.
inline std::string reason(const std::string &posix, const std::string &win)
{
	return windows() ? win : posix;
}

// The C library's text for an error, where WASI's (musl's texts) words it
// otherwise than glibc does.
inline std::string libcText(const std::string &glibc)
{
	if (wasi() && glibc == "Illegal seek")
		return "Invalid seek";
	return glibc;
}

// The mode of a new record file: 0600.  Windows has no permission bits,
// only a read-only attribute; a read-write file has under wine the mode
// that the file-creation mask leaves of 0666.  WASI has no mode argument
// at all, and node creates every file with that mode.
inline int newFileMode()
{
	if (!windows() && !wasi())
		return 0600;
	mode_t mask = umask(0);
	umask(mask);
	return static_cast<int>(0666 & ~mask);
}

// The reports of a failure that ends the run: the message, then perror's
// ": " and the system's reason.  A message names the file it failed on.
inline std::string report(const std::string &message, const std::string &reason)
{
	return message + ": " + reason + "\n";
}
inline std::string cannotCreate(const std::string &file,
				const std::string &reason)
{
	return report("\nCannot create " + file + ". ", reason);
}
inline std::string cannotAppend(const std::string &reason)
{
	return report("\nCannot append to Group.dat. ", reason);
}
inline std::string cannotChange(const std::string &reason)
{
	return report("\nCannot open Group.dat for changes. ", reason);
}
inline std::string cannotOpen(const std::string &file,
			      const std::string &reason)
{
	return report("Cannot open " + file + " for reading. ", reason);
}
inline std::string cannotRead(const std::string &file,
			      const std::string &reason)
{
	return report("\nCannot read " + file + ". ", reason);
}
inline std::string cannotSeek(const std::string &file,
			      const std::string &reason)
{
	return report("\nlseek in " + file + " failed. ", reason);
}
inline std::string cannotSeekToEnd(const std::string &reason)
{
	return report("\nlseek to end failed. ", reason);
}
inline std::string shortWrite(const std::string &reason)
{
	return report("Short write. ", reason);
}
inline std::string cannotWriteOutput(const std::string &reason)
{
	return report("gradebook: cannot write standard output", reason);
}
inline std::string cannotReadInput(const std::string &reason)
{
	return report("gradebook: cannot read standard input", reason);
}
// The sort's report of a group file that holds less at the copy than at
// the gathering: a short read has no system reason.
inline std::string changedWhileSorted(const std::string &file)
{
	return "\ngradebook: " + file + " changed while it was sorted\n";
}
// The refusal of a standard stream that is a record file.
inline std::string recordStream(const std::string &stream,
				const std::string &file)
{
	return "gradebook: " + stream + " is " + file +
	       ": a record file cannot be a standard stream\n";
}

inline const std::string END_OF_INPUT =
    "gradebook: standard input ended before the dialogue did\n";
// What a terminal is told at each wait that has no prompt: the pause after
// the changes, the one at the end, and the wait of a fatal report.
inline const std::string SORT_HINT = "\n(press Enter to sort the group)";
inline const std::string FINISH_HINT = "\n(press Enter to finish)";
inline const std::string END_HINT = "(press Enter to end)";
// The line that follows the refusal of an answer whose line ends in CR LF.
inline const std::string CRLF_HINT =
    "gradebook: the answers end in CR LF; convert them with "
    "dos2unix or tr -d '\\r'\n";
// The report of a refused number, with the text it quotes as the program
// shows it (printable ASCII as typed, other bytes as \xHH) and "..." when
// the line went on past the 40 bytes shown.
inline std::string refused(const std::string &expected,
			   const std::string &quoted, bool more = false)
{
	return "gradebook: expected " + expected + ", not \"" + quoted + "\"" +
	       (more ? "..." : "") + "\n";
}
inline std::string badCount(const std::string &quoted, bool more = false)
{
	return refused("a count of students: a whole number below 4294967296",
		       quoted, more);
}
inline std::string badAverage(const std::string &quoted, bool more = false)
{
	return refused("an average: a decimal number such as 7.5", quoted,
		       more);
}
inline std::string badNumber(const std::string &quoted, bool more = false)
{
	return refused("a student number from 0 to 33554431", quoted, more);
}

// A record as the file holds it: the name, its zero byte, then whatever
// tail bytes the record buffer still had, zeros after them, and the
// average's four bytes, least significant first.
inline std::string rec(const std::string &name, float average,
		       const std::string &tail = "")
{
	std::string r = name + '\0' + tail;
	r.resize(60, '\0');
	std::uint32_t bits;
	std::memcpy(&bits, &average, 4);
	for (int i = 0; i < 4; i++)
		r += static_cast<char>(bits >> (8 * i) & 0xff);
	return r;
}

inline float averageOf(const std::string &record)
{
	std::uint32_t bits = 0;
	for (unsigned i = 0; i < 4; i++)
		bits |=
		    std::uint32_t(static_cast<unsigned char>(record[60 + i]))
		    << (8 * i);
	float f;
	std::memcpy(&f, &bits, 4);
	return f;
}

// One listing entry: newline, number, full stop, space, the name padded
// to 60, a space, the average in 7 with 2 decimals.
inline std::string entry(long k, const std::string &name, double average)
{
	char buf[160];
	std::snprintf(buf, sizeof buf, "\n%ld. %-60s %7.2f", k, name.c_str(),
		      average);
	return buf;
}

inline std::string offsetLine(long offset, int i)
{
	return "\toffset=" + std::to_string(offset) +
	       " for i=" + std::to_string(i) + "\n";
}

// A run under strace, with the given strace arguments.  Files that the
// arguments name with -P must exist beforehand, so that strace can follow
// their descriptors; the dialogue truncates them anyway.  The note strace
// gives on resolving such a name is taken out of standard error.
inline harness::Result traced(const harness::Scratch &dir,
			      const std::string &input,
			      const std::vector<std::string> &args,
			      harness::Options o = {})
{
	std::string strace = harness::findTool("strace");
	if (strace.empty()) {
		ADD_FAILURE() << "strace is not installed; "
				 "scripts/install-deps installs it";
		return {};
	}
	o.input = input;
	o.prefix = {strace, "-qq", "-o", "/dev/null"};
	o.prefix.insert(o.prefix.end(), args.begin(), args.end());
	// LeakSanitizer cannot run under a tracer.
	o.env = {"ASAN_OPTIONS=detect_leaks=0:exitcode=99"};
	harness::Result r = harness::run(PROGRAM, dir, o);
	const std::string note = "strace: Requested path \"";
	size_t at;
	while ((at = r.err.find(note)) != std::string::npos) {
		size_t from = r.err.rfind('\n', at);
		from = from == std::string::npos ? 0 : from + 1;
		r.err.erase(from, r.err.find('\n', at) + 1 - from);
	}
	return r;
}

// One run in a directory of its own, for the cases of a table; the files
// it leaves come back in the result.
inline harness::Result runFresh(const std::string &input,
				harness::Options options = {})
{
	harness::Scratch fresh;
	options.input = input;
	return harness::run(PROGRAM, fresh, options);
}

// The fixture: a fresh directory and the program run in it.
class Gradebook : public testing::Test
{
      protected:
	harness::Result run(const std::string &input,
			    harness::Options options = {})
	{
		options.input = input;
		return harness::run(PROGRAM, dir, options);
	}
	harness::Result traced(const std::string &input,
			       const std::vector<std::string> &args)
	{
		return gb::traced(dir, input, args);
	}
	std::string path(const std::string &name) const
	{
		return dir.path() + "/" + name;
	}

	harness::Scratch dir;
};

} // namespace gb
