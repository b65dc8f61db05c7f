// Whole dialogues of gradebook: the console text, the bytes of both files
// and the exit status, checked against what was written down by hand.
#include "arguments.hpp"
#include "gradebook.hpp"

#include <algorithm>
#include <bit>
#include <fstream>
#include <iterator>
#include <numeric>
#include <vector>

namespace
{

using namespace gb;

TEST_F(Gradebook, WholeDialogueByteForByte)
{
	auto r = run("2\nAda Lovelace\n9.5\nBob\n3\n"
		     "1\nCy\n7.25\n"
		     "y\n1\nBobby 8\nn\n"
		     "\n");

	// The entries as written down by hand, not as entry() makes them.
	const std::string ada = "\n0. Ada Lovelace" + std::string(48, ' ') +
				"    9.50",
			  cy = "\n2. Cy" + std::string(58, ' ') + "    7.25",
			  bobby =
			      "\n1. Bobby" + std::string(55, ' ') + "    8.00";
	const std::string expected =
	    COUNT + NAME + AVERAGE + NAME + AVERAGE + CREATED + ada +
	    "\n1. Bob" + std::string(57, ' ') + "    3.00" + ADD + NAME +
	    AVERAGE + ADDED + ada + "\n1. Bob" + std::string(57, ' ') +
	    "    3.00" + cy + UPDATE + NUMBER + offsetLine(64, 1) +
	    currentName("Bob") + currentAverage("3.000000") + NEW_AVERAGE +
	    offsetLine(64, 1) + MORE + CHANGED + ada + bobby + cy + SORTED +
	    ada + bobby + cy;
	EXPECT_EQ(r.out, expected);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.status, 0);

	// The record buffer is never cleared: each shorter name leaves the
	// tail of the longer one before it in the bytes after its zero byte.
	const std::string records =
	    rec("Ada Lovelace", 9.5f) + rec("Bobby", 8.0f, "velace") +
	    rec("Cy", 7.25f, std::string("\0Lovelace", 9));
	EXPECT_EQ(r.files["Group.dat"], records);
	EXPECT_EQ(r.files["SortedGroup.dat"], records);
	EXPECT_EQ(r.files.size(), 2u);
	EXPECT_EQ(dir.mode("Group.dat"), newFileMode());
	EXPECT_EQ(dir.mode("SortedGroup.dat"), newFileMode());
}

// The example answers file of the source tree, which the README and the
// manual point to, gives the whole dialogue the README shows: two students,
// one more, one change, and the pauses.
TEST_F(Gradebook, ExampleAnswersFileGivesTheReadmeDialogue)
{
	std::ifstream in(EXAMPLE_ANSWERS, std::ios::binary);
	ASSERT_TRUE(in) << EXAMPLE_ANSWERS << " cannot be read";
	const std::string answers((std::istreambuf_iterator<char>(in)),
				  std::istreambuf_iterator<char>());
	auto r = runFresh(answers);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	const std::string three = entry(0, "Ada Lovelace", 9.5) +
				  entry(1, "Turing", 8.25) +
				  entry(2, "Grace Hopper", 9.75);
	EXPECT_EQ(
	    r.out,
	    COUNT + NAME + AVERAGE + NAME + AVERAGE + CREATED +
		entry(0, "Ada Lovelace", 9.5) + entry(1, "Alan Turing", 8.25) +
		ADD + NAME + AVERAGE + ADDED + entry(0, "Ada Lovelace", 9.5) +
		entry(1, "Alan Turing", 8.25) + entry(2, "Grace Hopper", 9.75) +
		UPDATE + NUMBER + offsetLine(64, 1) +
		currentName("Alan Turing") + currentAverage("8.250000") +
		NEW_AVERAGE + offsetLine(64, 1) + MORE + CHANGED + three +
		SORTED + entry(0, "Grace Hopper", 9.75) +
		entry(1, "Ada Lovelace", 9.5) + entry(2, "Turing", 8.25));
	const std::string turing = rec("Turing", 8.25, "ring");
	EXPECT_EQ(r.files["Group.dat"], rec("Ada Lovelace", 9.5) + turing +
					    rec("Grace Hopper", 9.75));
	EXPECT_EQ(r.files["SortedGroup.dat"], rec("Grace Hopper", 9.75) +
						  rec("Ada Lovelace", 9.5) +
						  turing);
}

