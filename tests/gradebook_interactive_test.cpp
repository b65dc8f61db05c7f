// gradebook as a person at a console meets it: each answer is typed only
// once the program sits waiting for it, and by then its prompt must be on
// the screen.  Run over pipes and over a pseudo-terminal.  A Session tells
// from /proc that the program waits on its standard input, which under
// wine is a read of wine's, so CI leaves these tests out for the Windows
// build (.ci/run).
#include "gradebook.hpp"

#include <sys/stat.h>

#include <limits>

namespace
{

using namespace gb;
using harness::Session;

class Interactive : public testing::TestWithParam<Session::Mode>
{
      protected:
	harness::Scratch dir;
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
	    {offsetLine(64, 1) + "Current name is: Bob\nNew name: ", "Bobby\n"},
	    {"Current average is: 3.000000\nNew average: ", "8\n"},
	    // The pause after the changes takes the newline after the
	    // reply and does not wait; the one after the sorted listing
	    // does.
	    {offsetLine(64, 1) + MORE, "n\n"},
	    {CHANGED + entry(0, "Ada Lovelace", 9.5) + entry(1, "Bobby", 8) +
		 entry(2, "Cy", 7.25) + SORTED + entry(0, "Ada Lovelace", 9.5) +
		 entry(1, "Bobby", 8) + entry(2, "Cy", 7.25),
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

// A reply of Enter alone leaves nothing over: both pauses wait.
TEST_P(Interactive, PausesWaitWhenNothingIsLeftOver)
{
	Session s(PROGRAM, dir, GetParam());
	for (std::string typed : {"1\n", "Al\n", "2\n", "0\n", "\n"})
		s.untilWaiting(), s.type(typed);
	EXPECT_EQ(s.untilWaiting(), CHANGED + entry(0, "Al", 2));
	ASSERT_FALSE(s.exited());
	s.type("\n");
	EXPECT_EQ(s.untilWaiting(), SORTED + entry(0, "Al", 2));
	ASSERT_FALSE(s.exited());
	s.type("\n");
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

// The fatal report waits for one key, so that the message can be read.
TEST_P(Interactive, FatalReportWaitsForAKey)
{
	mkdir((dir.path() + "/Group.dat").c_str(), 0700);
	Session s(PROGRAM, dir, GetParam());
	EXPECT_EQ(s.untilWaiting(), COUNT);
	s.type("1\n");
	std::string seen = s.untilWaiting();
	ASSERT_FALSE(s.exited());
	std::string message = "\nCannot create Group.dat. : Is a directory\n";
	if (GetParam() == Session::PTY) {
		EXPECT_EQ(seen, message);
	} else {
		EXPECT_EQ(seen, "");
		EXPECT_EQ(s.err(), message);
	}
	s.type("\n");
	EXPECT_EQ(s.wait(), 1);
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
	EXPECT_EQ(s.untilWaiting(), offsetLine(0, 0) + "Current name is: " +
					x60 + "\nNew name: ");
	s.type("Al\n");
	s.untilWaiting();
	s.type("5\n");
	s.untilWaiting();
	s.type("n\n");
	EXPECT_EQ(s.untilWaiting(),
		  CHANGED + entry(0, "Al", 5) + entry(1, "Shorty", 0) + SORTED +
		      entry(0, "Al", 5) + entry(1, "Shorty", 0));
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
	EXPECT_EQ(s.untilWaiting(), CHANGED + listing + SORTED + listing);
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
