// CORRECT_SEEING: its kernels and interpolation, the body on small generated cubes (stars
// moved back, seeing brought to the maximum, lines kept at their wavelength through a
// parabolic phase), a banded run against a direct computation, and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/column_reader.h"
#include "common/numerics.h"
#include "fabryperot/seeing_correction_ops.h"
#include "fabryperot/seeing_ops.h"
#include "nucleus/task_log.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

// Lies below the -3e38 limit that DirectCorrection uses to tell a usable value from a null.
constexpr float kNull = -3.1e38f;

// Height of a Gaussian of full width w at half maximum, relative to its peak: at r = w / 2 the
// exponent is -ln 2, which gives 0.5. A width of 0 would divide by zero, so the test calls it only
// where the kernel has neighbours.
double RelativeGauss(double r, double w) { return std::exp(-4.0 * std::log(2.0) * r * r / (w * w)); }

TEST(SeeingKernel, StopsAtFivePercentOfThePeak) {
    struct Case {
        float width;
        int half;
    } const cases[] = {{0.0f, 0},  {0.005f, 0}, {0.02f, 0}, {0.04f, 0}, {0.9f, 0}, {0.95f, 0},
                       {0.97f, 1}, {1.5f, 1},   {2.5f, 2},  {4.0f, 4},  {5.0f, 5}};  // 1 from 0.962
    for (const Case& c : cases) {
        const SeeingKernel k = MakeSeeingKernel(c.width, 1000);
        ASSERT_EQ(k.half, c.half) << c.width;
        ASSERT_EQ(k.weights.size(), std::size_t((2 * c.half + 1) * (2 * c.half + 1))) << c.width;
        EXPECT_EQ(k.At(0, 0), 1.0f) << c.width;
        if (c.half > 0) {
            // These two bounds pin the size from both sides: the outermost tap on the axis is
            // still at five percent or more, and one tap further would be below it.
            EXPECT_GE(RelativeGauss(c.half, c.width), 0.05) << c.width;
            EXPECT_LT(RelativeGauss(c.half + 1, c.width), 0.05) << c.width;
            EXPECT_NEAR(k.At(1, 0), RelativeGauss(1, c.width), 1e-6) << c.width;
            // A diagonal neighbour is weighted by its true distance, the square root of 2, so the
            // kernel is round. Its corners may therefore lie below five percent.
            EXPECT_NEAR(k.At(-1, 1), RelativeGauss(std::sqrt(2.0), c.width), 1e-6) << c.width;
            EXPECT_EQ(k.At(c.half, -c.half), k.At(-c.half, c.half)) << c.width;
        }
    }
    // The second argument caps the half size; without it a width this large would ask for an
    // impossible number of weights. A NaN width gives the single tap.
    EXPECT_EQ(MakeSeeingKernel(1.0e30f, 6).half, 6);  // never wider than the image
    EXPECT_EQ(MakeSeeingKernel(std::nanf(""), 6).half, 0);
}

// Gaussian widths add in squares, so a channel of seeing 3 needs a kernel of sqrt(25 - 9) = 4 to
// reach 5. A channel at or above the maximum gets 0, as there is nothing to add and the difference
// of squares would not be positive. Correcting displacements alone gives 0 whatever the seeing.
TEST(SeeingKernel, WidthBringsTheChannelToTheMaximum) {
    EXPECT_FLOAT_EQ(SeeingKernelWidth(3.0f, 5.0f, kCorrectBoth), 4.0f);
    EXPECT_FLOAT_EQ(SeeingKernelWidth(3.0f, 5.0f, kCorrectSeeingOnly), 4.0f);
    EXPECT_EQ(SeeingKernelWidth(3.0f, 5.0f, kCorrectDisplacementOnly), 0.0f);
    EXPECT_EQ(SeeingKernelWidth(5.0f, 5.0f, kCorrectBoth), 0.0f);
    EXPECT_EQ(SeeingKernelWidth(6.0f, 5.0f, kCorrectBoth), 0.0f);
}

