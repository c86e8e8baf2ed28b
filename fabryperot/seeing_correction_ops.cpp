#include "fabryperot/seeing_correction_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>

#include "common/c_locale.h"
#include "common/column_reader.h"
#include "common/numerics.h"
#include "fabryperot/seeing_ops.h"
#include "nucleus/row_band.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {

namespace {

constexpr int kInputFile = 0;
constexpr int kOutputFile = 1;
constexpr int kPhaseFile = 4;

constexpr const char* kReadSpectrumMessage = "Error reading the 3D input data file F1";
constexpr const char* kWriteSpectrumMessage = "Error writing the 3D ouput data file F1";
constexpr const char* kReadPhaseMessage = "Error reading the 2D input phase file";
constexpr float kPeakFraction = 0.05f;
constexpr int kLongestHalf = 1000;

float Number(const TaskRun& run, int slot) { return run.ParamValues[static_cast<std::size_t>(slot)]; }

// RoundToInt brought into 0 .. n-1, inline: it runs for every kernel element. The value is
// first bounded to -1 .. n, which changes neither the rounding nor the clamped result.
inline int NearestIndex(float v, int n) {
    v = v < -1.0f ? -1.0f : (v > float(n) ? float(n) : v);
    int t = static_cast<int>(v);
    const float fraction = v - float(t);
    if (fraction > 0.5f) ++t;
    else if (fraction < -0.5f) --t;
    return t < 0 ? 0 : (t >= n ? n - 1 : t);
}

// RoundToInt of a channel, brought cyclically into 0 .. lz-1.
inline int NearestChannel(float kf, int lz) {
    if (!(std::fabs(kf) < 1.0e6f)) return seeing_detail::WrapChannel(RoundToInt(kf), lz);
    int t = static_cast<int>(kf);
    const float fraction = kf - float(t);
    if (fraction > 0.5f) ++t;
    else if (fraction < -0.5f) --t;
    if (t >= 0 && t < lz) return t;
    return seeing_detail::WrapChannel(t, lz);
}

// InterpolateSpectrumValue over rows of spectra (rows[y] + x * lz), with the usual case
// (four pixels and two channels, all under non-zero weights) in straight code: the same
// products and sums in the same order, one test for the nulls.
inline bool InterpolateInRows(const float* const* rows, std::size_t lz, const InterpolationAxis& ax,
                              const InterpolationAxis& ay, const InterpolationChannels& c, float& value) {
    const double f = c.f;
    if (!(ax.weight[0] != 0.0 && ax.weight[1] != 0.0 && ay.weight[0] != 0.0 && ay.weight[1] != 0.0 &&
          f != 0.0 && f != 1.0)) {
        const auto spectrumAt = [rows, lz](int x, int y) {
            return rows[std::size_t(y)] + std::size_t(x) * lz;
        };
        return InterpolateSpectrumValue(spectrumAt, ax, ay, c, value);
    }
    const float* r0 = rows[std::size_t(ay.index[0])];
    const float* r1 = rows[std::size_t(ay.index[1])];
    const std::size_t x0 = std::size_t(ax.index[0]) * lz, x1 = std::size_t(ax.index[1]) * lz;
    const std::size_t k0 = std::size_t(c.k0), k1 = std::size_t(c.k1);
    const float a00 = r0[x0 + k0], b00 = r0[x0 + k1], a10 = r0[x1 + k0], b10 = r0[x1 + k1];
    const float a01 = r1[x0 + k0], b01 = r1[x0 + k1], a11 = r1[x1 + k0], b11 = r1[x1 + k1];
    if (!((a00 > -3.0e38f) & (b00 > -3.0e38f) & (a10 > -3.0e38f) & (b10 > -3.0e38f) & (a01 > -3.0e38f) &
          (b01 > -3.0e38f) & (a11 > -3.0e38f) & (b11 > -3.0e38f)))
        return false;
    const double g = 1.0 - f;
    double sum = 0.0;
    sum += ay.weight[0] * ax.weight[0] * (0.0 + g * a00 + f * b00);
    sum += ay.weight[0] * ax.weight[1] * (0.0 + g * a10 + f * b10);
    sum += ay.weight[1] * ax.weight[0] * (0.0 + g * a01 + f * b01);
    sum += ay.weight[1] * ax.weight[1] * (0.0 + g * a11 + f * b11);
    value = static_cast<float>(sum);
    return true;
}

bool Finite(const std::vector<float>& values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace

float SeeingKernelWidth(float seeing, float seeingMax, int oper) {
    if (oper == kCorrectDisplacementOnly || !(seeing < seeingMax)) return 0.0f;
    const double s = seeing, m = seeingMax;
    return static_cast<float>(std::sqrt(m * m - s * s));
}

SeeingKernel MakeSeeingKernel(float width, int maxHalf) {
    SeeingKernel kernel;
    if (!(width >= 0.01f)) return kernel;
    // The stop is the weights' own 5 % of the peak, whatever the width.
    const double peak = GaussProfile(0.0f, 0.0f, width);
    const int longest = std::clamp(maxHalf, 0, kLongestHalf);
    int r = 1;
    while (r <= longest && GaussProfile(float(r), 0.0f, width) / peak >= kPeakFraction) ++r;
    kernel.half = r - 1;
    const int h = kernel.half, side = 2 * h + 1;
    kernel.weights.assign(std::size_t(side) * std::size_t(side), 0.0f);
    for (int j = -h; j <= h; ++j)
        for (int i = -h; i <= h; ++i)
            kernel.weights[std::size_t((h + j) * side + (h + i))] = static_cast<float>(
                GaussProfile(static_cast<float>(std::sqrt(double(i * i + j * j))), 0.0f, width) / peak);
    kernel.weights[std::size_t(h * side + h)] = 1.0f;
    return kernel;
}

CorrectSeeingFields CorrectSeeingDefaults(const std::string& workingDirectory) {
    CorrectSeeingFields f;
    std::string dir = workingDirectory;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    f.phaseName = dir + "Phas_prb.QN2";
    return f;
}

DialogOutcome<CorrectSeeingValues> ExecuteCorrectSeeing(const CorrectSeeingFields& f) {
    CorrectSeeingValues v;
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName, &f.outputName, &f.qnsName}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName, &f.qnsName}); },
        [&] { return ReadFloatEdit(f.editMax, "Invalid \"Maximum seeing\" value", v.seeingMax); });
    if (refusal) return *refusal;
    v.fin = f.inputName;
    v.fout = f.outputName;
    v.fseeing = f.qnsName;
    v.phPrb = f.phaseName;
    v.oper = f.oper;
    v.avoidInterpolation = f.avoidInterpolation;
    return v;
}

