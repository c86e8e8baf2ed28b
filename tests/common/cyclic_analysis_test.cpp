/*
 * Checks the routines that measure a line in a cyclic spectrum, where the channel after the last
 * one is channel 0 again. Small tables give results that can be worked out by hand, and outputs
 * are often preset to odd values so that a write, or its absence, shows. The scale test chains the
 * routines into one measurement: the peak analysis yields the channel, continuum and half level
 * from which width, flux and barycentre are taken. The last two tests tie the spectrum shift to
 * the reading at a single position and pin when a null spoils an interpolation.
 */
#include "common/cyclic_analysis.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/parameter_set.h"

namespace qnw {
namespace {

// Mode 1 averages the lowest values for direction 1 and the highest for -1; their number is the
// fraction of n, rounded and held between 1 and n. With 5 values, 0.4 takes two: 1 and 2 average
// to 1.5, or 4 and 5 to 4.5 from the other end. Mode 3 gives the extreme itself, 1 or 5.
TEST(SortedExtremeLevel, LevelsFromTheSortedExtremes) {
    struct Case {
        int mode;
        std::vector<float> values;
        int direction;
        float fraction;
        float level;
    } cases[] = {
        {1, {5, 1, 4, 2, 3}, 1, 0.4f, 1.5f},
        {1, {5, 1, 4, 2, 3}, 1, 0.5f, 1.5f},   // 2.5 values round to 2
        {1, {5, 1, 4, 2, 3}, 1, 0.0f, 1.0f},   // at least one value
        {1, {5, 1, 4, 2, 3}, 1, 2.0f, 3.0f},   // never more than n values
        {1, {5, 1, 4, 2, 3}, -1, 0.4f, 4.5f},
        {2, {5, 1, 4, 2, 3}, -1, 0.0f, 4.0f},
        {2, {5, 1}, 1, 0.0f, 3.0f},
        {2, {5}, 1, 0.0f, 5.0f},
        {3, {5, 1, 4, 2, 3}, -1, 0.0f, 5.0f},
        {3, {5, 1, 4, 2, 3}, 1, 0.0f, 1.0f},
        {4, {5, 1, 4, 2, 3}, 1, 0.0f, 42.0f},  // unknown mode: level untouched
        {3, {5, 1, 4, 2, 3}, 0, 0.0f, 42.0f},  // unknown direction: level untouched
        {3, {}, 1, 0.0f, 42.0f},
    };
    for (const Case& c : cases) {
        // One element more than the routine is told of: the -7 behind the n working values must
        // survive, or something was written past them.
        std::vector<float> work(c.values.size() + 1, -7.0f);
        // No valid row yields 42, so finding it again proves that the level was not written.
        float level = 42.0f;
        SortedExtremeLevel(c.mode, c.values.data(), work.data(), static_cast<int>(c.values.size()),
                           c.direction, c.fraction, level);
        EXPECT_FLOAT_EQ(level, c.level) << "mode " << c.mode << " fraction " << c.fraction;
        EXPECT_EQ(work[c.values.size()], -7.0f);
    }
}

// One spectrum with the arguments and expected outputs of AnalyseCyclicPeak. A result other than 0
// still sets position and height, to kNullValue, while a continuum of -1 means the preset must
// stay.
struct PeakCase {
    const char* what;
    int mode, percent, count, sign;
    std::vector<float> spectrum;
    int result;
    float position, height;
    int extreme_channel;  // -1: not written
    float continuum;
};

// With w the value less the continuum and k the channel number, position is sum(k * w) / sum(w)
// and height is sum(k * w) / sum(k). In the first row channels 2..8 weigh 0, 1, 4, 8, 4, 1, 0, so
// the sums 90, 18 and 35 give position 5 and height 90/35. Across the seam k runs on past the end:
// channels 5..10 of 8 give 180 / 24 = 7.5 and 180 / 45 = 4.
TEST(AnalyseCyclicPeak, TableOfLines) {
    const float null = kNullValue;
    const PeakCase cases[] = {
        {"emission, percentage", 2, 50, 0, 1, {1, 1, 1, 2, 5, 9, 5, 2, 1, 1}, 0, 5.0f, 90.0f / 35.0f, 5, 1.0f},
        {"emission, slope change", 1, 0, 1, 1, {1, 1, 1, 2, 5, 9, 5, 2, 1, 1}, 0, 5.0f, 2.6f, 5, 2.0f},
        // The two sides turn back at different levels: the continuum is the higher one,
        // whichever side it is on (channels 1..5 above 4: sums -2+2+15+8-15 over 3 and 15).
        {"slope change, higher turn on the left", 1, 0, 1, 1, {4, 2, 5, 9, 6, 1, 3, 3}, 0, 8.0f / 3.0f, 8.0f / 15.0f, 3, 4.0f},
        {"slope change, higher turn on the right", 1, 0, 1, 1, {3, 3, 1, 6, 9, 5, 2, 4}, 0, 13.0f / 3.0f, 13.0f / 20.0f, 4, 4.0f},
        {"absorption, slope change, the lower turn on the right", 1, 0, 1, -1, {6, 6, 8, 3, 0, 4, 7, 5}, 0, 13.0f / 3.0f, -13.0f / 20.0f, 4, 5.0f},
        {"absorption, percentage", 2, 50, 0, -1, {9, 9, 9, 8, 5, 1, 5, 8, 9, 9}, 0, 5.0f, -90.0f / 35.0f, 5, 9.0f},
        {"line across the seam with a flat top", 2, 50, 0, 1, {9, 5, 1, 1, 1, 1, 5, 9}, 0, 7.5f, 4.0f, 0, 1.0f},
        {"percent 100 takes the lowest value", 2, 100, 0, 1, {0, 1, 2, 8, 2, 1, 0, 0}, 0, 3.0f, 2.0f, 3, 0.0f},
        {"percent 0: the peak channel alone", 2, 0, 0, 1, {0, 1, 2, 8, 2, 1, 0, 0}, 0, 3.0f, 0.0f, 3, 8.0f},
        {"two separate maxima", 2, 50, 0, 1, {1, 9, 1, 1, 9, 1}, 2, null, null, 1, -1.0f},
        {"two maxima side by side", 2, 50, 0, 1, {1, 9, 9, 1, 1, 1}, 0, 1.5f, 4.0f, 1, 1.0f},
        {"flat", 1, 0, 2, 1, {3, 3, 3, 3}, 1, null, null, -1, -1.0f},
        {"not a number anywhere", 1, 0, 2, 1, {NAN, NAN, NAN}, 1, null, null, -1, -1.0f},
        {"unknown mode", 3, 0, 2, 1, {1, 2, 1}, 1, null, null, -1, -1.0f},
        {"no channels", 1, 0, 2, 1, {}, 1, null, null, -1, -1.0f},
    };
    for (const PeakCase& c : cases) {
        std::vector<float> work(c.spectrum.size());
        float position = 1.0f, height = 1.0f, continuum = -1.0f, half = -1.0f;
        int32_t channel = -1;
        int result = AnalyseCyclicPeak(c.mode, c.percent, c.count, c.spectrum.data(), work.data(),
                                       static_cast<int>(c.spectrum.size()), c.sign, position,
                                       height, channel, continuum, half);
        EXPECT_EQ(result, c.result) << c.what;
        // When the weights sum to zero, as for percent 0 where the continuum is the peak value 8
        // itself, the position is the peak channel and the height is 0.
        EXPECT_FLOAT_EQ(position, c.position) << c.what;
        EXPECT_FLOAT_EQ(height, c.height) << c.what;
        EXPECT_EQ(channel, c.extreme_channel) << c.what;
        EXPECT_FLOAT_EQ(continuum, c.continuum) << c.what;
        // The flat row leaves the channel at -1, which must not index the spectrum. On success the
        // half level lies midway between extreme and continuum, (9 + 1) / 2 = 5 in the first row.
        if (result == 0) {
            float extreme = c.spectrum[static_cast<std::size_t>(channel)];
            EXPECT_FLOAT_EQ(half, (extreme + c.continuum) * 0.5f) << c.what;
        }
    }
}

// The position is moved by whole turns into 0 <= p < n: 47.25 loses one turn of 24, -48.5 gains
// three and becomes 23.5, and 24 itself becomes 0. Without a cycle length (n = 0), or for a null,
// it stays as it was.
TEST(WrapCyclicPosition, EndsInTheCycleOrLeavesUndefinedValues) {
    struct Case {
        float in;
        int n;
        float out;
    } cases[] = {
        {-0.5f, 24, 23.5f}, {24.0f, 24, 0.0f}, {47.25f, 24, 23.25f}, {-48.5f, 24, 23.5f},
        {3.0f, 24, 3.0f},   {5.0f, 0, 5.0f},   {kNullValue, 24, kNullValue},
    };
    for (const Case& c : cases) {
        float p = c.in;
        WrapCyclicPosition(p, c.n);
        EXPECT_FLOAT_EQ(p, c.out) << c.in;
    }
    // At these sizes neighbouring floats lie further apart than one cycle (64 apart at 1e9, where
    // the added 0.5 is lost), so taking off 24 at a time would never change 1e30. The fraction of
    // a turn means nothing here, hence the check of the range alone.
    for (float huge : {1e30f, -1e30f, 3.0e38f, -2.9e38f, 1e9f + 0.5f}) {
        float p = huge;
        WrapCyclicPosition(p, 24);
        EXPECT_GE(p, 0.0f) << huge;
        EXPECT_LT(p, 24.0f) << huge;
    }
    // Neither value has a place in the cycle, so both must come back as they went in.
    float inf = std::numeric_limits<float>::infinity(), nan = NAN;
    WrapCyclicPosition(inf, 24);
    WrapCyclicPosition(nan, 24);
    EXPECT_TRUE(std::isinf(inf));
    EXPECT_TRUE(std::isnan(nan));
}

TEST(CyclicBarycentre, WrappingRangeAndVanishingSums) {
    std::vector<float> ones(10, 1.0f);
    float position = -1, excess = -1;
    // 6 to 2 sums channels 6 .. 12, the last three standing for 0, 1, 2.
    EXPECT_EQ(CyclicBarycentre(ones.data(), 10, 6, 2, 0.0f, position, excess), 0);
    // Equal weights on the running numbers 6..12 give 63 / 7 = 9, already inside the cycle, and an
    // excess of 63 / 63.
    EXPECT_FLOAT_EQ(position, 9.0f);
    EXPECT_FLOAT_EQ(excess, 1.0f);

    std::vector<float> spike(10, 0.0f);
    spike[1] = 2.0f;
    // The 2 in channel 1 is met as channel 11. The position 22 / 2 = 11 is taken back by 10, while
    // the excess divides 22 by the unreduced numbers 6..12, which sum to 63.
    EXPECT_EQ(CyclicBarycentre(spike.data(), 10, 6, 2, 0.0f, position, excess), 0);
    EXPECT_FLOAT_EQ(position, 1.0f);  // 11 reduced once
    EXPECT_FLOAT_EQ(excess, 22.0f / 63.0f);

    // Each weight is 1 - 1 = 0, so there is no centre, and both outputs are set to 0 instead of
    // keeping the previous results.
    EXPECT_EQ(CyclicBarycentre(ones.data(), 10, 2, 5, 1.0f, position, excess), 1);
    EXPECT_EQ(position, 0.0f);
    EXPECT_EQ(excess, 0.0f);
    // The weight is 0 - (-1) = 1 here, but the channel numbers sum to 0. They are the divisor of
    // the excess, and that alone makes the result 1.
    EXPECT_EQ(CyclicBarycentre(spike.data(), 10, 0, 0, -1.0f, position, excess), 1);

    // A channel without a value weighs nothing: the barycentre of the others.
    std::vector<float> holed = {0, 2, kNullValue, 2, 0};
    // The null channel is left out of the divisor as well: 1 * 2 + 3 * 2 = 8 over 0 + 1 + 3 + 4 =
    // 8 is an excess of 1, where counting channel 2 would give 0.8.
    EXPECT_EQ(CyclicBarycentre(holed.data(), 5, 0, 4, 0.0f, position, excess), 0);
    EXPECT_FLOAT_EQ(position, 2.0f);
    EXPECT_FLOAT_EQ(excess, 8.0f / 8.0f);
    std::vector<float> empty(4, kNullValue);
    EXPECT_EQ(CyclicBarycentre(empty.data(), 4, 0, 3, 0.0f, position, excess), 1);
}

TEST(HalfLevelWidth, CrossingsOnBothSides) {
    struct Case {
        const char* what;
        std::vector<float> spectrum;
        int peak;
        float position, level;
        int sign, result;
        float left, right, width;
    } cases[] = {
        {"emission", {0, 1, 3, 1, 0}, 2, 2.0f, 1.5f, 1, 0, 1.25f, 2.75f, 1.5f},
        {"peak at position 0", {3, 1, 0, 0, 1}, 0, 0.0f, 1.5f, 1, 0, 4.25f, 0.75f, 1.5f},
        {"right crossing from -1", {0, 1, 1, 3, 5}, 4, 4.0f, 2.0f, 1, 0, 2.5f, -0.4f, 2.1f},
        {"absorption", {3, 2, 0, 2, 3}, 2, 2.0f, 1.0f, -1, 0, 1.5f, 2.5f, 1.0f},
        {"flat shoulders at the level", {0, 2, 2, 3, 2, 2, 0}, 3, 3.0f, 2.0f, 1, 0, 1.0f, 5.0f, 4.0f},
        {"peak below the level", {0, 1, 1, 0}, 1, 1.0f, 2.0f, 1, 0, 1.0f, 1.0f, 0.0f},
        {"marker position", {0, 1, 3, 1, 0}, 2, -999.0f, 1.5f, 1, 1, -999, -999, -999},
        {"position 999 is a position", {0, 1, 3, 1, 0}, 2, 999.0f, 1.5f, 1, 0, 1.25f, 2.75f, 1.5f},
        {"no channel below the level", {2, 3, 4, 3, 2}, 2, 2.0f, 1.0f, 1, 1, -999, -999, -999},
        {"peak channel outside", {0, 1, 3, 1, 0}, 5, 2.0f, 1.5f, 1, 1, -999, -999, -999},
    };
    for (const Case& c : cases) {
        // Zero cannot pass for -999, so the failing rows show that all three outputs are written.
        // An input position of -999 is itself the undefined marker, which is why that row fails on
        // the same spectrum as the first.
        float left = 0, right = 0, width = 0;
        int result = HalfLevelWidth(c.spectrum.data(), static_cast<int>(c.spectrum.size()), c.peak,
                                    c.position, c.level, c.sign, left, right, width);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_FLOAT_EQ(left, c.left) << c.what;
        EXPECT_FLOAT_EQ(right, c.right) << c.what;
        EXPECT_FLOAT_EQ(width, c.width) << c.what;
    }
}

// Distances from the level add up as positive amounts for either sign: 0.5 + 2.5 + 0.5 = 3.5 in
// the first row. Nulls are passed over, even at the start. With the whole cycle above the level,
// the two directions from the start must not count a channel twice, so three channels give 3. A
// start not beyond the level gives null although both its neighbours are.
TEST(SumBeyondLevel, EveryChannelCountsOnce) {
    struct Case {
        const char* what;
        std::vector<float> spectrum;
        int sign, start;
        float level, sum;
    } cases[] = {
        {"line around the start", {0, 1, 3, 1, 0}, 1, 2, 0.5f, 3.5f},
        {"single channel above", {0, 0, 2, 0}, 1, 2, 1.0f, 1.0f},
        {"whole cycle above", {2, 2, 2}, 1, 1, 1.0f, 3.0f},
        {"nulls skipped", {0, kNullValue, 3, 2, 0}, 1, 2, 1.0f, 3.0f},
        {"null start", {0, 2, kNullValue, 3, 0}, 1, 2, 1.0f, 3.0f},
        {"absorption", {5, 4, 1, 4, 5}, -1, 2, 4.5f, 4.5f},
        {"start wraps", {3, 0, 0, 2}, 1, 4, 1.0f, 3.0f},
        {"all at or below", {1, 0, 1}, 1, 1, 1.0f, kNullValue},
        {"start at the level", {5, 0, 5}, 1, 1, 1.0f, kNullValue},
        {"unknown sign", {5, 5, 5}, 0, 1, 1.0f, kNullValue},
    };
    for (const Case& c : cases) {
        float sum = 0;
        SumBeyondLevel(c.spectrum.data(), static_cast<int>(c.spectrum.size()), c.sign, c.start,
                       c.level, sum);
        EXPECT_FLOAT_EQ(sum, c.sum) << c.what;
    }
}

// The measures of a line do not depend on the scale of the spectrum: scaled by any factor
// that keeps it a float (here down to 1e-30 and up to values of 3e38 on either side of
// zero, whose differences and sums a float cannot hold), the line has the same position,
// crossings and width, and its height and flux scale by the factor.
TEST(CyclicPeakMeasures, AreTheSameAtEveryScale) {
    struct Line {
        const char* what;
        int mode, percent, count, sign;
        std::vector<float> spectrum;
    } const lines[] = {
        {"emission, percentage", 2, 50, 0, 1, {-9, -9, -8, -3, 9, 2, -7, -9, -9, -9}},
        {"emission, slope change", 1, 0, 1, 1, {-9, -8, -9, -6, 4, 9, 1, -5, -9, -8}},
        {"absorption across the seam", 2, 40, 0, -1, {-9, 2, 9, 9, 9, 9, 8, 4, -3}},
        {"the line of a plain spectrum", 2, 50, 0, 1, {0, 0, 1, 5, 10, 5, 1, 0}},
    };
    // result and width are the return codes of the peak and width routines, preset to -1 so that
    // an unfilled measure cannot pass for success; the width itself is span.
    struct Measure {
        int result = -1, width = -1;
        float position = 0, height = 0, left = 0, right = 0, span = 0, flux = 0, centre = 0, excess = 0;
    };
    const auto measure = [](const Line& l, float factor) {
        // The scaling works on a copy, because the same table entry is measured again with the
        // next factor.
        std::vector<float> s(l.spectrum), work(s.size());
        for (float& v : s) v *= factor;
        const int n = static_cast<int>(s.size());
        Measure m;
        float continuum = 0, half = 0;
        int32_t extreme = 0;
        m.result = AnalyseCyclicPeak(l.mode, l.percent, l.count, s.data(), work.data(), n, l.sign, m.position,
                                     m.height, extreme, continuum, half);
        m.width = HalfLevelWidth(s.data(), n, extreme, m.position, half, l.sign, m.left, m.right, m.span);
        SumBeyondLevel(s.data(), n, l.sign, extreme, continuum, m.flux);
        // The range may begin below 0: the absorption line has its minimum in channel 0 and asks
        // for channels -2 to 2.
        CyclicBarycentre(s.data(), n, extreme - 2, extreme + 2, continuum, m.centre, m.excess);
        return m;
    };
    // The tolerance is relative above 1 and absolute below it, so a place near 0 is not held to an
    // impossibly small difference.
    const auto same_place = [](float a, float b) { return std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::fabs(a)); };
    // A flux beyond the float range is an infinity (the writer makes it null and counts
    // it), never the largest float; a mean excess beyond it is null.
    const auto scaled = [](float value, float plain, double factor) {
        // The product is formed in double, where it cannot overflow: a plain value of 20 at factor
        // 3e37 is 6e38, beyond the largest float, so an infinity or a null is expected.
        if (std::fabs(plain * factor) > 3.4028234e38) return std::isinf(value) || value == kNullValue;
        return std::fabs(value / factor - plain) <= 1e-5 * std::fabs(plain);
    };
    for (const Line& l : lines) {
        const Measure plain = measure(l, 1.0f);
        // Without a valid reference the comparisons below would mean nothing, so the test stops
        // here.
        ASSERT_EQ(plain.result, 0) << l.what;
        ASSERT_EQ(plain.width, 0) << l.what;
        // The largest factor turns -9 and 9 into -2.97e38 and 2.97e38: both are still floats and
        // clear of the null near -3.1e38, but their difference of 5.94e38 is not a float.
        for (const float factor : {1e-30f, 3e37f, 3.3e37f}) {
            const Measure m = measure(l, factor);
            SCOPED_TRACE(testing::Message() << l.what << " x " << factor);
            ASSERT_EQ(m.result, 0);
            ASSERT_EQ(m.width, 0);
            EXPECT_TRUE(same_place(m.position, plain.position)) << m.position << " " << plain.position;
            EXPECT_TRUE(same_place(m.left, plain.left)) << m.left << " " << plain.left;
            EXPECT_TRUE(same_place(m.right, plain.right)) << m.right << " " << plain.right;
            EXPECT_TRUE(same_place(m.span, plain.span)) << m.span << " " << plain.span;
            EXPECT_TRUE(same_place(m.centre, plain.centre)) << m.centre << " " << plain.centre;
            EXPECT_TRUE(scaled(m.height, plain.height, factor)) << m.height;
            EXPECT_TRUE(scaled(m.flux, plain.flux, factor)) << m.flux;
            EXPECT_TRUE(scaled(m.excess, plain.excess, factor)) << m.excess;
        }
    }
}

// A shifted spectrum is CyclicLinearValue's channel by channel, to the bit, for every base
// channel (the runs on either side of the turn), whole and fractional shifts (exact in
// every k + shift, so that each channel has the same fraction), and values
// that are not usable on either side of a channel.
TEST(CyclicShiftSpectrum, EveryChannelIsTheLinearValueAtItsPlace) {
    // The fixed seed repeats the same random sequence on each run, so a failure can be reproduced.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-50.0f, 50.0f);
    const float special[] = {kNullValue, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -0.0f, 3.0e38f};
    // With one channel, a channel is its own neighbour on both sides.
    for (int n : {1, 2, 7, 8, 9, 17, 48}) {
        std::vector<float> in(static_cast<std::size_t>(n)), out(in.size());
        for (float& v : in) v = random() % 6 == 0 ? special[random() % 5] : value(random);
        // The shifts include negative ones and 100.5, which goes round even the longest cycle of
        // 48 twice.
        for (double shift : {0.0, 0.25, -0.5, 3.0, 3.75, -7.125, 46.96875, 100.5}) {
            CyclicShiftSpectrum(in.data(), out.data(), n, shift);
            // The bits are compared because a NaN is unequal to itself and -0.0 equals 0.0, so
            // comparing values would reject the one and miss the other.
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(out[static_cast<std::size_t>(k)]),
                          std::bit_cast<std::uint32_t>(CyclicLinearValue(in.data(), n, k + shift)))
                    << "n " << n << " shift " << shift << " channel " << k;
        }
    }
}

