// gradebook's failures, made for real: directories where files should be,
// a full device, a file size limit, failed system calls injected with
// strace, and a group file cut short by a preloaded library.  Each ends
// with its status and message, and leaves the files as they were at the
// failure.
//
// The tests that trace or inject system calls are those of the fixture
// Traced.  Under an emulator (qemu-user runs the aarch64 and armhf builds,
// wine the Windows one) strace would trace the emulator's calls, not the
// program's, so CI leaves them out there by that name (.ci/run).  The
// tests of the fixture Preloaded load a library of this host's into the
// program, which an i386 program, an emulator and node do not take in:
// they are left out there too.  Under
// wine it leaves out the tests of a file size limit or a descriptor limit
// too: Windows has no file size limit, and five descriptors are too few
// for wine itself.
#include "gradebook.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace
{

using namespace gb;

bool endsWith(const std::string &s, const std::string &tail)
{
	return s.size() >= tail.size() &&
	       s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(Gradebook, GroupFileThatCannotBeCreated)
{
	mkdir(path("Group.dat").c_str(), 0700);
	auto r = run("1\nAl\n2\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		  cannotCreate("Group.dat",
			       reason("Is a directory", "Permission denied")));
	EXPECT_EQ(r.out, COUNT);
}

TEST_F(Gradebook, SortedFileThatCannotBeCreated)
{
	mkdir(path("SortedGroup.dat").c_str(), 0700);
	auto r = run("1\nAl\n2\n0\nn\n\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		  cannotCreate("SortedGroup.dat",
			       reason("Is a directory", "Permission denied")));
	EXPECT_TRUE(endsWith(r.out, CHANGED + entry(0, "Al", 2)));
	EXPECT_EQ(r.files["Group.dat"], rec("Al", 2));
}

TEST_F(Gradebook, FullDeviceIsAShortWrite)
{
	symlink("/dev/full", path("Group.dat").c_str());
	auto r = run("1\nAl\n2\n0\nn\n\n");
	EXPECT_EQ(r.status, 5);
	EXPECT_EQ(r.err, shortWrite("No space left on device"));
	EXPECT_EQ(r.out, COUNT + NAME + AVERAGE);
}

// A fatal report is made while standard output cannot take the console
// text it first writes out: a file that reaches its size limit there.  The
// report keeps the failure it reports, its message and status.
TEST_F(Gradebook, FatalReportWhenStandardOutputFails)
{
	mkdir(path("SortedGroup.dat").c_str(), 0700);
	harness::Options o;
	o.prefix = {"sh", "-c", "exec \"$0\" >console"};
	o.fileSizeLimit = 100;
	auto r = run("1\nAl\n2\n0\nn\n\n", o);
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err, cannotCreate("SortedGroup.dat", "Is a directory"));
	const std::string console =
	    COUNT + NAME + AVERAGE + CREATED + entry(0, "Al", 2) + ADD + ADDED +
	    entry(0, "Al", 2) + UPDATE + CHANGED + entry(0, "Al", 2);
	EXPECT_EQ(r.files["console"], console.substr(0, 100));
	EXPECT_EQ(r.files["Group.dat"], rec("Al", 2));
}

// The tests that run the program under strace, left out under an emulator
// (see the top of the file).
class Traced : public Gradebook
{
};

// A system call by the name the program's C library makes it under: for an
// i386 program, seeks are _llseek (the offset in two halves), where
// x86-64's C library makes lseek.  (Its fcntl is fcntl64 too.)
std::string callOf(const std::string &call)
{
	if (call == "lseek" && harness::isI386(PROGRAM))
		return "_llseek";
	return call;
}

// Failed system calls, injected into the calls on one file.  The n-th
// open of Group.dat: 1 create, 2 list, 3 add, 4 list, 5 change, 6 list,
// 7 sort.
struct Injected {
	const char *what;
	std::string input;
	std::vector<std::string> strace;
	int status;
	std::string err;
	std::string outTail;
	std::string group;  // Group.dat afterwards
	std::string sorted; // SortedGroup.dat afterwards
};

