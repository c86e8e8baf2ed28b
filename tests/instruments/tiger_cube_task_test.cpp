// F02's task: the calibration rules on hand-made profiles and boxes, the QNH file's bytes
// and reader, the refusals made before any output exists, and the run on a synthetic lens
// array of dispersed spectra (the lamp's lines found and fitted, the bad spectra dropped).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "common/numerics.h"
#include "common/parameter_file.h"
#include "common/usable_value.h"
#include "instruments/qnh_file.h"
#include "instruments/tiger_cube.h"
#include "instruments/tiger_positions.h"
#include "nucleus/task_body.h"
#include "tests/support/lens_array_lamp.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Value that the mark and outline code paints into the verification image. The tests compare
// against it with exact equality, so it has to be the very float the painting code stores, not
// just something of the same size.
constexpr float kOutline = 1e16f;

// ---- calibration rules ----

TEST(TigerCalibration, BoxesAreExtendedAndHeldInsideTheImage) {
    // Each group of four is x1 y1 x2 y2, counted from 1 as in the positions file. Fifteen values
    // make three whole groups, and the three ones left over are dropped without an error. The
    // extensions of 3 to the left and 4 to the right apply to x only: rows 5 and 8 become 4 and 7
    // just by counting from 0.
    const std::vector<int> groups = {10, 5, 40, 8, 2, 20, 98, 23, 2, 30, 40, 33, 1, 1, 1};  // the last group is cut
    const TigerPositions p = ReadTigerPositions(groups, 3, 4, 100, 50);
    ASSERT_EQ(p.boxes.size(), 3u);
    const TigerBox& a = p.boxes[0];
    EXPECT_EQ(a.x1, 10 - 1 - 3);
    EXPECT_EQ(a.x2, 40 - 1 + 4);
    EXPECT_EQ(a.y1, 4);
    EXPECT_EQ(a.y2, 7);
    EXPECT_FLOAT_EQ(a.xc, (6 + 43) * 0.5f);
    EXPECT_FLOAT_EQ(a.yc, 5.5f);
    EXPECT_EQ(p.boxes[1].x1, 0);   // 2 - 1 - 3 would leave the image
    EXPECT_EQ(p.boxes[1].x2, 99);  // 98 - 1 + 4 would too
    // Past one edge only: the centre stays that of the extended box, -2 .. 43, not of the
    // part inside the image.
    EXPECT_EQ(p.boxes[2].x1, 0);
    // The third group, 2 to 40, becomes -2 to 43 once counted from 0 and extended, and its middle
    // is 20.5. Taking the middle after the clipping to 0 would give 21.5 and shift where the
    // spectrum is taken to sit.
    EXPECT_FLOAT_EQ(p.boxes[2].xc, 20.5f);
    EXPECT_FLOAT_EQ(p.boxes[2].yc, 30.5f);
    // Extensions at the int limit do not overflow: the box is the whole row.
    const TigerBox wide = ReadTigerPositions(groups, INT_MAX, INT_MAX, 100, 50).boxes[0];
    EXPECT_EQ(wide.x1, 0);
    EXPECT_EQ(wide.x2, 99);
    // Equal extensions on both sides cancel out, so the centre is that of the plain box 9 to 39,
    // which is 24. The sum has to be formed in a type wider than int for that to come out.
    EXPECT_FLOAT_EQ(wide.xc, 24.0f);
    // The longest length is x2 - x1 of a group as read, without the extensions or the clipping: 98
    // - 2 = 96 here, against 30 and 38 for the other two. An empty list gives -1, which no real
    // group with x2 at or above x1 can give.
    EXPECT_EQ(p.longest, 96);
    EXPECT_EQ(ReadTigerPositions({}, 0, 0, 10, 10).longest, -1);
}

TEST(TigerCalibration, WavelengthsRunFromTheLeftmostLine) {
    // The second argument gives the direction of dispersion: 0 keeps the order of the list, 1
    // reverses it. The fits pair wavelength k with the k-th line from the left, so the order must
    // be settled before any fit.
    EXPECT_EQ(OrderWavelengths({6563, 6678, 7065}, 0), (std::vector<float>{6563, 6678, 7065}));
    EXPECT_EQ(OrderWavelengths({6563, 6678, 7065}, 1), (std::vector<float>{7065, 6678, 6563}));
}

TEST(TigerCalibration, SelectsTheLinesOfASpectrum) {
    struct Case {
        const char* what;
        std::vector<ProfileLine> lines;  // position, intensity
        // nwl is the number of wavelengths to match. n is the rank, counted from 1, that the
        // brightest line should have among the lines kept; 0 switches that rule off. With n = 1
        // and lines at 5, 10, 20, 35, the brightest at 10 has one line to its left, so that one
        // goes and 10, 20, 35 remain. With n = 0 the three highest intensities 9, 7 and 6 win,
        // which keeps the line at 5 and loses the one at 20.
        int nwl, n;
        bool measured;
        // Distances from the first line kept, so the first entry is 0 and p0 carries the absolute
        // column: p0 10 with 0, 10, 25 stands for columns 10, 20 and 35.
        std::vector<float> relative;
        float p0;
    } cases[] = {
        {"as many lines as wavelengths", {{10, 5}, {20, 9}, {35, 7}}, 3, 0, true, {0, 10, 25}, 10},
        {"too few lines", {{10, 5}, {20, 9}}, 3, 0, false, {}, 0},
        {"more lines: the most intense, in column order", {{5, 1}, {10, 5}, {20, 9}, {35, 7}, {50, 2}}, 3, 0,
         true, {0, 10, 25}, 10},
        {"n = 1 drops a weak line left of the brightest", {{5, 1}, {10, 9}, {20, 5}, {35, 7}}, 3, 1, true,
         {0, 10, 25}, 10},
        {"n = 0: the weak line competes on intensity only", {{5, 6}, {10, 9}, {20, 5}, {35, 7}}, 3, 0, true,
         {0, 5, 30}, 5},
        // The brightest is line 3 of 5 found; n = 2 drops only the first line, so the
        // brightest becomes line 2, not line 1.
        {"n = 2 keeps the brightest as line 2", {{5, 1}, {10, 6.5f}, {20, 9}, {35, 7}, {50, 2}}, 3, 2, true,
         {0, 10, 25}, 10},
        {"dropping leaves too few lines", {{5, 1}, {10, 4}, {20, 9}}, 3, 1, false, {}, 0},
        {"n above nwl: no drop", {{5, 1}, {10, 4}, {20, 9}}, 3, 4, true, {0, 5, 15}, 5},
    };
    for (const Case& c : cases) {
        const TigerLineSet set = SelectTigerLines(c.lines, c.nwl, c.n);
        EXPECT_EQ(set.measured, c.measured) << c.what;
        // An unmeasured set promises nothing about its other fields, so the empty list and the 0
        // in those cases are fillers and are not compared.
        if (!c.measured) continue;
        EXPECT_EQ(set.relative, c.relative) << c.what;
        EXPECT_FLOAT_EQ(set.p0, c.p0) << c.what;
    }
}