std::string BuildCorrectSeeingMacro(const CorrectSeeingValues& v) {
    return StatementBuilder("CORRECT_SEEING")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" fseeing=%s", v.fseeing)
        .Add(" ph_prb=%s", v.phPrb)
        .Add(" oper=%d", v.oper)
        .Add(" seeing_max=%-13.7G", v.seeingMax)
        .Add(" interp=%d", v.avoidInterpolation ? 0 : 1)
        .Append(v.maskKeys)
        .End();
}

DialogOutcome<SeeingTablePreview> PreviewSeeingTable(const std::string& path, int lz) {
    QnsColumns columns;
    int records = 0;
    const int result = ReadQnsFile(path, lz, columns, records);
    if (result == kColumnsCannotOpen)
        return DialogRefusal{"Error opening the input ASCII QNS file", ShownPath(path), ""};
    if (result == kColumnsShortRecord)
        return DialogRefusal{"Error reading the input ASCII QNS file", ShownPath(path), ""};
    if (result == kColumnsBadField)
        return DialogRefusal{"Error reading the input ASCII QNS file", ShownPath(path),
                             QnsBadLineHint(columns.badLine)};
    // A table with rows the file does not give would show and propose values nobody measured.
    if (records < lz)
        return DialogRefusal{Format("The ASCII QNS file holds %d channels, not %d", records, lz),
                             ShownPath(path), "Was it measured on a cube of another number of channels ?"};
    SeeingTablePreview p;
    float highest = -1.0e30f;
    int at = 0;
    const ScopedCLocale c;
    for (int k = 0; k < lz; ++k) {
        const float s = columns.seeing[std::size_t(k)];
        p.rows.emplace_back(Format("%d", k), Format("%8.3f", double(s)));
        if (s > highest) {
            highest = s;
            at = k;
        }
    }
    p.label = Format("Seeing max : %8.3f pixels at chnl #%d", double(highest), at + 1);
    p.maximum = Format("%8.3f", double(highest));
    return p;
}

