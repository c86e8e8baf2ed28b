#include "fabryperot/continuum_ops.h"

#include <algorithm>
#include <cmath>

#include "common/c_locale.h"
#include "common/control_graphic.h"
#include "common/zone_file.h"
#include "fabryperot/profile_file.h"
#include "fabryperot/usable_profile.h"
#include "common/weighted_sum.h"
#include "nucleus/row_band.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {

namespace {

constexpr int kInputFile = 0;
constexpr int kOutputFile = 1;
// The input again, for the zones' positioned reads: the band reads file 0 in file order.
constexpr int kZoneReadFile = 2;
constexpr const char* kReadSpectrumMessage = "Error reading the 3D input data file";
constexpr const char* kWriteSpectrumMessage = "Error writing the 3D output data file";
constexpr const char* kPixRefusal = "Invalid smoothing pixel value";
constexpr const char* kPixRule = "must be odd (1,3,5,7,...) and positive";
constexpr const char* kRejectRefusal = "Invalid rejection value";

bool ValidPix(int pix) { return pix >= 1 && pix % 2 == 1; }

}  // namespace

void SubtractBaseLevel(std::span<float> values, int mode) {
    if (mode != 1 && mode != 2) return;
    // The three smallest non-null values, in order; nulls would pass for the lowest level.
    float lowest[3];
    int found = 0;
    for (float v : values) {
        if (IsNullValue(v)) continue;
        int at = std::min(found, 2);
        if (found >= 3 && !(v < lowest[2])) continue;
        while (at > 0 && v < lowest[at - 1]) {
            lowest[at] = lowest[at - 1];
            --at;
        }
        lowest[at] = v;
        if (found < 3) ++found;
    }
    if (found == 0) return;
    double base = lowest[0];
    if (mode == 2) {
        const int n = std::min(found, 3);
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += lowest[i];
        base = sum / double(n);
    }
    for (float& v : values)
        if (!IsNullValue(v)) v = RoundedResult(double(v) - base);
}

bool RobustRatioMean(std::vector<double>& ratios, long long reject, double& mean) {
    const long long n = static_cast<long long>(ratios.size());
    if (reject < 0 || reject > n - 1 - reject) return false;
    std::sort(ratios.begin(), ratios.end());
    double sum = 0.0;
    for (long long i = reject; i <= n - 1 - reject; ++i) sum += ratios[std::size_t(i)];
    mean = sum / double(n - 2 * reject);
    return true;
}

SubstContFields SubstContDefaults(const std::string& workingDirectory) {
    SubstContFields f;
    f.bmp = workingDirectory + "/Scont.BMP";
    f.txt = workingDirectory + "/Scont.TXT";
    f.qn1 = workingDirectory + "/PROFCONT.QN1";
    return f;
}

DialogOutcome<SubstContValues> ExecuteSubstCont(const SubstContFields& f) {
    SubstContValues v;
    const MaybeRefusal refusal = FirstRefusal(
        [&] { return RequireNames({&f.input, &f.output, &f.zones, &f.bmp, &f.txt}, kNamesNotKnown); },
        // The zone file's name goes into the statement too, where a blank would split it.
        [&] { return RefuseBlankNames({&f.input, &f.output, &f.zones, &f.bmp, &f.txt}); },
        [&]() -> MaybeRefusal {
            return ReadKeyField("SUBSTCONT", "pix", f.editPix, {}, {kPixRefusal, kPixRule, ""}, v.pix);
        },
        [&]() -> MaybeRefusal {
            return ReadKeyField("SUBSTCONT", "reject", f.editReject, {}, {kRejectRefusal, "", ""}, v.reject);
        },
        [&]() -> MaybeRefusal {
            if (!f.interactive) return {};
            if (f.qn1.empty()) return DialogRefusal{"Output QN1 profile file is not known", "", ""};
            return RefuseBlankNames({&f.qn1});
        });
    if (refusal) return *refusal;
    v.fin = f.input;
    v.fout = f.output;
    v.fzones = f.zones;
    v.fbmp = f.bmp;
    v.ftxt = f.txt;
    v.mode = f.modeOut;
    v.modeProf = f.interactive ? 1 : 0;
    if (f.interactive) v.fprof = f.qn1;
    return v;
}

