// B11 GEOMETRY: the resampling fragments, the four loops on tiny images and cubes (against a
// direct run that reads every source from memory), the superposition fit and the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "common/cyclic_analysis.h"
#include "common/execution_mask.h"
#include "cubeops/geometry_ops.h"
#include "cubeops/superposition_fit.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

// Short name that keeps the tables of expected values readable. It is an ordinary number, so ==
// finds it, which would not work with a NaN.
constexpr float N = kNullValue;

// ---- fragments ----

TEST(GeometryPieces, ShiftSpectrumMovesCyclicallyAndNeverMixesANull) {
    struct Case {
        std::vector<float> in;
        float shift;
        std::vector<float> out;
    };
    // A positive shift moves values to higher channels, and the last channel wraps to the first.
    // With 0.5 each output is the mean of a channel and the one before it: the first is (4 + 1) /
    // 2 = 2.5. The last case has a null of another spelling, and the channels it touches come out
    // as kNullValue.
    const Case cases[] = {
        {{1, 2, 3, 4}, 1, {4, 1, 2, 3}},
        {{1, 2, 3, 4}, 0.5f, {2.5f, 1.5f, 2.5f, 3.5f}},
        {{1, 2, 3, 4}, -1, {2, 3, 4, 1}},
        {{1, 2, 3, 4}, 0, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, 9, {4, 1, 2, 3}},         // whole turns drop out
        {{1, 2, 3, 4}, 4e9f, {1, 2, 3, 4}},      // far away: no endless wrapping
        {{1, N, 3, 4}, 1, {4, 1, N, 3}},         // a null moves as a null
        {{1, N, 3, 4}, 0.5f, {2.5f, N, N, 3.5f}},  // and blanks what it weighs in
        {{-3.2e38f, 2, 3, 4}, 0.5f, {N, N, 2.5f, 3.5f}},
    };
    for (const Case& c : cases) {
        // ShiftSpectrum replaces the spectrum in place and needs a scratch buffer, given here the
        // same length, hence the copy of the input.
        std::vector<float> s = c.in, work(s.size());
        ShiftSpectrum(s, work, c.shift);
        EXPECT_EQ(s, c.out) << "shift " << c.shift;
    }
    const float one[] = {7};
    // With a single channel both neighbours are that channel, so a fraction changes nothing. No
    // channels at all, or a shift that is not a number, gives the null value.
    EXPECT_EQ(CyclicLinearValue(one, 1, 0.25f), 7.0f);
    EXPECT_EQ(CyclicLinearValue(one, 0, 0.0f), N);
    EXPECT_EQ(CyclicLinearValue(one, 1, std::nanf("")), N);
}

