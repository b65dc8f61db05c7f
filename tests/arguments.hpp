// The argument rule both programs follow, as one table for the tests of
// each: a line of arguments with one that is neither --help nor --version,
// wherever it stands, is refused with status 2 and the first such argument
// quoted; otherwise --help answers when it is among them, else --version.
#pragma once

#include "harness.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace arguments
{

enum Answer { HELP, VERSION, REFUSED };

struct Case {
	std::vector<std::string> args;
	Answer answer;
	std::string refused; // the argument a refusal quotes
};

inline const std::vector<Case> &cases()
{
	static const std::vector<Case> table = {
	    {{"--help"}, HELP, ""},
	    {{"--version"}, VERSION, ""},
	    {{"--help", "--version"}, HELP, ""},
	    {{"--version", "--help"}, HELP, ""},
	    {{"--version", "--version", "--help", "--version"}, HELP, ""},
	    {{"--help", "--help"}, HELP, ""},
	    {{"--version", "--version"}, VERSION, ""},
	    {{"Group.dat"}, REFUSED, "Group.dat"},
	    {{"--help", "Group.dat"}, REFUSED, "Group.dat"},
	    {{"Group.dat", "--help"}, REFUSED, "Group.dat"},
	    {{"--version", "-h", "--help"}, REFUSED, "-h"},
	    {{"--version", "--help", "a", "b"}, REFUSED, "a"},
	    {{"--"}, REFUSED, "--"},
	    {{"--", "--help"}, REFUSED, "--"},
	    {{"--help", "--"}, REFUSED, "--"},
	    {{"-h"}, REFUSED, "-h"},
	    {{""}, REFUSED, ""},
	    {{"--version", ""}, REFUSED, ""},
	    {{"--help=1"}, REFUSED, "--help=1"},
	    {{"--hel"}, REFUSED, "--hel"},
	    {{"--versions"}, REFUSED, "--versions"},
	    {{"--HELP"}, REFUSED, "--HELP"},
	};
	return table;
}

// The arguments of a case as one text, for the failure messages.
inline std::string shown(const Case &c)
{
	std::string s;
	for (const auto &a : c.args)
		s += (s.empty() ? "'" : " '") + a + "'";
	return s;
}

// The copyright line of LICENSE, which --version repeats.
inline std::string copyright()
{
	std::ifstream in(LICENSE_FILE);
	std::string line;
	while (std::getline(in, line))
		if (line.rfind("Copyright ", 0) == 0)
			return line + "\n";
	return "LICENSE has no copyright line\n";
}

inline std::string version(const std::string &program)
{
	return program + " (lowlevel) " LOWLEVEL_VERSION "\n" + copyright() +
	       "License ISC <https://spdx.org/licenses/ISC.html>.\n"
	       "This is free software: you are free to change and "
	       "redistribute it.\n"
	       "There is NO WARRANTY, to the extent permitted by law.\n";
}

inline std::string refusal(const std::string &program,
			   const std::string &quoted)
{
	return program + ": unexpected argument \"" + quoted +
	       "\": it takes none\nTry '" + program +
	       " --help' for more information.\n";
}

// Checks what a run of one case gave: the answer on standard output and
// status 0, or the refusal on standard error and status 2.  The help is
// checked by its first line here; its body by the tests of each program.
inline void expectAnswer(const std::string &program, const Case &c,
			 const harness::Result &r)
{
	const std::string usage = "Usage: " + program + " [OPTION]...\n";

	switch (c.answer) {
	case HELP:
		EXPECT_EQ(r.status, 0) << shown(c);
		EXPECT_EQ(r.out.substr(0, usage.size()), usage) << shown(c);
		EXPECT_EQ(r.err, "") << shown(c);
		break;
	case VERSION:
		EXPECT_EQ(r.status, 0) << shown(c);
		EXPECT_EQ(r.out, version(program)) << shown(c);
		EXPECT_EQ(r.err, "") << shown(c);
		break;
	case REFUSED:
		EXPECT_EQ(r.status, 2) << shown(c);
		EXPECT_EQ(r.out, "") << shown(c);
		EXPECT_EQ(r.err, refusal(program, c.refused)) << shown(c);
		break;
	}
}

} // namespace arguments
