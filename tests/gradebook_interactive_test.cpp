// gradebook as a person at a console meets it: each answer is typed only
// once the program sits waiting for it, and by then its prompt must be on
// the screen.  Run over pipes and over a pseudo-terminal.  A Session tells
// from /proc that the program waits on its standard input, which under
// wine is a read of wine's, so CI leaves these tests out for the Windows
// build (.ci/run).
#include "gradebook.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{

using namespace gb;
using harness::Session;

class Interactive : public testing::TestWithParam<Session::Mode>
{
      protected:
	harness::Scratch dir;

	// A hint shows on a terminal only.
	static std::string hint(const std::string &text)
	{
		return GetParam() == Session::PTY ? text : "";
	}
};

// Typing the answers one at a time gives, prompt by prompt, the same
// console text as the whole dialogue does.
TEST_P(Interactive, EveryPromptIsShownBeforeTheProgramWaits)
{
	Session s(PROGRAM, dir, GetParam());
	struct {
		std::string shown;
		std::string typed;
	} steps[] = {
	    {COUNT, "2\n"},
	    {NAME, "Ada Lovelace\n"},
	    {AVERAGE, "9.5\n"},
	    {NAME, "Bob\n"},
	    {AVERAGE, "3\n"},
	    {CREATED + entry(0, "Ada Lovelace", 9.5) + entry(1, "Bob", 3) + ADD,
	     "1\n"},
	    {NAME, "Cy\n"},
	    {AVERAGE, "7.25\n"},
	    {ADDED + entry(0, "Ada Lovelace", 9.5) + entry(1, "Bob", 3) +
		 entry(2, "Cy", 7.25) + UPDATE,
	     "y\n"},
	    {NUMBER, "1\n"},
	    {offsetLine(64, 1) + currentName("Bob"), "Bobby\n"},
	    {currentAverage("3.000000") + NEW_AVERAGE, "8\n"},
	    // The pause after the changes takes the newline after the
	    // reply and does not wait, and so shows no hint; the one after
	    // the sorted listing does.
	    {offsetLine(64, 1) + MORE, "n\n"},
	    {CHANGED + entry(0, "Ada Lovelace", 9.5) + entry(1, "Bobby", 8) +
		 entry(2, "Cy", 7.25) + SORTED + entry(0, "Ada Lovelace", 9.5) +
		 entry(1, "Bobby", 8) + entry(2, "Cy", 7.25) +
		 hint(FINISH_HINT),
	     "\n"},
	};
	for (const auto &step : steps) {
		std::string seen = s.untilWaiting();
		ASSERT_FALSE(s.exited()) << "ended before: " << step.shown;
		ASSERT_EQ(seen, step.shown);
		s.type(step.typed);
	}
	EXPECT_EQ(s.wait(), 0);
	EXPECT_EQ(dir.file("Group.dat").size(), 3u * 64);
}

// A reply of Enter alone leaves nothing over: both pauses wait, and on a
// terminal say so.
TEST_P(Interactive, PausesWaitWhenNothingIsLeftOver)
{
	Session s(PROGRAM, dir, GetParam());
	for (std::string typed : {"1\n", "Al\n", "2\n", "0\n", "\n"})
		s.untilWaiting(), s.type(typed);
	EXPECT_EQ(s.untilWaiting(),
		  CHANGED + entry(0, "Al", 2) + hint(SORT_HINT));
	ASSERT_FALSE(s.exited());
	s.type("\n");
	EXPECT_EQ(s.untilWaiting(),
		  SORTED + entry(0, "Al", 2) + hint(FINISH_HINT));
	ASSERT_FALSE(s.exited());
	s.type("\n");
	EXPECT_EQ(s.wait(), 0);
}

// The input ended at the reply, typed as ^D at a terminal: both pauses
// meet the end and do not wait, so no hint says that they do, and the run
// ends as usual.
TEST_P(Interactive, PausesAfterTheEndOfInputDoNotWait)
{
	Session s(PROGRAM, dir, GetParam());
	for (std::string typed : {"1\n", "Al\n", "2\n", "0\n"})
		s.untilWaiting(), s.type(typed);
	EXPECT_EQ(s.untilWaiting(), ADDED + entry(0, "Al", 2) + UPDATE);
	ASSERT_FALSE(s.exited());
	s.endInput();
	EXPECT_EQ(s.untilWaiting(),
		  CHANGED + entry(0, "Al", 2) + SORTED + entry(0, "Al", 2));
	EXPECT_EQ(s.wait(), 0);
}