TEST(GeometryPieces, ASourceOnTheLastColumnOrRowIsInsideAndReadsNoNeighbour) {
    struct Case {
        double sx, sy;
        bool inside;
        int i0, j0;
        float fx, fy;
    };
    // For 4 by 3 pixels the last valid source is column 3, row 2. A source within rounding of a
    // whole pixel is snapped to it: 0.9999999999 becomes column 1 with weight 0, not column 0 with
    // a weight near 1. NaN and 1e30 have to be found outside before any conversion to int, which
    // the language leaves undefined for them.
    const Case cases[] = {
        {0, 0, true, 0, 0, 0, 0},
        {3, 2, true, 3, 2, 0, 0},  // the last column and row of 4 x 3
        {2.5, 1.25, true, 2, 1, 0.5f, 0.25f},
        {3 + 1e-9, 2 - 1e-9, true, 3, 2, 0, 0},   // rounding of a turn
        {0.9999999999, 0, true, 1, 0, 0, 0},
        {-1e-9, 0, true, 0, 0, 0, 0},
        {1e-6, 1e-6, true, 0, 0, 0, 0},  // a weight of 1e-6 counts as zero
        {-0.5, 0, false, 0, 0, 0, 0},
        {3.01, 0, false, 0, 0, 0, 0},
        {0, 2.5, false, 0, 0, 0, 0},
        {std::nan(""), 0, false, 0, 0, 0, 0},
        {1e30, -1e30, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const SourcePoint s = LocateSource(c.sx, c.sy, 4, 3);
        EXPECT_EQ(s.inside, c.inside) << c.sx << "," << c.sy;
        // Corner and weights are compared only for a source inside; a caller should not read them
        // otherwise.
        if (!c.inside) continue;
        EXPECT_EQ(s.i0, c.i0) << c.sx;
        EXPECT_EQ(s.j0, c.j0) << c.sy;
        EXPECT_EQ(s.fx, c.fx) << c.sx;
        EXPECT_EQ(s.fy, c.fy) << c.sy;
    }
}

TEST(GeometryPieces, BilinearValueIsNullOnlyWhenANullCornerWeighs) {
    // The arguments after the two rows are the index of the left corner, the step to its right
    // neighbour and the weights in x and y. In a cube the step is the number of channels.
    const float top[] = {1, 3, N}, bottom[] = {5, N, 9};
    EXPECT_EQ(BilinearValue(top, bottom, 0, 1, 0.5f, 0.0f), 2.0f);
    EXPECT_EQ(BilinearValue(top, nullptr, 0, 1, 0.5f, 0.0f), 2.0f);  // no row below needed
    // Only the left column weighs: (1 + 5) / 2 = 3. The null at bottom[1] has weight 0 and does no
    // harm.
    EXPECT_EQ(BilinearValue(top, bottom, 0, 1, 0.0f, 0.5f), 3.0f);
    EXPECT_EQ(BilinearValue(top, bottom, 1, 1, 0.0f, 0.0f), 3.0f);  // N beside it weighs 0
    // All four corners weigh a quarter here, so the null at bottom[1] blanks the result.
    EXPECT_EQ(BilinearValue(top, bottom, 0, 1, 0.5f, 0.5f), N);
    // A quarter of the weight falls on top[2], which is null; the good value 3 with the larger
    // weight does not save the result.
    EXPECT_EQ(BilinearValue(top, bottom, 1, 1, 0.25f, 0.0f), N);
    EXPECT_EQ(BilinearValue(top, bottom, 0, 2, 0.5f, 0.0f), N);  // step 2 reaches top[2]
}

// ---- the body ----

class GeometryTask : public test::TaskTest {
protected:
    // Ties the GEOMETRY keyword to RunGeometry, so the statements below go through the task body.
    // Each test calls SetSize before it writes its files.
    GeometryTask() : TaskTest(3, 2, 4, {{"GEOMETRY", RunGeometry}}) {}

    // Returns the result of the run, 0 on success. The operation itself is part of the keys, which
    // come after the two file names.
    int Geometry(const std::string& in, const std::string& out, const std::string& keys) {
        return Run("GEOMETRY fin=" + F(in) + " fout=" + F(out) + " " + keys + " ;");
    }
    // Binary mode keeps "\r\n" and "\n" exactly as the test gives them on every platform. The
    // stream is a temporary, closed at the end of the statement, so the text is on disk before the
    // task opens it.
    void WriteText(const std::string& name, const std::string& text) {
        std::ofstream(F(name), std::ios::binary) << text;
    }
};

TEST_F(GeometryTask, AZeroShiftCopiesEveryPixelOfAnImageAndACube) {
    SetSize(3, 2, 2);
    const std::vector<float> image = {1, 2, 3, 4, N, 6};
    // Channels run fastest, then columns, then rows: the first pixel is {1, 2}, the second {3,
    // null}.
    const std::vector<float> cube = {1, 2, 3, N, 5, 6, 7, 8, 9, 10, 11, 12};
    WriteImage(F("i.QN2"), image);
    WriteCube(F("c.QN3"), cube);
    ASSERT_EQ(Geometry("i.QN2", "o.QN2", "oper=0"), 0) << Errors().ErrorMessage;
    EXPECT_EQ(ReadImage(F("o.QN2")), image);
    // The image run above leaves the shift keys out and this one writes them as 0; both must give
    // a plain copy, nulls included.
    ASSERT_EQ(Geometry("c.QN3", "o.QN3", "oper=0 shiftX=0 shiftY=0 shiftZ=0"), 0);
    EXPECT_EQ(ReadCube(F("o.QN3")), cube);
    EXPECT_NE(Book().find("Correct end"), std::string::npos);
}

TEST_F(GeometryTask, AShiftOfOneAndAHalfTakesSubstWhereTheSourceIsOutside) {
    SetSize(4, 2, 1);
    WriteImage(F("i.QN2"), {0, 10, 20, 30, 1, 11, 21, 31});
    // Output column x reads the source x - 1.5. Columns 0 and 1 would read -1.5 and -0.5, outside
    // the image, and take -7; column 2 reads 0.5, the mean of 0 and 10, and column 3 reads 1.5,
    // the mean of 10 and 20.
    ASSERT_EQ(Geometry("i.QN2", "o.QN2", "oper=0 shiftX=1.5 subst=-7"), 0);
    EXPECT_EQ(ReadImage(F("o.QN2")), (std::vector<float>{-7, -7, 5, 15, -7, -7, 6, 16}));
    // Down one row: the first row has no source.
    ASSERT_EQ(Geometry("i.QN2", "o.QN2", "oper=0 shiftY=1"), 0);
    EXPECT_EQ(ReadImage(F("o.QN2")), (std::vector<float>{0, 0, 0, 0, 0, 10, 20, 30}));
}

TEST_F(GeometryTask, AHalfChannelShiftMeansEachChannelWithThePreviousOne) {
    SetSize(2, 1, 4);
    // Two pixels of four channels. In the second, channel 0 is the mean of 40 and 10 through the
    // wrap, and the one null blanks the two channels it weighs in.
    WriteCube(F("c.QN3"), {1, 2, 3, 4, 10, N, 30, 40});
    ASSERT_EQ(Geometry("c.QN3", "o.QN3", "oper=0 shiftZ=0.5"), 0);
    EXPECT_EQ(ReadCube(F("o.QN3")), (std::vector<float>{2.5f, 1.5f, 2.5f, 3.5f, 25, N, N, 35}));
}

TEST_F(GeometryTask, AChannelShiftFarBeyondTheCycleMovesByWhatIsLeftOfIt) {
    // Seven channels matter here: a float of this size is a multiple of a high power of two, so
    // with 4 or 8 channels nothing would be left of the shift and a run that ignored it would
    // pass.
    SetSize(2, 1, 7);
    WriteCube(F("c.QN3"), {1, 2, 3, 4, 5, 6, 7, 10, 20, 30, 40, 50, 60, 70});
    // 1e30 in a float is 1000000015047466219876688855040: one channel more than whole turns.
    ASSERT_EQ(Geometry("c.QN3", "o.QN3", "oper=0 shiftZ=1e30"), 0) << Errors().ErrorMessage;
    EXPECT_EQ(ReadCube(F("o.QN3")), (std::vector<float>{7, 1, 2, 3, 4, 5, 6, 70, 10, 20, 30, 40, 50, 60}));
}

TEST_F(GeometryTask, ANullCornerUnderAWeightGivesTheOneNull) {
    SetSize(3, 2, 2);
    // -3.05e38 is not kNullValue itself but must count as null. It weighs in columns 1 and 2 of
    // the first row, and both come out as the one null value; column 0 reads -0.5, outside, and
    // takes -1.
    WriteImage(F("i.QN2"), {0, -3.05e38f, 20, 1, 11, 21});
    ASSERT_EQ(Geometry("i.QN2", "o.QN2", "oper=0 shiftX=0.5 subst=-1"), 0);
    EXPECT_EQ(ReadImage(F("o.QN2")), (std::vector<float>{-1, N, N, -1, 6, 16}));
    // Nulls are judged channel by channel: pixel (1, 0) is the mean of {0, 1} and {null, 11}, so
    // its first channel is null and its second is 6.
    WriteCube(F("c.QN3"), {0, 1, N, 11, 20, 21, 100, 101, 110, 111, 120, 121});
    ASSERT_EQ(Geometry("c.QN3", "o.QN3", "oper=0 shiftX=0.5 subst=-1"), 0);
    EXPECT_EQ(ReadCube(F("o.QN3")),
              (std::vector<float>{-1, -1, N, 6, N, 16, -1, -1, 105, 106, 115, 116}));
}

TEST_F(GeometryTask, InversionsCopyValuesNullsIncluded) {
    struct Case {
        const char* keys;
        std::vector<float> image, cube;
    };
    const std::vector<float> image = {1, 2, 3, 4, 5, -3.2e38f};
    // Pixel (x, y) channel k: 100 y + 10 x + k, with one null of another spelling, which
    // is copied as the program's own null (no output tells one null from another).
    std::vector<float> cube;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 2; ++k) cube.push_back(100.0f * y + 10.0f * x + k);
    // Channel 1 of pixel (0, 0). It is set before the table is built, so the expected cubes made
    // with at() carry it to its new place.
    cube[1] = -3.2e38f;
    // Index of a value in file order, for rows of 3 pixels with 2 channels each.
    const auto at = [&](int x, int y, int k) { return cube[static_cast<std::size_t>((y * 3 + x) * 2 + k)]; };
    // inversZ leaves the image as it is, since a single channel has nothing to reverse. With all
    // three keys at 0 the operation is a copy.
    const Case cases[] = {
        {"inversX=1", {3, 2, 1, -3.2e38f, 5, 4},
         {at(2, 0, 0), at(2, 0, 1), at(1, 0, 0), at(1, 0, 1), at(0, 0, 0), at(0, 0, 1),
          at(2, 1, 0), at(2, 1, 1), at(1, 1, 0), at(1, 1, 1), at(0, 1, 0), at(0, 1, 1)}},
        {"inversY=1", {4, 5, -3.2e38f, 1, 2, 3},
         {at(0, 1, 0), at(0, 1, 1), at(1, 1, 0), at(1, 1, 1), at(2, 1, 0), at(2, 1, 1),
          at(0, 0, 0), at(0, 0, 1), at(1, 0, 0), at(1, 0, 1), at(2, 0, 0), at(2, 0, 1)}},
        {"inversZ=1", image,
         {at(0, 0, 1), at(0, 0, 0), at(1, 0, 1), at(1, 0, 0), at(2, 0, 1), at(2, 0, 0),
          at(0, 1, 1), at(0, 1, 0), at(1, 1, 1), at(1, 1, 0), at(2, 1, 1), at(2, 1, 0)}},
        {"inversX=0 inversY=0 inversZ=0", image, cube},
    };
    // The inversion ignores the mask.
    const std::string masks[] = {"", " maski_x1=2 maski_y1=2 maski_x2=2 maski_y2=2"};
    SetSize(3, 2, 2);
    WriteImage(F("i.QN2"), image);
    WriteCube(F("c.QN3"), cube);
    for (const std::string& mask : masks)
        for (const Case& c : cases) {
            const std::string keys = std::string("oper=1 ") + c.keys + mask;
            ASSERT_EQ(Geometry("i.QN2", "o.QN2", keys), 0) << keys;
            // Takes its argument by value, so the table keeps the original spelling of the null
            // for the second round of the mask loop.
            const auto asWritten = [](std::vector<float> values) {
                for (float& v : values) v = v == -3.2e38f ? kNullValue : v;
                return values;
            };
            EXPECT_EQ(ReadImage(F("o.QN2")), asWritten(c.image)) << keys;
            ASSERT_EQ(Geometry("c.QN3", "o.QN3", keys), 0) << keys;
            EXPECT_EQ(ReadCube(F("o.QN3")), asWritten(c.cube)) << keys;
        }
}

