// The harness's own scratch directories.  CTest kills a test that outlives
// its time limit with SIGKILL, so no destructor removes what the test made;
// the next test process must, without touching the directory of a test
// still running.  The test processes here are this program run again as a
// helper (HARNESS_HELPER set) that makes one scratch directory and prints
// its path, then waits on standard input to be killed ("hold") or ends.
#include "harness.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

// The helper's run: its scratch directory goes when it ends, unless it is
// killed while it holds it.
int helper(const std::string &mode)
{
	harness::Scratch dir;
	std::printf("%s\n", dir.path().c_str());
	std::fflush(stdout);
	char c;
	if (mode == "hold")
		while (read(STDIN_FILENO, &c, 1) > 0)
			;
	return 0;
}

std::string self()
{
	return std::filesystem::read_symlink("/proc/self/exe").string();
}

std::string firstLine(const std::string &text)
{
	return text.substr(0, text.find('\n'));
}

bool exists(const std::string &path)
{
	return std::filesystem::exists(path);
}

TEST(Scratch, KilledProcessLeavesItsDirectoryToTheNext)
{
	harness::Scratch tmp, cwd;
	setenv("TMPDIR", tmp.path().c_str(), 1);
	setenv("HARNESS_HELPER", "hold", 1);
	harness::Session live(self(), cwd, harness::Session::PIPES);
	std::string livePath = firstLine(live.untilWaiting());
	std::string killedPath;
	{
		// The session's end kills its program with SIGKILL.
		harness::Session killed(self(), cwd, harness::Session::PIPES);
		killedPath = firstLine(killed.untilWaiting());
	}
	unsetenv("HARNESS_HELPER");
	for (const auto &p : {livePath, killedPath})
		ASSERT_EQ(std::filesystem::path(p).parent_path(), tmp.path())
		    << p;
	EXPECT_TRUE(exists(killedPath))
	    << "nothing outlived the killed process: the rest shows nothing";

	harness::Options next;
	next.env = {"HARNESS_HELPER=end"};
	harness::Result r = harness::run(self(), cwd, next);
	ASSERT_EQ(r.status, 0) << r.err;
	std::string nextPath = firstLine(r.out);
	EXPECT_EQ(std::filesystem::path(nextPath).parent_path(), tmp.path());
	EXPECT_FALSE(exists(nextPath)) << "the next process left its own";
	EXPECT_FALSE(exists(killedPath))
	    << "the next process left the killed one's";
	EXPECT_TRUE(exists(livePath))
	    << "the next process removed the directory of a live one";
	unsetenv("TMPDIR");
}

// A WASI program, or a script that names one in double quotes as the wasi
// build's emulated/ scripts do, takes only well-formed UTF-8 arguments as
// they are; any other program takes every argument.
TEST(Platform, ArgumentsThatReachAWasiProgram)
{
	harness::Scratch dir;
	const std::string wasm = dir.path() + "/p.wasm";
	const std::string start = dir.path() + "/start";
	const std::string other = dir.path() + "/other";
	dir.put("p.wasm", std::string("\0asm\1\0\0\0", 8));
	dir.put("start", "#!/bin/bash\nexec node run-wasi.mjs \"" + wasm +
			     "\" \"$@\"\n");
	dir.put("other", "#!/bin/sh\nexec \"" + self() + "\" \"$@\"\n");
	const struct {
		std::string arg;
		bool reaches;
	} cases[] = {
	    {"plain", true},
	    {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x82\xa1", true},
	    {"\xed\x9f\xbf\xf4\x8f\xbf\xbf", true},
	    {"\xff", false},
	    {"\xc0\xaf", false},
	    {"\xed\xa0\x80", false},
	    {"\xf4\x90\x80\x80", false},
	    {"a\xe2\x82", false},
	    {"\x80", false},
	};
	for (const auto &p : {wasm, start}) {
		EXPECT_TRUE(harness::isWasi(p)) << p;
		for (const auto &c : cases)
			EXPECT_EQ(harness::argumentReaches(p, c.arg), c.reaches)
			    << p << ": " << c.arg;
	}
	for (const auto &p : {self(), other}) {
		EXPECT_FALSE(harness::isWasi(p)) << p;
		for (const auto &c : cases)
			EXPECT_TRUE(harness::argumentReaches(p, c.arg))
			    << p << ": " << c.arg;
	}
}

} // namespace

int main(int argc, char **argv)
{
	if (const char *mode = std::getenv("HARNESS_HELPER"))
		return helper(mode);
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
