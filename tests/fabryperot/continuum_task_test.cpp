// SUBSTCONT: the base level and the robust ratio, the body on small generated cubes
// (continuum taken off, lines kept, too few ratios, masked pixels, a QN1 profile), a
// banded run against a direct computation, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fabryperot/continuum_ops.h"
#include "fabryperot/profile_file.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Tests SUBSTCONT from its two numeric helpers up to whole runs. The task sums the spectra of the
// zone pixels into a profile, takes the ratio of each pixel's neighbourhood mean to that profile
// channel by channel, averages the ratios without their extremes, and subtracts the profile times
// that average from the pixel's own spectrum. The fixture writes zones and synthetic cubes whose
// continuum is known, so the remainder can be predicted. One test checks the task bit for bit
// against DirectSubtraction, which does the same work in the plainest way. The other tests cover
// nulls, masks, QN1 profiles and refusals.
constexpr float kNull = -3.1e38f;

// Mode 1 subtracts the lowest value, mode 2 the mean of the three lowest, and mode 0 nothing. For
// 5, 3, 7, 1 in mode 2 the level is (1+3+5)/3=3, which gives 2, 0, 4, -2. Nulls are neither
// counted nor changed. With fewer than three values mode 2 averages those it has, so 4 and 6 give
// a level of 5.
TEST(SubtractBaseLevel, LeavesNullsOutAndTakesWhatThereIs) {
    struct Case {
        const char* what;
        std::vector<float> values;
        int mode;
        std::vector<float> expected;
    } const cases[] = {
        {"lowest", {5, 3, 7}, 1, {2, 0, 4}},
        {"three lowest", {5, 3, 7, 1}, 2, {2, 0, 4, -2}},
        {"a null is no level", {kNull, 4, 6, 2, 8}, 2, {kNull, 0, 2, -2, 4}},
        {"lowest beside a null", {kNull, 2, 5}, 1, {kNull, 0, 3}},
        {"two values", {4, kNull, 6}, 2, {-1, kNull, 1}},
        {"one value", {kNull, 9}, 2, {kNull, 0}},
        {"no value", {kNull, kNull}, 2, {kNull, kNull}},
        {"other mode", {5, 3}, 0, {5, 3}},
        {"equal lows", {2, 2, 2, 9}, 2, {0, 0, 0, 7}},
    };
    for (const Case& c : cases) {
        std::vector<float> v = c.values;
        SubtractBaseLevel(v, c.mode);
        EXPECT_EQ(v, c.expected) << c.what;
    }
}

// The ratios count in order of size, and the given number is dropped at each end. Six ratios with
// 3 dropped leave nothing, with 2 dropped they leave 3 and 4, mean 3.5. Seven with 3 dropped leave
// only the middle one, 3, so neither 60 nor -9 has any weight.
TEST(RobustRatioMean, RejectsAtBothEndsOrRefusesTooFew) {
    std::vector<double> six = {6, 1, 5, 2, 4, 3};
    double mean = -1;
    EXPECT_FALSE(RobustRatioMean(six, 3, mean));
    EXPECT_TRUE(RobustRatioMean(six, 2, mean));
    EXPECT_DOUBLE_EQ(mean, 3.5);
    std::vector<double> seven = {60, 1, 5, 2, 4, 3, -9};
    EXPECT_TRUE(RobustRatioMean(seven, 3, mean));
    EXPECT_DOUBLE_EQ(mean, 3.0);
    std::vector<double> none;
    EXPECT_FALSE(RobustRatioMean(none, 0, mean));
    // The low 32 bits of this count are zero. Cut down to an int it would mean "reject none" and
    // be accepted, so it must be compared at full width.
    EXPECT_FALSE(RobustRatioMean(seven, 1LL << 40, mean));
}

