// The argument rule both programs follow, as one table for the tests of
// each: the options are taken as GNU getopt_long takes them, anywhere on the
// line and by any unambiguous abbreviation.  --help answers when it is
// among them, else --version; without either, a line with any other
// argument is refused with status 2 and the first such argument, in the
// order of the line, quoted.  "--" ends the options: what follows it is
// such an argument, and with nothing after it the program runs as without
// arguments.
#pragma once

#include "harness.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace arguments
{

enum Answer { HELP, VERSION, REFUSED, RUN };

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
	    // An abbreviation is taken; there is no ambiguous one.
	    {{"--hel"}, HELP, ""},
	    {{"--he"}, HELP, ""},
	    {{"--h"}, HELP, ""},
	    {{"--vers"}, VERSION, ""},
	    {{"--v"}, VERSION, ""},
	    {{"--v", "--h"}, HELP, ""},
	    // Either option wins over any other argument, wherever it stands.
	    {{"Group.dat", "--help"}, HELP, ""},
	    {{"--help", "Group.dat"}, HELP, ""},
	    {{"x", "--version"}, VERSION, ""},
	    {{"--version", "-h", "--help"}, HELP, ""},
	    {{"--bogus", "--version"}, VERSION, ""},
	    {{"--version", "--help", "a", "b"}, HELP, ""},
	    {{"--help", "--", "x"}, HELP, ""},
	    // Without either, the first other argument is named.
	    {{"Group.dat"}, REFUSED, "Group.dat"},
	    {{"a", "--bogus"}, REFUSED, "a"},
	    {{"--bogus", "a"}, REFUSED, "--bogus"},
	    {{"-h"}, REFUSED, "-h"},
	    {{"-hv"}, REFUSED, "-hv"},
	    {{"-"}, REFUSED, "-"},
	    {{""}, REFUSED, ""},
	    {{"--help=1"}, REFUSED, "--help=1"},
	    {{"--versions"}, REFUSED, "--versions"},
	    {{"--HELP"}, REFUSED, "--HELP"},
	    {{"---help"}, REFUSED, "---help"},
	    // "--" ends the options.
	    {{"--", "x"}, REFUSED, "x"},
	    {{"--", "--help"}, REFUSED, "--help"},
	    {{"--", "--"}, REFUSED, "--"},
	    {{"--", "-", "x"}, REFUSED, "-"},
	    {{"--"}, RUN, ""},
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

// The refusal of an argument, quoted as the program shows it, with "..."
// when it went on past the 40 bytes shown.
inline std::string refusal(const std::string &program,
			   const std::string &quoted, bool more = false)
{
	return program + ": unexpected argument \"" + quoted + "\"" +
	       (more ? "..." : "") + ": it takes none\nTry '" + program +
	       " --help' for more information.\n";
}

// Checks what a run of one case gave: the answer on standard output and
// status 0, the refusal on standard error and status 2, or what plain, a
// run of the same input without arguments, gave.  The help is checked by
// its first line here; its body by the tests of each program.
inline void expectAnswer(const std::string &program, const Case &c,
			 const harness::Result &r, const harness::Result &plain)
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
	case RUN:
		EXPECT_EQ(r.status, plain.status) << shown(c);
		EXPECT_EQ(r.out, plain.out) << shown(c);
		EXPECT_EQ(r.err, plain.err) << shown(c);
		EXPECT_EQ(r.files, plain.files) << shown(c);
		break;
	}
}

} // namespace arguments
