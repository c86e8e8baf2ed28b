// A positions file of the lens-array spectra as the TIGER cube reads it, with the
// extensions and the image of the first four bytes (the rest is the file): a file is read
// whole, four whole numbers a line, or refused at a line of it; every box it gives lies
// inside the image, one per line; and the file TIGER_POS writes for those spectra reads
// back the same.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "common/number_lines.h"
#include "fuzz/fuzz_support.h"
#include "instruments/tiger_cube.h"
#include "instruments/tiger_positions.h"

using namespace qnw;

namespace {

int LineCount(std::string_view text) {
    int lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        ++lines;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return lines + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int extLeft = static_cast<std::int8_t>(data[0]), extRight = static_cast<std::int8_t>(data[1]);
    const int lx = data[2], ly = data[3];
    const std::string_view text = fuzz::AsText(data + 4, size - 4);

    const NumberLines lines = ReadNumberLines(text, 4, true);
    if (lines.badLine != 0) {
        fuzz::Require(lines.badLine >= 1 && lines.badLine <= LineCount(text) &&
                          lines.records.size() == static_cast<std::size_t>(lines.badLine - 1),
                      "a refused line of the file, every line before it read");
        return 0;
    }
    std::vector<int> groups;
    for (const std::vector<double>& r : lines.records) {
        fuzz::Require(r.size() == 4, "four numbers a line");
        for (const double v : r) {
            fuzz::Require(v == static_cast<double>(static_cast<int>(v)), "whole numbers of the int range");
            groups.push_back(static_cast<int>(v));
        }
    }
    const TigerPositions positions = ReadTigerPositions(groups, extLeft, extRight, lx, ly);
    fuzz::Require(positions.boxes.size() == lines.records.size(), "a box per spectrum");
    fuzz::Require(positions.longest >= -1, "the longest spectrum");
    for (const TigerBox& b : positions.boxes) {
        fuzz::Require(b.x1 >= 0 && b.x2 >= 0 && b.y1 >= 0 && b.y2 >= 0, "a box from the image's start");
        fuzz::Require(b.x1 <= std::max(lx - 1, 0) && b.x2 <= std::max(lx - 1, 0) &&
                          b.y1 <= std::max(ly - 1, 0) && b.y2 <= std::max(ly - 1, 0),
                      "a box up to the image's end");
    }

    // Written as TIGER_POS writes its spectra, the boxes read back the same.
    std::string written;
    std::vector<int> kept;
    for (std::size_t k = 0; k + 3 < groups.size(); k += 4) {
        const int* g = &groups[k];
        if (std::any_of(g, g + 4, [](int v) { return v == INT_MIN; })) continue;
        TigerSpectrum s;
        s.xmin = g[0] - 1, s.ymin = g[1] - 1, s.xmax = g[2] - 1, s.ymax = g[3] - 1;
        written += TigerPositionLine(s);
        kept.insert(kept.end(), g, g + 4);
    }
    const NumberLines back = ReadNumberLines(written, 4, true);
    fuzz::Require(back.badLine == 0 && back.records.size() * 4 == kept.size(), "every spectrum written reads back");
    for (std::size_t k = 0; k < kept.size(); ++k)
        fuzz::Require(back.records[k / 4][k % 4] == kept[k], "the same box");
    return 0;
}
