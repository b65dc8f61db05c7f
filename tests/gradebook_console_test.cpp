// gradebook on a terminal, with names typed in other scripts than Latin:
// the record bytes are the UTF-8 of the typed text, and the screen shows
// each name as it was typed.  tmux is the terminal: the test types keys
// into it and reads back its screen, as a user would see it.  A Windows
// program runs there under wine, which makes the terminal a Windows
// console: the program reads and writes it in UTF-16, so this is where its
// conversion to and from UTF-8 is tested.
#include "gradebook.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <numeric>
#include <sstream>
#include <thread>

namespace
{

using namespace gb;

// A terminal of its own, a tmux server on a socket in the scratch
// directory, with the program started in it by the shell.  The shell
// writes the program's exit status to the file "status" when it ends, and
// keeps the pane, so that the screen can still be read.
//
// The server lives no longer than this test's process, also when CTest
// kills that at its time limit: a watcher in the pane reads a FIFO that
// only this process holds open for writing, and ends the server once it
// reads the FIFO's end, which comes when the process closes it or ends.
class Screen
{
      public:
	Screen(const harness::Scratch &dir, const std::string &command)
	    : dir_(dir), tmux_(harness::findTool("tmux"))
	{
		if (tmux_.empty()) {
			ADD_FAILURE() << "tmux is not installed; "
					 "scripts/install-deps installs it";
			return;
		}
		const std::string alive = dir.path() + "/alive";
		if (mkfifo(alive.c_str(), 0600) != 0 ||
		    (alive_ = open(alive.c_str(), O_RDWR | O_CLOEXEC)) < 0) {
			ADD_FAILURE() << alive << ": " << std::strerror(errno);
			tmux_.clear();
			return;
		}
		tmux({"new-session", "-d", "-x", std::to_string(WIDTH), "-y",
		      "60", "-c", dir.path(),
		      "(cat '" + alive + "' >/dev/null; '" + tmux_ + "' -S '" +
			  socket() +
			  "' kill-server) </dev/null >/dev/null 2>&1 & "
			  "LC_ALL=C.UTF-8 " +
			  command +
			  "; echo $? >status; "
			  "exec sleep 3600"});
	}
	~Screen()
	{
		if (!tmux_.empty())
			tmux({"kill-server"});
		if (alive_ >= 0)
			close(alive_);
	}
	Screen(const Screen &) = delete;
	Screen &operator=(const Screen &) = delete;

	bool ready() const
	{
		return !tmux_.empty();
	}

	// The screen and what scrolled off it: each line without the blanks
	// at its end, without the empty lines at the end.
	std::string text() const
	{
		return trimmed(tmux({"capture-pane", "-p", "-J", "-S", "-"}));
	}

	// Waits until the screen shows text, trimmed as the screen's is, as
	// the last thing on it.  Returns false when it does not within the
	// time; the screen is then in the failure's message.
	bool shows(const std::string &text, double timeout = 30) const
	{
		std::string want = trimmed(text);
		auto end = std::chrono::steady_clock::now() +
			   std::chrono::duration<double>(timeout);
		do {
			std::string now = this->text();
			if (now.size() >= want.size() &&
			    now.compare(now.size() - want.size(), want.size(),
					want) == 0)
				return true;
			std::this_thread::sleep_for(
			    std::chrono::milliseconds(50));
		} while (std::chrono::steady_clock::now() < end);
		return false;
	}

	// Types the text as keys, then Enter.
	void type(const std::string &line)
	{
		press(line);
		key("Enter");
	}

	// Types the text as keys.
	void press(const std::string &text)
	{
		if (!text.empty())
			key("-l", text);
	}

	// The cursor's place, counted in cells from the top left corner.
	long cursor() const
	{
		std::istringstream at(
		    tmux({"display-message", "-p", "#{cursor_x} #{cursor_y}"}));
		long x = 0, y = 0;
		at >> x >> y;
		return y * WIDTH + x;
	}

