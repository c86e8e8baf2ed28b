#include "cubeops/channel_ops.h"

#include <cfloat>
#include <limits>
#include <span>
#include <vector>

#include "common/cpu_features.h"
#include "nucleus/statement_builder.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"

#ifdef QNW_HAVE_AVX2_BUILD
#include <immintrin.h>
#endif

namespace qnw {
namespace {


DialogOutcome<ChannelValues> ExecuteChannel(const char* keyword, const ChannelFields& f, int lz) {
    ChannelValues values{f.inputName, f.outputName, 1, ""};
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName, &f.outputName}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName}); },
        [&] {
            return ReadKeyField(keyword, "chnl", f.editChannel, {0, 0, lz}, {"Invalid channel number", "", ""},
                                values.channel);
        });
    if (refusal) return *refusal;
    return values;
}

// The extremes of the unmasked values met so far, with the counts the book reports.
// The comparisons are strict, so on equal values the first met in scanning order stays.
struct Extremes {
    float minimum = 3.1e38f, maximum = -3.1e38f;
    int minX = -1, minY = -1, minK = -1, maxX = -1, maxY = -1, maxK = -1;  // 0-based
    long unmasked = 0, nulls = 0;

    void Take(float v, int x, int y, int k) {
        ++unmasked;
        if (!(v > kNullThreshold)) {
            ++nulls;
            return;
        }
        if (v < minimum) minimum = v, minX = x, minY = y, minK = k;
        if (v > maximum) maximum = v, maxX = x, maxY = y, maxK = k;
    }
};

// The values that are not null, added in double (the reader made every NaN and infinity
// null). Four partial sums (the channels taken in turn) let the loop vectorise; their order
// differs from one running sum only in the last bits of the double, far below the float
// result's.
// What every build does after its four partial sums: the channels left over, one by one,
// then the partial sums in pairs and the leftovers last.
double FinishSum(const double* part, const float* v, std::size_t from, std::size_t n) {
    double tail = 0.0;
    for (std::size_t k = from; k < n; ++k) tail += v[k] > kNullThreshold ? static_cast<double>(v[k]) : 0.0;
    return ((part[0] + part[1]) + (part[2] + part[3])) + tail;
}

double SumOfPresentPlain(const float* v, std::size_t n) {
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        for (std::size_t j = 0; j < 4; ++j) {
            const float x = v[k + j];
            part[j] += x > kNullThreshold ? static_cast<double>(x) : 0.0;
        }
    }
    return FinishSum(part, v, k, n);
}

#ifdef QNW_HAVE_AVX2_BUILD
// The four partial sums as the four lanes of one register: the same adds in the same order.
QNW_TARGET_AVX2 double SumOfPresentAvx2(const float* v, std::size_t n) {
    const __m128 threshold = _mm_set1_ps(kNullThreshold);
    __m256d part = _mm256_setzero_pd();
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        // The nulls zeroed as floats, then widened: the same values as widening first.
        const __m128 f = _mm_loadu_ps(v + k);
        part = _mm256_add_pd(part, _mm256_cvtps_pd(_mm_and_ps(_mm_cmp_ps(f, threshold, _CMP_GT_OQ), f)));
    }
    double p[4];
    _mm256_storeu_pd(p, part);
    return FinishSum(p, v, k, n);
}
#endif

// The kept channels of a spectrum: runs of 0-based indices in ascending order (a wrapping
// range gives two), so that a sum adds them in channel order without a test per channel.
struct ChannelRun {
    std::size_t begin, end;
};

// The sums of the kept values of count spectra of lz values each, one after the other, as
// SumOfPresent adds them run after run.
void SumSpectraPlain(const float* v, std::size_t lz, std::size_t count, std::span<const ChannelRun> runs,
                     double* sums) {
    for (std::size_t i = 0; i < count; ++i) {
        double sum = 0.0;
        for (const ChannelRun& r : runs) sum += SumOfPresentPlain(v + i * lz + r.begin, r.end - r.begin);
        sums[i] = sum;
    }
}

