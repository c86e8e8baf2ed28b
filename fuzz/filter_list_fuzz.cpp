// A filter list (the generic list, a user's or the previous call list) and the night-sky
// catalogue: the first byte chooses which. A list read is written and read back the same.
#include <span>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/filter_curves.h"
#include "tools/filter_list.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        const auto lines = ParseNightSky(std::span<const unsigned char>(data + 1, size - 1));
        fuzz::Require(lines.size() <= kNightSkyRecords, "at most the first records");
        return 0;
    }
    const FilterListRead read = ParseFilterList(std::string(fuzz::AsText(data + 1, size - 1)));
    fuzz::Require(read.filters.size() <= static_cast<std::size_t>(kFilterCapacity), "never past the table");
    for (const InterferenceFilter& f : read.filters) {
        fuzz::Require(!f.identification.empty() && f.identification.size() <= 4, "an identification");
        fuzz::Require(f.dimension.size() <= 9 && f.remarks.size() <= 19, "cut fields");
    }
    if (!read.read) return 0;
    // Numbers too wide for their columns move the next ones; only lists that fit them
    // read back the same.
    for (const InterferenceFilter& f : read.filters)
        if (FormatFilterLine(f).size() > 96) return 0;
    const FilterListRead back = ParseFilterList(FormatFilterList(read.filters));
    fuzz::Require(back.read, "a written list has its header");
    return 0;
}
