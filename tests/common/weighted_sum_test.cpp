// Weighted spectrum sums: nulls take no part, the mean is the one a plain loop in double
// gives for every length (the vector loops have tails), and means beyond the float range
// or without weight end as the body expects.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/parameter_set.h"
#include "common/weighted_sum.h"
#include "tests/support/vector_paths.h"

namespace qnw {
namespace {

// Every test runs once per vector build the processor can run, to the same bits.
class SpectrumSum : public test::EveryVectorPath {};
QNW_FOR_EVERY_VECTOR_PATH(SpectrumSum);

TEST_P(SpectrumSum, NullsNaNsAndInfinitiesAddNeitherValueNorWeight) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    WeightedSpectrumSum sum(5);
    sum.Add(std::vector<float>{1.0f, kNullValue, 4.0f, kNullThreshold, nan}, 1.0);
    sum.Add(std::vector<float>{3.0f, 6.0f, -inf, kNullValue, 2.0f}, 3.0);
    sum.Add(std::vector<float>{inf, inf, inf, inf, inf}, 2.0);
    std::vector<float> out(5, 99.0f);
    sum.Finish(out);
    // The threshold itself counts as null, as the data loops have it.
    EXPECT_EQ(out, (std::vector<float>{2.5f, 6.0f, 4.0f, kNullValue, 2.0f}));
    EXPECT_EQ(std::vector<double>(sum.Weights().begin(), sum.Weights().end()),
              (std::vector<double>{4.0, 3.0, 1.0, 0.0, 3.0}));

    const std::vector<float> own{7.0f, 7.0f, 7.0f, 8.0f, 7.0f};
    sum.Finish(out, own);  // the input's value where no tap had one
    EXPECT_EQ(out[3], 8.0f);
    EXPECT_EQ(out[0], 2.5f);
}

TEST_P(SpectrumSum, AbsentNeighbourAndZeroWeightAddNothing) {
    WeightedSpectrumSum sum(2);
    sum.Add({}, 5.0);
    sum.Add(std::vector<float>{7.0f, 1.0f}, 0.0);
    sum.Add(std::vector<float>{2.0f, 4.0f}, -2.0);  // sharpening kernels weigh negatively
    std::vector<float> out(2);
    sum.Finish(out);
    EXPECT_EQ(out, (std::vector<float>{2.0f, 4.0f}));
    sum.Clear();
    sum.Finish(out);
    EXPECT_EQ(out, (std::vector<float>{kNullValue, kNullValue}));
}

// No clamp: a mean beyond the float range is an infinity, which the writer turns into a
// counted null; a mean that fits is rounded once, however large its sums were.
TEST_P(SpectrumSum, MeansBeyondTheFloatRangeAreInfinitiesNeverTheLargestFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    WeightedSpectrumSum sum(5);
    sum.Add(std::vector<float>{FLT_MAX, -2.9e38f, 1.0f, 3e38f, 1e38f}, 1.0);
    sum.Add(std::vector<float>{FLT_MAX, -2.9e38f, 1.0f, 3e38f, 0.0f}, 1.0);
    // weights 0.5: means of 4e38, -1.2e39, 1, 3e38 (its sums past 6e38 on the way) and 2e38
    sum.Add(std::vector<float>{1e30f, 1e30f, 1.0f, 3e38f, 0.0f}, -1.5);
    std::vector<float> out(5);
    sum.Finish(out);
    EXPECT_EQ(out, (std::vector<float>{inf, -inf, 1.0f, 3e38f, 2e38f}));
    std::vector<float> got(5);
    const std::vector<float> a{FLT_MAX, -2.9e38f, 1.0f, 3e38f, 1e38f}, b{FLT_MAX, -2.9e38f, 1.0f, 3e38f, 0.0f},
        c{1e30f, 1e30f, 1.0f, 3e38f, 0.0f};
    const std::vector<const float*> taps{a.data(), b.data(), c.data()};
    MeanOfTaps(taps, std::vector<double>{1.0, 1.0, -1.5}, {}, got);
    EXPECT_EQ(got, out);
}

TEST_P(SpectrumSum, PartialSumsCarryTheirWeightsAndInfinitiesTakeNoPart) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<double> sums(3, 0.0), weights(3, 0.0);
    AccumulateSpectrum(std::vector<float>{2.0f, inf, kNullValue}, 1.0, sums, weights);
    AccumulateSpectrum(std::vector<float>{4.0f, -inf, 5.0f}, -0.5, sums, weights);
    std::vector<double> total(3, 0.0), totalWeights(3, 0.0);
    AccumulateSums(sums, weights, 2.0, total, totalWeights);  // a column counted twice
    AccumulateSums(sums, weights, 1.0, total, totalWeights);
    EXPECT_EQ(totalWeights, (std::vector<double>{1.5, 0.0, -1.5}));
    std::vector<float> out(3);
    FinishSpectrum(total, totalWeights, out);
    // An infinity is no value: its channel has no weight, so it ends null, not NaN.
    EXPECT_EQ(out, (std::vector<float>{0.0f, kNullValue, 5.0f}));
}