std::vector<std::string> onFile(const std::string &file,
				const std::string &call,
				const std::string &inject)
{
	std::string made = callOf(call);
	return {"-P", file,
		"-e", "trace=" + made,
		"-e", "inject=" + made + ":" + inject};
}

std::vector<std::string> onGroup(const std::string &call,
				 const std::string &inject)
{
	return onFile("Group.dat", call, inject);
}

std::vector<std::string> onSorted(const std::string &call,
				  const std::string &inject)
{
	return onFile("SortedGroup.dat", call, inject);
}

TEST_F(Traced, InjectedFailures)
{
	const std::string one = "1\nAl\n2\n0\n";
	const std::string al = rec("Al", 2);
	Injected cases[] = {
	    {"list after creation cannot open", one + "n\n\n",
	     onGroup("openat", "error=EACCES:when=2"), 3,
	     cannotOpen("Group.dat", "Permission denied"), CREATED, al, ""},
	    {"addition cannot open", one + "n\n\n",
	     onGroup("openat", "error=EACCES:when=3"), 1,
	     cannotAppend("Permission denied"), ADD, al, ""},
	    {"changes cannot open", one + "y\n0\nB 3\nn\n\n",
	     onGroup("openat", "error=EACCES:when=5"), 1,
	     cannotChange("Permission denied"), UPDATE, al, ""},
	    {"sort cannot open its source", one + "n\n\n",
	     onGroup("openat", "error=ENOENT:when=7"), 3,
	     cannotOpen("Group.dat", "No such file or directory"),
	     CHANGED + entry(0, "Al", 2), al, ""},
	    {"sorted listing cannot open", one + "n\n\n",
	     onSorted("openat", "error=ENOENT:when=2"), 3,
	     cannotOpen("SortedGroup.dat", "No such file or directory"), SORTED,
	     al, al},
	    {"seek to the end", one + "n\n\n",
	     onGroup("lseek", "error=EIO:when=1"), 4,
	     cannotSeekToEnd("Input/output error"), ADD, al, ""},
	    {"seek before the read of a change", one + "y\n0\nB 3\nn\n\n",
	     onGroup("lseek", "error=EINVAL:when=2"), 4,
	     cannotSeek("Group.dat", "Invalid argument"),
	     NUMBER + offsetLine(-1, 0), al, ""},
	    {"seek before the write of a change", one + "y\n0\nB 3\nn\n\n",
	     onGroup("lseek", "error=EINVAL:when=3"), 4,
	     cannotSeek("Group.dat", "Invalid argument"),
	     NEW_AVERAGE + offsetLine(-1, 0), al, ""},
	    {"seek of the sort", one + "n\n\n",
	     onGroup("lseek", "error=EIO:when=2"), 4,
	     cannotSeek("Group.dat", "Input/output error"),
	     CHANGED + entry(0, "Al", 2), al, ""},
	    // Reads of Group.dat: 1-2 list, 3-4 list, 5 the change's read.
	    {"read of a change", one + "y\n0\nB 3\nn\n\n",
	     onGroup("read", "error=EIO:when=5"), 3,
	     cannotRead("Group.dat", "Input/output error"), offsetLine(0, 0),
	     al, ""},
	    // 5-6 list, 7-8 the sort's gathering, 9 its copy.
	    {"read of the sort's gathering", one + "n\n\n",
	     onGroup("read", "error=EIO:when=7"), 3,
	     cannotRead("Group.dat", "Input/output error"),
	     CHANGED + entry(0, "Al", 2), al, ""},
	    {"read of the sort's copy", one + "n\n\n",
	     onGroup("read", "error=EIO:when=9"), 3,
	     cannotRead("Group.dat", "Input/output error"),
	     CHANGED + entry(0, "Al", 2), al, ""},
	    {"write of the sort", "2\nAl\n2\nBo\n1\n0\nn\n\n",
	     onSorted("write", "error=ENOSPC:when=2"), 5,
	     shortWrite("No space left on device"),
	     CHANGED + entry(0, "Al", 2) + entry(1, "Bo", 1), al + rec("Bo", 1),
	     al},
	    // A write that stores nothing is a failure with a cause.
	    {"write that stores nothing", one + "n\n\n",
	     onGroup("write", "retval=0:when=1"), 5,
	     shortWrite("Input/output error"), COUNT + NAME + AVERAGE, "", ""},
	    // A closed standard error that /dev/null cannot replace ends
	    // the run before anything is shown or made.
	    {"no /dev/null for a closed standard error",
	     one + "n\n\n",
	     {"-f", "-P", "/dev/null", "-e", "trace=openat", "-e",
	      "inject=openat:error=ENOENT", "sh", "-c", "exec \"$0\" 2>&-"},
	     6,
	     "",
	     "",
	     "",
	     ""},
	    {"write of a change", one + "y\n0\nB 3\nn\n\n",
	     onGroup("write", "error=EIO:when=2"), 5,
	     shortWrite("Input/output error"), NEW_AVERAGE + offsetLine(0, 0),
	     al, ""},
	    // A read error while listing ends that listing only.
	    {"read of a listing", one + "n\n\n",
	     onGroup("read", "error=EIO:when=1"), 0, "",
	     CREATED + ADD + ADDED + entry(0, "Al", 2) + UPDATE + CHANGED +
		 entry(0, "Al", 2) + SORTED + entry(0, "Al", 2),
	     al, al},
	};
	for (const auto &c : cases) {
		harness::Scratch fresh;
		fresh.put("Group.dat", "");
		fresh.put("SortedGroup.dat", "");
		auto r = gb::traced(fresh, c.input, c.strace);
		EXPECT_EQ(r.status, c.status) << c.what;
		EXPECT_EQ(r.err, c.err) << c.what;
		if (c.outTail.empty()) {
			EXPECT_EQ(r.out, "") << c.what;
		}
		EXPECT_TRUE(endsWith(r.out, c.outTail))
		    << c.what << ": output ends\n"
		    << r.out.substr(r.out.size() > 200 ? r.out.size() - 200
						       : 0);
		EXPECT_EQ(r.files["Group.dat"], c.group) << c.what;
		EXPECT_EQ(r.files["SortedGroup.dat"], c.sorted) << c.what;
	}
}

