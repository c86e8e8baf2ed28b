/*
 * Estimates how much memory the process may use and how much disk space a file's folder offers.
 * Each memory estimate starts from a large figure, the physical memory or half the 64-bit range,
 * and passes by reference through helpers that can only lower it, so an absent or unreadable limit
 * leaves it unchanged. UsableMemoryBytes applies whole limits, while MemoryLeftUnderLimits first
 * subtracts what the process already holds.
 */
#include "common/system_memory.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <fstream>
#include <limits>

namespace qnw {

std::uint64_t PhysicalMemoryBytes() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for an unknown value; the huge result then leaves the limits to decide.
    if (pages <= 0 || pageSize <= 0) return std::numeric_limits<std::uint64_t>::max() / 2;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

namespace {

// The pages the process holds, as /proc/self/statm counts them: its whole address space
// (field 0) or its data segment and stack (field 5); 0 when that cannot be read.
std::uint64_t HeldBytes(int field) {
    std::ifstream in("/proc/self/statm");
    std::uint64_t pages = 0;
    // Each pass overwrites `pages`, so the last field read is kept: 1000 pages of 4096 bytes give
    // 4096000.
    for (int i = 0; i <= field; ++i)
        if (!(in >> pages)) return 0;
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    return pageSize > 0 ? pages * static_cast<std::uint64_t>(pageSize) : 0;
}

void LowerToLimitLeft(std::uint64_t& bytes, int resource, int heldField) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    const std::uint64_t held = HeldBytes(heldField);
    // The subtraction is unsigned, so a process at or over its limit must get 0; a limit of 8 GB
    // with 3 GB held leaves 5 GB.
    bytes = std::min<std::uint64_t>(bytes, limit.rlim_cur > held ? limit.rlim_cur - held : 0);
}

void LowerToLimit(std::uint64_t& bytes, int resource) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    bytes = std::min<std::uint64_t>(bytes, limit.rlim_cur);
}

// A limit file of a control group: a number of bytes, or "max" (no limit).
void LowerToFile(std::uint64_t& bytes, const std::string& path) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word) || word.empty() || word[0] < '0' || word[0] > '9') return;
    try {
        // stoull throws on a number beyond 64 bits; the empty catch then leaves `bytes` as it was.
        bytes = std::min<std::uint64_t>(bytes, std::stoull(word));
    } catch (...) {
    }
}

// The memory.max of the process's group and of every group above it (cgroup v2), or the
// memory controller's limit (cgroup v1).
void LowerToControlGroups(std::uint64_t& bytes) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // The line "4:memory:/a" splits into controllers "memory" and group "/a"; the cgroup v2
        // line "0::/a/b" has empty controllers.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string group = line.substr(second + 1);
        if (controllers.empty()) {
            for (;;) {
                LowerToFile(bytes, "/sys/fs/cgroup" + group + "/memory.max");
                if (group.empty() || group == "/") break;
                const std::size_t slash = group.find_last_of('/');
                // "/a/b" is followed by "/a", then by the empty group, which reads the top
                // directory's file and ends the loop.
                group = slash == 0 || slash == std::string::npos ? std::string() : group.substr(0, slash);
            }
        } else if (controllers.find("memory") != std::string::npos) {
            LowerToFile(bytes, "/sys/fs/cgroup/memory" + group + "/memory.limit_in_bytes");
        }
    }
}

}  // namespace

std::uint64_t UsableMemoryBytes() {
    std::uint64_t bytes = PhysicalMemoryBytes();
    LowerToLimit(bytes, RLIMIT_AS);
    LowerToLimit(bytes, RLIMIT_DATA);
    LowerToControlGroups(bytes);
    return bytes;
}

void ShareOneHeapUnderAddressLimit() {
#if defined(__GLIBC__)
    struct rlimit limit {};
    // Each glibc arena reserves address space of its own, which many threads could use up under a
    // limit; without one the arenas stay.
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    (void)::mallopt(M_ARENA_MAX, 1);
#endif
}

std::uint64_t MemoryLeftUnderLimits() {
    std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max() / 2;
    LowerToLimitLeft(bytes, RLIMIT_AS, 0);
    LowerToLimitLeft(bytes, RLIMIT_DATA, 5);
    return bytes;
}

bool DiskRoomFor(const std::string& path, DiskRoom& room) {
    const std::size_t slash = path.find_last_of('/');
    // "cube.dat" gives ".", "/cube.dat" gives "/" and "/data/cube.dat" gives "/data"; only the
    // folder is queried, so the file need not exist yet.
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0                ? std::string("/")
                                                           : path.substr(0, slash);
    struct statvfs fs {};
    struct stat st {};
    if (::statvfs(folder.c_str(), &fs) != 0 || ::stat(folder.c_str(), &st) != 0) return false;
    room.device = static_cast<std::uint64_t>(st.st_dev);
    // Root may write into the blocks the file system keeps back from other users.
    const auto blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    // statvfs counts free blocks in units of f_frsize, not f_bsize.
    room.freeBytes = static_cast<std::uint64_t>(blocks) * static_cast<std::uint64_t>(fs.f_frsize);
    return true;
}

}  // namespace qnw
