#include "cubeops/smoothing_ops.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <utility>

#include "common/weighted_sum.h"
#include "common/text_utils.h"
#include "nucleus/row_band.h"
#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"

namespace qnw {
namespace {

constexpr const char* kReadInputMessage = "Error reading the input data file";
constexpr const char* kWriteOutputMessage = "Error writing the output data file";

std::size_t Cell(int row, int column) {
    return static_cast<std::size_t>(row * kKernelSide + column);
}

std::string WeightText(float w) { return w == 0.0f ? "0." : Format("%5.3f", static_cast<double>(w)); }

// An FWHM edit read back: 3.0 when it gives no number or a negative one.
float ReadFwhm(std::string& edit) {
    float v = 0.0f;
    if (!ScanFloat(edit, v) || v < 0.0f) v = 3.0f;
    edit = Format("%7.4f", static_cast<double>(v));
    return v;
}

// The half-width of a typed square size; nothing for a text that is not a size.
std::optional<int> TypedHalfWidth(const std::string& text) {
    float v = 0.0f;
    // A size below 1 would have no tap at all, and one beyond the integers no meaning.
    if (!ScanFloat(text, v) || v < 1.0f || v > 2.0e9f) return std::nullopt;
    return static_cast<int>((v - 1.0f) * 0.5f);
}

// ---- what a statement asks for ----

struct SmoothingKeys {
    int square = 0;
    float gauss = 0.0f, lorentz = 0.0f;
    int other = 0;
    std::string user;
};

SmoothingKeys KeysOf(TaskBodyRuntime& body) {
    SmoothingKeys k;
    k.square = body.Int(kSquareSlot);
    k.gauss = body.Run().ParamValues[kGaussSlot];
    k.lorentz = body.Run().ParamValues[kLorentzSlot];
    k.other = body.Int(kOtherSlot);
    k.user = body.Name(kUserSlot);
    return k;
}

// The kernel of the statement's keys, each later key replacing what an earlier one set:
// Gaussian, Lorentzian, predefined, user. 1 (failed) when the user matrix file cannot
// give its values: a kernel of zeros would silently copy the input.
int StatementKernel(TaskBodyRuntime& body, const SmoothingKeys& keys, bool spatial,
                    SpatialKernel& kernel) {
    kernel.fill(0.0f);
    if (keys.gauss != 0.0f) kernel = GaussKernel(keys.gauss);
    if (keys.lorentz != 0.0f) kernel = LorentzKernel(keys.lorentz);
    if (keys.other != 0) kernel = PredefinedKernel(keys.other);
    if (!keys.user.empty()) {
        const std::size_t count = spatial ? kKernelCells : kKernelSide;
        std::vector<float> values;
        const std::string layout =
            Format("The file must hold %zu values, one at the start of each line", count);
        std::string text;
        if (body.ReadInputFile(keys.user, text, "Error reading the user matrix file", layout)) return 1;
        // One value a line: the line that holds none is named.
        if (ParseUserMatrix(text, count, values) != 0)
            return body.Fail("Error reading the user matrix file", keys.user,
                             Format("Line %zu holds no number; the file must hold %zu, one a line",
                                    values.size() + 1, count));
        if (const std::size_t nulls = NullWeightsWeighNothing(values))
            body.Book(Format("User matrix: %zu null weights weigh nothing", nulls));
        kernel.fill(0.0f);
        if (spatial) {
            std::copy(values.begin(), values.end(), kernel.begin());
        } else {
            // A spectral kernel lives on the middle row.
            std::copy(values.begin(), values.end(), kernel.begin() + Cell(kKernelCentre, 0));
        }
    }
    return 0;
}

// The square's half-width, or -1 (no tap) for a size below 1.
long long SquareHalfWidth(int size) { return (static_cast<long long>(size) - 1) / 2; }

// The taps of a square of half-width h along an axis of n positions whose ends repeat
// outward: each position p + d (|d| <= h) clamped into 0..n-1, gathered as (position,
// multiplicity). However wide the square, the list never exceeds the axis.
void ClampedSquareTaps(int p, long long h, int n, std::vector<std::pair<int, double>>& taps) {
    taps.clear();
    if (h < 0) return;
    const long long lo = p - h, hi = p + h;
    const long long below = std::max(0LL, std::min(hi, -1LL) - lo + 1);
    const long long above = std::max(0LL, hi - std::max(lo, static_cast<long long>(n)) + 1);
    const long long first = std::max(lo, 0LL), last = std::min(hi, static_cast<long long>(n) - 1);
    for (long long q = first; q <= last; ++q) taps.emplace_back(static_cast<int>(q), 1.0);
    if (below > 0) {
        if (!taps.empty() && taps.front().first == 0)
            taps.front().second += static_cast<double>(below);
        else
            taps.insert(taps.begin(), {0, static_cast<double>(below)});
    }
    if (above > 0) {
        if (!taps.empty() && taps.back().first == n - 1)
            taps.back().second += static_cast<double>(above);
        else
            taps.emplace_back(n - 1, static_cast<double>(above));
    }
}

int Clamp(int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); }

}  // namespace