// The sort gathers at most 100 averages, and the read that finds the index
// full has been made: its record is dropped, and its failure is a failure
// like any other, before the sorted file is made.  A group of 150 has three
// listings of 151 reads before the sort, whose 101st read is this one.
TEST_F(Traced, SortReadThatFindsTheIndexFull)
{
	std::string input = "150\n";
	for (int k = 0; k < 150; k++)
		input += "S" + std::to_string(k) + "\n1\n";
	dir.put("Group.dat", "");
	auto r =
	    traced(input + "0\nn\n\n", onGroup("read", "error=EIO:when=554"));
	EXPECT_EQ(r.status, 3);
	EXPECT_EQ(r.err, cannotRead("Group.dat", "Input/output error"));
	EXPECT_TRUE(endsWith(r.out, entry(149, "S149", 1)))
	    << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
	EXPECT_EQ(r.files.count("SortedGroup.dat"), 0u);
}

// A file size limit, with SIGXFSZ at its default action (as a shell leaves
// it) and ignored: the write at the limit, or the one that completes a
// partial write, fails in whichever phase makes it and is reported as a
// short write.  The console text before the report is all there, and the
// files keep what was stored.
struct Limited {
	const char *phase;
	long limit;
	std::string input;
	std::string out;
	std::string group;
	std::string sorted;
	std::vector<std::string> strace = {};
};

void expectShortWritesAtTheLimit(const Limited &c)
{
	for (bool ignored : {false, true}) {
		std::string what =
		    std::string(c.phase) + (ignored ? ", SIGXFSZ ignored" : "");
		harness::Options o;
		o.fileSizeLimit = c.limit;
		o.ignoreSigxfsz = ignored;
		o.input = c.input;
		harness::Scratch fresh;
		fresh.put("Group.dat", "");
		auto r = c.strace.empty()
			     ? harness::run(PROGRAM, fresh, o)
			     : gb::traced(fresh, c.input, c.strace, o);
		EXPECT_EQ(r.signal, 0) << what;
		EXPECT_EQ(r.status, 5) << what;
		EXPECT_EQ(r.err, shortWrite("File too large")) << what;
		EXPECT_EQ(r.out, c.out) << what;
		EXPECT_EQ(r.files["Group.dat"], c.group) << what;
		EXPECT_EQ(r.files["SortedGroup.dat"], c.sorted) << what;
	}
}

