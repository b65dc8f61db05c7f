// The input rules of gradebook: what each kind of read takes from standard
// input, shown in the record bytes and the console text it leads to.
#include "gradebook.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{

using namespace gb;

// One student created with the typed average; the rest of the dialogue
// follows on the next line.
struct AverageCase {
	std::string typed;
	float stored;
};

TEST_F(Gradebook, AverageForms)
{
	const std::string halfway = "1.000000059604644775390625";
	AverageCase cases[] = {
	    {"7.5", 7.5f},
	    {" \t 7.5", 7.5f},
	    {"\n\n7.5", 7.5f},
	    {"\r\v\f7.5", 7.5f},
	    {"+5", 5.0f},
	    {"-5", -5.0f},
	    {"5", 5.0f},
	    {"5.", 5.0f},
	    {".5", 0.5f},
	    {"-.5", -0.5f},
	    {"5.25", 5.25f},
	    {"5E1", 50.0f},
	    {"2.5e-1", 0.25f},
	    {"1e+2", 100.0f},
	    {"007.50", 7.5f},
	    {"0.1", 0.1f},
	    {"-0", -0.0f},
	    {"16777217", 16777216.0f},
	    {"16777219", 16777220.0f},
	    {"3.4028235e38", std::numeric_limits<float>::max()},
	    {"1e-50", 0.0f},
	    {"1.4e-45", std::numeric_limits<float>::denorm_min()},
	    // Exactly halfway between 1 and the next float: to even.
	    {halfway, 1.0f},
	    {halfway + std::string(300, '0'), 1.0f},
	    // Past halfway only in a digit far beyond any kept digit.
	    {halfway + std::string(300, '0') + "1", std::nextafter(1.0f, 2.0f)},
	    {"0." + std::string(400, '0') + "1e401", 1.0f},
	    {"1." + std::string(300, '3'), 1.33333337f},
	    {"0." + std::string(400, '9'), 1.0f},
	    {std::string(400, '9') + "e-400", 1.0f},
	    {std::string(500, '0') + "2.5", 2.5f},
	    {"1" + std::string(38, '0'), 1e38f},
	    {"0.000001e6", 1.0f},
	    {"1e000000000000000000002", 100.0f},
	    // An exponent past any float's stops counting, and does not wrap.
	    {"1e-99999999999999999999", 0.0f},
	    {"1e-18446744073709551616", 0.0f},
	    {"1e-4294967296", 0.0f},
	};
	for (const auto &c : cases) {
		auto r = runFresh("1\nAl\n" + c.typed + "\n0\nn\n\n");
		EXPECT_EQ(r.status, 0) << c.typed;
		EXPECT_EQ(r.err, "") << c.typed;
		EXPECT_EQ(r.files["Group.dat"], rec("Al", c.stored))
		    << "typed '" << c.typed.substr(0, 40) << "' stored "
		    << averageOf(r.files["Group.dat"]);
	}
}

