/*
 * gradebook's Windows console, taken in by main.cpp after sequence_length:
 * a standard stream that is a console is read and written in UTF-16, not
 * through its code page, which holds few of the characters a name may
 * have, so that the program sees the UTF-8 of every other platform.
 */
#include <io.h>

/*
 * The console's part of the system's interface: windows.h would bring it
 * with macros that clash with the program's names (TRUE and FALSE).
 */
extern "C" {
__declspec(dllimport) int __stdcall GetConsoleMode(void *console,
						   unsigned long *mode);
__declspec(dllimport) int __stdcall ReadConsoleW(void *console, void *buf,
						 unsigned long nr,
						 unsigned long *got,
						 void *control);
__declspec(dllimport) int __stdcall WriteConsoleW(void *console,
						  const void *buf,
						  unsigned long nr,
						  unsigned long *put,
						  void *reserved);
}

enum {
	CONSOLELEN = 4096,      /* UTF-16 units of one console read */
	REPLACEMENT = 0xfffd,   /* what stands for a byte that is not UTF-8 */
	SURROGATES = 0xd800,    /* the first of the surrogate halves */
	LOWSURROGATES = 0xdc00, /* the first low half */
	SURROGATESEND = 0xe000, /* past the last low half */
	CTRLZ = 0x1a,           /* ends the input typed at a console */
};

/*
 * All that the console's part changes, as con holds the rest.  Typed CR LF
 * is handed over as LF, as in text mode; a CR or a pair's first half at a
 * read's end waits for the next; Ctrl-Z ends the input, as it ends a text
 * file.  A character that a write ends inside waits for the next write.
 */
struct WinConsoleT {
	bool asked[3];   /* whether a standard stream was asked about yet */
	void *handle[3]; /* its console's handle, null when it is none */
	wchar_t units[CONSOLELEN]; /* the UTF-16 units of one console read */
	unsigned char typed[CONSOLELEN * 3 + 4]; /* those units as UTF-8 */
	std::size_t typedPos, typedLen; /* typed[typedPos..typedLen): waiting */
	std::uint32_t highHalf; /* a first half waiting for its second, or 0 */
	bool crWaiting;         /* a CR waiting to see whether an LF follows */
	bool ctrlZ;             /* a Ctrl-Z was typed: the input has ended */
	unsigned char held[3][3]; /* the start of a character cut by a write */
	std::size_t heldLen[3];
};

static WinConsoleT wcon;

/* The system's handle of a standard stream that is a console, or null. */
static void *console(int fd)
{
	unsigned long mode;
	void *h;

	if (fd < 0 || fd > 2)
		return nullptr;
	if (!wcon.asked[fd]) {
		wcon.asked[fd] = true;
		h = reinterpret_cast<void *>(_get_osfhandle(fd));
		if (GetConsoleMode(h, &mode))
			wcon.handle[fd] = h;
	}
	return wcon.handle[fd];
}

/* Puts the UTF-8 of code point cp at p and returns the end of it. */
static unsigned char *put_utf8(unsigned char *p, std::uint32_t cp)
{
	if (cp < 0x80) {
		*p++ = static_cast<unsigned char>(cp);
	} else if (cp < 0x800) {
		*p++ = static_cast<unsigned char>(0xc0 | cp >> 6);
		*p++ = static_cast<unsigned char>(0x80 | (cp & 0x3f));
	} else if (cp < 0x10000) {
		*p++ = static_cast<unsigned char>(0xe0 | cp >> 12);
		*p++ = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3f));
		*p++ = static_cast<unsigned char>(0x80 | (cp & 0x3f));
	} else {
		*p++ = static_cast<unsigned char>(0xf0 | cp >> 18);
		*p++ = static_cast<unsigned char>(0x80 | (cp >> 12 & 0x3f));
		*p++ = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3f));
		*p++ = static_cast<unsigned char>(0x80 | (cp & 0x3f));
	}
	return p;
}

/*
 * Turns the n units of one console read into typed text.  A surrogate
 * half without its other half becomes U+FFFD.
 */
