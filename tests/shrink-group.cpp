// A library preloaded into gradebook that makes Group.dat shorter while
// the sort copies it, as another run in the same directory would by
// creating it anew: once the first write to SortedGroup.dat has stored
// its bytes, Group.dat in the working directory is cut to the length that
// SHRINK_GROUP_TO gives, in bytes.  Every other call is the C library's.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

bool isSortedFile(int fd)
{
	const std::string tail = "/SortedGroup.dat";
	char target[4096];
	std::string link = "/proc/self/fd/" + std::to_string(fd);
	ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
	if (n <= 0)
		return false;
	std::string path(target, static_cast<size_t>(n));
	return path.size() >= tail.size() &&
	       path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// The C library's header names the parameters in its own reserved words.
// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t write(int fd, const void *buf, size_t nr)
{
	using Write = ssize_t (*)(int, const void *, size_t);
	static const auto next =
	    reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
	static bool done = false;
	ssize_t n = next(fd, buf, nr);
	const char *to = std::getenv("SHRINK_GROUP_TO");
	if (!done && n > 0 && to != nullptr && isSortedFile(fd)) {
		char *end = nullptr;
		long length = std::strtol(to, &end, 10);
		done = true;
		if (end == to || *end != '\0' ||
		    truncate("Group.dat", length) != 0)
			std::abort();
	}
	return n;
}
