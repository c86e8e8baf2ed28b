#pragma once
// H08b: where the filters of the list put their passbands for one night. Each filter's
// centre moves with the temperature and with the mean inclination of the telescope's
// beam; its transmission is a Gaussian of the filter's width. The exact tilt brings one
// filter onto a wavelength. Here: the settings and their file, the telescope table, the
// wavelength and inclination rules, the shifted passbands, the tilt and the night-sky
// catalogue reader.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/filter_list.h"

namespace qnw {

struct FilterCurveSettings {
    int opticsMode = 1;  // 1 telescope, 2 aperture ratio, 3 inclination given
    int telescope = 1;   // 1..10
    int lambdaMode = 1;  // 1 radial velocity, 2 redshift, 3 observed wavelength
    float apertureN = 8.0f, inclination = 2.6f, meanInclination = 0.0f;
    float lambda = 6562.78f, lambda0 = 6562.78f, observed = 6562.78f;
    float vr = 0.0f, z = 0.0f, temperature = 15.0f;
    float xmin = 6540.0f, xmax = 6590.0f, cut = 40.0f;
    int allFilters = 0;  // 0 the active filters, 1 every filter
    std::string name = "???";
};

// The settings file: 17 lines, "%d", "%f" or "%s" each.
std::string FilterCurveSettingsFile();
std::string FormatFilterCurveSettings(const FilterCurveSettings& settings);
// The settings read from the file's text over `settings`: only when the 16 values all
// read (the name then too); false otherwise, `settings` unchanged.
bool ParseFilterCurveSettings(const std::string& text, FilterCurveSettings& settings);

// The entries' texts, in the order they are read.
struct FilterCurveEntries {
    std::string meanIncli, incli, fsN, vr, z, lambda1, lambda0, lambda, temperature, xmin, xmax,
        ymin, name;
    bool allFilters = false;
};
// Reads the entries into the settings in order; at the first bad one, the word of the
// general error box's second line ("MEAN INCLINATION" ...; "X MAX <= X MIN !"), the
// entries before it taken and the rest left as they were.
std::optional<std::string> ReadFilterCurveFields(const FilterCurveEntries& entries,
                                                 FilterCurveSettings& settings);

// ---- telescopes ----

struct Telescope {
    const char* item;
    float focal, m1, m2;  // cm
    const char* remark;
};
inline constexpr int kTelescopeCount = 10;
// Telescope 1..10; nullptr outside.
const Telescope* TelescopeOf(int number);

// The mean inclination of the beam in degrees for the optics mode: from the telescope's
// mirrors, from the aperture ratio F/n (0 for an n that is not positive), or as given.
float MeanInclination(const FilterCurveSettings& settings);

// ---- wavelengths ----

// The object's wavelength for the wavelength mode (clight in km/s).
float SelectedLambda(const FilterCurveSettings& settings, float clight);
// The range drawn around a wavelength: 10 (trunc(lambda / 10) - 2) and 50 A further.
void RecentreRange(float lambda, float& xmin, float& xmax);

// ---- passbands ----

// The filter's centre at temperature T and mean inclination I. A filter whose i ref2 is 0
// has no measured inclination shift: its centre moves with the temperature only.
float ShiftedCentre(const InterferenceFilter& filter, float temperature, float inclination);
// The transmission (0..1) at x of a filter centred on `centre`; 0 for a width that is
// not positive.
float FilterTransmission(const InterferenceFilter& filter, float centre, float x);

struct ExactTilt {
    std::vector<std::string> error;  // the general error box's lines; empty when computed
    float tilt = 0, r50 = 0, r75 = 0, r100 = 0;
};
// The tilt of filter `name` (the first of the list with that identification) that
// brings it onto `lambdaText`, at temperature T and mean inclination I.
ExactTilt ComputeExactTilt(const std::vector<InterferenceFilter>& filters, const std::string& name,
                           const std::string& lambdaText, float temperature, float inclination);

// ---- night sky ----

struct NightSkyLine {
    float wavelength = 0, intensity = 0;
};
inline constexpr std::size_t kNightSkyRecords = 3500;
// Records of two little-endian float32, at most the first 3500; a trailing part record
// is left out, and so is a record that is not a finite number.
std::vector<NightSkyLine> ParseNightSky(std::span<const unsigned char> bytes);
std::string NightSkyFile();
// The catalogue beside the program; empty when it cannot be read.
std::vector<NightSkyLine> ReadNightSkyFile(const std::string& path);

}  // namespace qnw
