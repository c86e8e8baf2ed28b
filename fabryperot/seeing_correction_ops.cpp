#include "fabryperot/seeing_correction_ops.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "common/c_locale.h"
#include "common/column_reader.h"
#include "common/cpu_features.h"
#include "common/numerics.h"
#include "fabryperot/seeing_ops.h"
#include "nucleus/row_band.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

#ifdef QNW_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif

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

// The same rounding without the bounds, for a value well within the int range: clamped to
// 0 .. n-1 it gives NearestIndex (a value beyond -1 or n rounds beyond them as well).
inline long long NearestInteger(float v) {
    long long t = static_cast<long long>(v);
    const float fraction = v - float(t);
    if (fraction > 0.5f) ++t;
    else if (fraction < -0.5f) --t;
    return t;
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
        [&] {
            return ReadKeyField("CORRECT_SEEING", "seeing_max", f.editMax, {},
                                {"Invalid \"Maximum seeing\" value", "", ""}, v.seeingMax);
        });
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

// Whether channel k's line was measured: a null seeing or a null displacement leaves the
// channel as it is, neither moved nor smoothed.
bool ChannelMeasured(const QnsColumns& qns, std::size_t k) {
    return IsUsableValue(qns.seeing[k]) && IsUsableValue(qns.dx[k]) && IsUsableValue(qns.dy[k]);
}

// A correction of the seeing needs one channel whose seeing was measured; moving the
// channels needs only their displacements.
[[nodiscard]] int RequireMeasuredSeeing(CorrectSeeingRun& st) {
    const QnsColumns& qns = st.qns;
    if (st.v.oper == kCorrectDisplacementOnly) {
        for (std::size_t k = 0; k < st.nz; ++k)
            if (IsUsableValue(qns.dx[k]) && IsUsableValue(qns.dy[k])) return 0;
        return st.body.Fail("Nothing found: no channel with a measured displacement", st.v.fseeing,
                            "Was a star found in any channel by the seeing measurement ?");
    }
    for (std::size_t k = 0; k < st.nz; ++k)
        if (ChannelMeasured(qns, k)) return 0;
    return st.body.Fail("Nothing found: no channel with a measured seeing", st.v.fseeing,
                        "Was a star found in any channel by the seeing measurement ?");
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
        // A channel whose star was not found (no seeing, or no displacement) is left as it
        // is: neither moved nor smoothed.
        if (!ChannelMeasured(st.qns, k)) {
            st.body.Book(Format(IsNullValue(st.qns.seeing[k]) ? "Channel #%d   no seeing measured: left uncorrected"
                                                                 : "Channel #%d   no displacement measured: left uncorrected",
                                int(k) + 1));
            dx[k] = dy[k] = 0.0f;
        } else {
            kernels[k] =
                MakeSeeingKernel(SeeingKernelWidth(st.qns.seeing[k], st.v.seeingMax, st.v.oper), maxHalf);
        }
        if (st.v.oper == kCorrectSeeingOnly) dx[k] = dy[k] = 0.0f;
        low = std::min(low, std::floor(-double(dy[k]) - kernels[k].half));
        high = std::max(high, std::floor(-double(dy[k]) + kernels[k].half) + 1.0);
    }
    st.radius = int(std::min(std::max(-low, high), double(st.ly)));
}

// The pixels away from the borders (nearest mode) take their channels in blocks of
// kBlock: every neighbour that reaches a block adds its kBlock values under a weight for
// each channel, 0 where the neighbour lies outside that channel's kernel.
constexpr std::size_t kBlock = 8;

struct NeighbourBlock {
    std::size_t first = 0, count = 0;  // its entries
};

// The neighbours a regular pixel reads, in the order of the kernels' rows and columns, and
// for every block the neighbours that reach it with their kBlock weights.
struct Neighbourhood {
    std::vector<int> dx, dy;
    std::vector<NeighbourBlock> blocks;
    std::vector<int> entryNeighbour;
    std::vector<double> entryWeights;  // kBlock an entry
    std::vector<double> fullWeights;   // each channel's sum of weights when every value is usable
};

// Channels k .. k + lanes - 1 of a block one by one: neighbour n is read at channel
// k + shift[n], taken cyclically. A value that is not usable adds neither to the sum nor
// to the weight; a 0 weight adds nothing either way.
void SumLanes(const Neighbourhood& h, const NeighbourBlock& block, std::size_t k, std::size_t lanes,
              const float* const* spectra, const int* shift, int lz, double* sums, double* weights) {
    const int* neighbour = h.entryNeighbour.data() + block.first;
    const double* w = h.entryWeights.data() + block.first * kBlock;
    // The lanes side by side, each sum taking its entries in order.
    double sum[kBlock] = {}, weight[kBlock] = {};
    for (std::size_t e = 0; e < block.count; ++e, w += kBlock) {
        const int n = neighbour[e];
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            int c = int(k + lane) + shift[n];
            if (c >= lz) c -= lz;
            const float v = spectra[n][c];
            const double we = w[lane];
            const bool present = IsUsableValue(v);
            sum[lane] += present ? static_cast<double>(v) * we : 0.0;
            weight[lane] += present ? we : 0.0;
        }
    }
    std::copy_n(sum, lanes, sums + k);
    std::copy_n(weight, lanes, weights + k);
}

