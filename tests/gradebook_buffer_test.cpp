// gradebook's console buffers at their boundaries.  Standard input and
// output are regular files here, so that every read fills the input buffer
// and the output goes out only when its buffer is full or the program
// waits: the boundaries then fall at known bytes, and a sweep moves them
// over every byte of the answers and of the listing entries.
#include "gradebook.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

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

// n students of one average, the whole dialogue without changes, and the
// console text it must give, built entry by entry.
struct Group {
	std::string input, out;
};

Group groupOf(size_t n, const std::string &typed = "1", float average = 1)
{
	Group g{std::to_string(n) + "\n", COUNT};
	std::string listing, sorted;
	for (size_t k = 0; k < n; k++) {
		g.input += "S" + std::to_string(k) + "\n" + typed + "\n";
		g.out += NAME + AVERAGE;
		listing += entry(long(k), "S" + std::to_string(k), average);
		if (k < 100)
			sorted = listing;
	}
	g.input += "0\nn\n\n";
	g.out += CREATED + listing + ADD + ADDED + listing + UPDATE + CHANGED +
		 listing + SORTED + sorted;
	return g;
}

void expectGroup(const Group &g, const std::string &err,
		 const std::string &what)
{
	auto r = runOnFiles(g.input);
	EXPECT_EQ(r.status, 0) << what;
	EXPECT_EQ(r.err, err) << what;
	EXPECT_TRUE(r.out == g.out) << what << ": the output differs from byte "
				    << std::mismatch(r.out.begin(), r.out.end(),
						     g.out.begin(), g.out.end())
					       .first -
					   r.out.begin();
}