#ifdef QNW_HAVE_AVX2_BUILD
// Four spectra at a time, each in its own register: one spectrum's adds wait on one another,
// four spectra's do not. Each spectrum's adds are SumOfPresentAvx2's, in its order.
QNW_TARGET_AVX2 void SumSpectraAvx2(const float* v, std::size_t lz, std::size_t count,
                                    std::span<const ChannelRun> runs, double* sums) {
    const __m128 threshold = _mm_set1_ps(kNullThreshold);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        for (const ChannelRun& r : runs) {
            const float* s[4] = {v + i * lz + r.begin, v + (i + 1) * lz + r.begin, v + (i + 2) * lz + r.begin,
                                 v + (i + 3) * lz + r.begin};
            const std::size_t n = r.end - r.begin;
            // Four named registers: an array of them would live in memory.
            __m256d p0 = _mm256_setzero_pd(), p1 = p0, p2 = p0, p3 = p0;
            std::size_t k = 0;
            for (; k + 4 <= n; k += 4) {
                const __m128 f0 = _mm_loadu_ps(s[0] + k), f1 = _mm_loadu_ps(s[1] + k);
                const __m128 f2 = _mm_loadu_ps(s[2] + k), f3 = _mm_loadu_ps(s[3] + k);
                p0 = _mm256_add_pd(p0, _mm256_cvtps_pd(_mm_and_ps(_mm_cmp_ps(f0, threshold, _CMP_GT_OQ), f0)));
                p1 = _mm256_add_pd(p1, _mm256_cvtps_pd(_mm_and_ps(_mm_cmp_ps(f1, threshold, _CMP_GT_OQ), f1)));
                p2 = _mm256_add_pd(p2, _mm256_cvtps_pd(_mm_and_ps(_mm_cmp_ps(f2, threshold, _CMP_GT_OQ), f2)));
                p3 = _mm256_add_pd(p3, _mm256_cvtps_pd(_mm_and_ps(_mm_cmp_ps(f3, threshold, _CMP_GT_OQ), f3)));
            }
            const __m256d part[4] = {p0, p1, p2, p3};
            for (int j = 0; j < 4; ++j) {
                double p[4];
                _mm256_storeu_pd(p, part[j]);
                sum[j] += FinishSum(p, s[j], k, n);
            }
        }
        for (int j = 0; j < 4; ++j) sums[i + static_cast<std::size_t>(j)] = sum[j];
    }
    for (; i < count; ++i) {
        double sum = 0.0;
        for (const ChannelRun& r : runs) sum += SumOfPresentAvx2(v + i * lz + r.begin, r.end - r.begin);
        sums[i] = sum;
    }
}
#endif

#ifdef QNW_HAVE_AVX2_BUILD
// Eight spectra at a time, two to a register of eight doubles: lanes 0-3 hold one
// spectrum's four partial sums and lanes 4-7 the next one's, so that each spectrum's adds
// are still SumOfPresentAvx2's, in its order, and the image is the same to the bit. The
// compare gives a mask that zeroes the nulls in the widening itself.
QNW_TARGET_AVX512 void SumSpectraAvx512(const float* v, std::size_t lz, std::size_t count,
                                        std::span<const ChannelRun> runs, double* sums) {
    const __m256 threshold = _mm256_set1_ps(kNullThreshold);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        double sum[8] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (const ChannelRun& r : runs) {
            const float* s = v + i * lz + r.begin;
            const std::size_t n = r.end - r.begin;
            __m512d p0 = _mm512_setzero_pd(), p1 = p0, p2 = p0, p3 = p0;
            std::size_t k = 0;
            for (; k + 4 <= n; k += 4) {
                const __m256 f0 = _mm256_loadu2_m128(s + lz + k, s + k);
                const __m256 f1 = _mm256_loadu2_m128(s + 3 * lz + k, s + 2 * lz + k);
                const __m256 f2 = _mm256_loadu2_m128(s + 5 * lz + k, s + 4 * lz + k);
                const __m256 f3 = _mm256_loadu2_m128(s + 7 * lz + k, s + 6 * lz + k);
                p0 = _mm512_add_pd(p0, _mm512_maskz_cvtps_pd(_mm256_cmp_ps_mask(f0, threshold, _CMP_GT_OQ), f0));
                p1 = _mm512_add_pd(p1, _mm512_maskz_cvtps_pd(_mm256_cmp_ps_mask(f1, threshold, _CMP_GT_OQ), f1));
                p2 = _mm512_add_pd(p2, _mm512_maskz_cvtps_pd(_mm256_cmp_ps_mask(f2, threshold, _CMP_GT_OQ), f2));
                p3 = _mm512_add_pd(p3, _mm512_maskz_cvtps_pd(_mm256_cmp_ps_mask(f3, threshold, _CMP_GT_OQ), f3));
            }
            const __m512d part[4] = {p0, p1, p2, p3};
            for (std::size_t j = 0; j < 8; ++j) {
                double p[8];
                _mm512_storeu_pd(p, part[j / 2]);
                sum[j] += FinishSum(p + 4 * (j % 2), s + j * lz, k, n);
            }
        }
        for (std::size_t j = 0; j < 8; ++j) sums[i + j] = sum[j];
    }
    if (i < count) SumSpectraAvx2(v + i * lz, lz, count - i, runs, sums + i);
}
#endif

