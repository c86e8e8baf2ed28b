/*
 * Turns the texts of the heliocentric correction dialog into numbers and the results back into
 * texts. ComputeHeliocentric takes defaults for bad date fields but refuses a bad epoch or
 * coordinate. Its steps build on each other: the decimal year of the observation is the target
 * epoch of the precession, and the precessed coordinates and the Julian day go into the
 * correction. StoreHeliocentricCorrection works apart from this path, on the value held in
 * HeliocentricState, and passes it through the current parameter set to the parameter file.
 */
#include "tools/heliocentric_dialog_model.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "common/c_locale.h"
#include "common/error_box.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "common/text_utils.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_log.h"
#include "tools/observing_sites.h"

namespace qnw {
namespace {

// The Earth-rotation term of the correction was always taken at this observatory; the
// site list holds its coordinates.
constexpr int kHeliocentricSite = 6;

// The position plus one is the month number; ReadObservationDate compares whole texts, case
// included.
constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// to_chars ignores the locale, so the separator is a point everywhere. It writes no terminator,
// hence the length from result.ptr; 64 bytes hold even the largest float.
std::string Fixed2(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

// Drops the signs of the three parts, which SignOf supplies for the whole: 12, 30, 36 gives 12 +
// 0.5 + 0.01 = 12.51.
double Magnitudes(int whole, int minutes, float seconds) {
    return std::abs(static_cast<double>(whole)) + std::abs(static_cast<double>(minutes)) * (1.0 / 60.0) +
           std::abs(static_cast<double>(seconds)) * (1.0 / 3600.0);
}

// Looks at the text because the number read from "-0" is a plain integer 0 that has lost its
// minus. The cast matters: isspace is undefined for negative char values.
bool TypedNegative(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    return i < text.size() && text[i] == '-';
}

// The sign box gives the sign; a minus typed before one of the three values counts too,
// rather than being dropped with the magnitudes ("-20" with the box at "+" is -20).
int SignOf(const std::string& box, const std::string& whole, const std::string& minutes,
           const std::string& seconds) {
    // Minus signs do not cancel out: the box at "-" with "-20" typed still gives -1.
    const bool negative = box == "-" || TypedNegative(whole) || TypedNegative(minutes) ||
                          TypedNegative(seconds);
    return negative ? -1 : 1;
}

void ShowSexagesimal(float value, std::string& sign, std::string& whole, std::string& minutes,
                     std::string& seconds) {
    const Sexagesimal split = DecimalToSexagesimal(value);
    // The sign has its own text because a whole part of 0 could not carry it, as for -0.5; zero
    // gets '+'.
    sign = value >= 0.0f ? '+' : '-';
    whole = std::to_string(split.whole);
    minutes = std::to_string(split.minutes);
    seconds = Fixed2(split.seconds);
}

}  // namespace

ObservationDate ReadObservationDate(const HeliocentricFields& fields) {
    ObservationDate date;
    if (!ReadIntField(fields.ComboBoxDay, date.day) || date.day < 1 || date.day > 31) date.day = 1;
    date.month = 1;
    for (int i = 0; i < 12; ++i) {
        if (fields.ComboBoxMonth == kMonths[i]) date.month = i + 1;
    }
    if (!ReadIntField(fields.ComboBoxYear, date.year)) date.year = 2000;
    if (!ReadIntField(fields.ComboBoxHour, date.hour)) date.hour = 0;
    if (!ReadIntField(fields.ComboBoxMin, date.minute) || date.minute < 0 || date.minute > 59)
        date.minute = 0;
    return date;
}

int HeliocentricSiteIndex() { return kHeliocentricSite; }

DialogOutcome<HeliocentricResults> ComputeHeliocentric(const HeliocentricFields& fields) {
    float epoch = 0.0f;
    if (!ReadFloatField(fields.EditEpoch, epoch)) return DialogRefusal{"Invalid epoch", "", ""};
    const ObservationDate date = ReadObservationDate(fields);

    HeliocentricResults r;
    r.epoch1 = DateToDecimalYear(date.year, date.month, date.day,
                                 static_cast<float>(date.hour + date.minute * (1.0 / 60.0)));

    int alphaH = 0, alphaM = 0, deltaD = 0, deltaM = 0;
    float alphaS = 0.0f, deltaS = 0.0f;
    if (!ReadIntField(fields.EditAlphaH, alphaH)) return DialogRefusal{"Invalid alpha hour", "", ""};
    if (!ReadIntField(fields.EditAlphaM, alphaM))
        return DialogRefusal{"Invalid alpha minutes", "", ""};
    if (!ReadFloatField(fields.EditAlphaS, alphaS))
        return DialogRefusal{"Invalid alpha seconds", "", ""};
    if (!ReadIntField(fields.EditDeltaD, deltaD))
        return DialogRefusal{"Invalid delta degrees", "", ""};
    if (!ReadIntField(fields.EditDeltaM, deltaM))
        return DialogRefusal{"Invalid delta minutes", "", ""};
    if (!ReadFloatField(fields.EditDeltaS, deltaS))
        return DialogRefusal{"Invalid delta seconds", "", ""};

    // The sign is applied to the finished sum, not to the whole part alone: "-" with 0, 30, 0
    // gives -0.5. alpha0 is in hours, delta0 in degrees.
    const float alpha0 =
        static_cast<float>(SignOf(fields.ComboBoxAlphaS, fields.EditAlphaH, fields.EditAlphaM, fields.EditAlphaS) * Magnitudes(alphaH, alphaM, alphaS));
    const float delta0 =
        static_cast<float>(SignOf(fields.ComboBoxDeltaS, fields.EditDeltaD, fields.EditDeltaM, fields.EditDeltaS) * Magnitudes(deltaD, deltaM, deltaS));
    r.precessed = PrecessCoordinates(epoch, r.epoch1, alpha0, delta0);

    ShowSexagesimal(r.precessed.rightAscension, r.EditAlpha1Sign, r.EditAlpha1H, r.EditAlpha1M,
                    r.EditAlpha1S);
    ShowSexagesimal(r.precessed.declination, r.EditDelta1Sign, r.EditDelta1D, r.EditDelta1M,
                    r.EditDelta1S);
    r.EditEpoch1 = Fixed2(r.epoch1);

    // The time is added as a fraction of a day, 18:30 giving 0.75 + 0.0208 = 0.7708. The sum stays
    // in double because a float near 2.45 million moves in steps of a quarter day.
    r.julianDay = JulianDay(static_cast<float>(date.day), date.month, date.year) +
                  date.hour * (1.0 / 24.0) + date.minute * (1.0 / 24.0) * (1.0 / 60.0);
    r.EditJD = Fixed2(r.julianDay);

    // The coordinates of the date, not those of the entered epoch.
    const ObservingSite& site = SiteListEntry(kHeliocentricSite);
    r.correction = HeliocentricCorrection(
        r.julianDay, r.precessed.rightAscension, r.precessed.declination,
        SiteAngleToDecimal(site.latDeg, site.latMin, site.latSec),
        SiteAngleToDecimal(site.longDeg, site.longMin, site.longSec));
    r.EditResult = Fixed2(r.correction);
    return r;
}

bool StoreHeliocentricCorrection(HeliocentricState& state) {
    const float value = state.HelioCorrection;
    AppendTaskBookInfo(-1, "Heliocentric correction modification");
    // The set must take the value before the write, as WriteParameterFile receives only a mode and
    // no value.
    ModifyCurrentParameters([value](ParameterSet& set) { set.corrv = value; });
    const bool written = WriteParameterFile(kWriteParametersAndHistory) == 0;
    AppendTaskBookInfo(-1, "vcorr= " + Fixed2(value) + " km/s");
    if (!written) {
        ShowGeneralError("Impossible to write the parameters QNP file",
                         AbbreviateText(CurrentParameters().parameterFileName, 79),
                         "The heliocentric correction is not saved");
        // HelioSaved is left as it was, so after a fresh computation QuitNeedsWarning still asks
        // before the value is lost.
        return false;
    }
    state.HelioSaved = 1;
    return true;
}

}  // namespace qnw