// The phases that write Group.dat.
TEST_F(Gradebook, FileSizeLimitIsAShortWriteInTheGroupFile)
{
	std::string eight, prompts, group, listing;
	for (int k = 0; k < 8; k++) {
		std::string name = "S" + std::to_string(k);
		eight += name + "\n" + std::to_string(k) + "\n";
		prompts += NAME + AVERAGE;
		group += rec(name, float(k));
		listing += entry(k, name, k);
	}
	const std::string created = COUNT + prompts + CREATED + listing;
	const std::string changesOut =
	    created + ADD + ADDED + listing + UPDATE + NUMBER +
	    offsetLine(512, 8) + currentName("S7") +
	    currentAverage("7.000000") + NEW_AVERAGE + offsetLine(512, 8);
	Limited cases[] = {
	    {"creation", 512, "9\n" + eight + "S8\n8\n",
	     COUNT + prompts + NAME + AVERAGE, group, ""},
	    {"creation, a partial write", 500, "8\n" + eight, COUNT + prompts,
	     group.substr(0, 500), ""},
	    {"addition", 512, "8\n" + eight + "1\nS8\n8\n",
	     created + ADD + NAME + AVERAGE, group, ""},
	    {"changes", 512, "8\n" + eight + "0\ny\n8\nS8 8\n", changesOut,
	     group, ""},
	};
	for (const auto &c : cases)
		expectShortWritesAtTheLimit(c);
}

// The sort meets the limit only with a short record in the group, which it
// copies as a whole one: the second write of Group.dat is made to store 10
// bytes of 64, and the rest goes after them.
TEST_F(Traced, FileSizeLimitIsAShortWriteInTheSortedFile)
{
	const std::string shortRec = rec("Bo", 3).substr(10);
	const std::string shortListing = entry(0, "Al", 2) + entry(1, "", 0);
	expectShortWritesAtTheLimit(
	    {"sort", 120, "2\nAl\n2\nBo\n3\n0\nn\n\n",
	     COUNT + NAME + AVERAGE + NAME + AVERAGE + CREATED + shortListing +
		 ADD + ADDED + shortListing + UPDATE + CHANGED + shortListing,
	     rec("Al", 2) + shortRec,
	     (rec("Al", 2) + shortRec + std::string(10, '\0')).substr(0, 120),
	     onGroup("write", "retval=10:when=2")});
}

// A write that stores part of a record is followed by one for the rest.
// Here the first part is only reported stored, so the file ends in a short
// record: the listing shows its missing bytes as zeros, and the sort
// copies it as a whole record with those zeros.
TEST_F(Traced, PartialWriteIsCompletedAndShortRecordsReadAsZeros)
{
	dir.put("Group.dat", "");
	auto r = traced("2\nAl\n2\n0123456789Bob\n3\n0\nn\n\n",
			onGroup("write", "retval=10:when=2"));
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	std::string second = rec("0123456789Bob", 3).substr(10);
	EXPECT_EQ(r.files["Group.dat"], rec("Al", 2) + second);
	EXPECT_NE(
	    r.out.find(CREATED + entry(0, "Al", 2) + entry(1, "Bob", 0) + ADD),
	    std::string::npos)
	    << r.out;
	EXPECT_EQ(r.files["SortedGroup.dat"],
		  rec("Al", 2) + second + std::string(10, '\0'));
}

