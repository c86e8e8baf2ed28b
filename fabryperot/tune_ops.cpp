#include "fabryperot/tune_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/control_graphic.h"
#include "common/cyclic_analysis.h"
#include "common/file_table.h"
#include "common/fits_image.h"
#include "common/numerics.h"
#include "common/text_utils.h"
#include "common/usable_value.h"
#include "common/weighted_sum.h"
#include "fabryperot/photon_events.h"
#include "nucleus/statement_builder.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"

namespace qnw {
namespace {

constexpr const char* kStartingLine = "Invalid \"Starting line\" value";
constexpr const char* kEndingLine = "Invalid \"Ending line\" value";
constexpr const char* kStartingColumn = "Invalid \"Starting column\" value";
constexpr const char* kEndingColumn = "Invalid \"Ending column\" value";

constexpr const char* kOpenEventsMessage = "Error opening the input QNA data file";
constexpr const char* kOpenEventsHint = "The file is absent or locked by a writing user";
constexpr const char* kOpenImageMessage = "Error opening the 2D input data file";
constexpr const char* kReadImageRowMessage = "Error reading the 2D input file";

// 1 / 3.14159: a disc of c pixels has the diameter sqrt(4 c / 3.14159).
constexpr double kInversePi = 0.31831015504887655;

// A box needs three values: its level rests on the third smallest.
constexpr long kSmallestBox = 3;

// The four bounds of a measure, in the order the dialog checks them.
enum Bound { kLine1, kLine2, kCol1, kCol2 };
constexpr const char* kBoundMessage[4] = {kStartingLine, kEndingLine, kStartingColumn,
                                          kEndingColumn};

// Which bound each edit of the mode holds, edit by edit.
constexpr Bound kEditBounds[3][4] = {
    {kLine1, kLine2, kCol1, kCol2},  // Line, to line, Starting column, Ending column
    {kCol1, kCol2, kLine1, kLine2},  // Column, to column, Starting line, Ending line
    {kCol1, kLine1, kCol2, kLine2},  // X1, Y1, X2, Y2
};

void DeriveTuneSequence(TuneFields& f, const std::string& first,
                        const std::function<bool(const std::string&)>& exists) {
    std::string directory, base, extension;
    SplitPath(first, directory, base, extension);
    const std::string name = base + "." + extension;
    if (extension.size() == 3 && name.size() != 12) return;
    if (extension.size() == 4 && name.size() != 13) return;
    if (name.size() < 8) return;  // no room for the prefix and the two numbers
    int series = 0, number = 0;
    if (!ReadIntField(name.substr(4, 2), series) || !ReadIntField(name.substr(6, 2), number) ||
        series != 1 || number != 1)
        return;
    const std::size_t slash = first.rfind('/');
    const std::string where = slash == std::string::npos ? "" : first.substr(0, slash + 1);
    const std::string prefix = name.substr(0, 4);
    for (int k = 2; k <= kTuneFileCount; ++k) {
        const std::string path =
            Format("%s%s%2.2d%2.2d.%s", where.c_str(), prefix.c_str(), 1, k, extension.c_str());
        const std::size_t i = static_cast<std::size_t>(k - 1);
        if (exists(path)) {
            f.names[i] = path;
            f.shown[i] = ShownPath(path);
        } else {
            f.shown[i].clear();
        }
    }
}

// ---- the body's fragments ----

struct Bounds {
    int line1, line2, col1, col2;  // 0-based
};

// The bounds of the statement inside the image and in order, else the failure's lines:
// a measure outside the image would read memory that is not the image's.
int CheckBounds(TaskBodyRuntime& body, int mode, Bounds& b) {
    const int keySlots[4] = {kTuneLine1Slot, kTuneLine2Slot, kTuneCol1Slot, kTuneCol2Slot};
    if (body.RequireInputDomains()) return 1;
    int v[4];
    for (int i = 0; i < 4; ++i) v[i] = body.Int(keySlots[i]);
    if (v[kLine1] > v[kLine2])
        return body.Fail(kEndingLine, Format("line1=%d line2=%d", v[kLine1], v[kLine2]),
                         "The ending line comes before the starting line");
    if (v[kCol1] > v[kCol2])
        return body.Fail(kEndingColumn, Format("col1=%d col2=%d", v[kCol1], v[kCol2]),
                         "The ending column comes before the starting column");
    b = {v[kLine1] - 1, v[kLine2] - 1, v[kCol1] - 1, v[kCol2] - 1};
    const long pixels = long{b.line2 - b.line1 + 1} * long{b.col2 - b.col1 + 1};
    if (mode == kTuneModeBox && pixels < kSmallestBox)
        return body.Fail("The box is too small", Format("%ld pixel(s)", pixels),
                         "The box analysis needs at least 3 pixels");
    return 0;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads file `name` of the format into the image (set to 0 before).
int ReadTuneImage(TaskBodyRuntime& body, int format, const std::string& name,
                  std::vector<float>& image) {
    const int lx = body.Lx(), ly = body.Ly();
    std::fill(image.begin(), image.end(), 0.0f);
    if (format == kTuneFormatQN2) {
        TaskRun& run = body.Run();
        int kind = 0;
        std::string shown, text;
        if (OpenDataFile(run, 0, name, kind, shown, text) != 0 || kind != kDataKindImage)
            return body.Fail(kOpenImageMessage, name, kOpenHintName);
        for (int y = 0; y < ly; ++y) {
            const std::span<float> row(image.data() + std::size_t(y) * std::size_t(lx),
                                       std::size_t(lx));
            if (body.ReadRow(0, y, row, name, kReadImageRowMessage)) return 1;
        }
        (void)KxeCloseFile(run.FileTable, 0);  // read only: nothing held for the file
        return 0;
    }
    if (format == kTuneFormatFits) {
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name.c_str(), "rb"));
        if (!file) return body.Fail(kOpenEventsMessage, name, kOpenEventsHint);
        FitsHeader header;
        std::optional<FitsFailure> failure = ReadFitsHeader(file.get(), name, lx, ly, header);
        if (!failure) failure = ReadFitsImageData(file.get(), name, header, image);
        if (failure) return body.Fail(failure->line1, failure->line2, failure->line3);
        return 0;
    }
    PhotonFileCounts counts;
    switch (ReadPhotonEventFile(name, format, lx, ly, image, counts,
                                [&body] { return body.ShouldStop(); })) {
        case PhotonFileResult::kRead: break;
        case PhotonFileResult::kCannotOpen:
            return body.Fail(kOpenEventsMessage, name, kOpenEventsHint);
        case PhotonFileResult::kReadError: return body.Fail("error reading", name, "");
        case PhotonFileResult::kStopped: return 1;
    }
    if (counts.outside > 0)
        body.Book(Format("%lld of %lld events fell outside the %d x %d image and were left out",
                         static_cast<long long>(counts.outside),
                         static_cast<long long>(counts.events), lx, ly));
    if (counts.cutBytes > 0)
        body.Book(Format("the last %zu bytes make no whole event and were left out",
                         counts.cutBytes));
    return 0;
}

// Mode 0 sums lines line1..line2 column by column (lx values); mode 1 sums columns
// col1..col2 line by line (ly values). A null pixel takes no part: its column (or line)
// is summed over the pixels that hold a value and brought to the whole cut, and one
// without any value is null, which the width leaves out. The cut is kept as its sums over
// the number of lines (columns) of the cut, the same for every point: the width and the
// drawing are those of the sums, and values near the float range, whose sums would not
// fit a float, give the width they give at any other scale.
std::vector<float> CrossSection(const std::vector<float>& image, int lx, int ly, int mode,
                                const Bounds& b) {
    if (mode == kTuneModeHorizontal) {
        WeightedSpectrumSum sum{static_cast<std::size_t>(lx)};
        for (int y = b.line1; y <= b.line2; ++y)
            sum.Add(std::span<const float>(image).subspan(std::size_t(y) * std::size_t(lx), std::size_t(lx)), 1.0);
        std::vector<float> profile(static_cast<std::size_t>(lx));
        for (std::size_t x = 0; x < profile.size(); ++x)
            profile[x] = sum.Weights()[x] > 0.0 ? ResultValue(sum.Sums()[x] / sum.Weights()[x]) : kNullValue;
        return profile;
    }
    std::vector<float> profile(static_cast<std::size_t>(ly));
    for (int y = 0; y < ly; ++y) {
        const float* row = image.data() + std::size_t(y) * std::size_t(lx);
        double sum = 0.0, usable = 0.0;
        for (int x = b.col1; x <= b.col2; ++x) {
            if (IsNullValue(row[x])) continue;
            sum += row[x];
            usable += 1.0;
        }
        profile[std::size_t(y)] = usable > 0.0 ? ResultValue(sum / usable) : kNullValue;
    }
    return profile;
}

}  // namespace

