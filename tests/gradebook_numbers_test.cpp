// The program's own number texts against the C library's: a listing entry
// against snprintf of the format it replaces, and a typed average against
// strtof of the whole typed text.
//
// gradebook is one source file whose functions are all internal to it, so
// the test takes that file in whole, with its main renamed; nothing of the
// program has to move into a header for the test's sake.
#define main gradebook_main
#include "main.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{

// One generator with a fixed seed for the whole file: a failure repeats.
std::mt19937 &generator()
{
	static std::mt19937 g(20261222); // NOLINT(cert-msc32-c,cert-msc51-cpp)
	return g;
}

std::uint32_t random32()
{
	return static_cast<std::uint32_t>(generator()());
}

int pick(int n)
{
	return std::uniform_int_distribution<int>(0, n - 1)(generator());
}

float fromBits(std::uint32_t bits)
{
	float f;
	std::memcpy(&f, &bits, sizeof f);
	return f;
}

std::string printfEntry(long k, const StudentT &s)
{
	char buf[ENTRYMAX + 1];
	int n = std::snprintf(buf, sizeof buf, "\n%ld. %-60.60s %7.2f", k,
			      s.name, static_cast<double>(s.average));
	if (n < 0)
		return "";
	return {buf, static_cast<size_t>(n)};
}

std::string builtEntry(long k, const StudentT &s)
{
	char buf[ENTRYMAX];
	return {buf, format_entry(buf, k, &s)};
}

// Every exponent with both signs and the mantissa's ends; NaNs with
// payloads, quiet and signalling, of both signs; the infinities, the zeros
// and the largest and smallest values; and the ties of two decimals,
// the odd multiples of 1/8, with their neighbours.
std::vector<float> averages()
{
	std::vector<float> v;
	for (std::uint32_t sign = 0; sign < 2; sign++)
		for (std::uint32_t e = 0; e < 256; e++)
			for (std::uint32_t m :
			     {0u, 1u, 0x400000u, 0x7fffffu, 0x12345u})
				v.push_back(fromBits(sign << 31 | e << 23 | m));
	for (std::uint32_t payload : {1u, 0x200000u, 0x3fffffu, 0x400001u})
		for (std::uint32_t sign = 0; sign < 2; sign++)
			v.push_back(
			    fromBits(sign << 31 | 0x7f800000u | payload));
	for (float f : {std::numeric_limits<float>::max(),
			std::numeric_limits<float>::min(),
			std::numeric_limits<float>::denorm_min(), 0.005f,
			-0.005f, -0.001f, 9999.995f, 99999.99f})
		for (float g : {f, -f})
			v.push_back(g);
	for (int k = 0; k < 100000; k++) {
		auto j = static_cast<float>(2 * (random32() % (1u << 22)) + 1);
		float tie = j / 8;
		for (float f : {tie, std::nextafter(tie, 0.0f),
				std::nextafter(tie, 1e30f)})
			v.push_back(random32() % 2 ? f : -f);
	}
	for (int k = 0; k < 1000000; k++)
		v.push_back(fromBits(random32()));
	return v;
}

TEST(ListingEntry, IsWhatPrintfMakes)
{
	const std::string names[] = {"", "Ada Lovelace", "Bo",
				     std::string(NAMELEN - 1, 'n')};
	StudentT s{};
	long k = 0;

	for (float f : averages()) {
		std::strncpy(s.name, names[k % 4].c_str(), NAMELEN);
		s.average = f;
		k = k * 7 + static_cast<long>(random32() % 1000);
		k %= std::numeric_limits<long>::max() / 8;
		ASSERT_EQ(builtEntry(k, s), printfEntry(k, s))
		    << "average bits " << std::hex
		    << std::bit_cast<std::uint32_t>(f);
	}
}

// The average of a record to change is shown as printf's "%f" shows it.
TEST(CurrentAverage, IsWhatPrintfMakes)
{
	char want[AVGMAX + 1], got[AVGMAX];

	for (float f : averages()) {
		int n = std::snprintf(want, sizeof want, "%f",
				      static_cast<double>(f));
		ASSERT_EQ(std::string(got, format_fixed(got, f, 6)),
			  std::string(want, static_cast<std::size_t>(n)))
		    << "average bits " << std::hex
		    << std::bit_cast<std::uint32_t>(f);
	}
}

// A name field with no zero byte stops at its 60 bytes; the largest and
// smallest positions keep their digits.
TEST(ListingEntry, StopsAtTheNameField)
{
	BufferT b{};
	std::memset(b.stud.name, 'x', NAMELEN);
	b.stud.average = 7.5f;
	for (long k : {0L, 9L, 10L, std::numeric_limits<long>::max(),
		       std::numeric_limits<long>::min()})
		EXPECT_EQ(builtEntry(k, b.stud), printfEntry(k, b.stud)) << k;
}