// Output that fills the buffer again and again.  An entry of a student
// numbered 100 to 999 is 74 bytes with an average of 1, and each further
// student adds 15 bytes of prompts before the first listing, a number
// prime to the entry's length: as many group sizes in a row as an entry
// has bytes end the buffer at each byte of an entry.
void sweepOutput(size_t from, size_t to, const std::string &typed = "1",
		 float average = 1)
{
	for (size_t n = from; n < to; n++)
		expectGroup(groupOf(n, typed, average), "",
			    std::to_string(n) + " students of " + typed);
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

// The widest entries, with an average of 42 characters: 109 bytes.
const size_t wideSize = BUFLEN / (15 + 109);

TEST(OutputBuffer, WideEntriesCrossTheBoundaryAtEveryByteFirstHalf)
{
	sweepOutput(wideSize, wideSize + 55, "3.4e38", 3.4e38f);
}

TEST(OutputBuffer, WideEntriesCrossTheBoundaryAtEveryByteSecondHalf)
{
	sweepOutput(wideSize + 55, wideSize + 110, "3.4e38", 3.4e38f);
}

// The prompts of the addition phase, 15 bytes a student, run past the end
// of the buffer.  The one student created before them has an average of 1
// or of 10^4 to 10^17, whose entry is 0 to 14 bytes wider: 15 runs end the
// buffer at each byte of the two prompts.
TEST(OutputBuffer, PromptsCrossTheBoundaryAtEveryByte)
{
	const size_t added = BUFLEN / 15;
	for (int e = 3; e < 18; e++) {
		std::string typed = e == 3 ? "1" : "1e" + std::to_string(e);
		float first = std::stof(typed);
		std::string listing = entry(0, "S0", first);
		Group g{"1\nS0\n" + typed + "\n" + std::to_string(added) + "\n",
			COUNT + NAME + AVERAGE + CREATED + listing + ADD};
		for (size_t k = 1; k <= added; k++) {
			g.input += "S" + std::to_string(k) + "\n1\n";
			g.out += NAME + AVERAGE;
			listing += entry(long(k), "S" + std::to_string(k), 1);
		}
		g.input += "n\n\n";
		std::string sorted = listing.substr(0, listing.find("\n100. "));
		g.out += ADDED + listing + UPDATE + CHANGED + listing + SORTED +
			 sorted;
		expectGroup(g, "", "a first average of " + typed);
	}
}

// A change's texts, the offset line, the current name and the current
// average, each built in the output buffer, at each of the last 100 bytes
// free in it.  The group is n students of 59-byte names, the first m of an
// average of 10000, whose entries are a byte wider, then of 1; student i
// has the largest average, whose texts are the widest, and is changed.
// The output is a regular file, written out only when the buffer is full:
// until then, a text starts at its byte of the whole output, which is
// worked out from the lengths of its parts before a run is made.
TEST(OutputBuffer, ChangeTextsEndTheBufferAtEveryByte)
{
	const float big = 3.4e38f;
	const size_t most = 420;
	auto averageOf = [&](size_t k, size_t m, size_t i) {
		return k == i ? big : k < m ? 10000.0f : 1.0f;
	};
	// The lengths of the listings of n students, for each average.
	std::vector<size_t> ones(most + 1), wider(most), widest(most);
	for (size_t k = 0; k < most; k++) {
		ones[k + 1] = ones[k] + entry(long(k), "", 1).size();
		wider[k] = entry(long(k), "", 10000).size() -
			   entry(long(k), "", 1).size();
		widest[k] = entry(long(k), "", big).size() -
			    entry(long(k), "", 1).size();
	}
	char shown[64];
	std::snprintf(shown, sizeof shown, "%f", double{big});
	std::string name(59, 'x');
	std::set<std::pair<int, size_t>> tried;
	for (size_t n = 380; n < most; n++) {
		for (size_t m = 0; m < 180 && m < n; m++) {
			for (size_t i = 200; i < 202; i++) {
				size_t listing = ones[n] + widest[i];
				for (size_t k = 0; k < m; k++)
					listing += k == i ? 0 : wider[k];
				const size_t offset =
				    offsetLine(long(64 * i), int(i)).size();
				size_t at = COUNT.size() +
					    n * (NAME.size() + AVERAGE.size()) +
					    CREATED.size() + ADD.size() +
					    ADDED.size() + 2 * listing +
					    UPDATE.size() + NUMBER.size();
				// Where each of the three texts starts.
				const size_t starts[] = {
				    at, at + offset,
				    at + offset + currentName(name).size()};
				bool wanted = false;
				for (int t = 0; t < 3; t++)
					if (starts[t] < BUFLEN &&
					    BUFLEN - starts[t] <= 100 &&
					    tried
						.insert({t, BUFLEN - starts[t]})
						.second)
						wanted = true;
				if (!wanted)
					continue;
				std::string input = std::to_string(n) + "\n",
					    out = COUNT, created, changed;
				for (size_t k = 0; k < n; k++) {
					float average = averageOf(k, m, i);
					char typed[64];
					std::snprintf(typed, sizeof typed,
						      "%.9g", double{average});
					input += name + "\n" + typed + "\n";
					out += NAME + AVERAGE;
					created +=
					    entry(long(k), name, average);
					changed +=
					    entry(long(k), k == i ? "Z" : name,
						  average);
				}
				input += "0\ny\n" + std::to_string(i) +
					 "\nZ 0\nn\n\n";
				out += CREATED + created + ADD + ADDED +
				       created + UPDATE + NUMBER;
				EXPECT_EQ(out.size(), at);
				out += offsetLine(long(64 * i), int(i)) +
				       currentName(name) +
				       currentAverage(shown) + NEW_AVERAGE +
				       offsetLine(long(64 * i), int(i)) + MORE +
				       CHANGED + changed + SORTED;
				// The first 100 by descending average, equal
				// ones in file order: here the first 100, as
				// the largest is past them.
				for (size_t k = 0; k < 100; k++)
					out += entry(long(k), name,
						     averageOf(k, m, i));
				expectGroup({input, out}, "",
					    std::to_string(n) + " students, " +
						std::to_string(m) +
						" wider, student " +
						std::to_string(i) + " changed");
			}
		}
	}
	// Each text met each of the last 100 bytes.
	EXPECT_EQ(tried.size(), 300u);
}

} // namespace