#ifdef QNW_HAVE_AVX2_BUILD
// A whole block, its sums held in registers: neighbour n gives the values from
// at[n] + offset + step[n] + k on.
// Every product and sum is rounded as SumLanes rounds it (no fused multiply-add). When
// every value is usable the weights' sums are the neighbourhood's own and are not made.
QNW_TARGET_AVX2 void SumBlockAvx2(const Neighbourhood& h, const NeighbourBlock& block, std::size_t k,
                                  const float* const* at, const std::ptrdiff_t* step, std::ptrdiff_t offset,
                                  bool allUsable, double* sums, double* weights) {
    const int* neighbour = h.entryNeighbour.data() + block.first;
    const double* w = h.entryWeights.data() + block.first * kBlock;
    __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
    if (allUsable) {
        for (std::size_t e = 0; e < block.count; ++e, w += kBlock) {
            const float* p = at[neighbour[e]] + (offset + step[neighbour[e]] + std::ptrdiff_t(k));
            s0 = _mm256_add_pd(s0, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(p)), _mm256_loadu_pd(w)));
            s1 = _mm256_add_pd(s1, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(p + 4)), _mm256_loadu_pd(w + 4)));
        }
    } else {
        const __m256d threshold = _mm256_set1_pd(static_cast<double>(kNullThreshold));
        const __m256d highest = _mm256_set1_pd(static_cast<double>(FLT_MAX));
        __m256d ws0 = _mm256_setzero_pd(), ws1 = _mm256_setzero_pd();
        for (std::size_t e = 0; e < block.count; ++e, w += kBlock) {
            const float* p = at[neighbour[e]] + (offset + step[neighbour[e]] + std::ptrdiff_t(k));
            const __m256d v0 = _mm256_cvtps_pd(_mm_loadu_ps(p)), v1 = _mm256_cvtps_pd(_mm_loadu_ps(p + 4));
            const __m256d w0 = _mm256_loadu_pd(w), w1 = _mm256_loadu_pd(w + 4);
            const __m256d present0 =
                _mm256_and_pd(_mm256_cmp_pd(v0, threshold, _CMP_GT_OQ), _mm256_cmp_pd(v0, highest, _CMP_LE_OQ));
            const __m256d present1 =
                _mm256_and_pd(_mm256_cmp_pd(v1, threshold, _CMP_GT_OQ), _mm256_cmp_pd(v1, highest, _CMP_LE_OQ));
            s0 = _mm256_add_pd(s0, _mm256_and_pd(present0, _mm256_mul_pd(v0, w0)));
            s1 = _mm256_add_pd(s1, _mm256_and_pd(present1, _mm256_mul_pd(v1, w1)));
            ws0 = _mm256_add_pd(ws0, _mm256_and_pd(present0, w0));
            ws1 = _mm256_add_pd(ws1, _mm256_and_pd(present1, w1));
        }
        _mm256_storeu_pd(weights + k, ws0);
        _mm256_storeu_pd(weights + k + 4, ws1);
    }
    _mm256_storeu_pd(sums + k, s0);
    _mm256_storeu_pd(sums + k + 4, s1);
}
#endif

// The interpolating mode with whole-pixel displacements: every tap reads one pixel, between
// two channels, k + shift[n] and the next one (cyclically), fraction[n] of the way. Each
// value is made as InterpolateSpectrumValue makes it for a tap whose other pixels weigh 0,
// then added under the channel's weight; a tap outside a channel's kernel (weight 0) is
// skipped, as it does not exist there.
void SumLanesInterpolated(const Neighbourhood& h, const NeighbourBlock& block, std::size_t k, std::size_t lanes,
                          const float* const* spectra, const int* shift, const double* fraction, int lz,
                          double* sums, double* weights) {
    const int* neighbour = h.entryNeighbour.data() + block.first;
    const double* w = h.entryWeights.data() + block.first * kBlock;
    // The lanes side by side, each sum taking its entries in order.
    double sum[kBlock] = {}, weight[kBlock] = {};
    for (std::size_t e = 0; e < block.count; ++e, w += kBlock) {
        const int n = neighbour[e];
        const double f = fraction[n];
        const float* spectrum = spectra[n];
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            const double we = w[lane];
            if (we == 0.0) continue;
            int c0 = int(k + lane) + shift[n];
            if (c0 >= lz) c0 -= lz;
            const int c1 = c0 + 1 == lz ? 0 : c0 + 1;
            const float a = spectrum[c0];
            if (!(a > -3.0e38f)) continue;
            double v = 0.0;
            v += (1.0 - f) * a;
            if (f != 0.0) {
                const float b = spectrum[c1];
                if (!(b > -3.0e38f)) continue;
                v += f * b;
            }
            double tap = 0.0;
            tap += 1.0 * v;
            sum[lane] += double(static_cast<float>(tap)) * we;
            weight[lane] += we;
        }
    }
    std::copy_n(sum, lanes, sums + k);
    std::copy_n(weight, lanes, weights + k);
}

