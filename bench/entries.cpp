// entries: the listing entry of gradebook for every one of the 2^32 float
// bit patterns as its average, and the average as a record to change shows
// it, against snprintf of the formats they stand for ("\n%ld. %-60.60s
// %7.2f" and "%f").  One thread per core, each a stride of the patterns.
// Prints the number of patterns, of differences and the time taken; the
// first differences are shown.  Exits 1 when any is found.  It takes no
// argument: --help or -h prints the usage line, anything else is refused
// with it and status 2, before the sweep would take every core for
// minutes.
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

/* The n bytes printf made for pattern bits, against those built up to end. */
void expect(std::uint32_t bits, const char *want, int n, char *got, char *end)
{
	*end = '\0';
	if (n != end - got ||
	    std::memcmp(want, got, static_cast<std::size_t>(end - got)) != 0)
		report(bits, want, got);
}

void compare(std::uint32_t first, std::uint32_t stride)
{
	StudentT s{"Ada Lovelace", 0};
	char want[ENTRYMAX + 1], got[ENTRYMAX + 1];
	std::uint64_t bits;
	int n;

	for (bits = first; bits <= UINT32_MAX; bits += stride) {
		auto b = static_cast<std::uint32_t>(bits);
		std::memcpy(&s.average, &b, sizeof b);
		n = std::snprintf(want, sizeof want, "\n%ld. %-60.60s %7.2f",
				  static_cast<long>(b), s.name,
				  static_cast<double>(s.average));
		expect(b, want, n, got,
		       format_entry(got, static_cast<long>(b), &s));
		n = std::snprintf(want, sizeof want, "%f",
				  static_cast<double>(s.average));
		expect(b, want, n, got, format_fixed(got, s.average, 6));
	}
}

/*
 * The arguments, as bench/run checks its own: help ends the program with
 * status 0, anything else with 2, and the sweep runs only without any.
 */
void check_arguments(int argc, char *argv[])
{
	static const char usage[] =
	    "usage: entries (no arguments): gradebook's listing entry and "
	    "current average against snprintf for all 2^32 float bit "
	    "patterns on one thread per core, about 6 minutes on 15 cores; "
	    "scales with the cores\n";

	for (int k = 1; k < argc; k++) {
		if (std::strcmp(argv[k], "--help") == 0 ||
		    std::strcmp(argv[k], "-h") == 0) {
			std::fputs(usage, stdout);
			std::exit(0);
		}
		std::fprintf(stderr, "entries: takes no argument: '%s'\n",
			     argv[k]);
		std::fputs(usage, stderr);
		std::exit(2);
	}
}

} // namespace

int main(int argc, char *argv[])
{
	check_arguments(argc, argv);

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