std::string BuildSubstContMacro(const SubstContValues& v) {
    return StatementBuilder("SUBSTCONT")
        .Add(" fin=%s", v.fin)
        .Add(" fout=%s", v.fout)
        .Add(" fzones=%s", v.fzones)
        .Add(" fbmp=%s", v.fbmp)
        .Add(" ftxt=%s", v.ftxt)
        .Add(" mode_ref=%d", 0)
        .AddIf(v.modeProf == 1, " mode_prof=1")
        .AddIf(v.modeProf == 1, " fprof=%s", v.fprof)
        .AddIf(v.modeProf != 1, " mode_prof=0")
        .Add(" pix=%d", v.pix)
        .Add(" reject=%d", v.reject)
        .Add(" mode=%d", v.mode)
        .Append(v.maskKeys)
        .End();
}

std::vector<std::string> SubstContInfoLines(const SubstContValues& v) {
    std::vector<std::string> lines = {
        Format("-> input 3D data file   : %s\n", v.fin.c_str()),
        Format("-> input zones ASCII file  : %s\n", v.fzones.c_str()),
        Format("-> output 3D data file  : %s\n", v.fout.c_str()),
        Format("-> output BMP control file  : %s\n", v.fbmp.c_str()),
        Format("-> output TXT control file  : %s\n", v.ftxt.c_str()),
        Format("-> smoothing pixels = %d x %d\n", v.pix, v.pix),
        Format("-> rejection channels = %d\n", v.reject),
        v.mode != 0 ? "-> base continuum substraction operational\n" : "-> no base continuum substraction\n"};
    if (v.modeProf == 1) {
        lines.push_back("-> profile got from graphical interaction and stored in the QN1 input file\n");
        lines.push_back(Format("-> input QN1 profile file  : %s\n", v.fprof.c_str()));
    } else {
        lines.push_back("-> global profile computed during execution\n");
    }
    return lines;
}

std::string ContinuumControlText(std::span<const float> profile) {
    const ScopedCLocale c;
    std::string text;
    for (std::size_t k = 0; k < profile.size(); ++k)
        text += Format("%d %f\n", int(k), double(ResultValue(profile[k])));
    return text;
}

namespace {

void WriteSubstContInfo(TaskBodyRuntime& body, const SubstContValues& v) {
    // The night-sky subtraction's title, which the file has always carried.
    body.WriteInformation("OH substraction", SubstContInfoLines(v));
}

// The profile drawn and saved as the control bitmap, in one hold of the graphic.
int DrawContinuumProfile(TaskBodyRuntime& body, const std::vector<float>& profile, float mini, float maxi,
                         const std::string& fbmp) {
    const ControlGraphicHold hold = HoldControlGraphic([&body] { return body.ShouldStop(); });
    if (!hold.Owns()) return 1;
    FillPlotArea(7);
    ClearTextBand();
    PlotProfile(profile, mini, maxi, 9);
    DrawControlText(10, 355, 0,
                    Format("Final (red) : Mini: %10.4G   Maxi: %10.4G   Amplitude: %10.4G  per pixel     ",
                           double(mini), double(maxi), double(maxi) - double(mini)));
    return body.WriteOutputFile(fbmp, ControlGraphicBitmap(), "Error writing the BMP control file");
}

}  // namespace

namespace {

// What a run keeps between its steps. Every step returns 0 to go on, or 1 once the run's
// error lines are stored.
struct SubstContRun : RunStateHead {
    SubstContRun(TaskRun& r, TaskBodyRuntime& b) : RunStateHead(r, b), nz(std::size_t(lz)) {}

