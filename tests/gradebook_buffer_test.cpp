// gradebook's console buffers at their boundaries.  Standard input and
// output are regular files here, so that every read fills the input buffer
// and the output goes out only when its buffer is full or the program
// waits: the boundaries then fall at known bytes, and a sweep moves them
// over every byte of the answers and of the listing entries.
#include "gradebook.hpp"

#include <algorithm>

namespace
{

using namespace gb;

// The size of both console buffers.
const size_t BUFLEN = 65536;

// A run with standard input from a file and standard output to a file.
harness::Result runOnFiles(const std::string &input)
{
	harness::Scratch io, fresh;
	io.put("in", input);
	harness::Options o;
	o.prefix = {"sh", "-c",
		    "exec \"$0\" <'" + io.path() + "/in' >'" + io.path() +
			"/out'"};
	harness::Result r = harness::run(PROGRAM, fresh, o);
	r.out = io.file("out");
	return r;
}

// Every kind of answer: a count, a name with a blank, averages with an
// exponent and a dangling one (whose e is the character taken after it),
// a reply right after it, a student number, a word and a new average, a
// further reply and both pauses.
const std::string answers = "2\nAda Lovelace\n1.5e+1\nBo\n25E-1\n"
			    "1\nCy\n7ey\n1\nBobby 8\ny\n0\nAl -2\nn\n\n";

std::string expectedGroup()
{
	return rec("Al", 15, " Lovelace") + rec("Bobby", 8, "velace") +
	       rec("Cy", 7, " Lovelace");
}

// The answers after blanks enough that the refill'th read of the input
// buffer ends split bytes into them, for every split.
void sweepInput(size_t refill)
{
	harness::Result whole = runOnFiles(answers);
	ASSERT_EQ(whole.status, 0);
	ASSERT_EQ(whole.err, "");
	ASSERT_EQ(whole.files["Group.dat"], expectedGroup());
	ASSERT_EQ(whole.files["SortedGroup.dat"], expectedGroup());
	for (size_t split = 0; split <= answers.size(); split++) {
		std::string blanks(refill * BUFLEN - split, ' ');
		auto r = runOnFiles(blanks + answers);
		std::string where = "split after " + std::to_string(split) +
				    " bytes: '" + answers.substr(0, split) +
				    "'";
		EXPECT_EQ(r.status, 0) << where;
		EXPECT_EQ(r.err, "") << where;
		EXPECT_EQ(r.out, whole.out) << where;
		EXPECT_EQ(r.files["Group.dat"], expectedGroup()) << where;
		EXPECT_EQ(r.files["SortedGroup.dat"], expectedGroup()) << where;
	}
}

TEST(InputBuffer, AnswersSplitAtTheFirstRefill)
{
	sweepInput(1);
}

TEST(InputBuffer, AnswersSplitAtTheSecondRefill)
{
	sweepInput(2);
}

// n students of average 1, the whole dialogue without changes, and the
// console text it must give, built entry by entry.
struct Group {
	std::string input, out;
};

Group groupOf(size_t n)
{
	Group g{std::to_string(n) + "\n", COUNT};
	std::string listing, sorted;
	for (size_t k = 0; k < n; k++) {
		g.input += "S" + std::to_string(k) + "\n1\n";
		g.out += NAME + AVERAGE;
		listing += entry(long(k), "S" + std::to_string(k), 1);
		if (k < 100)
			sorted = listing;
	}
	g.input += "0\nn\n\n";
	g.out += CREATED + listing + ADD + ADDED + listing + UPDATE + CHANGED +
		 listing + SORTED + sorted;
	return g;
}

// Output that fills the buffer again and again.  An entry of a student
// numbered 100 to 999 is 74 bytes, and each further student adds 15 bytes
// of prompts before the first listing: 74 group sizes in a row end the
// buffer at each byte of an entry.
void sweepOutput(size_t from, size_t to)
{
	for (size_t n = from; n < to; n++) {
		Group g = groupOf(n);
		auto r = runOnFiles(g.input);
		EXPECT_EQ(r.status, 0) << n << " students";
		EXPECT_EQ(r.err, "") << n << " students";
		EXPECT_TRUE(r.out == g.out)
		    << n << " students: the output differs from byte "
		    << std::mismatch(r.out.begin(), r.out.end(), g.out.begin(),
				     g.out.end())
			       .first -
			   r.out.begin();
	}
}

// The first group size whose first listing reaches the end of the buffer.
const size_t firstSize = BUFLEN / (15 + 74);

TEST(OutputBuffer, EntriesCrossTheBoundaryAtEveryByteFirstHalf)
{
	sweepOutput(firstSize, firstSize + 40);
}

TEST(OutputBuffer, EntriesCrossTheBoundaryAtEveryByteSecondHalf)
{
	sweepOutput(firstSize + 40, firstSize + 80);
}

} // namespace