TEST(SeeingInterpolation, FloorBaseFractionsInUnitRangeAndCyclicChannels) {
    // 3 x 2 pixels of 4 channels: value 100 y + 10 x + k; pixel (2, 1) channel 3 null.
    constexpr int lx = 3, ly = 2, lz = 4;
    // A pixel's channels lie next to each other, so the accessor below can hand out a pointer to a
    // whole spectrum. The values grow linearly along each axis, so inside the cube the expected
    // result is simply 100 y + 10 x + k at the fractional position: (0.75, 0.5, 2) gives 50 + 7.5
    // + 2 = 59.5.
    std::vector<float> cube(lx * ly * lz);
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x)
            for (int k = 0; k < lz; ++k) cube[std::size_t((y * lx + x) * lz + k)] = float(100 * y + 10 * x + k);
    // The null sits in the last column, last row and last channel, where clamping and the wrap to
    // channel 0 also take place. At channel 3.9999999 its weight is about 1e-7, which is dropped,
    // and channel 0 supplies 120.
    cube[std::size_t((1 * lx + 2) * lz + 3)] = kNull;
    auto at = [&](int x, int y) { return cube.data() + std::size_t((y * lx + x) * lz); };
    struct Case {
        double px, py, kf;
        bool ok;
        float value;
    } const cases[] = {
        {1.0, 0.0, 1.0, true, 11.0f},
        {1.25, 0.0, 1.0, true, 13.5f},     // 0.75 of x=1, 0.25 of x=2
        {0.75, 0.5, 2.0, true, 59.5f},     // floor 0, fraction 0.75: never the rounded base
        {0.0, 0.0, -0.25, true, 0.75f},    // 0.25 of channel 3, 0.75 of channel 0
        {0.0, 0.0, 5.5, true, 1.5f},       // wraps
        {-3.0, -2.0, 1.0, true, 1.0f},     // outside: the border
        {7.0, 9.0, 0.0, true, 120.0f},
        {2.0, 1.0, 2.0, true, 122.0f},     // the null channel under a zero weight
        {2.0, 1.0, 2.5, false, 0.0f},      // under a non-zero weight
        {2.0, 1.0, 2.0000001, true, 122.0f},  // under a weight of 1e-6 or less: zero
        {2.0, 1.0, 3.9999999, true, 120.0f},
        {1.0000001, 1.0, 3.0, true, 113.0f},
        {1.0, 0.9999999, 3.0, true, 113.0f},
        {1.5, 1.0, 3.0, false, 0.0f},
    };
    for (const Case& c : cases) {
        float v = -1.0f;
        EXPECT_EQ(InterpolateSpectrumValue(at, lx, ly, lz, c.px, c.py, c.kf, v), c.ok)
            << c.px << " " << c.py << " " << c.kf;
        // The value is compared only after a success; a refused position makes no promise about
        // it.
        if (c.ok) {
            EXPECT_NEAR(v, c.value, 1e-4) << c.px << " " << c.py << " " << c.kf;
        }
    }
}

// ---- the body ----

// A direct computation, reading every neighbour from the whole cube.
std::vector<float> DirectCorrection(const std::vector<float>& cube, const std::vector<float>& phase, int lx,
                                    int ly, int lz, std::vector<float> dx, std::vector<float> dy,
                                    const std::vector<float>& seeing, float smax, int oper, bool interp) {
    // Each output value gathers its kernel's taps from the input and divides by the weights of
    // those that were usable. The offsets are taken by value because the seeing-only operation
    // sets them to zero here. There is no test for null offsets or seeing, so callers must pass
    // measured ones.
    std::vector<float> out(cube.size());
    auto spectrum = [&](int x, int y) { return cube.data() + std::size_t((y * lx + x) * lz); };
    // Positions outside the image take the nearest border pixel, so near an edge several taps can
    // read the same pixel and each still counts with its own weight.
    auto clampi = [](int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x)
            for (int k = 0; k < lz; ++k) {
                if (oper == 1) dx[k] = dy[k] = 0.0f;
                // The cap of the larger side minus one lets a kernel reach from one border to the
                // other and no further.
                const SeeingKernel kernel =
                    MakeSeeingKernel(SeeingKernelWidth(seeing[k], smax, oper), std::max(lx, ly) - 1);
                const float phi = phase[std::size_t(y * lx + x)];
                double sum = 0, weight = 0;
                for (int j = -kernel.half; j <= kernel.half; ++j)
                    for (int i = -kernel.half; i <= kernel.half; ++i) {
                        // The offset is subtracted, so it is the move that brings the star back
                        // and not the star's own shift: with dx = -2 the pixel x reads x + 2. The
                        // sum is formed in float, and its rounding decides which pixel a position
                        // half way between two falls on.
                        const float px = float(x) - dx[k] + float(i), py = float(y) - dy[k] + float(j);
                        const int ix = clampi(RoundToInt(px), lx), iy = clampi(RoundToInt(py), ly);
                        const float phi2 = phase[std::size_t(iy * lx + ix)];
                        // Keeps the same distance from the line's centre in both pixels: with
                        // phases 2 and 5, channel 4 here matches channel 7 there. The neighbour's
                        // phase comes from the nearest pixel even when interpolating. If either
                        // phase is null, the channel number is used unchanged.
                        const double kf = phi > -3e38f && phi2 > -3e38f ? k - double(phi) + phi2 : k;
                        float v = 0;
                        if (interp) {
                            // A tap that touches a null with a real weight is dropped whole, from
                            // the sum and from the weights, so it does not pull the mean down.
                            if (!InterpolateSpectrumValue(spectrum, lx, ly, lz, px, py, kf, v)) continue;
                        } else {
                            // The remainder keeps the sign of a negative number, hence the second
                            // addition: with 4 channels, -1 gives -1, then 3.
                            v = spectrum(ix, iy)[((RoundToInt(float(kf)) % lz) + lz) % lz];
                            // Written as a negation so that a NaN is refused along with the nulls.
                            if (!(v > -3e38f)) continue;
                        }
                        sum += double(v) * kernel.At(i, j);
                        weight += kernel.At(i, j);
                    }
                const float own = spectrum(x, y)[k];
                // Where no tap was usable the pixel keeps its own input value, even if that is
                // null. Otherwise the mean is formed in double and rounded to float once, which
                // the bit-for-bit comparison depends on.
                out[std::size_t((y * lx + x) * lz + k)] = weight > 0 ? float(sum / weight) : own;
            }
    return out;
}