using SumSpectraFunction = void (*)(const float*, std::size_t, std::size_t, std::span<const ChannelRun>, double*);

// Chosen once a run.
SumSpectraFunction SumSpectraForThisProcessor() {
#ifdef QNW_HAVE_AVX2_BUILD
    if (HasAvx512()) return SumSpectraAvx512;
    if (HasAvx2()) return SumSpectraAvx2;
#endif
    return SumSpectraPlain;
}

// The smallest and largest values of a spectrum that are not null (+inf and -inf when
// none is) and its count of nulls. Eight lanes taken in turn: an extreme does not depend
// on the order it is sought in, and a lane keeps its value on a tie, as the value-by-value
// comparisons do.
struct SpectrumExtremes {
    float low, high;
    long nulls;
};

SpectrumExtremes SpectrumExtremesPlain(const float* v, std::size_t n) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float lows[8], highs[8];
    int nullLanes[8];
    for (int j = 0; j < 8; ++j) lows[j] = kInf, highs[j] = -kInf, nullLanes[j] = 0;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        for (std::size_t j = 0; j < 8; ++j) {
            const float u = v[k + j];
            const bool present = u > kNullThreshold;
            const float a = present ? u : kInf, b = present ? u : -kInf;
            lows[j] = a < lows[j] ? a : lows[j];
            highs[j] = b > highs[j] ? b : highs[j];
            nullLanes[j] += present ? 0 : 1;
        }
    }
    for (; k < n; ++k) {
        const float u = v[k];
        const bool present = u > kNullThreshold;
        lows[0] = present && u < lows[0] ? u : lows[0];
        highs[0] = present && u > highs[0] ? u : highs[0];
        nullLanes[0] += present ? 0 : 1;
    }
    SpectrumExtremes x{kInf, -kInf, 0};
    for (int j = 0; j < 8; ++j) {
        x.low = lows[j] < x.low ? lows[j] : x.low;
        x.high = highs[j] > x.high ? highs[j] : x.high;
        x.nulls += nullLanes[j];
    }
    return x;
}

#ifdef QNW_HAVE_AVX2_BUILD
// The eight lanes in registers (the plain build's arrays went through memory at every
// value): min and max keep their second operand on a tie, as the plain comparisons keep the
// lane's value.
QNW_TARGET_AVX2 SpectrumExtremes SpectrumExtremesAvx2(const float* v, std::size_t n) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const __m256 threshold = _mm256_set1_ps(kNullThreshold), inf = _mm256_set1_ps(kInf), minusInf = _mm256_set1_ps(-kInf);
    __m256 lows = inf, highs = minusInf;
    __m256i present = _mm256_setzero_si256();
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256 u = _mm256_loadu_ps(v + k);
        const __m256 usable = _mm256_cmp_ps(u, threshold, _CMP_GT_OQ);
        lows = _mm256_min_ps(_mm256_blendv_ps(inf, u, usable), lows);
        highs = _mm256_max_ps(_mm256_blendv_ps(minusInf, u, usable), highs);
        present = _mm256_sub_epi32(present, _mm256_castps_si256(usable));  // a true lane is -1
    }
    float lowLanes[8], highLanes[8];
    int presentLanes[8];
    _mm256_storeu_ps(lowLanes, lows);
    _mm256_storeu_ps(highLanes, highs);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(presentLanes), present);
    _mm256_zeroupper();  // before the plain code, which the dirty registers would slow
    SpectrumExtremes x = SpectrumExtremesPlain(v + k, n - k);
    for (int j = 0; j < 8; ++j) {
        x.low = lowLanes[j] < x.low ? lowLanes[j] : x.low;
        x.high = highLanes[j] > x.high ? highLanes[j] : x.high;
        x.nulls += static_cast<long>(k / 8) - presentLanes[j];
    }
    return x;
}
#endif