// ---- dialog model ----

TuneFileKind TuneFileKindOf(int format) {
    if (format == kTuneFormatQN2) return TuneFileKind::kData2D;
    if (format == kTuneFormatFits) return TuneFileKind::kFits;
    return TuneFileKind::kQna;
}

void ChooseTuneFile(TuneFields& f, int k, const std::string& path,
                    const std::function<bool(const std::string&)>& exists) {
    if (k < 0 || k >= kTuneFileCount) return;
    f.names[std::size_t(k)] = path;
    f.shown[std::size_t(k)] = ShownPath(path);
    if (k == 0) DeriveTuneSequence(f, path, exists);
}

void SuppressTuneFile(TuneFields& f, int k) {
    if (k >= 0 && k < kTuneFileCount) f.shown[std::size_t(k)].clear();
}

DialogOutcome<TuneValues> ExecuteTune(const TuneFields& f, int lx, int ly) {
    const int mode = std::clamp(f.mode, 0, 2);
    const std::array<std::string, 4>& edits =
        mode == kTuneModeHorizontal ? f.editH : mode == kTuneModeVertical ? f.editV : f.editB;
    int v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        const Bound bound = kEditBounds[mode][i];
        if (!ReadIntField(edits[std::size_t(i)], v[bound]))
            return DialogRefusal{kBoundMessage[bound], "", ""};
    }
    // Each bound within its key's domain, in the order the dialog always checked them.
    const struct {
        Bound bound;
        const char* key;
        const char* message;
    } keys[] = {{kLine1, "line1", kStartingLine},
                {kLine2, "line2", kEndingLine},
                {kCol1, "col1", kStartingColumn},
                {kCol2, "col2", kEndingColumn}};
    for (const auto& k : keys)
        if (auto r = CheckKeyValue("TUNE_INSTR", k.key, v[k.bound], {lx, ly, 0}, {k.message, "", ""})) return *r;
    if (v[kLine1] > v[kLine2]) return DialogRefusal{kEndingLine, "", ""};
    if (v[kCol1] > v[kCol2]) return DialogRefusal{kEndingColumn, "", ""};
    const long pixels = long{v[kLine2] - v[kLine1] + 1} * long{v[kCol2] - v[kCol1] + 1};
    if (mode == kTuneModeBox && pixels < kSmallestBox)
        return DialogRefusal{"The box is too small", "The box analysis needs at least 3 pixels", ""};
    TuneValues values{f.format, mode, v[kLine1], v[kLine2], v[kCol1], v[kCol2], {}};
    for (std::size_t k = 0; k < values.files.size(); ++k) {
        const std::string& shown = f.shown[k];
        if (!shown.empty() && shown != "(null)") values.files[k] = f.names[k];
    }
    return values;
}

