// The lens-array routines: line finding on hand-made profiles and on sampled Gaussians,
// the rotation, and the two counts that size the tables of the TIGER cube.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "instruments/lens_array_routines.h"
#include "instruments/pytheas_cube.h"
#include "instruments/tiger_cube.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

TEST(FindProfileLines, RunsAboveTheLevelPlacedAtTheirBarycentre) {
    struct Case {
        const char* what;
        std::vector<float> profile;
        int first, last;
        float level;
        std::vector<float> positions;
    } cases[] = {
        // b = 1, run 1..4 -> weights 0, 2, 2, 0 at j 0..3: S1/S0 = 1.5.
        {"a symmetric line", {0, 0, 2, 2, 0, 0}, 0, 5, 0.0f, {2.5f}},
        {"two lines apart", {0, 4, 0, 0, 3, 0}, 0, 5, 0.0f, {1.0f, 4.0f}},
        {"touching lines are one", {0, 4, 1, 4, 0}, 0, 4, 0.0f, {2.0f}},
        {"a line open at last is dropped", {0, 4, 0, 0, 3, 3}, 0, 5, 0.0f, {1.0f}},
        {"scan limited to first..last", {0, 4, 0, 0, 3, 0, 0}, 2, 6, 0.0f, {4.0f}},
        {"a line at index 0 starts at 0", {5, 0, 0}, 0, 2, 0.0f, {0.0f}},
        // At level 5 the end samples (1 and 2) weigh nothing: only 9 and 9 count.
        {"samples at or below the level weigh nothing", {1, 9, 9, 2, 0}, 0, 4, 5.0f, {1.5f}},
        {"nothing above the level", {1, 2, 3}, 0, 2, 3.0f, {}},
    };
    for (const Case& c : cases) {
        const std::vector<ProfileLine> lines = FindProfileLines(c.profile, c.first, c.last, c.level);
        ASSERT_EQ(lines.size(), c.positions.size()) << c.what;
        for (std::size_t k = 0; k < lines.size(); ++k)
            EXPECT_NEAR(lines[k].position, c.positions[k], 1e-5) << c.what;
    }
}

// The lens arrays' line finders place a line where they place it at any other scale of
// the image: a TIGER profile is a sum over rows that a float cannot hold near the top of
// its range, and a PYTHEAS scan channel is found between extremes of either sign.
TEST(LineFinders, PlaceLinesAlikeAtEveryScale) {
    const std::vector<float> shape = {-9, -9, -8, -3, 9, 2, -7, -9, -4, 5, 8, 1, -9, -9};
    const int lx = static_cast<int>(shape.size()), ly = 3;
    struct Found {
        std::vector<ProfileLine> plain, tiger;
        float scan = 0;
    };
    const auto find = [&](float factor) {
        std::vector<float> profile(shape), image;
        for (float& v : profile) v *= factor;
        for (int y = 0; y < ly; ++y) image.insert(image.end(), profile.begin(), profile.end());
        TigerBox box;
        box.x1 = 0, box.x2 = lx - 1, box.yc = 1.0f;
        std::vector<double> sums;
        TigerCalibrationProfile(image, lx, ly, box, 1, 0.0f, sums);
        return Found{FindProfileLines(profile, 0, lx - 1, -5.0f * factor), FindProfileLines(sums, 0, lx - 1, 0.0),
                     MeasureScanChannel(profile)};
    };
    const Found plain = find(1.0f);
    ASSERT_EQ(plain.plain.size(), 2u);
    ASSERT_EQ(plain.tiger.size(), 2u);
    for (const float factor : {1e-30f, 3e37f}) {
        SCOPED_TRACE(factor);
        const Found f = find(factor);
        ASSERT_EQ(f.plain.size(), plain.plain.size());
        ASSERT_EQ(f.tiger.size(), plain.tiger.size());
        for (std::size_t k = 0; k < plain.plain.size(); ++k) {
            EXPECT_NEAR(f.plain[k].position, plain.plain[k].position, 1e-5);
            EXPECT_NEAR(f.plain[k].intensity / factor, plain.plain[k].intensity, 1e-5 * plain.plain[k].intensity);
            EXPECT_NEAR(f.tiger[k].position, plain.tiger[k].position, 1e-5);
            EXPECT_NEAR(f.tiger[k].intensity / factor, plain.tiger[k].intensity, 1e-5 * plain.tiger[k].intensity);
        }
        EXPECT_NEAR(f.scan, plain.scan, 1e-5);
    }
}

TEST(FindProfileLines, IntensityWeighsTheExcessByItsIndexFromTheRunStart) {
    // b = 2: weights 0, 6, 2, 0 at j = 0..3 -> S1 = 10, Sj = 6.
    const std::vector<ProfileLine> lines = FindProfileLines(std::vector<float>{0, 0, 0, 6, 2, 0}, 0, 5, 0.0f);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].intensity, 10.0f / 6.0f, 1e-6);
    EXPECT_NEAR(lines[0].position, 2.0f + 10.0f / 8.0f, 1e-6);
}

