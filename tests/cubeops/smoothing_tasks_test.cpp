// SMOOTHZ and SMOOTHXY on tiny images and cubes: the worked cases users check by hand,
// the streamed spatial smoothing against a plain per-pixel evaluation of the same
// definition, the mask, the information file and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/file_table.h"
#include "common/text_utils.h"
#include "cubeops/smoothing_ops.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"
#include "tests/support/data_files.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

constexpr float N = kNullValue;

class SmoothingTasks : public test::TaskTest {
protected:
    SmoothingTasks() : TaskTest(4, 3, 5, {{"SMOOTHZ", RunSmoothZ}, {"SMOOTHXY", RunSmoothXY}}) {}
};

// Irregular values, so that every weight shows in the result.
std::vector<float> Values(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>((i * 37 + 11) % 23) - 4.5f;
    return v;
}

void ExpectNear(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4 * (1.0 + std::fabs(want[i]))) << what << " at " << i;
}

TEST_F(SmoothingTasks, SpectralSquareWrapsAroundTheSpectrum) {
    SetSize(1, 1, 24);
    std::vector<float> v(24);
    for (int k = 0; k < 24; ++k) v[static_cast<std::size_t>(k)] = static_cast<float>((k + 1) * (k + 1));
    WriteCube(F("in.QN3"), v);
    ASSERT_EQ(Run("SMOOTHZ fin=" + F("in.QN3") + " fout=" + F("out.QN3") + " square=3 ;"), 0)
        << Errors().ErrorMessage;
    const std::vector<float> out = ReadValues(F("out.QN3"), kDataKindCube);
    EXPECT_FLOAT_EQ(out[0], (576.0f + 1.0f + 4.0f) / 3.0f);     // channels 24, 1, 2
    EXPECT_FLOAT_EQ(out[23], (529.0f + 576.0f + 1.0f) / 3.0f);  // channels 23, 24, 1
    EXPECT_FLOAT_EQ(out[10], (100.0f + 121.0f + 144.0f) / 3.0f);
    EXPECT_NE(Book().find("Correct end"), std::string::npos);
    EXPECT_EQ(Info(), "=> Spectral smoothing <=\n-> Input file  : " + F("in.QN3") +
                          "\n-> Output file : " + F("out.QN3") + "\n-> Mode square : 3  channels\n");
}

// The definition evaluated plainly, channel by channel: offsets wrap modulo lz, nulls and
// masked channels as the task treats them.
std::vector<float> SpectralReference(const std::vector<float>& in, int lz,
                                     const std::vector<std::pair<int, double>>& taps) {
    std::vector<float> out = in;
    for (std::size_t base = 0; base < in.size(); base += static_cast<std::size_t>(lz)) {
        for (int k = 0; k < lz; ++k) {
            double s = 0, w = 0;
            for (const auto& [d, weight] : taps) {
                const float n = in[base + static_cast<std::size_t>(((k + d) % lz + lz) % lz)];
                if (IsNullValue(n)) continue;
                s += weight * n;
                w += weight;
            }
            if (w != 0) out[base + static_cast<std::size_t>(k)] = static_cast<float>(s / w);
        }
    }
    return out;
}