// A malformed answer is reported and its prompt comes again.
TEST_P(Interactive, BadAnswerIsAskedAgain)
{
	Session s(PROGRAM, dir, GetParam());
	EXPECT_EQ(s.untilWaiting(), COUNT);
	s.type("many\n");
	std::string seen = s.untilWaiting();
	if (GetParam() == Session::PTY) {
		EXPECT_EQ(seen, badCount("many") + COUNT);
	} else {
		EXPECT_EQ(seen, COUNT);
		EXPECT_EQ(s.err(), badCount("many"));
	}
	s.type("0\n");
	EXPECT_EQ(s.untilWaiting(), CREATED + ADD);
	s.endInput();
	EXPECT_EQ(s.wait(), 6);
}

// The end of input where an answer is needed, typed as ^D at a terminal:
// the report starts on a line of its own rather than after the prompt.
// Over pipes its text is as it always was.
TEST_P(Interactive, EndOfInputIsReportedOnALineOfItsOwn)
{
	struct {
		const char *where;
		std::vector<std::string> typed;
	} cases[] = {
	    {"count", {}},
	    {"name", {"1\n"}},
	    {"average", {"1\n", "Al\n"}},
	    // An empty line first: the number read goes on waiting.
	    {"average after Enter", {"1\n", "Al\n", "\n"}},
	    {"student number", {"1\n", "Al\n", "2\n", "0\n", "y\n"}},
	    {"new name", {"1\n", "Al\n", "2\n", "0\n", "y\n", "0\n"}},
	    {"new average", {"1\n", "Al\n", "2\n", "0\n", "y\n", "0\n", "B\n"}},
	};
	for (const auto &c : cases) {
		harness::Scratch fresh;
		Session s(PROGRAM, fresh, GetParam());
		for (const auto &typed : c.typed)
			s.untilWaiting(), s.type(typed);
		s.untilWaiting();
		ASSERT_FALSE(s.exited()) << c.where;
		s.endInput();
		if (GetParam() == Session::PTY) {
			EXPECT_EQ(s.untilWaiting(), "\n" + END_OF_INPUT)
			    << c.where;
		} else {
			EXPECT_EQ(s.untilWaiting(), "") << c.where;
			EXPECT_EQ(s.err(), END_OF_INPUT) << c.where;
		}
		EXPECT_EQ(s.wait(), 6) << c.where;
	}
}

// Standard error alone decides: a terminal on standard input and output
// but a file for standard error gets the text as it always was, and a
// terminal for standard error alone gets the line of its own.
TEST(Terminal, StandardErrorDecidesWhereTheEndOfInputIsReported)
{
	struct {
		const char *redirect;
		std::string shown;
		std::string err; // what the redirection of standard error got
	} cases[] = {
	    {"2>\"$0.err\"", COUNT, END_OF_INPUT},
	    {"</dev/null", COUNT + "\n" + END_OF_INPUT, ""},
	};
	for (const auto &c : cases) {
		harness::Scratch dir, bin;
		const std::string wrapper = bin.path() + "/gradebook";
		bin.put("gradebook", "#!/bin/sh\nexec '" + PROGRAM + "' " +
					 c.redirect + "\n");
		chmod(wrapper.c_str(), 0700);
		Session s(wrapper, dir, Session::PTY);
		std::string seen = s.untilWaiting();
		if (!s.exited()) {
			s.endInput();
			seen += s.untilWaiting();
		}
		EXPECT_EQ(seen, c.shown) << c.redirect;
		EXPECT_EQ(s.wait(), 6) << c.redirect;
		EXPECT_EQ(bin.file("gradebook.err"), c.err) << c.redirect;
	}
}