TEST_F(GeometryTask, AQuarterTurnAboutTheCentreMovesEveryPixelWhole) {
    SetSize(5, 5, 1);
    std::vector<float> in;
    // The four corners are 0, 16, 9 and 15, all different, so a turn in the wrong sense or a
    // mirrored image cannot pass.
    for (int i = 0; i < 25; ++i) in.push_back(static_cast<float>(i * i % 17));
    WriteImage(F("i.QN2"), in);
    // A scale of 0, or none, is a scale of 1.
    for (const char* scale : {" scale=1", " scale=0", ""}) {
        // The centre is counted from 1 in the statement: 3 is index 2, the middle of five.
        ASSERT_EQ(Geometry("i.QN2", "o.QN2", std::string("oper=2 angle=90 xc=3 yc=3") + scale), 0);
        const std::vector<float> out = ReadImage(F("o.QN2"));
        // The pixel at offset (dx, dy) from the centre comes from offset (-dy, dx): the one just
        // right of the centre, out[13], is in[17] from the row below. Exact equality holds only if
        // the rounding left by the sine and cosine of 90 degrees is snapped away; otherwise
        // neighbours would be mixed in.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                EXPECT_EQ(out[static_cast<std::size_t>((2 + dy) * 5 + 2 + dx)],
                          in[static_cast<std::size_t>((2 + dx) * 5 + 2 - dy)])
                    << scale << " offset " << dx << "," << dy;
    }
}