// The text of a file of the source tree, or "" when it cannot be read.
std::string fileText(const char *path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in),
		std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines(const std::string &text)
{
	std::vector<std::string> all;
	std::size_t from = 0, nl;
	while ((nl = text.find('\n', from)) != std::string::npos) {
		all.push_back(text.substr(from, nl - from));
		from = nl + 1;
	}
	if (from < text.size())
		all.push_back(text.substr(from));
	return all;
}

// Whether the lines of a document's dialogue, from its k-th on, are the
// run's from its j-th on; a line "..." stands for any number of the run's.
bool matches(const std::vector<std::string> &shown, std::size_t k,
	     const std::vector<std::string> &seen, std::size_t j)
{
	if (k == shown.size())
		return j == seen.size();
	if (shown[k].find_first_not_of(' ') != std::string::npos &&
	    shown[k].substr(shown[k].find_first_not_of(' ')) == "...") {
		for (std::size_t skip = j; skip <= seen.size(); skip++)
			if (matches(shown, k + 1, seen, skip))
				return true;
		return false;
	}
	return j < seen.size() && shown[k] == seen[j] &&
	       matches(shown, k + 1, seen, j + 1);
}

// A dialogue as a document shows it, what was typed after each prompt, is
// what a terminal shows of a run on the same answers: the program's
// output with each answer echoed after its prompt, from the first line
// that is not empty.  The answers are those that the document shows.
void expectShownDialogue(const std::string &where, const std::string &shown)
{
	// The prompts, each as it begins a line.
	std::vector<std::string> prompts;
	for (const std::string &p : {COUNT, ADD, NAME, AVERAGE, UPDATE, MORE,
				     NUMBER, NEW_NAME, NEW_AVERAGE})
		prompts.push_back(p.substr(p.find_first_not_of('\n')));
	std::vector<std::pair<std::string, std::string>> typed;
	std::string answers;
	for (const std::string &line : lines(shown)) {
		for (const std::string &p : prompts) {
			if (line.rfind(p, 0) == 0) {
				typed.emplace_back(p, line.substr(p.size()));
				answers += line.substr(p.size()) + "\n";
				break;
			}
		}
	}
	ASSERT_FALSE(typed.empty()) << where << " shows no answer:\n" << shown;
	auto r = runFresh(answers);
	EXPECT_EQ(r.status, 0) << where << ": its answers\n" << answers;
	EXPECT_EQ(r.err, "") << where << ": its answers\n" << answers;
	std::string screen = r.out;
	std::size_t at = 0;
	for (const auto &[prompt, answer] : typed) {
		at = screen.find(prompt, at);
		ASSERT_NE(at, std::string::npos)
		    << where << ": no prompt \"" << prompt << "\" for \""
		    << answer << "\" in\n"
		    << r.out;
		at += prompt.size();
		screen.insert(at, answer + "\n");
		at += answer.size() + 1;
	}
	screen.erase(0, screen.find_first_not_of('\n'));
	EXPECT_TRUE(matches(lines(shown), 0, lines(screen), 0))
	    << where << " shows\n"
	    << shown << "\nwhere the program shows\n"
	    << screen;
}

// The lines of a document between the line open, the first after the line
// section, and the line close.
std::string blockOf(const char *path, const std::string &section,
		    const std::string &open, const std::string &close)
{
	const std::string text = fileText(path);
	std::size_t from = text.find("\n" + section + "\n");
	if (from != std::string::npos)
		from = text.find("\n" + open + "\n", from);
	if (from == std::string::npos) {
		ADD_FAILURE()
		    << path << " has no " << open << " after " << section;
		return "";
	}
	from += open.size() + 2;
	return text.substr(from,
			   text.find("\n" + close + "\n", from) + 1 - from);
}

// The manual page's example session, as it stands in the page's source:
// its no-fill block, roff's escapes for a minus and a backslash undone.
TEST(Documents, ManualExampleIsWhatTheProgramShows)
{
	std::string shown = blockOf(MANUAL_PAGE, ".SH EXAMPLES", ".nf", ".fi");
	for (std::size_t k = 0; (k = shown.find('\\', k)) != std::string::npos;
	     k++) {
		ASSERT_TRUE(shown.compare(k, 2, "\\-") == 0 ||
			    shown.compare(k, 2, "\\e") == 0)
		    << MANUAL_PAGE << ": an escape the test does not read in\n"
		    << shown;
		shown.replace(k, 2, shown[k + 1] == '-' ? "-" : "\\");
	}
	expectShownDialogue(MANUAL_PAGE, shown);
}