TEST_P(SpectrumSum, EveryLengthGivesThePlainLoopsMeanBitForBit) {
    std::mt19937 random(17);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    std::uniform_real_distribution<double> weight(-1.0, 3.0);
    for (std::size_t n = 0; n <= 70; ++n) {
        std::vector<double> sums(n, 0.0), weights(n, 0.0);
        WeightedSpectrumSum sum(n);
        for (int tap = 0; tap < 9; ++tap) {
            std::vector<float> s(n);
            for (float& v : s) v = random() % 5 == 0 ? kNullValue : value(random);
            const double w = weight(random);
            sum.Add(s, w);
            for (std::size_t k = 0; k < n; ++k) {
                if (s[k] > kNullThreshold) {
                    sums[k] += w * static_cast<double>(s[k]);
                    weights[k] += w;
                }
            }
        }
        std::vector<float> out(n);
        sum.Finish(out);
        for (std::size_t k = 0; k < n; ++k) {
            const float want = weights[k] == 0.0 ? kNullValue : static_cast<float>(sums[k] / weights[k]);
            ASSERT_EQ(out[k], want) << "length " << n << " channel " << k;
        }
    }
}

std::vector<std::uint32_t> Bits(const std::vector<float>& v) {
    std::vector<std::uint32_t> bits;
    for (float x : v) bits.push_back(std::bit_cast<std::uint32_t>(x));
    return bits;
}

std::vector<std::uint64_t> Bits(std::span<const double> v) {
    std::vector<std::uint64_t> bits;
    for (double x : v) bits.push_back(std::bit_cast<std::uint64_t>(x));
    return bits;
}

// The one-pass sums over many taps against the tap-by-tap sums, bit for bit, on every
// length (the vector steps have tails) and on the values that test the selects: nulls,
// NaNs, infinities, negative zeros, means beyond the float range, negative weights.
TEST_P(SpectrumSum, OnePassSumsGiveTheTapByTapBits) {
    std::mt19937 random(29);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    std::uniform_real_distribution<double> weight(-1.0, 3.0);
    const float inf = std::numeric_limits<float>::infinity();
    const float special[] = {kNullValue, kNullThreshold, std::numeric_limits<float>::quiet_NaN(), inf,
                             -inf, -0.0f, 0.0f, FLT_MAX, -FLT_MAX};
    for (std::size_t n = 0; n <= 41; ++n) {
        for (std::size_t taps : {0u, 1u, 3u, 9u}) {
            std::vector<std::vector<float>> inputs(taps, std::vector<float>(n));
            std::vector<const float*> pointers;
            std::vector<double> weights;
            WeightedSpectrumSum sum(n);
            for (auto& in : inputs) {
                for (float& v : in) v = random() % 4 == 0 ? special[random() % 9] : value(random);
                weights.push_back(random() % 7 == 0 ? 1.0 : weight(random));
                if (weights.back() == 0.0) weights.back() = 0.5;
                pointers.push_back(in.data());
                sum.Add(in, weights.back());
            }
            std::vector<double> sums(n, 7.0), sumWeights(n, 7.0);
            SumOfTaps(pointers, weights, sums, sumWeights);
            ASSERT_EQ(Bits(sums), Bits(sum.Sums())) << n << " " << taps;
            ASSERT_EQ(Bits(sumWeights), Bits(sum.Weights())) << n << " " << taps;

            std::vector<float> own(n), want(n), got(n, 5.0f);
            for (float& v : own) v = value(random);
            sum.Finish(want);
            MeanOfTaps(pointers, weights, {}, got);
            ASSERT_EQ(Bits(got), Bits(want)) << n << " " << taps;
            sum.Finish(want, own);
            MeanOfTaps(pointers, weights, own, got);
            ASSERT_EQ(Bits(got), Bits(want)) << n << " " << taps;

            // The same sums carried further, as a separable kernel's second pass does.
            std::vector<double> carried(n, 0.0), carriedWeights(n, 0.0);
            const std::vector<double> partWeights{1.0, 2.0, 0.25};
            std::vector<const double*> partSums, partSumWeights;
            for (double m : partWeights) {
                AccumulateSums(sum.Sums(), sum.Weights(), m, carried, carriedWeights);
                partSums.push_back(sum.Sums().data());
                partSumWeights.push_back(sum.Weights().data());
            }
            FinishSpectrum(carried, carriedWeights, own, want);
            MeanOfSums(partSums, partSumWeights, partWeights, own, got);
            ASSERT_EQ(Bits(got), Bits(want)) << n << " " << taps;
        }
    }
}

// The limit narrows the builds the loops may take, never widens them past the processor's.
TEST(VectorPathLimit, NarrowsButNeverWidensTheProcessorsBuild) {
    const test::ScopedVectorPath keep(VectorPathLimit());
    const VectorPath widest = WidestVectorPath();
    for (VectorPath limit : {VectorPath::kScalar, VectorPath::kAvx2, VectorPath::kAvx512}) {
        SetVectorPathLimit(limit);
        EXPECT_EQ(HasAvx2(), limit >= VectorPath::kAvx2 && widest >= VectorPath::kAvx2) << VectorPathName(limit);
        EXPECT_EQ(HasAvx512(), limit >= VectorPath::kAvx512 && widest >= VectorPath::kAvx512)
            << VectorPathName(limit);
    }
}

}  // namespace
}  // namespace qnw