	// Waits until the cursor is at the place; false when it is not
	// within the time.
	bool cursorAt(long place, double timeout = 30) const
	{
		auto end = std::chrono::steady_clock::now() +
			   std::chrono::duration<double>(timeout);
		while (cursor() != place) {
			if (std::chrono::steady_clock::now() >= end)
				return false;
			std::this_thread::sleep_for(
			    std::chrono::milliseconds(50));
		}
		return true;
	}

	static constexpr long WIDTH = 160;

	void key(const std::string &name)
	{
		key(name, "");
	}

	// The program's exit status once it has ended, or -1.
	int status(double timeout = 30) const
	{
		auto end = std::chrono::steady_clock::now() +
			   std::chrono::duration<double>(timeout);
		std::string s;
		while ((s = dir_.file("status")).empty() &&
		       std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(
			    std::chrono::milliseconds(50));
		return s.empty() ? -1 : std::stoi(s);
	}

      private:
	// wine's console keeps the terminal as it found it, echoing, until
	// the program's first read of the console; then it takes the keys
	// itself, and echoes each when a read takes it.  A key typed before
	// that would be echoed twice, so the first waits for the terminal to
	// leave canonical mode.  A terminal elsewhere echoes a key once,
	// whenever the program reads it.
	void key(const std::string &a, const std::string &b)
	{
		if (!typed_ && windows()) {
			std::string tty =
			    tmux({"display-message", "-p", "#{pane_tty}"});
			tty.erase(tty.find_last_not_of('\n') + 1);
			auto end = std::chrono::steady_clock::now() +
				   std::chrono::seconds(30);
			while (canonical(tty) &&
			       std::chrono::steady_clock::now() < end)
				std::this_thread::sleep_for(
				    std::chrono::milliseconds(50));
		}
		typed_ = true;
		if (b.empty())
			tmux({"send-keys", a});
		else
			tmux({"send-keys", a, b});
	}

	static bool canonical(const std::string &tty)
	{
		termios t{};
		int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY);
		bool on = fd < 0 || tcgetattr(fd, &t) != 0 ||
			  (t.c_lflag & ICANON) != 0;
		if (fd >= 0)
			close(fd);
		return on;
	}

	static std::string trimmed(const std::string &text)
	{
		std::istringstream lines(text);
		std::string line, out;
		while (std::getline(lines, line)) {
			line.erase(line.find_last_not_of(' ') + 1);
			out += line + "\n";
		}
		while (out.size() >= 2 &&
		       out.compare(out.size() - 2, 2, "\n\n") == 0)
			out.pop_back();
		if (out == "\n")
			out.clear();
		return out;
	}

	std::string tmux(const std::vector<std::string> &args) const
	{
		harness::Options o;
		o.args = {"-u", "-S", socket(), "-f", "/dev/null"};
		o.args.insert(o.args.end(), args.begin(), args.end());
		harness::Result r = harness::run(tmux_, dir_, o);
		EXPECT_EQ(r.status, 0) << "tmux " << args[0] << ": " << r.err;
		return r.out;
	}

	std::string socket() const
	{
		return dir_.path() + "/tmux";
	}