using SpectrumExtremesFunction = SpectrumExtremes (*)(const float*, std::size_t);

// Chosen once a run.
SpectrumExtremesFunction SpectrumExtremesForThisProcessor() {
#ifdef QNW_HAVE_AVX2_BUILD
    if (HasAvx2()) return SpectrumExtremesAvx2;
#endif
    return SpectrumExtremesPlain;
}

// The extremes of a spectrum nothing masks, taken as Take would take its values one by
// one: the smallest and largest usable values (found without a branch per value), then
// the first channel holding each, and the nulls counted.
void TakeSpectrum(Extremes& e, SpectrumExtremesFunction extremes, std::span<const float> s, int x, int y) {
    const float* v = s.data();
    const std::size_t n = s.size();
    const auto [low, high, nulls] = extremes(v, n);
    e.unmasked += static_cast<long>(n);
    e.nulls += nulls;
    if (low < e.minimum) {
        for (std::size_t k = 0; k < n; ++k)
            if (v[k] > kNullThreshold && v[k] == low) {
                e.minimum = v[k], e.minX = x, e.minY = y, e.minK = static_cast<int>(k);
                break;
            }
    }
    if (high > e.maximum) {
        for (std::size_t k = 0; k < n; ++k)
            if (v[k] > kNullThreshold && v[k] == high) {
                e.maximum = v[k], e.maxX = x, e.maxY = y, e.maxK = static_cast<int>(k);
                break;
            }
    }
}

// The sum of the kept values as the output image holds it. A sum beyond the float range
// is an overflow: the infinity it gives is written as a counted null.
float SumToFloat(double sum) { return RoundedResult(sum); }

}  // namespace

// ---- dialog models ----

DialogOutcome<SumValues> ExecuteSum(const SumFields& f, int lz) {
    SumValues values{f.inputName, f.outputName, 1, lz, lz};
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName, &f.outputName}, kNamesNotKnown); },
        [&] { return RefuseBlankNames({&f.inputName, &f.outputName}); },
        [&] {
            return ReadKeyField("SUM3D2D", "first", f.editFirst, {0, 0, lz}, {"Invalid first channel", "", ""},
                                values.first);
        },
        [&] {
            return ReadKeyField("SUM3D2D", "last", f.editLast, {0, 0, lz}, {"Invalid last channel", "", ""},
                                values.last);
        });
    if (refusal) return *refusal;
    return values;
}

DialogOutcome<ChannelValues> ExecuteExtract(const ChannelFields& f, int lz) {
    return ExecuteChannel("EXTRACT3D2D", f, lz);
}

DialogOutcome<ChannelValues> ExecuteInsert(const ChannelFields& f, int lz) {
    return ExecuteChannel("INSERT2D3D", f, lz);
}

DialogOutcome<MinMaxValues> ExecuteMinMax(const MinMaxFields& f) {
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.inputName}, kInputNotKnown); },
        [&] { return RefuseBlankNames({&f.inputName}); });
    if (refusal) return *refusal;
    return MinMaxValues{f.inputName, ""};
}

// ---- statements ----

std::string BuildSum3D2DMacro(const SumValues& v) {
    return StatementBuilder("SUM3D2D")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .AddIf(v.first != 1, " first=%d", v.first)
        .AddIf(v.last != v.lz, " last=%d", v.last)
        .End();
}

std::string BuildExtract3D2DMacro(const ChannelValues& v) {
    return StatementBuilder("EXTRACT3D2D")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" chnl=%d", v.channel)
        .Append(v.maskKeys)
        .End();
}

std::string BuildInsert2D3DMacro(const ChannelValues& v) {
    return StatementBuilder("INSERT2D3D")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" chnl=%d", v.channel)
        .Append(v.maskKeys)
        .End();
}

