#pragma once
// What the fuzz targets share: a scratch directory of their own process, the input cut
// into the files of one case, and a quiet nucleus for the statement parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qnw::fuzz {

// A line of its own that parts two files held in one input (a data file and its
// companion, a parameter file and its spare). Seeds carry it; the fuzzer keeps it.
inline constexpr std::string_view kPartBreak = "\n#=#=#\n";

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input before and after the first part break (the second part empty without one),
// and whether there was one.
struct Parts {
    std::string_view first;
    std::string_view second;
    bool split = false;
};
Parts SplitParts(std::string_view input);

// A directory made for this process (in memory when /dev/shm takes one, else under
// /tmp), removed when it ends.
const std::string& ScratchDirectory();
std::string ScratchFile(const std::string& name);
// Writes the bytes as the whole file (the process aborts when it cannot: a fuzz run that
// reads a stale file would only mislead).
void WriteScratchFile(const std::string& path, std::string_view bytes);
void RemoveScratchFile(const std::string& path);

// Sets up the nucleus once for statement parsing in the scratch directory: a fixed
// clock, no parameter-file writes, a user interface that shows nothing. Then, before
// every case, puts the task table, the log queue and the command counter back.
void ResetNucleusForCase();

}  // namespace qnw::fuzz

namespace qnw {
class TFileTable;
}

namespace qnw::fuzz {

// Reads what a task would read from open entry n: the first and last rows or spectra,
// and the first sequential spectra, through buffers no larger than a task's.
void ReadSomeValues(TFileTable& table, int n);

// Stops the run as a crash when a promise of a reader does not hold.
void Require(bool holds, const char* what);

}  // namespace qnw::fuzz