// ---- dialog model ----

const std::array<SquareSizeItem, kSquareItemCount> kSquareSizeItems = {{
    {"3 ", 1}, {"5", 2}, {"7", 3}, {"9", 4}, {"11", 5}, {"13", 6}, {"15", 7}, {"17", 8},
    {"19", 9}, {"25", 12}, {"31", 15}, {"45", 22}, {"51", 25}, {"61", 30}, {"71", 35},
    {"81", 40}, {"91", 45}, {"101", 50}, {"151", 75}, {"201", 100}, {"301", 150},
    {"401", 200}, {"501", 250}, {"type yourself", -1},
}};

void ResetSmoothingState(SmoothingDialogState& s) {
    s.filterKind = kFilterSquare;
    s.squareItem = 0;
    s.otherItem = 0;
    s.esigma = "2.0";
    s.ewidth = "2.0";
    s.inputName.clear();
    s.outputName.clear();
}

SmoothingRefresh RefreshSmoothingCells(SmoothingDialogState& s) {
    SmoothingRefresh r;
    s.gaussFwhm = ReadFwhm(s.esigma);
    s.lorentzFwhm = ReadFwhm(s.ewidth);
    bool fill = true;
    switch (s.filterKind) {
        case kFilterSquare: {
            const int item = std::clamp(s.squareItem, 0, kSquareItemCount - 1);
            if (item == kSquareTypeYourself) {
                if (const std::optional<int> n = TypedHalfWidth(s.typedSize)) {
                    s.squareHalfWidth = *n;
                } else {
                    s.typedSize = "input error";
                    r.typedSizeRefused = true;
                    fill = false;
                }
            } else {
                s.squareHalfWidth = kSquareSizeItems[static_cast<std::size_t>(item)].halfWidth;
            }
            if (!fill) break;
            for (int row = 0; row < kKernelSide; ++row)
                for (int c = 0; c < kKernelSide; ++c)
                    s.cells[Cell(row, c)] = std::abs(c - kKernelCentre) <= s.squareHalfWidth &&
                                                    std::abs(row - kKernelCentre) <= s.squareHalfWidth
                                                ? "1."
                                                : "0.";
            break;
        }
        case kFilterGauss:
        case kFilterLorentz: {
            const SpatialKernel k = s.filterKind == kFilterGauss ? GaussKernel(s.gaussFwhm)
                                                                 : LorentzKernel(s.lorentzFwhm);
            for (std::size_t i = 0; i < k.size(); ++i) s.cells[i] = WeightText(k[i]);
            break;
        }
        case kFilterPredefined: {
            s.predefined = std::clamp(s.otherItem, 0, kPredefinedKernelCount - 1) + 1;
            for (std::string& cell : s.cells) cell = "0.";
            for (int row = 0; row < 5; ++row)
                for (int c = 0; c < 5; ++c)
                    s.cells[Cell(kKernelCentre - 2 + row, kKernelCentre - 2 + c)] = Format(
                        "%4.0f.", static_cast<double>(PredefinedKernelWeight(s.predefined, row, c)));
            break;
        }
        case kFilterUser:
            for (std::string& cell : s.cells) {
                float v = 0.0f;
                if (!ScanFloat(cell, v)) {
                    cell = "erreur";
                    ++r.cellErrors;
                } else {
                    cell = WeightText(v);
                }
            }
            break;
        default:
            break;
    }
    // The spectral kernel is the computed one's centre row, shown on the visible row.
    if (s.mode == kSmoothingSpectral && s.filterKind != kFilterUser) {
        for (int c = 0; c < kKernelSide; ++c) s.cells[Cell(0, c)] = s.cells[Cell(kKernelCentre, c)];
    }
    return r;
}

