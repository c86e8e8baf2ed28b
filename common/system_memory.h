#pragma once
// What the machine can hold: a buffer that a user's value sizes is compared with it before
// it is made, so that a mistyped number is refused instead of ending in a failed
// allocation or in the machine paging for minutes.
#include <cstdint>

namespace qnw {

// The machine's physical memory in bytes (sysconf); a large figure when the system does
// not say, so that nothing is refused on a guess.
std::uint64_t PhysicalMemoryBytes();

}  // namespace qnw