std::vector<std::string> CorrectSeeingInfoLines(const CorrectSeeingValues& v, int interp) {
    std::vector<std::string> lines = {
        Format("-> Input 3D not dephased file : %s\n", v.fin.c_str()),
        Format("-> Output 3D not dephased file : %s\n", v.fout.c_str()),
        Format("-> Input QNS seeing file : %s\n", v.fseeing.c_str()),
        Format("-> Input 2D parabolic phase : %s\n", v.phPrb.c_str()),
        Format("-> Maximum seeing allowed : %f pixels\n", double(v.seeingMax))};
    if (v.oper == kCorrectSeeingOnly)
        lines.push_back("-> Operation: correction from seeing ONLY\n");
    else if (v.oper == kCorrectDisplacementOnly)
        lines.push_back("-> Operation: correction from displacements ONLY\n");
    else
        lines.push_back("-> Operation: correction from seeing AND displacements\n");
    if (interp == 0) lines.push_back("-> NO spatial or spectral interpolations !\n");
    if (interp == 1) lines.push_back("-> FULL spatial or spectral interpolations requested!\n");
    return lines;
}

namespace {

void WriteCorrectSeeingInfo(TaskBodyRuntime& body, const CorrectSeeingValues& v, int interp) {
    body.WriteInformation("Correcting from seeing and displacements", CorrectSeeingInfoLines(v, interp));
}

}  // namespace

namespace {

// What a run keeps between its steps. Every step returns 0 to go on, or 1 once the run's
// error lines are stored.
struct CorrectSeeingRun : RunStateHead {
    CorrectSeeingRun(TaskRun& r, TaskBodyRuntime& b) : RunStateHead(r, b), nz(std::size_t(lz)) {}

    const std::size_t nz;
    CorrectSeeingValues v;
    int interpKey = 0;
    bool interpolate = false;
    QnsColumns qns;  // each channel's displacement and seeing
    std::vector<SeeingKernel> kernels;
    int radius = 0;  // the rows about the current one that the channels reach
};

void ReadCorrectSeeingRequest(CorrectSeeingRun& st) {
    TaskBodyRuntime& body = st.body;
    CorrectSeeingValues& v = st.v;
    v.fin = body.Name(kFinSlot);
    v.fout = body.Name(kFoutSlot);
    v.fseeing = body.Name(kFseeingSlot);
    v.phPrb = body.Name(kPhPrbSlot);
    v.seeingMax = Number(st.run, kSeeingMaxSlot);
    const int operKey = RoundToInt(Number(st.run, kSeeingOperSlot));
    v.oper = operKey == kCorrectSeeingOnly || operKey == kCorrectDisplacementOnly ? operKey : kCorrectBoth;
    st.interpKey = RoundToInt(Number(st.run, kSeeingInterpSlot));
    st.interpolate = st.interpKey != 0;
}

[[nodiscard]] int OpenSeeingFiles(CorrectSeeingRun& st) {
    TaskRun& run = st.run;
    TaskBodyRuntime& body = st.body;
    const CorrectSeeingValues& v = st.v;
    body.Book("Creating 3D output file...");
    std::string shown, text;
    int kind = 0;
    if (OpenDataFile(run, kInputFile, v.fin, kind, shown, text) != 0 || kind != kDataKindCube)
        return body.Fail("Error opening the 3D input data file", v.fin, kOpenHintName);
    if (OpenDataFile(run, kPhaseFile, v.phPrb, kind, shown, text) != 0 || kind != kDataKindImage)
        return body.Fail("Error opening the phase input data file", v.phPrb, kOpenHintName);
    if (body.DeclareInput(v.fseeing)) return 1;
    if (CreateDataFile(run, kOutputFile, kDataKindCube, v.fout, shown, text) != 0)
        return body.Fail("Error creating the output data 3D file", v.fout, kCreateHint);
    return 0;
}

// The displacement and seeing of every channel.
[[nodiscard]] int ReadSeeingFile(CorrectSeeingRun& st) {
    TaskBodyRuntime& body = st.body;
    const CorrectSeeingValues& v = st.v;
    QnsColumns& qns = st.qns;
    const int lz = st.lz;
    WriteCorrectSeeingInfo(body, v, st.interpKey);
    body.Book("Reserving arrays...");
    body.Book("Reading QNS seeing file...");
    int records = 0;
    const int read = ReadQnsFile(v.fseeing, lz, qns, records);
    if (read == kColumnsCannotOpen)
        return body.Fail("Error opening the input ASCII QNS file", v.fseeing, kOpenHintName);
    if (qns.readError != 0)
        return body.Fail("Error reading the ASCII QNS file", v.fseeing, std::strerror(qns.readError));
    if (read == kColumnsShortRecord) return body.Fail("Error reading the ASCII QNS file", v.fseeing, "");
    if (read == kColumnsBadField)
        return body.Fail("Error reading the ASCII QNS file", v.fseeing, QnsBadLineHint(qns.badLine));
    if (records < lz)
        return body.Fail(Format("The ASCII QNS file holds %d channels, not %d", records, lz), v.fseeing,
                         "Was it measured on a cube of another number of channels ?");
    if (!Finite(qns.dx) || !Finite(qns.dy) || !Finite(qns.seeing))
        return body.Fail("Error reading the ASCII QNS file", v.fseeing,
                         "A displacement or a seeing is not a finite number");
    return 0;
}

// Every channel's gaussian, and the window of rows around the current one that the
// channels reach, the pixel's own row included.
void BuildKernels(CorrectSeeingRun& st) {
    st.body.Book("Building gaussian arrays...");
    const std::size_t nz = st.nz;
    std::vector<SeeingKernel>& kernels = st.kernels;
    kernels.assign(nz, SeeingKernel{});
    std::vector<float>& dx = st.qns.dx;
    std::vector<float>& dy = st.qns.dy;
    double low = 0.0, high = 0.0;
    const int maxHalf = std::max(st.lx, st.ly) - 1;
    for (std::size_t k = 0; k < nz; ++k) {
        kernels[k] = MakeSeeingKernel(SeeingKernelWidth(st.qns.seeing[k], st.v.seeingMax, st.v.oper), maxHalf);
        if (st.v.oper == kCorrectSeeingOnly) dx[k] = dy[k] = 0.0f;
        low = std::min(low, std::floor(-double(dy[k]) - kernels[k].half));
        high = std::max(high, std::floor(-double(dy[k]) + kernels[k].half) + 1.0);
    }
    st.radius = int(std::min(std::max(-low, high), double(st.ly)));
}

// The output row by row: every channel of every pixel the mean of its kernel over the
// displaced neighbours, each read at the channel of its own phase.
class SeeingCorrector {
public:
    explicit SeeingCorrector(CorrectSeeingRun& st)
        : st_(st),
          band_(st.body, kInputFile, kDataKindCube, st.radius, st.v.fin, kReadSpectrumMessage),
          phaseBand_(st.body, kPhaseFile, kDataKindImage, st.radius, st.v.phPrb, kReadPhaseMessage),
          rowStart_(std::size_t(st.ly), nullptr),
          phaseStart_(std::size_t(st.ly), nullptr),
          out_(st.nz),
          firstTap_(st.nz) {
        std::size_t taps = 0, widest = 0;
        for (std::size_t k = 0; k < st.nz; ++k) {
            const std::size_t side = std::size_t(2 * st.kernels[k].half + 1);
            firstTap_[k] = taps;
            taps += side;
            widest = std::max(widest, side);
        }
        rowTaps_.resize(taps);
        columnTaps_.resize(widest);
    }