TEST_F(SmoothingTasks, SpectralKernelsFollowTheirDefinition) {
    std::vector<float> v = Values(static_cast<std::size_t>(lx_ * ly_ * lz_));
    v[7] = N;  // a null channel: left out of its neighbours' means, and filled from them
    v[20] = v[21] = v[22] = v[23] = v[24] = N;  // a pixel all null stays null
    WriteCube(F("in.QN3"), v);
    auto square = [](int h) {
        std::vector<std::pair<int, double>> t;
        for (int d = -h; d <= h; ++d) t.emplace_back(d, 1.0);
        return t;
    };
    auto row = [](const SpatialKernel& k) {
        std::vector<std::pair<int, double>> t;
        for (int p = 0; p < kKernelSide; ++p)
            if (k[static_cast<std::size_t>(kKernelCentre * kKernelSide + p)] != 0)
                t.emplace_back(p - kKernelCentre, k[static_cast<std::size_t>(kKernelCentre * kKernelSide + p)]);
        return t;
    };
    struct Case {
        std::string keys;
        std::vector<std::pair<int, double>> taps;
    };
    const Case cases[] = {
        {" square=5", square(2)},
        {" square=13", square(6)},  // wider than the 5 channels: whole turns count again
        {" gauss=2", row(GaussKernel(2.0f))},
        {" lorentz=3.5", row(LorentzKernel(3.5f))},
        {" other=2", row(PredefinedKernel(2))},
        {" other=7", row(PredefinedKernel(7))},  // its middle row is not symmetric
        {" gauss=2 other=4", row(PredefinedKernel(4))},  // a later key replaces an earlier one
        {" gauss=0", {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run("SMOOTHZ fin=" + F("in.QN3") + " fout=" + F("out.QN3") + c.keys + " ;"), 0)
            << c.keys << " " << Errors().ErrorMessage;
        const std::vector<float> want = SpectralReference(v, lz_, c.taps);
        ExpectNear(ReadValues(F("out.QN3"), kDataKindCube), want, c.keys);
        EXPECT_EQ(want[22], N);
    }
}

// Spatial smoothing evaluated pixel by pixel from the whole input, neighbours clamped to
// the edges: the streamed task must give the same.
std::vector<float> SpatialReference(const std::vector<float>& in, int lx, int ly, int depth,
                                    const std::function<double(int dx, int dy)>& weight, int reach,
                                    const std::function<bool(int x, int y)>& keep = {}) {
    std::vector<float> out = in;
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x) {
            if (keep && !keep(x, y)) continue;
            for (int k = 0; k < depth; ++k) {
                double s = 0, w = 0;
                for (int dy = -reach; dy <= reach; ++dy)
                    for (int dx = -reach; dx <= reach; ++dx) {
                        const double wt = weight(dx, dy);
                        if (wt == 0) continue;
                        const int cx = std::clamp(x + dx, 0, lx - 1), cy = std::clamp(y + dy, 0, ly - 1);
                        const float n = in[static_cast<std::size_t>((cy * lx + cx) * depth + k)];
                        if (IsNullValue(n)) continue;
                        s += wt * n;
                        w += wt;
                    }
                if (w != 0) out[static_cast<std::size_t>((y * lx + x) * depth + k)] = static_cast<float>(s / w);
            }
        }
    return out;
}

TEST_F(SmoothingTasks, SpatialSmoothingOfImagesAndCubesFollowsTheDefinition) {
    SetSize(6, 5, 3);
    std::vector<float> image = Values(30), cube = Values(90);
    image[8] = N;
    cube[40] = N;
    WriteImage(F("img.QN2"), image);
    WriteCube(F("cube.QN3"), cube, true);
    auto kernelWeight = [](const SpatialKernel& k) {
        return [k](int dx, int dy) {
            if (std::abs(dx) > 8 || std::abs(dy) > 8) return 0.0;
            return static_cast<double>(k[static_cast<std::size_t>((dy + 8) * kKernelSide + dx + 8)]);
        };
    };
    auto squareWeight = [](int h) { return [h](int dx, int dy) { return std::abs(dx) <= h && std::abs(dy) <= h ? 1.0 : 0.0; }; };
    struct Case {
        std::string keys;
        std::function<double(int, int)> weight;
        int reach;
    };
    const Case cases[] = {
        {" square=3", squareWeight(1), 1},
        {" square=7", squareWeight(3), 3},
        {" square=25", squareWeight(12), 12},  // far wider than the image
        {" gauss=2", kernelWeight(GaussKernel(2.0f)), 8},
        {" lorentz=2", kernelWeight(LorentzKernel(2.0f)), 8},
        {" other=4", kernelWeight(PredefinedKernel(4)), 8},
        {" other=7", kernelWeight(PredefinedKernel(7)), 8},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run("SMOOTHXY fin=" + F("img.QN2") + " fout=" + F("img_s.QN2") + c.keys + " ;"), 0)
            << c.keys << " " << Errors().ErrorMessage;
        ExpectNear(ReadValues(F("img_s.QN2"), kDataKindImage),
                   SpatialReference(image, 6, 5, 1, c.weight, c.reach), "image" + c.keys);
        ASSERT_EQ(Run("SMOOTHXY fin=" + F("cube.QN3") + " fout=" + F("cube_s.QN3") + c.keys + " ;"), 0)
            << c.keys << " " << Errors().ErrorMessage;
        ExpectNear(ReadValues(F("cube_s.QN3"), kDataKindCube),
                   SpatialReference(cube, 6, 5, 3, c.weight, c.reach), "cube" + c.keys);
    }
}