// The columns of a QNS file, one entry per channel. The length of dx decides how many lines
// WriteQns writes, so the other two must be at least as long.
struct Qns {
    std::vector<float> dx, dy, seeing;
};

class CorrectSeeingTask : public test::TaskTest {
protected:
    // SEEING is registered beside CORRECT_SEEING so that tests can measure a cube, correct it with
    // the file obtained and measure the result again. Tests that need another cube size call
    // SetSize before they build anything, since the helpers below all use the current size.
    CorrectSeeingTask()
        : TaskTest(24, 20, 4, {{"CORRECT_SEEING", RunCorrectSeeing}, {"SEEING", RunSeeing}}) {}

    std::size_t At(int x, int y, int k) const { return std::size_t((y * lx_ + x) * lz_ + k); }

    // Builds a cube from a function called as image(k, x, y), channel first, although the storage
    // order is y, x, k with the channel running fastest.
    template <typename Image>
    std::vector<float> Scene(Image&& image) const {
        std::vector<float> cube(std::size_t(lx_ * ly_ * lz_));
        for (int y = 0; y < ly_; ++y)
            for (int x = 0; x < lx_; ++x)
                for (int k = 0; k < lz_; ++k) cube[At(x, y, k)] = image(k, x, y);
        return cube;
    }
    void WriteQns(const Qns& q, const std::string& name = "s.QNS") {
        std::ofstream out(F(name), std::ios::binary);
        // Channels are numbered from 1 in the file and from 0 in the vectors.
        for (std::size_t k = 0; k < q.dx.size(); ++k) out << QnsLine(q.dx[k], q.dy[k], q.seeing[k], int(k) + 1);
        out << kQnsCaption;
    }
    void ZeroPhase() { WriteImage(F("ph.QN2"), std::vector<float>(std::size_t(lx_ * ly_), 0.0f)); }

    // Any extra keys must start with a blank, because they follow the interp value directly. The
    // maximum is written with six decimals.
    int Correct(int oper, float smax, int interp, const std::string& extra = "") {
        return Run("CORRECT_SEEING fin=" + F("in.QN3") + " fout=" + F("out.QN3") + " fseeing=" +
                   F("s.QNS") + " ph_prb=" + F("ph.QN2") + " oper=" + std::to_string(oper) +
                   " seeing_max=" + std::to_string(smax) + " interp=" + std::to_string(interp) + extra +
                   " ;");
    }
    // The star's position is given counted from 1, while Star and At count from 0: a star drawn at
    // (11, 9) is measured at (12, 10).
    int Seeing(const std::string& fin, const std::string& qns, int xc, int yc, int box) {
        return Run("SEEING fin=" + F(fin) + " fseeing=" + F(qns) + " fbmp=" + F("s.BMP") +
                   " xc=" + std::to_string(xc) + " yc=" + std::to_string(yc) + " box=" +
                   std::to_string(box) + " ;");
    }
    // Asks for as many records as the current number of channels, so a change of size has to come
    // before this call.
    Qns ReadQns(const std::string& name) {
        QnsColumns c;
        int records = 0;
        EXPECT_NE(ReadQnsFile(F(name), lz_, c, records), kColumnsCannotOpen);
        return {c.dx, c.dy, c.seeing};
    }
};