DialogRefusal CellErrorLines() { return {"Cell input error(s)", "Correct them please...", ""}; }

std::vector<float> UserMatrixValuesOfCells(const SmoothingCells& cells, int mode) {
    const std::size_t count = UserMatrixValueCount(mode);
    std::vector<float> values;
    values.reserve(count);
    float previous = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        float v = 0.0f;
        if (ScanFloat(cells[i], v)) previous = v;
        values.push_back(previous);
    }
    return values;
}

void PutUserMatrixValues(SmoothingCells& cells, int mode, const std::vector<float>& values) {
    const std::size_t count = std::min(values.size(), UserMatrixValueCount(mode));
    for (std::size_t i = 0; i < count; ++i) {
        cells[i] = WeightText(values[i]);
        if (mode == kSmoothingSpectral) cells[Cell(kKernelCentre, static_cast<int>(i))] = cells[i];
    }
}

MaybeRefusal SaveUserMatrix(SmoothingDialogState& s, const std::string& path, const char* title) {
    s.userMatrixName = path;
    if (WriteUserMatrixFile(path, s.mode, UserMatrixValuesOfCells(s.cells, s.mode), title) != 0)
        return DialogRefusal{"Error writing the user matrix file", "", ""};
    return std::nullopt;
}

MaybeRefusal LoadUserMatrix(SmoothingDialogState& s, const std::string& path) {
    s.userMatrixName = path;
    std::vector<float> values;
    const int failed = ReadUserMatrixFile(path, UserMatrixValueCount(s.mode), values);
    PutUserMatrixValues(s.cells, s.mode, values);
    if (failed) return DialogRefusal{"Error reading the user matrix file", "", ""};
    return std::nullopt;
}

MaybeRefusal CheckSmoothingOutput(const std::string& path) {
    std::string directory, base, extension;
    SplitPath(path, directory, base, extension);
    if (extension == "QN2" || extension == "QN3") return std::nullopt;
    return DialogRefusal{kOutputExtensionQN2QN3,
                         AbbreviateText(path, 80), ""};
}

MaybeRefusal CheckSmoothingFiles(const SmoothingDialogState& s) {
    return FirstRefusal([&] { return RequireNames({&s.inputName, &s.outputName}, kNamesNotKnown); },
                        [&] { return RefuseBlankNames({&s.inputName, &s.outputName}); });
}

DialogOutcome<SmoothingValues> ExecuteSmoothing(const SmoothingDialogState& s) {
    const bool user = s.filterKind == kFilterUser;
    // The statement must name a matrix file it can carry: a user kernel never saved, or
    // saved under a name with a blank, would run as no kernel at all.
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return CheckSmoothingFiles(s); },
        [&] {
            return user ? RequireNames({&s.userMatrixName}, "User matrix file is not known")
                        : std::nullopt;
        },
        [&] { return user ? RefuseBlankNames({&s.userMatrixName}) : std::nullopt; });
    if (refusal) return *refusal;
    SmoothingValues v;
    v.mode = s.mode;
    v.fin = s.inputName;
    v.fout = s.outputName;
    v.filterKind = s.filterKind;
    v.squareSize = 2 * s.squareHalfWidth + 1;
    v.gaussFwhm = s.gaussFwhm;
    v.lorentzFwhm = s.lorentzFwhm;
    v.predefined = s.predefined;
    v.user = s.userMatrixName;
    return v;
}

// ---- statement ----