TEST_F(GeometryTask, MaskedPixelsKeepTheirValuesButACubeOnesSourceOutsideTakesSubst) {
    SetSize(3, 2, 2);
    WriteImage(F("i.QN2"), {1, 2, 3, 4, 5, 6});
    // Only column 3 is processed.
    const std::string mask = " maski_x1=3 maski_y1=1 maski_x2=3 maski_y2=2";
    // Columns 1 and 2 are masked and keep their own values, column 1 too although its source is
    // outside. Column 3 takes its left neighbour, 2 and 5.
    ASSERT_EQ(Geometry("i.QN2", "o.QN2", "oper=0 shiftX=1 subst=0" + mask), 0);
    EXPECT_EQ(ReadImage(F("o.QN2")), (std::vector<float>{1, 2, 2, 4, 5, 5}));
    WriteCube(F("c.QN3"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    // All of column 1 turns to subst although it is masked, because its source is outside. Column
    // 2 is masked with its source inside and keeps {3, 4}. Column 3 takes {3, 4} from its left and
    // the channel shift of one turns it into {4, 3}.
    ASSERT_EQ(Geometry("c.QN3", "o.QN3", "oper=0 shiftX=1 shiftZ=1 subst=0" + mask), 0);
    EXPECT_EQ(ReadCube(F("o.QN3")), (std::vector<float>{0, 0, 3, 4, 4, 3, 0, 0, 9, 10, 10, 9}));
}

// The output of a direct run: every source read from the input held whole in memory.
std::vector<float> DirectRun(const std::vector<float>& in, int lx, int ly, int lz,
                             const GeometryTransform& t, float subst, float shiftZ,
                             TTaskMask& mask) {
    std::vector<float> out;
    // One spectrum and its scratch buffer, used again for each pixel.
    std::vector<float> s(static_cast<std::size_t>(lz)), work(s.size());
    // Start of an input row: a row holds lx pixels of lz values each.
    const auto row = [&](int j) { return in.data() + static_cast<std::ptrdiff_t>(j) * lx * lz; };
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x) {
            double sx = 0, sy = 0;
            // The transform runs backwards, from an output pixel to the place in the input it is
            // read from, so every output pixel gets exactly one value per channel.
            t.Source(x, y, sx, sy);
            const SourcePoint p = LocateSource(sx, sy, lx, ly);
            const float* own = row(y) + static_cast<std::ptrdiff_t>(x) * lz;
            // The mask judges the whole pixel by its first channel in the input, at the output
            // position and not at the source.
            const bool masked = mask.IsPixelMaskedOut(own[0], x, y, -1) != 0;
            // This condition holds the difference between the two kinds of file: a masked image
            // pixel keeps its value wherever its source lies, a masked cube pixel only when its
            // source is inside. It has to come before the test for a source outside, or masked
            // image pixels would be overwritten with subst.
            if (lz == 1 ? masked : p.inside && masked) {
                out.push_back(own[0]);
                for (int k = 1; k < lz; ++k) out.push_back(own[k]);
                continue;
            }
            if (!p.inside) {
                out.insert(out.end(), static_cast<std::size_t>(lz), subst);
                continue;
            }
            // Left and right corners of the same channel are lz values apart, hence the index i0 *
            // lz + k and the step lz. The row below is passed only if it has a weight: for a
            // source on the last row, row(j0 + 1) would lie past the end of the input.
            for (int k = 0; k < lz; ++k)
                s[static_cast<std::size_t>(k)] =
                    BilinearValue(row(p.j0), p.fy != 0 ? row(p.j0 + 1) : nullptr,
                                  static_cast<std::size_t>(p.i0 * lz + k),
                                  static_cast<std::size_t>(lz), p.fx, p.fy);
            // The channel shift works on the interpolated spectrum, after the nulls of the four
            // corners have been settled.
            if (lz > 1 && shiftZ != 0) ShiftSpectrum(s, work, shiftZ);
            out.insert(out.end(), s.begin(), s.end());
        }
    return out;
}

TEST_F(GeometryTask, TheLoopsHoldingSourceRowsEqualADirectRun) {
    // Three different odd sizes, so that swapped axes or a wrong row length cannot go unnoticed.
    constexpr int lx = 9, ly = 7, lz = 3;
    std::vector<float> cube, image;
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x)
            for (int k = 0; k < lz; ++k) {
                // The remainder term breaks the even slope of the other terms; on a pure slope an
                // interpolation between wrong neighbours could be harder to tell.
                float v = 7.0f * x + 3.0f * y + 0.5f * k + static_cast<float>((x * 5 + y * 3) % 4);
                // Three kinds of null: a middle channel alone, a whole pixel, and a first channel
                // alone, which is the one the mask judges a cube pixel by. The last two also
                // appear in the image, which is channel 0 of the cube.
                if ((x == 4 && y == 3 && k == 1) || (x == 2 && y == 5) || (x == 7 && y == 1 && k == 0))
                    v = N;
                cube.push_back(v);
                if (k == 0) image.push_back(v);
            }
    TaskMaskValues values;
    // These values repeat the keys in maskKeys below: the direct run takes the first, the task the
    // second, so they must be changed together. The data go above the limit of 50, as 7 * 8 alone
    // is 56, so the value range matters as well as the rectangle.
    values.innerX1 = 2, values.innerY1 = 1, values.innerX2 = 8, values.innerY2 = 6;
    values.k1 = 1, values.k2 = lz;
    values.v1 = -100, values.v2 = 50;
    const std::string maskKeys =
        " maski_x1=2 maski_y1=1 maski_x2=8 maski_y2=6 maskv_v1=-100 maskv_v2=50";
    struct Case {
        const char* keys;
        int oper;
        double shiftX, shiftY, shiftZ, angle, scale, xc, yc;
    };
    // The numbers repeat the keys beside them, and a key left out appears with its neutral value,
    // such as 1 for the scale. The cases cover fractional and whole shifts, a rotation combined
    // with everything else, a centre on a corner pixel, and a quarter turn about the middle pixel
    // (5, 4).
    const Case cases[] = {
        {"oper=0 shiftX=0.5 shiftY=-1.25 shiftZ=0.5", 0, 0.5, -1.25, 0.5, 0, 1, 0, 0},
        {"oper=0 shiftX=-2 shiftY=3", 0, -2, 3, 0, 0, 1, 0, 0},
        {"oper=2 shiftX=0.4 shiftY=-0.7 shiftZ=-1 angle=30 xc=4.5 yc=3 scale=1.3", 2, 0.4, -0.7,
         -1, 30, 1.3, 4.5, 3},
        {"oper=2 angle=-150 xc=1 yc=7 scale=0.6", 2, 0, 0, 0, -150, 0.6, 1, 7},
        {"oper=2 angle=90 xc=5 yc=4", 2, 0, 0, 0, 90, 1, 5, 4},
    };
    for (bool masked : {false, true}) {
        TTaskMask mask;
        TaskMaskValues none;
        // The unmasked rounds use a rectangle as large as the file, so the direct run can ask the
        // mask in the same way both times.
        none.innerX2 = lx, none.innerY2 = ly, none.k2 = lz;
        ASSERT_EQ(mask.PrepareTaskMask(masked ? values : none, lx, ly, lz), 0);
        for (const Case& c : cases) {
            // The statement carries floats.
            const auto f = [](double v) { return static_cast<double>(static_cast<float>(v)); };
            // Without the rounding to float, a shift of 0.4 would put the sources of the direct
            // run at slightly different places and the exact comparison below would fail. The
            // centre loses 1 because the transform counts from 0.
            const GeometryTransform t(c.oper, f(c.shiftX), f(c.shiftY), f(c.angle), f(c.scale),
                                      f(c.xc) - 1, f(c.yc) - 1);
            const std::string keys = std::string(c.keys) + " subst=-9" + (masked ? maskKeys : "");
            SetSize(lx, ly, lz);
            WriteCube(F("c.QN3"), cube);
            ASSERT_EQ(Geometry("c.QN3", "o.QN3", keys), 0) << keys << Errors().ErrorMessage;
            // Compared without tolerance: the task may hold only some source rows at a time, but
            // it must arrive at the same floats as the direct run.
            EXPECT_EQ(ReadCube(F("o.QN3")),
                      DirectRun(cube, lx, ly, lz, t, -9, static_cast<float>(c.shiftZ), mask))
                << keys;
            SetSize(lx, ly, 1);
            WriteImage(F("i.QN2"), image);
            ASSERT_EQ(Geometry("i.QN2", "o.QN2", keys), 0) << keys;
            // The keys still carry shiftZ, which must do nothing to an image, so the direct run
            // gets 0.
            EXPECT_EQ(ReadImage(F("o.QN2")), DirectRun(image, lx, ly, 1, t, -9, 0, mask)) << keys;
        }
    }
}

