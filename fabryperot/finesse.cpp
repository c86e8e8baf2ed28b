#include "fabryperot/finesse.h"

#include <algorithm>
#include <cmath>

#include "common/cyclic_analysis.h"
#include "common/file_table.h"
#include "common/numerics.h"
#include "common/usable_value.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr int kCubeFile = 1;
constexpr int kPhaseFile = 2;

int Wrap(int i, int n) {
    const int r = i % n;
    return r < 0 ? r + n : r;
}

// Where the profile crosses `level` next to channel i (below it), from the three channels
// about i: their values fitted to their positions.
float Crossing(const std::vector<float>& f, int i, float level) {
    const int n = static_cast<int>(f.size());
    const float x[3] = {f[static_cast<std::size_t>(Wrap(i - 1, n))], f[static_cast<std::size_t>(Wrap(i, n))],
                        f[static_cast<std::size_t>(Wrap(i + 1, n))]};
    const float y[3] = {0.0f, 1.0f, 2.0f};
    const float w[3] = {1.0f, 1.0f, 1.0f};
    float c[3] = {0.0f, 0.0f, 0.0f};
    (void)FitPolynomial(x, y, w, 3, c);  // a singular system leaves 0: the crossing is at i - 1
    return static_cast<float>(i) + EvalPolynomial(level, c) - 1.0f;
}

}  // namespace

FinesseFields FinesseDefaults(const ParameterSet& set) {
    FinesseFields f;
    f.phase = set.workingDirectory + "/Phas_prb.QN2";
    f.editX1 = std::to_string(3 * set.lx / 8);
    f.editY1 = std::to_string(3 * set.ly / 8);
    f.editX2 = std::to_string(5 * set.lx / 8);
    f.editY2 = std::to_string(5 * set.ly / 8);
    return f;
}

DialogOutcome<FinesseZone> CheckFinesse(const FinesseFields& f, int lx, int ly) {
    FinesseZone z;
    struct Field {
        const std::string* text;
        const char* name;
        int* value;
        int limit;
    } fields[] = {{&f.editX1, "X1", &z.x1, lx}, {&f.editX2, "X2", &z.x2, lx},
                  {&f.editY1, "Y1", &z.y1, ly}, {&f.editY2, "Y2", &z.y2, ly}};
    for (const Field& field : fields)
        if (!ReadIntField(*field.text, *field.value)) return DialogRefusal{"Zone coordinate illegal", field.name, ""};
    for (const Field& field : fields)
        if (*field.value < 1 || *field.value > field.limit)
            return DialogRefusal{"Zone coordinate out of range", field.name, ""};
    if (z.x1 > z.x2) return DialogRefusal{"Zone coordinate X1 > X2", "", ""};
    if (z.y1 > z.y2) return DialogRefusal{"Zone coordinate Y1 > Y2", "", ""};
    if (const MaybeRefusal r = FirstRefusal(
            [&] { return RequireNames({&f.cube, &f.phase}, "One of the input files is empty"); },
            [&] { return RefuseBlankNames({&f.cube, &f.phase}); }))
        return *r;
    return z;
}

void MeasureFinesse(FinesseResult& r) {
    const std::vector<float>& f = r.profile;
    const int n = static_cast<int>(f.size());
    r.left = r.right = r.half = r.fwhm = r.finesse = 0.0f;
    r.peak = 0;
    if (n == 0) return;
    const auto [lo, hi] = std::minmax_element(f.begin(), f.end());
    r.peak = static_cast<int>(hi - f.begin());
    r.half = (*hi + *lo) * 0.5f;
    int i = r.peak;
    for (int k = r.peak; k > r.peak - n; --k)
        if (f[static_cast<std::size_t>(Wrap(k, n))] < r.half) {
            i = k;
            break;
        }
    r.left = Crossing(f, i, r.half);
    i = r.peak;
    for (int k = r.peak; k < r.peak + n; ++k)
        if (f[static_cast<std::size_t>(Wrap(k, n))] < r.half) {
            i = k;
            break;
        }
    r.right = Crossing(f, i, r.half);
    r.fwhm = r.right - r.left;
    if (r.fwhm < 0.0f) r.fwhm += static_cast<float>(n);
    r.finesse = r.fwhm != 0.0f && std::isfinite(r.fwhm) ? static_cast<float>(n) / r.fwhm : 0.0f;
}