#ifdef QNW_HAVE_AVX2_BUILD
// The same for a whole block in registers: neighbour n gives the values from at[n] +
// step[n] + k on (a spectrum kept with channels either side, so that none wraps round).
QNW_TARGET_AVX2 void SumBlockInterpolatedAvx2(const Neighbourhood& h, const NeighbourBlock& block, std::size_t k,
                                              const float* const* at, const std::ptrdiff_t* step,
                                              const double* fraction, double* sums, double* weights) {
    const int* neighbour = h.entryNeighbour.data() + block.first;
    const double* w = h.entryWeights.data() + block.first * kBlock;
    const __m256d threshold = _mm256_set1_pd(-3.0e38), zero = _mm256_setzero_pd();
    __m256d s[2] = {zero, zero}, ws[2] = {zero, zero};
    for (std::size_t e = 0; e < block.count; ++e, w += kBlock) {
        const int n = neighbour[e];
        const float* p = at[n] + (step[n] + std::ptrdiff_t(k));
        const double f = fraction[n];
        const __m256d fv = _mm256_set1_pd(f), gv = _mm256_set1_pd(1.0 - f);
        for (int half = 0; half < 2; ++half) {
            const __m256d we = _mm256_loadu_pd(w + 4 * half);
            const __m256d a = _mm256_cvtps_pd(_mm_loadu_ps(p + 4 * half));
            __m256d present = _mm256_and_pd(_mm256_cmp_pd(we, zero, _CMP_NEQ_UQ), _mm256_cmp_pd(a, threshold, _CMP_GT_OQ));
            // The plain loop's 0.0 + ... and 1.0 * ... change a zero's sign at most, and the
            // sign of a zero never reaches a sum that starts at +0.
            __m256d v = _mm256_mul_pd(gv, a);
            if (f != 0.0) {
                const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(p + 4 * half + 1));
                present = _mm256_and_pd(present, _mm256_cmp_pd(b, threshold, _CMP_GT_OQ));
                v = _mm256_add_pd(v, _mm256_mul_pd(fv, b));
            }
            const __m256d tap = _mm256_cvtps_pd(_mm256_cvtpd_ps(v));
            s[half] = _mm256_add_pd(s[half], _mm256_and_pd(present, _mm256_mul_pd(tap, we)));
            ws[half] = _mm256_add_pd(ws[half], _mm256_and_pd(present, we));
        }
    }
    for (int half = 0; half < 2; ++half) {
        _mm256_storeu_pd(sums + k + 4 * half, s[half]);
        _mm256_storeu_pd(weights + k + 4 * half, ws[half]);
    }
}
#endif

// The channel a neighbour is read at in the nearest mode, NearestChannel(float(k - phi +
// phi2)), is k + m (cyclically) for every k when k + phi2 - phi lies clearly away from a
// half channel: the float rounding moves it by less than 2^-24 of its size, far less than
// the margin asked here. Then m (brought into 0 .. lz-1) is given and true; false when the
// channels must be found one by one.
bool UniformChannelShift(float phi, float phi2, int lz, int& m) {
    const double bound = double(lz) + std::fabs(double(phi)) + std::fabs(double(phi2)) + 1.0;
    if (!(bound < 1.0e6)) return false;
    const double d = double(phi2) - double(phi);
    const double low = std::floor(d);
    const double fraction = d - low;
    if (!(std::fabs(fraction - 0.5) > bound * 0x1p-22)) return false;
    m = seeing_detail::WrapChannel(static_cast<long long>(low) + (fraction > 0.5 ? 1 : 0), lz);
    return true;
}

// The interpolating mode reads channel position k - phi + phi2 in double. When k, phi and
// phi2 lie on one grid fine enough that every such sum is exact, the position is k + d
// for one d: every channel reads floor(d) channels on (low, cyclically) at the same
// fraction f. False when that cannot be shown.
//
// A float's grid is 2^(e - 150) for its biased exponent e (2^-149 below the normal range).
inline int FloatGridExponent(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int e = int((bits >> 23) & 0xffu);
    return e == 0 ? -149 : e - 150;
}