    const std::size_t nz;
    SubstContValues v;
    bool fromFile = false;
    int h = 0;  // the neighbourhood's half width
    std::vector<float> qn1;
    ZoneSet zones;
    std::vector<float> profile;
    std::vector<float> spectrum;
};

[[nodiscard]] int ReadSubstContRequest(SubstContRun& st) {
    TaskBodyRuntime& body = st.body;
    SubstContValues& v = st.v;
    v.fin = body.Name(kFinSlot);
    v.fout = body.Name(kFoutSlot);
    v.fzones = body.Name(kFzonesSlot);
    v.fbmp = body.Name(kFbmpSlot);
    v.ftxt = body.Name(kFtxtSlot);
    v.fprof = body.Name(kFprofSlot);
    v.modeProf = body.IntOr(kModeProfSlot, 0);
    v.pix = body.Int(kContPixSlot);
    v.reject = body.IntOr(kContRejectSlot, 0);
    v.mode = body.IntOr(kContModeSlot, 0);
    st.fromFile = v.modeProf == 1;
    // A statement is not checked by the dialog: an even or empty neighbourhood has no centre.
    if (!ValidPix(v.pix)) return body.Fail(kPixRefusal, Format("pix=%d", v.pix), kPixRule);
    if (v.reject < 0) return body.Fail(kRejectRefusal, Format("reject=%d", v.reject), "");
    st.h = (v.pix - 1) / 2;

    // A profile the statement names stays the user's, whether this mode reads it or not.
    if ((st.fromFile ? body.DeclareInput(v.fprof) : body.DeclareNamedInput(v.fprof)) || body.DeclareInput(v.fzones))
        return 1;
    return 0;
}

// The instrumental profile, one value a channel: read once the input cube has shown that
// the parameter file's channels are its own, before any output exists.
[[nodiscard]] int ReadSubstContProfile(SubstContRun& st) {
    const SubstContValues& v = st.v;
    st.qn1.assign(st.nz, 0.0f);
    if (!st.fromFile) return 0;
    return ReadTaskProfile(st.body, v.fprof, st.lz, st.qn1);
}

// The input twice (in file order, and at the zones), the output, then the zones.
[[nodiscard]] int OpenFilesAndZones(SubstContRun& st) {
    TaskRun& run = st.run;
    TaskBodyRuntime& body = st.body;
    const SubstContValues& v = st.v;
    body.Book("Opening and creating miscellaneous files...");
    std::string shown, text;
    int kind = 0;
    if (OpenDataFile(run, kInputFile, v.fin, kind, shown, text) != 0 || kind != kDataKindCube)
        return body.Fail("Error opening the input 3D data file", v.fin, kOpenHintName);
    if (OpenDataFile(run, kZoneReadFile, v.fin, kind, shown, text) != 0)
        return body.Fail("Error opening the input 3D data file", v.fin, kOpenHintName);
    if (ReadSubstContProfile(st)) return 1;
    if (CreateDataFile(run, kOutputFile, kDataKindCube, v.fout, shown, text) != 0)
        return body.Fail("Error creating the 3D output data file", v.fout, kCreateHint);

    body.Book("Reserving arrays...");
    ZoneReadError zoneError;
    if (!st.zones.Read(v.fzones, zoneError)) return body.Fail(zoneError.message, zoneError.file, zoneError.hint);
    WriteSubstContInfo(body, v);
    for (const Zone& zone : st.zones.Zones()) body.Book(ZoneSet::ListingLine(zone));
    return 0;
}

// The profile: a sum over the zones' pixels, not a mean. A channel that lacks values
// (blank or non-finite) in some pixels is brought to the sum of all of them, so that no
// channel of the profile stands lower than the sky it measures.
[[nodiscard]] int MeasureZoneProfile(SubstContRun& st) {
    TaskBodyRuntime& body = st.body;
    const std::size_t nz = st.nz;
    std::vector<float>& profile = st.profile;
    std::vector<float>& spectrum = st.spectrum;
    profile.assign(nz, 0.0f);
    spectrum.assign(nz, 0.0f);
    std::vector<long> present(nz, 0);
    long pixels = 0;
    for (int y = 0; y < st.ly; ++y) {
        if (!st.zones.CoversRow(y)) continue;
        if (body.ShouldStop()) return 1;
        for (int x = 0; x < st.lx; ++x) {
            if (!st.zones.Holds(x, y)) continue;
            if (body.ReadSpectrum(kZoneReadFile, x, y, spectrum, st.v.fin, kReadSpectrumMessage)) return 1;
            ++pixels;
            for (std::size_t k = 0; k < nz; ++k) {
                // A profile channel read as null is unmeasured like one no pixel fills.
                if (IsNullValue(spectrum[k]) || (st.fromFile && IsNullValue(st.qn1[k]))) continue;
                profile[k] += st.fromFile ? st.qn1[k] : spectrum[k];
                ++present[k];
            }
        }
    }
    // A channel no zone pixel gave a value is not measured: null, no level of the profile.
    for (std::size_t k = 0; k < nz; ++k) {
        if (present[k] == 0)
            profile[k] = kNullValue;
        else if (present[k] != pixels)
            profile[k] = ResultValue(double(profile[k]) * double(pixels) / double(present[k]));
        else
            profile[k] = ResultValue(profile[k]);  // a sum beyond the float range is no level
    }
    body.Book(Format("nb pix in the %d zones : %ld", st.zones.Count(), pixels));
    // Without a measured pixel every ratio would divide by zero: nothing would be subtracted
    // and the output would look corrected.
    if (pixels == 0)
        return body.Fail("No pixel of the zones could be measured", st.v.fzones, "Are the zones inside the image ?");
    return 0;
}

// The profile, less its base level when asked, drawn and written to the control text.
[[nodiscard]] int ShowZoneProfile(SubstContRun& st) {
    TaskBodyRuntime& body = st.body;
    if (st.v.mode == 1) SubtractBaseLevel(st.profile, 1);
    // The extremes of the channels measured; one without a value is drawn at the foot.
    float mini = 0.0f, maxi = 0.0f;
    UsableExtremes(st.profile, mini, maxi);
    body.Book(Format("Mini, maxi= %.7G   %.7G", double(mini), double(maxi)));
    if (IsNullValue(mini)) mini = maxi = 0.0f;
    if (DrawContinuumProfile(body, DrawnProfile(st.profile, mini), mini, maxi, st.v.fbmp)) return 1;
    if (body.WriteOutputFile(st.v.ftxt, ContinuumControlText(st.profile), "Error writing the TXT control file"))
        return 1;
    BookTextNulls(body, st.v.ftxt, NullsAmong(st.profile));
    return 0;
}

// The sums and counts of the non-null values of a pix x pix window over one row band. Per
// column the sums and counts of its pix rows; along the row a window of pix columns slides
// over them. Positions outside the image count as the border pixel they are read from.
class SlidingWindow {
public:
    SlidingWindow(int lx, int ly, int h, std::size_t nz)
        : lx_(lx), ly_(ly), h_(h), nz_(nz), columnSum_(std::size_t(lx) * nz), columnCount_(std::size_t(lx) * nz),
          windowSum_(nz), windowCount_(nz) {}

