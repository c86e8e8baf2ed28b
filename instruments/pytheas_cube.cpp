/*
 * Handles the settings and checks of a dialog, builds the PYTHEAS_CUBE statement from its values,
 * and supplies the numerical steps for finding an interference order and resampling lens spectra
 * onto a wavelength scale. On the calibration side, line channels measured per lens are averaged
 * with clipping, and the order whose predicted line shifts best match the measured ones is
 * searched for. On the resampling side, each lens first yields samples by wavelength and column
 * offset, which are then combined into a weighted mean per output channel. Channels are cyclic
 * over lz throughout, while a position of -1 stands for "not measured".
 */
#include "instruments/pytheas_cube.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/cyclic_analysis.h"
#include "common/numerics.h"
#include "common/usable_value.h"
#include "common/text_utils.h"
#include "instruments/lens_array_routines.h"
#include "instruments/tiger_cube.h"
#include "instruments/tiger_positions.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"

namespace qnw {
namespace {

// The slash is kept so that a file name can be appended directly: "a/b.c" gives "a/", and a path
// without a slash gives "".
std::string Directory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// ---- dialog model ----

std::string FormatPytheasSettings(const PytheasCubeFields& f) {
    std::string text;
    for (const std::string* s : {&f.ep, &f.exlp, &f.exlbneb, &f.exlneb, &f.editXl1, &f.editXl2,
                                 &f.editXlstep})
        text += *s + "\n";
    text += f.spot ? "1\n" : "0\n";
    text += f.order ? "1\n" : "0\n";
    for (const std::string* s : {&f.fverif, &f.fverif2, &f.fcalib, &f.fout, &f.fin, &f.fadp,
                                 &f.fpytheas})
        text += *s + "\n";
    text += "\n";
    return text;
}

// Numbers are read and written back in the dialog's own formats, so the fields may differ in
// digits from the text that was saved. A line that is missing or unreadable gives 0 in a numeric
// field.
void ParsePytheasSettings(const std::string& text, PytheasCubeFields& f) {
    // One value a line: an edit left empty wrote an empty line, which must not shift the
    // values after it onto the wrong fields.
    const std::vector<std::string> lines = SplitTextLines(text);
    auto line = [&lines](std::size_t k) { return k < lines.size() ? lines[k] : std::string(); };
    int order = 0;
    if (!ReadIntField(line(0), order)) order = 0;
    f.ep = std::to_string(order);
    auto number = [&](std::size_t k, const char* format) {
        float v = 0.0f;
        if (!ReadFloatField(line(k), v)) v = 0.0f;
        return Format(format, static_cast<double>(v));
    };
    f.exlp = number(1, "%-13.7G");
    f.exlbneb = number(2, "%.3f");
    f.exlneb = number(3, "%.3f");
    f.editXl1 = number(4, "%.2f");
    f.editXl2 = number(5, "%.2f");
    f.editXlstep = number(6, "%.2f");
    // An unreadable or missing flag falls back to spot on and order off; a readable number other
    // than 1 turns either of them off.
    int spot = 1, enforce = 0;
    if (!ReadIntField(line(7), spot)) spot = 1;
    if (!ReadIntField(line(8), enforce)) enforce = 0;
    f.spot = spot == 1;
    f.order = enforce == 1;
    std::string* names[] = {&f.fverif, &f.fverif2, &f.fcalib,  &f.fout,
                            &f.fin,    &f.fadp,    &f.fpytheas};
    // An empty or null name leaves the field as the caller set it, which is how the default
    // fpytheas from ShowPytheasCubeFields survives a settings file without one.
    for (std::size_t k = 0; k < 7; ++k) {
        const std::string word = FirstWord(line(9 + k));
        if (!word.empty() && !IsNullName(word)) *names[k] = word;
    }
}

// The defaults go in before the settings file is read, because parsing overwrites only what it
// finds for the names. Without a readable file the numeric edits stay empty and the file names
// keep their previous values, except fpytheas.
PytheasCubeFields ShowPytheasCubeFields(const PytheasCubeFields& previous, const std::string& dir) {
    PytheasCubeFields f = previous;
    f.fpytheas = WorkingFile(dir, kPytheasCoefficientsFile);
    f.spot = true;
    f.order = false;
    for (std::string* s : {&f.ep, &f.exlp, &f.exlbneb, &f.exlneb, &f.editXl1, &f.editXl2, &f.editXlstep})
        s->clear();
    std::string text;
    if (ReadWholeFile(WorkingFile(dir, kPytheasSettingsFile), text)) ParsePytheasSettings(text, f);
    return f;
}

// Converts the edits in the order of the list and returns the refusal if there is one, so the
// order of the checks decides which message is shown. The names are copied into the values only
// after the checks have passed.
DialogOutcome<PytheasCubeValues> ExecutePytheasCube(const PytheasCubeFields& f) {
    PytheasCubeValues v;
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return IntEdit(f.ep, "Error in INTERFERENCE ORDER input field", v.pPf); },
        [&] { return FloatEdit(f.exlp, "Error in INTERFERENCE ORDER WAVELENGTH input field", v.lmbdP); },
        [&] { return FloatEdit(f.exlbneb, "Error in SCANNING WAVELENGTH input field", v.lmbdScanobj); },
        [&] { return FloatEdit(f.exlneb, "Error in OBJECT LINE WAVELENGTH input field", v.wlref); },
        [&] { return WavelengthRangeEdits(f.editXl1, f.editXl2, f.editXlstep, v.xl1, v.xl2, v.stepz); },
        [&] { return RequireNames({&f.fin, &f.fcalib, &f.fout, &f.fpytheas}, kNamesNotKnown); },
        [&] {
            // This list is wider than the one before it: fadp, fverif and fverif2 are not among
            // the required names but are still checked here.
            return RefuseBlankNames({&f.fin, &f.fcalib, &f.fout, &f.fpytheas, &f.fadp, &f.fverif,
                                     &f.fverif2});
        });
    if (refusal) return *refusal;
    v.fcalib = f.fcalib, v.fin = f.fin, v.fout = f.fout, v.fadp = f.fadp;
    v.fpytheas = f.fpytheas, v.fverif = f.fverif, v.fverif2 = f.fverif2;
    v.integ = f.spot ? 1 : 0;
    v.modeOrder = f.order ? 1 : 0;
    return v;
}

