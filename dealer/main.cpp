/*
 * dealer: packs each playing card into three unsigned bit fields of one
 * 32-bit word, fills a deck of 52 such cards in suit order and prints it as
 * 52 lines, card k of the first half followed by card k of the second.
 *
 * It reads nothing and writes no file.  It ends with status 0, or with 1
 * when standard output cannot be written.
 */

#include <cstdint>
#include <cstdio>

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

enum { DECK = 52, FACES = 13, HALF = DECK / 2 };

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
 * A failed write of the deck is not a success: the output is checked once,
 * at the end, so that a full disk shows in the status.
 */
int main()
{
	Card deck[DECK];

	fillDeck(deck);
	deal(deck);
	if (std::fflush(stdout) == EOF || std::ferror(stdout)) {
		std::perror("dealer: cannot write standard output");
		return 1;
	}
	return 0;
}