static void take_typed(const wchar_t *w, unsigned long n)
{
	unsigned char *p = wcon.typed;
	std::uint32_t u;

	for (unsigned long k = 0; k < n && !wcon.ctrlZ; k++) {
		u = static_cast<std::uint16_t>(w[k]);
		if (wcon.highHalf != 0) {
			if (u >= LOWSURROGATES && u < SURROGATESEND) {
				u = 0x10000 +
				    ((wcon.highHalf - SURROGATES) << 10) +
				    (u - LOWSURROGATES);
				p = put_utf8(p, u);
				wcon.highHalf = 0;
				continue;
			}
			p = put_utf8(p, REPLACEMENT);
			wcon.highHalf = 0;
		}
		if (wcon.crWaiting && u != '\n')
			*p++ = '\r';
		wcon.crWaiting = false;
		if (u == CTRLZ)
			wcon.ctrlZ = true;
		else if (u == '\r')
			wcon.crWaiting = true;
		else if (u >= SURROGATES && u < LOWSURROGATES)
			wcon.highHalf = u;
		else if (u >= LOWSURROGATES && u < SURROGATESEND)
			p = put_utf8(p, REPLACEMENT);
		else
			p = put_utf8(p, u);
	}
	wcon.typedPos = 0;
	wcon.typedLen = static_cast<std::size_t>(p - wcon.typed);
}

static ssize_t read_console(void *h, void *buf, std::size_t nr)
{
	unsigned long n;

	while (wcon.typedPos == wcon.typedLen) {
		if (wcon.ctrlZ)
			return 0;
		if (!ReadConsoleW(h, wcon.units, CONSOLELEN, &n, nullptr)) {
			errno = EIO;
			return -1;
		}
		if (n == 0)
			return 0;
		take_typed(wcon.units, n);
	}
	if (nr > wcon.typedLen - wcon.typedPos)
		nr = wcon.typedLen - wcon.typedPos;
	std::memcpy(buf, wcon.typed + wcon.typedPos, nr);
	wcon.typedPos += nr;
	return static_cast<ssize_t>(nr);
}

/* Writes all n units of w to the console h. */
static bool put_console(void *h, const wchar_t *w, std::size_t n)
{
	unsigned long put;

	for (; n; n -= put, w += put) {
		if (!WriteConsoleW(h, w, static_cast<unsigned long>(n), &put,
				   nullptr) ||
		    put == 0) {
			errno = EIO;
			return false;
		}
	}
	return true;
}

/*
 * Shows nr bytes of UTF-8 on the console h of standard stream fd.  A
 * character that the bytes end in the middle of waits for the rest of it
 * in the next write; each byte that is not part of well-formed UTF-8 is
 * shown as U+FFFD.
 */
static ssize_t write_console(int fd, void *h, const void *buf, std::size_t nr)
{
	const auto *p = static_cast<const unsigned char *>(buf);
	std::size_t nh = wcon.heldLen[fd], m = nh + nr, k, len, j;
	unsigned char rest[3];
	wchar_t w[CONSOLELEN + 2];
	std::size_t nw = 0;
	std::uint32_t cp;
	bool cut;
	auto at = [&](std::size_t i) -> int {
		return i < nh ? wcon.held[fd][i] : p[i - nh];
	};

	for (k = 0; k < m; k += len) {
		cp = static_cast<std::uint32_t>(at(k));
		len = 1;
		if (cp >= 0x80) {
			cut = false;
			len = sequence_length(at(k), [&](std::size_t i) {
				if (k + i < m)
					return at(k + i);
				cut = true;
				return EOF;
			});
			if (cut)
				break;
			if (len == 1)
				cp = REPLACEMENT;
			else
				cp &= 0x7fu >> len;
			for (j = 1; j < len; j++)
				cp = cp << 6 |
				     (static_cast<std::uint32_t>(at(k + j)) &
				      0x3f);
		}
		if (cp >= 0x10000) {
			cp -= 0x10000;
			w[nw++] = static_cast<wchar_t>(SURROGATES + (cp >> 10));
			cp = LOWSURROGATES + (cp & 0x3ff);
		}
		w[nw++] = static_cast<wchar_t>(cp);
		if (nw >= CONSOLELEN) {
			if (!put_console(h, w, nw))
				return -1;
			nw = 0;
		}
	}
	for (j = 0; k + j < m; j++)
		rest[j] = static_cast<unsigned char>(at(k + j));
	std::memcpy(wcon.held[fd], rest, j);
	wcon.heldLen[fd] = j;
	if (!put_console(h, w, nw))
		return -1;
	return static_cast<ssize_t>(nr);
}

/* The program's read and write; its counts fit the C library's unsigned. */
static ssize_t read(int fd, void *buf, std::size_t nr)
{
	if (void *h = console(fd))
		return read_console(h, buf, nr);
	return _read(fd, buf, static_cast<unsigned>(nr));
}

static ssize_t write(int fd, const void *buf, std::size_t nr)
{
	if (void *h = console(fd))
		return write_console(fd, h, buf, nr);
	return _write(fd, buf, static_cast<unsigned>(nr));
}