// The statement carries rounded numbers: three decimals for the order, scanning and object
// wavelengths, four for the range and its step.
std::string BuildPytheasCubeMacro(const PytheasCubeValues& v) {
    return StatementBuilder("PYTHEAS_CUBE")
        .Add(" fcalib=%s", v.fcalib)
        .Add(" fin=%s", v.fin)
        .Add(" p_pf=%d", v.pPf)
        .Add(" lmbd_p=%.3f", v.lmbdP)
        .Add(" lmbd_scanobj=%.3f", v.lmbdScanobj)
        .Add(" mode_order=%d", v.modeOrder)
        .Add(" integ=%d", v.integ)
        .Add(" xl1=%.4f", v.xl1)
        .Add(" xl2=%.4f", v.xl2)
        .Add(" stepz=%.4f", v.stepz)
        .Add(" wlref=%.3f", v.wlref)
        .Add(" fout=%s", v.fout)
        .Add(" fadp=%s", v.fadp)
        .Add(" fpytheas=%s", v.fpytheas)
        .Add(" fverif=%s", v.fverif)
        .Add(" fverif2=%s", v.fverif2)
        .End();
}

std::string PytheasVerifImageName(const std::string& fout) {
    return Directory(fout) + "PYTHEAS_zero_wl.QN2";
}
std::string PytheasVerifTextName(const std::string& fout) {
    return Directory(fout) + "PYTHEAS_zero_wl.TXT";
}

// ---- reference channels and interference order ----

bool PytheasLensUsable(const QnhRecord& r, int lx, int ly) {
    // The comparisons are negated so that a NaN flag or bound is rejected too; written as "flag <
    // 0" they would let it through.
    if (!(r.flag >= 0.0f) || !(r.x1 >= 0.0f)) return false;
    const auto inside = [](float v, int n) { return v >= 0.0f && v < static_cast<float>(n); };
    // The upper bound is strict, so a truncated bound is at most n - 1 and can index the image.
    // Order is compared after truncation: y1 = 5.8 and y2 = 5.2 are both row 5 and pass.
    return inside(r.x1, lx) && inside(r.x2, lx) && inside(r.y1, ly) && inside(r.y2, ly) &&
           static_cast<int>(r.y1) <= static_cast<int>(r.y2) && static_cast<int>(r.x1) <= static_cast<int>(r.x2);
}