// An unmeasured sample is no value of 0: outside a line it changes nothing, and a line
// that holds one (its first sample included) cannot be placed and is no line.
TEST(FindProfileLines, AnUnmeasuredSampleBeginsNoLineAndUnmakesTheLineThatHoldsIt) {
    constexpr float N = -3.1e38f;
    const std::vector<float> clean = {0, 0, 4, 8, 4, 0, 0, 0, 3, 9, 3, 0};
    const std::vector<ProfileLine> two = FindProfileLines(clean, 0, 11, 0.0f);
    ASSERT_EQ(two.size(), 2u);
    struct Case {
        const char* what;
        std::size_t at;
        std::vector<float> positions;
    } cases[] = {
        {"between the lines", 6, {two[0].position, two[1].position}},
        {"inside the first line", 3, {two[1].position}},
        {"at the sample before the second line", 7, {two[0].position}},
    };
    for (const Case& c : cases) {
        std::vector<float> profile = clean;
        profile[c.at] = N;
        std::vector<float> positions;
        for (const ProfileLine& l : FindProfileLines(profile, 0, 11, 0.0f)) positions.push_back(l.position);
        EXPECT_EQ(positions, c.positions) << c.what;
    }
}

TEST(FindProfileLines, PlacesASampledGaussianWithinTwoHundredthsAtLowAndMidLevels) {
    const double sigma = 3.0 / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    for (double fraction : {0.05, 0.5})
        for (int step = 0; step <= 20; ++step) {
            const double centre = 20.0 + step / 20.0;
            std::vector<float> profile(41);
            for (int i = 0; i < 41; ++i)
                profile[static_cast<std::size_t>(i)] =
                    static_cast<float>(1000.0 * std::exp(-0.5 * std::pow((i - centre) / sigma, 2)));
            const std::vector<ProfileLine> lines =
                FindProfileLines(profile, 0, 40, static_cast<float>(1000.0 * fraction));
            ASSERT_EQ(lines.size(), 1u) << centre;
            EXPECT_NEAR(lines[0].position, centre, 0.02) << "centre " << centre << " level " << fraction;
        }
}

TEST(RotatePoint, TurnsByTheAngleAndBack) {
    const float a = 0.3f;
    float xr = 0, yr = 0, x = 0, y = 0;
    RotatePoint(12.5f, -4.0f, std::sin(a), std::cos(a), xr, yr);
    EXPECT_NEAR(xr, 12.5f * std::cos(a) - 4.0f * std::sin(a), 1e-5);
    EXPECT_NEAR(yr, -12.5f * std::sin(a) - 4.0f * std::cos(a), 1e-5);
    RotatePoint(xr, yr, std::sin(-a), std::cos(-a), x, y);
    EXPECT_NEAR(x, 12.5f, 1e-5);
    EXPECT_NEAR(y, -4.0f, 1e-5);
}

TEST(LensArrayCounts, StopAtTheFirstValueOrGroupThatDoesNotRead) {
    test::TempDir dir;
    struct Case {
        const char* text;
        int wavelengths, positions;
    } cases[] = {
        {"6563\n6678.5\n7065\n", 3, 0},
        {"6563 6678\r\n7065 x 7100\n", 3, 0},
        {"1 2 3 4\n5 6 7 8\n9 10 11\n", 11, 2},
        // A position is a whole number by its value: 8.5 ends the positions, 4e0 and
        // 400e-2 are 4, and one beyond the int range is never held at its limit.
        {"1 2 3 4 5 6 7 8.5 9 10 11 12\n", 12, 1},
        {"1e1 400e-2 0.4e1 -3\n", 4, 1},
        {"1 2 3 3e9\n", 4, 0},
        {"1 2 3 -3e9\n", 4, 0},
        {"1 2 3 2147483647\n5 6 7 -2147483648\n", 8, 2},
        {"1 2 3 2147483648\n", 4, 0},
        // A wavelength beyond the float range or spelled as no decimal number ends them.
        {"6563 1e39 7065\n", 1, 0},
        {"6563 nan 7065\n", 1, 0},
        {"6563 inf\n", 1, 0},
        {"6563 0x1A\n", 2, 0},  // "0" then a word
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        test::WriteAll(dir.file("list.txt"), c.text);
        EXPECT_EQ(CountWavelengthFile(dir.file("list.txt")), c.wavelengths) << c.text;
        EXPECT_EQ(CountPositionsFile(dir.file("list.txt")), c.positions) << c.text;
    }
    EXPECT_EQ(CountWavelengthFile(dir.file("missing.txt")), 0);
}

}  // namespace
}  // namespace qnw
