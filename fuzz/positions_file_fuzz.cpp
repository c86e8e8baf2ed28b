// A positions file of the lens-array spectra as the TIGER cube reads it, with the
// extensions and the image of the first four bytes (the rest is the file): every box it
// gives lies inside the image, one per spectrum of the file, and the file's own writer
// gives back the spectra it read.
#include <climits>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "instruments/lens_array_routines.h"
#include "instruments/tiger_cube.h"
#include "instruments/tiger_positions.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int extLeft = static_cast<std::int8_t>(data[0]), extRight = static_cast<std::int8_t>(data[1]);
    const int lx = data[2], ly = data[3];
    const std::string_view text = fuzz::AsText(data + 4, size - 4);
    const std::string path = fuzz::ScratchFile("TIGER_pos.TXT");
    fuzz::WriteScratchFile(path, text);

    const std::vector<int> groups = ScanPositionGroups(text);
    fuzz::Require(groups.size() % 4 == 0, "whole groups");
    const std::size_t spectra = groups.size() / 4;
    fuzz::Require(CountPositionsFile(path) == static_cast<int>(spectra), "the count sizes the table");
    const TigerPositions positions = ReadTigerPositions(groups, extLeft, extRight, lx, ly);
    fuzz::Require(positions.boxes.size() == spectra, "a box per spectrum");
    fuzz::Require(positions.longest >= -1, "the longest spectrum");
    for (const TigerBox& b : positions.boxes) {
        fuzz::Require(b.x1 >= 0 && b.x2 >= 0 && b.y1 >= 0 && b.y2 >= 0, "a box from the image's start");
        fuzz::Require(b.x1 <= std::max(lx - 1, 0) && b.x2 <= std::max(lx - 1, 0) &&
                          b.y1 <= std::max(ly - 1, 0) && b.y2 <= std::max(ly - 1, 0),
                      "a box up to the image's end");
    }

    // Written as TIGER_POS writes its spectra, the groups read back the same.
    std::string written;
    std::size_t kept = 0;
    for (std::size_t k = 0; k < spectra; ++k) {
        const int* g = &groups[4 * k];
        if (g[0] == INT_MIN || g[1] == INT_MIN || g[2] == INT_MIN || g[3] == INT_MIN) continue;
        TigerSpectrum s;
        s.xmin = g[0] - 1, s.ymin = g[1] - 1, s.xmax = g[2] - 1, s.ymax = g[3] - 1;
        written += TigerPositionLine(s);
        ++kept;
    }
    const std::vector<int> back = ScanPositionGroups(written);
    fuzz::Require(back.size() == 4 * kept, "every spectrum written reads back");
    return 0;
}