// A null never enters an interpolation under a weight above 1e-6; a smaller weight counts
// as zero, on either side, so a position on a channel (to rounding) reads it alone.
TEST(GuardedInterpolation, ANullUnderAWeightGivesNullAndATinyWeightCountsAsZero) {
    constexpr float N = kNullValue;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float v0, v1, weight, expected;
    } const cases[] = {
        {2.0f, 4.0f, 0.25f, 2.5f},   {2.0f, N, 0.25f, N},        {N, 4.0f, 0.25f, N},
        {2.0f, nan, 0.5f, N},        {2.0f, N, 1e-7f, 2.0f},     {2.0f, N, 1e-6f, 2.0f},
        {2.0f, N, 2e-6f, N},         {N, 4.0f, 1.0f - 1e-7f, 4.0f}, {N, 4.0f, 1.0f, 4.0f},
        {N, 4.0f, 0.0f, N},          {2.0f, 4.0f, 1e-7f, 2.0f},
    };
    // Exact equality matters: 2 + 2 * 1e-7 would round to the next float above 2, so the last row
    // shows that a tiny weight is dropped even between two usable values. A NaN comes out as the
    // null, not as a NaN.
    for (const Case& c : cases)
        EXPECT_EQ(GuardedLinearValue(c.v0, c.v1, c.weight), c.expected)
            << c.v0 << " " << c.v1 << " " << c.weight;
    // The cyclic reading and the whole-spectrum shift keep the same guard.
    const float spectrum[4] = {1.0f, N, 3.0f, 4.0f};
    // Channel 1 holds the null. 2.0000001 and 1.9999999 both read channel 2 alone, and 0.9999999
    // reads channel 1 alone, which is the null.
    EXPECT_EQ(CyclicLinearValue(spectrum, 4, 2.0000001), 3.0f);
    EXPECT_EQ(CyclicLinearValue(spectrum, 4, 0.9999999), N);
    EXPECT_EQ(CyclicLinearValue(spectrum, 4, 1.9999999), 3.0f);
    EXPECT_EQ(CyclicLinearValue(spectrum, 4, 2.5), 3.5f);
    EXPECT_EQ(CyclicLinearValue(spectrum, 4, 0.5), N);
    float out[4];
    // One full turn plus 1e-7 must return the spectrum unchanged, with the null still in channel 1
    // and not spread to channel 0.
    CyclicShiftSpectrum(spectrum, out, 4, 4.0000001);
    EXPECT_EQ(std::vector<float>(out, out + 4), std::vector<float>(spectrum, spectrum + 4));
}

}  // namespace
}  // namespace qnw