// A Gaussian star on a sky of 10 with a peak of 1000 above it. Dividing the full width at half
// maximum by 2.3548, which is 2 sqrt(2 ln 2), gives the standard deviation.
float Star(double x, double y, double cx, double cy, double fwhm) {
    const double s = fwhm / 2.3548200450309493, ex = x - cx, ey = y - cy;
    return float(10.0 + 1000.0 * std::exp(-(ex * ex + ey * ey) / (2 * s * s)));
}

// Closes the loop with SEEING: the offsets it measures are fed straight to the correction. Channel
// 2 has its star at (8, 10), so the output at (x, y) must read (x - 3, y + 1), which is the same
// point of the star as in channel 0. The shifts are whole pixels and the nearest pixel is read, so
// equality can be exact.
TEST_F(CorrectSeeingTask, DisplacementsBringTheMeasuredStarBackExactly) {
    const int shift[4][2] = {{0, 0}, {2, -1}, {-3, 1}, {1, 3}};
    WriteCube(F("in.QN3"), Scene([&](int k, int x, int y) {
                  return Star(x, y, 11 + shift[k][0], 9 + shift[k][1], 3.0);
              }));
    ZeroPhase();
    ASSERT_EQ(Seeing("in.QN3", "s.QNS", 12, 10, 15), 0) << Errors().ErrorMessage;
    ASSERT_EQ(Correct(kCorrectDisplacementOnly, 1000.0f, 0), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    // Away from the clamped border every channel holds channel 0's star.
    for (int y = 4; y < 16; ++y)
        for (int x = 4; x < 20; ++x)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(out[At(x, y, k)], Star(x, y, 11, 9, 3.0)) << x << "," << y << "," << k;
    const std::string book = Book();
    std::size_t at = 0;
    for (const char* line : {"Creating 3D output file...", "Reserving arrays...", "Reading QNS seeing file...",
                             "Building gaussian arrays...", "Computing result...", "Correct end"}) {
        // Each search starts at the previous match, so a line that is present but too early fails
        // as well. The position is checked before it serves as the next start.
        at = book.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in order in\n" << book;
    }
    const std::string info = Info();
    // Searching backwards from position 0 can match only there, so this tests that the text begins
    // with the title.
    EXPECT_EQ(info.rfind("=> Correcting from seeing and displacements <=\n", 0), 0u) << info;
    EXPECT_NE(info.find("-> Operation: correction from displacements ONLY\n"), std::string::npos);
    EXPECT_NE(info.find("-> NO spatial or spectral interpolations !\n"), std::string::npos);
    EXPECT_NE(info.find("-> Maximum seeing allowed : 1000.000000 pixels\n"), std::string::npos);
}

// A channel whose star was not found (offsets 0, a null seeing) is neither moved nor
// smoothed, whatever the operation; the other channels are corrected as without it.
TEST_F(CorrectSeeingTask, AChannelWithoutASeeingIsLeftAsItIs) {
    const std::vector<float> cube = Scene([](int k, int x, int y) { return Star(x, y, 11 + k, 9, 3.0 + k); });
    WriteCube(F("in.QN3"), cube);
    ZeroPhase();
    // The star of channel k stands k pixels to the right, so its offset is -k. With a zero phase
    // and no interpolation, each channel reads only its own values; that is why this first run can
    // serve as the reference for the other channels after channel 2 loses its seeing.
    Qns q{{0.0f, -1.0f, -2.0f, -3.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {3.0f, 4.0f, 5.0f, 6.0f}};
    WriteQns(q);
    ASSERT_EQ(Correct(kCorrectBoth, 7.0f, 0), 0) << Errors().ErrorMessage;
    const std::vector<float> clean = ReadCube(F("out.QN3"));
    q.seeing[2] = kNullValue;
    q.dx[2] = 0.0f;
    WriteQns(q);
    ASSERT_EQ(Correct(kCorrectBoth, 7.0f, 0), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    for (int y = 0; y < ly_; ++y)
        for (int x = 0; x < lx_; ++x)
            for (int k = 0; k < lz_; ++k)
                ASSERT_EQ(out[At(x, y, k)], k == 2 ? cube[At(x, y, k)] : clean[At(x, y, k)]) << x << "," << y << "," << k;
    // The book counts channels from 1, so index 2 appears as #3.
    EXPECT_NE(Book().find("Channel #3   no seeing measured: left uncorrected"), std::string::npos) << Book();
}

// Channel 2 has the widest star and is also the one moved by a pixel. With the maximum set to its
// own measured seeing its kernel is a single tap, so the output must be the input shifted by one
// column, without any smoothing.
TEST_F(CorrectSeeingTask, SeeingIsBroughtToTheMaximumAndTheWidestChannelOnlyMoves) {
    SetSize(32, 32, 4);
    const float fwhm[4] = {3.0f, 4.0f, 5.0f, 4.0f};
    WriteCube(F("in.QN3"), Scene([&](int k, int x, int y) { return Star(x, y, 15 + (k == 2), 15, fwhm[k]); }));
    ZeroPhase();
    ASSERT_EQ(Seeing("in.QN3", "s.QNS", 16, 16, 21), 0) << Errors().ErrorMessage;
    const Qns measured = ReadQns("s.QNS");
    float smax = 0.0f;
    for (float s : measured.seeing) smax = std::max(smax, s);
    // Must hold for the exact comparison below: were another channel the widest, channel 2 would
    // be smoothed too.
    ASSERT_EQ(measured.seeing[2], smax);
    ASSERT_EQ(Correct(kCorrectBoth, smax, 0), 0) << Errors().ErrorMessage;
    const std::vector<float> in = ReadCube(F("in.QN3")), out = ReadCube(F("out.QN3"));
    for (int y = 4; y < 28; ++y)
        for (int x = 4; x < 28; ++x) ASSERT_EQ(out[At(x, y, 2)], in[At(x + 1, y, 2)]) << x << "," << y;

    // Seeing only, then measured again: every channel at the maximum.
    ASSERT_EQ(Correct(kCorrectSeeingOnly, 7.0f, 1), 0) << Errors().ErrorMessage;
    ASSERT_EQ(Seeing("out.QN3", "after.QNS", 16, 16, 21), 0) << Errors().ErrorMessage;
    const Qns after = ReadQns("after.QNS");
    // Channel 0, of width about 3, gets a kernel of about sqrt(49 - 9) = 6.3. The kernel is cut at
    // five percent of its peak, so the smoothed star is not an exact Gaussian and the widths agree
    // only within a tolerance.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(after.seeing[std::size_t(k)], 7.0f, 0.4f) << k;
}

TEST_F(CorrectSeeingTask, ParabolicPhaseKeepsEveryLineAtItsWavelength) {
    SetSize(20, 16, 24);
    test::FabryPerotScene scene;
    scene.lx = lx_;
    scene.ly = ly_;
    scene.lz = lz_;
    scene.rings = {9.5f, 7.0f, 5.0f, 0.08f};
    scene.continuum = 0.0f;
    scene.lines.push_back({});
    WriteCube(F("in.QN3"), scene.Cube());
    WriteImage(F("ph.QN2"), scene.PhaseImage(false));
    // The offsets are not zero but must have no effect in the seeing-only operation. The seeing of
    // 2 under a maximum of 4 gives a kernel of sqrt(12), about 3.5, so each pixel mixes neighbours
    // of different phase.
    WriteQns({std::vector<float>(24, 0.3f), std::vector<float>(24, -0.2f), std::vector<float>(24, 2.0f)});
    ASSERT_EQ(Correct(kCorrectSeeingOnly, 4.0f, 1), 0) << Errors().ErrorMessage;
    const std::vector<float> in = ReadCube(F("in.QN3")), out = ReadCube(F("out.QN3"));
    // Mean channel of the line, over one full period around the pixel's phase. The unwrapped
    // number is the one averaged and the wrapped one is used for reading: with a centre of 1,
    // channel 23 counts as -1. Otherwise a line lying across the end of the cube would get a mean
    // somewhere in the middle.
    auto barycentre = [&](const std::vector<float>& cube, int x, int y) {
        const float centre = scene.rings.Phase(x, y);
        double s = 0, sk = 0;
        for (int d = -lz_ / 2; d < lz_ / 2; ++d) {
            const int c = int(std::lround(centre)) + d;
            const float v = cube[At(x, y, ((c % lz_) + lz_) % lz_)];
            s += v;
            sk += double(v) * c;
        }
        return sk / s;
    };
    // If neighbours were added channel by channel without following the phase, their lines would
    // fall at other channels and shift this mean.
    for (int y = 0; y < ly_; ++y)
        for (int x = 0; x < lx_; ++x)
            ASSERT_NEAR(barycentre(out, x, y), barycentre(in, x, y), 0.01) << x << "," << y;
}

// An offset of -1 makes each pixel read its right-hand neighbour through a single tap. Channel k
// at x = 0 thus reads channel k + 1 at x = 1, while x = 2 and x = 3 meet the null phase and stay
// in channel k. At x = 5 the position is clamped to the pixel itself, which is null and stays so.
TEST_F(CorrectSeeingTask, NullPhasesNullValuesAndMaskedChannels) {
    SetSize(6, 1, 4);
    // value 10 x + k; the neighbour is the next column, one channel on (phase = x).
    std::vector<float> cube = Scene([](int k, int x, int) { return float(10 * x + k); });
    for (int k = 0; k < 4; ++k) cube[At(5, 0, k)] = kNull;  // every contribution to x=4 is null
    WriteCube(F("in.QN3"), cube);
    std::vector<float> phase = {0, 1, 2, kNull, 4, 5};
    WriteImage(F("ph.QN2"), phase);
    WriteQns({std::vector<float>(4, -1.0f), std::vector<float>(4, 0.0f), std::vector<float>(4, 1.0f)});
    // The mask keys count from 1 and include both ends, so channels 0 to 2 are corrected and
    // channel 3 is copied. The mask limits what is written, not what is read: channel 2 at x = 0
    // still takes its value, 13, from channel 3 of the neighbour.
    ASSERT_EQ(Correct(kCorrectDisplacementOnly, 5.0f, 0, " maskc_k1=1 maskc_k2=3"), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    for (int x = 0; x < 6; ++x)
        for (int k = 0; k < 4; ++k) {
            float want;
            if (k == 3) want = cube[At(x, 0, k)];                     // masked channel
            else if (x == 4 || x == 5) want = cube[At(x, 0, k)];      // nothing usable
            else if (x == 2 || x == 3) want = float(10 * (x + 1) + k);  // a null phase: same channel
            else want = float(10 * (x + 1) + (k + 1) % 4);
            EXPECT_EQ(out[At(x, 0, k)], want) << x << "," << k;
        }
}

// A line whose displacement is null was not measured: that channel stays as it is, never
// moved by the null as a number of pixels; the others move as their lines say.
TEST_F(CorrectSeeingTask, AChannelWithANullDisplacementIsLeftAsItIs) {
    const std::vector<float> cube = Scene([](int k, int x, int y) { return float(100 * k + 3 * x + y); });
    WriteCube(F("in.QN3"), cube);
    ZeroPhase();
    WriteQns({std::vector<float>(4, 1.0f), std::vector<float>(4, 2.0f), std::vector<float>(4, 1.0f)});
    ASSERT_EQ(Correct(kCorrectDisplacementOnly, 5.0f, 0), 0) << Errors().ErrorMessage;
    const std::vector<float> moved = ReadCube(F("out.QN3"));
    // Makes sure that the move changes the cube; otherwise a channel left alone could not be told
    // from a moved one.
    ASSERT_NE(moved, cube);
    // One null component is enough, whichever of the two it is: the channel is not moved along the
    // axis that was measured either.
    for (const Qns& q : {Qns{{1, kNull, 1, 1}, {2, 2, 2, 2}, {1, 1, 1, 1}},
                         Qns{{1, 1, 1, 1}, {2, kNull, 2, 2}, {1, 1, 1, 1}}}) {
        WriteQns(q);
        ASSERT_EQ(Correct(kCorrectDisplacementOnly, 5.0f, 0), 0) << Errors().ErrorMessage;
        const std::vector<float> out = ReadCube(F("out.QN3"));
        for (int y = 0; y < ly_; ++y)
            for (int x = 0; x < lx_; ++x)
                for (int k = 0; k < lz_; ++k)
                    ASSERT_EQ(out[At(x, y, k)], (k == 1 ? cube : moved)[At(x, y, k)]) << x << "," << y << "," << k;
        EXPECT_NE(Book().find("Channel #2   no displacement measured: left uncorrected"), std::string::npos);
    }
    // No channel with a displacement: nothing to move.
    WriteQns({std::vector<float>(4, kNull), std::vector<float>(4, 2.0f), std::vector<float>(4, 1.0f)});
    // Here dy is measured in every channel and dx in none, so no channel can be moved and the task
    // fails instead of writing an unchanged copy.
    ExpectFailure("CORRECT_SEEING fin=" + F("in.QN3") + " fout=" + F("out.QN3") + " fseeing=" + F("s.QNS") +
                      " ph_prb=" + F("ph.QN2") + " oper=2 seeing_max=5 interp=0 ;",
                  {"Nothing found: no channel with a measured displacement", F("s.QNS"),
                   "Was a star found in any channel by the seeing measurement ?"});
}

// Each run leaves the column it should ignore at values that would alter the cube, and sets the
// one it uses to do nothing. One step in x, y or k changes the pattern by 7, 13 or 5 modulo 31, so
// any wrong shift shows. The second run also shows that interpolating at whole positions returns
// the input exactly.
TEST_F(CorrectSeeingTask, EachOperationIgnoresTheOtherColumn) {
    const std::vector<float> cube = Scene([](int k, int x, int y) { return float((x * 7 + y * 13 + k * 5) % 31); });
    WriteCube(F("in.QN3"), cube);
    ZeroPhase();
    WriteQns({std::vector<float>(4, 2.0f), std::vector<float>(4, -1.0f), std::vector<float>(4, 3.0f)});
    ASSERT_EQ(Correct(kCorrectSeeingOnly, 3.0f, 0), 0);  // no seeing to add, offsets ignored
    EXPECT_EQ(ReadCube(F("out.QN3")), cube);
    WriteQns({std::vector<float>(4, 0.0f), std::vector<float>(4, 0.0f), std::vector<float>(4, 1.0f)});
    ASSERT_EQ(Correct(kCorrectDisplacementOnly, 9.0f, 1), 0);  // no offsets, seeing ignored
    EXPECT_EQ(ReadCube(F("out.QN3")), cube);
}

TEST_F(CorrectSeeingTask, BandedRunEqualsADirectComputation) {
    SetSize(13, 11, 5);
    // The fixed seed repeats the run on a given library, but the standard leaves the
    // distribution's algorithm open, so no literal value drawn here may be expected.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 100.0f), phaseValue(-2.0f, 3.0f);
    std::vector<float> cube(std::size_t(lx_ * ly_ * lz_)), phase(std::size_t(lx_ * ly_));
    for (float& v : cube) v = value(random);
    for (float& p : phase) p = phaseValue(random);
    cube[At(4, 5, 2)] = kNull;
    cube[At(0, 10, 0)] = kNull;
    phase[std::size_t(3 * lx_ + 7)] = kNull;
    WriteCube(F("in.QN3"), cube);
    WriteImage(F("ph.QN2"), phase);
    // Offsets with fractions and of both signs reach past the borders of this small image. Channel
    // 3 has no offset and already has the maximum seeing, so it goes through as a single tap in
    // all three operations.
    const Qns q{{0.4f, -1.6f, 2.5f, 0.0f, -0.5f}, {-2.3f, 0.7f, 1.5f, 0.0f, 3.2f}, {1.0f, 2.0f, 3.5f, 4.0f, 0.5f}};
    WriteQns(q);
    for (int oper : {0, 1, 2})
        for (int interp : {0, 1}) {
            ASSERT_EQ(Correct(oper, 4.0f, interp), 0) << Errors().ErrorMessage;
            const std::vector<float> got = ReadCube(F("out.QN3"));
            const std::vector<float> want =
                DirectCorrection(cube, phase, lx_, ly_, lz_, q.dx, q.dy, q.seeing, 4.0f, oper, interp);
            // Values reach 100 and the sums may be formed in another order, hence the tolerance;
            // the next test asks for equal results where it leaves one out.
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], want[i], 1e-3) << "oper " << oper << " interp " << interp << " at " << i;
        }
}

// The nearest mode, and the interpolating one without displacements, take whole runs of
// channels at once away from the tests they need; each channel must still come out as its
// own kernel, tap by tap, makes it. Smooth phases
// (every neighbour read in place, every value usable), rough ones (neighbours read several
// channels away, across the cube's end, and exactly half a channel away), nulls, blocks of
// channels whole or cut short, and borders that fold the kernels.
TEST_F(CorrectSeeingTask, ChannelBlocksEqualTheDirectComputationToTheBit) {
    struct Case {
        int lx, ly, lz;
        bool roughPhase, nulls;
    } const cases[] = {{19, 17, 24, false, false}, {19, 17, 16, true, true}, {14, 12, 13, true, true},
                       {14, 12, 13, false, true}};
    for (const Case& c : cases) {
        SetSize(c.lx, c.ly, c.lz);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<float> cube(std::size_t(lx_ * ly_ * lz_)), phase(std::size_t(lx_ * ly_));
        // The null draw is skipped when the case has no nulls, so the two kinds of case use
        // different random sequences.
        for (float& v : cube) v = c.nulls && unit(random) < 0.03f ? kNull : 100.0f * unit(random);
        for (int y = 0; y < ly_; ++y)
            for (int x = 0; x < lx_; ++x) {
                float& p = phase[std::size_t(y * lx_ + x)];
                // Over the largest image the phase runs from 2 to 2 + 0.002 * 221 = 2.442. The
                // difference between two pixels thus stays below half a channel, and the nearest
                // channel is the pixel's own.
                p = 2.0f + 0.002f * float((x - 7) * (x - 7) + (y - 6) * (y - 6));
                if (!c.roughPhase) continue;
                const float r = unit(random);
                if (r < 0.1f) p = kNull;
                else if (r < 0.3f) p = 0.5f * float(int(8.0f * unit(random)));  // half channels apart
                else if (r < 0.6f) p = 30.0f * unit(random) - 15.0f;
            }
        WriteCube(F("in.QN3"), cube);
        WriteImage(F("ph.QN2"), phase);
        Qns q;
        for (int k = 0; k < lz_; ++k) {
            // Offsets of exactly half a pixel put the position midway between two pixels, which
            // tests that rule in space as well. The seeing rises from 1 to the maximum of 4, so
            // kernels shrink with the channel and the last one is a single tap.
            q.dx.push_back(k % 5 == 0 ? 0.5f : 1.4f * std::sin(0.7f * float(k)));
            q.dy.push_back(k % 3 == 0 ? -0.5f : 0.9f * std::cos(0.4f * float(k)));
            q.seeing.push_back(1.0f + 3.0f * float(k) / float(lz_ - 1));
        }
        WriteQns(q);
        // The file keeps a limited number of decimals. The direct computation has to start from
        // the same rounded offsets and seeing, or the exact comparison would fail.
        q = ReadQns("s.QNS");  // as the body reads it back
        for (const auto& [oper, interp] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{1, 1}}) {
            ASSERT_EQ(Correct(oper, 4.0f, interp), 0) << Errors().ErrorMessage;
            const std::vector<float> got = ReadCube(F("out.QN3"));
            const std::vector<float> want =
                DirectCorrection(cube, phase, lx_, ly_, lz_, q.dx, q.dy, q.seeing, 4.0f, oper, interp);
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], want[i]) << c.lx << "x" << c.ly << "x" << c.lz << " oper " << oper << " interp "
                                           << interp << " at " << i;
        }
    }
}

