// dealer as a user runs it: no input, 52 lines out, status 0.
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

TEST(Dealer, IgnoresInputAndArguments)
{
	harness::Scratch dir;
	harness::Options o;
	o.input = "52\nAce\n";
	auto r = harness::run(PROGRAM, dir, o);
	EXPECT_EQ(r.out, expectedDeck());
	EXPECT_EQ(r.status, 0);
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