TEST(TigerCalibration, SpacingTestRejectsStrictlyBeyondSigmaTimesTheFactor) {
    auto set = [](std::vector<float> relative) {
        TigerLineSet s;
        s.measured = true;
        s.relative = std::move(relative);
        return s;
    };
    // A lone spectrum: sigma 0, and a deviation of 0 is not above 0.
    SpacingTest lone = TestLineSpacing({set({0, 10})}, 0, 3.0f);
    EXPECT_EQ(lone.sigma, std::optional<float>(0.0f));
    EXPECT_TRUE(lone.rejected.empty());
    // No spectrum measured: no spread at all, not a spread of 0.
    EXPECT_FALSE(TestLineSpacing({TigerLineSet{}}, 0, 3.0f).sigma.has_value());
    std::vector<TigerLineSet> sets;
    // Nine sets agree on the third line and one lies 3 pixels further right, so the mean moves by
    // 0.3 and the odd set deviates by 2.7. Sigma is 0.9 or 0.95 depending on whether the squares
    // are divided by 10 or by 9; twice that is below 2.7, so a factor of 2 rejects set 4.
    for (int k = 0; k < 10; ++k) sets.push_back(set({0, 10, 20}));
    sets[4] = set({0, 10, 23});
    TigerLineSet unmeasured;
    // The unmeasured set has an empty list of distances. It must be skipped before its entries are
    // read, and counting it as a 0 would also pull the mean away from 20.3.
    sets.push_back(unmeasured);  // takes no part
    // Set 4 differs in its third line only, so the test on the second line sees ten equal values,
    // a sigma of 0 and no rejection.
    const SpacingTest first = TestLineSpacing(sets, 0, 3.0f);
    EXPECT_TRUE(first.rejected.empty());
    const SpacingTest second = TestLineSpacing(sets, 1, 2.0f);
    ASSERT_EQ(second.rejected.size(), 1u);
    EXPECT_EQ(second.rejected[0].first, 4);
    EXPECT_NEAR(second.rejected[0].second, 2.7f, 1e-4);
    // At a factor that puts the limit above 2.7 nothing goes.
    EXPECT_TRUE(TestLineSpacing(sets, 1, 3.0f).rejected.empty());
}

TEST(TigerCalibration, ProfileSumsTheExcessOfTheMeasuredRowsInsideTheBox) {
    const int lx = 6, ly = 3;
    // The threshold 5 is taken off each value and what lies below it counts as 0. Over rows 0, 0
    // and 1, column 1 gives 0 + 0 + 1 and column 4 gives 0 + 0 + 2. The large negative value is a
    // null and must not enter as a number.
    const std::vector<float> image = {1, 5, 9, -3.2e38f, 5, 5,  //
                                      2, 6, 4, 8, 7, 1,          //
                                      0, 0, 0, 0, 0, 9};
    TigerBox box;
    // Columns 0 and 5 are outside x1 to x2 and stay 0 in a profile that still has the full image
    // width, so its index is the detector column. The 9 at the end of the last row is out of reach
    // twice: by its column and by its row.
    box.x1 = 1, box.x2 = 4, box.yc = 0.0f;
    std::vector<double> profile;
    // Rows -1 .. 1: row -1 reads as row 0.
    TigerCalibrationProfile(image, lx, ly, box, 1, 5.0f, profile);
    // Column 3 holds one usable row of three: its excess 3 counts for every row.
    EXPECT_EQ(profile, (std::vector<double>{0, 0 + 0 + 1, 4 + 4, 3 * 3, 0 + 0 + 2, 0}));

    // A null in a band of equal rows leaves the profile as the band without it; a column
    // with no usable row is unmeasured, never a dip of 0.
    const std::vector<float> band = {7, 9, 7, 7, 9, 7, 7, 9, 7};
    std::vector<float> holed = band;
    // Column 1 keeps two usable rows of three. Their mean excess of 4 counted for three rows gives
    // 12, the same as the whole band; a plain sum would give 8 and make a false dip. Column 0
    // loses all three rows and has nothing to take a mean of.
    holed[4] = -3.2e38f;
    holed[0] = holed[3] = holed[6] = -3.2e38f;
    box.x1 = 0, box.x2 = 2, box.yc = 1.0f;
    std::vector<double> clean;
    TigerCalibrationProfile(band, 3, 3, box, 1, 5.0f, clean);
    TigerCalibrationProfile(holed, 3, 3, box, 1, 5.0f, profile);
    EXPECT_EQ(profile[1], clean[1]);
    EXPECT_EQ(profile[2], clean[2]);
    EXPECT_EQ(profile[0], kNullValue);
}

TEST(TigerCalibration, MarksStandOnTheSpectrumAndOutlinesInsideTheImage) {
    const int lx = 12, ly = 4;
    std::vector<float> image(static_cast<std::size_t>(lx * ly), 0.0f);
    TigerBox box;
    box.x1 = 2, box.x2 = 11, box.y1 = 1, box.y2 = 2;
    TigerLineSet lines;
    lines.measured = true;
    // The marks fall at 4.4, 7.4 and 13.4, thus on columns 4 and 7, the third being past the last
    // column 11. Without a bounds check on x, column 13 would write into column 1 of the next row,
    // which the full scan below would catch.
    lines.p0 = 4.4f;
    lines.relative = {0.0f, 3.0f, 9.0f};  // the last at column 13: outside
    MarkTigerLines(image, lx, ly, box, lines);
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x) {
            const bool mark = (y == 1 || y == 2) && (x == 4 || x == 7);
            EXPECT_EQ(image[static_cast<std::size_t>(y * lx + x)], mark ? kOutline : 0.0f) << x << "," << y;
        }
    std::vector<float> outline(static_cast<std::size_t>(lx * ly), 0.0f);
    // With x2 at 20 and a width of 12, the right side of the frame is drawn on column 11. An
    // unclipped index would run on into the following row.
    box.x2 = 20;  // a box past the right edge is drawn up to it
    DrawTigerOutline(outline, lx, ly, box);
    EXPECT_EQ(outline[static_cast<std::size_t>(1 * lx + 11)], kOutline);
    EXPECT_EQ(outline[static_cast<std::size_t>(1 * lx + 2)], kOutline);
    EXPECT_EQ(outline[static_cast<std::size_t>(0 * lx + 5)], 0.0f);
}

// ---- QNH ----

QnhFile SmallQnh() {
    // A file description with one good record and two that are unusable for different reasons:
    // record 1 has x1 at -1, record 2 has a valid x1 but flag -1. Both signs must be tested by a
    // reader. Its size is used further down as a known number of bytes.
    QnhFile f;
    f.angle = 3, f.x0 = 95.5f, f.y0 = 47.5f, f.d = 1, f.degree = 2, f.lens = 15;
    f.wavelengths = {6143.062f, 6266.495f, 6402.246f, 6598.953f, 6929.467f};
    for (int k = 0; k < 3; ++k) {
        QnhRecord r;
        r.x1 = k == 1 ? -1.0f : 10.0f * k, r.x2 = r.x1 + 47, r.y1 = 5, r.y2 = 8, r.xc = 23.5f, r.yc = 6.5f;
        r.p0 = 12.25f, r.flag = k == 2 ? -1.0f : 0.0f;
        r.coefficients = {-307.15f, 0.05f, 1e-7f};
        f.records.push_back(r);
    }
    return f;
}

// Decodes the index-th 4-byte value by putting the bytes together, least first, so the check does
// not depend on the byte order of the machine. The top byte is widened before its shift because a
// byte of 128 or more shifted by 24 does not fit an int. The string must hold at least 4 * (index
// + 1) bytes.
float FloatAt(const std::string& bytes, std::size_t index) {
    unsigned char b[4];
    std::memcpy(b, bytes.data() + 4 * index, 4);
    std::uint32_t u = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    float v = 0;
    std::memcpy(&v, &u, 4);
    return v;
}