TEST_F(GeometryTask, TheInformationFileListsTheOperationsParameters) {
    SetSize(3, 2, 1);
    WriteImage(F("i.QN2"), {1, 2, 3, 4, 5, 6});
    // The part both runs share. The comparisons below are for the whole text, so the file must
    // describe the last run alone and not grow from run to run.
    const std::string head = "=> Geometrical transformations <=\n"
                             "=> nb of dimensions of the data files : 2\n"
                             "-> input data file  : " + F("i.QN2") + "\n" +
                             "-> output data file  : " + F("o.QN2") + "\n";
    // inversY is left out of the statement and must be listed as "no".
    ASSERT_EQ(Geometry("i.QN2", "o.QN2", "oper=1 inversX=1 inversZ=1"), 0);
    EXPECT_EQ(Info(), head + "-> type of operation  : XYZ inversion\n-> X inversion = yes\n"
                             "-> Y inversion = no\n-> Z inversion = yes\n");
    // The listing shows the values in effect: the missing shiftY as 0 and a scale of 0 as 1.
    ASSERT_EQ(Geometry("i.QN2", "o.QN2",
                       "oper=2 shiftX=1.5 shiftZ=-2 angle=30 xc=2 yc=1.5 scale=0 subst=-3.1E+38"),
              0);
    EXPECT_EQ(Info(), head + "-> type of operation  : rotation+shift+scale\n"
                             "-> X shift = 1.500000 pixels\n-> Y shift = 0.000000 pixels\n"
                             "-> Z shift = -2.000000 pixels\n"
                             "-> rotation andle = 30.000000 degrees [direct sense]\n"
                             "-> X center of rotation = 2.000000 (counted from 1)\n"
                             "-> Y center of rotation = 1.500000 (counted from 1)\n"
                             "-> scale factor = 1.000000\n"
                             "-> substitution value =       -3.1E+38\n");
}

