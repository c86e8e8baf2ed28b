/*
 * Checks how an observing site is chosen from a numbered list or typed in by hand, for two
 * callers: a clock and a visibility chart. A selection fills a SiteFields with degree, minute and
 * second parts, decimal degrees and an LT-UT offset, and returns the texts to display. Index 0
 * instead passes the fields to a callback that plays the site dialog. Typed values are checked and
 * given their signs before the decimals are computed from them. Each test starts from its own
 * SiteFields, but a refusal message is read back through LastGeneralError, which is not tied to
 * one.
 */
#include "tools/observing_sites.h"

#include <gtest/gtest.h>

#include <string>

#include "common/error_box.h"

namespace qnw {
namespace {

// Each row ties a list index to its menu text, its decimal coordinates and the texts shown for
// them, so shifting one entry in the list breaks the rows after it. For index 1, 19 + 49/60 +
// 41.86/3600 gives 19.828294.
TEST(ObservingSitesTest, BuiltInSitesGiveTheirDecimalCoordinates) {
    struct Case {
        int index;
        const char* item;
        double latitude, longitude;
        int ltUt;
        const char* latText;
        const char* longText;
    };
    // The accented bytes are written as UTF-8 escapes. The literal is split before "bec" because a
    // hex escape takes in as many hex digits as follow, and b, e and c are hex digits; the g of
    // "gantic" is not, so no split is needed there.
    const Case cases[] = {
        {1, "CFHT (Mauna Kea, Hawaii)", 19.828294, -155.471667, -10, "19d 49' 41.86\"",
         "-155d 28' 18.00\""},
        {2, "ESO (La Silla, Chile)", -29.256667, -70.746667, -4, "-29d 15' 24.00\"",
         "-70d 44' 48.00\""},
        {6, "OHP (Saint-Michel, France)", 43.931667, 5.713333, 2, "43d 55' 54.00\"",
         "5d 42' 48.00\""},
        {7, "OPMT (Pic du Midi, France)", 42.936667, 0.145, 2, "42d 56' 12.00\"",
         "0d 8' 42.00\""},
        {10, "Los Muchachos (Canaries, Spain)", 28.758333, -17.88, 0, "28d 45' 30.00\"",
         "-17d 52' 48.00\""},
        {13, "Mont M\xC3\xA9gantic (Qu\xC3\xA9" "bec, Canada)", 45.455, -71.153333, -4,
         "45d 27' 18.00\"", "-71d 9' 12.00\""},
        {15, "Bosque Allegre (Argentina)", -31.598333, -64.545833, -3, "-31d 35' 54.00\"",
         "-64d 32' 45.00\""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(SiteListItem(c.index), c.item);
        SiteFields site;
        const SiteSelection shown = SelectSiteClock(site, c.index, nullptr);
        EXPECT_TRUE(shown.changed);
        // The tolerance of 1e-5 degree is 0.036 arc second, so a table entry wrong by a tenth of a
        // second (2.8e-5 degree) fails.
        EXPECT_NEAR(site.SiteLatitude, c.latitude, 1e-5) << c.item;
        EXPECT_NEAR(site.SiteLongitude, c.longitude, 1e-5) << c.item;
        EXPECT_EQ(site.SiteLtUt, c.ltUt) << c.item;
        // For these sites the sign stands on the degrees alone, and the minutes and seconds are
        // printed as magnitudes. "0d 8' 42.00\"" shows that zero degrees are still printed.
        EXPECT_EQ(shown.latitudeText, c.latText);
        EXPECT_EQ(shown.longitudeText, c.longText);
        EXPECT_TRUE(shown.ltUtShown);
        EXPECT_EQ(shown.ltUtText, std::to_string(c.ltUt));
    }
    // Index 0 is the entry for a site the user types in, so it has a menu text but no built-in
    // coordinates. Index 16 is just past the last entry and must still give a real C string, since
    // EXPECT_STREQ does not take a null pointer as equal to any text.
    EXPECT_STREQ(SiteListItem(0), "site not in memory");
    EXPECT_STREQ(SiteListItem(16), "");
}

// The third argument decides who owns the LT-UT value: 1 leaves the stored offset alone and
// reports nothing to show for it, 0 replaces it with the offset of the site. The coordinates are
// taken from the site either way.
TEST(ObservingSitesTest, VisibilityKeepsStoredLtUtOnlyWhenAsked) {
    SiteFields site;
    // 5 differs from the 0 that site 10 carries, so an overwritten offset can be told from a kept
    // one.
    site.SiteLtUt = 5;
    SiteSelection shown = SelectSiteVisibility(site, 10, 1, nullptr);  // showing the chart
    EXPECT_EQ(site.SiteLtUt, 5);
    EXPECT_FALSE(shown.ltUtShown);
    EXPECT_NEAR(site.SiteLongitude, -17.88, 1e-5);

    // The index is the same as in the call before, so this also checks that picking the current
    // site again still applies its offset.
    shown = SelectSiteVisibility(site, 10, 0, nullptr);  // the user picked the site
    EXPECT_EQ(site.SiteLtUt, 0);
    EXPECT_TRUE(shown.ltUtShown);
    EXPECT_EQ(shown.ltUtText, "0");
}

// A refused index must be reported through changed and must leave the fields as they were, for
// both callers. 16 is the nearest index past the end, 99 a distant one and -1 lies below the list.
TEST(ObservingSitesTest, IndexOutsideTheListChangesNothing) {
    SiteFields site;
    // Starting from a real site gives the fields values that a reset to zero would disturb.
    SelectSiteClock(site, 2, nullptr);
    const SiteFields before = site;
    for (int index : {16, 99, -1}) {
        EXPECT_FALSE(SelectSiteClock(site, index, nullptr).changed);
        EXPECT_FALSE(SelectSiteVisibility(site, index, 0, nullptr).changed);
    }
    EXPECT_EQ(site.SiteLatDeg, before.SiteLatDeg);
    EXPECT_EQ(site.SiteLongDeg, before.SiteLongDeg);
    EXPECT_EQ(site.SiteLtUt, before.SiteLtUt);
    EXPECT_FLOAT_EQ(site.SiteLongitude, before.SiteLongitude);
}

// Index 0 runs the callback, whose first argument tells the dialog which caller it serves: 0 for
// the visibility chart and 1 for the clock. The second argument is the caller's own fields, which
// the dialog fills in place.
TEST(ObservingSitesTest, UserSiteRunsTheSiteDialogForTheRightOwner) {
    SiteFields site;
    SelectSiteVisibility(site, 2, 0, nullptr);

    // Quitting the site dialog keeps the previous coordinates under the new entry.
    int ownerSeen = -1;
    // The callback records the owner and leaves the fields untouched, which is what quitting the
    // dialog amounts to. ownerSeen starts at -1, a value that neither caller passes, so the check
    // on it also proves that the callback ran.
    SiteSelection shown = SelectSiteVisibility(
        site, 0, 0, [&](int siteForClock, SiteFields&) { ownerSeen = siteForClock; });
    EXPECT_EQ(ownerSeen, 0);
    // The selection counts as changed even though the dialog altered nothing, and the texts are
    // made again from the coordinates of site 2.
    EXPECT_TRUE(shown.changed);
    EXPECT_NEAR(site.SiteLatitude, -29.256667, 1e-5);
    EXPECT_EQ(shown.latitudeText, "-29d 15' 24.00\"");

    // Acquired values reach the clock's fields and their decimal values are recomputed.
    NewSiteModel dialog;
    // FormShow comes before the edits because it opens the form with both sign boxes at "+". The
    // longitude box is left that way here, so the typed 12 stays positive.
    dialog.FormShow();
    dialog.ComboBoxLat = '-';
    dialog.EditLatd = '0';
    dialog.EditLatm = "30";
    dialog.EditLats = '0';
    dialog.EditLongd = "12";
    dialog.EditLongm = "30";
    dialog.EditLongs = "36";
    dialog.EditTLTU = '1';
    SiteFields clock;
    // AcquireNewSite does the work a confirmed dialog would do: it checks the typed fields and
    // writes them into the target, here the clock's fields. The longitude becomes 12 + 30/60 +
    // 36/3600 = 12.51.
    shown = SelectSiteClock(clock, 0, [&](int siteForClock, SiteFields& target) {
        dialog.SiteForClock = siteForClock;
        EXPECT_TRUE(AcquireNewSite(dialog, target));
    });
    EXPECT_EQ(dialog.SiteForClock, 1);
    // Zero degrees cannot hold a minus sign in an integer, so the minutes carry it: 0, -30, 0
    // gives -0.5. The text at the end of the test shows the sign in the same place.
    EXPECT_EQ(clock.SiteLatMin, -30);
    EXPECT_FLOAT_EQ(clock.SiteLatitude, -0.5f);
    EXPECT_NEAR(clock.SiteLongitude, 12.51, 1e-5);
    EXPECT_EQ(clock.SiteLtUt, 1);
    EXPECT_EQ(shown.latitudeText, "0d -30' 0.00\"");
}

// Each row fills the whole dialog and gives either the two message lines of a refusal or the
// decimal coordinates of an accepted site. In refused rows the coordinate columns are not
// compared.
TEST(NewSiteTest, ChecksFieldsInOrderAndAppliesSigns) {
    struct Case {
        const char* latSign;
        const char* latd;
        const char* latm;
        const char* lats;
        const char* longSign;
        const char* longd;
        const char* longm;
        const char* longs;
        const char* ltut;
        const char* line1;  // "" when accepted
        const char* line2;
        double latitude, longitude;
    };
    // Text after a number is ignored, so "12abc" reads as 12 and "5x" as 5, and a leading blank is
    // accepted; "--5", "+-5", "nan" and an empty field are not numbers. Degrees must stay below 90
    // and 180 in magnitude, and minutes and seconds must lie from 0 up to but not including 60.
    // LT-UT includes both its ends, -12 and 12. The first refused row has three bad fields and
    // reports just the latitude, as the first to be checked.
    const Case cases[] = {
        // Signs: the box multiplies the typed degrees; within a degree of 0 the minutes
        // take the sign, and the seconds when the minutes are 0 as well.
        {"-", "-0", "30", "0", "+", "-70", "0", "0", "0", "", "", -0.5, -70.0},
        {"+", "10", "0", "0", "-", "70", "0", "0", "0", "", "", 10.0, -70.0},
        {"+", "10", "0", "0", "-", "-70", "0", "0", "0", "", "", 10.0, 70.0},
        {"-", "0", "0", "36", "+", "0", "0", "0", "0", "", "", -0.01, 0.0},
        {"+", " 89", "59", "59.99", "+", "179", "59", "59.99", "12", "", "",
         89.0 + 59 / 60.0 + 59.99 / 3600, 179.0 + 59 / 60.0 + 59.99 / 3600},
        {"+", "12abc", "0", "5x", "+", "1", "0", "0", "-12", "", "", 12.0 + 5 / 3600.0, 1.0},
        // Refusals, in the order of the checks.
        {"+", "90", "0", "0", "+", "180", "0", "0", "13", "Invalid Latitude degrees input field",
         "", 0, 0},
        {"+", "", "0", "0", "+", "0", "0", "0", "0", "Invalid Latitude degrees input field", "",
         0, 0},
        {"+", "--5", "0", "0", "+", "0", "0", "0", "0", "Invalid Latitude degrees input field", "",
         0, 0},
        {"+", "+-5", "0", "0", "+", "0", "0", "0", "0", "Invalid Latitude degrees input field", "",
         0, 0},
        {"+", "1", "60", "0", "+", "0", "0", "0", "0", "Invalid Latitude minutes input field", "",
         0, 0},
        {"+", "1", "-1", "0", "+", "0", "0", "0", "0", "Invalid Latitude minutes input field", "",
         0, 0},
        {"+", "1", "0", "60", "+", "0", "0", "0", "0", "Invalid Latitude seconds input field", "",
         0, 0},
        {"+", "1", "0", "nan", "+", "0", "0", "0", "0", "Invalid Latitude seconds input field",
         "", 0, 0},
        {"+", "1", "0", "0", "+", "180", "0", "0", "0", "Invalid Longitude degrees input field",
         "", 0, 0},
        {"+", "1", "0", "0", "+", "-180", "0", "0", "0", "Invalid Longitude degrees input field",
         "", 0, 0},
        {"+", "1", "0", "0", "+", "1", "x", "0", "0", "Invalid Longitude minutes input field", "",
         0, 0},
        {"+", "1", "0", "0", "+", "1", "0", "-0.5", "0", "Invalid Longitude seconds input field",
         "", 0, 0},
        {"+", "1", "0", "0", "+", "1", "0", "0", "abc", "Invalid LT-UT input field", "", 0, 0},
        {"+", "1", "0", "0", "+", "1", "0", "0", "13", "Invalid LT-UT input field",
         "must be between -12 and +12 hours", 0, 0},
        {"+", "1", "0", "0", "+", "1", "0", "0", "-13", "Invalid LT-UT input field",
         "must be between -12 and +12 hours", 0, 0},
    };
    for (const Case& c : cases) {
        NewSiteModel dialog;
        dialog.ComboBoxLat = c.latSign;
        dialog.EditLatd = c.latd;
        dialog.EditLatm = c.latm;
        dialog.EditLats = c.lats;
        dialog.ComboBoxLong = c.longSign;
        dialog.EditLongd = c.longd;
        dialog.EditLongm = c.longm;
        dialog.EditLongs = c.longs;
        dialog.EditTLTU = c.ltut;
        // CheckNewSite works on the dialog alone and returns signed parts, so this test needs no
        // site until a row is accepted.
        const NewSiteResult r = CheckNewSite(dialog);
        const std::string label = std::string(c.latd) + "/" + c.longd + "/" + c.ltut;
        if (c.line1[0] != '\0') {
            EXPECT_FALSE(r.ok) << label;
            EXPECT_EQ(r.errorLine1, c.line1) << label;
            EXPECT_EQ(r.errorLine2, c.line2) << label;
            continue;
        }
        // A fatal check, because the parts of a refused result are not meant to be used; a row
        // refused by mistake ends the test here with its message.
        ASSERT_TRUE(r.ok) << label << ": " << r.errorLine1;
        SiteFields site;
        // The parts are copied by hand and the decimals computed separately, which checks that
        // signs placed on degrees, minutes or seconds add up correctly. For "-", 0, 0, 36 the
        // seconds become -36 and the latitude -0.01.
        site.SiteLatDeg = r.latDeg;
        site.SiteLatMin = r.latMin;
        site.SiteLatSec = r.latSec;
        site.SiteLongDeg = r.longDeg;
        site.SiteLongMin = r.longMin;
        site.SiteLongSec = r.longSec;
        UpdateSiteDecimals(site);
        EXPECT_NEAR(site.SiteLatitude, c.latitude, 1e-5) << label;
        EXPECT_NEAR(site.SiteLongitude, c.longitude, 1e-5) << label;
    }
}

// LT-UT is the last field checked, so the coordinates typed here have already passed when the
// refusal comes. If AcquireNewSite stored fields as it went, the 10 degrees would replace the 43
// and 5 of site 6.
TEST(NewSiteTest, RefusalShowsTheMessageAndKeepsThePreviousSite) {
    SiteFields site;
    SelectSiteClock(site, 6, nullptr);
    NewSiteModel dialog;
    dialog.FormShow();
    EXPECT_EQ(dialog.ComboBoxLat, "+");
    EXPECT_EQ(dialog.ComboBoxLong, "+");
    dialog.EditLatd = "10";
    dialog.EditLatm = '0';
    dialog.EditLats = '0';
    dialog.EditLongd = "10";
    dialog.EditLongm = '0';
    dialog.EditLongs = '0';
    dialog.EditTLTU = "13";
    EXPECT_FALSE(AcquireNewSite(dialog, site));
    // The message is not returned by AcquireNewSite, which gives just false; it has to be fetched
    // from LastGeneralError before another error replaces it.
    EXPECT_EQ(LastGeneralError().line1, "Invalid LT-UT input field");
    EXPECT_EQ(LastGeneralError().line2, "must be between -12 and +12 hours");
    EXPECT_EQ(site.SiteLatDeg, 43);
    EXPECT_EQ(site.SiteLongDeg, 5);
    EXPECT_EQ(site.SiteLtUt, 2);
}

}  // namespace
}  // namespace qnw