TEST(QnhFileFormat, LittleEndianHeaderWavelengthsThenRecords) {
    const std::string bytes = FormatQnhFile(SmallQnh());
    // Everything is stored as 4-byte floats: 8 header values, 5 wavelengths and 3 records of 11
    // values make 46, thus 184 bytes.
    ASSERT_EQ(bytes.size(), 184u);
    EXPECT_EQ(QnhFileSize(3, 5, 2), 184u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x40\x40", 4));  // 3.0f, least byte first
    // Header order: record count, angle, x0, y0, D, degree, number of wavelengths, lens distance.
    // The counts are floats too, which is why the reader has to check that they are whole numbers.
    const float header[8] = {3, 3, 95.5f, 47.5f, 1, 2, 5, 15};
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(FloatAt(bytes, k), header[k]) << k;
    EXPECT_EQ(FloatAt(bytes, 8), 6143.062f);
    EXPECT_EQ(FloatAt(bytes, 12), 6929.467f);
    // The first record starts at value 13, after 8 header values and 5 wavelengths. A record has 8
    // fixed values and degree + 1 coefficients, 11 for degree 2. Within it x1 is at offset 0, p0
    // at 6, the flag at 7 and the coefficients from 8, so the stride changes with the degree.
    const std::size_t second = 13 + 11;  // records of 9 + degree values
    EXPECT_EQ(FloatAt(bytes, second), -1.0f);
    EXPECT_EQ(FloatAt(bytes, second + 6), 12.25f);
    EXPECT_EQ(FloatAt(bytes, second + 8), -307.15f);
    EXPECT_EQ(FloatAt(bytes, second + 10), 1e-7f);
    EXPECT_EQ(FloatAt(bytes, 13 + 2 * 11 + 7), -1.0f);
}

TEST(QnhFileFormat, ReaderChecksCountsAndLengthAndMarksUnusableRecords) {
    const std::string bytes = FormatQnhFile(SmallQnh());
    QnhFile read;
    // The reader returns an empty string on success and the reason for a refusal otherwise.
    // Unusable records are no reason to refuse: they are read like the others and keep their
    // place, so that record k still belongs to spectrum k.
    ASSERT_EQ(ParseQnhFile(bytes, read), "");
    ASSERT_EQ(read.records.size(), 3u);
    EXPECT_EQ(read.degree, 2);
    EXPECT_EQ(read.wavelengths[4], 6929.467f);
    EXPECT_EQ(read.records[0].coefficients, (std::vector<float>{-307.15f, 0.05f, 1e-7f}));
    EXPECT_TRUE(read.records[0].Usable());
    EXPECT_FALSE(read.records[1].Usable());  // X1 -1
    EXPECT_FALSE(read.records[2].Usable());  // flag -1
    // An older, longer file's stale bytes past the announced end are never reached.
    EXPECT_EQ(ParseQnhFile(bytes + std::string(44, '\x7f'), read), "");
    EXPECT_EQ(read.records.size(), 3u);

    // Gives a copy of the good file with one 4-byte value replaced, so each refusal below comes
    // from that field alone. Index 0 is the record count, 5 the degree and 6 the number of
    // wavelengths.
    auto with = [&bytes](std::size_t index, float value) {
        std::string b = bytes;
        std::memcpy(b.data() + 4 * index, &value, 4);
        return b;
    };
    // The two cuts are one byte short: the header takes 32 bytes and the whole file 184. The count
    // 3e9 is a whole number but is beyond a 32-bit int, so it must be refused while still a float,
    // before it is converted or used to work out a size.
    const struct {
        const char* what;
        std::string bytes;
    } refused[] = {
        {"shorter than its header", bytes.substr(0, 31)},
        {"shorter than announced", bytes.substr(0, 183)},
        {"negative count", with(0, -1)},
        {"a count that is no whole number", with(0, 2.5f)},
        {"a count past any file", with(0, 3e9f)},
        {"fewer than two wavelengths", with(6, 1)},
        {"degree above 9", with(5, 10)},
        {"negative degree", with(5, -1)},
        {"not a number", with(6, std::nanf(""))},
    };
    for (const auto& r : refused) EXPECT_NE(ParseQnhFile(r.bytes, read), "") << r.what;
}

// ---- the task ----

class TigerCubeTask : public test::TaskTest {
protected:
    // Size of the synthetic detector. The tests index the images as y * kLx + x, so the images
    // made by the lens array helper must have the same size as the one given to the base fixture.
    static constexpr int kLx = 192, kLy = 96;
    // Both tasks are registered because the last test runs the positions task first and feeds its
    // file to the cube task. The other tests take the positions written by WriteInputs.
    TigerCubeTask()
        : TaskTest(kLx, kLy, 1, {{"TIGER_CUBE", RunTigerCube}, {"TIGER_POS", RunTigerPos}}) {}

    // Writes the four inputs under the names that Statement refers to. It can be called again
    // within a test to replace them, as the tests that compare two runs do.
    void WriteInputs(const test::LensSpectraImages& im) {
        WriteImage(F("lamp.QN2"), im.calibration);
        WriteImage(F("night.QN2"), im.observation);
        test::WriteAll(F("pos.TXT"), test::LensSpectraPositions(im));
        test::WriteAll(F("neon.txt"), test::NeonWavelengthList());
    }

    // A statement over the working directory's files; `extra` replaces keys by name.
    std::string Statement(const std::string& extra = "", float lens = 15.2f, float angle = 0.0f) {
        // The defaults give a cube of 61 channels, (6700 - 6400) / 5 + 1, a number the later tests
        // rely on. A blank ends each value, the last one included because of the closing " ;", and
        // the replacement loop below depends on that.
        std::string s = "TIGER_CUBE fcalib=" + F("lamp.QN2") + " fpos=" + F("pos.TXT") + " fwl=" +
                        F("neon.txt") + " fverif=" + F("verif.QN2") + " fin=" + F("night.QN2") +
                        " threshold=20 height=1 mode=0 degree=1 x1=0 x2=0 sigma=3 xc=0 yc=0 "
                        "wlref=6562.78 mode_ref=0 space=1 angle=" + Format("%.3f", static_cast<double>(angle)) +
                        " xl1=6400 xl2=6700 stepz=5 lens=" + Format("%.5f", static_cast<double>(lens)) +
                        " n=0 fout=" + F("out/cube.QN3") + " fadp=" + F("out/cube.QNP") + " fpytheas=" +
                        F("coef.QNH") + " fverif2=" + F("out/verif_calib.QN3") + " ;";
        // Takes the blank-separated key=value items of extra one at a time, so a value cannot
        // contain a blank itself. The key is cut with its equals sign, which keeps "fverif=" from
        // matching "fverif2=".
        for (std::size_t at = 0; at < extra.size();) {
            std::size_t end = extra.find(' ', at);
            if (end == std::string::npos) end = extra.size();
            const std::string key = extra.substr(at, extra.find('=', at) + 1 - at);
            // The blank before the key is part of the search: a bare "n=" would first match inside
            // "fin=". The key must already be in the statement. For an unknown one find returns
            // npos, the + 1 wraps it to 0 and the task name would be overwritten.
            const std::size_t from = s.find(" " + key) + 1;
            s.replace(from, s.find(' ', from) - from, extra.substr(at, end - at));
            at = end + 1;
        }
        return s;
    }

    // The cubes go into a subdirectory that has to exist before a run. A test that wants the
    // creation of the output to fail names a directory that is not made here.
    void SetUp() override { std::filesystem::create_directories(F("out")); }
};

TEST_F(TigerCubeTask, RefusesWhatNoCubeCanComeFromBeforeWritingAnything) {
    WriteInputs(test::MakeLensSpectra());
    test::WriteAll(F("one.txt"), "6563\n");
    test::WriteAll(F("same.txt"), "6500\n6500\n6500\n");
    test::WriteAll(F("nan.txt"), "nan\n6530\n6560\n");
    test::WriteAll(F("huge.txt"), "1e38\n2e38\n3e38\n");
    test::WriteAll(F("words.txt"), "6500\n6530 A\n6560\n");
    test::WriteAll(F("empty.TXT"), "");
    test::WriteAll(F("garbled.TXT"), "a b c d\n");
    // A valid list with a three-number line added at its end, so the reader has to get through
    // each good line before it refuses. The expected line number is therefore the number of
    // spectra plus 1.
    test::WriteAll(F("short.TXT"), test::LensSpectraPositions(test::MakeLensSpectra()) + "1 2 3\n");
    // Stands for the result of an earlier run. It lets the loop tell a refusal that came before
    // the output was opened from one that had already emptied the file.
    test::WriteAll(F("coef.QNH"), "older");
    // Each case replaces one or two keys of a good statement and gives the three message lines
    // expected. The sampling case shows why the size is checked first: 192 / 0.0015 by 96 / 0.0015
    // pixels, 128000 by 64000, with 61 channels of 4 bytes is about 2e12 bytes. Degree 5 is
    // refused with 5 lines because such a polynomial has 6 coefficients.
    struct Case {
        const char* what;
        std::string extra;
        TaskErrorLines lines;
    } cases[] = {
        {"one wavelength", "fwl=" + F("one.txt"),
         {"Nb of calibration lines: 1", "must be minimum 2 to compute dispersion !", ""}},
        {"degree 10", "degree=10",
         {"Error in POLYNOMIAL DEGREE", "degree=10",
          "(must be from 0 to 9 and below the number of calibration lines)"}},
        {"degree + 1 above nwl", "degree=5",
         {"Error in POLYNOMIAL DEGREE", "degree=5 with 5 calibration lines",
          "(must be from 0 to 9 and below the number of calibration lines)"}},
        {"height beyond the image", "height=20000000",
         {"Error in SPECTRUM HEIGHT", "height=20000000", "(must be from 0 to the image height)"}},
        {"height below 0", "height=-1",
         {"Error in SPECTRUM HEIGHT", "height=-1", "(must be from 0 to the image height)"}},
        {"a sampling that would make terabytes", "space=0.0015",
         {"Output cube dimensions too large", "space=0.0015 stepz=5",
          "(increase the X Y sampling or the wavelength step)"}},
        {"D 0", "space=0", {"Error in X Y SAMPLING", "space=0", "(must be positive non zero)"}},
        {"step below 0", "stepz=-5", {"Error in WAVELENGTH STEP", "stepz=-5", "(must be positive non zero)"}},
        {"range reversed", "xl1=6700 xl2=6400",
         {"Error in WAVELENGTH RANGE", "xl1=6700.0000 xl2=6400.0000",
          "(the ending wavelength must not be below the starting one)"}},
        {"one wavelength three times", "fwl=" + F("same.txt"),
         {"Error in CALIBRATION WAVELENGTHS", "Wavelengths #0 and #1 : 6500.000 A",
          "(every line must have its own wavelength)"}},
        {"a NaN wavelength", "fwl=" + F("nan.txt"),
         {"Error reading the TMP calibration wavelengths file", F("nan.txt"), "Line 1 does not hold one number"}},
        {"a word after a wavelength", "fwl=" + F("words.txt"),
         {"Error reading the TMP calibration wavelengths file", F("words.txt"), "Line 2 does not hold one number"}},
        {"wavelengths no polynomial can take", "fwl=" + F("huge.txt"),
         {"Error in CALIBRATION WAVELENGTHS", "Wavelength #0 : 1e+38 A", "(must be positive and below 1E6 A)"}},
        {"an empty positions file", "fpos=" + F("empty.TXT"),
         {"No spectrum in the TXT positions file", F("empty.TXT"), "(run F01 to write one)"}},
        {"a positions line of words", "fpos=" + F("garbled.TXT"),
         {"Error reading the TXT positions file", F("garbled.TXT"), "Line 1 does not hold 4 numbers (x1 y1 x2 y2)"}},
        {"a last positions line of three numbers", "fpos=" + F("short.TXT"),
         {"Error reading the TXT positions file", F("short.TXT"),
          Format("Line %d does not hold 4 numbers (x1 y1 x2 y2)",
                 static_cast<int>(test::MakeLensSpectra().spectra.size()) + 1)}},
        {"a negative lens distance", "lens=-5.00000",
         {"Error in LENS DISTANCE", "lens=-5", "(must be positive non zero)"}},
        {"a threshold above every line", "threshold=1e30",
         {"No spectrum could be calibrated", F("lamp.QN2"),
          "(are the wavelengths those of the lamp's lines, the threshold below them ?)"}},
        {"no positions file", "fpos=" + F("none.TXT"),
         {"Error opening the TXT output positions file", F("none.TXT"),
          "Is file name locked by another user or disk full ?"}},
        {"no lamp image", "fcalib=" + F("none.QN2"),
         {"Error opening the input 2D calibration data file", F("none.QN2"),
          "Invalid name, invalid directory, file already open or incoherent dimensions ?"}},
    };
    for (const Case& c : cases) {
        ExpectFailure(Statement(c.extra), c.lines);
        // The cases share one directory that is not cleaned between them, so a file left behind by
        // one case would also make the later ones fail; the first failure reported is the one to
        // look at.
        EXPECT_FALSE(std::filesystem::exists(F("verif.QN2"))) << c.what;
        EXPECT_FALSE(std::filesystem::exists(F("out/cube.QNP"))) << c.what;
        EXPECT_EQ(test::ReadAll(F("coef.QNH")), "older") << c.what;
    }
}

TEST_F(TigerCubeTask, AnObservedInfinityIsABlankNotTheLargestFloat) {
    test::LensSpectraImages im = test::MakeLensSpectra();
    const test::LensSpectrum& s = im.spectra[4];
    // A pixel on the brightest row of spectrum 4, nine columns in from its left end, so that it
    // takes part in the extraction and its value matters for the cube.
    const std::size_t at = static_cast<std::size_t>(s.peakRow) * kLx + static_cast<std::size_t>(s.x1 + 9);
    // The first run, with a null at that pixel, gives the reference. The second differs from it by
    // the infinity alone, so equal cubes mean both are handled as the same blank.
    im.observation[at] = kNullValue;
    WriteInputs(im);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    ParameterSet out;
    out.parameterFileName = F("out/cube.QNP");
    // The cube's own parameter file supplies the dimensions that ReadValues needs, so it must be
    // read after a successful run and before the cube.
    ASSERT_EQ(ReadParameterFile(out), 0);
    const std::vector<float> blank = ReadValues(F("out/cube.QN3"), out);
    im.observation[at] = std::numeric_limits<float>::infinity();
    WriteInputs(im);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    const std::vector<float> cube = ReadValues(F("out/cube.QN3"), out);
    EXPECT_EQ(cube, blank);
    // An infinity replaced by the largest float would give values around 1e38 after the weighting.
    // A NaN fails this comparison as well.
    for (const float v : cube) ASSERT_LT(v, 1.0e38f);
    EXPECT_EQ(Book().find("Non-finite"), std::string::npos) << Book();
}

// The book's measured spectra are the spectra of each cube that hold a value: a pixel whose
// lenses were all null in the observation is a spectrum of nulls, not a measure.
TEST_F(TigerCubeTask, CountsAsMeasuredOnlyTheSpectraThatHoldAValue) {
    test::LensSpectraImages im = test::MakeLensSpectra();
    const test::LensSpectrum& kept = im.spectra[4];
    // Blanks the observation except for the box of spectrum 4, rows peakRow - 1 to peakRow + 2.
    // The lamp image is left whole, so all lenses still calibrate and only the object cube loses
    // pixels.
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x)
            if (y < kept.peakRow - 1 || y > kept.peakRow + 2 || x < kept.x1 || x > kept.x2)
                im.observation[static_cast<std::size_t>(y * kLx + x)] = kNullValue;
    WriteInputs(im);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    ParameterSet out;
    out.parameterFileName = F("out/cube.QNP");
    ASSERT_EQ(ReadParameterFile(out), 0);
    // Counts the pixels with at least one usable channel. The channels of a pixel lie next to each
    // other in the file, hence the step of out.lz values from one pixel to the next.
    const auto holding = [&](const std::string& name) {
        const std::vector<float> cube = ReadValues(F(name), out);
        int n = 0;
        for (std::size_t p = 0; p < cube.size(); p += static_cast<std::size_t>(out.lz))
            n += std::any_of(cube.begin() + static_cast<std::ptrdiff_t>(p),
                             cube.begin() + static_cast<std::ptrdiff_t>(p) + out.lz, IsUsableValue);
        return n;
    };
    const int object = holding("out/cube.QN3"), calibration = holding("out/verif_calib.QN3");
    // These two bounds keep the test from passing on nothing: some pixels must see the one lens
    // left, and there must be fewer of them than in the calibration cube, or the two totals could
    // be mixed up unnoticed. The newline in the searched text stops 12 from matching 120.
    EXPECT_GT(object, 0);
    EXPECT_LT(object, calibration);
    EXPECT_NE(Book().find(Format("Nb total of object measured spectra : %d\n", object)), std::string::npos) << Book();
    EXPECT_NE(Book().find(Format("Nb total of calibration verification measured spectra : %d\n", calibration)),
              std::string::npos);
}