TEST_F(GeometryTask, TwoPointsShiftedBookTheShiftAndMoveTheContentByIt) {
    SetSize(6, 5, 1);
    std::vector<float> in(30, 0.0f), expected(30, 0.0f);
    in[4 * 6 + 2] = 50;        // a star at (2, 4), 0-based,
    expected[2 * 6 + 5] = 50;  // lands on (5, 2)
    WriteImage(F("i.QN2"), in);
    // A final line break is the ordinary end of a text file.
    WriteText("pts.txt", "10 10 13 8\r\n20,15,23,13\n");
    ASSERT_EQ(Geometry("i.QN2", "o.QN2", "oper=3 fsuper=" + F("pts.txt") + " subst=0"), 0)
        << Errors().ErrorMessage << " | " << Errors().ErrorHint;
    const std::string book = Book();
    // The fit books the point to modify minus its reference, 10 - 13 = -3 and 10 - 8 = 2, while
    // the information file below lists the shift applied, 3 and -2. The angle of 6.28 is a full
    // turn in radians, which is no rotation.
    for (const char* line :
         {"Coordinates #0 to be modified=10.000000 10.000000 ; ref= 13.000000 8.000000",
          "Coordinates #1 to be modified=20.000000 15.000000 ; ref= 23.000000 13.000000",
          "reference #1 to #2 : angle=6.28  scale=1.00", "Mean squares :",
          "=> angle (degrees) :   0.0000 ; sigma   0.0000",
          "=> echelle         :   1.0000 ; sigma   0.0000",
          "=> deltaX          :  -3.0000 ; sigma   0.0000",
          "=> deltaY          :   2.0000 ; sigma   0.0000"})
        EXPECT_NE(book.find(line), std::string::npos) << line << "\n" << book;
    // Exact, because a shift by whole pixels gives no weight to any neighbour.
    EXPECT_EQ(ReadImage(F("o.QN2")), expected);
    // The centre listed is the first reference point, (13, 8).
    EXPECT_NE(Info().find("-> type of operation  : superposition of files\n"
                          "-> input coordinates ASCII file  : " + F("pts.txt") + "\n" +
                          "-> X shift = 3.000000 pixels\n-> Y shift = -2.000000 pixels\n"
                          "-> Z shift = 0.000000 pixels\n"
                          "-> rotation andle = 0.000000 degrees [direct sense]\n"
                          "-> X center of rotation = 13.000000 (counted from 1)\n"
                          "-> Y center of rotation = 8.000000 (counted from 1)\n"),
              std::string::npos)
        << Info();
}

// Star positions counted from 0; the file counts from 1.
struct Star {
    double x, y;
};

// Turns a point about the centre, counter-clockwise for positive degrees with x right and y up,
// and then adds the shift. The order counts: shifting first would turn the shift as well.
Star Turned(Star p, Star centre, double degrees, Star shift) {
    const double a = degrees * std::numbers::pi / 180.0;
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    return {centre.x + dx * std::cos(a) - dy * std::sin(a) + shift.x,
            centre.y + dx * std::sin(a) + dy * std::cos(a) + shift.y};
}

