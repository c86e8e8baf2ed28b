/*
 * Keeps a sliding window of input rows in one flat buffer used as a ring, where row k lives in
 * slot k % slots_. MoveTo advances the centre and reads ahead; Row and Spectrum return views into
 * the buffer, judging from centre_ and nextRow_ whether a row is still held.
 */
#include "nucleus/row_band.h"

#include <algorithm>

#include "nucleus/task_data_files.h"
#include "nucleus/task_body.h"

namespace qnw {

RowBand::RowBand(TaskBodyRuntime& body, int n, int kind, int radius, const std::string& name,
                 const char* readMessage)
    : body_(body),
      n_(n),
      radius_(std::max(radius, 0)),
      lx_(std::max(body.Lx(), 0)),
      ly_(std::max(body.Ly(), 0)),
      depth_(kind == kDataKindCube ? std::max(body.Lz(), 0) : 1),
      cube_(kind == kDataKindCube),
      name_(name),
      readMessage_(readMessage),
      rowValues_(static_cast<std::size_t>(lx_) * static_cast<std::size_t>(depth_)) {
    // Rows y - r .. y + r fall in distinct slots of a ring of 2r + 1; an image of fewer
    // rows needs no more than it has.
    const long long wanted = 2LL * radius_ + 1;
    // Radius 2 on 100 rows gives 5 slots, on 3 rows gives 3. An empty image still gets one slot,
    // so the modulo by slots_ never divides by zero.
    slots_ = static_cast<int>(std::min<long long>(wanted, std::max(ly_, 1)));
    rows_.resize(static_cast<std::size_t>(slots_) * rowValues_);
}

int RowBand::ReadRowInto(int row, float* into) {
    const std::span<float> values(into, rowValues_);
    if (!cube_) return body_.ReadRow(n_, row, values, name_, readMessage_);
    // The row index is unused here: spectra come in file order, which matches only because MoveTo
    // asks for each row once, ascending.
    return body_.ReadNextSpectra(n_, values, name_, readMessage_);
}

int RowBand::MoveTo(int y) {
    centre_ = std::max(centre_, y);
    const long long last = std::min<long long>(static_cast<long long>(centre_) + radius_, ly_ - 1LL);
    while (nextRow_ <= last) {
        float* into = rows_.data() + static_cast<std::size_t>(nextRow_ % slots_) * rowValues_;
        // On failure nextRow_ stays put, so Row reports the unfinished row as absent.
        if (ReadRowInto(nextRow_, into)) return 1;
        ++nextRow_;
    }
    return 0;
}

std::span<const float> RowBand::Row(int row) const {
    if (row < 0 || row >= ly_ || row >= nextRow_) return {};
    // With radius 2 and centre 5, rows 3 to 7 are held; row 8 will overwrite row 3, since both
    // fall in slot 3.
    if (static_cast<long long>(row) < static_cast<long long>(centre_) - radius_) return {};
    if (static_cast<long long>(row) > static_cast<long long>(centre_) + radius_) return {};
    return std::span<const float>(rows_.data() + static_cast<std::size_t>(row % slots_) * rowValues_,
                                  rowValues_);
}

std::span<const float> RowBand::Spectrum(int row, int x) const {
    if (x < 0 || x >= lx_) return {};
    const std::span<const float> r = Row(row);
    if (r.empty()) return {};
    const std::size_t depth = static_cast<std::size_t>(depth_);
    return r.subspan(static_cast<std::size_t>(x) * depth, depth);
}

}  // namespace qnw