// A direct computation: every neighbourhood read pixel by pixel at clamped positions.
std::vector<float> DirectSubtraction(const std::vector<float>& cube, int lx, int ly, int lz, int pix, int reject,
                                     int mode, const std::vector<std::pair<int, int>>& zonePixels) {
    // Gives the start of the spectrum at a pixel. A position outside the image is moved to the
    // nearest border pixel, which is therefore read several times.
    auto at = [&](int x, int y) {
        x = std::clamp(x, 0, lx - 1);
        y = std::clamp(y, 0, ly - 1);
        return cube.begin() + std::ptrdiff_t((y * lx + x) * lz);
    };
    // A value is usable above -3e38 and finite; a channel short of values in the zones is
    // brought to the sum of all their pixels.
    auto usable = [](float v) { return v > -3e38f && std::isfinite(v); };
    std::vector<float> p(std::size_t(lz), 0.0f);
    std::vector<long> present(std::size_t(lz), 0);
    for (auto [x, y] : zonePixels)
        for (int k = 0; k < lz; ++k)
            if (usable(at(x, y)[k])) {
                // The profile is a sum over the zone pixels, not a mean. Its scale cancels later,
                // because the ratio is divided by the same profile that it then multiplies.
                p[std::size_t(k)] += at(x, y)[k];
                ++present[std::size_t(k)];
            }
    const long pixels = long(zonePixels.size());
    // If 13 of 14 zone pixels have a value in a channel, their sum is multiplied by 14/13.
    // Otherwise that channel would be too low compared with its neighbours and distort the shape
    // of the profile.
    for (std::size_t k = 0; k < p.size(); ++k)
        if (present[k] == 0)
            p[k] = kNull;
        else if (present[k] != pixels)
            p[k] = float(double(p[k]) * double(pixels) / double(present[k]));
    // The profile loses its lowest value, while the pixel spectrum and the neighbourhood mean
    // below lose the mean of their three lowest. The second argument of SubtractBaseLevel is
    // therefore not the task's own mode.
    if (mode == 1) SubtractBaseLevel(p, 1);
    std::vector<float> out;
    const int h = (pix - 1) / 2;
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x) {
            // Two spectra are kept for each pixel: s is its own and receives the correction, n is
            // the smoothed neighbourhood and serves only to find the scale.
            std::vector<float> s(at(x, y), at(x, y) + lz);
            std::vector<float> n(std::size_t(lz), 0.0f);
            if (mode == 1) SubtractBaseLevel(s, 2);
            std::vector<int> count(std::size_t(lz), 0);
            for (int k = 0; k < lz; ++k) {
                double sum = 0;
                for (int yy = y - h; yy <= y + h; ++yy)
                    for (int xx = x - h; xx <= x + h; ++xx)
                        if (usable(at(xx, yy)[k])) {
                            sum += at(xx, yy)[k];
                            ++count[std::size_t(k)];
                        }
                // Dividing by the number of usable values keeps a null neighbour from pulling the
                // mean down. A channel without any becomes null and gives no ratio.
                n[std::size_t(k)] = count[std::size_t(k)] ? float(sum / count[std::size_t(k)]) : kNull;
            }
            // The base level is taken from the finished mean, not from each neighbour before
            // averaging. The two orders give different results, because the three lowest channels
            // can differ from pixel to pixel.
            if (mode == 1) SubtractBaseLevel(n, 2);
            std::vector<double> ratios;
            // A profile channel of exactly 0 cannot be a divisor. In mode 1 this always happens in
            // at least one channel, the one that was lowest, so there are fewer ratios than
            // channels.
            for (int k = 0; k < lz; ++k)
                if (count[std::size_t(k)] && usable(n[std::size_t(k)]) && usable(p[std::size_t(k)]) &&
                    p[std::size_t(k)] != 0)
                    ratios.push_back(double(n[std::size_t(k)]) / double(p[std::size_t(k)]));
            std::sort(ratios.begin(), ratios.end());
            const int m = int(ratios.size());
            // True when at least one ratio remains. With 8 ratios and 1 rejected, indices 1 to 6
            // are averaged and the divisor is 8-2=6.
            if (reject <= m - 1 - reject) {
                double r = 0;
                for (int i = reject; i <= m - 1 - reject; ++i) r += ratios[std::size_t(i)];
                const double scale = r / (m - 2 * reject);
                for (int k = 0; k < lz; ++k)
                    if (usable(s[std::size_t(k)]) && usable(p[std::size_t(k)]))
                        s[std::size_t(k)] = float(double(s[std::size_t(k)]) - double(p[std::size_t(k)]) * scale);
            }
            for (float& v : s)
                if (!std::isfinite(v)) v = kNull;  // written as a null
            out.insert(out.end(), s.begin(), s.end());
        }
    return out;
}

