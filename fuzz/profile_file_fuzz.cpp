// A QN1 profile file read for the lz the first byte gives (the rest is the file): the
// profile always has lz values, a file that reads holds them all, and a profile written
// for that lz reads back the same for it.
#include <string>
#include <vector>

#include "fabryperot/profile_file.h"
#include "fuzz/fuzz_support.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int lz = data[0] == 255 ? -1 : data[0];
    const std::string path = fuzz::ScratchFile("profile.QN1");
    fuzz::WriteScratchFile(path, fuzz::AsText(data + 1, size - 1));
    std::vector<float> profile;
    int taken = -1;
    const bool read = ReadProfileFile(path, lz, profile, taken);
    const std::size_t expected = lz > 0 ? static_cast<std::size_t>(lz) : 0;
    fuzz::Require(profile.size() == expected, "lz values");
    fuzz::Require(taken >= 0 && static_cast<std::size_t>(taken) <= expected, "taken within lz");
    fuzz::Require(!read || static_cast<std::size_t>(taken) == expected, "a file read holds lz values");
    if (!read) return 0;

    const std::string text = ProfileFileText(profile);
    const std::string again = fuzz::ScratchFile("again.QN1");
    fuzz::Require(WriteProfileFile(again, profile), "the profile is written");
    std::vector<float> back;
    int backTaken = 0;
    fuzz::Require(ReadProfileFile(again, lz, back, backTaken), "a written profile reads for its lz");
    fuzz::Require(ProfileFileText(back) == text, "the same profile to its four digits");
    return 0;
}
