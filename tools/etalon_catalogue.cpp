#include "tools/etalon_catalogue.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "common/c_locale.h"
#include "common/decimal_number.h"
#include "common/numerics.h"
#include "common/text_utils.h"
#include "nucleus/function_dialog_model.h"

namespace qnw {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A line longer than this is no catalogue's: its rest is skipped, never read as a line of
// its own. A number of any length fits.
constexpr std::size_t kMaxCatalogueLine = std::size_t{1} << 20;

// One catalogue line without its line end, whole (a name is cut where it is kept). False
// at the end.
bool NextLine(std::FILE* file, std::string& line) {
    const ReadLineResult r = ReadTextLine(file, line, kMaxCatalogueLine);
    if (r == ReadLineResult::kEndOfFile && line.empty()) return false;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return true;
}

bool IsNameLine(const std::string& line) { return line.compare(0, 2, "PF") == 0; }
bool IsEndLine(const std::string& line) { return line.compare(0, 5, "-----") == 0; }

// A name as the catalogue's lines keep it.
std::string NameOf(const std::string& line) { return line.substr(0, kEtalonLineLength); }

// The three number lines after a name line, each number by its value; an incomplete line
// keeps what it gave (an order that is not a whole number of the int range is none).
void ReadEtalonValues(std::FILE* file, EtalonSummary& e) {
    std::string line;
    if (!NextLine(file, line)) return;
    NumberScanner order(line);
    std::int32_t p = 0;
    if (order.Whole(p)) {
        e.p = p;
        (void)order.Real(e.lambdaP);
    }
    if (!NextLine(file, line)) return;
    NumberScanner range(line);
    if (range.Real(e.lambdaMin)) (void)range.Real(e.lambdaMax);
    if (!NextLine(file, line)) return;
    NumberScanner finesse(line);
    if (finesse.Real(e.finesseMin)) (void)finesse.Real(e.finesseMax);
}

}  // namespace

float ReflectiveFinesse(float transmission) {
    const float r = 1.0f - transmission;
    if (r <= 0.0f) return 0.0f;
    return 3.14159f * std::sqrt(r) / (1.0f - r);
}

EtalonCatalogue ReadEtalonNames(const std::string& path) {
    EtalonCatalogue out;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return out;
    out.opened = true;
    std::string line;
    while (NextLine(file.get(), line)) {
        if (!IsNameLine(line)) continue;
        if (static_cast<int>(out.etalons.size()) == kMaxEtalons) {
            out.truncated = true;
            break;
        }
        EtalonSummary e;
        e.name = NameOf(line);
        ReadEtalonValues(file.get(), e);
        out.etalons.push_back(std::move(e));
    }
    return out;
}

EtalonRecordRead ReadEtalonRecord(const std::string& path, int k) {
    EtalonRecordRead out;
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return out;
    out.opened = true;
    std::string line;
    int seen = -1;
    while (seen < k && NextLine(file.get(), line))
        if (IsNameLine(line)) ++seen;
    if (seen < k || k < 0) return out;
    EtalonRecord& r = out.record;
    r.found = true;
    r.summary.name = NameOf(line);
    ReadEtalonValues(file.get(), r.summary);
    // A missing "-----" must not pull the next etalon's lines into this curve.
    while (NextLine(file.get(), line) && !IsEndLine(line) && !IsNameLine(line)) {
        EtalonCurvePoint point;
        NumberScanner in(line);
        if (!in.Real(point.wavelength) || !in.Real(point.transmission)) continue;
        if (static_cast<int>(r.points.size()) == kMaxEtalonCurvePoints) {
            out.truncated = true;
            break;
        }
        r.points.push_back(point);
    }
    return out;
}

float EtalonPlot::HorizontalScale() const {
    return static_cast<float>(X1() - x0) / (lambdaMax - lambdaMin);
}
float EtalonPlot::FinesseScale() const {
    return static_cast<float>(Y1() - y0) / (finesseMax - finesseMin);
}
float EtalonPlot::TransmissionScale() const { return static_cast<float>(Y1() - y0) * 0.01f; }

std::string ReadEtalonScales(const std::string& xmin, const std::string& xmax,
                             const std::string& ymin, const std::string& ymax, EtalonPlot& plot) {
    if (!ReadFloatField(xmin, plot.lambdaMin)) return "Invalid XMIN scale field";
    float v = 0;
    if (!ReadFloatField(xmax, v) || !(v > plot.lambdaMin)) return "Invalid XMAX scale field";
    plot.lambdaMax = v;
    if (!ReadFloatField(ymin, plot.finesseMin)) return "Invalid YMIN scale field";
    if (!ReadFloatField(ymax, v) || !(v > plot.finesseMin)) return "Invalid YMAX scale field";
    plot.finesseMax = v;
    return {};
}

EtalonReadout ComputeEtalonReadout(const EtalonPlot& plot, const EtalonRecord& record, int x,
                                   int y, float clight) {
    EtalonReadout out;
    for (int i = 0; i < 4; ++i) out.values[static_cast<std::size_t>(i)] = "out of range";
    for (int i = 4; i < 10; ++i) out.values[static_cast<std::size_t>(i)] = "not available";
    if (x < plot.x0 || x > plot.X1() || y < plot.y0 || y > plot.Y1()) return out;
    const float lambda =
        static_cast<float>(x - plot.x0) / plot.HorizontalScale() + plot.lambdaMin;
    const auto& pts = record.points;
    // Intervals of no width (one point, a repeated wavelength) hold no slope to follow.
    std::size_t a = 0;
    bool inside = false;
    for (; a + 1 < pts.size(); ++a) {
        const float la = pts[a].wavelength, lb = pts[a + 1].wavelength;
        if (la < lb && la <= lambda && lambda <= lb) {
            inside = true;
            break;
        }
    }
    if (!inside) return out;
    const EtalonCurvePoint& pa = pts[a];
    const EtalonCurvePoint& pb = pts[a + 1];
    const float t = (lambda - pa.wavelength) * (pb.transmission - pa.transmission) /
                        (pb.wavelength - pa.wavelength) +
                    pa.transmission;
    const float finesse = ReflectiveFinesse(t);
    char text[64];
    auto put = [&](int i, const char* format, double value) {
        std::snprintf(text, sizeof text, format, value);
        out.values[static_cast<std::size_t>(i)] = text;
    };
    const ScopedCLocale c;
    put(0, "%.1f", static_cast<double>(lambda));
    put(1, "%.1f", 100.0 * static_cast<double>(t));
    put(2, "%.1f", 100.0 * (1.0 - static_cast<double>(t)));
    put(3, "%.1f", static_cast<double>(finesse));
    const int p = record.summary.p;
    if (p <= 1) return out;
    const int n = RoundToInt(static_cast<float>(p) * record.summary.lambdaP / lambda);
    if (n <= 0) return out;
    std::snprintf(text, sizeof text, "%d", n);
    out.values[4] = text;
    const float dl = lambda / static_cast<float>(n);
    const float dv = clight / static_cast<float>(n);
    put(5, "%.3f", static_cast<double>(dl));
    put(6, "%.2f", static_cast<double>(dv));
    put(7, "%.0f", static_cast<double>(lambda / dl * finesse));
    // A finesse of 0 (no reflection) resolves nothing: no width to show.
    if (finesse > 0.0f) {
        put(8, "%.3f", static_cast<double>(dl / finesse));
        put(9, "%.2f", static_cast<double>(dv / finesse));
    }
    return out;
}

}  // namespace qnw
