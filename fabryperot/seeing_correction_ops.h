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

#include "common/cyclic_analysis.h"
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

// The same in steps, for a body that meets the same position along x or y many times: the
// two pixels and weights of one axis, the two channels and fraction of a channel position,
// then the value from those.
struct InterpolationAxis {
    int index[2];      // floor(p) and floor(p) + 1, clamped to the image
    double weight[2];  // 1 - fraction, fraction
};
InterpolationAxis InterpolationAxisAt(double p, int n);
struct InterpolationChannels {
    int k0, k1;  // floor(kf) and the next channel, cyclically
    double f;    // the fraction in [0, 1)
};
InterpolationChannels InterpolationChannelsAt(double kf, int lz);
template <typename SpectrumAt>
bool InterpolateSpectrumValue(SpectrumAt&& spectrumAt, const InterpolationAxis& ax,
                              const InterpolationAxis& ay, const InterpolationChannels& c, float& value);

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

// ---- inline and template definitions ----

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

inline InterpolationAxis InterpolationAxisAt(double p, int n) {
    // Far outside the image every read is the border's; bounding the position first keeps
    // the integer parts representable.
    p = p < -1.0 ? -1.0 : (p > n ? double(n) : p);
    double b = std::floor(p);
    // A pixel under a negligible weight is not read: the nearer one takes it all.
    double f = NegligibleFractionsAsWhole(p - b);
    if (f == 1.0) b += 1.0, f = 0.0;
    const long long base = static_cast<long long>(b);
    return {{seeing_detail::ClampIndex(base, n), seeing_detail::ClampIndex(base + 1, n)}, {1.0 - f, f}};
}

inline InterpolationChannels InterpolationChannelsAt(double kf, int lz) {
    // Past a million turns a channel fraction means nothing; the bound keeps the base an integer.
    // A channel under a negligible weight is not read: within kNegligibleFraction below the
    // next channel the base moves there, and a fraction that small above the base is none.
    // One comparison, as it runs for every tap of every channel.
    const double bk = std::floor(std::clamp(kf, -1.0e15, 1.0e15) + kNegligibleFraction);
    double f = kf - bk;
    if (f <= kNegligibleFraction) f = 0.0;
    const int k0 = seeing_detail::WrapChannel(static_cast<long long>(bk), lz);
    return {k0, k0 + 1 == lz ? 0 : k0 + 1, f};
}

template <typename SpectrumAt>
bool InterpolateSpectrumValue(SpectrumAt&& spectrumAt, const InterpolationAxis& ax,
                              const InterpolationAxis& ay, const InterpolationChannels& c, float& value) {
    const double f = c.f;
    double sum = 0.0;
    for (int j = 0; j < 2; ++j) {
        const double wy = ay.weight[j];
        if (wy == 0.0) continue;
        for (int i = 0; i < 2; ++i) {
            const double wx = ax.weight[i];
            if (wx == 0.0) continue;
            const float* s = spectrumAt(ax.index[i], ay.index[j]);
            double v = 0.0;
            if (f != 1.0) {
                if (!(s[c.k0] > -3.0e38f)) return false;
                v += (1.0 - f) * s[c.k0];
            }
            if (f != 0.0) {
                if (!(s[c.k1] > -3.0e38f)) return false;
                v += f * s[c.k1];
            }
            sum += wy * wx * v;
        }
    }
    value = static_cast<float>(sum);
    return true;
}

template <typename SpectrumAt>
bool InterpolateSpectrumValue(SpectrumAt&& spectrumAt, int lx, int ly, int lz, double px, double py,
                              double kf, float& value) {
    return InterpolateSpectrumValue(spectrumAt, InterpolationAxisAt(px, lx), InterpolationAxisAt(py, ly),
                                    InterpolationChannelsAt(kf, lz), value);
}

}  // namespace qnw