std::string BuildTuneInstrMacro(const TuneValues& v) {
    StatementBuilder statement("TUNE_INSTR");
    statement.Add(" format=%d", v.format)
        .Add(" mode=%d", v.mode)
        .Add(" line1=%d", v.line1)
        .Add(" line2=%d", v.line2)
        .Add(" col1=%d", v.col1)
        .Add(" col2=%d", v.col2);
    for (std::size_t k = 0; k < v.files.size(); ++k) {
        const int key = static_cast<int>(k) + 1;
        if (v.files[k].empty())
            statement.Add(" f%d=NONE", key);
        else
            statement.Add(" f%d=%s", key, v.files[k]);
    }
    return statement.End();
}

// ---- measures ----

float TuneBoxWidth(std::span<float> values) {
    // Only values take part: a null or an infinity is no pixel of the bright part, and a
    // NaN has no place in an order at all.
    const auto numbers = std::partition(values.begin(), values.end(),
                                        [](float v) { return IsUsableValue(v); });
    const std::span<float> kept(values.begin(), numbers);
    if (kept.size() < 3) return kTuneNoWidth;
    std::sort(kept.begin(), kept.end());
    // The level halfway, formed in double and rounded once: values near the float range
    // give the width they give at any other scale.
    const float level = static_cast<float>((static_cast<double>(kept[2]) + kept.back()) * 0.5);
    const auto c = kept.end() - std::lower_bound(kept.begin(), kept.end(), level);
    return static_cast<float>(std::sqrt(static_cast<double>(c) * 4.0 * kInversePi));
}