TEST_F(SmoothingTasks, SpatialWorkedCases) {
    SetSize(3, 3, 2);
    // Square 3 at a corner: the corner value counts four times, its edge neighbours twice.
    WriteImage(F("a.QN2"), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(Run("SMOOTHXY fin=" + F("a.QN2") + " fout=" + F("o.QN2") + " square=3 ;"), 0);
    EXPECT_FLOAT_EQ(ReadValues(F("o.QN2"), kDataKindImage)[0], (4 * 1 + 2 * 2 + 2 * 4 + 5) / 9.0f);

    // A null pixel becomes the mean of its non-null neighbours; all null stays null.
    WriteImage(F("n.QN2"), {N, N, N, N, N, N, N, N, 9});
    ASSERT_EQ(Run("SMOOTHXY fin=" + F("n.QN2") + " fout=" + F("o.QN2") + " square=3 ;"), 0);
    EXPECT_EQ(ReadValues(F("o.QN2"), kDataKindImage), (std::vector<float>{N, N, N, N, 9, 9, N, 9, 9}));

    // Edge enhance +: the interior weights sum to 0, so an interior pixel keeps its value.
    WriteImage(F("e.QN2"), {1, 2, 3, 4, 50, 6, 7, 8, 9});
    ASSERT_EQ(Run("SMOOTHXY fin=" + F("e.QN2") + " fout=" + F("o.QN2") + " other=7 ;"), 0);
    EXPECT_EQ(ReadValues(F("o.QN2"), kDataKindImage)[4], 50.0f);

    // No kernel at all copies the input, cube in, cube out.
    const std::vector<float> cube = Values(18);
    WriteCube(F("c.QN3"), cube);
    ASSERT_EQ(Run("SMOOTHXY fin=" + F("c.QN3") + " fout=" + F("o.QN3") + " gauss=0 ;"), 0);
    EXPECT_EQ(ReadValues(F("o.QN3"), kDataKindCube), cube);
}

TEST_F(SmoothingTasks, MaskSmoothsInsideItsBoxFromNeighboursOutside) {
    SetSize(6, 5, 3);
    const std::vector<float> image = Values(30), cube = Values(90);
    WriteImage(F("img.QN2"), image);
    WriteCube(F("cube.QN3"), cube);
    // The left half (columns 1..3, 1-based) is smoothed; the right half is copied.
    const std::string box = " maski_x1=1 maski_y1=1 maski_x2=3 maski_y2=5";
    auto leftHalf = [](int x, int) { return x < 3; };
    auto square = [](int dx, int dy) { return std::abs(dx) <= 1 && std::abs(dy) <= 1 ? 1.0 : 0.0; };
    ASSERT_EQ(Run("SMOOTHXY fin=" + F("img.QN2") + " fout=" + F("o.QN2") + " square=3" + box + " ;"), 0);
    ExpectNear(ReadValues(F("o.QN2"), kDataKindImage), SpatialReference(image, 6, 5, 1, square, 1, leftHalf),
               "image");
    ASSERT_EQ(Run("SMOOTHXY fin=" + F("cube.QN3") + " fout=" + F("o.QN3") + " square=3" + box + " ;"), 0);
    ExpectNear(ReadValues(F("o.QN3"), kDataKindCube), SpatialReference(cube, 6, 5, 3, square, 1, leftHalf),
               "cube");
    // Spectral smoothing limited to channels 2..3 leaves the others as read.
    ASSERT_EQ(Run("SMOOTHZ fin=" + F("cube.QN3") + " fout=" + F("z.QN3") + " square=3 maskc_k1=2 maskc_k2=3 ;"), 0);
    const std::vector<float> z = ReadValues(F("z.QN3"), kDataKindCube);
    EXPECT_EQ(z[0], cube[0]);
    EXPECT_FLOAT_EQ(z[1], (cube[0] + cube[1] + cube[2]) / 3.0f);
}

TEST_F(SmoothingTasks, AnAbortedSmoothingLeavesTheOlderOutputAndItsInput) {
    WriteCube(F("cube.QN3"), Values(4 * 3 * 5));
    const std::string input = test::ReadAll(F("cube.QN3"));
    for (const char* keyword : {"SMOOTHXY", "SMOOTHZ"}) {
        test::WriteAll(F("out.QN3"), "older output");
        AbortMidway();
        EXPECT_EQ(Run(std::string(keyword) + " fin=" + F("cube.QN3") + " fout=" + F("out.QN3") +
                      " square=3 ;"),
                  1)
            << keyword;
        EXPECT_EQ(test::ReadAll(F("out.QN3")), "older output") << keyword;
        EXPECT_EQ(test::ReadAll(F("cube.QN3")), input) << keyword;
    }
    // An output named as its input is refused, and the input stays.
    EXPECT_EQ(Run("SMOOTHZ fin=" + F("cube.QN3") + " fout=" + F("./cube.QN3") + " square=1 ;"), 1);
    EXPECT_EQ(Errors().ErrorMessage, "The output file is also an input file of the task");
    EXPECT_EQ(test::ReadAll(F("cube.QN3")), input);
}

TEST_F(SmoothingTasks, UserMatrixFileGivesTheKernel) {
    SetSize(5, 1, 5);
    // Spectral: weights 1 2 1 on offsets -1..+1.
    std::vector<float> w(17, 0.0f);
    w[7] = 1, w[8] = 2, w[9] = 1;
    ASSERT_EQ(WriteUserMatrixFile(F("z.txt"), kSmoothingSpectral, w), 0);
    WriteCube(F("c.QN3"), Values(25));
    ASSERT_EQ(Run("SMOOTHZ fin=" + F("c.QN3") + " fout=" + F("o.QN3") + " user=" + F("z.txt") + " ;"), 0);
    ExpectNear(ReadValues(F("o.QN3"), kDataKindCube),
               SpectralReference(Values(25), 5, {{-1, 1.0}, {0, 2.0}, {1, 1.0}}), "spectral user");
    EXPECT_EQ(Info().find("Mode"), std::string::npos);  // no line for a user kernel

    // Spatial: one weight at x offset +1 on the centre row, so every pixel takes its right
    // neighbour (the last column its own value).
    SpatialKernel k{};
    k[static_cast<std::size_t>(8 * 17 + 9)] = 1.0f;
    ASSERT_EQ(WriteUserMatrixFile(F("xy.txt"), kSmoothingSpatial, k), 0);
    WriteImage(F("i.QN2"), {1, 2, 3, 4, 5});
    ASSERT_EQ(Run("SMOOTHXY fin=" + F("i.QN2") + " fout=" + F("o.QN2") + " user=" + F("xy.txt") + " ;"), 0);
    EXPECT_EQ(ReadValues(F("o.QN2"), kDataKindImage), (std::vector<float>{2, 3, 4, 5, 5}));
}

// A null weight of a user matrix, however the file spells it, weighs nothing: weights 1 2
// null give the mean of 1 2 0.
TEST_F(SmoothingTasks, ANullUserWeightWeighsNothing) {
    SetSize(5, 1, 5);
    WriteCube(F("c.QN3"), Values(25));
    const std::vector<float> expected = SpectralReference(Values(25), 5, {{-1, 1.0}, {0, 2.0}});
    for (const char* null : {"-3.1E+38", "-3.3E+38", "nan", "-inf", "1e39"}) {
        std::string text;
        for (int n = 0; n < 17; ++n) text += (n == 7 ? "1" : n == 8 ? "2" : n == 9 ? null : "0") + std::string("\n");
        test::WriteAll(F("z.txt"), text);
        ASSERT_EQ(Run("SMOOTHZ fin=" + F("c.QN3") + " fout=" + F("o.QN3") + " user=" + F("z.txt") + " ;"), 0)
            << null << ": " << Errors().ErrorMessage;
        ExpectNear(ReadValues(F("o.QN3"), kDataKindCube), expected, null);
        EXPECT_NE(Book().find("User matrix: 1 null weights weigh nothing"), std::string::npos) << Book();
    }
}

// No clamp: a mean beyond the float range is a null, and the book counts it; every other
// mean is rounded once from the double sums, however large.
TEST_F(SmoothingTasks, MeansBeyondTheFloatRangeAreCountedNulls) {
    SetSize(5, 5, 1);
    std::vector<float> image(25, 0.0f);
    image[12] = 1e38f;
    WriteImage(F("i.QN2"), image);
    ASSERT_EQ(Run("SMOOTHXY fin=" + F("i.QN2") + " fout=" + F("o.QN2") + " other=6 ;"), 0) << Errors().ErrorMessage;
    const SpatialKernel k = PredefinedKernel(6);
    double total = 0;
    for (float w : k) total += w;
    const std::vector<float> out = ReadValues(F("o.QN2"), kDataKindImage);
    int nulls = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // The pixel's mean: the spike's weight over the kernel's (edges repeat outward).
            double spike = 0;
            for (int py = 0; py < kKernelSide; ++py)
                for (int px = 0; px < kKernelSide; ++px) {
                    const int sx = std::clamp(x + px - kKernelCentre, 0, 4), sy = std::clamp(y + py - kKernelCentre, 0, 4);
                    if (sx == 2 && sy == 2) spike += k[static_cast<std::size_t>(py * kKernelSide + px)];
                }
            const double mean = spike * static_cast<double>(1e38f) / total;
            const float v = out[static_cast<std::size_t>(y * 5 + x)];
            EXPECT_NE(std::fabs(v), FLT_MAX) << x << "," << y;
            if (std::fabs(mean) > FLT_MAX) {
                EXPECT_EQ(v, N) << x << "," << y;
                ++nulls;
            } else {
                EXPECT_FLOAT_EQ(v, static_cast<float>(mean)) << x << "," << y;
            }
        }
    ASSERT_GT(nulls, 0);
    EXPECT_NE(Book().find(Format("Non-finite values written as null: %d\n", nulls)), std::string::npos) << Book();

    // A spectral user kernel of weights -2 5 -2 (their sum 1): 5e38 at the spike.
    SetSize(1, 1, 5);
    std::vector<float> w(17, 0.0f);
    w[7] = -2, w[8] = 5, w[9] = -2;
    ASSERT_EQ(WriteUserMatrixFile(F("z.txt"), kSmoothingSpectral, w), 0);
    WriteCube(F("c.QN3"), {0, 0, 1e38f, 0, 0});
    ASSERT_EQ(Run("SMOOTHZ fin=" + F("c.QN3") + " fout=" + F("o.QN3") + " user=" + F("z.txt") + " ;"), 0)
        << Errors().ErrorMessage;
    EXPECT_EQ(ReadValues(F("o.QN3"), kDataKindCube), (std::vector<float>{0, -2e38f, N, -2e38f, 0}));
    EXPECT_NE(Book().find("Non-finite values written as null: 1\n"), std::string::npos) << Book();
}