bool ExactChannelOffset(float phi, float phi2, int lz, long long& low, double& f) {
    int grid = 0;
    if (phi != 0.0f) grid = std::min(grid, FloatGridExponent(phi));
    if (phi2 != 0.0f) grid = std::min(grid, FloatGridExponent(phi2));
    const double bound = double(lz) + std::fabs(double(phi)) + std::fabs(double(phi2));
    // Every sum is a multiple of 2^grid below 2^(52 + grid): exact.
    if (grid < -52 || !(bound < 1.0e15)) return false;
    const std::uint64_t limitBits = std::uint64_t(52 + grid + 1023) << 52;
    double limit;
    std::memcpy(&limit, &limitBits, sizeof limit);
    if (!(bound < limit)) return false;
    const double d = double(phi2) - double(phi);
    double whole = std::floor(d);
    // As InterpolationChannelsAt weighs it: a channel under a negligible weight is not read.
    f = NegligibleFractionsAsWhole(d - whole);
    if (f == 1.0) whole += 1.0, f = 0.0;
    low = static_cast<long long>(whole);
    return true;
}

// The output row by row: every channel of every pixel the mean of its kernel over the
// displaced neighbours, each read at the channel of its own phase.
//
// In the nearest mode a channel's kernel lands on the neighbours of a pixel at the same
// offsets from one pixel to the next (its displacement rounds one way along the whole
// column, or row; the border clamps the offsets it reaches). Those pixels take their
// channels in blocks: each neighbour adds its values under a weight per channel that is 0
// where the neighbour lies outside that channel's kernel. The neighbours go in the order of
// the kernels' rows and columns, so every channel's sum takes its own taps in its own
// order, to the bit; a 0 weight adds nothing. A column or row whose displacement rounding
// tips from one pixel to the next, a neighbour whose phase lies about half a channel away,
// and the interpolating mode go channel by channel.
class SeeingCorrector {
public:
    explicit SeeingCorrector(CorrectSeeingRun& st)
        : st_(st),
          band_(st.body, kInputFile, kDataKindCube, st.radius, st.v.fin, kReadSpectrumMessage),
          phaseBand_(st.body, kPhaseFile, kDataKindImage, st.radius, st.v.phPrb, kReadPhaseMessage),
          rowStart_(std::size_t(st.ly), nullptr),
          phaseStart_(std::size_t(st.ly), nullptr),
          out_(st.nz),
          firstTap_(st.nz),
          sums_(st.nz),
          sumWeights_(st.nz),
          avx2_(HasAvx2()) {
        std::size_t taps = 0, widest = 0;
        for (std::size_t k = 0; k < st.nz; ++k) {
            const std::size_t side = std::size_t(2 * st.kernels[k].half + 1);
            firstTap_[k] = taps;
            taps += side;
            widest = std::max(widest, side);
        }
        rowTaps_.resize(taps);
        columnTaps_.resize(widest);
        // Whole-pixel displacements (none, when only the seeing is corrected) make every
        // interpolating tap a single pixel's.
        const auto whole = [](const std::vector<float>& d) {
            return std::all_of(d.begin(), d.end(), [](float v) { return v == std::trunc(v) && std::fabs(v) < 0x1p22f; });
        };
        blocks_ = !st.interpolate || (whole(st.qns.dx) && whole(st.qns.dy) && std::max(st.lx, st.ly) < (1 << 22));
        if (blocks_) {
            FindShifts(st.qns.dx, st.lx, columnShift_, columnShifts_);
            FindShifts(st.qns.dy, st.ly, rowShift_, rowShifts_);
            neighbourhoods_.assign(columnShifts_.size() * rowShifts_.size(), -1);
            const std::size_t slots = std::size_t(std::min(2 * st.radius + 1, st.ly));
            usable_.assign(slots * std::size_t(st.lx), 0);
            padded_.assign(slots * std::size_t(st.lx) * (st.nz + 2 * kPad), 0.0f);
        }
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

    // The shift of every channel's kernel along one axis at each position (the kernel of
    // channel k at position x reads x + i + shift[k] for its offsets i, clamped to the
    // image), as an index into the distinct shift lists; -1 where a tap rounds apart from
    // the others.
    static constexpr std::size_t kMostShiftLists = 8;
    void FindShifts(const std::vector<float>& displacement, int n, std::vector<int>& at,
                    std::vector<std::vector<int>>& lists) const {
        const std::size_t nz = st_.nz;
        at.assign(std::size_t(n), -1);
        std::vector<int> shift(nz);
        for (int x = 0; x < n; ++x) {
            bool regular = true;
            for (std::size_t k = 0; k < nz && regular; ++k) {
                const float fx = float(x) - displacement[k];
                const int half = st_.kernels[k].half;
                if (!(std::fabs(fx) < 1.0e9f)) {
                    regular = false;
                    break;
                }
                shift[k] = int(NearestInteger(fx) - x);
                for (int i = -half; i <= half && regular; ++i)
                    regular = NearestInteger(fx + float(i)) == x + i + shift[k];
            }
            if (!regular) continue;
            const auto known = std::find(lists.begin(), lists.end(), shift);
            if (known != lists.end()) {
                at[std::size_t(x)] = int(known - lists.begin());
            } else if (lists.size() < kMostShiftLists) {
                at[std::size_t(x)] = int(lists.size());
                lists.push_back(shift);
            }
        }
    }

    const Neighbourhood& NeighbourhoodOf(int columnList, int rowList) {
        int& index = neighbourhoods_[std::size_t(rowList) * columnShifts_.size() + std::size_t(columnList)];
        if (index < 0) {
            index = int(neighbourhoodStore_.size());
            neighbourhoodStore_.push_back(
                MakeNeighbourhood(columnShifts_[std::size_t(columnList)], rowShifts_[std::size_t(rowList)]));
        }
        return neighbourhoodStore_[std::size_t(index)];
    }

    Neighbourhood MakeNeighbourhood(const std::vector<int>& sx, const std::vector<int>& sy) const {
        const std::size_t nz = st_.nz;
        int left = 0, right = 0, top = 0, bottom = 0;
        for (std::size_t k = 0; k < nz; ++k) {
            const int half = st_.kernels[k].half;
            left = std::min(left, sx[k] - half), right = std::max(right, sx[k] + half);
            top = std::min(top, sy[k] - half), bottom = std::max(bottom, sy[k] + half);
        }
        // Each channel's weight at every neighbour that some kernel reaches.
        Neighbourhood h;
        std::vector<float> weights;
        for (int b = top; b <= bottom; ++b)
            for (int a = left; a <= right; ++a) {
                const std::size_t at = weights.size();
                bool reached = false;
                for (std::size_t k = 0; k < nz; ++k) {
                    const SeeingKernel& kernel = st_.kernels[k];
                    const int i = a - sx[k], j = b - sy[k];
                    weights.push_back(std::abs(i) <= kernel.half && std::abs(j) <= kernel.half ? kernel.At(i, j)
                                                                                               : 0.0f);
                    reached = reached || weights.back() != 0.0f;
                }
                if (!reached) {
                    weights.resize(at);
                    continue;
                }
                h.dx.push_back(a);
                h.dy.push_back(b);
            }
        const std::size_t neighbours = h.dx.size();
        h.fullWeights.assign(nz, 0.0);
        for (std::size_t k = 0; k < nz; k += kBlock) {
            NeighbourBlock block{h.entryNeighbour.size(), 0};
            const std::size_t lanes = std::min(kBlock, nz - k);
            for (std::size_t n = 0; n < neighbours; ++n) {
                const float* w = weights.data() + n * nz + k;
                if (std::all_of(w, w + lanes, [](float v) { return v == 0.0f; })) continue;
                h.entryNeighbour.push_back(int(n));
                for (std::size_t lane = 0; lane < kBlock; ++lane) {
                    const double weight = lane < lanes ? double(w[lane]) : 0.0;
                    h.entryWeights.push_back(weight);
                    if (lane < lanes) h.fullWeights[k + lane] += weight;
                }
                ++block.count;
            }
            h.blocks.push_back(block);
        }
        return h;
    }

    // Every row a channel reaches lies in the band once clamped to the image; the phase
    // map's rows come the same way: a neighbour looks into the phase at its own pixel.
    void FindRowTaps(int y) {
        const int radius = st_.radius, ly = st_.ly;
        for (int r = std::max(0, y - radius); r <= std::min(ly - 1, y + radius); ++r) {
            rowStart_[std::size_t(r)] = band_.Row(r).data();
            phaseStart_[std::size_t(r)] = phaseBand_.Row(r).data();
        }
        if (blocks_) NoteNewRows(std::min(ly - 1, y + radius));
        const std::vector<float>& dy = st_.qns.dy;
        for (std::size_t k = 0; k < st_.nz; ++k) {
            const int half = st_.kernels[k].half;
            const float fy = float(y) - dy[k];
            for (int j = -half; j <= half; ++j) rowTaps_[firstTap_[k] + std::size_t(half + j)] = TapAt(fy + float(j), ly);
        }
    }

    // For the rows that came into the band: whether each spectrum is usable throughout.
    // Each spectrum is also kept with kPad channels either side taken cyclically from its
    // other end, so that a block reading a few channels past either end reads them whole.
    void NoteNewRows(int last) {
        const int lx = st_.lx, lz = st_.lz;
        const std::size_t nz = st_.nz, slots = usable_.size() / std::size_t(lx), stride = nz + 2 * kPad;
        for (; notedRows_ <= last; ++notedRows_) {
            const float* row = rowStart_[std::size_t(notedRows_)];
            unsigned char* usable = usable_.data() + std::size_t(notedRows_) % slots * std::size_t(lx);
            float* padded = PaddedRow(notedRows_);
            for (int x = 0; x < lx; ++x) {
                const float* spectrum = row + std::size_t(x) * nz;
                usable[x] = std::all_of(spectrum, spectrum + nz, [](float v) { return IsUsableValue(v); });
                float* to = padded + std::size_t(x) * stride;
                for (int i = 0; i < int(kPad); ++i) {
                    to[i] = spectrum[seeing_detail::WrapChannel(i - int(kPad), lz)];
                    to[kPad + nz + std::size_t(i)] = spectrum[seeing_detail::WrapChannel(i, lz)];
                }
                std::copy_n(spectrum, nz, to + kPad);
            }
        }
    }
    float* PaddedRow(int y) {
        const std::size_t slots = usable_.size() / std::size_t(st_.lx);
        return padded_.data() + std::size_t(y) % slots * std::size_t(st_.lx) * (st_.nz + 2 * kPad);
    }

    // For the regular pixels of row y: where each neighbour lies, the largest size of a
    // known phase among them, and which pixels may skip the tests of their neighbours: those
    // whose neighbours' values are all usable and whose known phases lie close enough to
    // each other that every neighbour is read in place.
    void PrepareRegularRow(int y, const Neighbourhood& h) {
        const int lx = st_.lx, lz = st_.lz;
        const std::size_t neighbours = h.dx.size();
        const int top = *std::min_element(h.dy.begin(), h.dy.end()), bottom = *std::max_element(h.dy.begin(), h.dy.end());
        const int left = *std::min_element(h.dx.begin(), h.dx.end()), right = *std::max_element(h.dx.begin(), h.dx.end());
        inPlace_.assign(std::size_t(lx), 0);
        // Near the top and the bottom the neighbours' rows are clamped: every pixel tests them.
        bandPhase_ = FLT_MAX;
        if (y + top < 0 || y + bottom >= st_.ly) return;
        rowBase_.resize(neighbours), rowStep_.resize(neighbours);
        for (std::size_t n = 0; n < neighbours; ++n) {
            rowBase_[n] = rowStart_[std::size_t(y + h.dy[n])];
            rowStep_[n] = std::ptrdiff_t(h.dx[n]) * std::ptrdiff_t(lz);
        }
        const std::size_t slots = usable_.size() / std::size_t(lx);
        // Down the neighbours' rows, column by column; a column without a known phase has
        // its low above its high.
        columnLow_.assign(std::size_t(lx), FLT_MAX);
        columnHigh_.assign(std::size_t(lx), -FLT_MAX);
        columnUsable_.assign(std::size_t(lx), 1);
        for (int r = y + top; r <= y + bottom; ++r) {
            const float* phase = phaseStart_[std::size_t(r)];
            const unsigned char* usable = usable_.data() + std::size_t(r) % slots * std::size_t(lx);
            for (std::size_t x = 0; x < std::size_t(lx); ++x) {
                const float v = phase[x];
                if (IsUsableValue(v)) {
                    columnLow_[x] = std::min(columnLow_[x], v);
                    columnHigh_[x] = std::max(columnHigh_[x], v);
                }
                columnUsable_[x] &= usable[x];
            }
        }
        float largest = 0.0f;
        for (std::size_t x = 0; x < std::size_t(lx); ++x)
            if (columnLow_[x] <= columnHigh_[x])
                largest = std::max(largest, std::max(std::fabs(columnLow_[x]), std::fabs(columnHigh_[x])));
        bandPhase_ = largest;
        // Then across the neighbours' columns, away from the sides.
        for (int x = std::max(0, -left); x < std::min(lx, lx - right); ++x) {
            float low = FLT_MAX, high = -FLT_MAX;
            bool usable = true;
            for (int c = x + left; c <= x + right; ++c) {
                low = std::min(low, columnLow_[std::size_t(c)]);
                high = std::max(high, columnHigh_[std::size_t(c)]);
                usable = usable && columnUsable_[std::size_t(c)] != 0;
            }
            if (!usable) continue;
            if (low > high) {
                inPlace_[std::size_t(x)] = 1;
                continue;
            }
            const double bound = double(lz) + 2.0 * std::max(std::fabs(double(low)), std::fabs(double(high))) + 1.0;
            inPlace_[std::size_t(x)] = bound < 1.0e6 && double(high) - double(low) < 0.5 - bound * 0x1p-22;
        }
    }

    // The sums and weights of a regular pixel's channels (nearest mode), false when a
    // neighbour's channels do not follow one shift: the pixel then goes channel by channel.
    [[nodiscard]] bool SumRegularPixel(int x, int y, const Neighbourhood& h) {
        if (st_.interpolate) return SumRegularPixelInterpolated(x, y, h);
        const int lz = st_.lz;
        const std::size_t nz = st_.nz, neighbours = h.dx.size();
        const std::size_t slots = usable_.size() / std::size_t(st_.lx);
#ifdef QNW_HAVE_AVX2_BUILD
        if (inPlace_[std::size_t(x)] && avx2_ && nz % kBlock == 0) {
            const std::ptrdiff_t offset = std::ptrdiff_t(x) * std::ptrdiff_t(nz);
            for (std::size_t b = 0; b < h.blocks.size(); ++b)
                SumBlockAvx2(h, h.blocks[b], b * kBlock, rowBase_.data(), rowStep_.data(), offset, true, sums_.data(),
                             nullptr);
            std::copy(h.fullWeights.begin(), h.fullWeights.end(), sumWeights_.begin());
            return true;
        }
#endif
        spectra_.resize(neighbours), at_.resize(neighbours), step_.resize(neighbours), shift_.resize(neighbours);
        const float phi = phaseStart_[std::size_t(y)][x];
        const bool phiKnown = !IsNullValue(phi);
        // Within this distance of 0 the phase difference reads every channel in place.
        const double bound = double(lz) + std::fabs(double(phi)) + double(bandPhase_) + 1.0;
        const double inPlace = bound < 1.0e6 ? 0.5 - bound * 0x1p-22 : -1.0;
        bool allUsable = true;
        int lowest = 0, highest = 0;
        for (std::size_t n = 0; n < neighbours; ++n) {
            const std::size_t px = std::size_t(std::clamp(x + h.dx[n], 0, st_.lx - 1));
            const std::size_t py = std::size_t(std::clamp(y + h.dy[n], 0, st_.ly - 1));
            const float* spectrum = rowStart_[py] + px * nz;
            const float phi2 = phaseStart_[py][px];
            int m = 0;
            if (phiKnown && !IsNullValue(phi2) && !(std::fabs(double(phi2) - double(phi)) < inPlace) &&
                !UniformChannelShift(phi, phi2, lz, m))
                return false;
            // The blocks read m channels on, or lz - m back when that is nearer.
            const int near = m > lz / 2 ? m - lz : m;
            spectra_[n] = spectrum;
            at_[n] = PaddedRow(int(py));
            step_[n] = std::ptrdiff_t(px * (nz + 2 * kPad) + kPad) + near;
            shift_[n] = m;
            lowest = std::min(lowest, near), highest = std::max(highest, near);
            allUsable = allUsable && usable_[py % slots * std::size_t(st_.lx) + px] != 0;
        }
        for (std::size_t b = 0; b < h.blocks.size(); ++b) {
            const std::size_t k = b * kBlock, lanes = std::min(kBlock, nz - k);
#ifdef QNW_HAVE_AVX2_BUILD
            if (avx2_ && lanes == kBlock && int(k) + lowest >= -int(kPad) && int(k + kBlock) + highest <= lz + int(kPad)) {
                SumBlockAvx2(h, h.blocks[b], k, at_.data(), step_.data(), 0, allUsable, sums_.data(),
                             sumWeights_.data());
                if (allUsable) std::copy_n(h.fullWeights.begin() + std::ptrdiff_t(k), kBlock, sumWeights_.begin() + std::ptrdiff_t(k));
                continue;
            }
#endif
            SumLanes(h, h.blocks[b], k, lanes, spectra_.data(), shift_.data(), lz, sums_.data(), sumWeights_.data());
        }
        return true;
    }

    // The same in the interpolating mode with whole-pixel displacements; false when a
    // neighbour's channel positions are not shown to be one offset.
    [[nodiscard]] bool SumRegularPixelInterpolated(int x, int y, const Neighbourhood& h) {
        const int lz = st_.lz;
        const std::size_t nz = st_.nz, neighbours = h.dx.size();
        spectra_.resize(neighbours), at_.resize(neighbours), step_.resize(neighbours), shift_.resize(neighbours);
        fraction_.resize(neighbours);
        const float phi = phaseStart_[std::size_t(y)][x];
        const bool phiKnown = !IsNullValue(phi);
        int lowest = 0, highest = 0;
        for (std::size_t n = 0; n < neighbours; ++n) {
            const std::size_t px = std::size_t(std::clamp(x + h.dx[n], 0, st_.lx - 1));
            const std::size_t py = std::size_t(std::clamp(y + h.dy[n], 0, st_.ly - 1));
            const float phi2 = phaseStart_[py][px];
            long long low = 0;
            double f = 0.0;
            if (phiKnown && !IsNullValue(phi2) && !ExactChannelOffset(phi, phi2, lz, low, f)) return false;
            // The blocks read low channels on, or the nearer of its cyclic equivalents.
            int m, near;
            if (low >= 0 && low < lz) {
                m = int(low);
                near = m > lz / 2 ? m - lz : m;
            } else if (low < 0 && low >= -(lz / 2)) {
                near = int(low);
                m = near + lz;
            } else {
                m = seeing_detail::WrapChannel(low, lz);
                near = m > lz / 2 ? m - lz : m;
            }
            spectra_[n] = rowStart_[py] + px * nz;
            at_[n] = PaddedRow(int(py));
            step_[n] = std::ptrdiff_t(px * (nz + 2 * kPad) + kPad) + near;
            shift_[n] = m;
            fraction_[n] = f;
            lowest = std::min(lowest, near), highest = std::max(highest, near);
        }
        for (std::size_t b = 0; b < h.blocks.size(); ++b) {
            const std::size_t k = b * kBlock, lanes = std::min(kBlock, nz - k);
#ifdef QNW_HAVE_AVX2_BUILD
            if (avx2_ && lanes == kBlock && int(k) + lowest >= -int(kPad) && int(k + kBlock) + highest < lz + int(kPad)) {
                SumBlockInterpolatedAvx2(h, h.blocks[b], k, at_.data(), step_.data(), fraction_.data(), sums_.data(),
                                         sumWeights_.data());
                continue;
            }
#endif
            SumLanesInterpolated(h, h.blocks[b], k, lanes, spectra_.data(), shift_.data(), fraction_.data(), lz,
                                 sums_.data(), sumWeights_.data());
        }
        return true;
    }

    template <bool kInterpolate>
    [[nodiscard]] int CorrectRow(int y) {
        TaskBodyRuntime& body = st_.body;
        const int lx = st_.lx, lz = st_.lz;
        const int rowList = blocks_ ? rowShift_[std::size_t(y)] : -1;
        int preparedList = -1;
        for (int x = 0; x < lx; ++x) {
            const int columnList = blocks_ ? columnShift_[std::size_t(x)] : -1;
            if (!kInterpolate && rowList >= 0 && columnList >= 0 && columnList != preparedList) {
                PrepareRegularRow(y, NeighbourhoodOf(columnList, rowList));
                preparedList = columnList;
            }
            if (rowList < 0 || columnList < 0 || !SumRegularPixel(x, y, NeighbourhoodOf(columnList, rowList))) {
                CorrectPixel<kInterpolate>(x, y);
            } else {
                const float* own = rowStart_[std::size_t(y)] + std::size_t(x) * st_.nz;
                for (int k = 0; k < lz; ++k) {
                    const float v0 = own[k];
                    out_[std::size_t(k)] = v0;
                    if (body.Masked(v0, x, y, k)) continue;
                    const double weight = sumWeights_[std::size_t(k)];
                    if (weight > 0.0) out_[std::size_t(k)] = static_cast<float>(sums_[std::size_t(k)] / weight);
                }
            }
            if (body.WriteSpectrum(kOutputFile, x, y, out_, st_.v.fout, kWriteSpectrumMessage)) return 1;
        }
        return 0;
    }

    // One pixel channel by channel, each tap's place found on its own.
    template <bool kInterpolate>
    void CorrectPixel(int x, int y) {
        TaskBodyRuntime& body = st_.body;
        const int lx = st_.lx, lz = st_.lz;
        const std::size_t nz = st_.nz;
        const std::vector<SeeingKernel>& kernels = st_.kernels;
        const std::vector<float>& dx = st_.qns.dx;
        const float* const* rows = rowStart_.data();
        Tap* const columns = columnTaps_.data();
        float* const result = out_.data();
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
    }

    CorrectSeeingRun& st_;
    RowBand band_, phaseBand_;
    std::vector<const float*> rowStart_, phaseStart_;
    std::vector<float> out_;
    std::vector<std::size_t> firstTap_;
    std::vector<Tap> rowTaps_, columnTaps_;
    std::vector<double> sums_, sumWeights_;
    bool avx2_;
    std::vector<const float*> spectra_, at_;  // a regular pixel's neighbours, and where each is read
    std::vector<std::ptrdiff_t> step_;
    std::vector<int> shift_;
    std::vector<double> fraction_;  // the interpolating mode's fraction between two channels
    bool blocks_ = false;           // whether the regular pixels go by blocks of channels
    static constexpr std::size_t kPad = 8;
    std::vector<float> padded_;  // the band's spectra with kPad channels either side
    std::vector<unsigned char> usable_;  // the band's rows: whether each spectrum is usable throughout
    std::vector<const float*> rowBase_;   // each neighbour's row
    std::vector<std::ptrdiff_t> rowStep_;  // and its place in the row from the pixel's
    std::vector<float> columnLow_, columnHigh_;  // the known phases down the neighbours' rows
    std::vector<unsigned char> columnUsable_;
    std::vector<unsigned char> inPlace_;  // the row's pixels that skip their neighbours' tests
    float bandPhase_ = 0.0f;              // the largest size of a known phase the row's pixels meet
    int notedRows_ = 0;
    std::vector<int> columnShift_, rowShift_;
    std::vector<std::vector<int>> columnShifts_, rowShifts_;
    std::vector<int> neighbourhoods_;  // by row list and column list: an index into the store
    std::vector<Neighbourhood> neighbourhoodStore_;
};

}  // namespace

int RunCorrectSeeing(TaskRun& run) {
    TaskBodyRuntime body(run);
    if (body.PrepareMask()) return 1;
    CorrectSeeingRun st(run, body);
    ReadCorrectSeeingRequest(st);
    if (OpenSeeingFiles(st) || ReadSeeingFile(st) || RequireMeasuredSeeing(st)) return 1;
    BuildKernels(st);
    body.Book("Computing result...");
    body.MarkStart();
    SeeingCorrector corrector(st);
    return body.ForEachRow([&](int y) { return corrector.Row(y); }) ? 1 : body.Finish();
}

}  // namespace qnw
