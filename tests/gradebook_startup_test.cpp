// The world gradebook starts in: standard descriptors closed in any of the
// eight ways, and standard streams that lead to a record file.  The record
// files never hold console text, and status 0 comes only from a run that
// wrote its output and read its input.
#include "gradebook.hpp"

#include <unistd.h>

namespace
{

using namespace gb;

const std::string BAD_OUTPUT = cannotWriteOutput("Bad file descriptor");

// The shell's redirections that close the descriptors of a mask: bit k
// closes descriptor k.
std::string closing(int mask)
{
	static const char *const closes[] = {" <&-", " >&-", " 2>&-"};
	std::string r;
	for (int fd = 0; fd < 3; fd++)
		if ((mask >> fd & 1) != 0)
			r += closes[fd];
	return r;
}

harness::Result runClosed(const harness::Scratch &dir, int mask,
			  const std::string &input,
			  const std::vector<std::string> &args = {})
{
	harness::Options o;
	o.input = input;
	o.args = args;
	o.prefix = {"sh", "-c", R"(exec "$0" "$@")" + closing(mask)};
	return harness::run(PROGRAM, dir, o);
}

// Every combination of closed descriptors, with a dialogue that refuses an
// answer on standard error while Group.dat is open, and one that ends in a
// fatal report.  A closed standard output ends the run with status 6 at
// the first prompt; a closed standard input is the end of input; a closed
// standard error alone changes nothing but what reaches it.
TEST(Startup, ClosedDescriptors)
{
	if (windows())
		GTEST_SKIP() << "Windows' C library holds descriptors 0 to 2 "
				"itself; the shell cannot close them there";
	struct {
		const char *what;
		std::string input;
		bool sortedIsDirectory;
	} dialogues[] = {
	    {"a refused average", "1\nAl\nxyz\n2\n0\nn\n\n", false},
	    {"a fatal report", "2\nAl\n2\nBo\nx\n1\n0\nn\n\n", true},
	};
	for (const auto &d : dialogues) {
		harness::Scratch open;
		if (d.sortedIsDirectory)
			mkdir((open.path() + "/SortedGroup.dat").c_str(), 0700);
		const harness::Result all = runClosed(open, 0, d.input);
		for (int mask = 0; mask < 8; mask++) {
			harness::Scratch dir;
			if (d.sortedIsDirectory)
				mkdir((dir.path() + "/SortedGroup.dat").c_str(),
				      0700);
			auto r = runClosed(dir, mask, d.input);
			std::string what = std::string(d.what) + closing(mask);
			bool errClosed = (mask & 4) != 0;
			if ((mask & 2) != 0) {
				EXPECT_EQ(r.status, 6) << what;
				EXPECT_EQ(r.err, errClosed ? "" : BAD_OUTPUT)
				    << what;
				EXPECT_FALSE(r.files.contains("Group.dat"))
				    << what;
			} else if ((mask & 1) != 0) {
				EXPECT_EQ(r.status, 6) << what;
				EXPECT_EQ(r.out, COUNT) << what;
				EXPECT_EQ(r.err, errClosed ? "" : END_OF_INPUT)
				    << what;
				EXPECT_FALSE(r.files.contains("Group.dat"))
				    << what;
			} else {
				EXPECT_EQ(r.status, all.status) << what;
				EXPECT_EQ(r.out, all.out) << what;
				EXPECT_EQ(r.files, all.files) << what;
				EXPECT_EQ(r.err, errClosed ? "" : all.err)
				    << what;
			}
		}
	}
}

// What the two runs of the table above are without closed descriptors.
TEST(Startup, DialoguesOfTheClosedTable)
{
	harness::Scratch dir;
	auto r = runClosed(dir, 0, "1\nAl\nxyz\n2\n0\nn\n\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, badAverage("xyz"));
	EXPECT_EQ(r.files["Group.dat"], rec("Al", 2));
	EXPECT_EQ(r.files["SortedGroup.dat"], rec("Al", 2));

	harness::Scratch sorted;
	mkdir((sorted.path() + "/SortedGroup.dat").c_str(), 0700);
	r = runClosed(sorted, 0, "2\nAl\n2\nBo\nx\n1\n0\nn\n\n");
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(r.err,
		  badAverage("x") + cannotCreate("SortedGroup.dat",
						 reason("Is a directory",
							"Permission denied")));
	EXPECT_EQ(r.files["Group.dat"], rec("Al", 2) + rec("Bo", 1));
}

// --help and --version cannot answer on a closed standard output.
TEST(Startup, AnswersWithStandardOutputClosed)
{
	if (windows())
		GTEST_SKIP() << "the shell cannot close Windows' descriptors";
	for (const char *arg : {"--help", "--version"}) {
		for (int mask : {2, 3, 6, 7}) {
			harness::Scratch dir;
			auto r = runClosed(dir, mask, "", {arg});
			std::string what = arg + closing(mask);
			EXPECT_EQ(r.status, 6) << what;
			EXPECT_EQ(r.err, (mask & 4) != 0 ? "" : BAD_OUTPUT)
			    << what;
			EXPECT_TRUE(r.files.empty()) << what;
		}
	}
}

// A standard stream that is one of the record files is refused with
// status 1 before either file is opened: the file keeps its bytes, the
// other is not made, and the refusal goes to standard error, or to
// standard output when standard error is the record file.
TEST(Startup, StandardStreamThatIsARecordFile)
{
	if (windows())
		GTEST_SKIP() << "Windows gives files no inode: a stream that "
				"is a record file is not told there";
	const std::string input = "2\nAl\nxyz\n2\nBo\n1\n0\nn\n\n";
	const std::string old = "3\n" + rec("Old", 4);
	struct {
		const char *redirect;
		const char *file;
		std::string before; // the file's bytes before the run
		std::string after;  // and after it
		std::string out, err;
	} cases[] = {
	    {"<Group.dat", "Group.dat", old, old, "",
	     recordStream("standard input", "Group.dat")},
	    {"<SortedGroup.dat", "SortedGroup.dat", old, old, "",
	     recordStream("standard input", "SortedGroup.dat")},
	    {">Group.dat", "Group.dat", old, "", "",
	     recordStream("standard output", "Group.dat")},
	    {">>Group.dat", "Group.dat", old, old, "",
	     recordStream("standard output", "Group.dat")},
	    {">SortedGroup.dat", "SortedGroup.dat", old, "", "",
	     recordStream("standard output", "SortedGroup.dat")},
	    {"2>Group.dat", "Group.dat", old, "",
	     recordStream("standard error", "Group.dat"), ""},
	    {"2>>SortedGroup.dat", "SortedGroup.dat", old, old,
	     recordStream("standard error", "SortedGroup.dat"), ""},
	    // Both outputs are the file, or the one that would tell is
	    // closed: only the status tells.
	    {">Group.dat 2>&1", "Group.dat", old, "", "", ""},
	    {"<Group.dat 2>&-", "Group.dat", old, old, "", ""},
	    // The same file by another name.
	    {">out", "out", old, "", "",
	     recordStream("standard output", "Group.dat")},
	};
	for (const auto &c : cases) {
		harness::Scratch dir;
		dir.put(c.file, c.before);
		if (std::string(c.file) == "out")
			symlink("out", (dir.path() + "/Group.dat").c_str());
		harness::Options o;
		o.input = input;
		o.prefix = {"sh", "-c",
			    std::string("exec \"$0\" ") + c.redirect};
		auto r = harness::run(PROGRAM, dir, o);
		EXPECT_EQ(r.status, 1) << c.redirect;
		EXPECT_EQ(r.out, c.out) << c.redirect;
		EXPECT_EQ(r.err, c.err) << c.redirect;
		EXPECT_EQ(r.files[c.file], c.after) << c.redirect;
		EXPECT_EQ(r.files.size(),
			  std::string(c.file) == "out" ? 2u : 1u)
		    << c.redirect;
	}
}

// A stream that was closed is the program's own /dev/null, not a record
// file, even when Group.dat leads to /dev/null too.
TEST(Startup, ClosedStreamIsNotARecordFile)
{
	if (windows())
		GTEST_SKIP() << "the shell cannot close Windows' descriptors";
	harness::Scratch dir;
	symlink("/dev/null", (dir.path() + "/Group.dat").c_str());
	auto r = runClosed(dir, 4, "1\nAl\n2\n0\nn\n\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
}

// --help and --version open no record file, and answer wherever standard
// output leads.
TEST(Startup, AnswerIntoAFileNamedAsARecordFile)
{
	harness::Scratch dir;
	harness::Options o;
	o.args = {"--version"};
	o.prefix = {"sh", "-c", R"(exec "$0" "$@" >Group.dat)"};
	auto r = harness::run(PROGRAM, dir, o);
	EXPECT_EQ(r.status, 0);
	const std::string first = "gradebook (lowlevel) " LOWLEVEL_VERSION "\n";
	EXPECT_EQ(r.files["Group.dat"].substr(0, first.size()), first);
}

} // namespace
