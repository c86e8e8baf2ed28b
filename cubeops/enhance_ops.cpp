#include "cubeops/enhance_ops.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <new>
#include <numbers>

#include "cubeops/arithmetic_ops.h"
#include "cubeops/fft_kit.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_data_files.h"

namespace qnw {

// ---- dialog ----

MaybeRefusal CheckEnhanceOutput(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (ext == "QN2") return std::nullopt;
    return DialogRefusal{kEnhanceOutputQn2, ShownPath(path), ""};
}

DialogOutcome<EnhanceValues> ExecuteEnhance(const EnhanceFields& f, int lx, int ly) {
    EnhanceValues v;
    // Each corner and the centre within its key's domain: pixels count from 1 to the size
    // (a 0 would reach the task as index -1), taken as the task takes them.
    const InputExtents extents{lx, ly, 0};
    auto inside = [&](const char* key, float value) {
        return !CheckKeyValue("2D_ENHANCE", key, value, extents, SilentRefusal());
    };
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName, &f.outputName}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName}); },
        [&]() -> MaybeRefusal {
            const bool read = ReadFloatField(f.editX1, v.x1) && ReadFloatField(f.editX2, v.x2) &&
                              ReadFloatField(f.editY1, v.y1) && ReadFloatField(f.editY2, v.y2);
            if (read && v.x1 <= v.x2 && v.y1 <= v.y2 && inside("x1", v.x1) && inside("x2", v.x2) &&
                inside("y1", v.y1) && inside("y2", v.y2))
                return std::nullopt;
            return DialogRefusal{kEnhanceBoxInvalid, kEnhanceBoxInvalid2, ""};
        },
        [&]() -> MaybeRefusal {
            const bool read = ReadFloatField(f.editX0, v.x0) && ReadFloatField(f.editY0, v.y0);
            if (read && v.x1 <= v.x0 && v.x0 <= v.x2 && v.y1 <= v.y0 && v.y0 <= v.y2 &&
                inside("x0", v.x0) && inside("y0", v.y0))
                return std::nullopt;
            return DialogRefusal{kEnhanceCentreInvalid, "", ""};
        },
        [&] { return ReadFloatEdit(f.editBack, kEnhanceBackgroundInvalid, v.bkgd); },
        [&]() -> MaybeRefusal {
            return ReadKeyField("2D_ENHANCE", "sigma", f.editFwhm, extents,
                                {kEnhanceWidthInvalid, kEnhanceWidthInvalid2, ""}, v.sigma);
        });
    if (refusal) return *refusal;
    v.fin = f.inputName;
    v.fout = f.outputName;
    return v;
}

std::string Build2DEnhanceMacro(const EnhanceValues& v) {
    return StatementBuilder("2D_ENHANCE")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" x1=%-13.7G", v.x1)
        .Add(" y1=%-13.7G", v.y1)
        .Add(" x2=%-13.7G", v.x2)
        .Add(" y2=%-13.7G", v.y2)
        .Add(" x0=%-13.7G", v.x0)
        .Add(" y0=%-13.7G", v.y0)
        .Add(" bkgd=%-13.7G", v.bkgd)
        .Add(" sigma=%-13.7G", v.sigma)
        .Append(v.maskKeys)
        .End();
}

// ---- the enhancement ----

namespace {

using Cplx = std::complex<double>;

// The Wiener-like floor of the division, relative to the PSF's power at frequency 0
// (1 once the PSF sums to 1): it keeps the frequencies the PSF has all but erased from
// being raised without bound, while leaving those the Gaussian needs.
constexpr double kRegularisation = 1e-6;

// In place, n a power of two; sign -1 forward, +1 backward (not divided by n).
void Fft(Cplx* a, std::size_t n, int sign) {
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = sign * 2.0 * std::numbers::pi / static_cast<double>(len);
        const Cplx step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            Cplx w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const Cplx u = a[i + k], t = w * a[i + k + len / 2];
                a[i + k] = u + t;
                a[i + k + len / 2] = u - t;
                w *= step;
            }
        }
    }
}

// The 2D transform of an m x n grid (row after row), asking `stop` between rows.
bool Fft2D(std::vector<Cplx>& grid, std::size_t m, std::size_t n, int sign,
           const std::function<bool()>& stop) {
    for (std::size_t y = 0; y < n; ++y) {
        if (stop && stop()) return false;
        Fft(grid.data() + y * m, m, sign);
    }
    std::vector<Cplx> column(n);
    for (std::size_t x = 0; x < m; ++x) {
        if (stop && stop()) return false;
        for (std::size_t y = 0; y < n; ++y) column[y] = grid[y * m + x];
        Fft(column.data(), n, sign);
        for (std::size_t y = 0; y < n; ++y) grid[y * m + x] = column[y];
    }
    return true;
}

// Position i of a padded axis of `size` samples: the first half of the padding repeats
// the last sample, the second half the first, so the image meets no step at its edges.
std::size_t Clamped(std::size_t i, std::size_t size, std::size_t padded) {
    if (i < size) return i;
    return i < size + (padded - size) / 2 ? size - 1 : 0;
}