// The README's dialogue, the first text block of its section.
TEST(Documents, ReadmeDialogueIsWhatTheProgramShows)
{
	expectShownDialogue(README_FILE, blockOf(README_FILE, "## The dialogue",
						 "```text", "```"));
}

// Records are raw bytes, whatever text they may look like: averages whose
// bytes hold a line feed (8.625 is 00 00 0a 41), a carriage return before
// one, a lone carriage return and the byte that ends a text file on
// Windows (0x1a) are stored, listed and sorted as they are, and no byte is
// added or dropped.  Each phase writes such bytes through its own open of
// the group file (creation, addition, change), and each listing and the
// sort read them back through theirs.
TEST_F(Gradebook, RecordBytesThatLookLikeTextAreKept)
{
	const struct {
		const char *name, *typed;
		std::uint32_t bits;
	} created[] =
	    {
		{"Lf", "8.625", 0x410a0000},
		{"CrLf", "8.628173828125", 0x410a0d00},
		{"CrCr", "8.8125", 0x410d0000},
	    },
	  added[] =
	      {
		  {"Eof!", "9.625", 0x411a0000},
		  {"AddLf", "10.00244140625", 0x41200a00},
		  {"AddCrLf", "10.0031833648681640625", 0x41200d0a},
	      },
	  changed[] = {
	      {"ChgAll", "9.6281833648681640625", 0x411a0d0a},
	      {"ChgEofLf", "7.00123310089111328125", 0x40e00a1a},
	  };
	const long changedAt[] = {0, 4};
	std::string input = "3\n", group[6];
	long k = 0;
	auto listing = [&] {
		std::string text;
		for (long j = 0; j < k; j++)
			text += entry(j, group[j], averageOf(group[j]));
		return text;
	};
	auto enter = [&](const auto &s) {
		input += std::string(s.name) + "\n" + s.typed + "\n";
		group[k++] = rec(s.name, std::bit_cast<float>(s.bits));
	};
	for (const auto &s : created)
		enter(s);
	std::string afterCreation = CREATED + listing();
	input += "3\n";
	for (const auto &s : added)
		enter(s);
	std::string afterAddition = ADDED + listing();
	for (int j = 0; j < 2; j++) {
		const auto &s = changed[j];
		input += "y\n" + std::to_string(changedAt[j]) + "\n" + s.name +
			 " " + s.typed + "\n";
		group[changedAt[j]] = rec(s.name, std::bit_cast<float>(s.bits));
	}
	std::string afterChanges = CHANGED + listing();
	auto r = run(input + "n\n\n");
	ASSERT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(r.files["Group.dat"],
		  std::accumulate(group, group + 6, std::string()));
	// By descending average: 10.003, 9.628, 9.625, 8.8125, 8.628, 7.001.
	EXPECT_EQ(r.files["SortedGroup.dat"], group[5] + group[0] + group[3] +
						  group[2] + group[1] +
						  group[4]);
	for (const auto *text : {&afterCreation, &afterAddition, &afterChanges})
		EXPECT_NE(r.out.find(*text + "\n"), std::string::npos)
		    << *text << "\nnot in\n"
		    << r.out;
	EXPECT_NE(r.out.find(SORTED + entry(0, "AddCrLf", averageOf(group[5])) +
			     entry(1, "ChgAll", averageOf(group[0]))),
		  std::string::npos)
	    << r.out;
}

TEST_F(Gradebook, SecondNameKeepsTheTailOfTheFirst)
{
	auto r = run("2\nAda Lovelace\n1\nBob\n2\n0\nn\n\n");
	ASSERT_EQ(r.status, 0);
	EXPECT_EQ(r.files["Group.dat"].substr(64),
		  rec("Bob", 2.0f, std::string("Lovelace", 8)));
	EXPECT_EQ(r.files["Group.dat"].substr(64, 13),
		  std::string("Bob\0Lovelace\0", 13));
}

