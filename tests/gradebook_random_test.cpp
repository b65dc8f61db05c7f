// Dialogues made of random pieces: numbers in every form, long lines,
// control bytes, and the end of input at a random byte.  Whatever comes in,
// gradebook must end by itself with a documented status, without a crash
// or a sanitizer report, and leave record files of whole records whose
// names end within their field.
//
// GRADEBOOK_SEED and GRADEBOOK_DIALOGUES change the seed (20261222) and the
// number of dialogues (300); a failure names the seed and the dialogue.
#include "gradebook.hpp"

#include <cstdlib>
#include <map>
#include <random>
#include <set>

namespace
{

using namespace gb;

class Pieces
{
      public:
	explicit Pieces(unsigned seed) : rng_(seed)
	{
	}

	std::string dialogue()
	{
		int n = pick(4), added = pick(3);
		std::string in = count(n) + end();
		for (int k = 0; k < n; k++)
			in += name() + "\n" + average() + end();
		in += count(added) + end();
		for (int k = 0; k < added; k++)
			in += name() + "\n" + average() + end();
		in += reply();
		for (int k = pick(4); k > 0; k--)
			in += end() + student() + end() + word() + " " +
			      average() + end() + reply();
		in += end() + end();
		if (pick(2) == 0)
			in.resize(
			    static_cast<size_t>(pick(int(in.size()) + 1)));
		return in;
	}

      private:
	int pick(int n)
	{
		return std::uniform_int_distribution<int>(0, n - 1)(rng_);
	}
	const std::string &oneOf(const std::vector<std::string> &v)
	{
		return v[static_cast<size_t>(pick(int(v.size())))];
	}
	// Mostly a well-formed number; now and then first a malformed one,
	// or a long run of one digit, which is asked again.
	std::string number(const std::string &good,
			   const std::vector<std::string> &bad)
	{
		std::string before;
		if (pick(10) == 0)
			before = std::string(static_cast<size_t>(pick(400)),
					     static_cast<char>('1' + pick(9))) +
				 "\n";
		else if (pick(5) == 0)
			before = oneOf(bad) + "\n";
		return before + good;
	}
	std::string count(int n)
	{
		static const std::vector<std::string> forms = {"", "+", "  ",
							       "0", "\t\n"};
		return number(oneOf(forms) + std::to_string(n),
			      {"-1", "x", "", "99999999999", "4294967296", "-",
			       "+", "1.5x"});
	}
	std::string average()
	{
		return number(
		    oneOf({"7.5", "0", "-3", ".5", "5.", "1e2", "3.4e38", "5e",
			   "2.5e-400", "+8", "9.99", "1e-45", "-0"}),
		    {"1e39", "nan", "inf", "-.e1", "abc", "", "."});
	}
	std::string student()
	{
		return number(
		    oneOf({"0", "1", "2", "3", "7", "-0", "+1", "20000"}),
		    {"-1", "33554432", "x", ""});
	}
	std::string name()
	{
		std::string s;
		for (int k = pick(pick(3) == 0 ? 120 : 20); k > 0; k--) {
			int c = pick(10) == 0 ? pick(256) : ' ' + pick(95);
			if (c == '\n')
				c = ' ';
			s += static_cast<char>(c);
		}
		return s;
	}
	std::string word()
	{
		std::string s = name();
		for (char &c : s)
			if (c == ' ' || c == '\t')
				c = '_';
		return s.empty() ? "W" : s;
	}
	std::string reply()
	{
		static const std::vector<std::string> forms = {
		    "y", "Y", "y", "n", "", "yes", "\n", "N", "\x04"};
		return oneOf(forms);
	}
	std::string end()
	{
		static const std::vector<std::string> forms = {
		    "\n", "\n", "\n", " ", "", "\r\n", "\n\n"};
		return oneOf(forms);
	}

	std::mt19937 rng_;
};

long fromEnv(const char *name, long fallback)
{
	const char *v = std::getenv(name);
	return v ? std::strtol(v, nullptr, 10) : fallback;
}

// Whole records only, and every name ends within its 60 bytes.
std::string badRecords(const std::string &file)
{
	if (file.size() % 64 != 0)
		return "size " + std::to_string(file.size());
	for (size_t at = 0; at < file.size(); at += 64)
		if (file.substr(at, 60).find('\0') == std::string::npos)
			return "record " + std::to_string(at / 64) +
			       " has no zero byte in its name";
	return "";
}

std::string printable(const std::string &s)
{
	std::string out;
	for (char ch : s.substr(0, 600)) {
		auto c = static_cast<unsigned char>(ch);
		char buf[8];
		if (c == '\n')
			out += "\\n";
		else if (c < ' ' || c >= 127)
			std::snprintf(buf, sizeof buf, "\\x%02x", c),
			    out += buf;
		else
			out += static_cast<char>(c);
	}
	return out;
}

TEST(RandomDialogues, EndCleanlyWithWholeRecords)
{
	auto seed = static_cast<unsigned>(fromEnv("GRADEBOOK_SEED", 20261222));
	long dialogues = fromEnv("GRADEBOOK_DIALOGUES", 300);
	const std::set<int> documented = {0, 1, 3, 4, 5, 6};
	Pieces pieces(seed);
	std::map<int, int> seen;
	for (long k = 0; k < dialogues; k++) {
		harness::Scratch dir;
		harness::Options o;
		o.input = pieces.dialogue();
		// A large student number may grow the file: keep it to 1 MiB,
		// with writes past that failing rather than a signal.
		o.fileSizeLimit = 1 << 20;
		o.ignoreSigxfsz = true;
		o.timeout = 20;
		auto r = harness::run(PROGRAM, dir, o);
		std::string where = "seed " + std::to_string(seed) +
				    ", dialogue " + std::to_string(k) +
				    ", input \"" + printable(o.input) + "\"";
		ASSERT_FALSE(r.timedOut) << "hang: " << where;
		ASSERT_EQ(r.signal, 0) << "signal: " << where;
		ASSERT_TRUE(documented.contains(r.status))
		    << "status " << r.status << ": " << where << "\n"
		    << r.err;
		ASSERT_EQ(r.err.find("Sanitizer"), std::string::npos)
		    << where << "\n"
		    << r.err;
		ASSERT_EQ(r.err.find("runtime error"), std::string::npos)
		    << where << "\n"
		    << r.err;
		for (const char *file : {"Group.dat", "SortedGroup.dat"}) {
			if (r.files.contains(file)) {
				ASSERT_EQ(badRecords(r.files[file]), "")
				    << file << ": " << where;
			}
		}
		seen[r.status]++;
	}
	// The pieces reach the normal end, the end of input and a failed
	// write, or they test little.
	std::string statuses;
	for (auto [status, times] : seen)
		statuses +=
		    " " + std::to_string(status) + ": " + std::to_string(times);
	EXPECT_TRUE(seen[0] && seen[5] && seen[6]) << "statuses" << statuses;
}

} // namespace
