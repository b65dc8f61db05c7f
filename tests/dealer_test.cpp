// dealer as a user runs it: no input, 52 lines out, status 0.
#include "arguments.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{

std::string expectedDeck()
{
	std::ifstream in(DATA_DIR "/dealer.out", std::ios::binary);
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

TEST(Dealer, PrintsTheDeckInPairsOfHalves)
{
	harness::Scratch dir;
	auto r = harness::run(PROGRAM, dir);
	ASSERT_FALSE(expectedDeck().empty());
	EXPECT_EQ(r.out, expectedDeck());
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);
	EXPECT_TRUE(r.files.empty()) << "dealer writes no file";
}

TEST(Dealer, IgnoresInput)
{
	harness::Scratch dir;
	harness::Options o;
	o.input = "52\nAce\n";
	auto r = harness::run(PROGRAM, dir, o);
	EXPECT_EQ(r.out, expectedDeck());
	EXPECT_EQ(r.status, 0);
}

// The argument rule: --help, else --version, answers instead of the deck;
// without either, a line with any other argument is refused, and a line
// that only ends the options deals the deck.
TEST(Dealer, ArgumentRule)
{
	auto runWith = [](const std::vector<std::string> &args) {
		harness::Scratch dir;
		harness::Options o;
		o.args = args;
		return harness::run(PROGRAM, dir, o);
	};
	const auto plain = runWith({});
	for (const auto &c : arguments::cases()) {
		auto r = runWith(c.args);
		arguments::expectAnswer("dealer", c, r, plain);
		EXPECT_TRUE(r.files.empty()) << arguments::shown(c);
	}
}

// The help says what the program does, its options, its statuses and
// where the manual is.
TEST(Dealer, Help)
{
	harness::Scratch dir;
	harness::Options o;
	o.args = {"--help"};
	auto r = harness::run(PROGRAM, dir, o);
	// On Windows the manual is the text file beside the program.
	const std::string manual =
	    std::string("\nFull documentation: ") +
	    (harness::isWindows(PROGRAM) ? "dealer.txt, beside dealer.exe"
					 : "man dealer") +
	    "\nReport bugs to: developers@lowlevel.invalid\n";
	for (const char *line :
	     {"\nIt reads nothing and writes no file.\n",
	      "\n      --help     display this help and exit\n",
	      "\n      --version  output version information and exit\n",
	      "\nExit status:\n 0  if OK,\n 1  if standard output cannot be "
	      "written,\n 2  if an argument is neither --help nor "
	      "--version.\n"})
		EXPECT_NE(r.out.find(line), std::string::npos)
		    << line << "\nin\n"
		    << r.out;
	EXPECT_NE(r.out.find(manual), std::string::npos) << manual << "\nin\n"
							 << r.out;
}

// A refused argument is quoted as it can be read back.
TEST(Dealer, Arguments)
{
	auto refused = [](const std::string &quoted, bool more = false) {
		return arguments::refusal("dealer", quoted, more);
	};
	struct {
		std::string arg;
		int status;
		std::string out; // its start
		std::string err;
	} cases[] = {
	    {"--help", 0, "Usage: dealer [OPTION]...\n", ""},
	    {"52", 2, "", refused("52")},
	    {"--helps", 2, "", refused("--helps")},
	    {"\xe7\x8e\x8b\x1b[2J\x7f", 2, "",
	     refused("\xe7\x8e\x8b\\x1b[2J\\x7f")},
	    // C1 controls as their UTF-8 bytes, a stray and an overlong byte.
	    {"\xc2\x9b\xc2\x80\xc2\xa0\x80\xc0\xaf", 2, "",
	     refused("\\xc2\\x9b\\xc2\\x80\xc2\xa0\\x80\\xc0\\xaf")},
	    // The last characters before the surrogates and past them, the
	    // surrogates and what lies past U+10FFFF, a sequence broken off.
	    {"\xed\x9f\xbf\xf4\x8f\xbf\xbf", 2, "",
	     refused("\xed\x9f\xbf\xf4\x8f\xbf\xbf")},
	    {"\xed\xa0\x80\xf4\x90\x80\x80\xe2x\xf8", 2, "",
	     refused(R"(\xed\xa0\x80\xf4\x90\x80\x80\xe2x\xf8)")},
	    // The first characters of three and of four bytes print.
	    {"\xe0\xa0\x80\xf0\x90\x80\x80", 2, "",
	     refused("\xe0\xa0\x80\xf0\x90\x80\x80")},
	    // 40 bytes at most, and never part of a character.
	    {std::string(38, 'a') + "\xe2\x82\xac", 2, "",
	     refused(std::string(38, 'a'), true)},
	    {std::string(37, 'a') + "\xe2\x82\xac", 2, "",
	     refused(std::string(37, 'a') + "\xe2\x82\xac")},
	};
	for (const auto &c : cases) {
		if (!harness::argumentReaches(PROGRAM, c.arg))
			continue;
		harness::Scratch dir;
		harness::Options o;
		o.args = {c.arg};
		auto r = harness::run(PROGRAM, dir, o);
		EXPECT_EQ(r.status, c.status) << c.arg;
		EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.arg;
		EXPECT_EQ(r.out.size() > c.out.size(), c.arg == "--help")
		    << c.arg << ": " << r.out;
		EXPECT_EQ(r.err, c.err) << c.arg;
		EXPECT_TRUE(r.files.empty()) << c.arg;
	}
}

// A deck that cannot be written is not a success, whether the failure
// comes at the end or, unbuffered, with the first line.
void expectFullDeviceReported(const std::string &start)
{
	harness::Scratch dir;
	harness::Options o;
	o.prefix = {"sh", "-c", start + " >/dev/full"};
	// AddressSanitizer wants to come before stdbuf's library.
	const char *asan = std::getenv("ASAN_OPTIONS");
	o.env = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
		 ":verify_asan_link_order=0"};
	auto r = harness::run(PROGRAM, dir, o);
	EXPECT_EQ(r.status, 1) << start;
	EXPECT_EQ(r.err, "dealer: cannot write standard output: No "
			 "space left on device\n")
	    << start;
	EXPECT_EQ(r.out, "") << start;
}

TEST(Dealer, ReportsAFullOutputDevice)
{
	expectFullDeviceReported("exec \"$0\"");
	for (const char *arg : {"--help", "--version"}) {
		harness::Scratch dir;
		harness::Options o;
		o.args = {arg};
		o.prefix = {"sh", "-c", R"(exec "$0" "$@" >/dev/full)"};
		auto r = harness::run(PROGRAM, dir, o);
		EXPECT_EQ(r.status, 1) << arg;
	}
}

// stdbuf unbuffers a program by preloading a library of this host's into
// it, which only a dynamic x86-64 program takes in: an i386 one refuses it
// (its loader says so on standard error), and a static one under qemu-user
// goes on buffered, untested.  CI leaves this test out for those builds
// (.ci/run).
TEST(Dealer, ReportsAFullOutputDeviceUnbuffered)
{
	expectFullDeviceReported("exec stdbuf -o0 \"$0\"");
}

} // namespace
