#pragma once
// Observing sites of the visibility chart and of the sidereal clock: the built-in list of
// observatories, the user site typed in the site dialog, and the decimal coordinates and
// texts the dialogs show.
#include <functional>
#include <string>

namespace qnw {

// The site fields that the visibility chart and the sidereal clock each hold. Degrees carry
// the sign; minutes and seconds are magnitudes, except that a site between 0 and -1 degree
// carries the sign on its minutes (and on its seconds when the minutes are 0 too).
// Latitude north and longitude east positive.
struct SiteFields {
    int SiteLatDeg = 0;
    int SiteLatMin = 0;
    float SiteLatSec = 0.0f;
    int SiteLongDeg = 0;
    int SiteLongMin = 0;
    float SiteLongSec = 0.0f;
    int SiteLtUt = 0;  // local time minus UT, hours
    float SiteLongitude = 0.0f;  // decimal degrees
    float SiteLatitude = 0.0f;   // decimal degrees
};

// One entry of the built-in site list.
struct ObservingSite {
    const char* name;
    int latDeg, latMin;
    float latSec;
    int longDeg, longMin;
    float longSec;
    int ltUt;
};

// Items of the site boxes, in order. Index 0 is "site not in memory" (the user site, typed
// in the site dialog); 1 .. 15 are the built-in observatories.
constexpr int kSiteCount = 16;
const ObservingSite& SiteListEntry(int index);  // index 0 .. 15
const char* SiteListItem(int index);            // the box text; "" out of range

// Decimal value of a site angle: the sign is that of deg + min/60 + sec/3600, the magnitude
// |deg| + |min|/60 + |sec|/3600.
float SiteAngleToDecimal(int deg, int min, float sec);

// Recomputes SiteLongitude and SiteLatitude from the six coordinate fields.
void UpdateSiteDecimals(SiteFields& site);

// "%dd %d' %.2f\"" of a site angle, in the C numeric locale.
std::string FormatSiteAngle(int deg, int min, float sec);

// What a site dialog shows after a selection.
struct SiteSelection {
    bool changed = false;      // false: the index was out of range, nothing changed
    std::string latitudeText;  // for EditLatitude
    std::string longitudeText; // for EditLongitude
    bool ltUtShown = false;    // true: EditTLTU is to show ltUtText
    std::string ltUtText;
};

// Runs the site dialog for the user site (index 0) modally, with its SiteForClock set as
// given; it writes into the fields it is given only when the user acquires valid values.
// Empty: the fields stay as they were.
using SiteDialogRunner = std::function<void(int siteForClock, SiteFields& site)>;

// The site chosen in the visibility chart's box. keepLtUt = 1 (showing the chart) leaves
// SiteLtUt alone; keepLtUt = 0 (the user changed the box) takes the list's LT-UT.
// Index 0 runs the site dialog with SiteForClock = 0.
SiteSelection SelectSiteVisibility(SiteFields& site, int index, int keepLtUt,
                                   const SiteDialogRunner& runSiteDialog);

// The site chosen in the clock's box, always with the list's LT-UT. Index 0 runs the site
// dialog with SiteForClock = 1.
SiteSelection SelectSiteClock(SiteFields& site, int index,
                              const SiteDialogRunner& runSiteDialog);

// The site dialog (TNewSite) as plain data: its edit texts and sign boxes.
struct NewSiteModel {
    int SiteForClock = 0;  // 1 when the clock prepared the dialog, 0 the visibility chart
    std::string ComboBoxLat = "+";
    std::string ComboBoxLong = "+";
    std::string EditLatd, EditLatm, EditLats;
    std::string EditLongd, EditLongm, EditLongs;
    std::string EditTLTU;

    // Empties the seven edits and sets both sign boxes to "+".
    void FormShow();
};

// Outcome of "Acquire these values": either the refusal (the lines for the general error
// box) or the signed values ready to store.
struct NewSiteResult {
    bool ok = false;
    std::string errorLine1, errorLine2;
    int latDeg = 0, latMin = 0;
    float latSec = 0.0f;
    int longDeg = 0, longMin = 0;
    float longSec = 0.0f;
    int ltUt = 0;
};

// Reads and checks the fields in order, then applies the signs. Pure: shows nothing.
NewSiteResult CheckNewSite(const NewSiteModel& dialog);

// BitBtn1Click: checks the fields; a refusal goes to the general error box and leaves
// `target` as it was; success stores the seven values into `target` (the dialog that
// prepared the site dialog; the caller recomputes the decimal values). Either way the
// dialog then closes. Returns true when the values were stored.
bool AcquireNewSite(const NewSiteModel& dialog, SiteFields& target);

}  // namespace qnw