TEST_F(CorrectSeeingTask, RefusesWithItsLines) {
    WriteCube(F("in.QN3"), std::vector<float>(std::size_t(lx_ * ly_ * lz_), 1.0f));
    ZeroPhase();
    // Drops what was logged before, so that the check for an end line below sees the failed runs
    // of this test.
    ClearPendingLog();
    const std::string hint = "Is the directory name or file name correct or file already open ?";
    WriteQns({{0, 0, 0}, {0, 0, 0}, {1, 1, 1}});  // three lines for four channels
    ExpectFailure("CORRECT_SEEING fin=" + F("in.QN3") + " fout=" + F("out.QN3") + " fseeing=" + F("s.QNS") +
                      " ph_prb=" + F("ph.QN2") + " oper=0 seeing_max=2 interp=0 ;",
                  {"The ASCII QNS file holds 3 channels, not 4", F("s.QNS"),
                   "Was it measured on a cube of another number of channels ?"});
    std::ofstream(F("bad.QNS")) << "1 2\n";
    ExpectFailure("CORRECT_SEEING fin=" + F("in.QN3") + " fout=" + F("out.QN3") + " fseeing=" + F("bad.QNS") +
                      " ph_prb=" + F("ph.QN2") + " oper=0 seeing_max=2 interp=0 ;",
                  {"Error reading the ASCII QNS file", F("bad.QNS"), ""});
    ExpectFailure("CORRECT_SEEING fin=" + F("in.QN3") + " fout=" + F("out.QN3") + " fseeing=" + F("no.QNS") +
                      " ph_prb=" + F("ph.QN2") + " oper=0 seeing_max=2 interp=0 ;",
                  {"Error opening the input ASCII QNS file", F("no.QNS"), hint});
    // The QNS file still holds three lines for four channels, yet the phase file is the one named:
    // its dimension is checked before the count of channels. The same holds for the input cube in
    // the next case.
    ExpectFailure("CORRECT_SEEING fin=" + F("in.QN3") + " fout=" + F("out.QN3") + " fseeing=" + F("s.QNS") +
                      " ph_prb=" + F("in.QN3") + " oper=0 seeing_max=2 interp=0 ;",
                  {"Error opening the phase input data file", F("in.QN3"), "The file is 3D (a cube)"});
    ExpectFailure("CORRECT_SEEING fin=" + F("ph.QN2") + " fout=" + F("out.QN3") + " fseeing=" + F("s.QNS") +
                      " ph_prb=" + F("ph.QN2") + " oper=0 seeing_max=2 interp=0 ;",
                  {"Error opening the 3D input data file", F("ph.QN2"), "The file is 2D (an image)"});
    // A failed run logs no end; a correct one does.
    EXPECT_EQ(PendingLogText().find(" Ended"), std::string::npos) << PendingLogText();
    // With a fourth line the same file is accepted. This run also proves the absence checked
    // above, since it shows that a finished task does log that word.
    WriteQns({{0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}});
    ASSERT_EQ(Correct(kCorrectBoth, 2.0f, 0), 0) << Errors().ErrorMessage;
    EXPECT_NE(PendingLogText().find(" Ended"), std::string::npos) << PendingLogText();
}

}  // namespace
}  // namespace qnw