std::string BuildSmoothingMacro(const SmoothingValues& v) {
    const int k = v.filterKind;
    StatementBuilder statement(v.mode == kSmoothingSpectral ? "SMOOTHZ" : "SMOOTHXY");
    statement.Add(" fin=%s", v.fin).Add(" fout=%s", v.fout);
    if (k == kFilterSquare) statement.AddCompact(" square=%d", v.squareSize);
    if (k == kFilterGauss) statement.AddCompact(" gauss=%15.7G", v.gaussFwhm);
    if (k == kFilterLorentz) statement.AddCompact(" lorentz=%15.7G", v.lorentzFwhm);
    if (k == kFilterPredefined) statement.AddCompact(" other=%d", v.predefined);
    if (k == kFilterUser) statement.Add(" user=%s", v.user);
    return statement.Append(v.maskKeys).End();
}

// ---- information file ----

std::vector<std::string> SmoothingModeLines(int mode, int squareSize, float gaussFwhm,
                                            float lorentzFwhm, int predefined) {
    static const char* const kModes[kPredefinedKernelCount] = {
        "-> Mode \"smooth\"\n", "-> Mode \"smooth+\"\n",      "-> Mode \"blur\"\n",
        "-> Mode \"sharpen\"\n", "-> Mode \"detail\"\n", "-> Mode \"edge enhance\"\n",
        "-> Mode \"edge enhance+\"\n"};
    const char* unit = mode == kSmoothingSpatial ? "pixels" : "channels";
    std::vector<std::string> lines;
    if (squareSize != 0) lines.push_back(Format("-> Mode square : %d  %s\n", squareSize, unit));
    if (gaussFwhm != 0.0f)
        lines.push_back(Format("-> Mode gaussian ; sigma= %f %s\n", static_cast<double>(gaussFwhm), unit));
    if (lorentzFwhm != 0.0f)
        lines.push_back(
            Format("-> Mode lorenzian ; width= %f %s\n", static_cast<double>(lorentzFwhm), unit));
    if (predefined >= 1 && predefined <= kPredefinedKernelCount) lines.push_back(kModes[predefined - 1]);
    return lines;
}

void WriteSmoothingInfo(TaskBodyRuntime& body, int mode, const std::string& fin,
                        const std::string& fout, int squareSize, float gaussFwhm,
                        float lorentzFwhm, int predefined) {
    const bool spatial = mode == kSmoothingSpatial;
    std::vector<std::string> lines = {Format("-> Input file  : %s\n", fin.c_str()),
                                      Format("-> Output file : %s\n", fout.c_str())};
    for (std::string& line : SmoothingModeLines(mode, squareSize, gaussFwhm, lorentzFwhm, predefined))
        lines.push_back(std::move(line));
    body.WriteInformation(spatial ? "Spatial smoothing" : "Spectral smoothing", lines);
}

// ---- task bodies ----