// The signed lag of grid index i on an axis of n.
double Lag(std::size_t i, std::size_t n) {
    return i < n / 2 ? static_cast<double>(i) : static_cast<double>(i) - static_cast<double>(n);
}

}  // namespace

int EnhanceImage(const std::vector<float>& image, int lx, int ly, const EnhanceBox& b,
                 std::vector<float>& out, const std::function<bool()>& stop) {
    try {
        const std::size_t w = static_cast<std::size_t>(b.x2 - b.x1 + 1);
        const std::size_t h = static_cast<std::size_t>(b.y2 - b.y1 + 1);
        const std::size_t ulx = static_cast<std::size_t>(lx), uly = static_cast<std::size_t>(ly);
        const std::size_t m = static_cast<std::size_t>(NextPowerOfTwo(lx + static_cast<int>(w)));
        const std::size_t n = static_cast<std::size_t>(NextPowerOfTwo(ly + static_cast<int>(h)));
        if (m == 0 || n == 0) return kEnhanceNoMemory;
        auto at = [&](std::size_t x, std::size_t y) {
            const float v = image[y * ulx + x];
            return IsNullValue(v) ? static_cast<double>(b.bkgd) : static_cast<double>(v);
        };

        // The PSF less the background, its pixel (x0, y0) on lag 0, summing to 1.
        std::vector<Cplx> psf(m * n);
        double flux = 0.0;
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x) {
                const float v = image[static_cast<std::size_t>(y) * ulx + static_cast<std::size_t>(x)];
                // The reference is measured at every pixel of its box or not at all: a null
                // there is no level of the PSF to divide the image by.
                if (IsNullValue(v)) return kEnhancePsfNull;
                const double p = static_cast<double>(v) - b.bkgd;
                const std::size_t gx = static_cast<std::size_t>((x - b.x0 + static_cast<int>(m)) % static_cast<int>(m));
                const std::size_t gy = static_cast<std::size_t>((y - b.y0 + static_cast<int>(n)) % static_cast<int>(n));
                psf[gy * m + gx] = p;
                flux += p;
            }
        if (!(flux > 0.0) || !std::isfinite(flux)) return kEnhanceNoFlux;
        for (Cplx& c : psf) c /= flux;

        // The Gaussian to reach, on lag 0 (one pixel for a width of 0), summing to 1.
        std::vector<Cplx> goal(m * n);
        if (b.fwhm > 0.0f) {
            const double k = 4.0 * std::numbers::ln2 / (static_cast<double>(b.fwhm) * b.fwhm);
            double sum = 0.0;
            for (std::size_t y = 0; y < n; ++y)
                for (std::size_t x = 0; x < m; ++x) {
                    const double dx = Lag(x, m), dy = Lag(y, n);
                    const double g = std::exp(-k * (dx * dx + dy * dy));
                    goal[y * m + x] = g;
                    sum += g;
                }
            for (Cplx& c : goal) c /= sum;
        } else {
            goal[0] = 1.0;
        }

        std::vector<Cplx> grid(m * n);
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t x = 0; x < m; ++x) grid[y * m + x] = at(Clamped(x, ulx, m), Clamped(y, uly, n));
        // A null takes no part in its neighbours' values: where the image has nulls, the
        // weight the kernel gives the usable pixels about each one is filtered as well, and
        // each value is the kernel's mean over them (its excess above the background
        // brought to the kernel's whole weight), as the same image without the nulls gives.
        const bool anyNull = std::any_of(image.begin(), image.end(), IsNullValue);
        std::vector<Cplx> usable;
        if (anyNull) {
            usable.resize(m * n);
            for (std::size_t y = 0; y < n; ++y)
                for (std::size_t x = 0; x < m; ++x)
                    usable[y * m + x] = IsNullValue(image[Clamped(y, uly, n) * ulx + Clamped(x, ulx, m)]) ? 0.0 : 1.0;
        }

        if (!Fft2D(psf, m, n, -1, stop) || !Fft2D(goal, m, n, -1, stop) || !Fft2D(grid, m, n, -1, stop) ||
            (anyNull && !Fft2D(usable, m, n, -1, stop)))
            return kEnhanceStopped;
        // The kernel's whole weight: its transfer at frequency 0.
        const double whole = (goal[0] * std::conj(psf[0]) / (std::norm(psf[0]) + kRegularisation)).real();
        for (std::size_t i = 0; i < m * n; ++i) {
            const Cplx p = psf[i];
            const Cplx transfer = goal[i] * std::conj(p) / (std::norm(p) + kRegularisation);
            grid[i] *= transfer;
            if (anyNull) usable[i] *= transfer;
        }
        if (!Fft2D(grid, m, n, +1, stop) || (anyNull && !Fft2D(usable, m, n, +1, stop))) return kEnhanceStopped;

        out.assign(ulx * uly, 0.0f);
        const double scale = 1.0 / static_cast<double>(m * n);
        const double level = static_cast<double>(b.bkgd) * whole;
        for (std::size_t y = 0; y < uly; ++y)
            for (std::size_t x = 0; x < ulx; ++x) {
                const float v = image[y * ulx + x];
                double value = grid[y * m + x].real() * scale;
                if (IsNullValue(v)) {
                    out[y * ulx + x] = v;
                    continue;
                }
                if (anyNull) {
                    // A weight of 1e-6 of the whole or less is none: the pixel is unmeasured,
                    // a NaN the writer makes a counted null.
                    const double weight = usable[y * m + x].real() * scale;
                    value = weight > 1e-6 * whole ? (value - level) * (whole / weight) + level : NAN;
                }
                out[y * ulx + x] = RoundedResult(value);
            }
        return kEnhanceOk;
    } catch (const std::bad_alloc&) {
        return kEnhanceNoMemory;
    } catch (const std::length_error&) {
        return kEnhanceNoMemory;
    }
}