TEST_F(GeometryTask, AFieldTurnedTenDegreesLandsEveryStarOnItsReference) {
    constexpr int size = 64;
    SetSize(size, size, 1);
    const std::vector<Star> reference = {{15.3, 18.7}, {40.2, 12.5}, {28.9, 33.1},
                                         {48.6, 45.4}, {12.4, 47.8}, {35.5, 52.2}};
    // One centre inside the field and one near a corner. The coordinates file says nothing about
    // the centre, so the stars must land on their references in both rounds.
    for (const Star centre : {Star{30.5, 29.2}, Star{3.0, 60.0}}) {
        // The field to modify: the reference turned clockwise (x right, y up) and shifted.
        std::vector<Star> modified;
        std::string records;
        for (const Star& p : reference) {
            modified.push_back(Turned(p, centre, -10.0, {1.7, -2.3}));
            // Modified position first, reference second, each plus 1 because the file counts from
            // 1.
            char line[128];
            std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f\n", modified.back().x + 1,
                          modified.back().y + 1, p.x + 1, p.y + 1);
            records += line;
        }
        WriteText("stars.txt", records);
        // Each star is a Gaussian of height 1000 with a sigma of 1.2 pixels, since 2 * 1.2 * 1.2 =
        // 2.88. Contributions are added up, so the light of one star does not erase that of
        // another.
        std::vector<float> in(size * size, 0.0f);
        for (int j = 0; j < size; ++j)
            for (int i = 0; i < size; ++i)
                for (const Star& m : modified)
                    in[static_cast<std::size_t>(j * size + i)] += static_cast<float>(
                        1000.0 * std::exp(-((i - m.x) * (i - m.x) + (j - m.y) * (j - m.y)) / 2.88));
        WriteImage(F("i.QN2"), in);
        ASSERT_EQ(Geometry("i.QN2", "o.QN2", "oper=3 fsuper=" + F("stars.txt") + " subst=0"), 0)
            << Errors().ErrorMessage;
        // The turn of -10 degrees is booked as 350, within a full circle.
        EXPECT_NE(Book().find("=> angle (degrees) : 350.0000 ; sigma   0.0000"), std::string::npos)
            << Book();
        const std::vector<float> out = ReadImage(F("o.QN2"));
        for (const Star& p : reference) {
            double sum = 0, sx = 0, sy = 0;
            // Centroid over 11 by 11 pixels around the rounded reference position. The windows
            // span 7 to 57 and stay inside the 64 pixels, which is why no bounds are checked, and
            // the nearest two stars are over 14 pixels apart. A star added nearer to an edge or to
            // another star would break this.
            const int ci = static_cast<int>(std::lround(p.x)), cj = static_cast<int>(std::lround(p.y));
            for (int j = cj - 5; j <= cj + 5; ++j)
                for (int i = ci - 5; i <= ci + 5; ++i) {
                    const double v = out[static_cast<std::size_t>(j * size + i)];
                    sum += v, sx += v * i, sy += v * j;
                }
            // The tolerance of a tenth of a pixel leaves room for the interpolation and the
            // cut-off wings of the star.
            EXPECT_NEAR(sx / sum, p.x, 0.1) << "star " << p.x << "," << p.y;
            EXPECT_NEAR(sy / sum, p.y, 0.1) << "star " << p.x << "," << p.y;
        }
    }
}

TEST(SuperpositionFit, AveragesAnglesOnTheCircleAndLeavesOutPairsWithoutLength) {
    const double d = std::numbers::pi / 180.0;
    // Pair (1, 2) turns one degree counter-clockwise, pair (1, 3) one clockwise: 359 and 1
    // degrees in the fit's measure, whose mean is 0, not 180. Point 4 repeats point 1.
    ReferencePoints p;
    p.x1 = {0, 100, 0, 0};
    p.y1 = {0, 0, 100, 0};
    p.x2 = {0, static_cast<float>(100 * std::cos(d)), static_cast<float>(100 * std::sin(d)), 0};
    p.y2 = {0, static_cast<float>(100 * std::sin(d)), static_cast<float>(100 * std::cos(d)), 0};
    std::vector<std::string> book;
    SuperpositionResult r;
    ASSERT_FALSE(FitSuperposition(p, "f.txt", book, r));
    // The remainder lies between -180 and 180, so 359.9999 and 0.0001 both count as close to 0.
    EXPECT_LT(std::fabs(std::remainder(static_cast<double>(r.angle), 360.0)), 1e-3) << r.angle;
    EXPECT_NEAR(r.angleSigma, 1.0, 1e-3);
    // The pair without length is booked exactly once, and the fit goes on with the others.
    EXPECT_EQ(std::count(book.begin(), book.end(),
                         "reference #1 to #4 : points at the same place, not used"),
              1);
    EXPECT_EQ(r.xc, 0.0f);

    // The two points coincide in the field to modify and differ only in the reference, 7 against
    // 9. One side without length is enough to drop the pair, and as it is the only one the fit
    // must fail and name the file.
    ReferencePoints same;
    same.x1 = {4, 4};
    same.y1 = {2, 2};
    same.x2 = {7, 9};
    same.y2 = {1, 1};
    const auto failed = FitSuperposition(same, "f.txt", book, r);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->ErrorMessage, "No pair of separate points to measure the transformation");
    EXPECT_EQ(failed->ErrorFile, "f.txt");
}

