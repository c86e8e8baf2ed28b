#pragma once
// C08: the displacement and seeing correction of a not dephased cube (CORRECT_SEEING).
// Every channel is moved back by the star's offset measured in a QNS file and, where its
// seeing is below the chosen maximum, convolved with the Gaussian that brings it to that
// maximum. The neighbours of a pixel are taken at the channel that holds the same
// wavelength there, through the 2D parabolic phase map of the observation.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fabryperot/phase_ops.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kSeeingOperSlot = NumberSlot("oper");
constexpr int kSeeingMaxSlot = NumberSlot("seeing_max");
constexpr int kSeeingInterpSlot = NumberSlot("interp");

// oper: what is corrected.
constexpr int kCorrectBoth = 0;
constexpr int kCorrectSeeingOnly = 1;
constexpr int kCorrectDisplacementOnly = 2;

// The Gaussian that widens a channel of seeing `seeing` to `seeingMax` (full widths at half
// maximum, pixels): 0 when the channel is already that wide, or when only displacements
// are corrected.
float SeeingKernelWidth(float seeing, float seeingMax, int oper);

// A square kernel of side 2 half + 1, row by row, its centre weight 1. Its half size
// reaches the last distance whose weight is at least 5 % of the peak; a width below
// 0.01 pixel, or one whose neighbours all fall below 5 %, gives the single weight 1.
// `maxHalf` bounds the half size (a kernel wider than the image adds nothing the clamped
// border does not).
struct SeeingKernel {
    int half = 0;
    std::vector<float> weights{1.0f};
    float At(int i, int j) const {
        const int side = 2 * half + 1;
        return weights[static_cast<std::size_t>((half + j) * side + (half + i))];
    }
};
SeeingKernel MakeSeeingKernel(float width, int maxHalf);

// One spectrum value at a fractional pixel and channel (interpolation): bilinear between
// the pixels floor(px), floor(px) + 1 (and likewise along y) with fractions in [0, 1),
// linear between channel floor(kf) and the next one taken cyclically. A pixel or channel
// whose weight is 0 is not read; a null value under a non-zero weight makes the whole
// value null (false). `spectrumAt(ix, iy)` gives the spectrum of a pixel already clamped
// to the image.
template <typename SpectrumAt>
bool InterpolateSpectrumValue(SpectrumAt&& spectrumAt, int lx, int ly, int lz, double px, double py,
                              double kf, float& value);

// ---- dialog model and statement ----

struct CorrectSeeingFields {
    std::string inputName, outputName, qnsName, phaseName;
    std::string editMax = "1000.";
    int oper = kCorrectBoth;
    bool avoidInterpolation = true;
};
struct CorrectSeeingValues {
    std::string fin, fout, fseeing, phPrb;
    int oper = kCorrectBoth;
    float seeingMax = 1000.0f;
    bool avoidInterpolation = true;
    std::string maskKeys;
};
// The dialog's defaults: the phase map Phas_prb.QN2 of the working directory.
CorrectSeeingFields CorrectSeeingDefaults(const std::string& workingDirectory);
DialogOutcome<CorrectSeeingValues> ExecuteCorrectSeeing(const CorrectSeeingFields& fields);
std::string BuildCorrectSeeingMacro(const CorrectSeeingValues& values);

// What the dialog shows of a chosen QNS file: its table rows ("%d", "%8.3f") and its
// largest seeing, or the refusal to show when the file cannot serve (the name stays
// chosen all the same).
struct SeeingTablePreview {
    std::vector<std::pair<std::string, std::string>> rows;
    std::string label;    // "Seeing max : ..."
    std::string maximum;  // the new text of the maximum seeing
};
DialogOutcome<SeeingTablePreview> PreviewSeeingTable(const std::string& path, int lz);

// The information file's lines after its title.
std::vector<std::string> CorrectSeeingInfoLines(const CorrectSeeingValues& values, int interp);

int RunCorrectSeeing(TaskRun& run);

// ---- template definitions ----

namespace seeing_detail {
inline int WrapChannel(long long c, int lz) {
    if (c >= 0 && c < lz) return static_cast<int>(c);
    const long long m = c % lz;
    return static_cast<int>(m < 0 ? m + lz : m);
}
inline int ClampIndex(long long i, int n) {
    return static_cast<int>(i < 0 ? 0 : (i >= n ? n - 1 : i));
}
}  // namespace seeing_detail

template <typename SpectrumAt>
bool InterpolateSpectrumValue(SpectrumAt&& spectrumAt, int lx, int ly, int lz, double px, double py,
                              double kf, float& value) {
    using seeing_detail::ClampIndex;
    using seeing_detail::WrapChannel;
    // Far outside the image every read is the border's; bounding the position first keeps
    // the integer parts representable.
    px = px < -1.0 ? -1.0 : (px > lx ? double(lx) : px);
    py = py < -1.0 ? -1.0 : (py > ly ? double(ly) : py);
    const double bx = std::floor(px), by = std::floor(py);
    // Past a million turns a channel fraction means nothing; the bound keeps the base an integer.
    const double bk = std::floor(std::clamp(kf, -1.0e15, 1.0e15));
    const double fx = px - bx, fy = py - by, f = kf - bk;
    const int k0 = WrapChannel(static_cast<long long>(bk), lz);
    const int k1 = k0 + 1 == lz ? 0 : k0 + 1;
    double sum = 0.0;
    for (int j = 0; j < 2; ++j) {
        const double wy = j == 0 ? 1.0 - fy : fy;
        if (wy == 0.0) continue;
        const int iy = ClampIndex(static_cast<long long>(by) + j, ly);
        for (int i = 0; i < 2; ++i) {
            const double wx = i == 0 ? 1.0 - fx : fx;
            if (wx == 0.0) continue;
            const float* s = spectrumAt(ClampIndex(static_cast<long long>(bx) + i, lx), iy);
            double v = 0.0;
            if (f != 1.0) {
                if (!(s[k0] > -3.0e38f)) return false;
                v += (1.0 - f) * s[k0];
            }
            if (f != 0.0) {
                if (!(s[k1] > -3.0e38f)) return false;
                v += f * s[k1];
            }
            sum += wy * wx * v;
        }
    }
    value = static_cast<float>(sum);
    return true;
}

}  // namespace qnw
