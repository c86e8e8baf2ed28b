#include "nucleus/run_budget.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "common/system_memory.h"

namespace qnw {
namespace {

std::atomic<double> memoryRoomForTesting{-1.0};
std::atomic<double> diskRoomForTesting{-1.0};

constexpr double kMegabyte = 1024.0 * 1024.0;
constexpr double kDataFileHeaderBytes = 4096.0;  // more than any trailer or companion the formats write

std::string Megabytes(double asked, double room) {
    char text[96];
    std::snprintf(text, sizeof text, "%.0f MB asked, %.0f MB at most", std::ceil(asked / kMegabyte),
                  std::floor(room / kMegabyte));
    return text;
}

double MemoryRoom() {
    const double forced = memoryRoomForTesting.load();
    return forced >= 0.0 ? forced : static_cast<double>(UsableMemoryBytes()) * 0.5;
}

}  // namespace

std::optional<BudgetRefusal> RunBudget::ClaimMemory(const std::string& what, double bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Half of what the machine and the process's limits allow, and no more than the limits
    // leave beside what the process already holds: the buffers claimed before are made by
    // now and held, so what is left is room for this one alone.
    double room = MemoryRoom();
    if (memoryRoomForTesting.load() < 0.0)
        room = std::min(room, memory_ + static_cast<double>(MemoryLeftUnderLimits()));
    const double total = memory_ + bytes;
    // A NaN size is no size: refused like one too large.
    if (!(total <= room)) {
        return BudgetRefusal{"Too much memory asked for " + what, Megabytes(total, room),
                             "Give smaller sizes in the statement or the parameter file"};
    }
    memory_ = total;
    return std::nullopt;
}

std::optional<BudgetRefusal> RunBudget::ClaimDisk(const std::string& path, double bytes) {
    DiskRoom room;
    if (!DiskRoomFor(path, room)) return std::nullopt;  // the create itself will say why
    const double forced = diskRoomForTesting.load();
    std::lock_guard<std::mutex> lock(mutex_);
    DiskClaims* disk = nullptr;
    for (DiskClaims& d : disk_)
        if (d.device == room.device) disk = &d;
    // The disk's free space is measured once, at the first claim on it: every later one
    // would see the room the earlier files have taken already.
    const double free = disk                ? disk->freeAtFirstClaim
                        : forced >= 0.0     ? forced
                                            : static_cast<double>(room.freeBytes);
    // The runtime keeps one file per name ("./a.BMP" and "a.BMP" alike): a file written
    // again under a name the run claimed before replaces that one.
    const std::string name = std::filesystem::path(path).lexically_normal().string();
    NameClaim* earlier = nullptr;
    for (NameClaim& n : names_)
        if (n.name == name) earlier = &n;
    const double total = (disk ? disk->claimed : 0.0) - (earlier ? earlier->bytes : 0.0) + bytes;
    if (!(total <= free)) {
        char text[96];
        std::snprintf(text, sizeof text, "%.0f MB for the task's files, %.0f MB free on the disk",
                      std::ceil(total / kMegabyte), std::floor(free / kMegabyte));
        return BudgetRefusal{"Not enough disk space for the output file", path, text};
    }
    if (disk) disk->claimed = total;
    else disk_.push_back({room.device, free, total});
    if (earlier) earlier->bytes = bytes;
    else names_.push_back({name, bytes});
    return std::nullopt;
}

double RunBudget::MemoryClaimed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return memory_;
}

double DataFileBytes(int kind, int lx, int ly, int lz, bool oldFormat) {
    const double planes = kind == 3 ? static_cast<double>(lz) : 1.0;
    const double valueBytes = oldFormat ? 2.0 : 4.0;
    return static_cast<double>(lx) * static_cast<double>(ly) * planes * valueBytes + kDataFileHeaderBytes;
}

void SetBudgetRoomForTesting(double memoryBytes, double diskBytes) {
    memoryRoomForTesting.store(memoryBytes);
    diskRoomForTesting.store(diskBytes);
}

}  // namespace qnw