constexpr int kLx = 12, kLy = 10, kLz = 12;
// The lowest value is 8 and the highest 16. These extremes reappear, multiplied by the sum of the
// zone factors, in the "Mini, maxi=" line of the book.
const float kProfile[kLz] = {10, 12, 15, 11, 9, 8, 8, 10, 14, 16, 13, 11};

class SubstContTask : public test::TaskTest {
protected:
    SubstContTask() : TaskTest(kLx, kLy, kLz, {{"SUBSTCONT", RunSubstCont}}) {}

    // Uses the fixture's current size rather than the constants, so it stays right after SetSize.
    std::size_t At(int x, int y, int k) const { return std::size_t((y * lx_ + x) * lz_ + k); }
    // Zones (from 1): columns 1..2 and rows 9..10 of columns 5..8; a disabled zone too.
    void WriteZones() { std::ofstream(F("z.QNZ")) << "1 1 2 10\n-999 1 4 4\n5 9 8 10\n"; }
    // The same zones as in the file, counted from 0 and without the disabled one: 2*10 plus 4*2
    // pixels, 28 in all. Rows past the end of a smaller image simply never occur.
    bool InZones(int x, int y) const { return x <= 1 || (y >= 8 && x >= 4 && x <= 7); }
    // c(x, y) P everywhere, and a line on channels 5 and 6 outside the zones.
    std::vector<float> Scene(float (*c)(int, int)) const {
        std::vector<float> cube(std::size_t(lx_ * ly_ * lz_));
        for (int y = 0; y < ly_; ++y)
            for (int x = 0; x < lx_; ++x)
                for (int k = 0; k < lz_; ++k)
                    cube[At(x, y, k)] = c(x, y) * kProfile[k] + (!InZones(x, y) && (k == 5 || k == 6) ? 400.0f : 0.0f);
        return cube;
    }
    // Returns the status of the run, 0 for success. The profile and extra texts must begin with a
    // space, since they are joined directly to the preceding key.
    int Subtract(int pix, int reject, int mode, const std::string& profile = " mode_prof=0",
                 const std::string& extra = "") {
        return Run("SUBSTCONT fin=" + F("in.QN3") + " fout=" + F("out.QN3") + " fzones=" + F("z.QNZ") +
                   " fbmp=" + F("c.BMP") + " ftxt=" + F("c.TXT") + " mode_ref=0" + profile +
                   " pix=" + std::to_string(pix) + " reject=" + std::to_string(reject) + " mode=" +
                   std::to_string(mode) + extra + " ;");
    }
    // Read in binary so that line ends are compared as they were written. A file that cannot be
    // opened gives an empty string.
    std::string Text(const std::string& name) const {
        std::ifstream in(F(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// Whole numbers from 3 to 7 that jump from pixel to pixel: (1,0) gives 3+7%5=5. Smoothing would
// mix them, so this scene is used with pix=1.
float Flat(int x, int y) { return 3.0f + float((x * 7 + y * 3) % 5); }
// The mean of a linear function over a square centred on a pixel is its value at that pixel, so
// smoothing leaves the expected scale unchanged.
float Linear(int x, int y) { return 2.0f + 0.5f * float(x) + 0.25f * float(y); }

TEST_F(SubstContTask, ContinuumGoesAndTheLineStays) {
    WriteZones();
    struct Case {
        float (*c)(int, int);
        int pix, margin;
    } const cases[] = {{Flat, 1, 0}, {Linear, 3, 1}, {Linear, 5, 2}};
    // The margin is half the smoothing width. Nearer the border, repeated edge pixels shift the
    // mean of the linear scene away from its centre value, and the exact prediction no longer
    // holds.
    for (const Case& c : cases) {
        WriteCube(F("in.QN3"), Scene(c.c));
        // Of the 12 ratios two are raised by the line. Dropping 3 at each end removes both and
        // leaves 6 that agree, so the line does not affect the amount subtracted.
        ASSERT_EQ(Subtract(c.pix, 3, 0), 0) << Errors().ErrorMessage;
        const std::vector<float> out = ReadCube(F("out.QN3"));
        for (int y = c.margin; y < ly_ - c.margin; ++y)
            for (int x = c.margin; x < lx_ - c.margin; ++x)
                for (int k = 0; k < lz_; ++k) {
                    const float line = !InZones(x, y) && (k == 5 || k == 6) ? 400.0f : 0.0f;
                    // The tolerance grows with the continuum removed, because the rounding error
                    // of the subtraction does.
                    ASSERT_NEAR(out[At(x, y, k)], line, 1e-5f * c.c(x, y) * kProfile[k] + 1e-4f)
                        << "pix " << c.pix << " at " << x << "," << y << "," << k;
                }
    }
    // The zones hold 122.5 times the profile, which runs from 8 to 16.
    const std::string book = Book();
    std::size_t at = 0;
    for (const char* line : {"Opening and creating miscellaneous files...", "Reserving arrays...",
                             "Zone #1  x1=1.00 y1=1.00 x2=2.00 y2=10.00", "Zone #3  x1=5.00 y1=9.00 x2=8.00 y2=10.00",
                             "nb pix in the 2 zones : 28", "Mini, maxi= 980   1960",
                             "You can VISUALIZE the CONTINUUM curve by pressing the \"DISPLAY CONTROL\" button in "
                             "the main menu window",
                             "Correct end"}) {
        // Each search starts where the previous line was found, so the lines must appear in this
        // order and not merely be present.
        at = book.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in order in\n" << book;
    }
    EXPECT_EQ(book.find("Zone #2"), std::string::npos) << book;  // the disabled zone
    EXPECT_EQ(Info().rfind("=> OH substraction <=\n", 0), 0u) << Info();
    EXPECT_NE(Info().find("-> smoothing pixels = 5 x 5\n-> rejection channels = 3\n-> no base continuum substraction\n"
                          "-> global profile computed during execution\n"),
              std::string::npos)
        << Info();
    // The text control file holds the profile the task subtracted.
    std::string text;
    float sum = 0;
    for (int y = 0; y < ly_; ++y)
        for (int x = 0; x < lx_; ++x)
            if (InZones(x, y)) sum += Linear(x, y);
    // The factors are multiples of 0.25 and add up to 122.5 without rounding, so the text can be
    // compared exactly. The first line is 0 1225.000000.
    for (int k = 0; k < lz_; ++k) text += std::to_string(k) + " " + std::to_string(sum * kProfile[k]) + "\n";
    EXPECT_EQ(Text("c.TXT"), text);
    EXPECT_EQ(Text("c.BMP").substr(0, 2), "BM");
}

// With a constant factor even the repeated border pixels average to the right value, so the test
// below needs no margin.
float Even(int, int) { return 4.0f; }

TEST_F(SubstContTask, NonFiniteValuesInTheZonesTakeNoPartAndLandAsNulls) {
    WriteZones();
    std::vector<float> cube = Scene(Even);
    cube[At(0, 3, 1)] = std::numeric_limits<float>::infinity();  // in the zones
    cube[At(1, 6, 8)] = std::numeric_limits<float>::quiet_NaN();
    cube[At(9, 2, 3)] = -std::numeric_limits<float>::infinity();  // outside them
    WriteCube(F("in.QN3"), cube);
    // In channels 1 and 8 only 27 of the 28 zone pixels count. Their sums are scaled back to 28,
    // so the profile keeps its shape and all the other values still reduce to the line or to zero.
    ASSERT_EQ(Subtract(3, 3, 0), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    for (int y = 0; y < ly_; ++y)
        for (int x = 0; x < lx_; ++x)
            for (int k = 0; k < lz_; ++k) {
                const std::size_t i = At(x, y, k);
                if (i == At(0, 3, 1) || i == At(1, 6, 8) || i == At(9, 2, 3)) {
                    EXPECT_EQ(out[i], kNull) << x << "," << y << "," << k;
                    continue;
                }
                const float line = !InZones(x, y) && (k == 5 || k == 6) ? 400.0f : 0.0f;
                ASSERT_NEAR(out[i], line, 1e-4f) << x << "," << y << "," << k;
            }
    // 28 zone pixels of 4 times the profile; the text file holds numbers only.
    EXPECT_NE(Book().find("Mini, maxi= 896   1792"), std::string::npos) << Book();
    // They were nulls from the reader on: nothing came out non-finite.
    EXPECT_EQ(Book().find("Non-finite values"), std::string::npos) << Book();
    const std::string text = Text("c.TXT");
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
}

TEST_F(SubstContTask, TooFewRatiosAndMaskedPixelsAreCopied) {
    WriteZones();
    std::vector<float> cube = Scene(Flat);
    for (int k = 0; k < lz_; ++k) cube[At(5, 3, k)] += 50.0f;  // a base level, kept whole
    cube[At(5, 3, 2)] = 5000.0f;                                // out of the mask's value range
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Subtract(1, 3, 1, " mode_prof=0", " maskv_v1=-1000 maskv_v2=1000"), 0) << Errors().ErrorMessage;
    std::vector<float> out = ReadCube(F("out.QN3"));
    // One channel outside the value range keeps the whole spectrum as read. The other eleven are
    // in range and mode=1 would have removed their base level, yet they stay too.
    for (int k = 0; k < lz_; ++k) EXPECT_EQ(out[At(5, 3, k)], cube[At(5, 3, k)]) << k;

    // Six channels give six ratios: reject 3 leaves none, every pixel would stay as read:
    // nothing was corrected, and the older output stays.
    SetSize(kLx, kLy, 6);
    WriteZones();
    cube = Scene(Flat);
    WriteCube(F("in.QN3"), cube);
    const std::string older = test::ReadAll(F("out.QN3"));
    ASSERT_EQ(Subtract(1, 3, 0), 1);
    EXPECT_EQ(Errors().ErrorMessage, "Nothing found: no pixel with a continuum to subtract");
    EXPECT_EQ(test::ReadAll(F("out.QN3")), older);
    // Rejecting 2 at each end leaves two of the six ratios, enough for a correction. Only channel
    // 5 of the line is present in this shorter cube, and it is among those dropped.
    ASSERT_EQ(Subtract(1, 2, 0), 0) << Errors().ErrorMessage;
    EXPECT_NE(ReadCube(F("out.QN3")), cube);
}

TEST_F(SubstContTask, AQn1OfTheZonesMeanProfileGivesTheSameCube) {
    WriteZones();
    // The zones hold 4 P, so their mean profile is integers, exact in the QN1 file.
    WriteCube(F("in.QN3"), Scene([](int x, int y) {
                  // Scene takes a plain function pointer, so this lambda can capture nothing and
                  // has to repeat the zone test instead of calling InZones.
                  return (x <= 1 || (y >= 8 && x >= 4 && x <= 7)) ? 4.0f : Linear(x, y);
              }));
    std::vector<float> mean(kProfile, kProfile + kLz);
    for (float& v : mean) v *= 4.0f;
    ASSERT_TRUE(WriteProfileFile(F("p.QN1"), mean));
    // The measured profile is the sum over 28 pixels and the file holds their mean, 28 times
    // smaller. The ratios are then 28 times larger and the product is the same, with or without
    // the base level.
    for (int mode : {0, 1}) {
        ASSERT_EQ(Subtract(3, 2, mode), 0) << Errors().ErrorMessage;
        const std::vector<float> measured = ReadCube(F("out.QN3"));
        ASSERT_EQ(Subtract(3, 2, mode, " mode_prof=1 fprof=" + F("p.QN1")), 0) << Errors().ErrorMessage;
        EXPECT_EQ(ReadCube(F("out.QN3")), measured) << mode;
    }
    EXPECT_NE(Info().find("-> input QN1 profile file  : " + F("p.QN1") + "\n"), std::string::npos) << Info();
}

TEST_F(SubstContTask, BandedRunEqualsADirectComputation) {
    SetSize(9, 7, 8);
    WriteZones();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(0, 8000);
    std::vector<float> cube(std::size_t(lx_ * ly_ * lz_));
    // Multiples of 1/64 up to 125 add up without rounding, both over the zones and over the
    // largest neighbourhood. The sums are then the same in whatever order they are formed, which
    // allows an exact comparison.
    for (float& v : cube) v = float(value(random)) / 64.0f;
    cube[At(3, 3, 2)] = kNull;
    cube[At(0, 0, 5)] = kNull;
    // A pixel with no value at all. With pix=1 it has no ratio either, with a wider square its
    // neighbours supply some, and in both cases it must stay null.
    for (int k = 0; k < lz_; ++k) cube[At(6, 5, k)] = kNull;
    // An infinity is no value: it takes no part in the neighbourhoods and lands as a null.
    cube[At(4, 3, 4)] = std::numeric_limits<float>::infinity();
    cube[At(1, 2, 6)] = -std::numeric_limits<float>::infinity();  // in the zones
    WriteCube(F("in.QN3"), cube);
    std::vector<std::pair<int, int>> zonePixels;
    for (int y = 0; y < ly_; ++y)
        for (int x = 0; x < lx_; ++x)
            if (InZones(x, y)) zonePixels.push_back({x, y});
    // 41 reaches past every side of the image: its border pixels are read many times.
    for (int pix : {1, 3, 5, 41})
        for (int mode : {0, 1}) {
            // The cube has 8 channels and 1 ratio is rejected at each end, so a scale can still be
            // found where one or two channels are missing.
            ASSERT_EQ(Subtract(pix, 1, mode), 0) << Errors().ErrorMessage;
            EXPECT_EQ(ReadCube(F("out.QN3")), DirectSubtraction(cube, lx_, ly_, lz_, pix, 1, mode, zonePixels))
                << "pix " << pix << " mode " << mode;
        }
    // A huge value leaves nothing of itself in the neighbourhoods that no longer hold it.
    cube[At(6, 2, 3)] = 1.0e30f;
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Subtract(3, 1, 0), 0) << Errors().ErrorMessage;
    const std::vector<float> got = ReadCube(F("out.QN3"));
    const std::vector<float> want = DirectSubtraction(cube, lx_, ly_, lz_, 3, 1, 0, zonePixels);
    for (int y = 0; y < ly_; ++y)
        for (int x = 0; x < lx_; ++x)
            for (int k = 0; k < lz_; ++k) {
                // Squares that hold the huge value are skipped. Next to 1e30 the ordinary values
                // are lost even in double precision, so those sums depend on the order of
                // addition. All others must match exactly, which a running sum that adds and later
                // subtracts the huge value would fail.
                if (std::abs(x - 6) <= 1 && std::abs(y - 2) <= 1) continue;
                ASSERT_EQ(got[At(x, y, k)], want[At(x, y, k)]) << x << "," << y << "," << k;
            }
    // The largest odd pix a statement can carry ends as soon as a small one does.
    const auto start = std::chrono::steady_clock::now();
    // The time limit holds only if the work does not grow with the square of pix. The width is
    // also the largest int, so adding even 1 to it in int arithmetic would overflow.
    ASSERT_EQ(Subtract(2147483647, 1, 0), 0) << Errors().ErrorMessage;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(ReadCube(F("out.QN3")).size(), cube.size());
}

// A channel of the zones' profile that no zone pixel fills is not measured: it is no base
// level (mode 1 takes the lowest of the channels measured), the control text writes it
// null and the book counts it; a sum beyond the float range is likewise no level, and no
// book line shows an infinity.
TEST_F(SubstContTask, AProfileChannelWithoutAValueIsNoBaseLevel) {
    SetSize(8, 8, 8);
    // Columns and rows 2 to 4 counted from 1, which is 1 to 3 in the loops below: nine pixels.
    std::ofstream(F("z.QNZ")) << "2 2 4 4\n";
    std::vector<float> cube(8 * 8 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int k = 0; k < 8; ++k) cube[At(x, y, k)] = 120.0f + 12.0f * float(k);
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Subtract(1, 0, 1), 0) << Errors().ErrorMessage;
    const std::string clean = Text("c.TXT");
    // The sum of nine pixels is 1080+108*k. Mode 1 takes off the lowest, 1080, so the channels
    // read 0, 108, 216 and so on up to 756.
    EXPECT_EQ(clean.substr(0, 24), "0 0.000000\n1 108.000000\n") << clean;
    const auto lines = [](const std::string& text) {
        std::vector<std::string> v;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) v.push_back(line);
        return v;
    };
    // Cuts out the "Mini, maxi=" line without its line end, or returns an empty string if the book
    // has none.
    const auto extremes = [this] {
        const std::string book = Book();
        const std::size_t at = book.find("Mini, maxi=");
        return at == std::string::npos ? std::string() : book.substr(at, book.find('\n', at) - at);
    };
    const std::string cleanExtremes = extremes();
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) cube[At(x, y, 3)] = kNull;
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Subtract(1, 0, 1), 0) << Errors().ErrorMessage;
    std::vector<std::string> want = lines(clean), got = lines(Text("c.TXT"));
    ASSERT_EQ(got.size(), 8u);
    // The float nearest to -3.1e38 is slightly smaller in magnitude, so its printed digits begin
    // with 30999.
    EXPECT_EQ(got[3].substr(0, 8), "3 -30999") << got[3];
    // With the null line replaced by its earlier text, the remaining lines must match. Had the
    // null been taken as the lowest value, all of them would have shifted.
    got[3] = want[3];
    EXPECT_EQ(got, want);
    // Channel 3 held 324, between the lowest 0 and the highest 756, so leaving it out cannot
    // change the extremes.
    EXPECT_EQ(extremes(), cleanExtremes);
    EXPECT_NE(Book().find("Values written as null in " + F("c.TXT") + ": 1"), std::string::npos) << Book();

    // A zone sum beyond the float range.
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) cube[At(x, y, 3)] = 1.0e38f;
    WriteCube(F("in.QN3"), cube);
    ASSERT_EQ(Subtract(1, 0, 0), 0) << Errors().ErrorMessage;
    EXPECT_EQ(lines(Text("c.TXT"))[3].substr(0, 8), "3 -30999");
    // Mode 0 removes no base level, so the extremes are the plain sums 1080 and 1080+7*108=1836,
    // with channel 3 left out.
    EXPECT_EQ(extremes(), "Mini, maxi= 1080   1836");
    EXPECT_NE(Book().find("Values written as null in " + F("c.TXT") + ": 1"), std::string::npos) << Book();
}