// Reads text as the average's answer, the whole of standard input.
bool scanned(const std::string &text, float *value)
{
	con = ConsoleT{};
	std::copy(text.begin(), text.end(), con.ibuf);
	con.ilen = text.size();
	con.iend = true;
	return scan_float(value) && con.ipos == con.ilen;
}

// Some digits, now and then a long run of them, zeros often among them.
std::string digits()
{
	int n = pick(6) == 0 ? pick(300) : pick(12);
	std::string d;
	for (int k = 0; k < n; k++)
		d += static_cast<char>('0' + (pick(3) == 0 ? 0 : pick(10)));
	return d;
}

// A number as a user may type it: sign, digits, point, exponent.
std::string typedNumber()
{
	std::string t = pick(3) == 0 ? "-" : pick(4) == 0 ? "+" : "";
	std::string whole = digits(), part = digits();
	if (whole.empty() && part.empty())
		whole = "0";
	t += whole;
	if (pick(2) || whole.empty())
		t += "." + part;
	if (pick(2)) {
		const char *signs[] = {"", "+", "-"};
		t += std::string(pick(2) ? "e" : "E") + signs[pick(3)] +
		     std::to_string(pick(90));
	}
	return t;
}

// The exact value halfway between two neighbouring floats, a double's step
// above or below it, or past it only in a digit far beyond the kept ones.
std::string halfway()
{
	std::uint32_t bits = random32() & 0x7f7fffffu;
	double mid = (static_cast<double>(fromBits(bits)) +
		      static_cast<double>(fromBits(bits + 1))) /
		     2;
	char buf[400];
	int way = pick(4);
	if (way < 2)
		mid = std::nextafter(mid, way == 0 ? 0.0 : 1e300);
	std::snprintf(buf, sizeof buf, "%.160e", mid);
	std::string t = buf;
	if (way == 3)
		t.insert(t.find('e'), std::string(250, '0') + "1");
	return t;
}

// The typed text read as the average, against strtof of the whole text.
void expectAsStrtof(const std::string &t)
{
	float got = 0, want = std::strtof(t.c_str(), nullptr);
	bool ok = scanned(t, &got);
	ASSERT_EQ(ok, !std::isinf(want)) << t;
	if (ok) {
		ASSERT_EQ(std::bit_cast<std::uint32_t>(got),
			  std::bit_cast<std::uint32_t>(want))
		    << t;
	}
}

// The digit text the reader builds rounds as the whole typed number does:
// long digit strings, halfway points, numbers too small for a float (zero)
// and too large (refused).
TEST(AverageRead, RoundsAsStrtofDoes)
{
	for (int k = 0; k < 200000; k++) {
		ASSERT_NO_FATAL_FAILURE(
		    expectAsStrtof(k % 2 ? typedNumber() : halfway()));
	}
}

// The averages people type, up to ten digits with up to three decimals,
// are rounded without strtof: every such number of up to five digits, and
// random ones of up to ten, among them the halfway points above 2^24.
TEST(AverageRead, ShortDecimalsRoundAsStrtofDoes)
{
	std::vector<std::string> texts;
	for (std::uint32_t n = 1; n < 100000; n++)
		texts.push_back(std::to_string(n));
	for (int k = 0; k < 200000; k++)
		texts.push_back(std::to_string(random32() >> pick(32)));
	for (std::uint32_t n = (1u << 24) - 10; n < (1u << 24) + 200; n++)
		texts.push_back(std::to_string(n));
	for (const std::string &digits : texts) {
		for (std::size_t k = 0; k <= 3 && k < digits.size(); k++) {
			std::string t = digits;
			t.insert(t.size() - k, ".");
			ASSERT_NO_FATAL_FAILURE(expectAsStrtof(t));
		}
	}
}

// The digits of a number that a 64-bit whole number holds only modulo
// 2^64, made so that the first len of them, accumulated with wrapping as
// 10 * m + digit, leave low, at most UINT32_MAX: a reader that let the
// wrapped value stand for them would take it for a short number.  The
// first digit is never zero.  len is 20 or more.
std::string wrappingDigits(std::size_t len, std::uint32_t low)
{
	auto wrapped = [](const std::string &d) {
		std::uint64_t m = 0;
		for (char c : d)
			m = m * 10 + static_cast<unsigned>(c - '0');
		return m;
	};
	// Twenty digits after a head hold any value below 2^64.  Twenty
	// digits in all are a leading 1 and nineteen that hold
	// 2^64 - 10^19 + low, which is below 10^19: the number 2^64 + low.
	std::string head = "1";
	std::size_t tail = 19;
	if (len > 20) {
		head = std::string(1, static_cast<char>('1' + pick(9)));
		while (head.size() < len - 20)
			head += static_cast<char>('0' + pick(10));
		tail = 20;
	}
	std::uint64_t scale = wrapped("1" + std::string(tail, '0'));
	std::uint64_t rest = low - wrapped(head) * scale;
	std::string digits = std::to_string(rest);
	return head + std::string(tail - digits.size(), '0') + digits;
}