// Values near the float range: a column's mean over a spectrum's rows is the one its
// values give, never an overflow of their sum, and no value is held at the largest float.
TEST_F(TigerCubeTask, AnObservationNearTheFloatRangeKeepsItsValues) {
    test::LensSpectraImages im = test::MakeLensSpectra();
    ParameterSet out;
    out.parameterFileName = F("out/cube.QNP");
    std::vector<std::vector<float>> cubes;
    // The same flat image at two levels: the first gives the expected shape, the second should be
    // that shape times 3e38. Two rows of 3e38 already add up to 6e38, past the largest float of
    // about 3.4e38, so a sum in single precision would overflow before the division.
    for (const float level : {1.0f, 3.0e38f}) {
        std::fill(im.observation.begin(), im.observation.end(), level);
        WriteInputs(im);
        ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
        ASSERT_EQ(ReadParameterFile(out), 0);
        cubes.push_back(ReadValues(F("out/cube.QN3"), out));
    }
    ASSERT_EQ(cubes[0].size(), cubes[1].size());
    for (std::size_t i = 0; i < cubes[0].size(); ++i) {
        // A null must stay at the same place at both levels, so an overflow cannot pass as a
        // blank. It is taken out before the ratio, which would mean nothing for it.
        if (cubes[0][i] == kNullValue) {
            ASSERT_EQ(cubes[1][i], kNullValue) << i;
            continue;
        }
        ASSERT_NEAR(cubes[1][i] / 3.0e38f, cubes[0][i], 1e-5) << i;
        ASSERT_LT(cubes[1][i], FLT_MAX) << i;
    }
    EXPECT_EQ(Book().find("Non-finite"), std::string::npos) << Book();
}

