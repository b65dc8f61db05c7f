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
	std::copy(text.begin(), text.end(), ibuf);
	ipos = 0;
	ilen = text.size();
	iend = true;
	return scan_float(value) && ipos == ilen;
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

// The digit text the reader builds rounds as the whole typed number does:
// long digit strings, halfway points, numbers too small for a float (zero)
// and too large (refused).
TEST(AverageRead, RoundsAsStrtofDoes)
{
	for (int k = 0; k < 200000; k++) {
		std::string t = k % 2 ? typedNumber() : halfway();
		float got = 0, want = std::strtof(t.c_str(), nullptr);
		bool ok = scanned(t, &got);
		ASSERT_EQ(ok, !std::isinf(want)) << t;
		if (ok) {
			ASSERT_EQ(std::bit_cast<std::uint32_t>(got),
				  std::bit_cast<std::uint32_t>(want))
			    << t;
		}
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
			float got = 0, want = std::strtof(t.c_str(), nullptr);
			ASSERT_TRUE(scanned(t, &got)) << t;
			ASSERT_EQ(std::bit_cast<std::uint32_t>(got),
				  std::bit_cast<std::uint32_t>(want))
			    << t;
		}
	}
}

} // namespace