bool ComputeFinesse(const ParameterSet& set, const FinesseZone& zone, const std::string& cube,
                    const std::string& phase, const std::function<void(int percent)>& progress,
                    FinesseResult& result, DialogRefusal& error) {
    TFileTable& table = SharedFileTable();
    // Only numbers 1 and 2 are this computation's: tasks keep their mask image at 8.
    struct Close {
        TFileTable& table;
        ~Close() {
            (void)KxeCloseFile(table, kCubeFile);
            (void)KxeCloseFile(table, kPhaseFile);
        }
    } closing{table};
    const int lx = set.lx, lz = set.lz;
    result = FinesseResult{};
    result.profile.assign(static_cast<std::size_t>(std::max(lz, 0)), 0.0f);
    int kind = 0;
    std::string shown, text;
    if (OpenDataFile(table, set, kCubeFile, cube, kind, shown, text) != 0 || kind != kDataKindCube) {
        error = {"Error opening the 3D input data file", cube, ""};
        return false;
    }
    if (OpenDataFile(table, set, kPhaseFile, phase, kind, shown, text) != 0 || kind != kDataKindImage) {
        error = {"Error opening the 2D input phase file", phase, ""};
        return false;
    }
    std::vector<float> phases(static_cast<std::size_t>(lx));
    std::vector<float> spectrum(static_cast<std::size_t>(lz)), aligned(spectrum.size());
    // Each channel's sum over the pixels measured, of the values it holds.
    std::vector<UsableValues> sums(spectrum.size());
    const int x1 = zone.x1 - 1, y1 = zone.y1 - 1, x2 = zone.x2 - 1, y2 = zone.y2 - 1;
    for (int y = y1; y <= y2; ++y) {
        if (progress) progress(y2 > y1 ? (y - y1) * 100 / (y2 - y1) : 0);
        if (KxeRead2D(table, kPhaseFile, y, lx, phases) != 0) {
            error = {"Error reading the 2D input phase file", phase, ""};
            return false;
        }
        for (int x = x1; x <= x2; ++x) {
            const float p = phases[static_cast<std::size_t>(x)];
            if (IsNullValue(p)) continue;
            if (KxeRead3D(table, kCubeFile, x, y, lz, spectrum) != 0) {
                error = {"Error reading the 3D input data file", cube, ""};
                return false;
            }
            // Moved back by the phase, read cyclically however large the phase; a null
            // value leaves its channels out of the sum.
            CyclicShiftSpectrum(spectrum.data(), aligned.data(), lz, p);
            for (std::size_t i = 0; i < aligned.size(); ++i) sums[i].Add(aligned[i]);
            ++result.pixels;
        }
    }
    // A zone with no phase measured nothing: there is no line to take the width of.
    if (result.pixels == 0) {
        error = {"Nothing found: no pixel of the zone has a phase", phase, "Choose a zone of the rings"};
        return false;
    }
    // A channel's sum is worth its values' mean over every pixel summed, as the channels
    // with no null are: a null does not lower its channel. One with no value at all leaves
    // the line without a width.
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const int channel = static_cast<int>(i) + 1;
        if (!sums[i].Measured()) {
            error = {Format("Nothing found: channel %d holds no value in the zone", channel), cube,
                     "Choose a zone whose spectra hold values"};
            return false;
        }
        result.profile[i] = sums[i].SumOverPlaces(static_cast<std::size_t>(result.pixels));
        if (IsNullValue(result.profile[i])) {
            error = {Format("The sum of channel %d lies beyond the float range", channel), cube,
                     "Choose a smaller zone"};
            return false;
        }
    }
    MeasureFinesse(result);
    return true;
}

}  // namespace qnw