float TuneProfileWidth(std::span<const float> profile, int first, int last) {
    const int n = static_cast<int>(profile.size());
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    if (first > last) return kTuneNoWidth;
    // The extremes of the points that hold a value; a cut without one measures nothing.
    const std::span<const float> range = profile.subspan(std::size_t(first), std::size_t(last - first + 1));
    const std::optional<ExtremePositions> extremes = MinMaxWithPos(range);
    if (!extremes) return kTuneNoWidth;
    const float minimum = range[std::size_t(extremes->min)], maximum = range[std::size_t(extremes->max)];
    const int32_t maxAt = extremes->max + first;
    const float half = static_cast<float>((static_cast<double>(maximum) + minimum) * 0.5);
    float left = 0.0f, right = 0.0f, width = 0.0f;
    if (HalfLevelWidth(profile.data(), n, maxAt, static_cast<float>(maxAt), half, 1, left, right,
                       width) != 0)
        return kTuneNoWidth;
    return width;
}

// ---- task body ----

namespace {
// An exposure whose peak has no width measured nothing: the book names it.
void BookTuneMeasure(TaskBodyRuntime& body, int k, float width) {
    if (width == kTuneNoWidth)
        body.Unmeasured(Format("File #%2.2d: no width measured", k + 1));
    else
        body.Found();
}

using TuneProfiles = std::array<std::vector<float>, kTuneFileCount>;

// Each used file's cross-section width over first..last, booked.
void MeasureCrossSections(TaskBodyRuntime& body, const TuneProfiles& profiles,
                          const std::array<int32_t, kTuneFileCount>& used, int first, int last,
                          std::array<float, kTuneFileCount>& widths) {
    for (int k = 0; k < kTuneFileCount; ++k) {
        const std::size_t i = std::size_t(k);
        if (!used[i]) continue;
        body.Book(Format("drawing graph #%2.2d", k + 1));
        widths[i] = TuneProfileWidth(profiles[i], first, last);
        body.Book(Format("measure #%2.2d = %.2f", k + 1, static_cast<double>(widths[i])));
        BookTuneMeasure(body, k, widths[i]);
    }
}

// The used files' cross-sections on one scale, each in its colour; a point without a
// value is drawn at the foot of the scale.
void DrawCrossSections(TuneProfiles& profiles, const std::array<int32_t, kTuneFileCount>& used,
                       int first, int last, float commonMin, float commonMax) {
    for (int k = 0; k < kTuneFileCount; ++k) {
        if (!used[std::size_t(k)]) continue;
        SetPenColor(14 - k);
        std::vector<float>& drawn = profiles[std::size_t(k)];
        std::replace_if(drawn.begin(), drawn.end(), IsNullValue, commonMin);
        PlotTuningCurve(drawn, first, last, commonMin, commonMax);
    }
}

}  // namespace

