#pragma once
// What the machine can hold: a buffer that a user's value sizes is compared with it before
// it is made, so that a mistyped number is refused instead of ending in a failed
// allocation or in the machine paging for minutes. The same goes for the space a run's
// files will take on a disk.
#include <cstdint>
#include <string>

namespace qnw {

// The machine's physical memory in bytes (sysconf); a large figure when the system does
// not say, so that nothing is refused on a guess.
std::uint64_t PhysicalMemoryBytes();

// The memory this process may take: the smaller of the physical memory, its address-space
// and data-segment limits (RLIMIT_AS, RLIMIT_DATA) and the memory.max of its control
// group and the groups above it, where those can be read.
std::uint64_t UsableMemoryBytes();

// Under an address-space limit (RLIMIT_AS), every thread takes its memory from the one
// heap the process starts with. A heap of a thread's own reserves some 64 MB of address
// space at the thread's first allocation, long before it uses any of it, and the limit
// counts all of it: what the process seemed to have left then hung on which threads had
// allocated first, so a run could be refused under a limit higher than one it had passed
// under. Sharing the one heap, what the process holds is what it uses. Called first thing
// in main, before any thread exists; without such a limit it changes nothing.
void ShareOneHeapUnderAddressLimit();

// What the address-space and data-segment limits leave the process beside what it already
// holds of them (its libraries, stacks and heap count against the address space before any
// buffer is made): the smaller of the two, a large figure without limits.
std::uint64_t MemoryLeftUnderLimits();

// The space this process's user may still fill on the filesystem that holds `path` (root
// counts the blocks kept back from other users too)
// (which need not exist yet: its folder is asked), and that filesystem's device, so that
// the files a run creates on one disk are added up. False when nothing can be asked.
struct DiskRoom {
    std::uint64_t device = 0;
    std::uint64_t freeBytes = 0;
};
bool DiskRoomFor(const std::string& path, DiskRoom& room);

}  // namespace qnw