TEST_F(TigerCubeTask, CalibratesEveryLensAndDropsTheBadOnes) {
    test::LensSpectraOptions o;
    // Indices of spectra, counted from 0: spectrum 3 is drawn without one of its lines, spectrum 7
    // with one line out of place. The first fails in the line selection, the second in the spacing
    // test, and their records differ accordingly.
    o.missingLine = 3;
    o.movedLine = 7;
    const test::LensSpectraImages im = test::MakeLensSpectra(o);
    // The spacing test needs enough spectra for one outlier to pass 3 sigma. Among N values a
    // single one can lie at most (N - 1) / sqrt(N) sigma from the mean with the N - 1 divisor:
    // 2.85 for 10 values, 3.02 for 11. In a small array sigma=3 would never reject anything.
    ASSERT_GE(im.spectra.size(), 20u);
    WriteInputs(im);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;

    const std::string book = Book();
    const test::LensSpectrum& moved = im.spectra[7];
    EXPECT_NE(book.find(Format("Nb of input selected spectra : %d", static_cast<int>(im.spectra.size()))),
              std::string::npos);
    EXPECT_NE(book.find("Longer selected spectra : 47 pixels"), std::string::npos);
    EXPECT_NE(book.find("Wavelength #4 : 6929.467 A"), std::string::npos);
    // The book counts pixels from 1 while the test data count from 0. The box starts at row
    // peakRow - 1, printed as peakRow, and ends at peakRow + 2, printed as peakRow + 3. The
    // spectrum number 7 itself is the index from 0.
    EXPECT_NE(book.find(Format("#7 x1=%d y1=%d x2=%d y2=%d   deviation= ", moved.x1 + 1, moved.peakRow,
                               moved.x2 + 1, moved.peakRow + 3)),
              std::string::npos)
        << book;
    EXPECT_NE(book.find("Nb of rejected spectra from sigma position: 1"), std::string::npos);
    // Only the spacing rejection is taken off this number. Spectrum 3, which was never measured,
    // is still counted in it although it has no fit.
    EXPECT_NE(book.find(Format("Nb of remaining calibrated spectra: %d", static_cast<int>(im.spectra.size()) - 1)),
              std::string::npos);

    // Every fit places every line within 0.05 pixel of where it was drawn.
    QnhFile qnh;
    ASSERT_EQ(ReadQnhFile(F("coef.QNH"), qnh), "");
    // There is one record for each spectrum of the positions file, in the same order, bad ones
    // included. That is what lets the loop below compare record s with drawn spectrum s.
    ASSERT_EQ(qnh.records.size(), im.spectra.size());
    EXPECT_EQ(qnh.degree, 1);
    EXPECT_EQ(qnh.wavelengths, std::vector<float>(std::begin(test::kNeonLines), std::end(test::kNeonLines)));
    for (std::size_t s = 0; s < im.spectra.size(); ++s) {
        const QnhRecord& r = qnh.records[s];
        const test::LensSpectrum& t = im.spectra[s];
        EXPECT_EQ(r.y1, static_cast<float>(t.peakRow - 1));
        EXPECT_EQ(r.xc, static_cast<float>(t.x1 + t.x2) * 0.5f);
        if (s == 3) {  // a line short: no P0, no fit
            EXPECT_EQ(r.x1, -1.0f);
            EXPECT_EQ(r.flag, -1.0f);
            EXPECT_EQ(r.p0, 0.0f);
            EXPECT_EQ(r.coefficients, (std::vector<float>{0, 0}));
            continue;
        }
        if (s == 7) {  // the spacing test: its first line measured, no fit
            EXPECT_EQ(r.x1, -1.0f);
            EXPECT_EQ(r.flag, -1.0f);
            EXPECT_NEAR(r.p0, t.Column(test::kNeonLines[0], 20), 0.05);
            EXPECT_EQ(r.coefficients, (std::vector<float>{0, 0}));
            continue;
        }
        EXPECT_EQ(r.x1, static_cast<float>(t.x1));
        EXPECT_EQ(r.flag, 0.0f);
        // The polynomial gives the column relative to the first line, so p0 has to be added back
        // to get a detector column.
        for (float lambda : test::kNeonLines)
            EXPECT_NEAR(r.p0 + r.coefficients[0] + r.coefficients[1] * lambda, t.Column(lambda, 20), 0.05)
                << "spectrum " << s << " at " << lambda;
    }

    // The verification image: the marks on the measured spectra, the rejected one
    // outlined, nothing drawn for the spectrum short of a line.
    const std::vector<float> verify = ReadImage(F("verif.QN2"));
    auto at = [&](int x, int y) { return verify[static_cast<std::size_t>(y * kLx + x)]; };
    const test::LensSpectrum& good = im.spectra[0];
    for (float lambda : test::kNeonLines)
        EXPECT_EQ(at(static_cast<int>(std::lround(good.Column(lambda, 20))), good.peakRow), kOutline) << lambda;
    // Two points of the frame around the rejected spectrum: one on its left side, and its right
    // end on the top row of the box.
    EXPECT_EQ(at(moved.x1, moved.peakRow), kOutline);
    EXPECT_EQ(at(moved.x2, moved.peakRow - 1), kOutline);
    const test::LensSpectrum& missing = im.spectra[3];
    // Each pixel of this box must still equal the lamp image, so neither a mark nor a part of a
    // neighbour's outline may fall in it.
    for (int y = missing.peakRow - 1; y <= missing.peakRow + 2; ++y)
        for (int x = missing.x1; x <= missing.x2; ++x)
            EXPECT_EQ(at(x, y), im.calibration[static_cast<std::size_t>(y * kLx + x)]) << x << "," << y;
}