int RunTuneInstr(TaskRun& run) {
    TaskBodyRuntime body(run);
    const int lx = body.Lx(), ly = body.Ly();
    const int mode = body.IntOr(kTuneModeSlot, kTuneModeHorizontal);
    const int format = body.Int(kTuneFormatSlot);
    Bounds b{};
    if (CheckBounds(body, mode, b)) return 1;
    std::array<std::string, kTuneFileCount> names;
    bool anyFile = false;
    for (std::size_t k = 0; k < names.size(); ++k) {
        names[k] = body.Name(kTuneFileSlots[k]);
        anyFile = anyFile || names[k] != "NONE";
    }
    if (!anyFile) return body.Fail("No input file to analyse", "", "f1 to f15 are all NONE");
    for (const std::string& name : names)
        if (name != "NONE" && body.DeclareInput(name)) return 1;

    // Every format is read into one image of the parameter file's dimensions.
    if (body.RequireFileValues({FileValue::kLx, FileValue::kLy}) ||
        body.RequireMemory("the image", double(lx) * double(ly) * sizeof(float)))
        return 1;
    std::vector<float> image(std::size_t(lx) * std::size_t(ly));
    std::vector<float> box;
    TuneProfiles profiles;
    std::array<float, kTuneFileCount> widths{};
    std::array<int32_t, kTuneFileCount> used{};
    std::array<std::string, kTuneFileCount> legends;
    const bool crossSection = mode != kTuneModeBox;
    const int first = mode == kTuneModeHorizontal ? b.col1 : b.line1;
    const int last = mode == kTuneModeHorizontal ? b.col2 : b.line2;
    float commonMin = 3.1e38f, commonMax = -3.1e38f;
    body.Measures("measured exposure", names[0] != "NONE" ? names[0] : "",
                  "Do the images hold the instrument's peak in the chosen cut or box ?");
    body.MarkStart();

    for (int k = 0; k < kTuneFileCount; ++k) {
        const std::size_t i = std::size_t(k);
        if (k > 0) run.SetProgress(static_cast<float>(k) / 14.0f);
        if (body.ShouldStop()) return 1;
        if (names[i] == "NONE") continue;
        std::string directory, base, extension;
        SplitPath(names[i], directory, base, extension);
        legends[i] = Format("#%2.2d: %s.%s", k + 1, base.c_str(), extension.c_str());
        body.Book(Format("reading file %s.%s", base.c_str(), extension.c_str()));
        if (ReadTuneImage(body, format, names[i], image)) return 1;
        used[i] = 1;
        if (crossSection) {
            profiles[i] = CrossSection(image, lx, ly, mode, b);
            for (int p = first; p <= last; ++p) {
                const float v = profiles[i][std::size_t(p)];
                if (IsNullValue(v)) continue;
                commonMin = std::min(commonMin, v);
                commonMax = std::max(commonMax, v);
            }
            continue;
        }
        box.clear();
        for (int y = b.line1; y <= b.line2; ++y) {
            const float* row = image.data() + std::size_t(y) * std::size_t(lx);
            box.insert(box.end(), row + b.col1, row + b.col2 + 1);
        }
        widths[i] = TuneBoxWidth(box);
        body.Book(Format("measure #%2.2d = %.2f", k + 1, static_cast<double>(widths[i])));
        BookTuneMeasure(body, k, widths[i]);
    }
    if (crossSection) MeasureCrossSections(body, profiles, used, first, last, widths);

    {
        // The whole picture is drawn in one hold, after every file was read, so that the
        // hold never waits on a file or a suspension.
        const ControlGraphicHold hold = HoldControlGraphic([&body] { return body.ShouldStop(); });
        if (!hold.Owns()) return 1;
        FillPlotArea(15);
        for (int k = 0; k < kTuneFileCount; ++k) {
            if (!used[std::size_t(k)]) continue;
            DrawColoredText(395, 10 + 15 * k, 14 - k, legends[std::size_t(k)]);
            SetPenColor(14 - k);
        }
        if (crossSection) {
            DrawCrossSections(profiles, used, first, last, commonMin, commonMax);
            PlotTuningCuts(mode, b.line1, b.line2, b.col1, b.col2);
        }
        PlotTuningWidths(widths, used);
    }
    return body.Finish("Look to the display control window for the results.");
}

}  // namespace qnw