TEST_F(GeometryTask, FailuresGiveTheirLinesAndNoCorrectEnd) {
    SetSize(3, 2, 1);
    WriteImage(F("i.QN2"), {1, 2, 3, 4, 5, 6});
    // One record more than the 100 allowed.
    std::string hundredAndOne;
    for (int i = 0; i < 101; ++i) hundredAndOne += "1 2 3 4\n";
    WriteText("one.txt", "10 10 13 8\n");
    WriteText("bad.txt", "10 10 13 8\n20 x 23 13\n30 30 33 28\n");
    WriteText("short.txt", "10 10 13 8\n20 15 23\n30 30 33 28\n");
    WriteText("five.txt", "10 10 13 8\n20 15 23 13\n30 30 33 28 5\n");
    WriteText("nan.txt", "nan 2 3 3\n20 15 23 13\n");
    WriteText("inf.txt", "10 10 13 8\r\n20 15 inf 13\r\n");
    WriteText("gap.txt", "10 10 13 8\n\n20 15 23 13\n\n\n");
    // 1e38 still fits a float, so this file gets past the reading, unlike 1e39 in the next one.
    // The failure comes only later, when no output pixel finds a source.
    WriteText("far.txt", "1e38 2 3 3\n20 15 23 13\n");
    WriteText("huge.txt", "10 10 13 8\n20 15 1e39 13\n");
    WriteText("many.txt", hundredAndOne);
    const std::string head = "GEOMETRY fin=" + F("i.QN2") + " fout=" + F("o.QN2");
    struct Case {
        std::string statement;
        TaskErrorLines lines;
    };
    // Each entry holds the message, then the file or value concerned, then a hint that may be
    // empty. The lines of a coordinates file are counted from 1. The hint for a run without any
    // source differs: a superposition asks about the coordinates, the typed operations about
    // shifts, centre and scale.
    const Case cases[] = {
        {head + " oper=4 ;", {"Invalid geometric operation", "oper=4", "Operations are numbered from 0 to 3"}},
        {"GEOMETRY fin=" + F("none.QN2") + " fout=" + F("o.QN2") + " oper=0 ;",
         {"Error opening the input data file", F("none.QN2"),
          "Is the directory name or file name correct or file already open ?"}},
        {head + " oper=3 fsuper=" + F("none.txt") + " ;",
         {"Error opening the ASCII coordinates file", F("none.txt"),
          "Is the directory name or file name correct or file already open ?"}},
        {head + " oper=3 fsuper=" + F("one.txt") + " ;",
         {"A minimum of 2 coordinates is necessary to do the transformation", F("one.txt"), ""}},
        {head + " oper=3 fsuper=" + F("bad.txt") + " ;",
         {"Error reading the ASCII coordinates file", F("bad.txt"), "Line 2 does not hold 4 numbers"}},
        {head + " oper=3 fsuper=" + F("short.txt") + " ;",
         {"Error reading the ASCII coordinates file", F("short.txt"), "Line 2 does not hold 4 numbers"}},
        {head + " oper=3 fsuper=" + F("five.txt") + " ;",
         {"Error reading the ASCII coordinates file", F("five.txt"), "Line 3 does not hold 4 numbers"}},
        {head + " oper=3 fsuper=" + F("nan.txt") + " ;",
         {"Error reading the ASCII coordinates file", F("nan.txt"), "Line 1 does not hold 4 numbers"}},
        {head + " oper=3 fsuper=" + F("inf.txt") + " ;",
         {"Error reading the ASCII coordinates file", F("inf.txt"), "Line 2 does not hold 4 numbers"}},
        {head + " oper=3 fsuper=" + F("gap.txt") + " ;",
         {"Error reading the ASCII coordinates file", F("gap.txt"), "Line 2 does not hold 4 numbers"}},
        // Finite as a double, infinite as the float the fit takes.
        {head + " oper=3 fsuper=" + F("huge.txt") + " ;",
         {"Error reading the ASCII coordinates file", F("huge.txt"), "Line 2 does not hold 4 numbers"}},
        // Nothing usable found: every pixel would take the substitution value.
        {head + " oper=3 fsuper=" + F("far.txt") + " ;",
         {"No pixel of the output has its source in the input", F("i.QN2"),
          "Are the coordinates those of stars of both files ?"}},
        {head + " oper=0 shiftX=1e30 ;",
         {"No pixel of the output has its source in the input", F("i.QN2"),
          "Are the shifts, the centre and the scale right ?"}},
        {head + " oper=2 shiftY=-1e30 angle=10 xc=2 yc=1 scale=2 ;",
         {"No pixel of the output has its source in the input", F("i.QN2"),
          "Are the shifts, the centre and the scale right ?"}},
        {head + " oper=3 fsuper=" + F("many.txt") + " ;",
         {"More than 100 coordinates in the ASCII coordinates file", F("many.txt"), ""}},
    };
    for (const Case& c : cases) ExpectFailure(c.statement, c.lines);
    // Run again after the loop, which ended on another file, so that the book read next has this
    // run as its latest. The single point must be booked although the run is then refused for
    // having fewer than two.
    ExpectFailure(head + " oper=3 fsuper=" + F("one.txt") + " ;",
                  {"A minimum of 2 coordinates is necessary to do the transformation", F("one.txt"), ""});
    EXPECT_NE(Book().find("Coordinates #0 to be modified=10.000000 10.000000 ; ref= 13.000000 8.000000"),
              std::string::npos);
}

}  // namespace
}  // namespace qnw