// Takes the mean height in whole rows, both bounds included, of the lenses whose flag is not
// negative. Heights 10 and 13 give 23 / 2 = 11 and, with integ 1, a half width of 11 / 3 = 3.
// Without such a lens the spot is returned as constructed, which also avoids a division by zero.
PytheasSpot PytheasSpotSize(const std::vector<QnhRecord>& records, int integ) {
    PytheasSpot spot;
    long long sum = 0;
    for (const QnhRecord& r : records) {
        if (r.flag < 0.0f) continue;
        sum += static_cast<int>(r.y2) - static_cast<int>(r.y1) + 1;
        ++spot.lenses;
    }
    if (spot.lenses == 0) return spot;
    spot.height = static_cast<int>(sum / spot.lenses);
    spot.halfWidth = integ == 1 ? spot.height / 3 : 0;
    return spot;
}

// The polynomial is an offset in columns added to p0. A p0 of -1 marks a lens without a position,
// and a column outside 0 to lx - 1, or NaN, gives the same -1.
float PytheasLineColumn(const QnhRecord& r, float lambda, int lx) {
    if (r.p0 == -1.0f) return -1.0f;
    const float pos = r.p0 + EvalPolynomial(lambda, r.coefficients);
    if (!(pos >= 0.0f) || pos > static_cast<float>(lx - 1)) return -1.0f;
    return pos;
}

// Cuts the spectrum halfway between its usable extremes, for example at 30 for values from 10 to
// 50, and returns the position of the most intense line found at that level. Equal intensities
// keep the first line; no usable value or no line gives -1.
float MeasureScanChannel(std::span<const float> q) {
    // The level lies between the extremes of the measured channels: an unmeasured one
    // takes no part in them.
    const UsableValues usable = MeasureUsable(q);
    if (!usable.Measured()) return -1.0f;
    const float level = static_cast<float>(usable.Min() + 0.5 * (usable.Max() - usable.Min()));
    const std::vector<ProfileLine> lines = FindProfileLines(q, 0, static_cast<int>(q.size()) - 1, level);
    if (lines.empty()) return -1.0f;
    const ProfileLine* best = &lines[0];
    for (const ProfileLine& l : lines)
        if (l.intensity > best->intensity) best = &l;
    return best->position;
}

int ChooseReferenceLine(std::span<const float> measured, const std::vector<bool>& valid, int nwl) {
    int ref = 0;
    double greatest = 0.0;
    for (int k = 0; k < nwl; ++k) {
        double sum = 0.0;
        int n = 0;
        for (std::size_t i = 0; i < valid.size(); ++i) {
            if (!valid[i]) continue;
            sum += measured[i * static_cast<std::size_t>(nwl) + static_cast<std::size_t>(k)];
            ++n;
        }
        const double mean = n > 0 ? sum / n : 0.0;
        if (k == 0 || mean > greatest) greatest = mean, ref = k;
    }
    return ref;
}

// Averages one line's channel over the lenses, with a single pass that drops measures three sigma
// or more from the first mean. Negative values, such as the -1 of MeasureScanChannel, are left out
// beforehand, since they would pull the mean down.
std::optional<LineChannel> ClippedLineChannel(std::span<const float> values) {
    std::vector<float> measured;
    for (float v : values)
        if (v >= 0.0f && IsUsableValue(v)) measured.push_back(v);
    const std::optional<MeanSigmaResult> all = MeanAndSigma(measured);
    if (!all) return std::nullopt;  // no lens measured the line
    std::vector<float> kept;
    for (float v : measured)
        if (std::fabs(v - all->mean) < 3.0f * all->sigma) kept.push_back(v);
    // Identical measures (or a single one) have sigma 0 and would all go: they are the
    // line's channel, not outliers.
    if (kept.empty()) kept = measured;
    const MeanSigmaResult clipped = MeanAndSigma(kept).value_or(*all);
    return LineChannel{clipped.mean, clipped.sigma};
}

// The three sequences run in parallel, one entry per lens. Lens number, pixel bounds and channel
// are held from 0 and written from 1, hence the additions.
std::string FormatPytheasVerification(const std::vector<QnhRecord>& records,
                                      const std::vector<bool>& valid, std::span<const float> reference) {
    std::string text = "Zero wavelength verification file :\n(numlens, ix1+1, iy1, ix2, iy2, channel)";
    for (std::size_t i = 0; i < records.size(); ++i) {
        const QnhRecord& r = records[i];
        const std::string head = Format("\n%d %d %d %d %d", static_cast<int>(i) + 1, static_cast<int>(r.x1) + 1,
                                        static_cast<int>(r.y1) + 1, static_cast<int>(r.x2) + 1,
                                        static_cast<int>(r.y2) + 1);
        text += valid[i] ? head + Format(" %.3f", static_cast<double>(reference[i] + 1.0f)) : head + " No measure";
    }
    return text;
}