int RunSmoothZ(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    const std::string fout = body.Name(kFoutSlot);
    const SmoothingKeys keys = KeysOf(body);
    const int lx = body.Lx(), lz = body.Lz();
    if (body.PrepareMask()) return 1;
    SpatialKernel kernel{};
    if (StatementKernel(body, keys, false, kernel)) return 1;

    int kind = 0;
    std::string shown, text;
    if (OpenDataFile(run, 0, fin, kind, shown, text) != 0)
        return body.Fail("Error opening the 3D input data file", fin, kOpenHintName);
    if (kind != kDataKindCube)
        return body.Fail(Format("Input file is not 3D : nb dimensions = %d", kind), fin, "");
    if (CreateDataFile(run, 1, kDataKindCube, fout, shown, text) != 0)
        return body.Fail("Error creating the 3D output data file", fout, kCreateHint);
    WriteSmoothingInfo(body, kSmoothingSpectral, fin, fout, keys.square, keys.gauss, keys.lorentz,
                       keys.other);

    // The taps as (channel step forward modulo lz, weight). A square of any width folds
    // onto the spectrum: channel step r is met once per offset of the square that is
    // congruent to it, so a square wider than the spectrum counts whole turns.
    std::vector<std::pair<int, double>> taps;
    if (keys.square != 0) {
        const long long h = SquareHalfWidth(keys.square);
        if (h >= 0) {
            const long long width = 2 * h + 1, turns = width / lz, rest = width % lz;
            for (int r = 0; r < lz; ++r) {
                const long long m = turns + (((r + h) % lz) < rest ? 1 : 0);
                if (m > 0) taps.emplace_back(r, static_cast<double>(m));
            }
        }
    } else {
        const SpectralKernel row = MiddleRow(kernel);
        for (int p = 0; p < kKernelSide; ++p) {
            const float w = row[static_cast<std::size_t>(p)];
            if (w == 0.0f) continue;
            const int step = ((p - kKernelCentre) % lz + lz) % lz;
            taps.emplace_back(step, static_cast<double>(w));
        }
    }

    // A tap's step turns the spectrum: over the spectrum written twice in a row its values
    // are one contiguous run. Each channel still adds its taps in their order, so the
    // means are those of a channel-by-channel loop.
    const std::size_t depth = static_cast<std::size_t>(lz);
    const std::size_t rowValues = static_cast<std::size_t>(lx) * depth;
    std::vector<float> scratch(depth), twice(2 * depth), out(rowValues);
    std::vector<const float*> inputs(taps.size());
    std::vector<double> tapWeights;
    for (const auto& [step, w] : taps) tapWeights.push_back(w);
    const bool masking = body.Masking();
    body.MarkStart();
    const int failed = body.ForEachRow([&](int y) {
        run.Checkpoint();
        for (int x = 0; x < lx; ++x) {
            std::span<const float> in;
            if (body.ViewNextSpectrum(0, scratch, in, fin, kReadInputMessage)) return 1;
            std::copy(in.begin(), in.end(), twice.begin());
            std::copy(in.begin(), in.end(), twice.begin() + static_cast<std::ptrdiff_t>(depth));
            for (std::size_t t = 0; t < taps.size(); ++t)
                inputs[t] = twice.data() + static_cast<std::size_t>(taps[t].first);
            const std::span<float> o = std::span<float>(out).subspan(static_cast<std::size_t>(x) * depth, depth);
            MeanOfTaps(inputs, tapWeights, in, o);
            if (masking) {
                for (int k = 0; k < lz; ++k) {
                    const float v = in[static_cast<std::size_t>(k)];
                    if (body.Masked(v, x, y, k)) o[static_cast<std::size_t>(k)] = v;
                }
            }
        }
        return body.WriteNextSpectra(1, out, fout, kWriteOutputMessage);
    });
    return failed ? 1 : body.Finish();
}

namespace {

// What a spatial smoothing run keeps between its steps. Every step that can fail returns
// 0 to go on, or 1 once the run's error lines are stored.
struct SmoothXYRun : RunStateHead {
    using RunStateHead::RunStateHead;

    struct Tap {
        int dx, dy;
        double w;
    };

    std::string fin, fout;
    SmoothingKeys keys;
    SpatialKernel kernel{};
    int kind = 0;
    bool cube = false;
    int depth = 1;  // values per pixel
    std::size_t d = 1, rowValues = 0;

    // The taps: a square's are counted per axis (edges repeated outward), a kernel's are
    // its non-zero weights.
    bool square = false;
    long long h = -1;
    std::vector<Tap> taps;
    std::vector<double> tapWeights;
    int lowDy = 0, highDy = 0;  // the rows kept always include the current one
    int lowDx = 0, highDx = 0;

    // What each row reuses.
    std::vector<double> columnSums, columnWeights;  // the square's vertical pass
    std::vector<const float*> inputs, tapRows;
    std::vector<const double*> sumInputs, weightInputs;
    std::vector<std::pair<int, double>> axisTaps;
    std::vector<double> axisWeights;
    std::vector<float> out;