TEST_F(SmoothingTasks, InformationFileNamesEveryKernelKey) {
    WriteImage(F("i.QN2"), Values(12));
    ASSERT_EQ(Run("SMOOTHXY fin=" + F("i.QN2") + " fout=" + F("o.QN2") + " gauss=2 lorentz=1.5 other=6 ;"), 0);
    EXPECT_EQ(Info(), "=> Spatial smoothing <=\n-> Input file  : " + F("i.QN2") + "\n-> Output file : " +
                          F("o.QN2") +
                          "\n-> Mode gaussian ; sigma= 2.000000 pixels\n-> Mode lorenzian ; width= "
                          "1.500000 pixels\n-> Mode \"edge enhance\"\n");
}

TEST_F(SmoothingTasks, FailuresStoreTheirThreeLines) {
    const std::string img = F("i.QN2"), cube = F("c.QN3"), none = F("none.QN3"), out = F("out.QN3");
    WriteImage(img, Values(12));
    WriteCube(cube, Values(60));
    test::WriteAll(F("short.txt"), "1\n2\n3\n");
    struct Case {
        std::string statement;
        TaskErrorLines lines;
    };
    const Case cases[] = {
        {"SMOOTHZ fin=" + none + " fout=" + out + " square=3 ;",
         {"Error opening the 3D input data file", none, kOpenHintName}},
        {"SMOOTHZ fin=" + img + " fout=" + out + " square=3 ;",
         {"Input file is not 3D : nb dimensions = 2", img, ""}},
        {"SMOOTHZ fin=" + cube + " fout=" + F("no/dir/o.QN3") + " square=3 ;",
         {"Error creating the 3D output data file", F("no/dir/o.QN3"), "No such file or directory"}},
        {"SMOOTHXY fin=" + none + " fout=" + out + " square=3 ;",
         {"Error opening the input data file", none, kOpenHintName}},
        {"SMOOTHXY fin=" + img + " fout=" + F("no/dir/o.QN2") + " square=3 ;",
         {"Error creating the output data file", F("no/dir/o.QN2"), "No such file or directory"}},
        {"SMOOTHZ fin=" + cube + " fout=" + out + " user=" + F("short.txt") + " ;",
         {"Error reading the user matrix file", F("short.txt"),
          "Line 4 holds no number; the file must hold 17, one a line"}},
        {"SMOOTHXY fin=" + img + " fout=" + out + " user=" + F("missing.txt") + " ;",
         {"Error reading the user matrix file", F("missing.txt"),
          "The file must hold 289 values, one at the start of each line"}},
    };
    for (const Case& c : cases) ExpectFailure(c.statement, c.lines);
    // A user kernel that cannot be read stops the task before any output exists.
    EXPECT_FALSE(FileExists(out));
}

}  // namespace
}  // namespace qnw