TEST_F(TigerCubeTask, DropsASpectrumWhoseNamedLineStraysMoreThanThreePixelsFromItsFit) {
    // Line 4 moved by 5 pixels lies about 3.5 pixels off a straight fit of the five, by
    // 2 pixels about 1.4 off; the spacing test is out of the way (sigma 100).
    for (const auto& [by, dropped] : {std::pair{5.0, true}, std::pair{2.0, false}}) {
        test::LensSpectraOptions o;
        // Spectrum 6 gets its fourth line moved: movedIndex counts from 0, whereas n=4 in the
        // statement names the same line counting from 1. The two have to agree, since the distance
        // of the named line from the fit is what gets tested.
        o.movedLine = 6, o.movedIndex = 3, o.movedBy = by;
        const test::LensSpectraImages im = test::MakeLensSpectra(o);
        WriteInputs(im);
        ASSERT_EQ(Run(Statement("n=4 sigma=100")), 0) << Errors().ErrorMessage;
        const std::string book = Book();
        const test::LensSpectrum& t = im.spectra[6];
        // This message numbers the spectra from 1, so index 6 appears as #7, unlike the spacing
        // message where #7 is index 7.
        const std::string line = Format("Intensity position rejected (>3 pixels) #7 : (%d,%d)-(%d,%d) : delta=",
                                        t.x1 + 1, t.peakRow, t.x2 + 1, t.peakRow + 3);
        EXPECT_EQ(book.find(line) != std::string::npos, dropped) << by << "\n" << book;
        EXPECT_NE(book.find(Format("Nb of rejected spectra from intensity position: %d", dropped ? 1 : 0)),
                  std::string::npos) << by;
        QnhFile qnh;
        ASSERT_EQ(ReadQnhFile(F("coef.QNH"), qnh), "");
        const QnhRecord& r = qnh.records[6];
        // This rejection comes after the fit, so x1 alone is set to -1 while the flag stays 0 and
        // the coefficients are kept. Code that looks only at the flag would take the record for a
        // good one.
        EXPECT_EQ(r.x1, dropped ? -1.0f : static_cast<float>(t.x1)) << by;
        EXPECT_EQ(r.flag, 0.0f) << by;  // its lines were measured and fitted
        // The lamp is drawn at 20 A per pixel, hence a slope of 1/20 pixel per A. The tolerance is
        // wide because one displaced line out of five tilts the straight fit a little.
        EXPECT_NEAR(r.coefficients[1], 1.0f / 20.0f, 0.01f) << by;
    }
}

TEST_F(TigerCubeTask, AFailedRunKeepsThePreviousCoefficientFile) {
    WriteInputs(test::MakeLensSpectra());
    // A longer file than its header announces, compared byte for byte afterwards: even a rewrite
    // with the same content but without the tail would show.
    const std::string older = FormatQnhFile(SmallQnh()) + "stale";
    test::WriteAll(F("coef.QNH"), older);
    // The output directory does not exist, so the run fails when it creates the cube, after the
    // calibration has been worked out. The coefficients and the verification image must therefore
    // not be put in place before that point.
    ExpectFailure(Statement("fout=" + F("nowhere/cube.QN3")),
                  {"Error creating the output data file", F("nowhere/cube.QN3"),
                   "No such file or directory"});
    EXPECT_EQ(test::ReadAll(F("coef.QNH")), older);
    EXPECT_FALSE(std::filesystem::exists(F("verif.QN2")));
    // Nor does an abort in the middle of the output pixels, nor the parameter files of an
    // older cube of that name.
    std::filesystem::create_directories(F("out"));
    // Each file holds its own name as content, so after the abort an emptied, replaced or swapped
    // file can be told from one left as it was.
    for (const std::string& name : {F("out/cube.QNP"), SpareFileName(F("out/cube.QNP")), F("out/cube.QN3")})
        test::WriteAll(name, "older " + name);
    AbortMidway(0.5f);
    EXPECT_EQ(Run(Statement()), 1);
    EXPECT_EQ(test::ReadAll(F("coef.QNH")), older);
    for (const std::string& name : {F("out/cube.QNP"), SpareFileName(F("out/cube.QNP")), F("out/cube.QN3")})
        EXPECT_EQ(test::ReadAll(name), "older " + name);
    // A correct run replaces it whole: no stale bytes after the new end.
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    QnhFile qnh;
    ASSERT_EQ(ReadQnhFile(F("coef.QNH"), qnh), "");
    // With 5 wavelengths and degree 1 the length is 4 * (13 + 10 * n) bytes for n records, and the
    // file must have exactly that, no tail.
    EXPECT_EQ(test::ReadAll(F("coef.QNH")).size(), QnhFileSize(static_cast<int>(qnh.records.size()), 5, 1));
}

// ---- output frame and resampling ----

TEST(TigerFrame, SizesAndOriginOfTheOutput) {
    // The channel count has to forgive rounding but not a real shortfall. As floats 6563.3 - 6563
    // is about 0.2998, so the quotient by 0.1 is 2.998 and must count as 3 steps, giving 4
    // channels. With 6563.29 it is about 2.90 and must stay at 2 steps, 3 channels. A tolerance
    // has to lie between these two.
    const struct {
        const char* what;
        int lx, ly;
        float angle, d, xl1, xl2, stepz;
        int nx, ny, nz;
    } cases[] = {
        {"angle 0, D 1: the detector's size", 128, 96, 0, 1, 4000, 5000, 10, 128, 96, 101},
        {"D 2 truncates", 128, 96, 0, 2, 4000, 5000, 10, 64, 48, 101},
        {"a quotient a rounding short of a whole", 128, 96, 0, 1, 6563.0f, 6563.3f, 0.1f, 128, 96, 4},
        {"a range of one step less than whole", 128, 96, 0, 1, 6563.0f, 6563.29f, 0.1f, 128, 96, 3},
        {"equal ends give one channel", 128, 96, 0, 1, 6563, 6563, 5, 128, 96, 1},
        {"a quarter turn exchanges the sides", 100, 50, 90, 1, 4000, 5000, 10, 50, 100, 101},
    };
    for (const auto& c : cases) {
        const TigerFrame f = ComputeTigerFrame(c.lx, c.ly, 64, 48, c.angle, c.d, c.xl1, c.xl2, c.stepz);
        EXPECT_EQ(f.nx, c.nx) << c.what;
        EXPECT_EQ(f.ny, c.ny) << c.what;
        EXPECT_EQ(f.nz, c.nz) << c.what;
    }
    // Angle 0, D 1, the origin at (lx/2, ly/2): output pixel (xo, yo) is the detector
    // point (xo - ox + xc, yo - oy + yc).
    const TigerFrame f = ComputeTigerFrame(128, 96, 64, 48, 0, 1, 4000, 5000, 10);
    EXPECT_EQ(f.ox, 63);
    EXPECT_EQ(f.oy, 47);
    // First pixel, origin and last pixel. They land on detector points (1, 1), (64, 48) and (128,
    // 96), so the points count from 1 and the frame covers the detector exactly.
    for (const auto& [xo, yo] : {std::pair{0, 0}, std::pair{63, 47}, std::pair{127, 95}}) {
        float px = 0, py = 0;
        TigerDetectorPoint(f, 1, xo, yo, px, py);
        EXPECT_FLOAT_EQ(px, static_cast<float>(xo - f.ox + 64));
        EXPECT_FLOAT_EQ(py, static_cast<float>(yo - f.oy + 48));
    }
    // A quarter turn with D 2, worked by hand: the rotated corners span x 1..96 and
    // y -128..-1, the origin (64, 49) turns to (49, -64), so ox = (49 - 1) / 2 = 24 and
    // oy = (-64 + 128) / 2 = 32; each output step is 2 pixels, x along the detector's y
    // and y against its x: (xo, yo) is the detector point (128 - 2 yo, 1 + 2 xo).
    const TigerFrame q = ComputeTigerFrame(128, 96, 64, 49, 90, 2, 4000, 5000, 10);
    EXPECT_EQ(q.nx, 48);
    EXPECT_EQ(q.ny, 64);
    EXPECT_EQ(q.ox, 24);
    EXPECT_EQ(q.oy, 32);
    // The output origin, two opposite corners of the 48 by 64 frame, and a point off both axes
    // whose steps differ in x and y. For (10, 5) the formula gives 128 - 10 = 118 and 1 + 20 = 21.
    // Exchanged axes or a wrong sign would fail on at least one of them.
    const struct {
        int xo, yo;
        float px, py;
    } points[] = {{24, 32, 64, 49}, {0, 0, 128, 1}, {47, 63, 2, 95}, {10, 5, 118, 21}};
    for (const auto& p : points) {
        float px = 0, py = 0;
        TigerDetectorPoint(q, 2, p.xo, p.yo, px, py);
        EXPECT_NEAR(px, p.px, 1e-3f) << p.xo << "," << p.yo;
        EXPECT_NEAR(py, p.py, 1e-3f) << p.xo << "," << p.yo;
    }
}