    // The columns of the band about row y, and the window of its first pixel.
    void StartRow(const RowBand& band, int y) {
        const int h = h_, lx = lx_, ly = ly_;
        const std::size_t nz = nz_;
        std::fill(columnSum_.begin(), columnSum_.end(), 0.0);
        std::fill(columnCount_.begin(), columnCount_.end(), 0.0);
        const auto [above, below] = Beyond(y - h, (long long)y + h, ly);
        for (int yy = std::max(y - h, 0); yy <= std::min<long long>((long long)y + h, ly - 1); ++yy) {
            const double weight = 1.0 + (yy == 0 ? above : 0.0) + (yy == ly - 1 ? below : 0.0);
            const std::span<const float> row = band.Row(yy);
            for (int x = 0; x < lx; ++x) {
                const std::size_t c = std::size_t(x) * nz;
                AccumulateSpectrum(row.subspan(c, nz), weight, std::span(columnSum_).subspan(c, nz),
                                   std::span(columnCount_).subspan(c, nz));
            }
        }
        std::fill(windowSum_.begin(), windowSum_.end(), 0.0);
        std::fill(windowCount_.begin(), windowCount_.end(), 0.0);
        const auto [left, right] = Beyond(-h, h, lx);
        for (int xx = 0; xx <= std::min(h, lx - 1); ++xx)
            AddColumn(xx, 1.0 + (xx == 0 ? left : 0.0) + (xx == lx - 1 ? right : 0.0));
    }

    // The window of pixel x > 0 from that of pixel x - 1. A column leaving the window that
    // holds an infinite value would leave NaN behind, and one far larger than what stays
    // its rounding: the window is then summed again.
    void MoveTo(int x) {
        constexpr double kResumRatio = 1048576.0;
        AddColumn(x + h_, 1.0);
        const std::size_t leaving = std::size_t(std::clamp(x - 1 - h_, 0, lx_ - 1)) * nz_;
        for (std::size_t k = 0; k < nz_; ++k) {
            const double sum = columnSum_[leaving + k];
            windowSum_[k] -= sum;
            windowCount_[k] -= columnCount_[leaving + k];
            if (!std::isfinite(sum) || std::fabs(sum) > kResumRatio * std::fabs(windowSum_[k])) SumWindow(x, k);
        }
    }

    const std::vector<double>& Sum() const { return windowSum_; }
    const std::vector<double>& Count() const { return windowCount_; }

private:
    // The positions of a side beyond the image all read its border, so the border takes
    // them at once as a weight: a statement's pix of millions costs what the image does.
    static std::pair<double, double> Beyond(long long from, long long to, long long size) {
        return {double(std::max(0LL, -from)), double(std::max(0LL, to - (size - 1)))};
    }
    void AddColumn(int x, double weight) {
        const std::size_t c = std::size_t(std::clamp(x, 0, lx_ - 1)) * nz_;
        for (std::size_t k = 0; k < nz_; ++k) {
            windowSum_[k] += weight * columnSum_[c + k];
            windowCount_[k] += weight * columnCount_[c + k];
        }
    }
    // Channel k of the window of pixel x summed again from its columns.
    void SumWindow(int x, std::size_t k) {
        const long long from = (long long)x - h_, to = (long long)x + h_;
        const auto [left, right] = Beyond(from, to, lx_);
        double sum = 0.0, count = 0.0;
        for (long long xx = std::max(from, 0LL); xx <= std::min(to, (long long)lx_ - 1); ++xx) {
            const double weight = 1.0 + (xx == 0 ? left : 0.0) + (xx == lx_ - 1 ? right : 0.0);
            sum += weight * columnSum_[std::size_t(xx) * nz_ + k];
            count += weight * columnCount_[std::size_t(xx) * nz_ + k];
        }
        windowSum_[k] = sum;
        windowCount_[k] = count;
    }

