/*
 * dealer: packs each playing card into three unsigned bit fields of one
 * 32-bit word, fills a deck of 52 such cards in suit order and prints it as
 * 52 lines, card k of the first half followed by card k of the second.
 *
 * It reads nothing and writes no file, and takes no arguments but the
 * options --help and --version, as GNU programs take them.  Its exit
 * statuses are StatusT, below.
 */

#include <getopt.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

/*
 * Windows' C library ends each line written to a stream in text mode in
 * CR LF.  Standard output and standard error are made binary there, so
 * that the lines end in LF as on every other platform; the Windows console
 * shows an LF as a new line.  The deck and the messages are ASCII, which
 * every console code page shows as it is, so the console is written as
 * bytes.
 */
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

static void set_binary_output()
{
	_setmode(_fileno(stdout), _O_BINARY);
	_setmode(_fileno(stderr), _O_BINARY);
}

/* The manual comes as a text file beside the program. */
#define DEALER_MANUAL "dealer.txt, beside dealer.exe"
#else
#define DEALER_MANUAL "man dealer"

static void set_binary_output()
{
}
#endif

/*
 * The WASI build (WebAssembly) lets the page that runs it see the deck as
 * the program stores it: lowlevel_deck_words fills a deck with the
 * program's own fillDeck and returns its address in linear memory, 52
 * 32-bit card words in deck order.  The deck lives in static storage,
 * bytes sized and aligned for 52 cards, in which fillDeck's stores create
 * the cards; a card is one 32-bit word (asserted below, beside the type).
 */
#ifdef __wasi__
static void fillDeck(struct bitCard *wDeck);

extern "C" __attribute__((export_name("lowlevel_deck_words"))) const void *
lowlevel_deck_words()
{
	alignas(std::uint32_t) static unsigned char words[52 * 4];

	fillDeck(reinterpret_cast<struct bitCard *>(words));
	return words;
}
#endif

/*
 * The release, as the newest changelog entry names it: a build of this one
 * file knows it, and the CMake build checks it against the changelog.
 */
#define LOWLEVEL_VERSION "1.2.0"

/*
 * The fields are laid out from the least significant bit up: face in bits
 * 0-3, suit in 4-5, color in 6.  Bits 7-31 are never set or read.  The
 * widths are the smallest that hold 0-12, 0-3 and 0-1.
 */
struct bitCard {
	std::uint32_t face : 4;
	std::uint32_t suit : 2;
	std::uint32_t color : 1;
};
typedef struct bitCard Card;

static_assert(sizeof(Card) == sizeof(std::uint32_t),
	      "a card is one 32-bit word");

/* The card name tables are the only globals: a field value indexes them. */
static const char *const faces[] = {"Ace",  "2",     "3",   "4", "5",
				    "6",    "7",     "8",   "9", "10",
				    "Jack", "Queen", "King"};
static const char *const suits[] = {"Heart", "Diamond", "Club", "Spade"};
static const char *const colors[] = {"red", "black"};

/*
 * The exit statuses, one for each way a run can end.  --help, the manual
 * page and the README name the same.
 */
enum StatusT {
	DONE = 0,            /* the deck, the usage or the version written */
	OUTPUTFAILED = 1,    /* standard output cannot be written */
	ARGUMENTREFUSED = 2, /* an argument it does not take */
};

enum {
	DECK = 52,
	FACES = 13,
	HALF = DECK / 2,
	QUOTEMAX = 40, /* bytes of a refused argument shown */
};

static_assert(sizeof faces / sizeof faces[0] == FACES);
static_assert(sizeof suits / sizeof suits[0] * FACES == DECK);
static_assert(sizeof colors / sizeof colors[0] * HALF == DECK);

/*
 * Position i of the deck holds face i mod 13 of suit i div 13; the first two
 * suits (hearts, diamonds) are red, the last two black.  The masks are
 * the field widths, so each store is exact and visibly so.
 */
static void fillDeck(Card *const wDeck)
{
	for (unsigned i = 0; i < DECK; i++) {
		wDeck[i].face = i % FACES & 0xFu;
		wDeck[i].suit = i / FACES & 0x3u;
		wDeck[i].color = i / HALF & 0x1u;
	}
}

static void printCard(const Card *const card)
{
	std::printf("Card:%s  Suit:%s  Color:%s   \n", faces[card->face],
		    suits[card->suit], colors[card->color]);
}

/* The two halves are walked side by side: 0, 26, 1, 27, ... 25, 51. */
static void deal(const Card *const wDeck)
{
	for (unsigned k1 = 0, k2 = HALF; k1 < HALF; k1++, k2++) {
		printCard(&wDeck[k1]);
		printCard(&wDeck[k2]);
	}
}

/*
 * A failed write is not a success: the output is checked once, at the end,
 * so that a full disk shows in the status.
 */
static bool flushed()
{
	if (std::fflush(stdout) == EOF || std::ferror(stdout)) {
		std::perror("dealer: cannot write standard output");
		return false;
	}
	return true;
}

/*
 * The bytes of the well-formed UTF-8 character that the zero-terminated s
 * begins with, or 0 when it begins with none: no overlong forms, no
 * surrogates, nothing past U+10FFFF.
 */