	const harness::Scratch &dir_;
	std::string tmux_;
	int alive_ = -1; // this process's end of the watcher's FIFO
	bool typed_ = false;
};

// The shell's words for running the program under test in the terminal.
std::string command(const std::string &redirections = "")
{
	return "'" + PROGRAM + "'" + redirections;
}

// What wine's console shows for a character beyond U+FFFF, whose UTF-8
// is four bytes: a U+FFFD for each half of its surrogate pair, which it
// takes one at a time.  The pair that the program writes is checked
// through wine's trace of the console
// (CharactersBeyondTheBasicPlaneAreTypedAndShownWhole).
std::string asWineShows(std::string text)
{
	if (!windows())
		return text;
	std::string shown;
	for (size_t k = 0; k < text.size(); k++) {
		if ((static_cast<unsigned char>(text[k]) & 0xf8) != 0xf0) {
			shown += text[k];
			continue;
		}
		shown += "\xef\xbf\xbd\xef\xbf\xbd";
		k += 3;
	}
	return shown;
}

// Names in scripts of every length of UTF-8 and of every range of lead
// bytes that the names of a class have, typed at the terminal: the group
// file holds their UTF-8 bytes, as a pipe gives them, and the echo and the
// listings show each as typed.  Two bytes: Latin with accents (lead C3),
// Greek (CE, CF), Cyrillic (D0, D1), Hebrew (D7), Arabic (D8, D9) and N'Ko
// (DF, the last lead of two); three: Devanagari (E0, the first of three),
// Chinese (E4, E6) and Korean (ED, the last); four: an emoji and a musical
// symbol (F0).  Each name is as long as the one before it at least, so
// that no record keeps the tail of another.
TEST(OnATerminal, TypedNamesKeepTheirBytesAndAreShownAsTyped)
{
	const struct {
		const char *name, *typed;
		float average;
	} students[] = {
	    {"\xe6\x97\xa5\xe6\x9c\xac", "7", 7.0f},
	    {"\xe4\xb8\xad\xed\x95\x9c", "2", 2.0f},
	    {"\xdf\x92\xdf\x9e\xdf\x8f", "3.5", 3.5f},
	    {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "4", 4.0f},
	    {"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", "5", 5.0f},
	    {"\xe0\xa4\x85\xe0\xa4\x86\xe0\xa4\x87", "1", 1.0f},
	    {"\xf0\x9d\x84\x9e Clef", "6", 6.0f},
	    {"\xf0\x9f\x98\x80 Smile", "6.75", 6.75f},
	    {"\xce\x91\xce\xbb\xce\xad\xce\xbe\xce\xb7\xcf\x82", "9.25", 9.25f},
	    {"Jos\xc3\xa9 M\xc3\xbcller", "8.5", 8.5f},
	    {"\xd0\x94\xd0\xbc\xd0\xb8\xd1\x82\xd1\x80\xd0\xb8\xd0\xb9", "9.5",
	     9.5f},
	};
	const long n = std::size(students);
	harness::Scratch dir;
	Screen s(dir, command());
	ASSERT_TRUE(s.ready());
	std::string shown = COUNT + std::to_string(n) + "\n", group, listing;
	ASSERT_TRUE(s.shows(COUNT)) << s.text();
	s.type(std::to_string(n));
	for (long k = 0; k < n; k++) {
		const auto &st = students[k];
		ASSERT_TRUE(s.shows(asWineShows(shown + NAME))) << s.text();
		s.type(st.name);
		shown += NAME + st.name + "\n" + AVERAGE;
		ASSERT_TRUE(s.shows(asWineShows(shown))) << s.text();
		s.type(st.typed);
		shown += std::string(st.typed) + "\n";
		group += rec(st.name, st.average);
		listing += entry(k, st.name, st.average);
	}
	shown += CREATED + listing + ADD;
	ASSERT_TRUE(s.shows(asWineShows(shown))) << s.text();
	EXPECT_EQ(dir.file("Group.dat"), group);
	s.type("0");
	shown += "0\n" + ADDED + listing + UPDATE;
	ASSERT_TRUE(s.shows(asWineShows(shown))) << s.text();
	// The answer's line end is the key that the pause after the
	// changes waits for.
	s.type("n");
	shown += "n\n" + CHANGED + listing + SORTED;
	std::vector<long> order(static_cast<size_t>(n));
	std::iota(order.begin(), order.end(), 0);
	std::stable_sort(order.begin(), order.end(), [&](long a, long b) {
		return students[a].average > students[b].average;
	});
	long rank = 0;
	for (long k : order)
		shown += entry(rank++, students[k].name, students[k].average);
	// The last pause waits, and a terminal is told what for.
	shown += FINISH_HINT;
	ASSERT_TRUE(s.shows(asWineShows(shown))) << s.text();
	s.type("");
	EXPECT_EQ(s.status(), 0);
	EXPECT_EQ(dir.file("Group.dat"), group);
}

// Names of 59 bytes or more keep the characters that fit whole in 59
// bytes, counted in UTF-8 bytes as on every platform, whatever the
// console's units are.
TEST(OnATerminal, LongTypedNameIsCutAtACharacterBoundary)
{
	const std::string han = "\xe6\x97\xa5", e = "\xc3\xa9",
			  emoji = "\xf0\x9f\x98\x80";
	auto times = [](const std::string &c, int n) {
		std::string r;
		while (n-- > 0)
			r += c;
		return r;
	};
	const struct {
		std::string typed, kept;
	} cases[] = {
	    {"a" + times(han, 20), "a" + times(han, 19)},
	    {times(e, 30), times(e, 29)},
	    {"abc" + times(emoji, 14), "abc" + times(emoji, 14)},
	    {"ab" + times(emoji, 15), "ab" + times(emoji, 14)},
	};
	harness::Scratch dir;
	Screen s(dir, command());
	ASSERT_TRUE(s.ready());
	std::string shown = COUNT + "4\n", group, listing;
	ASSERT_TRUE(s.shows(COUNT)) << s.text();
	s.type("4");
	for (long k = 0; k < 4; k++) {
		ASSERT_TRUE(s.shows(asWineShows(shown + NAME))) << s.text();
		s.type(cases[k].typed);
		shown += NAME + cases[k].typed + "\n" + AVERAGE;
		ASSERT_TRUE(s.shows(asWineShows(shown))) << s.text();
		s.type("1");
		shown += "1\n";
		group += rec(cases[k].kept, 1.0f);
		listing += entry(k, cases[k].kept, 1.0);
	}
	shown += CREATED + listing + ADD;
	ASSERT_TRUE(s.shows(asWineShows(shown))) << s.text();
	EXPECT_EQ(dir.file("Group.dat"), group);
}

// The names of a piped dialogue are stored as the bytes that came, and
// shown at the terminal as the UTF-8 they are.  On Windows, where the
// program turns them into the console's UTF-16, a byte that is not part of
// UTF-8 is shown as U+FFFD, and is kept in the file all the same.
TEST(OnATerminal, PipedNamesAreShownAtTheTerminal)
{
	const std::string fffd = "\xef\xbf\xbd";
	const struct {
		std::string name, shown;
	} students[] = {
	    {"Bad\xff", "Bad" + fffd},
	    {"Jos\xc3\xa9", "Jos\xc3\xa9"},
	    {"Cut\xe6\x97", "Cut" + fffd + fffd},
	    {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},
	};
	harness::Scratch dir;
	std::string input = "4\n", group;
	for (const auto &st : students) {
		input += st.name + "\n2\n";
		group += rec(st.name, 2.0f);
	}
	dir.put("input", input + "0\nn\n\n\n");
	Screen s(dir, command(" <input"));
	ASSERT_TRUE(s.ready());
	EXPECT_EQ(s.status(), 0);
	EXPECT_EQ(dir.file("Group.dat"), group);
	std::string text = s.text();
	for (long k = 0; k < 4; k++) {
		if (!windows() && students[k].shown != students[k].name)
			continue;
		// The name is padded to 60 bytes by its own bytes.
		std::string line = entry(k, students[k].name, 2.0);
		line.replace(4, students[k].name.size(), students[k].shown);
		EXPECT_NE(text.find(line + "\n"), std::string::npos)
		    << line << "\nnot in\n"
		    << text;
	}
}

// At the terminal the input ends as the system has it end there: Ctrl-D
// here.  (On Windows it is Ctrl-Z and Enter, which wine's console drops
// before the program sees it: the test is left out there.)
TEST(OnATerminal, EndOfTypedInput)
{
	harness::Scratch dir;
	Screen s(dir, command());
	ASSERT_TRUE(s.ready());
	ASSERT_TRUE(s.shows(COUNT)) << s.text();
	s.type("1");
	ASSERT_TRUE(s.shows(COUNT + "1\n" + NAME)) << s.text();
	s.type("Zo\xc3\xab");
	ASSERT_TRUE(s.shows(AVERAGE)) << s.text();
	s.type("3");
	ASSERT_TRUE(s.shows(ADD)) << s.text();
	s.key("C-d");
	EXPECT_EQ(s.status(), 6);
	EXPECT_TRUE(s.shows(ADD + "\n" + END_OF_INPUT)) << s.text();
	EXPECT_EQ(dir.file("Group.dat"), rec("Zo\xc3\xab", 3.0f));
}

// A refused answer is quoted on standard error, which is the terminal too,
// as it was typed.
TEST(OnATerminal, RefusedAnswerIsQuotedAsTyped)
{
	harness::Scratch dir;
	Screen s(dir, command());
	ASSERT_TRUE(s.ready());
	ASSERT_TRUE(s.shows(COUNT)) << s.text();
	s.type("\xce\xb4\xcf\x8d\xce\xbf");
	EXPECT_TRUE(s.shows(COUNT + "\xce\xb4\xcf\x8d\xce\xbf\n" +
			    badCount("\xce\xb4\xcf\x8d\xce\xbf") + COUNT))
	    << s.text();
}

// A character beyond U+FFFF is two UTF-16 units: typed, it is stored as
// its four UTF-8 bytes, and shown, it is written as its pair.  Under wine
// the console's part of the system logs each text that the program writes
// there, which shows what wine's screen cannot.  Standard error goes to a
// file with that log, so the refusal of a count is read there: the emoji
// it quotes was typed where a console read (4096 units) ends between the
// two halves.  A terminal elsewhere takes lines of at most 4095 bytes.
TEST(OnATerminal, CharactersBeyondTheBasicPlaneAreTypedAndShownWhole)
{
	const std::string emoji = "\xf0\x9f\x98\x80";
	harness::Scratch dir;
	// The script that starts a Windows program turns wine's log off;
	// this starts it as that script does otherwise.
	Screen s(dir, windows()
			  ? "WINEDEBUG=trace+console setarch -R wine '" +
				harness::windowsProgram(PROGRAM) + "' 2>trace"
			  : command(" 2>trace"));
	ASSERT_TRUE(s.ready());
	ASSERT_TRUE(s.shows(COUNT)) << s.text();
	// The blanks are echoed before the emoji is typed: wine's console
	// reads the terminal 4096 bytes at a time, and takes a character
	// that such a read cuts for two that are not UTF-8.
	long blanks = windows() ? 4095 : 4000, before = s.cursor();
	s.press(std::string(static_cast<size_t>(blanks), ' '));
	ASSERT_TRUE(s.cursorAt(before + blanks)) << s.cursor();
	s.type(emoji);
	ASSERT_TRUE(s.shows(asWineShows(emoji + "\n" + COUNT))) << s.text();
	s.type("1");
	ASSERT_TRUE(s.shows(NAME)) << s.text();
	s.type(emoji + " Smile");
	ASSERT_TRUE(s.shows(AVERAGE)) << s.text();
	s.type("2");
	ASSERT_TRUE(s.shows(ADD)) << s.text();
	EXPECT_EQ(dir.file("Group.dat"), rec(emoji + " Smile", 2.0f));
	std::string trace = dir.file("trace");
	EXPECT_NE(trace.find(badCount(emoji)), std::string::npos) << trace;
	if (windows())
		EXPECT_NE(trace.find("0. \\d83d\\de00 Smile "),
			  std::string::npos)
		    << trace;
	else
		EXPECT_TRUE(
		    s.shows(CREATED + entry(0, emoji + " Smile", 2.0) + ADD))
		    << s.text();
}

} // namespace