// Averages that the short numbers' own rounding must not take, or must
// carry: digits past 64 bits, whose 64-bit accumulation would wrap to a
// small number (2^64 + 5, 2^65 + 7, 10 * 2^64 + 3, and 10^7 * 2^64 + 1
// with an exponent), and short numbers just below a power of two that
// round up to it, halfway ones to the even power among them.  Each is
// stored and listed as strtof reads the text.
TEST_F(Gradebook, AveragesPastShortNumbersAreStoredAsStrtofReadsThem)
{
	const std::string typed[] = {
	    "18446744073709551621",
	    "1844674407370955162.1",
	    "18446744073709551621e-3",
	    "36893488147419103239",
	    "184467440737095516163",
	    "0.184467440737095516160000001e27",
	    "4294967295",
	    "33554431",
	    "268435455.9",
	    "16777215.5",
	    "8388607.75",
	    "4194303.999",
	    "65535.999",
	};
	std::string input = std::to_string(std::size(typed)) + "\n";
	std::string group, listing;
	long k = 0;
	for (const auto &t : typed) {
		std::string name = "S" + std::to_string(k);
		float f = std::strtof(t.c_str(), nullptr);
		input += name + "\n" + t + "\n";
		group += rec(name, f);
		listing += entry(k++, name, f);
	}
	auto r = run(input + "0\nn\n\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_NE(r.out.find(CREATED + listing + ADD), std::string::npos)
	    << r.out;
	ASSERT_EQ(r.files["Group.dat"].size(), group.size());
	for (std::size_t j = 0; j < std::size(typed); j++)
		EXPECT_EQ(r.files["Group.dat"].substr(j * 64, 64),
			  group.substr(j * 64, 64))
		    << typed[j] << " stored "
		    << averageOf(r.files["Group.dat"].substr(j * 64, 64));
}

// The average read takes the number and exactly one more character. An e
// that no digit follows is that character, not part of the number.
TEST_F(Gradebook, AverageTakesOneCharacterAfterTheNumber)
{
	struct {
		std::string input;
		std::string group;
		std::string err{};
	} cases[] = {
	    {"1\nAl\n5e\n0\nn\n\n", rec("Al", 5)},
	    {"1\nAl\n5E\n0\nn\n\n", rec("Al", 5)},
	    // 5 and the x; then the rest of the line is the next count.
	    {"1\nAl\n5x1\nBo\n6\nn\n\n", rec("Al", 5) + rec("Bo", 6)},
	    // A second point ends the number and is its extra character.
	    {"1\nAl\n5.5.1\nBo\n6\nn\n\n", rec("Al", 5.5) + rec("Bo", 6)},
	    {"1\nAl\n5e+1\n0\nn\n\n", rec("Al", 50)},
	    // 5, then the e; the "-" left over is no count and is dropped.
	    {"1\nAl\n5e-\n1\nBo\n6\nn\n\n", rec("Al", 5) + rec("Bo", 6),
	     badCount("-")},
	    // The second student's name begins right after the average's
	    // extra character.
	    {"2\nAl\n5 Bo\n6\n0\nn\n\n", rec("Al", 5) + rec("Bo", 6)},
	};
	for (const auto &c : cases) {
		auto r = runFresh(c.input);
		EXPECT_EQ(r.status, 0) << c.input;
		EXPECT_EQ(r.err, c.err) << c.input;
		EXPECT_EQ(r.files["Group.dat"], c.group) << c.input;
	}
}

// Text that is no number: a line on standard error, the rest of the line
// dropped, the same prompt again.
TEST_F(Gradebook, AverageThatIsNoNumberIsAskedAgain)
{
	for (std::string bad :
	     {"abc", ".", "+", "-", "e5", "nan", "inf", "+.e1", "3.5e38",
	      "1e39", "-1e40", "1e18446744073709551616", "1e4294967296"}) {
		auto r =
		    runFresh("1\nAl\n" + bad + " rest of line\n7\n0\nn\n\n");
		EXPECT_EQ(r.status, 0) << bad;
		EXPECT_EQ(r.err, badAverage(bad + " rest of line")) << bad;
		EXPECT_EQ(r.files["Group.dat"], rec("Al", 7)) << bad;
		EXPECT_EQ(
		    r.out.substr(
			0, (COUNT + NAME + AVERAGE + AVERAGE + CREATED).size()),
		    COUNT + NAME + AVERAGE + AVERAGE + CREATED)
		    << bad;
	}
}

TEST_F(Gradebook, CountForms)
{
	struct {
		std::string typed;
		size_t students;
	} cases[] = {
	    {"2", 2},
	    {"  2", 2},
	    {"\n\t2", 2},
	    {"+2", 2},
	    {"002", 2},
	    {"0", 0},
	    {"-0", 0},
	    // A minus gives the two's complement: 4294967294 students, of
	    // which two come before the input ends.
	    {"-2", 2},
	};
	for (const auto &c : cases) {
		bool endless = c.typed[0] == '-' && c.typed != "-0";
		std::string input = c.typed + "\n";
		for (size_t k = 0; k < c.students; k++)
			input += "S\n1\n";
		if (!endless)
			input += "0\nn\n\n";
		auto r = runFresh(input);
		EXPECT_EQ(r.files["Group.dat"].size(), c.students * 64)
		    << c.typed;
		EXPECT_EQ(r.status, endless ? 6 : 0) << c.typed;
		EXPECT_EQ(r.err, endless ? END_OF_INPUT : "") << c.typed;
	}
}

// The count takes one character after its digits: here the blank, so the
// name is the rest of the line.
TEST_F(Gradebook, CountTakesOneCharacterAfterTheNumber)
{
	auto r = run("1 Ada Lovelace\n9\n0\nn\n\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.files["Group.dat"], rec("Ada Lovelace", 9));
}

TEST_F(Gradebook, CountThatIsNoNumberOrTooLargeIsAskedAgain)
{
	for (std::string bad : {"x", "-", "+x", "4294967296", "-4294967296",
				"99999999999999999999999", "two"}) {
		auto r = runFresh(bad + " students\n1\nAl\n4\n0\nn\n\n");
		EXPECT_EQ(r.status, 0) << bad;
		EXPECT_EQ(r.err, badCount(bad + " students")) << bad;
		EXPECT_EQ(r.out.substr(0, (COUNT + COUNT + NAME).size()),
			  COUNT + COUNT + NAME)
		    << bad;
		EXPECT_EQ(r.files["Group.dat"], rec("Al", 4)) << bad;
	}
}

TEST_F(Gradebook, CountOfAllOnesRunsUntilTheInputEnds)
{
	for (std::string typed : {"4294967295", "-1"}) {
		std::string input = typed + "\n";
		for (int k = 0; k < 5; k++)
			input += "S" + std::to_string(k) + "\n1\n";
		auto r = runFresh(input);
		EXPECT_EQ(r.status, 6) << typed;
		EXPECT_EQ(r.err, END_OF_INPUT);
		EXPECT_EQ(r.files["Group.dat"].size(), 5u * 64);
	}
}

TEST_F(Gradebook, NameForms)
{
	std::string n59(59, 'a'), n60(60, 'b'), n200(200, 'c');
	struct {
		std::string typed;
		std::string stored;
	} cases[] = {
	    {"Ada Lovelace", "Ada Lovelace"},
	    {"  Ada", "  Ada"},
	    {"\tTab\tbed ", "\tTab\tbed "},
	    // A line typed at the Windows console ends in CR LF, and its
	    // standard input is read as text there: the CR is not the name's.
	    {"Cr\r", windows() ? "Cr" : "Cr\r"},
	    {n59, n59},
	    {n60, n60.substr(0, 59)},
	    {n200, n200.substr(0, 59)},
	};
	for (const auto &c : cases) {
		auto r = runFresh("1\n" + c.typed + "\n3\n0\nn\n\n");
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(r.files["Group.dat"], rec(c.stored, 3))
		    << c.typed.size() << " characters";
		EXPECT_NE(r.out.find(CREATED + "\n0. " + c.stored),
			  std::string::npos);
	}
}

std::string times(const std::string &s, size_t n)
{
	std::string all;
	while (n-- > 0)
		all += s;
	return all;
}

// A name longer than 59 bytes is cut at 59 or earlier, so that a UTF-8
// character that would not fit whole is dropped whole; bytes that are not
// well-formed UTF-8 count one each and are cut at 59.  The same for the
// name read and the new name (one word).
TEST_F(Gradebook, LongNamesAreCutBetweenCharacters)
{
	const std::string d = "\xd0\x94", euro = "\xe2\x82\xac",
			  smile = "\xf0\x9f\x98\x80";
	const std::string a56(56, 'a'), a57(57, 'a'), a58(58, 'a');
	struct {
		std::string typed;
		std::string stored;
	} cases[] = {
	    {times(d, 40), times(d, 29)},
	    {times(euro, 40), times(euro, 19)},
	    {times(smile, 40), times(smile, 14)},
	    {times(d, 30), times(d, 29)},
	    // The rest of the line is dropped after the first character
	    // that does not fit, even where a shorter one would.
	    {a57 + euro + "bc", a57},
	    // Well-formed at the edges of the ranges: U+07FF, U+0800, U+D7FF,
	    // U+FFFD.
	    {times("\xdf\xbf", 40), times("\xdf\xbf", 29)},
	    {a57 + "\xe0\xa0\x80", a57},
	    {a57 + "\xed\x9f\xbf", a57},
	    {times("\xef\xbf\xbd", 40), times("\xef\xbf\xbd", 19)},
	    // Exactly 59 bytes: kept as typed.
	    {"a" + times(d, 29), "a" + times(d, 29)},
	    {"aa" + times(euro, 19), "aa" + times(euro, 19)},
	    {"aaa" + times(smile, 14), "aaa" + times(smile, 14)},
	    // Not UTF-8: a byte that never is, lone continuation bytes, a
	    // lead byte that nothing continues, overlong forms, a surrogate,
	    // code points past U+10FFFF.
	    {std::string(70, '\xff'), std::string(59, '\xff')},
	    {std::string(70, '\x80'), std::string(59, '\x80')},
	    {a58 + "\xd0" + "bc", a58 + "\xd0"},
	    {a58 + "\xe2\x82" + "bc", a58 + "\xe2"},
	    {a58 + "\xc1\xbf", a58 + "\xc1"},
	    {a58 + "\xe0\x80\x80", a58 + "\xe0"},
	    {a56 + "\xf0\x80\x80\x80", a56 + "\xf0\x80\x80"},
	    {a57 + "\xed\xa0\x80", a57 + "\xed\xa0"},
	    {a56 + "\xf4\x90\x80\x80", a56 + "\xf4\x90\x80"},
	    {a56 + "\xf5\x80\x80\x80", a56 + "\xf5\x80\x80"},
	};
	for (const auto &c : cases) {
		std::string what =
		    std::to_string(c.typed.size()) + " bytes from " +
		    std::to_string(static_cast<unsigned char>(c.typed.back()));
		auto r = runFresh("1\n" + c.typed + "\n3\n0\nn\n\n");
		EXPECT_EQ(r.files["Group.dat"], rec(c.stored, 3))
		    << "name, " << what;
		EXPECT_NE(r.out.find(CREATED + entry(0, c.stored, 3) + ADD),
			  std::string::npos)
		    << "name, " << what;

		r = runFresh("1\nAda\n1\n0\ny\n0\n" + c.typed + " 4\nn\n\n");
		EXPECT_EQ(r.status, 0) << what;
		EXPECT_EQ(r.files["Group.dat"], rec(c.stored, 4))
		    << "new name, " << what;
		EXPECT_NE(r.out.find(CHANGED + entry(0, c.stored, 4) + SORTED),
			  std::string::npos)
		    << "new name, " << what;
	}
}

// An empty name line stores nothing: the field keeps the name before it.
TEST_F(Gradebook, EmptyNameLineKeepsThePreviousName)
{
	auto r = run("3\nAda\n1\n\n2\n\n3\n0\nn\n\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.files["Group.dat"],
		  rec("Ada", 1) + rec("Ada", 2) + rec("Ada", 3));
	// The first name line empty: the field keeps its initial zeros.
	auto r2 = runFresh("1\n\n5\n0\nn\n\n");
	EXPECT_EQ(r2.files["Group.dat"], rec("", 5));
}

TEST_F(Gradebook, StudentNumberForms)
{
	struct {
		std::string typed;
		long offset;
	} cases[] = {{"1", 64},  {"  1", 64}, {"\n\n1", 64},
		     {"+1", 64}, {"-0", 0},   {"0001", 64}};
	for (const auto &c : cases) {
		auto r = runFresh("2\nA\n1\nB\n2\n0\ny\n" + c.typed +
				  "\nX 9\nn\n\n");
		EXPECT_EQ(r.status, 0) << c.typed;
		int i = int(c.offset / 64);
		EXPECT_NE(r.out.find(NUMBER + offsetLine(c.offset, i)),
			  std::string::npos)
		    << c.typed;
		EXPECT_EQ(r.files["Group.dat"], i == 0
						    ? rec("X", 9) + rec("B", 2)
						    : rec("A", 1) + rec("X", 9))
		    << c.typed;
	}
}

// The student number takes one character after its digits, whatever it
// is: here the x, so the new name is Zed.
TEST_F(Gradebook, StudentNumberTakesOneCharacterAfterTheNumber)
{
	auto r = run("2\nA\n1\nB\n2\n0\ny\n1xZed 4\nn\n\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.files["Group.dat"], rec("A", 1) + rec("Zed", 4));
}

// The largest student number is taken and its offset shown.  The write
// there would make a 2 GiB file; a file size limit fails it instead.
TEST_F(Gradebook, LargestStudentNumber)
{
	harness::Options o;
	o.fileSizeLimit = 1 << 20;
	o.ignoreSigxfsz = true;
	auto r = run("1\nA\n1\n0\ny\n33554431\nZ 2\nn\n\n", o);
	EXPECT_EQ(r.status, 5);
	EXPECT_EQ(r.err, shortWrite("File too large"));
	const std::string offset = offsetLine(2147483584, 33554431);
	EXPECT_NE(r.out.find(NUMBER + offset + currentName("A")),
		  std::string::npos)
	    << r.out;
	EXPECT_NE(r.out.find(NEW_AVERAGE + offset), std::string::npos);
	EXPECT_EQ(r.files["Group.dat"], rec("A", 1));
}

// Negative numbers, and numbers whose offset does not fit a signed 32-bit
// value, are refused before any seek.
TEST_F(Gradebook, StudentNumberOutOfRangeIsAskedAgain)
{
	for (std::string bad :
	     {"-1", "-33554432", "33554432", "4294967297", "x", "+"}) {
		auto r = runFresh("1\nA\n1\n0\ny\n" + bad + "\n0\nZ 2\nn\n\n");
		EXPECT_EQ(r.status, 0) << bad;
		EXPECT_EQ(r.err, badNumber(bad)) << bad;
		EXPECT_NE(
		    r.out.find(UPDATE + NUMBER + NUMBER + offsetLine(0, 0)),
		    std::string::npos)
		    << bad;
		EXPECT_EQ(r.files["Group.dat"], rec("Z", 2)) << bad;
	}
}

// A new name is one word: leading white space, empty lines included, is
// skipped; the word ends at white space, which stays unread.
TEST_F(Gradebook, NewNameIsOneWord)
{
	std::string w70(70, 'w');
	struct {
		std::string typed;
		std::string stored;
		std::string err;
	} cases[] = {
	    {"Zed 4", "Zed", ""},
	    {"\n\n   Zed 4", "Zed", ""},
	    {"Zed\n4", "Zed", ""},
	    {w70 + " 4", w70.substr(0, 59), ""},
	    // A word of one zero byte is empty: the name stays.
	    {std::string("\0 4", 3), "Ada Lovelace", ""},
	    // Mary Ann: only Mary is the name; Ann is met by the average.
	    {"Mary Ann\n4", "Mary", badAverage("Ann")},
	};
	for (const auto &c : cases) {
		auto r = runFresh("1\nAda Lovelace\n1\n0\ny\n0\n" + c.typed +
				  "\nn\n\n");
		EXPECT_EQ(r.status, 0) << c.typed;
		EXPECT_EQ(r.err, c.err) << c.typed;
		// The bytes after the new zero byte keep the old name's.
		std::string old = "Ada Lovelace";
		std::string tail = c.stored.size() + 1 < old.size()
				       ? old.substr(c.stored.size() + 1)
				       : "";
		EXPECT_EQ(r.files["Group.dat"], rec(c.stored, 4, tail))
		    << c.typed;
	}
}

// Answers saved with CR LF line ends: a refused line that ends in a
// carriage return is followed by a line that names the cause and the
// conversion, whether the line ended with its newline or with the input.
// A carriage return inside a line is only quoted.  Windows reads standard
// input as text, CR LF as LF, and so takes the whole dialogue.
TEST_F(Gradebook, CrLfAnswersAreNamed)
{
	auto r =
	    runFresh("2\r\nAda Lovelace\r\n9.5\r\nBob\r\n3\r\n0\r\nn\r\n\r\n");
	EXPECT_EQ(r.status, 0);
	if (windows()) {
		EXPECT_EQ(r.err, "");
		EXPECT_EQ(r.files["Group.dat"], rec("Ada Lovelace", 9.5f) +
						    rec("Bob", 3, "Lovelace"));
	} else {
		EXPECT_EQ(r.err, badAverage("Ada Lovelace\\x0d") + CRLF_HINT +
				     badAverage("Bob\\x0d") + CRLF_HINT);
		EXPECT_EQ(r.files["Group.dat"], rec("", 9.5f) + rec("", 3));
	}

	auto inside = runFresh("1\nAl\na\rb\n7\n0\nn\n\n");
	EXPECT_EQ(inside.status, 0);
	EXPECT_EQ(inside.err, badAverage("a\\x0db"));

	auto atEnd = runFresh("1\nAl\nabc\r");
	EXPECT_EQ(atEnd.status, 6);
	if (!windows()) {
		EXPECT_EQ(atEnd.err,
			  badAverage("abc\\x0d") + CRLF_HINT + END_OF_INPUT);
	}
}

// The reply is one character; the rest of its line is met by the next
// read.
TEST_F(Gradebook, RepliesAreOneCharacter)
{
	// "yes": y continues, then "es" is no student number.
	auto r = run("1\nA\n1\n0\nyes\n0\nB 2\nn\n\n");
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, badNumber("es"));
	EXPECT_EQ(r.files["Group.dat"], rec("B", 2));

	// "y0": the student number follows the reply on its line.
	auto r2 = runFresh("1\nA\n1\n0\ny0\nB 2\ny 0\nC 3\nnope\n");
	EXPECT_EQ(r2.status, 0);
	EXPECT_EQ(r2.err, "");
	EXPECT_EQ(r2.files["Group.dat"], rec("C", 3));
}

// A refused number is reported with the rest of its line from where the
// number was expected, after the white space the read skipped: at most 40
// bytes, then "..."; printable text as typed, control bytes as \xHH.
TEST_F(Gradebook, RefusedNumberShowsWhatWasTyped)
{
	const std::string a40(40, 'a');
	const std::string nines(400, '9');
	struct {
		std::string input;
		std::string err;
	} cases[] = {
	    {" \t x\n1\nAl\n4\n0\nn\n\n", badCount("x")},
	    {a40 + "\n1\nAl\n4\n0\nn\n\n", badCount(a40)},
	    {a40 + "b\n1\nAl\n4\n0\nn\n\n", badCount(a40, true)},
	    {"4294967296 students\n0\n0\nn\n\n",
	     badCount("4294967296 students")},
	    // 39 characters and a byte shown as four: 40 bytes, no "...".
	    {std::string(39, 'c') + "\x01\n0\n0\nn\n\n",
	     badCount(std::string(39, 'c') + "\\x01")},
	    {"1\nAl\n" + nines + "e9\n7\n0\nn\n\n",
	     badAverage(nines.substr(0, 40), true)},
	    {"1\nAl\n\x01"
	     "a\tb\xff\x7f\n7\n0\nn\n\n",
	     badAverage(R"(\x01a\x09b\xff\x7f)")},
	    // Windows reads standard input as text, CR LF as LF.
	    {"1\nAl\nabc\r\n7\n0\nn\n\n",
	     windows() ? badAverage("abc")
		       : badAverage("abc\\x0d") + CRLF_HINT},
	    {"1\nAl\nsay \"hi\" \\ \n7\n0\nn\n\n",
	     badAverage(R"(say "hi" \ )")},
	    {"1\nAl\n+.e1\n7\n0\nn\n\n", badAverage("+.e1")},
	    {"1\nAl\n~ ! }\n7\n0\nn\n\n", badAverage("~ ! }")},
	    {"1\nA\n1\n0\ny\n\xd0\x94\n0\nZ 2\nn\n\n", badNumber("\xd0\x94")},
	    {"1\nA\n1\n0\ny\n-1 or 0\n0\nZ 2\nn\n\n", badNumber("-1 or 0")},
	    // The input ends inside the line: what was there is quoted.
	    {"1\nAl\nabc", badAverage("abc") + END_OF_INPUT},
	};
	for (const auto &c : cases) {
		auto r = runFresh(c.input);
		EXPECT_EQ(r.err, c.err) << c.input.substr(0, 60);
		EXPECT_EQ(r.status, c.input.back() == '\n' ? 0 : 6)
		    << c.input.substr(0, 60);
	}
}

// Well-formed UTF-8 that prints is quoted as typed.  Control characters
// (C0, DEL and the C1 controls U+0080 to U+009F) and bytes that are not
// well-formed UTF-8 are shown as \xHH, so that no escape sequence reaches
// the terminal.  The 40 bytes quoted never end inside a character.
TEST_F(Gradebook, RefusalsAreQuotedReadably)
{
	const std::string wang = "\xe7\x8e\x8b", euro = "\xe2\x82\xac",
			  smile = "\xf0\x9f\x98\x80";
	const std::string a37(37, 'a'), a38(38, 'a'), a39(39, 'a');
	struct {
		std::string typed;
		std::string quoted;
		bool more = false;
	} cases[] = {
	    {wang + "\xe5\xb0\x8f\xe6\x98\x8e",
	     wang + "\xe5\xb0\x8f\xe6\x98\x8e"},
	    {"\xd0\x94\xc3\xa9 " + euro + " " + smile,
	     "\xd0\x94\xc3\xa9 " + euro + " " + smile},
	    {"\x1b[31mred", "\\x1b[31mred"},
	    {"a\x7f\x01\x1f", R"(a\x7f\x01\x1f)"},
	    // U+0080 and U+009F are controls; U+00A0 is the first that prints.
	    {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0",
	     "\\xc2\\x80\\xc2\\x9b\\xc2\\x9f\xc2\xa0"},
	    // A stray continuation, a cut sequence, an overlong form, a
	    // surrogate, a code point past U+10FFFF, a byte never used.
	    {"\x80", "\\x80"},
	    {"\xe2\x82x", "\\xe2\\x82x"},
	    {"\xc0\xaf\xe0\x80\xaf", R"(\xc0\xaf\xe0\x80\xaf)"},
	    {"\xed\xa0\x80", R"(\xed\xa0\x80)"},
	    {"\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},
	    {"\xff\xfe", "\\xff\\xfe"},
	    // The cut: a character that ends past byte 40 is left out whole.
	    {a37 + wang, a37 + wang},
	    {a37 + wang + "b", a37 + wang, true},
	    {a38 + euro, a38, true},
	    {a39 + wang, a39, true},
	    {a37 + smile, a37, true},
	    {a39 + smile, a39, true},
	    // A malformed byte at the cut is one byte, and is shown.
	    {a39 + "\xe2", a39 + "\\xe2"},
	    {a39 + "\xe2\x82", a39 + "\\xe2", true},
	};
	for (const auto &c : cases) {
		auto r = runFresh(c.typed + "\n0\n0\nn\n\n");
		EXPECT_EQ(r.err, badCount(c.quoted, c.more)) << c.typed;
		EXPECT_EQ(r.status, 0) << c.typed;
	}
}

// The end of input where an answer is needed ends the run with status 6;
// at a reply it is a "no", at a pause it ends the pause.  A record is
// written only whole.
TEST_F(Gradebook, EndOfInput)
{
	struct {
		std::string input;
		int status;
		size_t groupSize; // bytes of Group.dat; npos when absent
	} cases[] = {
	    {"", 6, std::string::npos},
	    {"   \n", 6, std::string::npos},
	    {"2", 6, 0},
	    {"2\n", 6, 0},
	    {"2\nAda", 6, 0},
	    {"2\nAda\n", 6, 0},
	    {"2\nAda\n5", 6, 64},
	    {"2\nAda\n5\nBo\n6\n", 6, 128},
	    {"2\nAda\n5\nBo\n6\n1\nCy\n", 6, 128},
	    {"0\n0\n", 0, 0},
	    {"0\n0\nn", 0, 0},
	    {"1\nA\n1\n0\ny", 6, 64},
	    {"1\nA\n1\n0\ny\n0\n", 6, 64},
	    {"1\nA\n1\n0\ny\n0\nB", 6, 64},
	    {"1\nA\n1\n0\ny\n0\nB 2", 0, 64},
	    {"1\nA\n1\n0\ny\n0\nB 2\n", 0, 64},
	};
	for (const auto &c : cases) {
		auto r = runFresh(c.input);
		EXPECT_EQ(r.status, c.status) << "input '" << c.input << "'";
		EXPECT_EQ(r.err, c.status == 6 ? END_OF_INPUT : "") << c.input;
		if (c.groupSize == std::string::npos)
			EXPECT_FALSE(r.files.contains("Group.dat")) << c.input;
		else
			EXPECT_EQ(r.files["Group.dat"].size(), c.groupSize)
			    << c.input;
	}
}

// The end of input where an answer is needed comes after every prompt
// shown so far, and no prompt follows it.
TEST_F(Gradebook, EndOfInputShowsThePromptsBeforeIt)
{
	struct {
		std::string input;
		std::string out;
	} cases[] = {
	    {"1\n", COUNT + NAME},
	    {"1\nAl", COUNT + NAME + AVERAGE},
	    // The end is met while the count is read, before the prompts
	    // that come after it.
	    {"0", COUNT + CREATED + ADD},
	    {"0\n0\ny", COUNT + CREATED + ADD + ADDED + UPDATE + NUMBER},
	};
	for (const auto &c : cases) {
		auto r = runFresh(c.input);
		EXPECT_EQ(r.status, 6) << c.input;
		EXPECT_EQ(r.err, END_OF_INPUT) << c.input;
		EXPECT_EQ(r.out, c.out) << c.input;
	}
}

// A refusal on a console where the prompts and the messages meet comes
// after the prompt it answers.
TEST_F(Gradebook, RefusalFollowsItsPrompt)
{
	harness::Options o;
	o.prefix = {"sh", "-c", "exec \"$0\" 2>&1"};
	auto r = run("1\nAl\nx\n2\n0\nn\n\n", o);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.out.substr(0, (COUNT + NAME + AVERAGE + badAverage("x") +
				   AVERAGE + CREATED)
				      .size()),
		  COUNT + NAME + AVERAGE + badAverage("x") + AVERAGE + CREATED);
}

// A console that cannot be read or written ends the run with status 6
// before any file is made.
TEST_F(Gradebook, ConsoleThatCannotBeUsed)
{
	struct {
		const char *redirect;
		std::string out;
		std::string err;
	} cases[] = {
	    {"<.", COUNT,
	     cannotReadInput(reason("Is a directory", "Invalid argument"))},
	    // A closed standard input is the end of input; Windows cannot
	    // read the stream it was not given.
	    {"<&-", COUNT,
	     windows() ? cannotReadInput("Invalid argument") : END_OF_INPUT},
	    {">/dev/full", "", cannotWriteOutput("No space left on device")},
	    {">&-", "", cannotWriteOutput("Bad file descriptor")},
	};
	for (const auto &c : cases) {
		harness::Options o;
		o.prefix = {"sh", "-c",
			    std::string("exec \"$0\" ") + c.redirect};
		auto r = runFresh("1\nAl\n2\n0\nn\n\n", o);
		EXPECT_EQ(r.status, 6) << c.redirect;
		EXPECT_EQ(r.out, c.out) << c.redirect;
		EXPECT_EQ(r.err, c.err) << c.redirect;
		EXPECT_FALSE(r.files.contains("Group.dat")) << c.redirect;
	}
}

// A closed standard error is not handed to a record file: the bad average
// is reported while Group.dat is open, and does not land in it.
TEST_F(Gradebook, ClosedStandardErrorKeepsOutOfTheRecords)
{
	harness::Options o;
	o.prefix = {"sh", "-c", "exec \"$0\" 2>&-"};
	auto r = run("1\nAl\nx\n2\n0\nn\n\n", o);
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.files["Group.dat"], rec("Al", 2));
}

} // namespace
