/*
 * Works out where interference filters pass light under given observing settings, and turns those
 * settings to and from text. Settings arrive from the saved text or from the entry fields; the
 * optics and wavelength modes then choose how the beam's inclination and the object's wavelength
 * are derived. Those results are returned, not stored, so the caller puts them into the settings.
 * A filter's centre is shifted first and then handed to the transmission function, while the exact
 * tilt goes the other way, from a wavelength gap to an angle. Failures come back as return values,
 * and the telescope table is constant.
 */
#include "tools/filter_curves.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/numerics.h"
#include "common/session.h"
#include "nucleus/function_dialog_model.h"

namespace qnw {
namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159;

std::string Printf(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Telescopes 7 and 8 carry the focal lengths their remarks give: F/5 on the 190.6 cm
// mirror and F/6 on the 120 cm one.
constexpr Telescope kTelescopes[kTelescopeCount] = {
    {"3m60 CFHT Cass F/8 (Hawaii)", 2875.3f, 359.2f, 142.0f, "F/8"},
    {"3m60 ESO  Cass F/8 (La Silla)", 2885.0f, 356.6f, 120.0f, "F/8"},
    {"36 cm ESO Cass (La Silla)", 328.0f, 36.5f, 17.0f, "equivalent F/8"},
    {"6m SAO Prime Focus F/4 (Russia)", 2400.0f, 600.0f, 180.0f, "F/4"},
    {"2.6m BAO Prime Focus (Armenia)", 1245.0f, 260.0f, 80.0f, "F/5 adaptator -> 1245"},
    {"193 OHP Cassegrain (France)", 2860.0f, 190.6f, 52.5f, "Cassegrain F/15"},
    {"193 OHP Newton (France)", 953.0f, 190.6f, 51.0f, "Newton F/5"},
    {"120 OHP (France)", 720.0f, 120.0f, 37.5f, "F/6"},
    {"1.6m F/8 Cass. M\xc3\xa9gantic (Qu\xc3\xa9" "bec)", 1280.0f, 160.0f, 57.2f, "F/8"},
    {"1.6m F/15 Cass. M\xc3\xa9gantic (Qu\xc3\xa9" "bec)", 2400.0f, 160.0f, 57.2f, "F/15"},
};

}  // namespace

// ---- settings ----

std::string FilterCurveSettingsFile() { return SettingsFile("qnw_fi.tmp"); }

// The order written here must match the pointer arrays in ParseFilterCurveSettings: three modes,
// twelve floats, the filter flag, then the name. Values are found by position alone.
std::string FormatFilterCurveSettings(const FilterCurveSettings& s) {
    std::string text;
    for (int v : {s.opticsMode, s.telescope, s.lambdaMode}) text += std::to_string(v) + "\n";
    for (float v : {s.apertureN, s.inclination, s.meanInclination, s.lambda, s.lambda0, s.observed,
                    s.vr, s.z, s.temperature, s.xmin, s.xmax, s.cut})
        text += Printf("%f\n", static_cast<double>(v));
    text += std::to_string(s.allFilters) + "\n";
    text += s.name + "\n";
    return text;
}

bool ParseFilterCurveSettings(const std::string& text, FilterCurveSettings& settings) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; words.size() < 17 && in >> w;) words.push_back(w);
    if (words.size() < 16) return false;
    // Parsing fills a copy, so a bad word halfway through leaves the caller's settings as they
    // were.
    FilterCurveSettings s = settings;
    int* ints[] = {&s.opticsMode, &s.telescope, &s.lambdaMode};
    for (std::size_t k = 0; k < 3; ++k)
        if (!ReadIntField(words[k], *ints[k])) return false;
    float* floats[] = {&s.apertureN, &s.inclination, &s.meanInclination, &s.lambda, &s.lambda0,
                       &s.observed, &s.vr, &s.z, &s.temperature, &s.xmin, &s.xmax, &s.cut};
    for (std::size_t k = 0; k < 12; ++k)
        if (!ReadFloatField(words[k + 3], *floats[k])) return false;
    if (!ReadIntField(words[15], s.allFilters)) return false;
    if (words.size() > 16) s.name = words[16];
    // Modes out of their ranges come from a damaged file: the defaults' modes instead.
    if (s.opticsMode < 1 || s.opticsMode > 3) s.opticsMode = 1;
    if (s.lambdaMode < 1 || s.lambdaMode > 3) s.lambdaMode = 1;
    if (!TelescopeOf(s.telescope)) s.telescope = 1;
    s.allFilters = s.allFilters ? 1 : 0;
    settings = s;
    return true;
}

