/*
 * Checks the numeric helpers for rounding, angles, statistics, sorting, polynomial fits, line
 * profiles, clipping and extremes. The tests share only the constants below, so they can run in
 * any order. Two concerns keep coming back: what happens to input that is no usable number (null,
 * NaN, infinity, nothing at all), and which answer is given at a tie or a border. Exact comparison
 * is used where the result must not vary by a single bit, and a tolerance where rounding in the
 * arithmetic is expected.
 */
#include "common/numerics.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/parameter_set.h"

namespace qnw {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = 3.14159265358979;

// Ties are what sets this rounding apart: 1.5 gives 1, where both std::round and rounding to even
// give 2. Anything past the half goes to the nearest integer as usual, so 1.500001 gives 2 and
// -2.7 gives -3.
TEST(RoundToInt, ExactHalvesGoTowardZero) {
    struct Case {
        float value;
        int32_t expected;
    };
    for (const Case& c : std::vector<Case>{{0.5f, 0},
                                           {-0.5f, 0},
                                           {1.5f, 1},
                                           {-1.5f, -1},
                                           {2.5f, 2},
                                           {-2.5f, -2},
                                           {-2.7f, -3},
                                           {2.51f, 3},
                                           {1.500001f, 2},
                                           {-1.500001f, -2},
                                           {0.0f, 0},
                                           {0.49999997f, 0},
                                           {7.0f, 7},
                                           {-7.0f, -7},
                                           {2147483520.0f, 2147483520}}) {
        // Two inputs guard the edges of float. 0.49999997 is the float just below one half, and
        // adding 0.5 to it in float arithmetic rounds to 1, so a plain add-and-truncate would
        // fail. 2147483520 is the largest float that still fits an int32.
        EXPECT_EQ(RoundToInt(c.value), c.expected) << c.value;
    }
}

// Converting a float outside the int32 range is undefined in C++, so the limits have to be tested
// before the cast. The null value lies far below the range and therefore ends at the minimum,
// while NaN, which has no side, gives 0.
TEST(RoundToInt, NullsNaNAndOutOfRangeSaturate) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(RoundToInt(kNullValue), kMin);
    EXPECT_EQ(RoundToInt(-kInf), kMin);
    EXPECT_EQ(RoundToInt(-3e9f), kMin);
    EXPECT_EQ(RoundToInt(-2147483648.0f), kMin);
    // 2147483648 is one more than the largest int32, so it saturates, whereas its negative is
    // exactly the minimum.
    EXPECT_EQ(RoundToInt(2147483648.0f), kMax);
    EXPECT_EQ(RoundToInt(3e9f), kMax);
    EXPECT_EQ(RoundToInt(kInf), kMax);
    EXPECT_EQ(RoundToInt(kNaN), 0);
}

TEST(NormalizeAngle, BringsEveryFiniteAngleIntoOneTurn) {
    // At 1e30 neighbouring floats lie much further apart than one turn, so a loop that subtracts a
    // turn at a time would never end. These starts make sure the reduction gets there in another
    // way.
    for (float start : {-1.0f, 0.0f, 3.0f, 7.0f, -20.0f, 100.0f, 6000.0f, -6000.0f, 1e6f, -1e7f,
                        1e30f, -3e38f, std::numeric_limits<float>::max()}) {
        float angle = start;
        NormalizeAngle(angle);
        EXPECT_GE(angle, 0.0f) << start;
        // The upper end is included: a tiny negative angle plus one turn can round to the float of
        // a full turn.
        EXPECT_LE(angle, static_cast<float>(kTwoPi) + 1e-6f) << start;
        // The remainder is the distance to the nearest whole number of turns, so a value near 0
        // proves that only whole turns were added. Large starts are left out because the float
        // difference is too coarse: near 6000 its steps are about 0.0005, wider than the
        // tolerance.
        if (std::fabs(start) < 1000.0f) {
            EXPECT_NEAR(std::remainder(angle - start, kTwoPi), 0.0, 1e-4) << start;
        }
    }
    float angle = -1.0f;
    NormalizeAngle(angle);
    EXPECT_FLOAT_EQ(angle, static_cast<float>(kTwoPi - 1.0));
}

