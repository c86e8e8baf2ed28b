// H12 with a fixed random sequence: the exchange of the etalons, the S/N rule, the
// accuracies, and the exposure ratio of etalons with and without noise.
#include "tools/etalon_comparison.h"

#include <gtest/gtest.h>

#include <random>

namespace qnw {
namespace {

// Each call builds a new generator from the same seed, so two comparisons draw the same numbers
// and differ only through their fields. The shared pointer lets copies of the returned callable
// advance one sequence, and the mask keeps the value from turning negative as an int.
RandomSource Fixed() {
    auto g = std::make_shared<std::minstd_rand>(12345u);
    return [g] { return static_cast<int>((*g)() & 0x7fffffff); };
}

TEST(EtalonComparison, DefaultsGiveTheAccuraciesAndTheNoiselessRatio) {
    EtalonComparisonFields f;
    EtalonComparison c = CompareEtalons(f, Fixed());
    ASSERT_TRUE(c.ok);
    EXPECT_EQ(c.vr1Text, "3.4 km/s");
    EXPECT_EQ(c.vr2Text, "15.8 km/s");
    // So high an S/N leaves almost no noise, which is why the ratio can be held to 0.01 here.
    f.snr = "100000";
    c = CompareEtalons(f, Fixed());
    EXPECT_NEAR(c.ratio, 0.90f, 0.01f);
    EXPECT_FALSE(c.pf2Faster);
    EXPECT_EQ(c.winnerText, "exposure time for PF #1 = 0.90 the PF #2 one");
    // Two equal etalons must need the same exposure time, so the ratio has to come back to 1.
    f.p2 = f.p1, f.F2 = f.F1;
    EXPECT_NEAR(CompareEtalons(f, Fixed()).ratio, 1.00f, 0.01f);
}

TEST(EtalonComparison, ExchangeSnrAndRefusals) {
    EtalonComparisonFields f;
    // The larger order is entered second. After the exchange p1 is 1838 and F2 is 12, so order and
    // finesse move together. An S/N of 0 is replaced and flagged, not refused.
    f.p1 = "793", f.F1 = "12", f.p2 = "1838", f.F2 = "24", f.snr = '0';
    const EtalonComparison c = CompareEtalons(f, Fixed());
    ASSERT_TRUE(c.ok);
    EXPECT_TRUE(c.exchanged);
    EXPECT_EQ(c.p1, 1838.0f);
    EXPECT_EQ(c.F2, 12.0f);
    EXPECT_TRUE(c.snrReplaced);
    struct Case { const char* field; std::string EtalonComparisonFields::*member; const char* value; };
    const Case cases[] = {{"PF order #1", &EtalonComparisonFields::p1, "x"},
                          {"PF finesse #1", &EtalonComparisonFields::F1, "0"},
                          {"PF order #2", &EtalonComparisonFields::p2, "0"},
                          {"PF finesse #2", &EtalonComparisonFields::F2, "?"},
                          {"Filter wavelength", &EtalonComparisonFields::wavelength, "0"},
                          {"Line width", &EtalonComparisonFields::lineWidth, "-1"},
                          {"S/N", &EtalonComparisonFields::snr, "abc"},
                          {"Filter width", &EtalonComparisonFields::filterWidth, "0"}};
    // A single field is spoiled in an otherwise default set, so the error word must name that
    // field.
    for (const Case& k : cases) {
        EtalonComparisonFields bad;
        bad.*(k.member) = k.value;
        const EtalonComparison r = CompareEtalons(bad, Fixed());
        EXPECT_FALSE(r.ok) << k.field;
        EXPECT_EQ(r.errorWord, k.field);
    }
}

}  // namespace
}  // namespace qnw