std::string BuildMinMaxMacro(const MinMaxValues& v) {
    return StatementBuilder("MINMAX").Add(" fin=%s", v.fin).Append(v.maskKeys).End();
}

// ---- information files ----

void WriteSum3D2DInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout) {
    body.WriteInformation("Sum of all the channels of a cube",
                          {Format("-> 3D input file  : %s\n", fin.c_str()),
                           Format("-> 2D output file : %s\n", fout.c_str())});
}

void WriteExtract3D2DInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                          int channel) {
    body.WriteInformation("Extract a channel from a cube",
                          {Format("-> 3D input file  : %s\n", fin.c_str()),
                           Format("-> 2D output file : %s\n", fout.c_str()),
                           Format("-> Channel : %d\n", channel + 1)});
}

void WriteInsert2D3DInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout,
                         int channel) {
    body.WriteInformation("Insert a channel into a cube",
                          {Format("-> 2D input file  : %s\n", fin.c_str()),
                           Format("-> 3D input/output file : %s\n", fout.c_str()),
                           "(the 3D output file is MODIFIED)\n",
                           Format("-> Channel : %d\n", channel + 1)});
}

void WriteMinMaxInfo(TaskBodyRuntime& body, const std::string& fin) {
    body.WriteInformation("Minimum and maximum of a 2D or 3D file",
                          {Format("-> Input file  : %s\n", fin.c_str())});
}

// ---- task bodies ----

bool SumKeepsChannel(int first, int last, int k) {
    if (first <= last) return k >= first && k <= last;
    return k >= first || k <= last;
}

int RunSum3D2D(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    const std::string fout = body.Name(kFoutSlot);
    const int lz = body.Lz();
    const int first = body.IntOr(kFirstSlot, 1);
    const int last = body.IntOr(kLastSlot, lz);
    if (body.RequireInputDomains()) return 1;
    int kind = 0;
    if (body.OpenInput(0, fin, kind, kOpenHintDimensions, kDataKindCube, "Input file is not 3D !"))
        return 1;
    if (body.CreateOutput(1, kDataKindImage, fout)) return 1;
    WriteSum3D2DInfo(body, fin, fout);
    std::vector<ChannelRun> runs;
    for (int k = 1; k <= lz; ++k) {
        if (!SumKeepsChannel(first, last, k)) continue;
        const std::size_t i = static_cast<std::size_t>(k - 1);
        if (!runs.empty() && runs.back().end == i)
            runs.back().end = i + 1;
        else
            runs.push_back({i, i + 1});
    }
    const SumSpectraFunction sumSpectra = SumSpectraForThisProcessor();
    std::vector<double> sums(static_cast<std::size_t>(body.Lx()));
    body.MarkStart();
    const int failed = body.CubeRowsToImage(0, fin, 1, fout, [&](int, std::span<const float> spectra, std::span<float> row) {
        // A pixel whose kept values are all null sums to 0.0.
        sumSpectra(spectra.data(), static_cast<std::size_t>(lz), row.size(), runs, sums.data());
        for (std::size_t x = 0; x < row.size(); ++x) row[x] = SumToFloat(sums[x]);
    });
    return failed ? 1 : body.Finish();
}

int RunExtract3D2D(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    const std::string fout = body.Name(kFoutSlot);
    const int chnl = body.Int(kChnlSlot);
    if (body.RequireInputDomains()) return 1;
    const std::size_t c = static_cast<std::size_t>(chnl - 1);
    if (body.PrepareMask()) return 1;
    int kind = 0;
    if (body.OpenInput(0, fin, kind, kOpenHintName, kDataKindCube, "Input file is not 3D !"))
        return 1;
    if (body.CreateOutput(1, kDataKindImage, fout)) return 1;
    WriteExtract3D2DInfo(body, fin, fout, chnl - 1);
    body.MarkStart();
    long long unmasked = 0;
    const int failed = body.CubeToImage(0, fin, 1, fout, [&](int x, int y, std::span<const float> s) {
        if (body.Masked(s[c], x, y, static_cast<int>(c))) return kNullValue;
        ++unmasked;
        return s[c];
    });
    // A mask that hides every pixel blanks the whole image: that is what was asked.
    if (unmasked == 0) body.AllowOutputWithoutValues();
    return failed ? 1 : body.Finish();
}