    [[nodiscard]] int Row(int y) {
        if (band_.MoveTo(y) || phaseBand_.MoveTo(y)) return 1;
        FindRowTaps(y);
        return st_.interpolate ? CorrectRow<true>(y) : CorrectRow<false>(y);
    }

private:
    // Where each kernel row and column falls depends on the row (or column) and the
    // channel only: the rows' for every channel are found once per image row, the
    // columns' once per pixel and channel, so the kernel's elements only read.
    struct Tap {
        int nearest;                // the pixel of the plain read and of the phase
        InterpolationAxis between;  // the pixels either side, for interpolation
    };
    Tap TapAt(float p, int n) const {
        Tap t{NearestIndex(p, n), {}};
        if (st_.interpolate) t.between = InterpolationAxisAt(p, n);
        return t;
    }

    // Every row a channel reaches lies in the band once clamped to the image; the phase
    // map's rows come the same way: a neighbour looks into the phase at its own pixel.
    void FindRowTaps(int y) {
        const int radius = st_.radius, ly = st_.ly;
        for (int r = std::max(0, y - radius); r <= std::min(ly - 1, y + radius); ++r) {
            rowStart_[std::size_t(r)] = band_.Row(r).data();
            phaseStart_[std::size_t(r)] = phaseBand_.Row(r).data();
        }
        const std::vector<float>& dy = st_.qns.dy;
        for (std::size_t k = 0; k < st_.nz; ++k) {
            const int half = st_.kernels[k].half;
            const float fy = float(y) - dy[k];
            for (int j = -half; j <= half; ++j) rowTaps_[firstTap_[k] + std::size_t(half + j)] = TapAt(fy + float(j), ly);
        }
    }