// No number of turns brings these into range, so the call must return and leave the argument as it
// was.
TEST(NormalizeAngle, NonFiniteAngleIsLeftAlone) {
    float angle = kNaN;
    NormalizeAngle(angle);
    EXPECT_TRUE(std::isnan(angle));
    angle = kInf;
    NormalizeAngle(angle);
    EXPECT_EQ(angle, kInf);
}

// The mean of nothing is no number: no usable value gives no result at all.
TEST(MeanAndSigma, CountsTheValuesAndGivesNothingForNone) {
    EXPECT_FALSE(MeanAndSigma({}).has_value());
    constexpr float inf = std::numeric_limits<float>::infinity();
    // -3.3e38 counts as a null here, as -3.05e38 does in the MinMaxWithPos test, so nulls are not
    // recognised by equality with one value.
    const std::array<float, 4> none{kNullValue, -3.3e38f, inf, std::numeric_limits<float>::quiet_NaN()};
    EXPECT_FALSE(MeanAndSigma(none).has_value());

    const std::array<float, 1> one{4.25f};
    auto m = MeanAndSigma(one);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->count, 1u);
    EXPECT_EQ(m->mean, 4.25f);
    // A single value has no spread. It must give 0, since dividing by count minus one would be
    // 0/0.
    EXPECT_EQ(m->sigma, 0.0f);

    const std::array<float, 2> equal{3.0f, 3.0f};
    m = MeanAndSigma(equal);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->count, 2u);
    EXPECT_EQ(m->mean, 3.0f);
    EXPECT_EQ(m->sigma, 0.0f);

    const std::array<float, 4> four{1.0f, 2.0f, 3.0f, 4.0f};
    m = MeanAndSigma(four);
    ASSERT_TRUE(m.has_value());
    EXPECT_FLOAT_EQ(m->mean, 2.5f);
    // Sigma divides by count minus one: the squared deviations 2.25, 0.25, 0.25 and 2.25 add up to
    // 5, and 5/3 under the root gives about 1.291.
    EXPECT_FLOAT_EQ(m->sigma, static_cast<float>(std::sqrt(5.0 / 3.0)));
}

// Values without a value (nulls, NaN, infinities) take no part, and the count is of those
// that do: the result is that of the usable values alone, to the bit.
TEST(MeanAndSigma, LeavesOutWhatIsNoValue) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::array<float, 8> mixed{1.1f, kNullValue, 2.3f, nan, 3.7f, inf, -inf, 4.9f};
    const std::array<float, 4> clean{1.1f, 2.3f, 3.7f, 4.9f};
    const auto m = MeanAndSigma(mixed), c = MeanAndSigma(clean);
    ASSERT_TRUE(m.has_value() && c.has_value());
    EXPECT_EQ(m->count, 4u);
    // Exact equality holds only if unusable values are dropped before any arithmetic and the
    // others are added in the same order.
    EXPECT_EQ(m->mean, c->mean);
    EXPECT_EQ(m->sigma, c->sigma);

    const std::array<float, 3> one{kNullValue, 4.25f, nan};
    const auto o = MeanAndSigma(one);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->count, 1u);
    EXPECT_EQ(o->mean, 4.25f);
    EXPECT_EQ(o->sigma, 0.0f);
}

// With large equal values, rounding can push a difference of sums slightly below zero, and its
// square root would be NaN. Sigma may come out a little above 0, but has to stay a number.
TEST(MeanAndSigma, NearlyEqualLargeValuesGiveZeroNotNaN) {
    const std::vector<float> values(7, 123456.7f);
    const auto m = MeanAndSigma(values);
    ASSERT_TRUE(m.has_value());
    EXPECT_FLOAT_EQ(m->mean, 123456.7f);
    EXPECT_FALSE(std::isnan(m->sigma));
    EXPECT_GE(m->sigma, 0.0f);
    EXPECT_LT(m->sigma, 0.01f);
}

TEST(SortFloats, SortsEitherWayAndIgnoresOtherDirections) {
    const std::vector<float> start{3.0f, -1.0f, 2.0f, 3.0f, 0.5f};
    std::vector<float> values = start;
    SortFloats(values, 1);
    EXPECT_EQ(values, (std::vector<float>{-1.0f, 0.5f, 2.0f, 3.0f, 3.0f}));
    SortFloats(values, -1);
    EXPECT_EQ(values, (std::vector<float>{3.0f, 3.0f, 2.0f, 0.5f, -1.0f}));
    // Directions other than 1 and -1 leave the order untouched; the sign alone does not decide, as
    // 2 and -2 show.
    for (int direction : {0, 2, -2}) {
        values.assign(start.begin(), start.end());  // not `=`: GCC 12 at -O3 warns falsely on it
        SortFloats(values, direction);
        EXPECT_EQ(values, start) << direction;
    }
    std::vector<float> empty;
    // Nothing to compare: the call only has to return on an empty range.
    SortFloats(empty, 1);
}