TEST_F(Gradebook, ZeroCountsLeaveBothFilesEmpty)
{
	auto r = run("0\n0\nn\n\n");
	EXPECT_EQ(r.out,
		  COUNT + CREATED + ADD + ADDED + UPDATE + CHANGED + SORTED);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.files["Group.dat"], "");
	EXPECT_EQ(r.files["SortedGroup.dat"], "");
}

TEST_F(Gradebook, EveryRunStartsANewGroupAndRewritesTheSortedFile)
{
	dir.put("Group.dat", std::string(640, 'x'));
	dir.put("SortedGroup.dat", std::string(6400, 'y'));
	auto r = run("1\nAl\n4\n0\nn\n\n");
	ASSERT_EQ(r.status, 0);
	EXPECT_EQ(r.files["Group.dat"], rec("Al", 4.0f));
	EXPECT_EQ(r.files["SortedGroup.dat"], rec("Al", 4.0f));
}

TEST_F(Gradebook, AnswerOtherThanYesSkipsTheChanges)
{
	for (std::string reply : {"n", "N", "x", " ", "1"}) {
		auto r = runFresh("1\nAl\n4\n0\n" + reply + "\n\n");
		EXPECT_EQ(r.out, COUNT + NAME + AVERAGE + CREATED +
				     entry(0, "Al", 4) + ADD + ADDED +
				     entry(0, "Al", 4) + UPDATE + CHANGED +
				     entry(0, "Al", 4) + SORTED +
				     entry(0, "Al", 4))
		    << "reply '" << reply << "'";
		EXPECT_EQ(r.status, 0);
	}
}

TEST_F(Gradebook, UpperAndLowerCaseYesBothContinue)
{
	auto r = run("2\nAl\n1\nBo\n2\n0\n"
		     "Y\n0\nAx 5\ny\n1\nBx 6\nn\n\n");
	ASSERT_EQ(r.status, 0);
	EXPECT_EQ(r.files["Group.dat"], rec("Ax", 5) + rec("Bx", 6));
	EXPECT_EQ(r.files["SortedGroup.dat"], rec("Bx", 6) + rec("Ax", 5));
}

// The offset line shows the same offset before the read and the write.
TEST_F(Gradebook, ChangeShowsTheOffsetTwice)
{
	auto r = run("3\nA\n1\nB\n2\nC\n3\n0\ny\n2\nCc 9\nn\n\n");
	ASSERT_EQ(r.status, 0);
	EXPECT_NE(r.out.find(NUMBER + offsetLine(128, 2) + currentName("C") +
			     currentAverage("3.000000") + NEW_AVERAGE +
			     offsetLine(128, 2) + MORE),
		  std::string::npos)
	    << r.out;
}

TEST_F(Gradebook, NewAverageOfZeroOrLessKeepsTheOld)
{
	struct {
		const char *typed;
		float stored;
	} cases[] = {{"0", 6.5f},     {"-0", 6.5f},    {"-3", 6.5f},
		     {"0.0e5", 6.5f}, {"0.25", 0.25f}, {"1e1", 10.0f}};
	for (const auto &c : cases) {
		auto r = runFresh(std::string("1\nAl\n6.5\n0\ny\n0\nAl ") +
				  c.typed + "\nn\n\n");
		EXPECT_EQ(r.files["Group.dat"], rec("Al", c.stored))
		    << "new average " << c.typed;
	}
}

// A number past the end: the seek succeeds, the read finds nothing, and the
// last record handled is shown and written at the new position, with zero
// records in the gap.
TEST_F(Gradebook, ChangePastTheEndExtendsTheFileWithGapRecords)
{
	auto r = run("2\nAda\n1\nBo\n2\n0\ny\n4\nZed 7\nn\n\n");
	ASSERT_EQ(r.status, 0);
	EXPECT_NE(r.out.find(NUMBER + offsetLine(256, 4) + currentName("Bo") +
			     currentAverage("2.000000") + NEW_AVERAGE +
			     offsetLine(256, 4)),
		  std::string::npos)
	    << r.out;
	std::string gap(64, '\0');
	EXPECT_EQ(r.files["Group.dat"],
		  rec("Ada", 1) + rec("Bo", 2) + gap + gap + rec("Zed", 7));
	EXPECT_NE(r.out.find(CHANGED + entry(0, "Ada", 1) + entry(1, "Bo", 2) +
			     entry(2, "", 0) + entry(3, "", 0) +
			     entry(4, "Zed", 7)),
		  std::string::npos);
	EXPECT_EQ(r.files["SortedGroup.dat"],
		  rec("Zed", 7) + rec("Bo", 2) + rec("Ada", 1) + gap + gap);
}