    template <bool kInterpolate>
    [[nodiscard]] int CorrectRow(int y) {
        TaskBodyRuntime& body = st_.body;
        const int lx = st_.lx, lz = st_.lz;
        const std::size_t nz = st_.nz;
        const std::vector<SeeingKernel>& kernels = st_.kernels;
        const std::vector<float>& dx = st_.qns.dx;
        const float* const* rows = rowStart_.data();
        Tap* const columns = columnTaps_.data();
        float* const result = out_.data();
        for (int x = 0; x < lx; ++x) {
            const float* own = rowStart_[std::size_t(y)] + std::size_t(x) * std::size_t(lz);
            const float phi = phaseStart_[std::size_t(y)][x];
            const bool phiKnown = !IsNullValue(phi);
            for (int k = 0; k < lz; ++k) {
                const float v0 = own[k];
                result[k] = v0;
                if (body.Masked(v0, x, y, k)) continue;
                const SeeingKernel& kernel = kernels[std::size_t(k)];
                const int half = kernel.half, side = 2 * half + 1;
                const float fx = float(x) - dx[std::size_t(k)];
                if constexpr (kInterpolate) {
                    for (int i = -half; i <= half; ++i) columns[half + i] = TapAt(fx + float(i), lx);
                } else {
                    for (int i = -half; i <= half; ++i) columns[half + i].nearest = NearestIndex(fx + float(i), lx);
                }
                const Tap* ys = rowTaps_.data() + firstTap_[std::size_t(k)];
                const float* weights = kernel.weights.data();
                double sum = 0.0, weight = 0.0;
                for (int j = 0; j < side; ++j, weights += side) {
                    const Tap& ty = ys[j];
                    const float* row = rows[ty.nearest];
                    const float* phaseRow = phaseStart_[std::size_t(ty.nearest)];
                    for (int i = 0; i < side; ++i) {
                        const Tap& tx = columns[i];
                        const float w = weights[i];
                        const float phi2 = phaseRow[tx.nearest];
                        float value = 0.0f;
                        if constexpr (kInterpolate) {
                            const double kf = phiKnown && !IsNullValue(phi2)
                                                  ? double(k) - double(phi) + double(phi2)
                                                  : double(k);
                            if (!InterpolateInRows(rows, nz, tx.between, ty.between,
                                                   InterpolationChannelsAt(kf, lz), value))
                                continue;
                        } else {
                            const int c = phiKnown && !IsNullValue(phi2)
                                              ? NearestChannel(float(double(k) - double(phi) + double(phi2)), lz)
                                              : k;
                            value = row[std::size_t(tx.nearest) * nz + std::size_t(c)];
                            if (IsNullValue(value)) continue;
                        }
                        sum += double(value) * w;
                        weight += w;
                    }
                }
                if (weight > 0.0) result[k] = static_cast<float>(sum / weight);
            }
            if (body.WriteSpectrum(kOutputFile, x, y, out_, st_.v.fout, kWriteSpectrumMessage)) return 1;
        }
        return 0;
    }

    CorrectSeeingRun& st_;
    RowBand band_, phaseBand_;
    std::vector<const float*> rowStart_, phaseStart_;
    std::vector<float> out_;
    std::vector<std::size_t> firstTap_;
    std::vector<Tap> rowTaps_, columnTaps_;
};

}  // namespace

int RunCorrectSeeing(TaskRun& run) {
    TaskBodyRuntime body(run);
    if (body.RequireOneOf("oper", RoundToInt(Number(run, kSeeingOperSlot)),
                          {kCorrectBoth, kCorrectSeeingOnly, kCorrectDisplacementOnly}) ||
        body.RequireOneOf("interp", RoundToInt(Number(run, kSeeingInterpSlot)), {0, 1}) ||
        body.RequireAtLeast("seeing_max", Number(run, kSeeingMaxSlot), 0))
        return 1;
    if (body.PrepareMask()) return 1;
    CorrectSeeingRun st(run, body);
    ReadCorrectSeeingRequest(st);
    if (OpenSeeingFiles(st) || ReadSeeingFile(st)) return 1;
    BuildKernels(st);
    body.Book("Computing result...");
    body.MarkStart();
    SeeingCorrector corrector(st);
    return body.ForEachRow([&](int y) { return corrector.Row(y); }) ? 1 : body.Finish();
}

}  // namespace qnw