// The hints need the user at the terminal on both streams: with standard
// input from a file, or standard error to one, the pauses and the fatal
// report's wait show nothing more, and the file gets what it always did.
TEST(Terminal, HintsNeedStandardInputAndErrorOnTheTerminal)
{
	const std::string whole =
	    COUNT + NAME + AVERAGE + CREATED + entry(0, "Al", 2) + ADD + ADDED +
	    entry(0, "Al", 2) + UPDATE + CHANGED + entry(0, "Al", 2) + SORTED +
	    entry(0, "Al", 2);
	const std::string cannot = cannotCreate("Group.dat", "Is a directory");
	struct {
		const char *redirect;
		std::string input; // the file standard input comes from
		std::vector<std::string> typed;
		bool groupIsADirectory;
		std::string shown;
		std::string err; // what the redirection of standard error got
		int status;
	} cases[] = {
	    {"<\"$0.in\"", "1\nAl\n2\n0\n\n", {}, false, whole, "", 0},
	    {"2>\"$0.err\"",
	     "",
	     {"1\n", "Al\n", "2\n", "0\n", "\n", "\n", "\n"},
	     false,
	     whole,
	     "",
	     0},
	    {"<\"$0.in\"", "1\n", {}, true, COUNT + cannot, "", 1},
	    {"2>\"$0.err\"", "", {"1\n", "\n"}, true, COUNT, cannot, 1},
	};
	for (const auto &c : cases) {
		harness::Scratch dir, bin;
		const std::string wrapper = bin.path() + "/gradebook";
		bin.put("gradebook.in", c.input);
		bin.put("gradebook", "#!/bin/sh\nexec '" + PROGRAM + "' " +
					 c.redirect + "\n");
		chmod(wrapper.c_str(), 0700);
		if (c.groupIsADirectory)
			mkdir((dir.path() + "/Group.dat").c_str(), 0700);
		Session s(wrapper, dir, Session::PTY);
		std::string seen;
		for (const auto &typed : c.typed) {
			seen += s.untilWaiting();
			ASSERT_FALSE(s.exited()) << c.redirect << ": " << seen;
			s.type(typed);
		}
		seen += s.untilWaiting();
		EXPECT_TRUE(s.exited()) << c.redirect << ": " << seen;
		EXPECT_EQ(seen, c.shown) << c.redirect;
		EXPECT_EQ(s.wait(), c.status) << c.redirect;
		EXPECT_EQ(bin.file("gradebook.err"), c.err) << c.redirect;
	}
}

// The fatal report waits for one key, so that the message can be read; a
// terminal is told so.
TEST_P(Interactive, FatalReportWaitsForAKey)
{
	mkdir((dir.path() + "/Group.dat").c_str(), 0700);
	Session s(PROGRAM, dir, GetParam());
	EXPECT_EQ(s.untilWaiting(), COUNT);
	s.type("1\n");
	std::string seen = s.untilWaiting();
	ASSERT_FALSE(s.exited());
	std::string message = cannotCreate("Group.dat", "Is a directory");
	if (GetParam() == Session::PTY) {
		EXPECT_EQ(seen, message + END_HINT);
	} else {
		EXPECT_EQ(seen, "");
		EXPECT_EQ(s.err(), message);
	}
	s.type("\n");
	EXPECT_EQ(s.wait(), 1);
}

// A report made while console text is still in the program's buffer, on
// a terminal that shows both streams: that text comes first, then the
// message, and only then does a fatal report wait for its key.  The
// answers are typed one at a time; the fault is made before the one that
// reaches it is typed.
struct Pending {
	const char *what;
	std::vector<std::string> typed;
	std::function<void(const harness::Scratch &)> fault;
	std::size_t faultAt; // before typed[faultAt]
	std::string shown;   // once the last answer is typed
	std::string key;     // typed then, when a key is awaited
	int status;
};

void expectPendingTextFirst(const Pending &c, const std::string &program,
			    const harness::Scratch &dir)
{
	Session s(program, dir, Session::PTY);
	for (std::size_t j = 0; j < c.typed.size(); j++) {
		s.untilWaiting();
		ASSERT_FALSE(s.exited())
		    << c.what << ": ended before answer " << j;
		if (c.fault && j == c.faultAt)
			c.fault(dir);
		s.type(c.typed[j]);
	}
	EXPECT_EQ(s.untilWaiting(), c.shown) << c.what;
	if (!c.key.empty()) {
		EXPECT_FALSE(s.exited()) << c.what << ": no key awaited";
		s.type(c.key);
	}
	EXPECT_EQ(s.wait(), c.status) << c.what;
}

const std::vector<std::string> oneStudent = {"1\n", "Al\n", "2\n", "0\n"};