// The averages are stored least significant byte first on every host, so
// that a group written on one machine is read alike on any other.  The
// bytes are written out here, not made from this host's floats, and none
// of these averages reads as itself with its bytes the other way round:
// there 5.6 would sort first, 8.1 and 0.3 below zero, and 2.75 and 9.7
// would list as 0.00.  A change past the end rewrites the last record
// handled, whose average was never read from the file.
TEST_F(Gradebook, AveragesAreStoredLeastSignificantByteFirst)
{
	auto r = run("3\nAda\n8.1\nBob\n2.75\nCy\n0.3\n"
		     "1\nDi\n5.6\n"
		     "y\n1\nBobby 9.7\ny\n5\nEve 0\nn\n\n");
	ASSERT_EQ(r.status, 0);

	auto stored = [](const std::string &name, const char *bytes) {
		std::string field = name;
		field.resize(60, '\0');
		return field + std::string(bytes, 4);
	};
	std::string ada = stored("Ada", "\x9a\x99\x01\x41"),
		    bobby = stored("Bobby", "\x33\x33\x1b\x41"),
		    cy = stored("Cy", "\x9a\x99\x99\x3e"),
		    di = stored("Di", "\x33\x33\xb3\x40"),
		    eve = stored(std::string("Eve\0y", 5), "\x33\x33\x1b\x41"),
		    gap(64, '\0');
	EXPECT_EQ(r.files["Group.dat"], ada + bobby + cy + di + gap + eve);
	EXPECT_EQ(r.files["SortedGroup.dat"],
		  bobby + eve + ada + di + cy + gap);

	EXPECT_NE(r.out.find(currentName("Bob") + currentAverage("2.750000")),
		  std::string::npos)
	    << r.out;
	EXPECT_NE(r.out.find(currentName("Bobby") + currentAverage("9.700000")),
		  std::string::npos)
	    << r.out;
	EXPECT_NE(r.out.find(ADDED + entry(0, "Ada", 8.1) +
			     entry(1, "Bob", 2.75) + entry(2, "Cy", 0.3) +
			     entry(3, "Di", 5.6)),
		  std::string::npos)
	    << r.out;
	EXPECT_NE(r.out.find(SORTED + entry(0, "Bobby", 9.7) +
			     entry(1, "Eve", 9.7) + entry(2, "Ada", 8.1) +
			     entry(3, "Di", 5.6) + entry(4, "Cy", 0.3) +
			     entry(5, "", 0)),
		  std::string::npos)
	    << r.out;
}

TEST_F(Gradebook, SortIsDescendingAndStable)
{
	struct {
		std::vector<float> averages;
		std::vector<int> order; // source positions, in sorted order
	} cases[] = {
	    {{3, 9, 5}, {1, 2, 0}},
	    {{5, 5, 5, 5}, {0, 1, 2, 3}},
	    {{1, 2, 1, 2, 1}, {1, 3, 0, 2, 4}},
	    {{-1, 0, -0.5f}, {1, 2, 0}},
	    {{7}, {0}},
	    {{1, 2, 3, 4, 5, 6}, {5, 4, 3, 2, 1, 0}},
	};
	for (const auto &c : cases) {
		std::string input = std::to_string(c.averages.size()) + "\n";
		std::string group;
		for (size_t k = 0; k < c.averages.size(); k++) {
			std::string name = "S" + std::to_string(k);
			input +=
			    name + "\n" + std::to_string(c.averages[k]) + "\n";
			group += rec(name, c.averages[k]);
		}
		auto r = runFresh(input + "0\nn\n\n");
		ASSERT_EQ(r.status, 0);
		ASSERT_EQ(r.files["Group.dat"], group);
		std::string sorted;
		for (int k : c.order)
			sorted += group.substr(size_t(k) * 64, 64);
		EXPECT_EQ(r.files["SortedGroup.dat"], sorted)
		    << "case of " << c.averages.size() << " averages";
	}
}

