#pragma once
// The rows of spectra a neighbourhood body draws from, each read once: while row y is
// computed, rows y + low .. y + high (clamped to the image) are held in a ring as deep as
// that window, so moving to the next row reads one new row and forgets the oldest.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "nucleus/task_body.h"

namespace qnw {

class SpectrumBand {
public:
    // Rows of input file `n` (named `name` in the error lines, read failures with `message`).
    SpectrumBand(TaskBodyRuntime& body, int n, const std::string& name, const char* message, int low,
                 int high)
        : body_(body), n_(n), name_(name), message_(message), lx_(body.Lx()), ly_(body.Ly()),
          lz_(body.Lz()), high_(high) {
        depth_ = std::max(1, std::min(ly_, high - low + 1));
        values_.resize(std::size_t(depth_) * std::size_t(lx_) * std::size_t(lz_));
    }

    // Makes every row row y needs present; 1 after a failed read.
    [[nodiscard]] int Reach(int y) {
        const int last = std::clamp(y + high_, 0, ly_ - 1);
        while (loaded_ < last) {
            const int r = ++loaded_;
            float* row = values_.data() + std::size_t(r % depth_) * std::size_t(lx_) * std::size_t(lz_);
            for (int x = 0; x < lx_; ++x) {
                std::span<float> s(row + std::size_t(x) * std::size_t(lz_), std::size_t(lz_));
                if (body_.ReadSpectrum(n_, x, r, s, name_, message_)) return 1;
            }
        }
        return 0;
    }
    // The spectrum of a pixel inside the image whose row is held.
    const float* At(int x, int y) const {
        return values_.data() + (std::size_t(y % depth_) * std::size_t(lx_) + std::size_t(x)) * std::size_t(lz_);
    }

private:
    TaskBodyRuntime& body_;
    int n_;
    const std::string& name_;
    const char* message_;
    int lx_, ly_, lz_, high_, depth_ = 1;
    int loaded_ = -1;
    std::vector<float> values_;
};

}  // namespace qnw