// Reduces the candidates to their spectrum numbers in the order kept, so that one comparison
// checks both which were chosen and how they are sorted.
std::vector<int> Spectra(const std::vector<TigerCandidate>& kept) {
    std::vector<int> s;
    for (const TigerCandidate& c : kept) s.push_back(c.spectrum);
    return s;
}

TEST(TigerCandidates, NearestThreeOfTheFirstTenWithinL) {
    std::vector<TigerCandidate> kept;
    // 3-4-5 triangles: spectra at distances 5, 4 and exactly L = 10 from (0, 0).
    std::vector<TigerCentre> centres = {{3, 4, true, true}, {0, -4, true, true}, {6, 8, true, true},
                                        {0, 10.5f, true, true}, {1, 1, false, false}};
    TigerCandidateGrid grid(centres, 10.0f);
    grid.Find(0, 0, kept);
    ASSERT_EQ(Spectra(kept), (std::vector<int>{1, 0, 2}));  // the unmeasured one takes no place
    // The weight falls in a straight line from 1 on the centre to 0 at L: 1 - 4 / 10 = 0.6 for the
    // nearest and 1 - 5 / 10 = 0.5 for the next.
    EXPECT_FLOAT_EQ(kept[0].weight, 0.6f);
    EXPECT_FLOAT_EQ(kept[1].weight, 0.5f);
    EXPECT_FLOAT_EQ(kept[2].weight, 0.0f);  // exactly L: within, weight 0
    // kept still holds the three candidates of the previous call, so an empty result also shows
    // that Find clears the vector before filling it.
    grid.Find(100, 100, kept);
    EXPECT_TRUE(kept.empty());

    // L = 0: only a spectrum centred on the point, with weight 1.
    TigerCandidateGrid exact(centres, 0.0f);
    exact.Find(3, 4, kept);
    ASSERT_EQ(Spectra(kept), (std::vector<int>{0}));
    EXPECT_FLOAT_EQ(kept[0].weight, 1.0f);
    exact.Find(3.01f, 4, kept);
    EXPECT_TRUE(kept.empty());

    // Twelve within L: the eleventh and twelfth, though nearest, never compete.
    std::vector<TigerCentre> many;
    // Spectra 0 to 9 lie at 5.0 to 5.9 and fill the ten places before the two close ones are
    // reached. The places go by spectrum number, so a search that visits grid cells in another
    // order must still return 0, 1, 2.
    for (int k = 0; k < 10; ++k) many.push_back({5.0f + 0.1f * k, 0, true, true});
    many.push_back({0.5f, 0, true, true});
    many.push_back({0.1f, 0, true, true});
    TigerCandidateGrid crowded(many, 8.0f);
    crowded.Find(0, 0, kept);
    EXPECT_EQ(Spectra(kept), (std::vector<int>{0, 1, 2}));
}

TEST(TigerResampling, LinearBetweenColumnsAndNullOutside) {
    const std::vector<float> extracted = {10, 20, 30, kNullValue, 50};  // columns 4..8
    std::vector<float> out(6);
    // x = 4 + 0.5 k: p(lambda) = lambda - 100 with lambda = 100 + 0.5 k, p0 4.
    ResampleTigerSpectrum(extracted, 4, 12, std::vector<float>{-100.0f, 1.0f}, 4.0f, 100.0f, 0.5f, out);
    EXPECT_FLOAT_EQ(out[0], 10);
    EXPECT_FLOAT_EQ(out[1], 15);
    EXPECT_FLOAT_EQ(out[2], 20);
    // x is exactly 6 here, so the null in column 7 has no share in the result and the value of
    // column 6 stands. Half a pixel further, out[5] does need column 7 and is null.
    EXPECT_FLOAT_EQ(out[4], 30);
    EXPECT_EQ(out[3], 25);
    EXPECT_EQ(out[5], kNullValue);  // next to a null column
    // With p0 at -0.5 the first channel falls at x = -0.5, well left of column 4 where the
    // extracted values begin.
    ResampleTigerSpectrum(extracted, 4, 12, std::vector<float>{-100.0f, 1.0f}, -0.5f, 100.0f, 1.0f, out);
    EXPECT_EQ(out[0], kNullValue);  // left of the first column: never extrapolated
}

TEST(TigerResampling, EachChannelAveragesTheSpectraThatCoverIt) {
    const int nz = 3;
    const std::vector<float> resampled = {10, 10, kNullValue,   // spectrum 0
                                          40, kNullValue, kNullValue,  // 1
                                          kNullValue, kNullValue, kNullValue};  // 2: rejected
    WeightedSpectrumSum sum(nz);
    std::vector<float> out(3);
    // In channel 0 spectra 0 and 1 give (5 + 10) / 0.75 = 20. The divisor is the weight of the
    // spectra that hold a value in that channel, not of all candidates, so spectrum 2 changes
    // nothing despite its weight of 1, and channel 1 stays at 10.
    CombineTigerSpectra({{0, 1, 0.5f}, {1, 2, 0.25f}, {2, 0, 1.0f}}, resampled, sum, out);
    EXPECT_FLOAT_EQ(out[0], (10 * 0.5f + 40 * 0.25f) / 0.75f);
    EXPECT_FLOAT_EQ(out[1], 10);  // only spectrum 0 covers it: not lowered by the others
    EXPECT_EQ(out[2], kNullValue);
    // The same accumulator is used again, so it must start from zero on each call. With a total
    // weight of 0 there is nothing to divide by, and the channel has to become null.
    CombineTigerSpectra({{0, 10, 0.0f}}, resampled, sum, out);
    EXPECT_EQ(out[0], kNullValue);  // a weight of 0 covers nothing
}

