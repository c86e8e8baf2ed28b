// The heliocentric correction dialog's model: the order of its refusals, the date boxes'
// fallbacks, the precession to the date, the correction's sign over the year, and the
// store into the parameter set, the parameter file and the session log.
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "nucleus/task_log.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/temp_dir.h"
#include "tools/heliocentric_dialog_model.h"
#include "tools/observing_sites.h"

namespace qnw {
namespace {

// A refusal is recorded as a test failure and empty results are returned. Without that test,
// std::get would throw on the wrong alternative and hide the refusal text. ASSERT macros cannot be
// used here because the function returns a value.
HeliocentricResults Computed(const HeliocentricFields& fields) {
    const auto outcome = ComputeHeliocentric(fields);
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) {
        ADD_FAILURE() << "refused: " << refusal->line1;
        return {};
    }
    return std::get<HeliocentricResults>(outcome);
}

TEST(HeliocentricModel, EachUnreadableFieldRefusesInTurn) {
    struct Case {
        std::function<void(HeliocentricFields&)> spoil;
        const char* line1;
    };
    // The default fields are acceptable, so only the spoiled one can refuse. The texts "nan" and
    // "inf" are included because standard number conversions accept them, yet neither is a usable
    // coordinate.
    const Case cases[] = {
        {[](HeliocentricFields& f) { f.EditEpoch = "J2000"; }, "Invalid epoch"},
        {[](HeliocentricFields& f) { f.EditEpoch = "nan"; }, "Invalid epoch"},
        {[](HeliocentricFields& f) { f.EditAlphaH = ""; }, "Invalid alpha hour"},
        {[](HeliocentricFields& f) { f.EditAlphaM = "m"; }, "Invalid alpha minutes"},
        {[](HeliocentricFields& f) { f.EditAlphaS = "s12"; }, "Invalid alpha seconds"},
        {[](HeliocentricFields& f) { f.EditDeltaD = "-"; }, "Invalid delta degrees"},
        {[](HeliocentricFields& f) { f.EditDeltaM = "  "; }, "Invalid delta minutes"},
        {[](HeliocentricFields& f) { f.EditDeltaS = "inf"; }, "Invalid delta seconds"},
        // The first field in the order refuses, whatever follows.
        {[](HeliocentricFields& f) {
             // Alpha minutes are checked before delta seconds, so their message wins although the
             // seconds were spoiled first.
             f.EditDeltaS = "x";
             f.EditAlphaM = "x";
         },
         "Invalid alpha minutes"},
        {[](HeliocentricFields& f) {
             // The epoch is the first field checked, ahead of the alpha hour.
             f.EditAlphaH = "x";
             f.EditEpoch = "x";
         },
         "Invalid epoch"},
    };
    for (const Case& c : cases) {
        HeliocentricFields fields;
        c.spoil(fields);
        const auto outcome = ComputeHeliocentric(fields);
        ASSERT_TRUE(std::holds_alternative<DialogRefusal>(outcome)) << c.line1;
        // Comparing the whole refusal also requires its second and third lines to be empty.
        EXPECT_EQ(std::get<DialogRefusal>(outcome), (DialogRefusal{c.line1, "", ""}));
    }
}

TEST(HeliocentricModel, DateBoxesFallBackInsteadOfRefusing) {
    struct Case {
        std::function<void(HeliocentricFields&)> set;
        ObservationDate expected;
    };
    // Expected dates are written as day, month, year, hour, minute. A box that cannot be used
    // takes its own default, from 1 January 2000 at 0h 0m, and the other boxes keep their values.
    const Case cases[] = {
        {[](HeliocentricFields&) {}, {1, 1, 2000, 0, 0}},
        {[](HeliocentricFields& f) {
             f.ComboBoxDay = "31";
             f.ComboBoxMonth = "DEC";
             f.ComboBoxYear = "2031";
             f.ComboBoxHour = "23";
             f.ComboBoxMin = "37";
         },
         {31, 12, 2031, 23, 37}},
        {[](HeliocentricFields& f) {
             f.ComboBoxDay = "day";
             f.ComboBoxMonth = "jan";
             f.ComboBoxYear = "?";
             f.ComboBoxHour = "";
             f.ComboBoxMin = "mm";
         },
         {1, 1, 2000, 0, 0}},
        {[](HeliocentricFields& f) {
             // Day 32 and minute 60 are just past their ranges. "JUNE" is not cut to its first
             // three letters: it counts as unknown and gives January.
             f.ComboBoxDay = "32";
             f.ComboBoxMonth = "JUNE";
             f.ComboBoxMin = "60";
         },
         {1, 1, 2000, 0, 0}},
        {[](HeliocentricFields& f) {
             // The day and the minutes fall back to 1 and 0 while the month stays June, which
             // shows that the boxes are handled separately. Blanks around the 7 do not spoil the
             // hour.
             f.ComboBoxDay = "0";
             f.ComboBoxMonth = "JUN";
             f.ComboBoxMin = "-5";
             f.ComboBoxHour = " 7 ";
         },
         {1, 6, 2000, 7, 0}},
    };
    for (const Case& c : cases) {
        HeliocentricFields fields;
        c.set(fields);
        const ObservationDate d = ReadObservationDate(fields);
        EXPECT_EQ(d.day, c.expected.day);
        EXPECT_EQ(d.month, c.expected.month);
        EXPECT_EQ(d.year, c.expected.year);
        EXPECT_EQ(d.hour, c.expected.hour);
        EXPECT_EQ(d.minute, c.expected.minute);
    }
}

TEST(HeliocentricModel, EqualEpochsKeepTheCoordinatesAndShowTheirSigns) {
    HeliocentricFields fields;  // 1 JAN 2000 0h UT: decimal year 2000.00
    fields.EditAlphaH = "10";
    fields.EditAlphaM = "30";
    fields.EditAlphaS = "12.5 ";  // blanks about a number are no part of it
    // The sign comes from its own box and applies to the sum of degrees, minutes and seconds, not
    // to the degrees alone: the declination is -(20 + 15/60 + 30/3600) = -20.2583.
    fields.ComboBoxDeltaS = "-";
    fields.EditDeltaD = "20";
    fields.EditDeltaM = "15";
    fields.EditDeltaS = "30";
    const HeliocentricResults r = Computed(fields);
    EXPECT_EQ(r.EditEpoch1, "2000.00");
    // Julian days begin at noon, so midnight falls on a half day.
    EXPECT_EQ(r.EditJD, "2451544.50");
    EXPECT_NEAR(r.precessed.rightAscension, 10.0 + 30.0 / 60 + 12.5 / 3600, 1e-5);
    EXPECT_NEAR(r.precessed.declination, -(20.0 + 15.0 / 60 + 30.0 / 3600), 1e-5);
    EXPECT_EQ(r.EditAlpha1Sign, "+");
    EXPECT_EQ(r.EditAlpha1H, "10");
    EXPECT_EQ(r.EditAlpha1M, "30");
    EXPECT_NEAR(std::stod(r.EditAlpha1S), 12.5, 0.02);
    EXPECT_EQ(r.EditDelta1Sign, "-");
    // A negative declination shows its sign twice, in the sign box and in front of the degrees,
    // while the minutes stay positive.
    EXPECT_EQ(r.EditDelta1D, "-20");
    EXPECT_EQ(r.EditDelta1M, "15");
    // A negative value keeps whole seconds only.
    EXPECT_NEAR(std::stod(r.EditDelta1S), 30.0, 1.0);
}

TEST(HeliocentricModel, AMinusTypedInAValueIsNotDropped) {
    struct Case {
        const char *box, *degrees, *minutes, *seconds;
        float declination;
    };
    // One minus, in the box or in a value, makes the whole declination negative, and two do not
    // cancel: "-" with "-20" is still -20.5. The " -0" row needs care, because minus zero compares
    // equal to zero and a test for a value below zero would miss its sign. In the last row -36
    // seconds are -36/3600 = -0.01 degree.
    const Case cases[] = {
        {"+", "20", "30", "0", 20.5f},   {"-", "20", "30", "0", -20.5f},
        {"+", "-20", "30", "0", -20.5f}, {"-", "-20", "30", "0", -20.5f},
        {"+", "0", "-30", "0", -0.5f},   {"+", " -0", "30", "0", -0.5f},
        {"+", "0", "0", "-36", -0.01f},
    };
    for (const Case& c : cases) {
        HeliocentricFields fields;
        fields.ComboBoxDeltaS = c.box;
        fields.EditDeltaD = c.degrees;
        fields.EditDeltaM = c.minutes;
        fields.EditDeltaS = c.seconds;
        EXPECT_NEAR(Computed(fields).precessed.declination, c.declination, 1e-5)
            << c.box << c.degrees << " " << c.minutes << " " << c.seconds;
    }
}

TEST(HeliocentricModel, CoordinatesArePrecessedToTheDateOfTheObservation) {
    // The equinox point of 1950 moves by about 3.07 s of time and 20.0" a year.
    HeliocentricFields fields;
    fields.EditEpoch = "1950.0";
    // Fifty years at 3.07 s make about 153.6 s, or 2 min 33.6 s. In declination they make about
    // 1002", or 16' 42". The default coordinates are the origin, so the precessed values are the
    // displacement itself.
    const HeliocentricResults r = Computed(fields);
    EXPECT_EQ(r.EditAlpha1H, "0");
    EXPECT_EQ(r.EditAlpha1M, "2");
    EXPECT_NEAR(std::stod(r.EditAlpha1S), 33.6, 1.0);
    EXPECT_EQ(r.EditDelta1Sign, "+");
    EXPECT_EQ(r.EditDelta1D, "0");
    EXPECT_EQ(r.EditDelta1M, "16");
    EXPECT_NEAR(std::stod(r.EditDelta1S), 42.0, 1.5);
}

TEST(HeliocentricModel, CorrectionFollowsTheEarthsOrbitalMotion) {
    // An object at the vernal equinox: in June the Earth runs towards it, in December away
    // from it, near the equinoxes across its line of sight.
    struct Case {
        const char* month;
        const char* day;
        double expected;
        double tolerance;
    };
    // A positive correction means that the Earth approaches the object. The December value is
    // larger in size than the June one because the Earth moves faster near perihelion, in early
    // January. The September tolerance is wider since the value changes fastest as it crosses
    // zero.
    const Case cases[] = {
        {"JUN", "21", 29.3, 1.0},
        {"DEC", "21", -30.2, 1.0},
        {"SEP", "23", 0.0, 1.5},
    };
    for (const Case& c : cases) {
        HeliocentricFields fields;
        fields.ComboBoxMonth = c.month;
        fields.ComboBoxDay = c.day;
        const HeliocentricResults r = Computed(fields);
        EXPECT_NEAR(r.correction, c.expected, c.tolerance) << c.month;
        EXPECT_LE(std::abs(r.correction), 30.599f);
        char shown[32];
        // The shown text must be the numeric correction at two decimals, so the two results cannot
        // drift apart.
        std::snprintf(shown, sizeof shown, "%.2f", r.correction);
        EXPECT_EQ(r.EditResult, shown);
    }
    // Minutes count in the Julian day.
    HeliocentricFields fields;
    // 12h 30m is 0.5208 day, which added to 2451544.5 gives 2451545.0208. Without the minutes the
    // text would end in .00.
    fields.ComboBoxHour = "12";
    fields.ComboBoxMin = "30";
    EXPECT_EQ(Computed(fields).EditJD, "2451545.02");
}

TEST(HeliocentricModel, TheRotationTermIsTakenAtTheSiteOfTheFormula) {
    // The index points into the list of sites, so a site inserted or moved in that list would
    // silently pair the rotation term with another place. This check catches it.
    EXPECT_EQ(std::string(SiteListItem(HeliocentricSiteIndex())).substr(0, 3), "OHP");
}

TEST(HeliocentricModel, QuittingWarnsOnlyForAComputedValueNotStored) {
    // The warning depends on two things: a value has been computed, and it has not been stored
    // since. Setting HelioSaved ends the warning, and a new computation has to clear that flag
    // again.
    HeliocentricState state;
    EXPECT_FALSE(state.QuitNeedsWarning());
    state.Computed(12.5f);
    EXPECT_TRUE(state.QuitNeedsWarning());
    state.HelioSaved = 1;
    EXPECT_FALSE(state.QuitNeedsWarning());
    state.Computed(13.0f);  // a new value needs a new store
    EXPECT_TRUE(state.QuitNeedsWarning());
    // Showing the form drops the pending value, so the unsaved 13.0 no longer causes a warning.
    state.FormShow();
    EXPECT_FALSE(state.QuitNeedsWarning());
}

// The current parameters and the pending log are global, so the fixture sets them before each test
// and clears them after it. Otherwise the exact log comparison would see entries from an earlier
// test.
class HeliocentricStore : public ::testing::Test {
protected:
    void SetUp() override {
        ParameterSet set;
        set.workingDirectory = dir_.path().string();
        set.parameterFileName = dir_.file("m33.QNP");
        set.historyFileName = dir_.file("m33.QNL");
        SetCurrentParameters(set);
        ClearPendingLog();
    }
    // This runs before dir_ is destroyed, so the global parameters do not go on naming files in a
    // removed directory.
    void TearDown() override {
        SetCurrentParameters(ParameterSet{});
        ClearPendingLog();
    }
    test::TempDir dir_;
};

TEST_F(HeliocentricStore, StoringWritesCorrvToTheFileAndRecordsTheModification) {
    HeliocentricState state;
    state.Computed(-12.3456f);
    EXPECT_TRUE(StoreHeliocentricCorrection(state));
    EXPECT_EQ(state.HelioSaved, 1);
    EXPECT_FLOAT_EQ(CurrentParameters().corrv, -12.3456f);
    // A fresh set is filled from the file, so the value found in it must have been written to disk
    // and cannot be the one in memory.
    ParameterSet read;
    read.parameterFileName = dir_.file("m33.QNP");
    ASSERT_EQ(ReadParameterFile(read), 0);
    EXPECT_NEAR(read.corrv, -12.3456f, 1e-6);
    // The log rounds to two decimals, -12.35, while the parameter file keeps the value to within
    // 1e-6.
    EXPECT_EQ(PendingLogText(),
              "\n*** Parameters modified : Heliocentric correction modification"
              "\n*** Parameters modified : vcorr= -12.35 km/s");

    // A second store writes the files again and records a second modification.
    const std::string history = test::ReadAll(dir_.file("m33.QNL"));
    // An empty history would make the prefix comparison below pass without proving anything.
    ASSERT_FALSE(history.empty());
    state.Computed(3.0f);
    EXPECT_TRUE(StoreHeliocentricCorrection(state));
    const std::string twice = test::ReadAll(dir_.file("m33.QNL"));
    // The second store must append: the old text stays as an unchanged prefix. The next search
    // starts at the old length, so only newly written text can match.
    EXPECT_EQ(twice.substr(0, history.size()), history);
    EXPECT_NE(twice.find("corrv, scale= 0.000000 3.000000", history.size()), std::string::npos);
    EXPECT_NE(PendingLogText().find("vcorr= 3.00 km/s"), std::string::npos);
}

TEST_F(HeliocentricStore, AFileThatCannotBeWrittenIsNotReportedAsStored) {
    // Both files are moved to a directory that does not exist, which makes the writes fail while
    // the rest of the fixture's parameters stay valid.
    ModifyCurrentParameters([this](ParameterSet& s) {
        s.parameterFileName = dir_.file("missing/m33.QNP");
        s.historyFileName = dir_.file("missing/m33.QNL");
    });
    // The recorder has to exist before the store, since it collects the message box raised during
    // that call.
    test::RecordingUserInterface ui;
    HeliocentricState state;
    state.Computed(7.5f);
    EXPECT_FALSE(StoreHeliocentricCorrection(state));
    // The flag stays at 0 after a failed write, so quitting still warns even though the value is
    // already in memory.
    EXPECT_EQ(state.HelioSaved, 0);
    EXPECT_TRUE(state.QuitNeedsWarning());
    ASSERT_FALSE(ui.boxes().empty());
    EXPECT_EQ(ui.boxes().back().line1, "Impossible to write the parameters QNP file");
    // The parameter set holds the value, as the log says.
    EXPECT_FLOAT_EQ(CurrentParameters().corrv, 7.5f);
}

}  // namespace
}  // namespace qnw
