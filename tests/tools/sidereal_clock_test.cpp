/*
 * Checks a clock that turns the computer's local time into universal time, Julian day and local
 * sidereal time, along with its saved settings and the setting of the computer's clock. A reading
 * subtracts the computer's offset from UT, carries the hour into the date, and takes the Julian
 * day and sidereal time from the carried date. Settings are a site index and an offset, stored as
 * two lines of text. Setting the clock goes through a callback, so these tests leave the machine's
 * own clock alone.
 */
#include "tools/sidereal_clock.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tools/astro_routines.h"

namespace qnw {
namespace {

// 01:10 on 1 March with a computer 2 h ahead of UT is 23:10 on 29 February, as 2024 is a leap
// year. The day offset closes the Julian day text in square brackets, hence the look at its last
// four characters.
TEST(SiderealClock, UniversalTimeCrossesMidnight) {
    const ClockReading before = ReadClock(1, 3, 2024, 1, 10, 0, 2, -70.7467);
    EXPECT_EQ(before.utH, 23);
    EXPECT_EQ(before.dayOffset, -1);
    EXPECT_EQ(before.jdText.substr(before.jdText.size() - 4), "[-1]");
    EXPECT_DOUBLE_EQ(before.julianDay, JulianDay(29.0f, 2, 2024));
    const double lst = LocalSiderealTime(29, 2, 2024, 23, 10, 0, -70.7467);
    // The displayed sidereal hour is the whole part of the decimal hours, cut rather than rounded.
    EXPECT_EQ(before.tsH, static_cast<int>(lst));
    EXPECT_EQ(ClockField(6), "06");
}

// The UT hour carries into the next or previous day, month and year: the date, the Julian
// day at its 0 h and the sidereal time all follow the carried date.
TEST(SiderealClock, CarriedHourMovesTheDateMonthAndYear) {
    struct Case {
        int day, month, year, hour, computerMinusUt;
        int utH, utDay, utMonth, utYear, offset;
    };
    // The UT hour is the local hour minus the offset, brought back to 0..23 with one day moved for
    // each 24 h. In the row with an offset of 26, 1 - 26 = -25, and adding 48 gives 23 two days
    // earlier: 29 April.
    const Case cases[] = {
        {31, 12, 2023, 23, -1, 0, 1, 1, 2024, 1},     // midnight into the new year
        {31, 12, 2023, 20, -10, 6, 1, 1, 2024, 1},
        {1, 1, 2024, 0, 1, 23, 31, 12, 2023, -1},     // back into the old year
        {28, 2, 2024, 23, -3, 2, 29, 2, 2024, 1},     // a leap day exists
        {29, 2, 2024, 22, -2, 0, 1, 3, 2024, 1},
        {28, 2, 2023, 23, -1, 0, 1, 3, 2023, 1},      // none in 2023
        {1, 3, 2023, 0, 1, 23, 28, 2, 2023, -1},
        {30, 4, 2024, 12, -14, 2, 1, 5, 2024, 1},     // month end
        {1, 5, 2024, 1, 26, 23, 29, 4, 2024, -2},     // more than a day back
        {15, 6, 2024, 12, 0, 12, 15, 6, 2024, 0},
    };
    for (const Case& c : cases) {
        const ClockReading r = ReadClock(c.day, c.month, c.year, c.hour, 0, 0, c.computerMinusUt, 10.0);
        const std::string at = std::to_string(c.day) + "/" + std::to_string(c.month) + "/" +
                               std::to_string(c.year) + " " + std::to_string(c.hour) + "h";
        EXPECT_EQ(r.utH, c.utH) << at;
        // Day, month and year are packed into one number so that a single check covers the date: 1
        // January 2024 becomes 1012024.
        EXPECT_EQ(r.utDay * 1000000 + r.utMonth * 10000 + r.utYear,
                  c.utDay * 1000000 + c.utMonth * 10000 + c.utYear) << at;
        EXPECT_EQ(r.dayOffset, c.offset) << at;
        EXPECT_DOUBLE_EQ(r.julianDay, JulianDay(static_cast<float>(c.utDay), c.utMonth, c.utYear)) << at;
        const Sexagesimal lst = DecimalToSexagesimal(
            static_cast<float>(LocalSiderealTime(c.utDay, c.utMonth, c.utYear, c.utH, 0, 0, 10.0)));
        // Hours and minutes are compared as one count of minutes. The expected value goes through
        // the same float conversion as the display, so both round alike.
        EXPECT_EQ(r.tsH * 60 + r.tsM, lst.whole * 60 + lst.minutes) << at;
    }
    const ClockReading newYear = ReadClock(31, 12, 2023, 23, 0, 0, -1, 0.0);
    EXPECT_EQ(newYear.jdText, "2460310.500000  [1]");  // 1 January 2024, 0 h UT
}

TEST(SiderealClock, SettingsRoundTripAndDefaults) {
    test::TempDir dir;
    ClockSettings s;
    // A missing file is no error: the settings keep their defaults, site 2 and offset 0.
    ReadClockSettings(dir.file("none.tmp"), s);
    EXPECT_EQ(s.siteIndex, 2);
    EXPECT_EQ(s.computerMinusUt, 0);
    ASSERT_TRUE(WriteClockSettings(dir.file("c.tmp"), ClockSettings{7, -3}));
    EXPECT_EQ(test::ReadAll(dir.file("c.tmp")), "7\n-3\n");
    ReadClockSettings(dir.file("c.tmp"), s);
    EXPECT_EQ(s.siteIndex, 7);
    EXPECT_EQ(s.computerMinusUt, -3);
    test::WriteAll(dir.file("half.tmp"), "4\nx\n");
    // A fresh object is used so that the offset of 0 is the default and not a value left by the
    // earlier read. The unreadable second line does not undo the first.
    ClockSettings h;
    ReadClockSettings(dir.file("half.tmp"), h);
    EXPECT_EQ(h.siteIndex, 4);
    EXPECT_EQ(h.computerMinusUt, 0);
    // Each number by its value: one beyond the int range is none, never held at a limit.
    test::WriteAll(dir.file("values.tmp"), "1e1\n3e9\n");
    // "1e1" is taken by its value, 10. 3e9 is above the int maximum of 2147483647, so the offset
    // stays at its default of 0.
    ClockSettings v;
    ReadClockSettings(dir.file("values.tmp"), v);
    EXPECT_EQ(v.siteIndex, 10);
    EXPECT_EQ(v.computerMinusUt, 0);
}

// The setter is passed in and counts its calls, which shows that refused input never reaches it.
// Three zeros and a field that is not a number each have their own message.
TEST(SiderealClock, AdjustChecksThenCallsTheSetter) {
    int calls = 0;
    int got[3] = {};
    ClockSetter accept = [&](int h, int m, int s, std::string&) {
        ++calls;
        got[0] = h; got[1] = m; got[2] = s;
        return true;
    };
    EXPECT_EQ(AdjustComputerClock("00", "00", "00", accept).line1,
              "Clock values must be set to exact computer time");
    EXPECT_EQ(AdjustComputerClock("1", "x", "0", accept).line1, "Error in the set time input fields");
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(AdjustComputerClock("21", "05", "30", accept).ok());
    EXPECT_EQ(calls, 1);
    // The three fields are packed as hhmmss, so swapped arguments would show. "05" is read as
    // decimal 5.
    EXPECT_EQ(got[0] * 10000 + got[1] * 100 + got[2], 210530);

    // When the setter itself fails, the reason it writes into its last argument becomes the second
    // line of the message.
    ClockSetter refuse = [](int, int, int, std::string& why) {
        why = "not permitted";
        return false;
    };
    const AdjustOutcome out = AdjustComputerClock("1", "2", "3", refuse);
    EXPECT_EQ(out.line1, "The computer clock was not set");
    EXPECT_EQ(out.line2, "not permitted");
}

}  // namespace
}  // namespace qnw