std::vector<std::string> after(std::vector<std::string> first,
			       const std::vector<std::string> &then)
{
	first.insert(first.end(), then.begin(), then.end());
	return first;
}

// The faults are real: a directory where the sorted file goes, a full
// device, and a pipe, which cannot seek, put where the group file was
// while the program waits.  The input ends with ^D after an answer that ^D
// ends too: the program has met the end before the next prompt, which
// it then reports without another read, a read that would write out the
// prompt first.
TEST(Terminal, PendingConsoleTextComesBeforeTheReport)
{
	auto sortedIsADirectory = [](const harness::Scratch &d) {
		mkdir((d.path() + "/SortedGroup.dat").c_str(), 0700);
	};
	auto sortedIsFull = [](const harness::Scratch &d) {
		symlink("/dev/full", (d.path() + "/SortedGroup.dat").c_str());
	};
	auto groupIsAPipe = [](const harness::Scratch &d) {
		unlink((d.path() + "/Group.dat").c_str());
		mkfifo((d.path() + "/Group.dat").c_str(), 0600);
	};
	const std::string changed = CHANGED + entry(0, "Al", 2);
	const Pending cases[] = {
	    {"sorted file cannot be created", after(oneStudent, {"n\n"}),
	     sortedIsADirectory, 0,
	     changed + cannotCreate("SortedGroup.dat", "Is a directory") +
		 END_HINT,
	     "\n", 1},
	    {"sort's write fails", after(oneStudent, {"n\n"}), sortedIsFull, 0,
	     changed + shortWrite("No space left on device") + END_HINT, "\n",
	     5},
	    {"change's seek fails", after(oneStudent, {"y\n", "0\n"}),
	     groupIsAPipe, 4,
	     offsetLine(-1, 0) +
		 cannotSeek("Group.dat", libcText("Illegal seek")) + END_HINT,
	     "\n", 4},
	    {"input ends at a count",
	     {"1\n", "Al\n", "2\x04", "\x04"},
	     nullptr,
	     0,
	     CREATED + entry(0, "Al", 2) + ADD + "\n" + END_OF_INPUT,
	     "",
	     6},
	    {"input ends at a name",
	     {"2\n", "Al\n", "2\x04", "\x04"},
	     nullptr,
	     0,
	     NAME + "\n" + END_OF_INPUT,
	     "",
	     6},
	    // The new name and a refused average on one line: the prompts
	    // before the refusal, then the prompt again.
	    {"refused average", after(oneStudent, {"y\n", "0\n", "B x\n"}),
	     nullptr, 0,
	     currentAverage("2.000000") + NEW_AVERAGE + badAverage("x") +
		 NEW_AVERAGE,
	     "3\nn\n\n", 0},
	};
	for (const auto &c : cases) {
		// node's WASI follows no symbolic link out of the directory
		// it gives the program, so no full device can be put there.
		if (wasi() && c.fault.target<decltype(sortedIsFull)>())
			continue;
		harness::Scratch dir;
		expectPendingTextFirst(c, PROGRAM, dir);
	}
}

// The same for a failed read, injected with strace.  Its tracer runs
// apart (-D), so that the program keeps the process the session watches,
// and its notes go to a file of their own.  LeakSanitizer cannot run under
// a tracer, so a sanitized build runs without it.  Left out under an
// emulator with the other traced tests (gradebook_failure_test.cpp).
class Traced : public testing::Test
{
      protected:
	harness::Scratch dir, bin;
};

TEST_F(Traced, PendingConsoleTextComesBeforeTheReportOfAFailedRead)
{
	const std::string strace = harness::findTool("strace");
	ASSERT_FALSE(strace.empty())
	    << "strace is not installed; scripts/install-deps installs it";
	const std::string wrapper = bin.path() + "/gradebook";
	// Reads of Group.dat: 1-2 list, 3-4 list, 5 the change's read.
	bin.put("gradebook",
		"#!/bin/sh\nexec 3>&2 2>\"$0.log\"\n"
		"ASAN_OPTIONS=detect_leaks=0:exitcode=99 exec '" +
		    strace +
		    "' -D -qq -o /dev/null -P Group.dat -e trace=read -e "
		    "inject=read:error=EIO:when=5 sh -c 'exec \"$0\" 2>&3 "
		    "3>&-' '" +
		    PROGRAM + "'\n");
	chmod(wrapper.c_str(), 0700);
	dir.put("Group.dat", "");
	expectPendingTextFirst(
	    {"change's read fails", after(oneStudent, {"y\n", "0\n"}), nullptr,
	     0,
	     offsetLine(0, 0) + cannotRead("Group.dat", "Input/output error") +
		 END_HINT,
	     "\n", 3},
	    wrapper, dir);
	if (HasFailure())
		ADD_FAILURE()
		    << "strace's notes: " << bin.file("gradebook.log");
}