// Only the first 100 records take part in the sort.
TEST_F(Gradebook, SortTakesTheFirstHundredRecords)
{
	std::string input = "150\n", group;
	std::vector<float> averages;
	for (int k = 0; k < 150; k++) {
		float a = float((k * 37) % 23) / 4.0f;
		std::string name = "Student " + std::to_string(k);
		input += name + "\n" + std::to_string(a) + "\n";
		group += rec(name, a);
		averages.push_back(a);
	}
	auto r = run(input + "0\nn\n\n");
	ASSERT_EQ(r.status, 0);
	ASSERT_EQ(r.files["Group.dat"].size(), 150u * 64);
	EXPECT_EQ(r.files["Group.dat"], group);

	std::vector<int> order(100);
	std::iota(order.begin(), order.end(), 0);
	std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
		return averages[size_t(a)] > averages[size_t(b)];
	});
	std::string sorted;
	for (int k : order)
		sorted += group.substr(size_t(k) * 64, 64);
	EXPECT_EQ(r.files["SortedGroup.dat"], sorted);
	EXPECT_EQ(
	    r.out.find(entry(100, "", 0).substr(0, 6), r.out.find(SORTED)),
	    std::string::npos)
	    << "the sorted listing has 100 entries";
}

TEST_F(Gradebook, ListingFormat)
{
	std::string name59(59, 'n');
	struct {
		std::string name;
		const char *typed;
		std::string shown;
	} cases[] = {
	    {"Ann", "7.5", "\n0. Ann" + std::string(57, ' ') + "    7.50"},
	    {name59, "10", "\n0. " + name59 + "  " + "  10.00"},
	    {"Big", "123456789",
	     "\n0. Big" + std::string(57, ' ') + " 123456792.00"},
	    {"Neg", "-12.345", "\n0. Neg" + std::string(57, ' ') + "  -12.35"},
	    {"Tiny", "0.004", "\n0. Tiny" + std::string(56, ' ') + "    0.00"},
	    // Exact ties of the second decimal round to even, as printf
	    // rounds the float's own value.
	    {"Tie", "0.125", "\n0. Tie" + std::string(57, ' ') + "    0.12"},
	    {"Tie", "0.375", "\n0. Tie" + std::string(57, ' ') + "    0.38"},
	    {"Tie", "-0.125", "\n0. Tie" + std::string(57, ' ') + "   -0.12"},
	    {"Tie", "1.125", "\n0. Tie" + std::string(57, ' ') + "    1.12"},
	    {"Tie", "1048576.125",
	     "\n0. Tie" + std::string(57, ' ') + " 1048576.12"},
	    {"Neg", "-12345.675",
	     "\n0. Neg" + std::string(57, ' ') + " -12345.67"},
	    // Whole numbers past 2^24, the largest float among them.
	    {"Big", "16777216",
	     "\n0. Big" + std::string(57, ' ') + " 16777216.00"},
	    {"Max", "3.4028235e38",
	     "\n0. Max" + std::string(57, ' ') +
		 " 340282346638528859811704183484516925440.00"},
	    {"Sub", "1.4e-45", "\n0. Sub" + std::string(56, ' ') + "     0.00"},
	    {"Sub", "-1.4e-45",
	     "\n0. Sub" + std::string(56, ' ') + "    -0.00"},
	};
	for (const auto &c : cases) {
		auto r =
		    runFresh("1\n" + c.name + "\n" + c.typed + "\n0\nn\n\n");
		EXPECT_EQ(
		    r.out.substr(0, (COUNT + NAME + AVERAGE + CREATED).size() +
					c.shown.size()),
		    COUNT + NAME + AVERAGE + CREATED + c.shown)
		    << "average " << c.typed;
	}
}

// The average of a record to change is shown with printf's six decimals
// of its exact value, halfway cases to even.
TEST_F(Gradebook, CurrentAverageFormat)
{
	struct {
		const char *typed;
		const char *shown;
	} cases[] = {
	    {"3", "3.000000"},
	    {"0.1", "0.100000"},
	    {"-2.5", "-2.500000"},
	    {"1.5e-6", "0.000002"},
	    {"4e-7", "0.000000"},
	    {"-4e-7", "-0.000000"},
	    {"123456.789", "123456.789062"},
	    {"0.9999999", "1.000000"},
	    {"16777216", "16777216.000000"},
	    {"3.4028235e38", "340282346638528859811704183484516925440.000000"},
	};
	for (const auto &c : cases) {
		auto r = runFresh(std::string("1\nAl\n") + c.typed +
				  "\n0\ny\n0\nAl 0\nn\n\n");
		EXPECT_NE(r.out.find(currentName("Al") +
				     currentAverage(c.shown) + NEW_AVERAGE),
			  std::string::npos)
		    << c.typed << ": " << r.out.substr(r.out.find(NUMBER));
	}
}

