#pragma once
// What a run takes of the machine, claimed before it is taken: the memory of the buffers
// its body keeps and the bytes of every file it creates (outputs, working copies, scratch
// files), added up per filesystem. A claim beyond half of the memory the process may use,
// or beyond the space the user still has on a file's disk, is refused with three lines,
// before the buffer is made or the file created; a mistyped size then costs nothing.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qnw {

struct BudgetRefusal {
    std::string message, file, hint;
};

class RunBudget {
public:
    // A buffer of `bytes` that the body is about to make, `what` in the user's words.
    std::optional<BudgetRefusal> ClaimMemory(const std::string& what, double bytes);
    // A file of `bytes` that the run is about to create at `path`. The claims on one disk
    // add up against the free space the disk had at the run's first claim there, before the
    // run made anything on it: a file already made is counted by its claim, not once more
    // by the space it has taken since. A name claimed again (a control bitmap written at
    // every pass, a table written empty and then whole) holds only its last file: its
    // claim takes the new size in place of the one before.
    std::optional<BudgetRefusal> ClaimDisk(const std::string& path, double bytes);

    double MemoryClaimed() const;

private:
    mutable std::mutex mutex_;
    double memory_ = 0.0;
    struct DiskClaims {
        std::uint64_t device = 0;
        double freeAtFirstClaim = 0.0;
        double claimed = 0.0;
    };
    std::vector<DiskClaims> disk_;
    struct NameClaim {
        std::string name;  // as the runtime compares output names: lexically normal
        double bytes = 0.0;
    };
    std::vector<NameClaim> names_;
};

// The bytes a data file of these dimensions takes on disk: its values (floats; two-byte
// integers in the old format) and its header or companion.
double DataFileBytes(int kind, int lx, int ly, int lz, bool oldFormat = false);

// The room claims are measured against: half of the usable memory (UsableMemoryBytes), and
// the user's free space on the file's disk. A test that cannot fill a disk sets smaller
// figures here (a negative one gives the machine's back).
void SetBudgetRoomForTesting(double memoryBytes, double diskBytes);

}  // namespace qnw