// The sort reads each record into a cleared buffer too: a short record
// at the end sorts by the zeros its missing average bytes read as, not by
// the average of the record before it, and wherever that puts it, its copy
// reads what the gathering read of it, and no more.
TEST_F(Traced, SortReadsAShortRecordAsZeros)
{
	const std::string shorty =
	    rec("0123456789Cy", 3).substr(10) + std::string(10, '\0');
	const struct {
		std::string a, b, sorted;
	} cases[] = {
	    {"1", "5", rec("B", 5) + rec("A", 1) + shorty},
	    {"-1", "-2", shorty + rec("A", -1) + rec("B", -2)},
	};
	for (const auto &c : cases) {
		harness::Scratch fresh;
		fresh.put("Group.dat", "");
		auto r = gb::traced(fresh,
				    "3\nA\n" + c.a + "\nB\n" + c.b +
					"\n0123456789Cy\n3\n0\nn\n\n",
				    onGroup("write", "retval=10:when=3"));
		EXPECT_EQ(r.status, 0) << c.a << " " << c.b << ": " << r.err;
		EXPECT_EQ(r.files["Group.dat"], rec("A", std::stof(c.a)) +
						    rec("B", std::stof(c.b)) +
						    shorty.substr(0, 54))
		    << c.a << " " << c.b;
		EXPECT_EQ(r.files["SortedGroup.dat"], c.sorted)
		    << c.a << " " << c.b;
	}
}