// The argument rule: --help, else --version, answers on standard output
// and ends; without either, a line with any other argument is refused
// before anything is read or opened, so a group file that was named is left
// as it was; a line that only ends the options runs the dialogue.
TEST_F(Gradebook, ArgumentRule)
{
	auto runWith = [](const std::vector<std::string> &args) {
		harness::Scratch fresh;
		fresh.put("Group.dat", rec("Kept", 1));
		harness::Options o;
		o.args = args;
		o.input = "1\nAl\n2\n0\nn\n\n";
		return harness::run(PROGRAM, fresh, o);
	};
	const auto plain = runWith({});
	for (const auto &c : arguments::cases()) {
		auto r = runWith(c.args);
		arguments::expectAnswer("gradebook", c, r, plain);
		if (c.answer == arguments::RUN)
			continue;
		EXPECT_EQ(r.files.size(), 1u) << arguments::shown(c);
		EXPECT_EQ(r.files["Group.dat"], rec("Kept", 1))
		    << arguments::shown(c);
	}
}

// A refused argument is quoted as it can be read back.
TEST_F(Gradebook, Arguments)
{
	struct {
		std::string arg;
		std::string err;
	} cases[] = {
	    {"\x1b]0;x\x07\xe7\x8e\x8b",
	     arguments::refusal("gradebook", "\\x1b]0;x\\x07\xe7\x8e\x8b")},
	    {std::string(41, 'g'),
	     arguments::refusal("gradebook", std::string(40, 'g'), true)},
	    {std::string(40, 'g'),
	     arguments::refusal("gradebook", std::string(40, 'g'))},
	};
	for (const auto &c : cases) {
		if (!harness::argumentReaches(PROGRAM, c.arg))
			continue;
		harness::Options o;
		o.args = {"--", c.arg};
		auto r = run("", o);
		EXPECT_EQ(r.status, 2) << c.arg;
		EXPECT_EQ(r.out, "") << c.arg;
		EXPECT_EQ(r.err, c.err) << c.arg;
	}
}

// The help says what the program does and makes, its options and
// statuses, and where to read on; it warns that Group.dat is emptied.
TEST_F(Gradebook, Help)
{
	harness::Options o;
	o.args = {"--help"};
	auto r = run("", o);
	// Each text that goes on to a second line is one entry.
	// NOLINTBEGIN(bugprone-suspicious-missing-comma)
	for (const char *line :
	     {"\n      --help     display this help and exit\n",
	      "\n      --version  output version information and exit\n",
	      "\n  Group.dat        the group; an existing one is emptied at "
	      "the first answer\n",
	      "\n  SortedGroup.dat  ", "\nExit status:\n 0  if OK,\n 1  if ",
	      "\n    or a standard stream is a record file,\n",
	      "\n 2  if an argument is "
	      "neither --help nor "
	      "--version,\n",
	      "\n 3  if ", "\n 4  if ", "\n 5  if ", "\n 6  if ",
	      // On Windows the manual is the text file beside the program.
	      windows() ? "\nFull documentation: gradebook.txt, beside "
			  "gradebook.exe\n"
			  "Report bugs to: developers@lowlevel.invalid\n"
			: "\nFull documentation: man gradebook\n"
			  "Report bugs to: developers@lowlevel.invalid\n"})
		EXPECT_NE(r.out.find(line), std::string::npos)
		    << line << "\nin\n"
		    << r.out;
	// NOLINTEND(bugprone-suspicious-missing-comma)
}

// An answer that cannot be shown is not a success.
TEST_F(Gradebook, AnswerToAnArgumentThatCannotBeWritten)
{
	for (const char *arg : {"--help", "--version"}) {
		harness::Options o;
		o.args = {arg};
		o.prefix = {"sh", "-c", R"(exec "$0" "$@" >/dev/full)"};
		auto r = run("", o);
		EXPECT_EQ(r.status, 6) << arg;
		EXPECT_EQ(r.err, cannotWriteOutput("No space left on device"))
		    << arg;
	}
}

} // namespace
