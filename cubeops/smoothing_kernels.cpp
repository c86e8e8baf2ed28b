/*
 * Builds smoothing weights and moves hand-typed ones to and from a text file. Gaussian and
 * Lorentzian kernels come from one radial fill of the grid, predefined ones from a small table
 * centred in it; the spectral form is cut out of the spatial one afterwards. Matrix text is
 * composed in memory before it replaces a file, and is read back line by line through the same
 * number scanner that the dialog uses for its edits. The functions share no changing state, so
 * they need no set order of calls.
 */
#include "cubeops/smoothing_kernels.h"

#include <algorithm>
#include <clocale>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <memory>

#include "common/c_locale.h"
#include "common/decimal_number.h"
#include "common/file_replacement.h"
#include "common/parameter_set.h"
#include "common/numerics.h"
#include "nucleus/task_body.h"
#include "common/text_utils.h"

namespace qnw {
namespace {

// Indexed [number - 1][row][column], in the same order as kPredefinedKernelNames.
constexpr int kPredefinedTables[kPredefinedKernelCount][5][5] = {
    {{0, 0, 0, 0, 0}, {0, 1, 1, 1, 0}, {0, 1, 5, 1, 0}, {0, 1, 1, 1, 0}, {0, 0, 0, 0, 0}},
    {{1, 1, 1, 1, 1}, {1, 5, 5, 5, 1}, {1, 5, 44, 5, 1}, {1, 5, 5, 5, 1}, {1, 1, 1, 1, 1}},
    {{1, 1, 1, 1, 1}, {1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {1, 1, 1, 1, 1}},
    {{0, 0, 0, 0, 0}, {0, -2, -2, -2, 0}, {0, -2, 32, -2, 0}, {0, -2, -2, -2, 0}, {0, 0, 0, 0, 0}},
    {{0, 0, 0, 0, 0}, {0, 0, -1, 0, 0}, {0, -1, 10, -1, 0}, {0, 0, -1, 0, 0}, {0, 0, 0, 0, 0}},
    {{0, 0, 0, 0, 0}, {0, -1, -1, -1, 0}, {0, -1, 10, -1, 0}, {0, -1, -1, -1, 0}, {0, 0, 0, 0, 0}},
    // The one kernel whose weights sum to 0, and whose middle row is not symmetric.
    {{0, 0, 0, 0, 0}, {0, -1, -1, -1, 0}, {0, -1, 9, -1, -1}, {0, -1, -1, -1, 0}, {0, 0, 0, 0, 0}},
};

// 10 x profile(d) / profile(0), cut below 0.1.
float PeakNormalised(double atDistance, double atCentre) {
    // A profile that is 0 at its centre cannot be divided by, so the plain value is scaled
    // instead.
    const double w = atCentre != 0.0 ? 10.0 * atDistance / atCentre : 10.0 * atDistance;
    // The exact 0 matters: the tasks make no tap of a zero weight, so the cut also limits how far
    // a kernel reaches. A ratio of 0.009 gives 0.09 and becomes 0; 0.02 gives 0.2 and stays.
    return w < 0.1 ? 0.0f : static_cast<float>(w);
}

template <typename Weight>
SpatialKernel RadialKernel(Weight weight) {
    SpatialKernel k{};
    for (int py = 0; py < kKernelSide; ++py) {
        for (int px = 0; px < kKernelSide; ++px) {
            const int dx = px - kKernelCentre, dy = py - kKernelCentre;
            // Distance in grid steps: 0 at the centre, 8 at the middle of an edge, about 11.3 in a
            // corner.
            const float d = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
            k[static_cast<std::size_t>(py * kKernelSide + px)] = weight(d);
        }
    }
    return k;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

const std::array<const char*, kPredefinedKernelCount> kPredefinedKernelNames = {
    "Smooth", "Smooth +", "Blur", "Sharpen", "Detail", "Edge enhance", "Edge enhance +"};

// Row and column are checked as well as the number, so no argument reads outside the table.
int PredefinedKernelWeight(int number, int row, int column) {
    if (number < 1 || number > kPredefinedKernelCount || row < 0 || row > 4 || column < 0 ||
        column > 4)
        return 0;
    return kPredefinedTables[number - 1][row][column];
}

float GaussWeight(float distance, float fwhm) {
    return PeakNormalised(GaussProfile(distance, 0.0f, fwhm), GaussProfile(0.0f, 0.0f, fwhm));
}

float LorentzWeight(float distance, float fwhm) {
    return PeakNormalised(LorentzProfile(distance, 0.0f, fwhm), LorentzProfile(0.0f, 0.0f, fwhm));
}

SpatialKernel GaussKernel(float fwhm) {
    return RadialKernel([fwhm](float d) { return GaussWeight(d, fwhm); });
}

SpatialKernel LorentzKernel(float fwhm) {
    return RadialKernel([fwhm](float d) { return LorentzWeight(d, fwhm); });
}

SpatialKernel PredefinedKernel(int number) {
    SpatialKernel k{};
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            // Table cell (0, 0) lands on position (6, 6), index 6 * 17 + 6 = 108, and cell (2, 2)
            // on the grid's centre, index 144.
            const int py = kKernelCentre - 2 + row, px = kKernelCentre - 2 + column;
            k[static_cast<std::size_t>(py * kKernelSide + px)] =
                static_cast<float>(PredefinedKernelWeight(number, row, column));
        }
    }
    return k;
}

// Copies indices 136 to 152 of the grid, those of offset 0 in y.
SpectralKernel MiddleRow(const SpatialKernel& kernel) {
    SpectralKernel row{};
    for (int px = 0; px < kKernelSide; ++px)
        row[static_cast<std::size_t>(px)] =
            kernel[static_cast<std::size_t>(kKernelCentre * kKernelSide + px)];
    return row;
}

std::size_t UserMatrixValueCount(int mode) {
    return mode == kSmoothingSpectral ? kKernelSide : kKernelCells;
}

int WriteUserMatrixFile(const std::string& path, int mode, std::span<const float> values,
                        const char* title) {
    const std::size_t count = UserMatrixValueCount(mode);
    // Too few values are refused before the file is touched; values beyond the count are ignored.
    if (values.size() < count) return 1;
    if (!title)
        title = mode == kSmoothingSpectral ? " ! Spectral smoothing user file"
                                           : " ! Spatial smoothing user file";
    std::string text;
    for (std::size_t n = 0; n < count; ++n) {
        // Both numbers count from 1: n = 17 gives i = 1, j = 2.
        const int i = static_cast<int>(n % kKernelSide) + 1, j = static_cast<int>(n / kKernelSide) + 1;
        const char* format = "%15.7G    ! i=%2d j=%2d %s\n";
        const double v = static_cast<double>(values[n]);
        const char* tail = n == 0 ? title : "";
        // The first snprintf only measures the line, since a title may have any length.
        const int length = std::snprintf(nullptr, 0, format, v, i, j, tail);
        if (length < 0) return 1;
        const std::size_t at = text.size();
        // snprintf also writes a closing null character, so one extra place is made for it and cut
        // off again below; otherwise it would end up in the file.
        text.resize(at + static_cast<std::size_t>(length) + 1);
        std::snprintf(text.data() + at, static_cast<std::size_t>(length) + 1, format, v, i, j, tail);
        text.resize(at + static_cast<std::size_t>(length));
    }
    // The user's former matrix stays whole if this one cannot be written.
    return ReplaceFileWhole(path, text) == 0 ? 0 : 1;
}

int ReadUserMatrixFile(const std::string& path, std::size_t count, std::vector<float>& values) {
    values.clear();
    std::string text;
    if (ReadFileWhole(path, text) != 0) return 1;
    return ParseUserMatrix(text, count, values);
}

// On failure the values already read stay in the vector: StatementKernel names the bad line as
// their number plus one, and LoadUserMatrix still shows them.
int ParseUserMatrix(std::string_view text, std::size_t count, std::vector<float>& values) {
    values.clear();
    std::size_t at = 0;
    while (values.size() < count) {
        if (at >= text.size()) return 1;
        const std::size_t end = text.find('\n', at);
        // A last line without its line feed still counts when it holds a number.
        const bool last = end == std::string_view::npos;
        const std::size_t next = last ? text.size() : end + 1;
        // The whole line, however long: a number of any number of digits is its value.
        const std::string line(text.substr(at, next - at));
        at = next;
        float v = 0.0f;
        if (!ScanFloat(line, v)) {
            // A number that is no value (nan, an infinity, beyond the float range) is a
            // null, as any value below -3.0E38 is: one null, whatever its spelling.
            char* end = nullptr;
            // ScanFloat fails both for text without a number and for a number that is no value;
            // the end pointer tells them apart. "abc" leaves it at the start and the read fails,
            // while "1e50" moves it on and gives a null.
            strtof_l(line.c_str(), &end, CLocale());
            if (end == line.c_str()) return 1;
            v = kNullValue;
        }
        values.push_back(v < kNullThreshold ? kNullValue : v);
        if (last) break;
    }
    // An unterminated last line leaves the loop early, so the count is checked again: 16 such
    // lines when 17 are wanted give 1.
    return values.size() == count ? 0 : 1;
}

// Left in place, a null's huge negative value would swamp every weighted sum.
std::size_t NullWeightsWeighNothing(std::span<float> weights) {
    std::size_t nulls = 0;
    for (float& w : weights)
        if (w < kNullThreshold) w = 0.0f, ++nulls;
    return nulls;
}

// Text after the number is ignored, which lets a matrix line carry its "! i= j=" remark. The
// caller's value is left untouched on failure.
bool ScanFloat(const std::string& text, float& value) {
    std::string_view t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    float v = 0.0f;
    std::size_t length = 0;
    if (ReadDecimalPrefix(t, v, length) != DecimalRead::kValue) return false;
    value = v;
    return true;
}

}  // namespace qnw