TEST(TigerResampling, OutputParametersDescribeTheCube) {
    ParameterSet in;
    // The cube covers 61 * 5 = 305 A instead of 10, so quantities tied to the range are rescaled
    // by 30.5: xikms is multiplied by it, p and p1 are divided. p becomes 900 / 30.5 = 29.5,
    // rounded to 30; p1 also follows the change of xl1 from 6500 to 6400 and comes to 27. The 7 in
    // lx must be replaced, not carried over.
    in.xil = 10, in.xikms = 450, in.p1 = 800, in.xl1 = 6500, in.p = 900, in.modefp = 1, in.lx = 7;
    const ParameterSet out = TigerOutputParameters(in, 100, 50, 61, 6400, 5, 6562.78f, "/out/c.QNP");
    EXPECT_EQ(out.modefp, 2);
    EXPECT_EQ(out.xil, 305.0f);
    EXPECT_FLOAT_EQ(out.xikms, 450.0f * 305 / 10);
    EXPECT_EQ(out.p1, RoundToInt(800.0f * 6500 / 6400 * 10 / 305));
    EXPECT_EQ(out.xl1, 6400.0f);
    EXPECT_EQ(out.p, RoundToInt(900.0f * 10 / 305));
    EXPECT_EQ(out.xlneb, 6562.78f);
    EXPECT_EQ(out.lx, 100);
    EXPECT_EQ(out.ly, 50);
    EXPECT_EQ(out.lz, 61);
    EXPECT_EQ(out.parameterFileName, "/out/c.QNP");
}

// F01 then F02 on the lens array: the continuum is flat, the line sits where it was drawn,
// and a pixel is measured exactly when a spectrum lies within L of it.
TEST_F(TigerCubeTask, ContinuumImageToWavelengthCube) {
    for (float angle : {0.0f, 3.0f}) {
        SCOPED_TRACE(angle);
        test::LensSpectraOptions o;
        o.angle = angle;
        const test::LensSpectraImages im = test::MakeLensSpectra(o);
        WriteInputs(im);
        WriteImage(F("cont.QN2"), im.continuum);
        // This run replaces the pos.TXT that WriteInputs has just made, so the cube below rests on
        // boxes found in the continuum image rather than on the drawn ones.
        ASSERT_EQ(Run("TIGER_POS fcont=" + F("cont.QN2") + " fverif=" + F("e.QN2") + " fpos=" +
                      F("pos.TXT") + " fverif2=" + F("s.QN2") + " felimin=" + F("x.QN2") +
                      " threshold=50 length=60 width=5 lmini=10 wmini=1 yc=0 xc=0 dxh=0 dyh=0 dxv=0 "
                      "dyv=0 mode=0 geo=0 ;"),
                  0);
        const float lens = im.lensSpacing;
        ASSERT_EQ(Run(Statement("", lens, angle)), 0) << Errors().ErrorMessage;

        // The output's parameter file describes the cube; the working set keeps its own.
        ParameterSet out;
        out.parameterFileName = F("out/cube.QNP");
        ASSERT_EQ(ReadParameterFile(out), 0);
        EXPECT_EQ(out.modefp, 2);
        EXPECT_EQ(out.lz, 61);
        EXPECT_EQ(out.xil, 305.0f);
        EXPECT_EQ(out.xl1, 6400.0f);
        EXPECT_EQ(out.xlneb, 6562.78f);
        EXPECT_TRUE(std::filesystem::exists(SpareFileName(F("out/cube.QNP"))));
        // The run leaves the working set's dimensions alone, still one channel of 192 columns, but
        // modefp does become 2 there too.
        const ParameterSet working = CurrentParameters();
        EXPECT_EQ(working.lx, kLx);
        EXPECT_EQ(working.lz, 1);
        EXPECT_EQ(working.modefp, 2);

        QnhFile qnh;
        ASSERT_EQ(ReadQnhFile(F("coef.QNH"), qnh), "");
        ASSERT_EQ(qnh.records.size(), im.spectra.size());
        for (std::size_t s = 0; s < qnh.records.size(); ++s) {
            const QnhRecord& r = qnh.records[s];
            const test::LensSpectrum& t = im.spectra[s];
            ASSERT_EQ(r.x1, static_cast<float>(t.x1)) << s;
            for (float lambda : test::kNeonLines)
                EXPECT_NEAR(r.p0 + EvalPolynomial(lambda, r.coefficients), t.Column(lambda, 20), 0.05) << s;
        }
        // Rebuilds the output geometry independently of the cube. The statement leaves xc and yc
        // at 0, so the origin actually used is taken from the coefficient file.
        const TigerFrame frame = ComputeTigerFrame(kLx, kLy, qnh.x0, qnh.y0, angle, 1, 6400, 6700, 5);
        ASSERT_EQ(frame.nx, out.lx);
        ASSERT_EQ(frame.ny, out.ly);
        const std::vector<float> cube = ReadValues(F("out/cube.QN3"), out);
        const std::vector<float> verify = ReadValues(F("out/verif_calib.QN3"), out);
        int measured = 0, blank = 0;
        for (int yo = 0; yo < frame.ny; ++yo)
            for (int xo = 0; xo < frame.nx; ++xo) {
                // Works out from the records alone how far this pixel is from the nearest spectrum
                // centre, which decides whether the cube should hold a spectrum or nulls there.
                float px = 0, py = 0;
                TigerDetectorPoint(frame, 1, xo, yo, px, py);
                float nearest = 1e30f;
                for (const QnhRecord& r : qnh.records)
                    nearest = std::min(nearest, std::hypot(px - r.xc, py - r.yc));
                const float* v = cube.data() + (static_cast<std::size_t>(yo) * frame.nx + xo) * 61;
                const float* c = verify.data() + (static_cast<std::size_t>(yo) * frame.nx + xo) * 61;
                // Pixels within 0.01 of the limit are left out on both sides: the distance is
                // rounded and the lens spacing reached the task as text with 5 decimals, so either
                // outcome is right there.
                if (nearest > lens + 0.01f) {
                    ++blank;
                    for (int k = 0; k < 61; ++k) ASSERT_EQ(v[k], kNullValue) << xo << "," << yo;
                    ASSERT_EQ(c[0], kNullValue);
                    continue;
                }
                if (nearest > lens - 0.01f) continue;
                ++measured;
                double flux = 0, moment = 0;
                for (int k = 0; k < 61; ++k) {
                    const double lambda = 6400.0 + 5.0 * k;
                    ASSERT_NE(v[k], kNullValue) << xo << "," << yo << " channel " << k;
                    // Three zones around the line: beyond 100 A the flat continuum of 100 must
                    // come back, within 60 A the excess over it goes into the centroid, and in
                    // between a channel only has to hold a value.
                    if (std::fabs(lambda - test::kHalpha) > 100)
                        ASSERT_NEAR(v[k], 100.0f, 0.1f) << xo << "," << yo << " channel " << k;
                    else if (std::fabs(lambda - test::kHalpha) < 60) {
                        flux += v[k] - 100.0;
                        moment += (v[k] - 100.0) * lambda;
                    }
                }
                // The centroid of the excess must match the drawn wavelength within 2 A, less than
                // half a channel, so a shift by one whole channel of 5 A would fail.
                ASSERT_NEAR(moment / flux, test::kHalpha, 2.0) << xo << "," << yo;
                // The lamp's 6598.953 A line in the verification cube: its channel 40 is
                // 6600 A, near its peak.
                ASSERT_GT(c[40], c[30]) << xo << "," << yo;
            }
        // Without these counts the loop could pass by skipping each pixel. At least a quarter of
        // the frame must be measured, and some pixels must be blank.
        EXPECT_GT(measured, frame.nx * frame.ny / 4);
        EXPECT_GT(blank, 0);
        EXPECT_NE(Book().find(Format("Nb total of object measured spectra : ")), std::string::npos);
    }
}

}  // namespace
}  // namespace qnw