// The typed texts of the number of digits d over 10^k, k from 0 to 3:
// with leading zeros and the point among the digits; with the point moved
// anywhere, after zeros behind it, or before zeros after the digits (which
// are digits too), and an exponent that brings it back; with a negative
// exponent alone.
std::vector<std::string> overTensOf(const std::string &d, int k)
{
	auto n = static_cast<long>(d.size());
	long at = static_cast<long>(pick(static_cast<int>(n) + 1));
	std::string zeros(static_cast<std::size_t>(pick(4)), '0');
	auto z = static_cast<long>(zeros.size());
	std::string point = zeros + d;
	point.insert(static_cast<std::size_t>(z + n - k), ".");
	std::string moved = d;
	moved.insert(static_cast<std::size_t>(at), ".");
	return {
	    point,
	    moved + "e" + std::to_string(n - at - k),
	    "0." + zeros + d + "e" + std::to_string(n + z - k),
	    d + "." + zeros + "e" + std::to_string(z - k),
	    d + "e-" + std::to_string(k),
	};
}

// A number of more digits than 64 bits hold, over 10^k with k from 0 to 3,
// is rounded as strtof rounds it, whichever value the digits would leave in
// a 64-bit whole number: from twenty digits, where 2^64 is passed first,
// to past the kept ones, with more digits after those that wrap.
TEST(AverageRead, DigitsPastSixtyFourBitsRoundAsStrtofDoes)
{
	for (int j = 0; j < 20000; j++) {
		std::size_t len = 20 + static_cast<std::size_t>(
					   pick(8) == 0 ? pick(220) : pick(25));
		std::size_t wraps =
		    len -
		    static_cast<std::size_t>(
			pick(3) == 0 ? pick(static_cast<int>(len) - 19) : 0);
		std::uint32_t low =
		    pick(4) == 0   ? static_cast<std::uint32_t>(pick(10))
		    : pick(4) == 0 ? std::numeric_limits<std::uint32_t>::max() -
					 static_cast<std::uint32_t>(pick(10))
				   : random32();
		std::string d = wrappingDigits(wraps, low);
		for (std::size_t n = wraps; n < len; n++)
			d += static_cast<char>('0' + pick(10));
		for (const std::string &t : overTensOf(d, pick(4)))
			ASSERT_NO_FATAL_FAILURE(
			    expectAsStrtof((pick(3) == 0 ? "-" : "") + t));
	}
}

// A short number just below a power of two, over 10^k with k from 0 to 3,
// may round up to that power: its mantissa, all ones, carries into the
// exponent.  Every power of two that a short number reaches so, from 2^16
// with three decimals to 2^32 with none, the top of the range, is
// approached from the numbers that round down to the float below it,
// through the halfway point (a tie, which rounds to the even power), to
// the power itself and past it.
TEST(AverageRead, RoundingUpToAPowerOfTwoCarriesIntoTheExponent)
{
	const std::uint64_t top = std::numeric_limits<std::uint32_t>::max();
	std::uint64_t ten = 1;
	for (int k = 0; k <= 3; k++, ten *= 10) {
		for (int p = 0; p <= 32; p++) {
			// n / 10^k rounds up to 2^p from halfway to the
			// float below it, half a step of 2^(p - 24) down.
			std::uint64_t power = ten << p;
			double halfway =
			    static_cast<double>(power) -
			    std::ldexp(static_cast<double>(ten), p - 25);
			auto from =
			    static_cast<std::uint64_t>(std::ceil(halfway));
			if (from > top || from == power)
				continue;
			std::vector<std::uint64_t> ns;
			for (std::uint64_t d = 0; d < 4; d++)
				for (std::uint64_t n :
				     {from - d - 1, from + d, power - d - 1,
				      power + d})
					ns.push_back(n);
			for (int j = 0; j < 20; j++)
				ns.push_back(from +
					     random32() % (power - from));
			for (std::uint64_t n : ns) {
				if (n == 0 || n > top)
					continue;
				std::string d = std::to_string(n);
				if (d.size() <= static_cast<std::size_t>(k))
					continue;
				std::string t = d;
				t.insert(t.size() - static_cast<std::size_t>(k),
					 ".");
				ASSERT_NO_FATAL_FAILURE(expectAsStrtof(t));
				ASSERT_NO_FATAL_FAILURE(expectAsStrtof(
				    d + "e-" + std::to_string(k)));
			}
		}
	}
}

} // namespace