// A record file changed by someone else while the program waits: a name
// field with no zero byte is shown to its 60 bytes and no further (its
// average's first byte is not zero, so a name read on would show it), and
// a trailing short record reads as zeros where its bytes are missing.
TEST_P(Interactive, ForeignRecordsAreShownWithinTheirBytes)
{
	Session s(PROGRAM, dir, GetParam());
	for (std::string typed : {"1\n", "Al\n", "2\n"})
		s.untilWaiting(), s.type(typed);
	ASSERT_NE(s.untilWaiting().find(ADD), std::string::npos);
	std::string x60(60, 'X');
	std::string foreign = rec("", 0.1f);
	foreign.replace(0, 60, x60);
	std::string shorty("Shorty\0\0\0\0", 10);
	dir.put("Group.dat", foreign + shorty);

	s.type("0\n");
	EXPECT_EQ(s.untilWaiting(), ADDED + "\n0. " + x60 + " " + "   0.10" +
					entry(1, "Shorty", 0) + UPDATE);
	s.type("y\n");
	s.untilWaiting();
	s.type("0\n");
	EXPECT_EQ(s.untilWaiting(), offsetLine(0, 0) + currentName(x60));
	s.type("Al\n");
	s.untilWaiting();
	s.type("5\n");
	s.untilWaiting();
	s.type("n\n");
	EXPECT_EQ(s.untilWaiting(),
		  CHANGED + entry(0, "Al", 5) + entry(1, "Shorty", 0) + SORTED +
		      entry(0, "Al", 5) + entry(1, "Shorty", 0) +
		      hint(FINISH_HINT));
	s.type("\n");
	EXPECT_EQ(s.wait(), 0);
	std::string changed = rec("Al", 5, x60.substr(3));
	EXPECT_EQ(dir.file("Group.dat"), changed + shorty);
	EXPECT_EQ(dir.file("SortedGroup.dat"),
		  changed + shorty + std::string(54, '\0'));
}

// Averages that no answer can give, in records put into the group file
// while the program waits: NaNs and infinities of both signs are listed as
// printf shows them, and the sort, whose comparisons with a NaN are false,
// leaves them in file order.
TEST_P(Interactive, AveragesNoAnswerGivesAreListedAsPrintfShowsThem)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	auto line = [](int k, const std::string &name, const std::string &avg) {
		return "\n" + std::to_string(k) + ". " + name +
		       std::string(60 - name.size(), ' ') + " " +
		       std::string(7 - avg.size(), ' ') + avg;
	};
	const std::string listing = line(0, "N", "nan") + line(1, "M", "-nan") +
				    line(2, "I", "inf") + line(3, "J", "-inf");
	const std::string group =
	    rec("N", nan) + rec("M", -nan) + rec("I", inf) + rec("J", -inf);

	Session s(PROGRAM, dir, GetParam());
	s.untilWaiting();
	s.type("0\n");
	ASSERT_NE(s.untilWaiting().find(ADD), std::string::npos);
	dir.put("Group.dat", group);
	s.type("0\n");
	EXPECT_EQ(s.untilWaiting(), ADDED + listing + UPDATE);
	s.type("n\n");
	EXPECT_EQ(s.untilWaiting(),
		  CHANGED + listing + SORTED + listing + hint(FINISH_HINT));
	s.type("\n");
	EXPECT_EQ(s.wait(), 0);
	EXPECT_EQ(dir.file("SortedGroup.dat"), group);
}

INSTANTIATE_TEST_SUITE_P(Console, Interactive,
			 testing::Values(Session::PIPES, Session::PTY),
			 [](const testing::TestParamInfo<Session::Mode> &p) {
				 return p.param == Session::PTY ? "Terminal"
								: "Pipes";
			 });

} // namespace