double OrderDeviation(int p, float lmbdP, std::span<const float> wl, std::span<const float> M, int lz) {
    const std::size_t nwl = wl.size();
    if (nwl < 2) return 0.0;
    const double n = lz;
    const int p0 = RoundToInt(static_cast<float>(static_cast<double>(p) * lmbdP / wl[0]));
    double sum = 0.0;
    for (std::size_t k = 1; k < nwl; ++k) {
        const int pk = RoundToInt(static_cast<float>(static_cast<double>(p) * lmbdP / wl[k]));
        // The shift of line k from line 0 over one free spectral range of lz channels.
        const double predicted = pk != 0 ? n * (wl[k] - static_cast<double>(p0) * wl[0] / pk) / (wl[k] / pk) : 0.0;
        const double measured = static_cast<double>(M[k]) - M[0];
        // Channels are cyclic: the distance is folded into [0, lz / 2].
        double dev = std::fmod(std::fabs(predicted - measured), n);
        // With lz = 24, a predicted shift of -0.24 and a measured one of 23 are 23.24 apart, which
        // folds to 0.76: the two are neighbours across the end of the range.
        if (dev > n * 0.5) dev = std::fabs(dev - n);
        sum += dev;
    }
    return sum / static_cast<double>(nwl - 1);
}

// Tries the whole orders within five percent of pPf, both limits truncated: 793 gives 753 to 832.
// A negative pPf gives an empty range, so deviations stays empty and best equals first.
OrderSearch SearchInterferenceOrder(int pPf, float lmbdP, std::span<const float> wl,
                                    std::span<const float> M, int lz) {
    OrderSearch s;
    s.first = static_cast<int>(static_cast<double>(pPf) * 0.95);
    const int last = static_cast<int>(static_cast<double>(pPf) * 1.05);
    s.best = s.first;
    for (int p = s.first; p <= last; ++p) {
        s.deviations.push_back(OrderDeviation(p, lmbdP, wl, M, lz));
        // Entry p - first of deviations belongs to order p. The strict comparison keeps the
        // smallest order among equal deviations.
        if (s.deviations.back() < s.deviations[static_cast<std::size_t>(s.best - s.first)]) s.best = p;
    }
    return s;
}

// ---- lens spectra and resampling ----

std::vector<float> PytheasRowWeights(int y1, int y2, float yc) {
    // The weight is 10 on the centre row, falls by 2 per row and stays at 0 from five rows away:
    // for yc = 10, row 8 weighs 6 and row 15 weighs 0. The first entry belongs to y1, and y1 > y2
    // gives an empty list.
    std::vector<float> weights;
    for (int y = y1; y <= y2; ++y)
        weights.push_back(std::max(0.0f, 10.0f - 2.0f * std::fabs(static_cast<float>(y) - yc)));
    return weights;
}

// Brings a channel into [0, lz): with lz = 24, 25 becomes 1 and -1.5 becomes 22.5. NaN marks a
// channel that cannot be placed, and callers must test for it before converting to an index.
double FoldChannel(double channel, int lz) {
    if (!std::isfinite(channel) || lz < 1) return std::nan("");
    const double n = lz;
    double folded = std::fmod(channel, n);
    if (folded < 0.0) folded += n;
    if (folded >= n) folded = 0.0;  // -tiny + lz rounds up to lz
    return folded;
}

// Channel shift of lambda from lambdaRef, by the same relation OrderDeviation predicts with. For
// order 100, lmbdP and lambdaRef 6000, lambda 6060 and lz 24, the orders are 99 and 100 and the
// shift is about -0.24. The result is not folded; a rounded order of 0 gives NaN, which
// FoldChannel passes on so that the wavelength gets no sample.
double PytheasShift(float lambda, float lambdaRef, int order, float lmbdP, int lz) {
    const int pj = RoundToInt(static_cast<float>(static_cast<double>(order) * lmbdP / lambda));
    const int pr = RoundToInt(static_cast<float>(static_cast<double>(order) * lmbdP / lambdaRef));
    if (pj == 0) return std::nan("");
    return lz * (static_cast<double>(lambda) - static_cast<double>(pr) * lambdaRef / pj) / (static_cast<double>(lambda) / pj);
}