std::optional<std::string> ReadFilterCurveFields(const FilterCurveEntries& e, FilterCurveSettings& s) {
    const struct {
        const std::string* text;
        float* value;
        const char* word;
    } fields[] = {
        {&e.meanIncli, &s.meanInclination, "MEAN INCLINATION"},
        {&e.incli, &s.inclination, "INCLINATION"},
        {&e.fsN, &s.apertureN, "OPTICAL RATIO"},
        {&e.vr, &s.vr, "RADIAL VELOCITY"},
        {&e.z, &s.z, "Z REDSHIFT"},
        {&e.lambda1, &s.observed, "SELECTED LAMBDA"},
        {&e.lambda0, &s.lambda0, "LAMBDA 0"},
        {&e.lambda, &s.lambda, "LAMBDA"},
        {&e.temperature, &s.temperature, "TEMPERATURE"},
        {&e.xmin, &s.xmin, "X MIN"},
        {&e.xmax, &s.xmax, "X MAX"},
    };
    // Saved before the loop, which overwrites both limits before they can be compared with each
    // other.
    const float oldXmin = s.xmin, oldXmax = s.xmax;
    for (const auto& f : fields) {
        float v = 0.0f;
        if (!ReadFloatField(*f.text, v)) return std::string(f.word);
        // A beam of F/0 or less has no inclination.
        if (f.value == &s.apertureN && !(v > 0.0f)) return std::string(f.word);
        *f.value = v;
    }
    // The negated test refuses equal limits and NaN as well as reversed ones. The nine other
    // values read so far stay taken; the cut, the name and the filter flag are not reached.
    if (!(s.xmin < s.xmax)) {
        // The range every scale is divided by: the last good one stays.
        s.xmin = oldXmin, s.xmax = oldXmax;
        return std::string("X MAX <= X MIN !");
    }
    float cut = 0.0f;
    if (!ReadFloatField(e.ymin, cut)) return std::string("Y CUT");
    s.cut = cut;
    s.name = e.name;
    s.allFilters = e.allFilters ? 1 : 0;
    return std::nullopt;
}

// ---- telescopes ----

const Telescope* TelescopeOf(int number) {
    return number >= 1 && number <= kTelescopeCount ? &kTelescopes[number - 1] : nullptr;
}

float MeanInclination(const FilterCurveSettings& s) {
    switch (s.opticsMode) {
    case 1: {
        const Telescope* t = TelescopeOf(s.telescope);
        if (!t || t->focal == 0.0f) return 0.0f;
        // Mirror radius over focal length gives the slope of a ray from the edge of m1 and of m2;
        // their root mean square is taken as an angle in radians. For telescope 1, a = 0.0625 and
        // b = 0.0247, giving 0.0475 rad or about 2.72 degrees.
        const double a = t->m1 * 0.5 / t->focal, b = t->m2 * 0.5 / t->focal;
        return static_cast<float>(std::sqrt((a * a + b * b) * 0.5) * kDegreesPerRadian);
    }
    case 2:
        if (!(s.apertureN > 0.0f)) return 0.0f;
        return static_cast<float>(std::atan(0.5 / s.apertureN) * kDegreesPerRadian);
    default:
        return s.inclination;
    }
}

// ---- wavelengths ----

float SelectedLambda(const FilterCurveSettings& s, float clight) {
    switch (s.lambdaMode) {
    // With lambda0 6562.78, vr 1000 and clight 299792 the shift is 21.89, giving 6584.67. A zero
    // clight leaves lambda0 unshifted instead of dividing by it.
    case 1: return clight != 0.0f ? s.lambda0 + s.vr * s.lambda0 / clight : s.lambda0;
    case 2: return s.lambda0 + s.z * s.lambda0;
    default: return s.observed;
    }
}

void RecentreRange(float lambda, float& xmin, float& xmax) {
    // For 6562.78, trunc(656.278) - 2 = 654 gives 6540 to 6590, so a positive wavelength falls 20
    // to 30 A from the left end.
    xmin = 10.0f * (std::trunc(0.1f * lambda) - 2.0f);
    xmax = xmin + 50.0f;
}

// ---- passbands ----

float ShiftedCentre(const InterferenceFilter& f, float temperature, float inclination) {
    // The factor 0.1 makes deltaTemp the shift over ten degrees, applied with its sign reversed.
    const float lambdaT = f.lambda0 - 0.1f * f.deltaTemp * (temperature - f.tempRef);
    const float di = inclination - f.iRef;
    if (di == 0.0f || f.iRef2 == 0.0f) return lambdaT;
    // The shift grows with the square of the angle from iRef and reaches deltaI when that angle
    // equals iRef2. With deltaI 8, iRef2 4 and di 2, the centre drops by 8 * 4 / 16 = 2.
    return lambdaT - f.deltaI * di * di / (f.iRef2 * f.iRef2);
}