TEST(FitPolynomial, RecoversExactCurves) {
    // The output may be longer than the number of coefficients asked for; the fits below use 3, 2
    // and 4 of these ten places.
    std::array<float, 10> c{};
    // Parabola y = 2 - 3x + 0.5x^2 through three points, unit weights.
    const std::array<float, 3> px{-1.0f, 2.0f, 4.0f};
    std::array<float, 3> py{};
    // Gives y = 5.5, -2 and -2 at x = -1, 2 and 4.
    for (int i = 0; i < 3; ++i) py[i] = 2.0f - 3.0f * px[i] + 0.5f * px[i] * px[i];
    const std::array<float, 3> ones{1.0f, 1.0f, 1.0f};
    // Three points fix three coefficients, so the curve passes through all of them. Coefficients
    // come back with the constant term first.
    ASSERT_EQ(FitPolynomial(px, py, ones, 3, c), FitStatus::kOk);
    EXPECT_NEAR(c[0], 2.0f, 1e-5);
    EXPECT_NEAR(c[1], -3.0f, 1e-5);
    EXPECT_NEAR(c[2], 0.5f, 1e-5);

    // The line through two points.
    const std::array<float, 2> lx{1.0f, 3.0f}, ly{5.0f, 9.0f}, lw{1.0f, 1.0f};
    // The slope is (9 - 5) / (3 - 1) = 2 and the constant 5 - 2 * 1 = 3.
    ASSERT_EQ(FitPolynomial(lx, ly, lw, 2, c), FitStatus::kOk);
    EXPECT_NEAR(c[0], 3.0f, 1e-5);
    EXPECT_NEAR(c[1], 2.0f, 1e-5);

    // More points than coefficients, on a cubic, with uneven weights: still exact.
    std::vector<float> x, y, w;
    for (int i = 0; i < 8; ++i) {
        const float v = static_cast<float>(i) * 0.5f;
        x.push_back(v);
        y.push_back(1.0f + 0.25f * v - 2.0f * v * v + 0.125f * v * v * v);
        // The weights cycle through 1, 2 and 3. As every point lies on the cubic up to rounding,
        // they must not shift the result.
        w.push_back(1.0f + static_cast<float>(i % 3));
    }
    ASSERT_EQ(FitPolynomial(x, y, w, 4, c), FitStatus::kOk);
    EXPECT_NEAR(c[0], 1.0f, 1e-4);
    EXPECT_NEAR(c[1], 0.25f, 1e-4);
    EXPECT_NEAR(c[2], -2.0f, 1e-4);
    EXPECT_NEAR(c[3], 0.125f, 1e-4);
}

TEST(FitPolynomial, IsTheWeightedLeastSquaresLine) {
    // Points (0,0), (1,1), (2,0): the unweighted line is y = 1/3; weighting the middle point
    // 4 times gives mean y 4/6 and still zero slope. Points of weight 0 do not count.
    const std::array<float, 4> x{0.0f, 1.0f, 2.0f, 50.0f};
    const std::array<float, 4> y{0.0f, 1.0f, 0.0f, 1000.0f};
    std::array<float, 2> c{};
    const std::array<float, 4> plain{1.0f, 1.0f, 1.0f, 0.0f};
    ASSERT_EQ(FitPolynomial(x, y, plain, 2, c), FitStatus::kOk);
    EXPECT_NEAR(c[0], 1.0f / 3.0f, 1e-6);
    EXPECT_NEAR(c[1], 0.0f, 1e-6);
    const std::array<float, 4> weighted{1.0f, 4.0f, 1.0f, 0.0f};
    ASSERT_EQ(FitPolynomial(x, y, weighted, 2, c), FitStatus::kOk);
    // The weights sum to 6 and the weighted y to 4; the points lie evenly around x = 1, so the
    // slope stays 0.
    EXPECT_NEAR(c[0], 4.0f / 6.0f, 1e-6);
    EXPECT_NEAR(c[1], 0.0f, 1e-6);
}