int Run2DEnhance(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    const std::string fout = body.Name(kFoutSlot);
    EnhanceBox b;
    b.x1 = body.Int(kEnhanceX1Slot) - 1;
    b.y1 = body.Int(kEnhanceY1Slot) - 1;
    b.x2 = body.Int(kEnhanceX2Slot) - 1;
    b.y2 = body.Int(kEnhanceY2Slot) - 1;
    b.x0 = body.Int(kEnhanceX0Slot) - 1;
    b.y0 = body.Int(kEnhanceY0Slot) - 1;
    b.bkgd = run.ParamValues[kEnhanceBkgdSlot];
    b.fwhm = run.ParamValues[kEnhanceSigmaSlot];
    // The box and the centre within the image before any file is opened.
    if (body.RequireInputDomains()) return 1;
    const int lx = body.Lx(), ly = body.Ly();
    if (body.PrepareMask()) return 1;

    int kind = 0;
    std::string shown, text;
    if (OpenDataFile(run, 0, fin, kind, shown, text) != 0)
        return body.Fail("Error opening the 2D input data file", fin, kOpenHintName);
    if (kind != kDataKindImage) return body.Fail("Error : input data file is not 2D", fin, kOpenHintName);
    // A statement typed by hand is checked as the dialog checks it.
    if (b.x1 < 0 || b.y1 < 0 || b.x2 < b.x1 || b.y2 < b.y1 || b.x2 >= lx || b.y2 >= ly)
        return body.Fail(kEnhanceBoxInvalid, kEnhanceBoxInvalid2, "");
    if (b.x0 < b.x1 || b.x0 > b.x2 || b.y0 < b.y1 || b.y0 > b.y2)
        return body.Fail(kEnhanceCentreInvalid, "", "");
    if (!std::isfinite(b.fwhm) || b.fwhm < 0.0f) return body.Fail(kEnhanceWidthInvalid, kEnhanceWidthInvalid2, "");
    // A Gaussian wider than a quarter of the image spreads every star past the edges and
    // over the whole frame: the fluxes would no longer be kept.
    if (b.fwhm > 0.25f * static_cast<float>(std::min(lx, ly)))
        return body.Fail(kEnhanceWidthInvalid,
                         Format("sigma=%g is wider than a quarter of the image", static_cast<double>(b.fwhm)),
                         Format("Give a width of at most %g pixels", 0.25 * std::min(lx, ly)));

    const std::size_t rowSize = static_cast<std::size_t>(lx);
    // The image and its enhanced copy are kept whole.
    if (body.RequireMemory("the image and its copy", 2.0 * double(lx) * double(ly) * sizeof(float))) return 1;
    std::vector<float> image(rowSize * static_cast<std::size_t>(ly)), out;
    body.MarkStart();
    for (int y = 0; y < ly; ++y) {
        if (body.ReadRow(0, y, std::span<float>(image.data() + static_cast<std::size_t>(y) * rowSize, rowSize),
                         fin, kReadImageMessage))
            return 1;
    }
    const int code = EnhanceImage(image, lx, ly, b, out, [&] { return body.ShouldStop(); });
    if (code == kEnhanceStopped) return 1;
    if (code == kEnhanceNoFlux)
        return body.Fail("The reference PSF has no flux above the background", fin,
                         "Check the box limits and the background value");
    if (code == kEnhancePsfNull)
        return body.Fail("Nothing found: the reference PSF box holds null pixels", fin,
                         "Put the box on a star whose pixels all hold a value");
    if (code != kEnhanceOk) return body.Fail("Not enough memory for the enhancement", fin, "");

    // The output is created only once its values exist: a failure above leaves no file.
    if (CreateDataFile(run, 1, kDataKindImage, fout, shown, text) != 0)
        return body.Fail("Error creating the output data 2D file", fout, kCreateHint);
    const int failed = body.ForEachRow([&](int y) {
        float* row = out.data() + static_cast<std::size_t>(y) * rowSize;
        const float* in = image.data() + static_cast<std::size_t>(y) * rowSize;
        for (int x = 0; x < lx; ++x)
            if (body.Masked(in[x], x, y, -1)) row[x] = in[x];
        return body.WriteRow(1, y, std::span<const float>(row, rowSize), fout, kWriteImageMessage);
    });
    return failed ? 1 : body.Finish();
}

}  // namespace qnw