    const int lx_, ly_, h_;
    const std::size_t nz_;
    std::vector<double> columnSum_, columnCount_, windowSum_, windowCount_;
};

// Pixel (x, y) less the profile scaled to its neighbourhood, unless a channel is masked.
// True when the pixel was corrected by a continuum it measured (a scale other than 0); a
// masked pixel or one without a usable ratio is written as it is.
bool SubtractScaledProfile(SubstContRun& st, const SlidingWindow& window, int x, int y, std::span<const float> own,
                           std::vector<float>& neighbourhood, std::vector<double>& ratios) {
    const std::size_t nz = st.nz;
    std::vector<float>& spectrum = st.spectrum;
    const std::vector<float>& profile = st.profile;
    std::copy(own.begin(), own.begin() + st.lz, spectrum.begin());
    bool masked = false;
    for (int k = 0; k < st.lz && !masked; ++k) masked = st.body.Masked(spectrum[std::size_t(k)], x, y, k) != 0;
    if (masked) return false;
    if (st.v.mode == 1) SubtractBaseLevel(spectrum, 2);
    FinishSpectrum(window.Sum(), window.Count(), neighbourhood);
    if (st.v.mode == 1) SubtractBaseLevel(neighbourhood, 2);
    ratios.clear();
    // A channel of the profile that was not measured gives no ratio and loses nothing.
    for (std::size_t k = 0; k < nz; ++k)
        if (window.Count()[k] > 0 && IsUsableValue(neighbourhood[k]) && IsUsableValue(profile[k]) &&
            profile[k] != 0.0f)
            ratios.push_back(double(neighbourhood[k]) / double(profile[k]));
    double scale = 0.0;
    if (!RobustRatioMean(ratios, st.v.reject, scale)) return false;
    for (std::size_t k = 0; k < nz; ++k)
        if (!IsNullValue(spectrum[k]) && IsUsableValue(profile[k]))
            spectrum[k] = RoundedResult(double(spectrum[k]) - double(profile[k]) * scale);
    return scale != 0.0;
}

// Every pixel of the input less the profile scaled to its neighbourhood, row by row.
[[nodiscard]] int SubtractContinuum(SubstContRun& st) {
    TaskBodyRuntime& body = st.body;
    body.MarkStart();
    RowBand band(body, kInputFile, kDataKindCube, st.h, st.v.fin, kReadSpectrumMessage);
    SlidingWindow window(st.lx, st.ly, st.h, st.nz);
    std::vector<float> neighbourhood(st.nz);
    std::vector<double> ratios;
    ratios.reserve(st.nz);
    // Pixels without a continuum are written as they are; a run in which none had one
    // corrected nothing.
    body.Measures("pixel with a continuum to subtract", st.v.fin, "Does the cube hold a continuum like the profile ?");
    long long corrected = 0;
    const int failed = body.ForEachRow([&](int y) {
        if (band.MoveTo(y)) return 1;
        window.StartRow(band, y);
        for (int x = 0; x < st.lx; ++x) {
            if (x > 0) window.MoveTo(x);
            if (SubtractScaledProfile(st, window, x, y, band.Spectrum(y, x), neighbourhood, ratios)) ++corrected;
            if (body.WriteSpectrum(kOutputFile, x, y, st.spectrum, st.v.fout, kWriteSpectrumMessage)) return 1;
        }
        return 0;
    });
    if (failed) return 1;
    body.Found(corrected);
    return 0;
}

}  // namespace

int RunSubstCont(TaskRun& run) {
    TaskBodyRuntime body(run);
    if (body.PrepareMask()) return 1;
    SubstContRun st(run, body);
    if (ReadSubstContRequest(st) || OpenFilesAndZones(st) || MeasureZoneProfile(st) || ShowZoneProfile(st) ||
        SubtractContinuum(st))
        return 1;
    body.Book("You can VISUALIZE the CONTINUUM curve by pressing the \"DISPLAY CONTROL\" button in the main "
              "menu window");
    return body.Finish();
}

}  // namespace qnw
