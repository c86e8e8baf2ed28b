#pragma once
// Synthetic continuum images of a lens-array spectrograph: every lens of a hexagonal
// array draws a short horizontal streak, its spectrum, a few rows high, on a faint
// background. The generator knows every streak it drew, so a test can compare what an
// extraction found with the truth.
#include <string>
#include <vector>

namespace qnw::test {

struct LensStreak {
    enum Kind { kLens, kTooShort, kOffLattice };
    Kind kind = kLens;
    int x1 = 0;      // first bright column
    int xEnd = 0;    // the first faint column after it: where its runs close
    int y1 = 0, y2 = 0;  // first and last row
    int peakRow = 0;     // its brightest row
};

struct LensArrayImage {
    int lx = 0, ly = 0;
    std::vector<float> values;  // row by row
    // The lattice: the reference spectrum's centre (1-based pixels) and the two vectors.
    float xc = 0, yc = 0, dxh = 0, dyh = 0, dxv = 0, dyv = 0;
    float threshold = 0;  // between the background and the faintest streak row
    std::vector<LensStreak> streaks;  // in drawing order
};

// 256 x 192, lattice vectors (24, 0.5) and (8, 6): 16-pixel streaks of 3 rows, every
// fourth lens or so 4 rows (peak on its second row), three lenses replaced by 6-pixel
// streaks and three moved half a step to the right, off the lattice (their right-hand
// neighbours left dark to make room).
LensArrayImage MakeLensArrayImage();

// The positions file an extraction must write for the image: every lens once, with its
// exact columns, 4 rows from the row above its peak (3 rows being the commonest height),
// 1-based, in the order of their first rows, then columns.
std::string LensArrayPositions(const LensArrayImage& image);
// The TIGER_POS keys that find them (threshold, sizes, the lattice test on), from
// " threshold=" to " geo=1".
std::string LensArrayExtractionKeys(const LensArrayImage& image);

}  // namespace qnw::test