// Works in two passes: the first only checks that the lens's spectrum stays inside the image at
// all nz wavelengths, the second interpolates in column and channel. Samples are stored offset by
// offset, nz wavelengths each, so CombinePytheasSamples can run along a column of memory. shift
// needs at least nz entries.
void ComputePytheasLensSamples(const PytheasSource& s, std::span<const double> shift, float xl1, float stepz,
                               int w, int lx, int lz, std::size_t nz, PytheasLensSamples& samples) {
    // Columns beyond four from the centre weigh 10 - 2|e| <= 0: they never add a sample.
    const int reach = std::clamp(w, 0, 4);
    const std::size_t span = static_cast<std::size_t>(2 * reach + 1);
    samples.reach = reach;
    samples.abandons = true;
    samples.values.clear();
    samples.present.clear();
    for (std::size_t j = 0; j < nz; ++j) {
        const float lambda = static_cast<float>(j) * stepz + xl1;
        const float xpos = s.p0 + EvalPolynomial(lambda, s.coefficients);
        if (!std::isfinite(xpos)) return;
        const int at = RoundToInt(xpos);
        // The margin is the full w, not the reach capped at 4: with w = 6 and lx = 512 the centre
        // must lie in columns 6 to 505. One wavelength outside abandons the whole lens, with the
        // sample arrays left empty.
        if (at < w || at >= lx - w) return;
    }
    samples.abandons = false;
    samples.values.assign(nz * span, 0.0);
    samples.present.assign(nz * span, 0.0);
    const PytheasLensBlock& b = *s.block;
    // A lens with an empty block does not abandon; its samples are simply all absent.
    if (b.width == 0) return;
    for (std::size_t j = 0; j < nz; ++j) {
        const double cj = FoldChannel(static_cast<double>(s.reference) + shift[j], lz);
        if (std::isnan(cj)) continue;
        int ci = static_cast<int>(cj);
        // A channel or a column under a negligible weight is not read: the nearer takes it all.
        double fc = NegligibleFractionsAsWhole(cj - ci);
        // A fraction taken as whole moves to the next channel, and the last channel wraps to 0.
        // For lz = 24, channel 23.25 instead blends channel 23 with weight 0.75 and channel 0 with
        // 0.25.
        if (fc == 1.0) ci = ci + 1 == lz ? 0 : ci + 1, fc = 0.0;
        const int cn = ci + 1 == lz ? 0 : ci + 1;  // channel lz is channel 0 of the column
        const float lambda = static_cast<float>(j) * stepz + xl1;
        const double xpos = s.p0 + EvalPolynomial(lambda, s.coefficients);
        // The floor matters below zero: with w = 0 a centre at -0.4 passes the margin check, and a
        // plain conversion would give column 0 with a negative fraction instead of column -1 with
        // 0.6.
        int xi = static_cast<int>(std::floor(xpos));
        double fx = NegligibleFractionsAsWhole(xpos - xi);
        if (fx == 1.0) ++xi, fx = 0.0;
        // A sample needs every value its bilinear weights use, inside the lens's block.
        auto value = [&](int x, int c, double weight, double& acc) {
            // A corner without weight succeeds unread, so a sample exactly on the block's last
            // column does not fail for want of the column after it.
            if (weight == 0.0) return true;
            if (x < b.first || x >= b.first + b.width) return false;
            const float v = b.values[static_cast<std::size_t>(x - b.first) * static_cast<std::size_t>(lz) +
                                     static_cast<std::size_t>(c)];
            if (IsNullValue(v)) return false;
            acc += weight * v;
            return true;
        };
        for (int e = -reach; e <= reach; ++e) {
            double v = 0.0;
            // One unusable corner drops the whole sample instead of reweighting the rest; its
            // present entry stays 0, and the partial sum in v is discarded.
            if (!value(xi + e, ci, (1 - fx) * (1 - fc), v) || !value(xi + e, cn, (1 - fx) * fc, v) ||
                !value(xi + 1 + e, ci, fx * (1 - fc), v) || !value(xi + 1 + e, cn, fx * fc, v))
                continue;
            const std::size_t k = static_cast<std::size_t>(reach + e) * nz + j;
            samples.values[k] = v;
            samples.present[k] = 1.0;
        }
    }
}

