#include "tools/work_tools.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <span>
#include <strings.h>

#include "common/c_locale.h"
#include "common/decimal_number.h"
#include "common/file_table.h"
#include "common/numerics.h"
#include "common/usable_value.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_table.h"

namespace qnw {
namespace {

constexpr const char* kInUse = "File used by another application ?";
constexpr float kPiPrime = 3.14159f;

MaybeRefusal ParameterError(const std::string& what) {
    return DialogRefusal{"Error reading parameters", what, ""};
}

// A run of the tool slot: its files are closed and its output dropped on every exit but
// a committed one.
class ToolRun {
public:
    explicit ToolRun(const ParameterSet& set, const WorkFeedback& feedback)
        : run_(kToolSlot, ""), feedback_(feedback) {
        run_.Parameters = set;
    }
    ~ToolRun() {
        if (!committed_) DiscardRunOutputs(run_);
    }
    ToolRun(const ToolRun&) = delete;
    ToolRun& operator=(const ToolRun&) = delete;

    TaskRun& Run() { return run_; }
    TFileTable& Table() { return run_.FileTable; }

    void Progress(float fraction) {
        run_.SetProgress(fraction);
        if (feedback_.progress) feedback_.progress(fraction);
    }

    // Opens `name` as internal file n, which must be an image.
    MaybeRefusal OpenReferenceImage(int n, const std::string& name) {
        int kind = 0;
        std::string shown, text;
        if (OpenDataFile(run_, n, name, kind, shown, text) != 0)
            return DialogRefusal{"Error opening the 2D input reference file", name, kInUse};
        if (kind != kDataKindImage)
            return DialogRefusal{"Error : the 2D input reference file is not 2D !", name, ""};
        return std::nullopt;
    }

    MaybeRefusal Create(int kind, const std::string& name, const char* message) {
        std::string shown, text;
        if (CreateDataFile(run_, 0, kind, name, shown, text) != 0)
            return DialogRefusal{message, name, kInUse};
        return std::nullopt;
    }

