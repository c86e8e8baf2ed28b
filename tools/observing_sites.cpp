/*
 * Turns a site picked from a list or typed by the user into angle fields, decimal degrees and
 * display texts. Both selection functions go through SelectSite, which either copies an entry of
 * kSites or hands the fields to the site dialog callback, and then always ends in FinishSelection
 * so that decimals and texts match the fields. A typed site takes the other path: CheckNewSite
 * parses and checks the texts, and AcquireNewSite copies the result into the target once
 * everything has passed. That copy leaves the decimal fields stale until UpdateSiteDecimals runs.
 */
#include "tools/observing_sites.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "common/decimal_number.h"
#include "common/error_box.h"

namespace qnw {
namespace {

// Degrees, minutes, seconds; longitude negative to the west; LT-UT in hours.
constexpr ObservingSite kSites[kSiteCount] = {
    {"site not in memory", 0, 0, 0.0f, 0, 0, 0.0f, 0},
    {"CFHT (Mauna Kea, Hawaii)", 19, 49, 41.86f, -155, 28, 18.0f, -10},
    {"ESO (La Silla, Chile)", -29, 15, 24.0f, -70, 44, 48.0f, -4},
    {"ESO (Paranal, Chile)", -24, 37, 31.0f, -70, 24, 10.0f, -4},
    {"SAO (Zelenchuk, Russia)", 43, 39, 12.0f, 41, 26, 30.0f, 3},
    {"BAO (Byurakan, Armenia)", 40, 20, 6.0f, 44, 17, 30.0f, 4},
    {"OHP (Saint-Michel, France)", 43, 55, 54.0f, 5, 42, 48.0f, 2},
    {"OPMT (Pic du Midi, France)", 42, 56, 12.0f, 0, 8, 42.0f, 2},
    {"Kitt Peak (Arizona, USA)", 31, 57, 48.0f, -111, 36, 0.0f, -7},
    {"Palomar (California, USA)", 33, 21, 24.0f, -116, 51, 48.0f, -7},
    {"Los Muchachos (Canaries, Spain)", 28, 45, 30.0f, -17, 52, 48.0f, 0},
    {"Cerro Tololo (Chile)", -30, 9, 54.0f, -70, 48, 54.0f, -4},
    {"Corvelane (France)", 43, 18, 0.0f, 5, 22, 0.0f, 2},
    {"Mont M\xC3\xA9gantic (Qu\xC3\xA9" "bec, Canada)", 45, 27, 18.0f, -71, 9, 12.0f, -4},
    {"San Pedro Martir (Mexico)", 31, 1, 45.0f, -115, 29, 13.0f, -7},
    {"Bosque Allegre (Argentina)", -31, 35, 54.0f, -64, 32, 45.0f, -3},
};

// Needs no length: the terminating null is not a blank, so the loop stops there at the latest.
const char* SkipBlanks(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
    return p;
}

// Reads a leading integer as "%d" does (blanks, a sign, digits; the rest is ignored).
bool ScanInt(const std::string& text, int& value) {
    // "12abc" gives 12 and "4.7" gives 4. On failure value keeps what it held, because it is
    // assigned only at the end.
    const char* p = SkipBlanks(text.c_str());
    const char* end = text.c_str() + text.size();
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // One sign only: from_chars would take a second minus as the number's own.
    if (*p < '0' || *p > '9') return false;
    // Read wider than int and without its sign, because the magnitude of -2147483648 does not fit
    // an int. The range test below then applies to the signed number.
    long long magnitude = 0;
    const auto [next, ec] = std::from_chars(p, end, magnitude);
    if (ec != std::errc() || next == p) return false;
    const long long v = negative ? -magnitude : magnitude;
    if (v < -2147483647LL - 1 || v > 2147483647LL) return false;
    value = static_cast<int>(v);
    return true;
}

// Reads a leading decimal number as "%f" does, in the C numeric locale whatever the
// program's locale is.
bool ScanFloat(const std::string& text, float& value) {
    const char* p = SkipBlanks(text.c_str());
    const char* end = text.c_str() + text.size();
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    // The sign has been consumed above, so a second one, as in "--5", is refused here instead of
    // being passed on to the number reader.
    if (*p == '+' || *p == '-') return false;
    // Read by its value: any number of digits, a fraction too small for a float is 0, and
    // a number beyond the float range is none.
    float magnitude = 0.0f;
    std::size_t length = 0;
    const std::string_view rest(p, static_cast<std::size_t>(end - p));
    // Text after the number is ignored, as in ScanInt, so length is not looked at.
    if (ReadDecimalPrefix(rest, magnitude, length) != DecimalRead::kValue) return false;
    value = negative ? -magnitude : magnitude;
    return true;
}

// The last step for every index in range. It sets changed even when the site dialog stored
// nothing, since the callback reports no outcome. Without showLtUt the LT-UT text stays empty.
SiteSelection FinishSelection(SiteFields& site, bool showLtUt) {
    UpdateSiteDecimals(site);
    SiteSelection out;
    out.changed = true;
    out.latitudeText = FormatSiteAngle(site.SiteLatDeg, site.SiteLatMin, site.SiteLatSec);
    out.longitudeText = FormatSiteAngle(site.SiteLongDeg, site.SiteLongMin, site.SiteLongSec);
    out.ltUtShown = showLtUt;
    if (showLtUt) out.ltUtText = std::to_string(site.SiteLtUt);
    return out;
}

// Leaves SiteLtUt to the caller, which may want to keep it, and the decimal fields to
// FinishSelection.
void TakeListCoordinates(SiteFields& site, const ObservingSite& entry) {
    site.SiteLatDeg = entry.latDeg;
    site.SiteLatMin = entry.latMin;
    site.SiteLatSec = entry.latSec;
    site.SiteLongDeg = entry.longDeg;
    site.SiteLongMin = entry.longMin;
    site.SiteLongSec = entry.longSec;
}

// One selection, shared by both dialogs; takeLtUt says whether the list's LT-UT replaces
// the field.
SiteSelection SelectSite(SiteFields& site, int index, bool takeLtUt, int siteForClock,
                         const SiteDialogRunner& runSiteDialog) {
    // Tested before kSites is indexed; the default result has changed = false and site is
    // untouched.
    if (index < 0 || index >= kSiteCount) return {};
    if (index == 0) {
        // Calling an empty std::function would throw, hence the test. For index 0 the LT-UT is
        // whatever the dialog left in the field; takeLtUt then decides only whether it is shown.
        if (runSiteDialog) runSiteDialog(siteForClock, site);
    } else {
        TakeListCoordinates(site, kSites[index]);
        if (takeLtUt) site.SiteLtUt = kSites[index].ltUt;
    }
    return FinishSelection(site, takeLtUt);
}

}  // namespace

// An index out of range falls back to entry 0, so the reference is valid for any argument. The
// table is static, so it stays valid for the whole run.
const ObservingSite& SiteListEntry(int index) {
    if (index < 0 || index >= kSiteCount) return kSites[0];
    return kSites[index];
}

// Unlike SiteListEntry, an index out of range gives an empty text here, not the name of entry 0.
const char* SiteListItem(int index) {
    if (index < 0 || index >= kSiteCount) return "";
    return kSites[index].name;
}

float SiteAngleToDecimal(int deg, int min, float sec) {
    // Used for its sign only. With minutes and seconds below 60 they cannot outweigh a negative
    // degree: -1, 59, 59 still sums to about -0.0003.
    const double sum = deg + min / 60.0 + sec / 3600.0;
    const double sign = sum < 0.0 ? -1.0 : 1.0;
    // The parts are added as magnitudes because minutes and seconds are stored positive beside
    // negative degrees. For -155, 28, 18 this gives 155 + 0.466667 + 0.005 and so -155.471667,
    // where the plain sum would give -154.528333.
    const double magnitude = std::abs(deg) + std::abs(min) * (1.0 / 60.0) +
                             std::fabs(static_cast<double>(sec)) * (1.0 / 3600.0);
    return static_cast<float>(sign * magnitude);
}

// To be called after any change of the six angle fields, since nothing else here refreshes the
// decimals.
void UpdateSiteDecimals(SiteFields& site) {
    site.SiteLongitude = SiteAngleToDecimal(site.SiteLongDeg, site.SiteLongMin, site.SiteLongSec);
    site.SiteLatitude = SiteAngleToDecimal(site.SiteLatDeg, site.SiteLatMin, site.SiteLatSec);
}

std::string FormatSiteAngle(int deg, int min, float sec) {
    // Large enough for any finite float: at most 39 digits before the point, plus a sign, the
    // point and two decimals.
    char seconds[64];
    // to_chars ignores the locale and writes no terminating null, so the text is taken up to
    // result.ptr. The fields -24, 37, 31 give -24d 37' 31.00".
    const auto result = std::to_chars(seconds, seconds + sizeof seconds,
                                      static_cast<double>(sec), std::chars_format::fixed, 2);
    std::string out = std::to_string(deg) + "d " + std::to_string(min) + "' ";
    out.append(seconds, result.ptr);
    out += '"';
    return out;
}

SiteSelection SelectSiteVisibility(SiteFields& site, int index, int keepLtUt,
                                   const SiteDialogRunner& runSiteDialog) {
    // Any nonzero keepLtUt keeps the field, so the flag is turned round into takeLtUt.
    return SelectSite(site, index, keepLtUt == 0, 0, runSiteDialog);
}

SiteSelection SelectSiteClock(SiteFields& site, int index,
                              const SiteDialogRunner& runSiteDialog) {
    return SelectSite(site, index, true, 1, runSiteDialog);
}

void NewSiteModel::FormShow() {
    // An empty edit fails ScanInt, so a freshly shown form that is acquired as it stands is
    // refused at the latitude degrees.
    EditLatd.clear();
    EditLatm.clear();
    EditLats.clear();
    EditLongd.clear();
    EditLongm.clear();
    EditLongs.clear();
    EditTLTU.clear();
    // assign(1, c) rather than = "+": GCC 12 warns falsely (-Wrestrict) on the latter.
    ComboBoxLat.assign(1, '+');
    ComboBoxLong.assign(1, '+');
}

NewSiteResult CheckNewSite(const NewSiteModel& dialog) {
    NewSiteResult r;
    // Returns a copy of r, which may already hold fields parsed before the refusal; they count
    // only when ok is true.
    auto refuse = [&r](const char* line1, const char* line2 = "") {
        r.ok = false;
        r.errorLine1 = line1;
        r.errorLine2 = line2;
        return r;
    };
    // The scan comes first in each test, so the range is checked on a number that was really read.
    // Stopping at 89 degrees keeps the latitude below 90 even with 59 minutes and 59.99 seconds.
    if (!ScanInt(dialog.EditLatd, r.latDeg) || r.latDeg < -89 || r.latDeg > 89)
        return refuse("Invalid Latitude degrees input field");
    if (!ScanInt(dialog.EditLatm, r.latMin) || r.latMin < 0 || r.latMin > 59)
        return refuse("Invalid Latitude minutes input field");
    // Written as a negated range so that a NaN, for which every comparison is false, would be
    // refused too.
    if (!ScanFloat(dialog.EditLats, r.latSec) || !(r.latSec >= 0.0f && r.latSec < 60.0f))
        return refuse("Invalid Latitude seconds input field");
    if (!ScanInt(dialog.EditLongd, r.longDeg) || r.longDeg < -179 || r.longDeg > 179)
        return refuse("Invalid Longitude degrees input field");
    if (!ScanInt(dialog.EditLongm, r.longMin) || r.longMin < 0 || r.longMin > 59)
        return refuse("Invalid Longitude minutes input field");
    if (!ScanFloat(dialog.EditLongs, r.longSec) || !(r.longSec >= 0.0f && r.longSec < 60.0f))
        return refuse("Invalid Longitude seconds input field");
    if (!ScanInt(dialog.EditTLTU, r.ltUt)) return refuse("Invalid LT-UT input field");
    if (r.ltUt < -12 || r.ltUt > 12)
        return refuse("Invalid LT-UT input field", "must be between -12 and +12 hours");

    // The sign box multiplies the typed degrees (which may carry their own sign); a site
    // within a degree of zero keeps its sign on the minutes, or on the seconds when the
    // minutes are 0 as well, so that no part of the sign is lost.
    auto applySign = [](const std::string& box, int& deg, int& min, float& sec) {
        // Any box text other than "-" counts as plus. A minus box with typed degrees of -70 gives
        // +70.
        const int sign = box == "-" ? -1 : 1;
        if (deg != 0)
            deg *= sign;
        else if (min != 0)
            min *= sign;
        else if (sec != 0.0f)
            sec *= static_cast<float>(sign);
    };
    // Done after the checks, which demand minutes and seconds of at least 0. A minus box with 0,
    // 8, 42 becomes 0, -8, 42, which SiteAngleToDecimal turns into -0.145.
    applySign(dialog.ComboBoxLat, r.latDeg, r.latMin, r.latSec);
    applySign(dialog.ComboBoxLong, r.longDeg, r.longMin, r.longSec);
    r.ok = true;
    return r;
}

bool AcquireNewSite(const NewSiteModel& dialog, SiteFields& target) {
    const NewSiteResult r = CheckNewSite(dialog);
    // Leaves before the first assignment, so target never receives part of a refused site.
    if (!r.ok) {
        ShowGeneralError(r.errorLine1, r.errorLine2, "");
        return false;
    }
    target.SiteLatDeg = r.latDeg;
    target.SiteLatMin = r.latMin;
    target.SiteLatSec = r.latSec;
    target.SiteLongDeg = r.longDeg;
    target.SiteLongMin = r.longMin;
    target.SiteLongSec = r.longSec;
    target.SiteLtUt = r.ltUt;
    return true;
}

}  // namespace qnw