    // The values of `count` pixels from pixel x of a row.
    template <class Values>
    auto Pixels(Values& v, long long x, long long count) const {
        return std::span(v).subspan(static_cast<std::size_t>(x) * d, static_cast<std::size_t>(count) * d);
    }
    // The rows kept on either side of the current one.
    int Radius() const {
        return square ? static_cast<int>(std::min(std::max(h, 0LL), static_cast<long long>(ly)))
                      : std::max(-lowDy, highDy);
    }
};

[[nodiscard]] int ReadSmoothXYRequest(SmoothXYRun& st) {
    TaskBodyRuntime& body = st.body;
    st.fin = body.Name(kFinSlot);
    st.fout = body.Name(kFoutSlot);
    st.keys = KeysOf(body);
    const SmoothingKeys& keys = st.keys;
    if (body.PrepareMask()) return 1;
    return StatementKernel(body, keys, true, st.kernel);
}

[[nodiscard]] int OpenSmoothXYFiles(SmoothXYRun& st) {
    TaskBodyRuntime& body = st.body;
    if (body.OpenInput(0, st.fin, st.kind, kOpenHintName)) return 1;
    if (body.CreateOutput(1, st.kind, st.fout)) return 1;
    WriteSmoothingInfo(body, kSmoothingSpatial, st.fin, st.fout, st.keys.square, st.keys.gauss,
                       st.keys.lorentz, st.keys.other);
    st.cube = st.kind == kDataKindCube;
    st.depth = st.cube ? body.Lz() : 1;
    st.d = static_cast<std::size_t>(st.depth);
    st.rowValues = static_cast<std::size_t>(st.lx) * st.d;
    return 0;
}

void GatherSpatialTaps(SmoothXYRun& st) {
    st.square = st.keys.square != 0;
    st.h = st.square ? SquareHalfWidth(st.keys.square) : -1;
    const long long h = st.h;
    if (st.square) {
        if (h >= 0) {
            st.lowDy = static_cast<int>(std::max(-h, static_cast<long long>(-st.ly)));
            st.highDy = static_cast<int>(std::min(h, static_cast<long long>(st.ly)));
        }
        st.columnSums.resize(st.rowValues);
        st.columnWeights.resize(st.rowValues);
    } else {
        for (int py = 0; py < kKernelSide; ++py)
            for (int px = 0; px < kKernelSide; ++px) {
                const float w = st.kernel[Cell(py, px)];
                if (w == 0.0f) continue;
                st.taps.push_back({px - kKernelCentre, py - kKernelCentre, static_cast<double>(w)});
                st.lowDy = std::min(st.lowDy, py - kKernelCentre);
                st.highDy = std::max(st.highDy, py - kKernelCentre);
            }
    }
    for (const SmoothXYRun::Tap& t : st.taps) st.tapWeights.push_back(t.w);
    for (const SmoothXYRun::Tap& t : st.taps) st.lowDx = std::min(st.lowDx, t.dx), st.highDx = std::max(st.highDx, t.dx);
    st.tapRows.resize(st.taps.size());
    st.out.resize(st.rowValues);
}

// Row y under a square: its weights are a product of one per axis, so sum down the
// columns, then along the row, each pixel adding its columns from left to right.
void SmoothRowBySquare(SmoothXYRun& st, const RowBand& band, int y, std::span<const float> own) {
    const long long h = st.h;
    const int lx = st.lx;
    const std::size_t d = st.d;
    ClampedSquareTaps(y, h, st.ly, st.axisTaps);
    st.inputs.clear();
    st.axisWeights.clear();
    for (const auto& [r, m] : st.axisTaps) {
        st.inputs.push_back(band.Row(r).data());
        st.axisWeights.push_back(m);
    }
    SumOfTaps(st.inputs, st.axisWeights, st.columnSums, st.columnWeights);
    // Pixels whose square lies within the row take every column once.
    const long long first = h, last = static_cast<long long>(lx) - 1 - h;
    for (int x = 0; x < lx; ++x) {
        if (x >= first && x <= last) continue;
        ClampedSquareTaps(x, h, lx, st.axisTaps);
        st.sumInputs.clear();
        st.weightInputs.clear();
        st.axisWeights.clear();
        for (const auto& [c, m] : st.axisTaps) {
            st.sumInputs.push_back(st.columnSums.data() + static_cast<std::size_t>(c) * d);
            st.weightInputs.push_back(st.columnWeights.data() + static_cast<std::size_t>(c) * d);
            st.axisWeights.push_back(m);
        }
        MeanOfSums(st.sumInputs, st.weightInputs, st.axisWeights, st.Pixels(own, x, 1), st.Pixels(st.out, x, 1));
    }
    if (first <= last) {
        st.sumInputs.clear();
        st.weightInputs.clear();
        for (long long dx = -h; dx <= h; ++dx) {
            st.sumInputs.push_back(st.columnSums.data() + static_cast<std::size_t>(first + dx) * d);
            st.weightInputs.push_back(st.columnWeights.data() + static_cast<std::size_t>(first + dx) * d);
        }
        st.axisWeights.assign(st.sumInputs.size(), 1.0);
        const long long count = last + 1 - first;
        MeanOfSums(st.sumInputs, st.weightInputs, st.axisWeights, st.Pixels(own, first, count),
                   st.Pixels(st.out, first, count));
    }
}

// Row y under a kernel. Pixels whose neighbours all lie within the row take one contiguous
// run a tap; the others, at the edges, repeat the edge pixel.
void SmoothRowByKernel(SmoothXYRun& st, const RowBand& band, int y, std::span<const float> own) {
    const int lx = st.lx;
    const std::size_t d = st.d;
    const std::vector<SmoothXYRun::Tap>& taps = st.taps;
    std::vector<const float*>& inputs = st.inputs;
    for (std::size_t t = 0; t < taps.size(); ++t) st.tapRows[t] = band.Row(Clamp(y + taps[t].dy, st.ly)).data();
    const int xa = std::min(lx, -st.lowDx), xb = std::max(xa, lx - st.highDx);
    inputs.resize(taps.size());
    auto edge = [&](int x) {
        for (std::size_t t = 0; t < taps.size(); ++t)
            inputs[t] = st.tapRows[t] + static_cast<std::size_t>(Clamp(x + taps[t].dx, lx)) * d;
        MeanOfTaps(inputs, st.tapWeights, st.Pixels(own, x, 1), st.Pixels(st.out, x, 1));
    };
    for (int x = 0; x < xa; ++x) edge(x);
    if (xa < xb) {
        for (std::size_t t = 0; t < taps.size(); ++t)
            inputs[t] = st.tapRows[t] + static_cast<std::size_t>(xa + taps[t].dx) * d;
        MeanOfTaps(inputs, st.tapWeights, st.Pixels(own, xa, xb - xa), st.Pixels(st.out, xa, xb - xa));
    }
    for (int x = xb; x < lx; ++x) edge(x);
}

// The masked values of row y keep their input.
void KeepMaskedValues(SmoothXYRun& st, int y, std::span<const float> own) {
    const std::size_t d = st.d;
    for (int x = 0; x < st.lx; ++x)
        for (int k = 0; k < st.depth; ++k) {
            const std::size_t i = static_cast<std::size_t>(x) * d + static_cast<std::size_t>(k);
            if (st.body.Masked(own[i], x, y, st.cube ? k : -1)) st.out[i] = own[i];
        }
}

// Every row smoothed and written in file order.
[[nodiscard]] int SmoothRows(SmoothXYRun& st) {
    TaskBodyRuntime& body = st.body;
    RowBand band(body, 0, st.kind, st.Radius(), st.fin, kReadInputMessage);
    const bool masking = body.Masking();
    body.MarkStart();
    return body.ForEachRow([&](int y) {
        st.run.Checkpoint();
        if (band.MoveTo(y)) return 1;
        const std::span<const float> own = band.Row(y);
        if (st.square && st.h >= 0)
            SmoothRowBySquare(st, band, y, own);
        else if (!st.square)
            SmoothRowByKernel(st, band, y, own);
        else
            std::copy(own.begin(), own.end(), st.out.begin());  // no tap: every value stays
        if (masking) KeepMaskedValues(st, y, own);
        if (!st.cube) return body.WriteRow(1, y, st.out, st.fout, kWriteOutputMessage);
        return body.WriteNextSpectra(1, st.out, st.fout, kWriteOutputMessage);
    });
}

}  // namespace

// Spatial smoothing streams the input once in file order. It keeps the rows the kernel
// spans around the current row (for a cube, a row is lx spectra): every neighbour comes
// from those rows, so each input row is read once and results never feed later pixels.
// The output is written in file order as each row is done.
int RunSmoothXY(TaskRun& run) {
    TaskBodyRuntime body(run);
    SmoothXYRun st(run, body);
    if (ReadSmoothXYRequest(st) || OpenSmoothXYFiles(st)) return 1;
    GatherSpatialTaps(st);
    return SmoothRows(st) ? 1 : body.Finish();
}

}  // namespace qnw