    // The outputs take their names.
    MaybeRefusal Commit() {
        committed_ = true;
        if (CommitRunOutputs(run_) == 0) return std::nullopt;
        const TaskErrorLines e = run_.ErrorLines();
        DiscardRunOutputs(run_);
        return DialogRefusal{e.ErrorMessage, e.ErrorFile, e.ErrorHint};
    }

private:
    TaskRun run_;
    const WorkFeedback& feedback_;
    bool committed_ = false;
};

void Status(const WorkFeedback& feedback, const char* text) {
    if (feedback.status) feedback.status(text);
}

std::string Format(const char* format, auto... values) {
    const ScopedCLocale c;
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The cyclic Gaussian of the profile tool over lz channels, centred on c in [0, lz) and
// scaled so that its peak is `height`; each channel is the mean of 9 samples at k + j/9,
// j = -4 .. 4, at the cyclic distance from c. The 9 lz samples lie on a circle with a step
// of 1/9, so from the sample nearest c outwards each value is the one before times a ratio
// that itself changes by a constant factor: two products a sample instead of an exponential.
void CyclicProfile(float c, float width, float height, std::vector<float>& out) {
    const int lz = static_cast<int>(out.size());
    const int samples = 9 * lz;
    const double sigma = static_cast<double>(width) * 0.42466090826;  // as GaussProfile
    const double a = 0.5 / (sigma * sigma), h = 1.0 / 9.0, half = lz / 2.0;
    std::vector<double> value(static_cast<std::size_t>(samples), 0.0);
    // Sample n sits at (n - 4) / 9; the nearest to c, and its signed offset in [-1/18, 1/18].
    const long unwrapped = std::lround(9.0 * static_cast<double>(c) + 4.0);
    const double u0 = static_cast<double>(unwrapped - 4) * h - static_cast<double>(c);
    const int nearest = static_cast<int>(unwrapped % samples);
    // Offsets up to +lz/2 to the right of it (lz/2 itself included), the rest to the left.
    const int right = std::clamp(static_cast<int>(std::floor((half - u0) / h + 1e-9)) + 1, 1, samples);
    auto walk = [&](int direction, int first, int last) {
        double u = u0 + first * direction * h;
        double e = std::exp(-a * u * u);
        // e(u + dh) = e(u) r(u), r(u) = exp(-a (2 u d h + h^2)); r(u + dh) = r(u) exp(-2 a h^2).
        double r = std::exp(-a * (2.0 * u * direction * h + h * h));
        const double step = std::exp(-2.0 * a * h * h);
        int n = ((nearest + direction * first) % samples + samples) % samples;
        for (int m = first; m < last; ++m) {
            value[static_cast<std::size_t>(n)] = e;
            e *= r, r *= step;
            n += direction;
            if (n == samples) n = 0;
            if (n < 0) n = samples - 1;
        }
    };
    walk(+1, 0, right);
    walk(-1, 1, samples - right + 1);
    for (int k = 0; k < lz; ++k) {
        double sum = 0.0;
        for (int j = 0; j < 9; ++j) sum += value[static_cast<std::size_t>(9 * k + j)];
        out[static_cast<std::size_t>(k)] = static_cast<float>(static_cast<double>(height) * sum / 9.0);
    }
}

// Every channel takes the mean of its block of zs channels; the last block holds the
// channels that remain.
void StackChannels(std::vector<float>& spectrum, int zs) {
    const std::size_t n = spectrum.size(), size = static_cast<std::size_t>(zs);
    for (std::size_t first = 0; first < n; first += size) {
        const std::size_t last = std::min(n, first + size);
        double sum = 0.0;
        for (std::size_t k = first; k < last; ++k) sum += spectrum[k];
        const float mean = static_cast<float>(sum / static_cast<double>(last - first));
        std::fill(spectrum.begin() + static_cast<std::ptrdiff_t>(first),
                  spectrum.begin() + static_cast<std::ptrdiff_t>(last), mean);
    }
}

}  // namespace

std::string WorkResultsFile(const ParameterSet& set, const char* name) {
    if (set.workingDirectory.empty()) return name;
    return set.workingDirectory + "/" + name;
}

// ---- Build profiles ----

MaybeRefusal BuildProfiles(const ProfileFields& f, const std::string& input,
                           const std::string& output, const ParameterSet& set,
                           const RandomDraw& random, const WorkFeedback& feedback) {
    Status(feedback, "Preparing...");
    float channel = 0, width = 0, height = 0, sn = 0;
    int zs = 1;
    const bool fromFile = f.mode != ReferenceMode::kConstant;
    if (!fromFile && !ReadFloatField(f.channel, channel)) return ParameterError("Illegal reference channel");
    // A width of 0 has no profile: its peak would be scaled to infinity.
    if (!ReadFloatField(f.width, width) || !(width > 0.0f)) return ParameterError("Illegal width value");
    if (!ReadFloatField(f.height, height)) return ParameterError("Illegal height value");
    if (f.noisy && !ReadFloatField(f.sn, sn)) return ParameterError("Illegal S/N value");
    if (!ReadIntField(f.stackz, zs)) return ParameterError("Illegal z stack value");

    ToolRun tool(set, feedback);
    if (fromFile)
        if (MaybeRefusal r = tool.OpenReferenceImage(1, input)) return r;
    if (MaybeRefusal r = tool.Create(kDataKindCube, output, "Error creating the 3D output data file")) return r;

    if (zs > 0) sn /= std::sqrt(static_cast<float>(zs));
    Status(feedback, "Executing...");
    const int lx = set.lx, ly = set.ly, lz = set.lz;
    std::vector<float> reference(static_cast<std::size_t>(std::max(lx, 1)));
    std::vector<float> profile(static_cast<std::size_t>(lz)), spectrum(profile.size());
    float profileCentre = NAN;  // the centre `profile` was made for
    for (int y = 0; y < ly; ++y) {
        tool.Progress(static_cast<float>(y) / static_cast<float>(ly));
        if (fromFile && KxeRead2D(tool.Table(), 1, y, lx, reference) != 0)
            return DialogRefusal{"Error reading the input 2D data file", input, ""};
        for (int x = 0; x < lx; ++x) {
            const float v = reference[static_cast<std::size_t>(x)];
            float c = channel - 1.0f;
            bool null = false;
            if (f.mode == ReferenceMode::kVelocities) {
                const float lambda = set.xlneb + set.xlneb * (v - set.corrv) / set.clight;
                c = static_cast<float>(lz) * (lambda - set.xl1) / set.xil;
                null = IsNullValue(v);
            } else if (f.mode == ReferenceMode::kChannels) {
                c = v;
                null = IsNullValue(v);
            }
            if (null || !std::isfinite(c)) {
                std::fill(spectrum.begin(), spectrum.end(), kNullValue);
            } else {
                c = std::fmod(c, static_cast<float>(lz));
                if (c < 0.0f) c += static_cast<float>(lz);
                if (c >= static_cast<float>(lz)) c = 0.0f;
                // Neighbouring pixels of a map often share a centre.
                if (!(c == profileCentre)) {
                    CyclicProfile(c, width, height, profile);
                    profileCentre = c;
                }
                spectrum = profile;
                if (f.noisy && sn != 0.0f)
                    for (float& value : spectrum)
                        value += 2.0f * (0.0001f * static_cast<float>(random(10000)) / sn) * height;
                if (zs > 1) StackChannels(spectrum, zs);
            }
            (void)NullNonFinite(spectrum);  // no file of ours holds a NaN or an infinity
            if (KxeWrite3D(tool.Table(), 0, x, y, lz, spectrum) != 0)
                return DialogRefusal{"Error writing the output data file", output, "Disk full ?"};
        }
    }
    tool.Progress(1.0f);
    return tool.Commit();
}

// ---- Rotation map ----

bool ReadPolyDegree(const std::string& text, int& degree) {
    if (text.find_first_not_of(" \t") == std::string::npos) {
        degree = 0;
        return true;
    }
    int value = 0;
    if (!ReadIntField(text, value) || value < 0 || value > kMaxPolyDegree) return false;
    degree = value;
    return true;
}

void DeprojectPolar(float r, float t, float cosI, float& rp, float& tp) {
    constexpr float kTwoPiF = 6.283185307f, kPiF = 3.1415926535f, kHalfPi = 1.57079632675f,
                    kThreeHalfPi = 4.71238898025f;
    if (t < 0.0f) t += kTwoPiF;
    if (t >= kTwoPiF) t -= kTwoPiF;
    rp = std::fabs(r);
    int q = 0;
    if (std::fabs(t) < kHalfPi || std::fabs(t - kTwoPiF) < kHalfPi) q = 1;
    else if (std::fabs(t - kPiF) < kHalfPi) q = 2;
    if (std::fabs(t - kHalfPi) < 0.0001f || std::fabs(t - kThreeHalfPi) < 0.0001f ||
        std::fabs(t + kHalfPi) < 0.0001f) {
        tp = t;
    } else {
        tp = std::atan(std::tan(t) / cosI);
        if (std::fabs(tp) < kHalfPi && q != 1) tp += kPiF;
        else if (std::fabs(tp - kPiF) < kHalfPi && q != 2) tp -= kPiF;
        if (tp < 0.0f) tp += kTwoPiF;
        if (tp >= kTwoPiF) tp -= kTwoPiF;
    }
    if (std::cos(tp) != 0.0f) rp = std::cos(t) * std::fabs(r) / std::cos(tp);
}

MaybeRefusal BuildRotationMap(const RotationFields& f, const std::string& output,
                              const ParameterSet& set, const WorkFeedback& feedback) {
    Status(feedback, "Executing...");
    float xc = 0, yc = 0, ma = 0, incli = 0, vs = 0;
    if (!ReadFloatField(f.xc, xc)) return ParameterError("Illegal Xc");
    if (!ReadFloatField(f.yc, yc)) return ParameterError("Illegal Yc");
    if (!ReadFloatField(f.ma, ma)) return ParameterError("Illegal MA");
    if (!ReadFloatField(f.incli, incli)) return ParameterError("Illegal incli");
    if (!ReadFloatField(f.vs, vs)) return ParameterError("Illegal Vs");
    std::vector<float> a(f.coefficients.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!ReadFloatField(f.coefficients[i], a[i]))
            return ParameterError(Format("Illegal a(%d) value !", static_cast<int>(i)));

    ToolRun tool(set, feedback);
    if (MaybeRefusal r = tool.Create(kDataKindImage, output, "Error creating the output data file")) return r;
    const float cosI = std::cos(incli * kPiPrime / 180.0f), sinI = std::sin(incli * kPiPrime / 180.0f);
    const float maRad = ma * kPiPrime / 180.0f;
    const int lx = set.lx, ly = set.ly;
    std::vector<float> row(static_cast<std::size_t>(std::max(lx, 1)));
    for (int y = 0; y < ly; ++y) {
        tool.Progress(static_cast<float>(y) / static_cast<float>(ly));
        for (int x = 0; x < lx; ++x) {
            const float dx = static_cast<float>(x) - xc, dy = static_cast<float>(y) - yc;
            const float r = std::sqrt(dx * dx + dy * dy);
            float theta;
            if (dy == 0.0f) theta = dx > 0.0f ? 4.712385f : 1.570795f;
            else theta = std::atan(dx / dy) + (dy > 0.0f ? kPiPrime : 0.0f);
            float rp = 0, tp = 0;
            DeprojectPolar(r, theta - maRad, cosI, rp, tp);
            row[static_cast<std::size_t>(x)] = EvalPolynomial(rp, a) * sinI * std::cos(tp) + vs;
        }
        (void)NullNonFinite(row);
        if (KxeWrite2D(tool.Table(), 0, y, lx, row) != 0)
            return DialogRefusal{"Error writing the output data file", output, "Disk full ?"};
    }
    tool.Progress(1.0f);
    return tool.Commit();
}

// ---- Contrast ----

ContrastLimits DefaultContrastLimits() {
    return {"8",  "12", "15", "18", "20", "24", "24", "28", "30",
            "33", "35", "39", "38", "42", "45", "48", "50", "54"};
}

ContrastOutcome MeasureContrast(const ContrastLimits& limits, const std::string& input,
                                const std::string& resultsFile, const WorkFeedback& feedback) {
    ContrastOutcome out;
    Status(feedback, "Preparing...");
    std::array<float, 18> bound{};
    for (std::size_t i = 0; i < bound.size(); ++i) {
        if (ReadFloatField(limits[i], bound[i])) continue;
        const char name[] = {'r', static_cast<char>('1' + i / 6), static_cast<char>('a' + i % 6), 0};
        out.refusal = ParameterError(std::string("Illegal ") + name);
        Status(feedback, "Done...");
        return out;
    }
    std::string text;
    {
        std::FILE* file = std::fopen(input.c_str(), "rb");
        if (!file) {
            out.refusal = DialogRefusal{"Input file error :", "Impossible to open the TXT file...", ""};
            Status(feedback, "Done...");
            return out;
        }
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
        std::fclose(file);
    }
    // The header's words end at "weight" (or its old spelling), any case.
    std::size_t at = 0;
    bool header = false;
    while (!header) {
        const std::size_t begin = text.find_first_not_of(" \t\r\n\f\v", at);
        if (begin == std::string::npos) break;
        const std::size_t end = std::min(text.find_first_of(" \t\r\n\f\v", begin), text.size());
        const std::string word = text.substr(begin, end - begin);
        header = strcasecmp(word.c_str(), "weight") == 0 || strcasecmp(word.c_str(), "wheight") == 0;
        at = end;
    }
    if (!header) {
        out.refusal = DialogRefusal{"Input file error :", "Pb header TXT", ""};
        Status(feedback, "Done...");
        return out;
    }
    struct Record {
        float r, v;
    };
    std::vector<Record> records;
    {
        // Records of a whole number and four reals up to the first that does not read,
        // each number by its value (a first field of "1.5" is no record, never 1 and .5),
        // scanned in place: a scan of the rest of a long table for every record would
        // take its square.
        NumberScanner in(std::string_view(text).substr(at));
        std::int32_t ring = 0;
        float r = 0, unused = 0, v = 0, weight = 0;
        while (in.Whole(ring) && in.Real(r) && in.Real(unused) && in.Real(v) && in.Real(weight))
            records.push_back({r, v});
    }
    Status(feedback, "Computing...");
    // A set of no value has no mean: its line shows a count of 0, and no contrast is
    // formed from it.
    struct Stats {
        int n = 0;
        float m = 0, s = 0;
        bool measured = false;
    };
    std::array<Stats, 9> first{}, second{};
    auto pass = [&](std::array<Stats, 9>& stats, const std::array<Stats, 9>* previous) {
        for (std::size_t set = 0; set < 9; ++set) {
            std::vector<float> values;
            const float lo = bound[2 * set], hi = bound[2 * set + 1];
            for (const Record& rec : records) {
                // A null velocity is no value of the set.
                if (!(lo <= rec.r && rec.r <= hi) || !IsUsableValue(rec.v)) continue;
                if (previous && !(std::fabs(rec.v - (*previous)[set].m) < 100.0f)) continue;
                values.push_back(rec.v);
            }
            stats[set].n = static_cast<int>(values.size());
            if (const std::optional<MeanSigmaResult> m = MeanAndSigma(values)) {
                stats[set].m = m->mean;
                stats[set].s = m->sigma;
                stats[set].measured = true;
            }
        }
    };
    pass(first, nullptr);
    pass(second, &first);

    static const char* const kLabelFormats[kContrastRows] = {
        "#1 (nb1,V1,s1)= %d %.1f / %.1f     (nb2,V2,s2)= %d %.1f / %.1f     (nb3,V3,s3)= %d %.1f / %.1f     Contraste= ",
        "#2 (nb1,V1,s1)= %d %.1f / %.1f     (nb2,V2,s2)= %d %.1f / %.1f     (nb3,V3,s3)= %d %.1f / %.1f     Contraste= ",
        "#3 (,nb1V1,s1)= %d %.1f / %.1f     (nb2,V2,s2)= %d %.1f / %.1f     (nb3V3,s3)= %d %.1f / %.1f     Contraste= ",
    };
    std::string appended = Format("\nInput file= %s\n", input.c_str());
    for (int row = 0; row < kContrastRows; ++row) {
        const Stats& s1 = second[static_cast<std::size_t>(3 * row)];
        const Stats& s2 = second[static_cast<std::size_t>(3 * row + 1)];
        const Stats& s3 = second[static_cast<std::size_t>(3 * row + 2)];
        // A bump of fewer than two values (or of equal values) has no spread to measure by,
        // and a side of no value no level.
        const std::string contrast =
            s1.measured && s3.measured && s2.s != 0.0f ? Format("%.3f", static_cast<double>((s2.m - (s1.m + s3.m) * 0.5f) / s2.s))
                         : std::string("not measured");
        auto d = [](float v) { return static_cast<double>(v); };
        out.labels[static_cast<std::size_t>(row)] =
            Format(kLabelFormats[row], s1.n, d(s1.m), d(s1.s), s2.n, d(s2.m), d(s2.s), s3.n, d(s3.m), d(s3.s)) +
            contrast;
        appended += Format("n1=%4d  m1=%.2f  s1=%.2f    n2=%4d  m2=%.2f  s2=%.2f    n3=%4d  m3=%.2f  s3=%.2f   contraste=",
                           s1.n, d(s1.m), d(s1.s), s2.n, d(s2.m), d(s2.s), s3.n, d(s3.m), d(s3.s)) +
                    contrast + "\n";
    }
    std::FILE* results = std::fopen(resultsFile.c_str(), "ab");
    bool written = results && std::fwrite(appended.data(), 1, appended.size(), results) == appended.size();
    if (results && std::fclose(results) != 0) written = false;
    if (!written) out.appendError = std::strerror(errno);
    Status(feedback, "Done...");
    return out;
}

// ---- Odd/even ----

MaybeRefusal MeasureOddEvenColumns(const std::string& input, const std::string& output,
                                   const std::string& pairFile, const ParameterSet& set,
                                   const WorkFeedback& feedback) {
    ToolRun tool(set, feedback);
    if (MaybeRefusal r = tool.OpenReferenceImage(1, input)) return r;
    if (MaybeRefusal r = tool.Create(kDataKindImage, output, "Error creating the 2D output data file")) return r;
    Status(feedback, "Executing...");
    const int lx = set.lx, ly = set.ly;
    const std::size_t width = static_cast<std::size_t>(std::max(lx, 0));
    std::vector<float> image(width * static_cast<std::size_t>(std::max(ly, 0)));
    auto rowOf = [&](int y) { return std::span<float>(image).subspan(static_cast<std::size_t>(y) * width, width); };
    for (int y = 0; y < ly; ++y) {
        tool.Progress(0.5f * static_cast<float>(y) / static_cast<float>(ly));
        if (KxeRead2D(tool.Table(), 1, y, lx, rowOf(y)) != 0)
            return DialogRefusal{"Error reading the input 2D data file", input, ""};
    }
    std::string pairs;
    std::vector<int> lines, order;
    std::vector<double> sums;
    for (int x0 = 0; x0 < lx; x0 += 8) {
        // The last block holds the columns that remain.
        const int columns = std::min(8, lx - x0);
        // A line's sum over the block is worth its usable values' mean over every column;
        // a line with none is unmeasured and takes no rank.
        lines.clear();
        sums.clear();
        for (int y = 0; y < ly; ++y) {
            tool.Progress(0.5f + 0.5f * static_cast<float>(x0 * ly + y) / static_cast<float>(lx * ly));
            UsableValues line;
            for (int k = 0; k < columns; ++k) line.Add(rowOf(y)[static_cast<std::size_t>(x0 + k)]);
            if (!line.Measured()) continue;
            lines.push_back(y);
            sums.push_back(line.Mean() * columns);
        }
        order.resize(lines.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return sums[static_cast<std::size_t>(a)] < sums[static_cast<std::size_t>(b)]; });
        const int measuredLines = static_cast<int>(lines.size());
        const int firstRank = static_cast<int>(0.3f * static_cast<float>(measuredLines));
        const int endRank = static_cast<int>(0.7f * static_cast<float>(measuredLines));
        Status(feedback, "Termmin\xC3\xA9");
        // Likewise a column's sum over the selected lines: its usable values' mean times
        // the lines selected; a column with none is unmeasured, takes no part in the
        // block's mean and stays as it is.
        std::array<UsableValues, 8> selected{};
        for (int rank = firstRank; rank < endRank; ++rank) {
            const auto row = rowOf(lines[static_cast<std::size_t>(order[static_cast<std::size_t>(rank)])]);
            for (int k = 0; k < columns; ++k) selected[static_cast<std::size_t>(k)].Add(row[static_cast<std::size_t>(x0 + k)]);
        }
        std::array<double, 8> response{};
        double mean = 0.0;
        int measured = 0;
        for (int k = 0; k < columns; ++k) {
            const UsableValues& c = selected[static_cast<std::size_t>(k)];
            if (!c.Measured()) continue;
            response[static_cast<std::size_t>(k)] = c.Mean() * static_cast<double>(c.Places());
            mean += response[static_cast<std::size_t>(k)];
            ++measured;
        }
        if (measured > 0) mean /= measured;
        for (int k = 0; k < columns; ++k) {
            double& rk = response[static_cast<std::size_t>(k)];
            // A block without signal has no pattern: its columns stay as they are.
            rk = mean != 0.0 ? rk / mean : 0.0;
        }
        std::string line = Format("i, mod8= %d", x0);
        for (int k = 0; k < columns; ++k)
            line += selected[static_cast<std::size_t>(k)].Measured()
                        ? Format(" %.3f", response[static_cast<std::size_t>(k)])
                        : std::string(" unmeasured");
        pairs += line + "\n";
        for (int k = 0; k < columns; ++k) {
            const double rk = response[static_cast<std::size_t>(k)];
            // A dead column, or a gain beyond the float range, divides nothing: left unchanged.
            if (rk == 0.0 || !(std::fabs(rk) <= FLT_MAX)) continue;
            for (int y = 0; y < ly; ++y) {
                float& v = rowOf(y)[static_cast<std::size_t>(x0 + k)];
                if (!IsNullValue(v)) v = RoundedResult(v / rk);
            }
        }
    }
    for (int y = 0; y < ly; ++y) {
        (void)NullNonFinite(rowOf(y));
        if (KxeWrite2D(tool.Table(), 0, y, lx, rowOf(y)) != 0)
            return DialogRefusal{"Error writing the output 2D data file", output, ""};
    }
    std::string reason;
    if (WriteRunOutputFile(tool.Run(), pairFile, pairs, reason) != 0)
        return DialogRefusal{"Error writing the pair.txt file", pairFile, reason};
    tool.Progress(1.0f);
    return tool.Commit();
}

}  // namespace qnw