namespace {

// Adds K columns of samples to every channel's sums, column after column as one at a time
// would; the channels go two at a time and each channel's sums stay in registers.
template <int K>
void AddSampleColumns(const double* const* values, const double* const* present, const double* weights,
                      std::size_t nz, double* __restrict sum, double* __restrict total) {
    // The restrict qualifiers promise that sum and total overlap neither each other nor the
    // samples; CombinePytheasSamples keeps this by giving the two halves of its own buffer.
    const double* __restrict v[K];
    const double* __restrict p[K];
    double wk[K];
    for (int a = 0; a < K; ++a) v[a] = values[a], p[a] = present[a], wk[a] = weights[a];
    for (std::size_t j = 0; j < nz; ++j) {
        double s = sum[j], t = total[j];
        for (int a = 0; a < K; ++a) {
            const double w = wk[a] * p[a][j];  // the weight itself, or 0
            s += v[a][j] * w;
            t += w;
        }
        sum[j] = s, total[j] = t;
    }
}

}  // namespace

// Writes the weighted mean of the lenses' samples for each channel. A single abandoning lens
// refuses the pixel and leaves out untouched, even if its weight is 0. The lenses must have been
// sampled with nz equal to out.size(), since that is the stride used here; sums is working space
// that a caller can reuse between pixels.
bool CombinePytheasSamples(std::span<const PytheasLensSamples* const> lenses, std::span<const float> weights,
                           std::span<float> out, std::vector<double>& sums) {
    for (const PytheasLensSamples* l : lenses)
        if (l->abandons) return false;
    const std::size_t nz = out.size();
    sums.assign(2 * nz, 0.0);
    double* sum = sums.data();
    double* total = sums.data() + nz;
    // Each channel adds its lenses' samples in the same order, lens by lens and column by
    // column; an absent sample adds exactly nothing to a sum that is never -0.
    for (std::size_t n = 0; n < lenses.size(); ++n) {
        const PytheasLensSamples& l = *lenses[n];
        // Nine entries suffice because the reach is at most 4, giving 2 * 4 + 1 columns.
        const double* values[9];
        const double* present[9];
        double columnWeights[9];
        int count = 0;
        for (int e = -l.reach; e <= l.reach; ++e) {
            // Columns weigh 10, 8, 6, 4 and 2 at distances 0 to 4, multiplied by the lens's own
            // weight.
            const double we = 10 - 2 * std::abs(e);
            const double weight = we * weights[n];
            if (weight <= 0.0) continue;
            const std::size_t k = static_cast<std::size_t>(l.reach + e) * nz;
            values[count] = l.values.data() + k;
            present[count] = l.present.data() + k;
            columnWeights[count++] = weight;
        }
        // Columns are taken in threes and the rest in one smaller group: nine go as 3 + 3 + 3,
        // five as 3 + 2. The grouping does not change the order of the additions.
        for (int a = 0; a < count;) {
            const int left = count - a;
            if (left >= 3) {
                AddSampleColumns<3>(values + a, present + a, columnWeights + a, nz, sum, total);
                a += 3;
            } else if (left == 2) {
                AddSampleColumns<2>(values + a, present + a, columnWeights + a, nz, sum, total);
                a += 2;
            } else {
                AddSampleColumns<1>(values + a, present + a, columnWeights + a, nz, sum, total);
                a += 1;
            }
        }
    }
    // Every channel divided, two at a time (a null total's quotient is never looked at),
    // then the channels without a sample made null.
    for (std::size_t j = 0; j < nz; ++j) out[j] = RoundedResult(sum[j] / total[j]);
    for (std::size_t j = 0; j < nz; ++j) out[j] = total[j] > 0.0 ? out[j] : kNullValue;
    return true;
}

bool ResamplePytheasPixel(std::span<const PytheasSource> sources, std::span<const double> shift, float xl1,
                          float stepz, int w, int lx, int lz, std::span<float> out) {
    // Sized in full before the loop, because lenses holds pointers into it that a growing vector
    // would invalidate.
    std::vector<PytheasLensSamples> samples(sources.size());
    std::vector<const PytheasLensSamples*> lenses;
    std::vector<float> weights;
    std::vector<double> sums;
    for (std::size_t n = 0; n < sources.size(); ++n) {
        ComputePytheasLensSamples(sources[n], shift, xl1, stepz, w, lx, lz, out.size(), samples[n]);
        lenses.push_back(&samples[n]);
        weights.push_back(sources[n].weight);
    }
    return CombinePytheasSamples(lenses, weights, out, sums);
}

}  // namespace qnw