int RunInsert2D3D(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    const std::string fout = body.Name(kFoutSlot);
    const int lx = body.Lx(), lz = body.Lz();
    const int chnl = body.Int(kChnlSlot);
    if (body.RequireInputDomains()) return 1;
    const std::size_t c = static_cast<std::size_t>(chnl - 1);
    if (body.PrepareMask()) return 1;
    int kind = 0;
    if (body.OpenInput(0, fin, kind, kOpenHintName, kDataKindImage, "Input file is not 2D !"))
        return 1;
    // The cube changes only at the correct end: the channel goes into a copy of it.
    if (body.OpenInPlace(1, fout, kind, kOpenHintName, kDataKindCube, "Output file is not 3D !"))
        return 1;
    WriteInsert2D3DInfo(body, fin, fout, chnl - 1);
    std::vector<float> row(static_cast<std::size_t>(lx)), spectrum(static_cast<std::size_t>(lz));
    body.MarkStart();
    const int failed = body.ForEachRow([&](int y) {
        if (body.ReadRow(0, y, row, fin, kReadImageMessage)) return 1;
        for (int x = 0; x < lx; ++x) {
            if (body.ReadSpectrum(1, x, y, spectrum, fout, "Error reading the 3D data file"))
                return 1;
            const float v = row[static_cast<std::size_t>(x)];
            spectrum[c] = body.Masked(v, x, y, -1) ? kNullValue : v;
            if (body.WriteSpectrum(1, x, y, spectrum, fout, "Error writing the 3D data file"))
                return 1;
        }
        return 0;
    });
    return failed ? 1 : body.Finish();
}

int RunMinMax(TaskRun& run) {
    TaskBodyRuntime body(run);
    const std::string fin = body.Name(kFinSlot);
    if (body.PrepareMask()) return 1;
    int kind = 0;
    if (body.OpenInput(0, fin, kind, "")) return 1;
    WriteMinMaxInfo(body, fin);
    const bool cube = kind == kDataKindCube;
    const int lx = body.Lx(), lz = body.Lz();
    std::vector<float> buffer(static_cast<std::size_t>(cube ? lz : lx));
    Extremes e;
    const bool masking = body.Masking();
    const SpectrumExtremesFunction extremes = SpectrumExtremesForThisProcessor();
    body.MarkStart();
    int failed = 0;
    if (!cube) {
        body.Book("Input file is 2D");
        failed = body.ForEachRow([&](int y) {
            std::span<const float> row;
            if (body.ViewRow(0, y, buffer, row, fin, kReadImageMessage)) return 1;
            for (int x = 0; x < lx; ++x) {
                const float v = row[static_cast<std::size_t>(x)];
                if (!body.Masked(v, x, y, -1)) e.Take(v, x, y, -1);
            }
            return 0;
        });
    } else {
        body.Book("Input file is 3D");
        failed = body.ForEachSpectrum(0, fin, kReadCubeMessage, buffer,
                                      [&](int x, int y, std::span<const float> s) {
                                          if (!masking) return TakeSpectrum(e, extremes, s, x, y);
                                          for (int k = 0; k < lz; ++k) {
                                              const float v = s[static_cast<std::size_t>(k)];
                                              if (!body.Masked(v, x, y, k)) e.Take(v, x, y, k);
                                          }
                                      });
    }
    if (failed) return 1;
    body.Book(Format("Nb of not masked pixels= %ld", e.unmasked));
    body.Book(Format("Nb of NULL (<-3.0E38) pixels= %ld", e.nulls));
    // Positions printed 1-based; 0 when no value qualified.
    if (!cube) {
        body.Book(Format("Mini: %16.6G  (i=%d j=%d)", e.minimum, e.minX + 1, e.minY + 1));
        body.Book(Format("Maxi: %16.6G  (i=%d j=%d)", e.maximum, e.maxX + 1, e.maxY + 1));
    } else {
        body.Book(Format("Mini: %16.6G  (i=%d j=%d k=%d)", e.minimum, e.minX + 1, e.minY + 1,
                         e.minK + 1));
        body.Book(Format("Maxi: %16.6G  (i=%d j=%d k=%d)", e.maximum, e.maxX + 1, e.maxY + 1,
                         e.maxK + 1));
    }
    return body.Finish();
}

}  // namespace qnw