TEST(FitPolynomial, StaysAccurateFarFromTheOrigin) {
    // Pixel positions far from 0 make the power sums span many orders of magnitude.
    const std::array<float, 4> x{100.0f, 101.0f, 103.0f, 104.0f};
    std::array<float, 4> y{};
    for (int i = 0; i < 4; ++i) {
        const double d = x[i] - 100.0;
        y[i] = static_cast<float>(5.0 + 0.01 * d * d);
    }
    const std::array<float, 4> ones{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 3> c{};
    ASSERT_EQ(FitPolynomial(x, y, ones, 3, c), FitStatus::kOk);
    for (int i = 0; i < 4; ++i) {
        // Evaluated in double because large terms cancel: the coefficients are near 105, -2 and
        // 0.01, so at x = 104 the sum is 105 - 208 + 108.16 = 5.16. Float steps would add an error
        // of their own to the one being measured.
        const double at = c[0] + x[i] * (static_cast<double>(c[1]) + x[i] * static_cast<double>(c[2]));
        EXPECT_NEAR(at, y[i], 1e-3) << i;
    }
}

TEST(FitPolynomial, ReportsSingularSystemsAndZeroesTheCoefficients) {
    const std::array<float, 4> x{1.0f, 1.0f, 2.0f, 2.0f};
    const std::array<float, 4> y{1.0f, 1.5f, 3.0f, 3.5f};
    const std::array<float, 4> ones{1.0f, 1.0f, 1.0f, 1.0f};
    // The sevens make the clearing visible: a singular system must return zeros, not leave old
    // coefficients behind.
    std::array<float, 3> c{7.0f, 7.0f, 7.0f};
    EXPECT_EQ(FitPolynomial(x, y, ones, 3, c), FitStatus::kSingular);  // 2 distinct x
    EXPECT_EQ(c, (std::array<float, 3>{}));

    // Dependence that shows only through rounding: two distinct x that are not binary.
    const std::array<float, 6> rx{0.1f, 0.7f, 0.1f, 0.7f, 0.1f, 0.7f};
    const std::array<float, 6> ry{1.0f, 2.0f, 1.1f, 2.1f, 0.9f, 1.9f};
    const std::array<float, 6> rw{1.0f, 0.3f, 2.0f, 1.0f, 1.0f, 0.7f};
    // In exact arithmetic this system is singular too, but rounding can leave a tiny nonzero
    // remainder, so a test against exactly 0 would not be enough. The next call uses the same
    // points for a line and must still succeed, which keeps the threshold from being too strict.
    EXPECT_EQ(FitPolynomial(rx, ry, rw, 3, c), FitStatus::kSingular);
    EXPECT_EQ(FitPolynomial(rx, ry, rw, 2, c), FitStatus::kOk);

    const std::array<float, 4> zero{};
    // Weights that are all zero leave no points at all. Like empty input, this counts as singular
    // and not as invalid arguments.
    EXPECT_EQ(FitPolynomial(x, y, zero, 2, c), FitStatus::kSingular);
    EXPECT_EQ(FitPolynomial({}, {}, {}, 1, c), FitStatus::kSingular);

    const std::array<float, 4> bad{1.0f, kNaN, 2.0f, 3.0f};
    // A NaN among the positions is reported through the status and does not spread into the
    // coefficients unnoticed.
    EXPECT_EQ(FitPolynomial(bad, y, ones, 2, c), FitStatus::kSingular);
}

TEST(FitPolynomial, RefusesBadArgumentsWithoutWriting) {
    std::vector<float> x(12), y(12), w(12, 1.0f);
    for (int i = 0; i < 12; ++i) x[i] = y[i] = static_cast<float>(i);
    std::array<float, 12> c{};
    // Nine marks untouched memory. A refused call must not write at all, unlike a singular one,
    // which clears the coefficients.
    c.fill(9.0f);
    EXPECT_EQ(FitPolynomial(x, y, w, 11, c), FitStatus::kTooManyCoefficients);
    EXPECT_EQ(FitPolynomial(x, y, w, 0, c), FitStatus::kInvalidArguments);
    // Fewer weights than points is refused, and so, below, is an output with room for 2
    // coefficients when 3 are asked for.
    EXPECT_EQ(FitPolynomial(x, y, std::span<const float>(w).first(5), 2, c),
              FitStatus::kInvalidArguments);
    EXPECT_EQ(FitPolynomial(x, y, w, 3, std::span<float>(c).first(2)),
              FitStatus::kInvalidArguments);
    for (float v : c) EXPECT_EQ(v, 9.0f);
    // Here x runs from 0 to 11 and the power sums reach 11^18, about 5.6e18. So wide a range must
    // still not be taken for a singular system.
    EXPECT_EQ(FitPolynomial(x, y, w, 10, c), FitStatus::kOk);  // ten is the most allowed
}

TEST(EvalPolynomial, HornerFromTheTop) {
    const std::array<float, 3> c{1.0f, 2.0f, 3.0f};
    // The constant comes first, matching what FitPolynomial returns: 1 + 2 * 2 + 3 * 4 = 17. An
    // empty list gives 0.
    EXPECT_FLOAT_EQ(EvalPolynomial(2.0f, c), 17.0f);
    EXPECT_FLOAT_EQ(EvalPolynomial(-1.0f, c), 2.0f);
    EXPECT_EQ(EvalPolynomial(5.0f, {}), 0.0f);
}

TEST(LineProfiles, UnitAreaAndZeroWidth) {
    // A zero width would divide by zero, so the profile is defined as 0 everywhere, even at its
    // centre.
    EXPECT_EQ(LorentzProfile(3.0f, 3.0f, 0.0f), 0.0);
    EXPECT_EQ(LorentzProfile(4.0f, 3.0f, 0.0f), 0.0);
    EXPECT_EQ(GaussProfile(3.0f, 3.0f, 0.0f), 0.0);
    EXPECT_EQ(GaussProfile(4.0f, 3.0f, 0.0f), 0.0);

    // The third argument is the full width at half maximum. A width of 2.35482 corresponds to a
    // sigma of 1, whose peak is 1/sqrt(2 pi) = 0.39894; the Lorentz peak is 2 / (pi * width), so
    // 1/pi for a width of 2.
    EXPECT_NEAR(GaussProfile(1.0f, 1.0f, 2.35482f), 0.39894228, 1e-7);
    EXPECT_NEAR(LorentzProfile(1.0f, 1.0f, 2.0f), 1.0 / kPi, 1e-9);
    // Half maximum at half the full width.
    EXPECT_NEAR(GaussProfile(2.0f, 1.0f, 2.0f), 0.5 * GaussProfile(1.0f, 1.0f, 2.0f), 1e-6);
    EXPECT_NEAR(LorentzProfile(2.0f, 1.0f, 2.0f), 0.5 * LorentzProfile(1.0f, 1.0f, 2.0f), 1e-9);

    double gaussArea = 0.0;
    // The sum spans -40 to 40, more than 30 sigma to each side, so nothing measurable is cut off.
    // A Lorentz profile of this width would lose about 2 percent in its long tails and could not
    // meet the tolerance.
    for (int i = -4000; i <= 4000; ++i) gaussArea += GaussProfile(i * 0.01f, 0.0f, 3.0f) * 0.01;
    EXPECT_NEAR(gaussArea, 1.0, 1e-6);
}

TEST(SinCos, IsNearlyMinusSinAndMinusCos) {
    for (float a : {0.0f, 0.3f, 1.0f, 2.5f, -1.2f, 6.0f}) {
        float first = 0.0f, second = 0.0f;
        // Both results are negated, sine first. A caller that takes them for the plain sine and
        // cosine points the opposite way.
        SinCos(a, first, second);
        EXPECT_NEAR(first, -std::sin(a), 1e-5) << a;
        EXPECT_NEAR(second, -std::cos(a), 1e-5) << a;
    }
}

// Angle 0 points along negative y and grows through negative x, then positive y, then positive x.
// This is the inverse of SinCos: the direction for angle a is (-sin a, -cos a).
TEST(PolarAngle, ImageDirections) {
    struct Case {
        float x, y;
        double expected;
    };
    for (const Case& c : std::vector<Case>{{0.0f, 0.0f, 0.0},
                                           {0.0f, -1.0f, 0.0},
                                           {-1.0f, 0.0f, kPi / 2},
                                           {0.0f, 1.0f, kPi},
                                           {1.0f, 0.0f, 3 * kPi / 2},
                                           {-1.0f, -1.0f, kPi / 4},
                                           {1.0f, 1.0f, 5 * kPi / 4}}) {
        EXPECT_NEAR(PolarAngle(c.x, c.y), c.expected, 1e-6) << c.x << "," << c.y;
    }
    // The origin has no direction; it must give exactly 0 and no NaN.
    EXPECT_EQ(PolarAngle(0.0f, 0.0f), 0.0f);
    for (int i = 0; i < 64; ++i) {
        const double t = i * kTwoPi / 64;
        const float angle = PolarAngle(static_cast<float>(std::cos(t)),
                                       static_cast<float>(std::sin(t)));
        EXPECT_GE(angle, 0.0f);
        EXPECT_LE(angle, static_cast<float>(kTwoPi));
    }
}

// A result of 0 means that some part is visible, even a single point on the border; 1 means
// nothing is, and all four coordinates become -9999. The end points keep their order, so a segment
// running right to left stays that way.
TEST(ClipSegmentToRect, CutsAtTheBorder) {
    struct Case {
        std::array<int32_t, 4> in;
        int32_t result;
        std::array<int32_t, 4> out;
    };
    // Rectangle 0..100 x 0..100.
    for (const Case& c : std::vector<Case>{
             {{10, 10, 50, 50}, 0, {10, 10, 50, 50}},            // inside: unchanged
             {{200, 200, 300, 250}, 1, {-9999, -9999, -9999, -9999}},
             {{-50, 60, 60, 170}, 1, {-9999, -9999, -9999, -9999}},  // passes the corner
             {{50, 50, 150, 50}, 0, {50, 50, 100, 50}},          // beyond the right edge
             {{-50, 20, 150, 20}, 0, {0, 20, 100, 20}},          // through, left to right
             {{150, 20, -50, 20}, 0, {100, 20, 0, 20}},          // through, right to left
             {{-10, -10, 110, 110}, 0, {0, 0, 100, 100}},        // diagonal through corners
             {{-10, 150, 150, -10}, 0, {40, 100, 100, 40}},      // enters top, leaves right
             {{50, -10, 50, 200}, 0, {50, 0, 50, 100}},          // vertical, bottom to top
             {{150, 50, 50, 150}, 0, {100, 100, 100, 100}},      // touches the corner only
             {{5, 0, 500, 0}, 0, {5, 0, 100, 0}},                // along the bottom edge
             {{0, 5, 0, 500}, 0, {0, 5, 0, 100}}}) {             // along the left edge
        // The end points are changed in place, so the call works on a copy and the case keeps its
        // input for the failure message.
        std::array<int32_t, 4> p = c.in;
        EXPECT_EQ(ClipSegmentToRect(p[0], p[1], p[2], p[3], 0, 0, 100, 100), c.result)
            << c.in[0] << "," << c.in[1] << " " << c.in[2] << "," << c.in[3];
        EXPECT_EQ(p, c.out) << c.in[0] << "," << c.in[1] << " " << c.in[2] << "," << c.in[3];
    }
}

// Positions count the skipped values too. In the first case the minimum 1 stands at 2 and 4 and
// the maximum 5 at 3 and 6, and the earlier one is reported each time.
TEST(MinMaxWithPos, FirstExtremesWinAndNullsAreSkipped) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        std::vector<float> values;
        int32_t lo, hi;  // -1: no extremes at all
    } cases[] = {
        {"nulls, NaN and infinities skipped", {3.0f, kNullValue, 1.0f, 5.0f, 1.0f, kNaN, 5.0f, inf, -inf}, 2, 3},
        // Values beyond any guess of a starting extreme are extremes like the others.
        {"near the float range", {3.0e38f, 2.0e38f}, 1, 0},
        {"constant", {2.0f, 2.0f, 2.0f}, 0, 0},
        // No usable value has no extremes: not those of position 0.
        {"only nulls", {kNullValue, kNullValue, -3.05e38f}, -1, -1},
        {"empty", {}, -1, -1},
    };
    for (const auto& c : cases) {
        const std::optional<ExtremePositions> e = MinMaxWithPos(c.values);
        // A mismatch ends the test here, and the next line skips cases without extremes, so the
        // optional is never read while empty.
        ASSERT_EQ(e.has_value(), c.lo >= 0) << c.what;
        if (!e) continue;
        EXPECT_EQ(e->min, c.lo) << c.what;
        EXPECT_EQ(e->max, c.hi) << c.what;
    }
}

}  // namespace
}  // namespace qnw
