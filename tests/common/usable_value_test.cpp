// What a measurement may use and what a result is written as.
#include "common/usable_value.h"

#include "common/cpu_features.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <vector>

namespace qnw {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(UsableValue, AboveTheNullThresholdAndFinite) {
    struct Case { float value; bool usable; };
    const Case cases[] = {
        {0.0f, true},         {-2.9e38f, true},       {FLT_MAX, true},  {-1.0f, true},
        {kNullThreshold, false}, {kNullValue, false}, {-FLT_MAX, false}, {kNaN, false},
        {kInf, false},        {-kInf, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUsableValue(c.value), c.usable) << c.value;
        EXPECT_EQ(IsNullValue(c.value), !c.usable) << c.value;
    }
}

TEST(UsableValue, ResultsBeyondTheFloatRangeAreWrittenNull) {
    struct Case { double value; float written; };
    const Case cases[] = {
        {1.5, 1.5f},
        {6.0e38, kNullValue},                     // 3e38 + 3e38
        {-6.0e38, kNullValue},
        {static_cast<double>(FLT_MAX), FLT_MAX},
        {3.40282350e38, FLT_MAX},                 // rounds down to the largest float
        {3.4028236e38, kNullValue},               // rounds up to infinity
        {std::numeric_limits<double>::infinity(), kNullValue},
        {std::numeric_limits<double>::quiet_NaN(), kNullValue},
        {static_cast<double>(kNullValue), kNullValue},
    };
    for (const Case& c : cases) EXPECT_EQ(ResultValue(c.value), c.written) << c.value;
    EXPECT_EQ(ResultValue(kInf), kNullValue);
    EXPECT_EQ(ResultValue(kNaN), kNullValue);
    EXPECT_EQ(ResultValue(-3.05e38f), -3.05e38f);  // a null stays the null it was
}

TEST(UsableValue, NonFiniteValuesAreReplacedAndCounted) {
    std::vector<float> values{1.0f, kNaN, kNullValue, kInf, -kInf, FLT_MAX};
    EXPECT_FALSE(AllFinite(values));
    EXPECT_EQ(NullNonFinite(values), 3u);
    EXPECT_EQ(values, (std::vector<float>{1.0f, kNullValue, kNullValue, kNullValue, kNullValue, FLT_MAX}));
    EXPECT_TRUE(AllFinite(values));
    EXPECT_EQ(NullNonFinite(values), 0u);
}

TEST(UsableValue, ResultsHandedToTheWriterRoundToInfinityBeyondTheFloatRange) {
    struct Case { double value; std::uint32_t bits; };
    const Case cases[] = {
        {1.5, std::bit_cast<std::uint32_t>(1.5f)},
        {3.40282350e38, std::bit_cast<std::uint32_t>(FLT_MAX)},  // rounds down: no overflow
        {3.4028236e38, std::bit_cast<std::uint32_t>(kInf)},       // the writer's counted null
        {6.0e38, std::bit_cast<std::uint32_t>(kInf)},
        {-6.0e38, std::bit_cast<std::uint32_t>(-kInf)},
        {-3.05e38, std::bit_cast<std::uint32_t>(kNullValue)},     // below -3.0E38: the null
    };
    for (const Case& c : cases) EXPECT_EQ(std::bit_cast<std::uint32_t>(RoundedResult(c.value)), c.bits) << c.value;
    EXPECT_TRUE(std::isnan(RoundedResult(std::numeric_limits<double>::quiet_NaN())));
}

TEST(UsableValue, AllFiniteFindsOneNonFiniteValueAnywhereInARow) {
    // The finite extremes around it, and every kind of NaN (either sign, any payload), in
    // each place of rows both shorter and longer than a vector, on every build of the loop.
    const float finite[] = {FLT_MAX, -FLT_MAX, kNullValue, std::numeric_limits<float>::denorm_min(),
                            -0.0f, 1.0f};
    const float nonFinite[] = {kNaN, -kNaN, kInf, -kInf, std::bit_cast<float>(0x7f800001u),
                               std::bit_cast<float>(0xffffffffu)};
    for (const VectorPath path : {VectorPath::kScalar, WidestVectorPath()})
    for (std::size_t n = 1; n <= 70; ++n) {
        SetVectorPathLimit(path);
        std::vector<float> row(n);
        for (std::size_t i = 0; i < n; ++i) row[i] = finite[i % std::size(finite)];
        EXPECT_TRUE(AllFinite(row)) << n;
        for (std::size_t at = 0; at < n; ++at)
            for (const float bad : nonFinite) {
                std::vector<float> spoiled = row;
                spoiled[at] = bad;
                EXPECT_FALSE(AllFinite(spoiled)) << n << " " << at << " " << bad;
            }
    }
    SetVectorPathLimit(WidestVectorPath());
    EXPECT_TRUE(AllFinite({}));
}

// The reader's gate leaves finite values and the program's own null as they are, and
// makes every other null (NaN, an infinity, any value below the null threshold) the
// program's own, wherever it stands in a row, on every build of the loop.
TEST(UsableValue, TheReadersGateSpellsEveryNullAlike) {
    const float kept[] = {FLT_MAX, kNullValue, kNullThreshold, std::numeric_limits<float>::denorm_min(),
                          -0.0f, 1.0f, -2.9e38f};
    const float nulls[] = {kNaN, -kNaN, kInf, -kInf, -3.3e38f, -FLT_MAX, std::bit_cast<float>(0xffffffffu),
                           std::nextafter(kNullValue, 0.0f), std::nextafter(kNullValue, -kInf),
                           std::nextafter(kNullThreshold, -kInf)};
    for (const VectorPath path : {VectorPath::kScalar, WidestVectorPath()})
    for (std::size_t n = 1; n <= 70; ++n) {
        SetVectorPathLimit(path);
        std::vector<float> row(n);
        for (std::size_t i = 0; i < n; ++i) row[i] = kept[i % std::size(kept)];
        EXPECT_TRUE(AllAsGated(row)) << n;
        for (std::size_t at = 0; at < n; ++at)
            for (const float null : nulls) {
                std::vector<float> spoiled = row;
                spoiled[at] = null;
                EXPECT_FALSE(AllAsGated(spoiled)) << n << " " << at << " " << null;
                NullNonFiniteRead(spoiled);
                std::vector<float> expected = row;
                expected[at] = kNullValue;
                EXPECT_TRUE(std::memcmp(spoiled.data(), expected.data(), n * sizeof(float)) == 0) << n << " " << at << " " << null;
            }
    }
    SetVectorPathLimit(WidestVectorPath());
    EXPECT_TRUE(AllAsGated({}));
}

TEST(UsableValues, AMeasurementLeavesOutWhatIsNotThere) {
    // Nulls, NaN and the infinities take no part; the sum brought to every place counts a
    // missing value as the others' mean; a place of no usable value is unmeasured.
    UsableValues m;
    for (float v : {2.0f, kNullValue, kNaN, 4.0f, kInf, -kInf}) m.Add(v);
    EXPECT_TRUE(m.Measured());
    EXPECT_EQ(m.Count(), 2u);
    EXPECT_EQ(m.Places(), 6u);
    EXPECT_EQ(m.Mean(), 3.0);
    EXPECT_EQ(m.Min(), 2.0);
    EXPECT_EQ(m.Max(), 4.0);
    EXPECT_EQ(m.SumOverAllPlaces(), 18.0f);

    const UsableValues none = MeasureUsable(std::vector<float>{kNullValue, kNaN});
    EXPECT_FALSE(none.Measured());
    EXPECT_EQ(none.MeanResult(), kNullValue);
    EXPECT_EQ(none.MinResult(), kNullValue);
    EXPECT_EQ(none.SumOverAllPlaces(), kNullValue);

    // A mean of values near the float range is formed in double: it fits, so it is exact.
    UsableValues big;
    big.Add(3e38f);
    big.Add(3e38f);
    EXPECT_EQ(big.MeanResult(), 3e38f);
    // A weight that is no usable positive number takes no part; huge weights do not overflow.
    UsableValues w;
    w.AddWeighted(1.0, 2e38);
    w.AddWeighted(3.0, 2e38);
    w.AddWeighted(100.0, 0.0);
    w.AddWeighted(kNullValue, 1.0);
    EXPECT_EQ(w.WeightedMean(), 2.0);
    EXPECT_EQ(w.Count(), 2u);
}

TEST(UsableValues, AnOrderHoldsOnlyUsableValues) {
    UsableOrder order;
    for (float v : {5.0f, kNullValue, 1.0f, kNaN, 3.0f, 3e38f}) order.Add(v);
    EXPECT_EQ(order.Count(), 4u);
    EXPECT_EQ(order.Sorted().front(), 1.0f);
    EXPECT_EQ(order.Quantile(0.0), 1.0f);
    EXPECT_EQ(order.Quantile(1.0), 3e38f);
    EXPECT_EQ(order.Median(), 4.0f);
    order.Add(3e38f);
    EXPECT_EQ(order.Median(), 5.0f);
    UsableOrder empty;
    empty.Add(kNullValue);
    EXPECT_FALSE(empty.Measured());
    EXPECT_EQ(empty.Median(), kNullValue);
    EXPECT_EQ(empty.Quantile(0.5), kNullValue);
}

}  // namespace
}  // namespace qnw
