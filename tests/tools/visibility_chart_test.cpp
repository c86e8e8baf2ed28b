#include "tools/visibility_chart.h"

#include <gtest/gtest.h>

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
