#pragma once
// The rows about the current one, for bodies whose pixel needs its neighbours (smoothing,
// neighbourhood fits): a ring of 2r + 1 rows, each row of the input read once, in file
// order, as the body walks down the image. A row of a cube is its lx spectra one after
// the other (lx * lz values), so a neighbour is one contiguous span.
//
//   RowBand band(body, 0, kind, radius, fin, kReadCubeMessage);
//   if (body.ForEachRow([&](int y) {
//           if (band.MoveTo(y)) return 1;               // reads up to row y + radius
//           for (int x = 0; x < lx; ++x) {
//               sum.Clear();
//               for (each tap dx, dy) sum.Add(band.Spectrum(y + dy, x + dx), w);
//               ...                                     // an absent neighbour adds nothing
//           }
//           return WriteTheRow(y);
//       }))
//       return 1;
//
// Rows above the image, below it, or already left behind the band are absent (an empty
// span): a body that repeats the edges clamps its own row and column first. The spans
// stay valid until the next MoveTo. Memory: min(2r + 1, ly) rows.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace qnw {

class TaskBodyRuntime;

class RowBand {
public:
    // Rows of internal file n, already open: an image (kind kDataKindImage, one value a
    // pixel) or a cube (kDataKindCube, lz values a pixel, read in file order from its
    // start, so no other sequential read of that file may come between). A negative
    // radius is taken as 0. Reads fail with readMessage, the name and the library's text.
    RowBand(TaskBodyRuntime& body, int n, int kind, int radius, const std::string& name,
            const char* readMessage);
    RowBand(const RowBand&) = delete;
    RowBand& operator=(const RowBand&) = delete;

    int Radius() const { return radius_; }
    int Depth() const { return depth_; }        // values per pixel
    std::size_t RowValues() const { return rowValues_; }

    // Centres the band on row y (0..ly-1), reading every row up to y + radius that has
    // not been read yet. Calls go down the image: y never less than the last call's.
    // 1 when a read fails (the run's error lines are stored), else 0.
    [[nodiscard]] int MoveTo(int y);
    int Centre() const { return centre_; }

    // Row `row` of the image; empty unless it lies within the image and within
    // centre - radius .. centre + radius.
    std::span<const float> Row(int row) const;
    // The Depth() values of pixel (x, row); empty when the row is absent or x lies
    // outside 0..lx-1.
    std::span<const float> Spectrum(int row, int x) const;

private:
    [[nodiscard]] int ReadRowInto(int row, float* into);

    TaskBodyRuntime& body_;
    int n_, radius_, lx_, ly_, depth_;
    bool cube_;
    std::string name_;
    const char* readMessage_;
    std::size_t rowValues_;
    int slots_;
    int centre_ = -1;
    int nextRow_ = 0;  // first row not read yet
    std::vector<float> rows_;
};

}  // namespace qnw