TEST_F(SubstContTask, RefusesWithItsLines) {
    WriteZones();
    WriteCube(F("in.QN3"), Scene(Flat));
    // The zone file is left out of the common part so that the last refusal can name another one.
    const std::string files = "SUBSTCONT fin=" + F("in.QN3") + " fout=" + F("out.QN3") + " fbmp=" + F("c.BMP") +
                              " ftxt=" + F("c.TXT") + " mode_ref=0";
    const std::string zones = " fzones=" + F("z.QNZ");
    ExpectFailure(files + zones + " mode_prof=0 pix=4 reject=3 mode=0 ;",
                  {"Invalid smoothing pixel value", "pix=4", "must be odd (1,3,5,7,...) and positive"});
    ExpectFailure(files + zones + " mode_prof=0 pix=1 reject=-1 mode=0 ;", {"Invalid rejection value", "reject=-1", ""});
    ExpectFailure(files + zones + " mode_prof=1 fprof=" + F("none.QN1") + " pix=1 reject=3 mode=0 ;",
                  {"Error reading the input profile QN1 file", "Error line 0", ""});
    ExpectFailure("SUBSTCONT fin=" + F("no.QN3") + " fout=" + F("out.QN3") + " fbmp=" + F("c.BMP") + " ftxt=" +
                      F("c.TXT") + zones + " mode_prof=0 pix=1 ;",
                  {"Error opening the input 3D data file", F("no.QN3"),
                   "Is the directory name or file name correct or file already open ?"});
    // A well-formed zone that lies wholly outside the 12 by 10 image: the file can be read, but no
    // pixel contributes to the profile.
    std::ofstream(F("far.QNZ")) << "40 40 50 50\n";
    ExpectFailure(files + " fzones=" + F("far.QNZ") + " mode_prof=0 pix=1 ;",
                  {"No pixel of the zones could be measured", F("far.QNZ"), "Are the zones inside the image ?"});
}

}  // namespace
}  // namespace qnw