float FilterTransmission(const InterferenceFilter& f, float centre, float x) {
    if (!(f.width > 0.0f)) return 0.0f;
    const double peak = GaussProfile(centre, centre, f.width);
    if (!(peak > 0.0)) return 0.0f;
    // Dividing by the profile's own value at the centre makes the result there exactly the
    // filter's percentage, whatever height GaussProfile gives: a transmission of 70 peaks at 0.70.
    return static_cast<float>(0.01 * f.transmission * GaussProfile(x, centre, f.width) / peak);
}

ExactTilt ComputeExactTilt(const std::vector<InterferenceFilter>& filters, const std::string& name,
                           const std::string& lambdaText, float temperature, float inclination) {
    ExactTilt out;
    float lambda = 0.0f;
    if (!ReadFloatField(lambdaText, lambda)) {
        out.error = {"Invalid TILT LAMBDA field"};
        return out;
    }
    const InterferenceFilter* f = nullptr;
    for (const InterferenceFilter& candidate : filters)
        if (candidate.identification == name) {
            f = &candidate;
            break;
        }
    if (!f) {
        out.error = {"Impossible to find filter identification", "nomz"};
        return out;
    }
    const float lambdaT = f->lambda0 - 0.1f * f->deltaTemp * (temperature - f->tempRef);
    const float d = lambdaT - lambda;
    // d is how far the centre must come down. Tilting is used here to lower it, so a wavelength
    // above the temperature-shifted centre is refused; an equal one passes with d = 0.
    if (d < 0.0f) {
        out.error = {"Filter cannot be redshifted !",
                     Printf("Lambda filter (with temperature) = %.2f", static_cast<double>(lambdaT)),
                     Printf("Requested lambda = %.2f", static_cast<double>(lambda))};
        return out;
    }
    if (f->deltaI == 0.0f) {
        out.error = {"This filter data gives a null deviation for inclination",
                     "Look to the input data file filter list !"};
        return out;
    }
    if (f->iRef2 - f->iRef == 0.0f) {
        out.error = {"This filter has no real information inclination effect"};
        return out;
    }
    // Solves d = deltaI * angle^2 / iRef2^2 for the squared angle. With iRef2 4, deltaI 8 and d 2
    // it is 16 * 2 / 8 = 4, an angle of 2 degrees. The zero test on deltaI above must come before
    // this division.
    const double square = static_cast<double>(f->iRef2) * f->iRef2 * d / f->deltaI;
    if (!(square >= 0.0) || !std::isfinite(square)) {
        // A filter whose blue shift is negative moves to the red when tilted.
        out.error = {"This filter data gives a deviation toward the red for inclination",
                     "Look to the input data file filter list !"};
        return out;
    }
    // The beam's mean inclination already supplies part of the angle: 2 degrees needed with 0.5
    // present leaves a tilt of 1.5. The result is negative when the beam is inclined more than
    // needed.
    out.tilt = static_cast<float>(std::sqrt(square) - inclination);
    const double r = out.tilt * 3.14159 / 180.0;
    out.r50 = static_cast<float>(std::tan(r) * 50.0);
    out.r75 = static_cast<float>(std::tan(r) * 75.0);
    out.r100 = static_cast<float>(std::tan(r) * 100.0);
    return out;
}

// ---- night sky ----

std::vector<NightSkyLine> ParseNightSky(std::span<const unsigned char> bytes) {
    auto floatAt = [&](std::size_t at) {
        // Building the word by shifts gives the same float on hosts of either byte order. The
        // caller must ensure that four bytes remain from `at`.
        const std::uint32_t word = static_cast<std::uint32_t>(bytes[at]) |
                                   static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[at + 3]) << 24;
        return std::bit_cast<float>(word);
    };
    std::vector<NightSkyLine> lines;
    // The limit counts records read, so skipped non-finite ones use it up too. With 20 bytes,
    // records at 0 and 8 are read and the last four bytes are ignored.
    for (std::size_t at = 0; at + 8 <= bytes.size() && at / 8 < kNightSkyRecords; at += 8) {
        const NightSkyLine line{floatAt(at), floatAt(at + 4)};
        if (std::isfinite(line.wavelength) && std::isfinite(line.intensity)) lines.push_back(line);
    }
    return lines;
}

std::string NightSkyFile() { return ProgramDirectory() + "/qnw_oh.dat"; }

std::vector<NightSkyLine> ReadNightSkyFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseNightSky(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

}  // namespace qnw