// A standard stream that fstat cannot describe cannot be compared with
// the record files, and is taken for none of them: the dialogue runs as it
// would.  i386's C library may describe a descriptor by statx, which the
// injection does not name.
TEST_F(Traced, StreamThatCannotBeDescribed)
{
	if (harness::isI386(PROGRAM))
		GTEST_SKIP() << "i386 may describe a descriptor by statx";
	dir.put("answers", "1\nAl\n2\n0\nn\n\n");
	dir.put("Group.dat", "");
	auto r = traced("", {"-P", path("answers"), "-e", "trace=%fstat", "-e",
			     "inject=%fstat:error=EIO:when=1", "sh", "-c",
			     R"(exec "$0" <answers)"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.files["Group.dat"], rec("Al", 2));
	EXPECT_EQ(r.files["SortedGroup.dat"], rec("Al", 2));
}

// The tests that preload a library of this host's into the program, left
// out where the program is not one (see the top of the file).
class Preloaded : public Gradebook
{
      protected:
	// A run in which Group.dat is cut to the length once the first
	// sorted record is written (tests/shrink-group.cpp).
	harness::Result shrunk(const std::string &input, size_t length)
	{
		const char *asan = std::getenv("ASAN_OPTIONS");
		harness::Options o;
		// AddressSanitizer would refuse to start behind a library
		// loaded before its own.
		o.env = {"LD_PRELOAD=" SHRINK_LIBRARY,
			 "SHRINK_GROUP_TO=" + std::to_string(length),
			 "ASAN_OPTIONS=" + std::string(asan ? asan : "") +
			     ":verify_asan_link_order=0"};
		return run(input, o);
	}
};

// Another run in the same directory makes Group.dat anew while the sort
// copies it, here once the first record of three is copied.  A copy that
// then reads less than the gathering did ends the run with status 3 and
// says why, whether the record is gone or only its end, and whether it is
// the last of the file (which the gathering may have read short) or not;
// the sorted file keeps the record copied before.  A file cut after the
// records still to copy sorts as ever.
TEST_F(Preloaded, GroupFileThatShrinksWhileSorted)
{
	const struct {
		float b, c;       // the averages of B and C; A's is 3
		size_t length;    // Group.dat's once the first is copied
		std::string kept; // SortedGroup.dat then
	} cases[] = {
	    {9, 5, 0, rec("B", 9)},
	    {9, 5, 128, rec("B", 9)},
	    {9, 5, 191, rec("B", 9)},
	    {5, 9, 100, rec("C", 9)},
	    {5, 9, 128, rec("C", 9) + rec("B", 5) + rec("A", 3)},
	};
	for (const auto &c : cases) {
		std::string what = "B " + std::to_string(c.b) + ", C " +
				   std::to_string(c.c) + ", cut to " +
				   std::to_string(c.length);
		std::ostringstream input;
		input << "3\nA\n3\nB\n"
		      << c.b << "\nC\n"
		      << c.c << "\n0\nn\n\n";
		const std::string group =
		    rec("A", 3) + rec("B", c.b) + rec("C", c.c);
		const std::string listing =
		    entry(0, "A", 3) + entry(1, "B", c.b) + entry(2, "C", c.c);
		auto r = shrunk(input.str(), c.length);
		EXPECT_EQ(r.files["Group.dat"], group.substr(0, c.length))
		    << what;
		EXPECT_EQ(r.files["SortedGroup.dat"], c.kept) << what;
		if (c.kept.size() == group.size()) {
			EXPECT_EQ(r.status, 0) << what;
			EXPECT_EQ(r.err, "") << what;
			continue;
		}
		EXPECT_EQ(r.status, 3) << what;
		EXPECT_EQ(r.err, changedWhileSorted("Group.dat")) << what;
		EXPECT_TRUE(endsWith(r.out, CHANGED + listing)) << what;
	}
}

// On a terminal the console text comes first, then the report, and the
// program waits for a key before it ends, as after every fatal report.
TEST_F(Preloaded, ChangedGroupFileReportWaitsForAKey)
{
	harness::Scratch bin;
	const std::string wrapper = bin.path() + "/gradebook";
	const char *asan = std::getenv("ASAN_OPTIONS");
	bin.put("gradebook", "#!/bin/sh\nLD_PRELOAD='" SHRINK_LIBRARY
			     "' SHRINK_GROUP_TO=0 ASAN_OPTIONS='" +
				 std::string(asan ? asan : "") +
				 ":verify_asan_link_order=0' exec '" + PROGRAM +
				 "'\n");
	chmod(wrapper.c_str(), 0700);
	harness::Session s(wrapper, dir, harness::Session::PTY);
	for (const char *typed :
	     {"2\n", "A\n", "3\n", "B\n", "9\n", "0\n", "n\n"}) {
		s.untilWaiting();
		ASSERT_FALSE(s.exited()) << "before " << typed;
		s.type(typed);
	}
	std::string seen = s.untilWaiting();
	ASSERT_FALSE(s.exited()) << seen;
	EXPECT_TRUE(
	    endsWith(seen, CHANGED + entry(0, "A", 3) + entry(1, "B", 9) +
			       changedWhileSorted("Group.dat") + END_HINT))
	    << seen;
	s.type("\n");
	EXPECT_EQ(s.wait(), 3);
	EXPECT_EQ(dir.file("SortedGroup.dat"), rec("B", 9));
}

// Every descriptor is closed by the routine that opened it: the whole
// dialogue, changes included, needs no more than the two the sort holds
// at once beside the console's three.
TEST_F(Gradebook, FiveDescriptorsAreEnough)
{
	harness::Options o;
	o.prefix = {"sh", "-c", "exec 3>&- 4>&- && ulimit -n 5 && exec \"$0\""};
	auto r =
	    run("2\nAl\n1\nBo\n2\n1\nCy\n3\ny\n0\nAx 4\ny\n5\nEd 5\nn\n\n", o);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	std::string group = rec("Ax", 4) + rec("Bo", 2) + rec("Cy", 3) +
			    std::string(128, '\0') + rec("Ed", 5);
	EXPECT_EQ(r.files["Group.dat"], group);
}

// The files are all closed again: every open of a record file has its
// close, the last ones included, whose leak no later open would meet.
TEST_F(Traced, EveryOpenedFileIsClosed)
{
	harness::Scratch logs;
	dir.put("Group.dat", "");
	dir.put("SortedGroup.dat", "");
	auto r = traced("1\nAl\n1\n0\ny\n0\nAx 4\nn\n\n",
			{"-o", logs.path() + "/calls", "-P", "Group.dat", "-P",
			 "SortedGroup.dat", "-e", "trace=openat,close"});
	ASSERT_EQ(r.status, 0);
	std::string calls = logs.file("calls");
	auto count = [&](const std::string &call) {
		size_t n = 0;
		for (size_t at = 0; (at = calls.find("\n" + call + "(", at)) !=
				    std::string::npos;
		     at++)
			n++;
		return n;
	};
	calls.insert(0, "\n");
	EXPECT_EQ(count("openat"), 9u) << calls;
	EXPECT_EQ(count("close"), 9u) << calls;
}

} // namespace
