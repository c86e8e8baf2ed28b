#include "tools/visibility_chart.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tools/observing_sites.h"

namespace qnw {
namespace {

TObjectEntry Object(int sign, int dd, int ah) {
    TObjectEntry e;
    e.Used = 1;
    e.Name = "obj";
    e.AlphaH = ah;
    e.DeltaSign = sign;
    e.DeltaD = dd;
    e.Epoch = 2000.0f;
    return e;
}

TEST(VisibilityChart, LtUtRange) {
    EXPECT_EQ(CheckChartLtUt("13").line2, "must be between -12 and +12 hours");
    EXPECT_EQ(CheckChartLtUt("x").line1, "Invalid LT-UT input field");
    EXPECT_TRUE(CheckChartLtUt("x").line2.empty());
    EXPECT_TRUE(CheckChartLtUt("-12").ok);
    EXPECT_TRUE(CheckChartLtUt("12").ok);
}

TEST(VisibilityChart, NeverRisingAndCircumpolarObjects) {
    // La Silla, latitude about -29: a declination of +75 never rises, -80 never sets.
    const VisibilitySetup north = PrepareVisibility(Object(1, 75, 3), 15, 6, 2024, -70.7f, -29.26f, -4);
    const VisibilitySetup south = PrepareVisibility(Object(-1, 80, 3), 15, 6, 2024, -70.7f, -29.26f, -4);
    for (int x = 0; x < 24; ++x) {
        const float t = LocalTimeOfColumn(x * 20, 0, 16.0f / 480.0f, 16);
        EXPECT_FLOAT_EQ(AirMassAt(north, t), 99.0f);
        const float a = AirMassAt(south, t);
        EXPECT_GT(a, 1.0f);
        EXPECT_LT(a, 99.0f);
    }
    EXPECT_EQ(ReadoutText(23.5f, 99.0f), "23h 30mn -> 99.0");
    EXPECT_EQ(ReadoutText(2.25f, 1.2345f), "02h 15mn -> 1.23");
    EXPECT_EQ(ReadoutText(2.25f, 150.0f), "02h 15mn -> 150");
}

TEST(VisibilityChart, TimeAxisAndEpoch) {
    const float hpp = 16.0f / 480.0f;
    EXPECT_FLOAT_EQ(LocalTimeOfColumn(0, 0, hpp, 16), 16.0f);
    EXPECT_FLOAT_EQ(LocalTimeOfColumn(240, 0, hpp, 16), 0.0f);
    EXPECT_NEAR(LocalTimeOfColumn(479, 0, hpp, 16), 8.0f, 0.05f);
    EXPECT_FLOAT_EQ(LocalTimeOfColumn(0, 0, 24.0f / 480.0f, 24), 12.0f);
    EXPECT_FLOAT_EQ(ChartEpochOf(1, 1, 2024), 2024.0f);
    EXPECT_FLOAT_EQ(ChartEpochOf(1, 3, 2024), 2024.0f + 59.0f / 365.24f);
}

TEST(VisibilityChart, TitleLine) {
    TObjectEntry o = Object(-1, 30, 5);
    o.Name = "M79";
    const VisibilitySetup s = PrepareVisibility(o, 2, 3, 2000, 0.0f, 0.0f, 2);
    const std::string title = ChartTitle(o, s, "OHP (Saint-Michel, France)");
    EXPECT_EQ(title.substr(0, 19), "M79  02/03/2000  A=");
    EXPECT_NE(title.find("D=-29d 59' 59."), std::string::npos) << title;
    EXPECT_NE(title.find("\"    OHP (Saint-Michel, France)  [LT-UT= 2 h]"), std::string::npos);
}

}  // namespace
}  // namespace qnw

namespace qnw {
namespace {

// The night's hours after midnight belong to the day after the chart date; the published
// transit of Vega at OHP fixes where the curve's minimum lies.
TEST(VisibilityChart, PublishedAirMassesAndTheMorningOnTheNextDay) {
    // Air mass 2 at transit for a declination of latitude - 60 degrees.
    TObjectEntry low;
    low.Used = 1;
    low.AlphaH = 6;
    low.DeltaSign = -1;
    low.DeltaD = 16;
    low.DeltaM = 4;
    low.DeltaS = 6.0f;  // 43 55 54 - 60 = -16 04 06
    const float ohpLat = SiteAngleToDecimal(43, 55, 54.0f), ohpLong = SiteAngleToDecimal(5, 42, 48.0f);
    const VisibilitySetup s = PrepareVisibility(low, 1, 1, 2000, ohpLong, ohpLat, 0);
    float best = 99.0f;
    for (float t = 0.0f; t < 24.0f; t += 1.0f / 60.0f) best = std::min(best, AirMassAt(s, t));
    EXPECT_NEAR(best, 2.0f, 0.01f);

    // Vega at OHP (LT-UT 2), night of 2024 June 20 to 21: least air mass 1.004 at 02:16.
    TObjectEntry vega;
    vega.Used = 1;
    vega.AlphaH = 18, vega.AlphaM = 36, vega.AlphaS = 56.3f;
    vega.DeltaSign = 1, vega.DeltaD = 38, vega.DeltaM = 47, vega.DeltaS = 1.0f;
    vega.Epoch = 2000.0f;
    const VisibilitySetup v = PrepareVisibility(vega, 20, 6, 2024, ohpLong, ohpLat, 2);
    float least = 99.0f, when = 0.0f;
    for (float t = 0.0f; t < 6.0f; t += 1.0f / 120.0f) {
        const float a = AirMassAt(v, t, true);  // after midnight: June 21
        if (a < least) least = a, when = t;
    }
    EXPECT_NEAR(least, 1.004f, 0.002f);
    EXPECT_NEAR(when, 2.0f + 16.0f / 60.0f, 3.0f / 60.0f);
    // The right half of the 16-hour chart is after midnight, the left half before.
    const float hpp = 16.0f / 480.0f;
    EXPECT_FALSE(ColumnAfterMidnight(100, 0, hpp, 16));
    EXPECT_TRUE(ColumnAfterMidnight(300, 0, hpp, 16));
}

}  // namespace
}  // namespace qnw
