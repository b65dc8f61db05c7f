// entries: the listing entry of gradebook for every one of the 2^32 float
// bit patterns as its average, against snprintf of the format the entry
// builder stands for.  One thread per core, each a stride of the patterns.
// Prints the number of patterns, of differences and the time taken; the
// first differences are shown.  Exits 1 when any is found.
//
// The program's source is taken in whole, with its main renamed: its
// functions are all internal to it.
#define main gradebook_main
#include "../gradebook/main.cpp" // NOLINT(bugprone-suspicious-include)
#undef main

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

std::atomic<std::uint64_t> differences{0};
std::mutex shown;

void report(std::uint32_t bits, const char *want, const char *got)
{
	const std::lock_guard<std::mutex> lock(shown);

	if (differences++ < 10)
		std::printf("bits %08x: printf '%s', built '%s'\n", bits, want,
			    got);
}

void compare(std::uint32_t first, std::uint32_t stride)
{
	StudentT s{"Ada Lovelace", 0};
	char want[ENTRYMAX + 1], got[ENTRYMAX + 1];
	std::uint64_t bits;
	char *end;
	int n;

	for (bits = first; bits <= UINT32_MAX; bits += stride) {
		auto b = static_cast<std::uint32_t>(bits);
		std::memcpy(&s.average, &b, sizeof b);
		n = std::snprintf(want, sizeof want, "\n%ld. %-60.60s %7.2f",
				  static_cast<long>(b), s.name,
				  static_cast<double>(s.average));
		end = format_entry(got, static_cast<long>(b), &s);
		*end = '\0';
		if (n != end - got ||
		    std::memcmp(want, got,
				static_cast<std::size_t>(end - got)) != 0)
			report(b, want, got);
	}
}

} // namespace

int main()
{
	unsigned threads = std::max(1u, std::thread::hardware_concurrency());
	auto start = std::chrono::steady_clock::now();
	std::vector<std::thread> pool;

	for (unsigned t = 0; t < threads; t++)
		pool.emplace_back(compare, t, threads);
	for (auto &t : pool)
		t.join();
	std::chrono::duration<double> took =
	    std::chrono::steady_clock::now() - start;
	std::printf("4294967296 patterns, %llu differences, %.0f s on %u "
		    "threads\n",
		    static_cast<unsigned long long>(differences.load()),
		    took.count(), threads);
	return differences.load() == 0 ? 0 : 1;
}