static std::size_t utf8_length(const unsigned char *s)
{
	unsigned lo = 0x80, hi = 0xbf;
	std::size_t len, j;

	if (s[0] >= 0xc2 && s[0] <= 0xdf)
		len = 2;
	else if (s[0] >= 0xe0 && s[0] <= 0xef)
		len = 3;
	else if (s[0] >= 0xf0 && s[0] <= 0xf4)
		len = 4;
	else
		return 0;
	if (s[0] == 0xe0)
		lo = 0xa0;
	else if (s[0] == 0xed)
		hi = 0x9f;
	else if (s[0] == 0xf0)
		lo = 0x90;
	else if (s[0] == 0xf4)
		hi = 0x8f;
	for (j = 1; j < len; j++, lo = 0x80, hi = 0xbf)
		if (s[j] < lo || s[j] > hi)
			return 0;
	return len;
}

/*
 * Refuses an argument, quoted as the user can read it back: a character
 * that prints as it was typed, and as \xHH each byte of a control character
 * (C0, DEL, the C1 controls U+0080 to U+009F) and each byte that is not
 * well-formed UTF-8, so that no escape sequence reaches the terminal.  At
 * most QUOTEMAX bytes are shown, never part of a character, then "...".
 */
static void refuse(const char *arg)
{
	static const char hex[] = "0123456789abcdef";
	const auto *s = reinterpret_cast<const unsigned char *>(arg);
	char q[QUOTEMAX * sizeof "\\xHH" + 1], *p = q;
	std::size_t k = 0, len, j;
	bool prints;

	for (; s[k] != '\0'; k += len) {
		len = s[k] < 0x80 ? 1 : utf8_length(s + k);
		prints = len == 1
			     ? s[k] >= ' ' && s[k] <= '~'
			     : len > 1 && (s[k] != 0xc2 || s[k + 1] >= 0xa0);
		len += len == 0;
		if (k + len > QUOTEMAX)
			break;
		for (j = k; j < k + len; j++) {
			if (prints) {
				*p++ = static_cast<char>(s[j]);
			} else {
				*p++ = '\\';
				*p++ = 'x';
				*p++ = hex[s[j] >> 4];
				*p++ = hex[s[j] & 0xf];
			}
		}
	}
	*p = '\0';
	std::fprintf(stderr,
		     "dealer: unexpected argument \"%s\"%s: it takes none\n"
		     "Try 'dealer --help' for more information.\n",
		     q, s[k] != '\0' ? "..." : "");
}

/* The answer to --help, or else to --version, instead of the deck. */
static void answer(bool help)
{
	if (help)
		std::fputs("Usage: dealer [OPTION]...\n"
			   "Pack each card of a 52-card deck into three bit "
			   "fields of one 32-bit word and\n"
			   "print the deck, card k of the first half followed "
			   "by card k of the second.\n"
			   "It reads nothing and writes no file.\n"
			   "\n"
			   "      --help     display this help and exit\n"
			   "      --version  output version information and "
			   "exit\n"
			   "\n"
			   "Exit status:\n"
			   " 0  if OK,\n"
			   " 1  if standard output cannot be written,\n"
			   " 2  if an argument is neither --help nor "
			   "--version.\n"
			   "\n"
			   "Full documentation: " DEALER_MANUAL "\n"
			   "Report bugs to: developers@lowlevel.invalid\n",
			   stdout);
	else
		std::fputs("dealer (lowlevel) " LOWLEVEL_VERSION "\n"
			   "Copyright (c) 2026, the lowlevel developers\n"
			   "License ISC <https://spdx.org/licenses/ISC.html>.\n"
			   "This is free software: you are free to change and "
			   "redistribute it.\n"
			   "There is NO WARRANTY, to the extent permitted by "
			   "law.\n",
			   stdout);
}

/*
 * The deck is all there is, so the only options are the two that answer
 * without it, taken as GNU programs take them: anywhere on the line, any
 * number of times, and by any unambiguous abbreviation.  --help wins, else
 * --version.  Without either, any other argument refuses the whole line,
 * the first of them named; "--" ends the options, so that what follows it
 * is such an argument.
 *
 * The leading '-' keeps the arguments where they are, an operand coming
 * back as 1, so that argv still reads as it was typed.  Nothing is taken
 * before the first argument refused, so that is the first on the line, or
 * the first after a leading "--".
 */
int main(int argc, char *argv[])
{
	static const option longopts[] = {
	    {"help", no_argument, nullptr, 'h'},
	    {"version", no_argument, nullptr, 'v'},
	    {nullptr, 0, nullptr, 0},
	};
	Card deck[DECK];
	bool help = false, version = false, other = false;
	int c;

	set_binary_output();
	opterr = 0;
	while ((c = getopt_long(argc, argv, "-", longopts, nullptr)) != -1) {
		if (c == 'h')
			help = true;
		else if (c == 'v')
			version = true;
		else
			other = true;
	}
	if (help || version) {
		answer(help);
	} else if (other || optind < argc) {
		refuse(argv[other ? 1 : optind]);
		return ARGUMENTREFUSED;
	} else {
		fillDeck(deck);
		deal(deck);
	}
	if (!flushed())
		return OUTPUTFAILED;
	return DONE;
}
