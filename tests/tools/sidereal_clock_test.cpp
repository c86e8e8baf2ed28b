#include "tools/sidereal_clock.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tools/astro_routines.h"

namespace qnw {
namespace {

TEST(SiderealClock, UniversalTimeCrossesMidnight) {
    const ClockReading before = ReadClock(1, 3, 2024, 1, 10, 0, 2, -70.7467);
    EXPECT_EQ(before.utH, 23);
    EXPECT_EQ(before.dayOffset, -1);
    EXPECT_EQ(before.jdText.substr(before.jdText.size() - 4), "[-1]");
    EXPECT_DOUBLE_EQ(before.julianDay, JulianDay(0.0f, 3, 2024));  // 29 February
    EXPECT_DOUBLE_EQ(before.julianDay, JulianDay(29.0f, 2, 2024));
    const double lst = LocalSiderealTime(29, 2, 2024, 23, 10, 0, -70.7467);
    EXPECT_EQ(before.tsH, static_cast<int>(lst));

    const ClockReading after = ReadClock(31, 12, 2023, 20, 0, 0, -10, 0.0);
    EXPECT_EQ(after.utH, 6);
    EXPECT_EQ(after.dayOffset, 1);
    EXPECT_EQ(after.jdText, "2460310.500000  [1]");  // 1 January 2024
    EXPECT_EQ(ClockField(6), "06");
}

TEST(SiderealClock, SettingsRoundTripAndDefaults) {
    test::TempDir dir;
    ClockSettings s;
    ReadClockSettings(dir.file("none.tmp"), s);
    EXPECT_EQ(s.siteIndex, 2);
    EXPECT_EQ(s.computerMinusUt, 0);
    ASSERT_TRUE(WriteClockSettings(dir.file("c.tmp"), ClockSettings{7, -3}));
    EXPECT_EQ(test::ReadAll(dir.file("c.tmp")), "7\n-3\n");
    ReadClockSettings(dir.file("c.tmp"), s);
    EXPECT_EQ(s.siteIndex, 7);
    EXPECT_EQ(s.computerMinusUt, -3);
    test::WriteAll(dir.file("half.tmp"), "4\nx\n");
    ClockSettings h;
    ReadClockSettings(dir.file("half.tmp"), h);
    EXPECT_EQ(h.siteIndex, 4);
    EXPECT_EQ(h.computerMinusUt, 0);
}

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
    EXPECT_EQ(got[0] * 10000 + got[1] * 100 + got[2], 210530);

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
