// TUNE_INSTR on small generated exposures: the widths of fifteen lines of known widths in
// every input format, the vertical cut and the box, the control graphic, the failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QImage>

#include "common/control_graphic.h"
#include "common/file_table.h"
#include "fabryperot/tune_ops.h"
#include "tests/support/exposure_files.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::FitsImageBytes;
using test::QnaEventsOf;
using test::WriteAll;

// The legends are texts, which need a GUI application; the suite owns one.
int g_argc = 1;
char g_name[] = "tune_task_test";
char* g_argv[] = {g_name, nullptr};

constexpr int kLx = 48, kLy = 8;
constexpr int kCentre = 24;

// Fifteen lines whose full widths at half maximum are 2 + 0.5 |k - 6| pixels: #07 is the
// sharpest.
float Fwhm(int k) { return 2.0f + 0.5f * static_cast<float>(std::abs(k - 6)); }

// Photon counts of a line of the width across the image: along its columns (a vertical
// line, `vertical`) or its lines.
std::vector<float> LineImage(int lx, int ly, float fwhm, bool vertical, int centre = kCentre) {
    std::vector<float> v(std::size_t(lx) * std::size_t(ly));
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x) {
            const double d = (vertical ? x : y) - centre;
            v[std::size_t(y * lx + x)] =
                std::round(200.0 * std::exp(-4.0 * std::log(2.0) * d * d / (fwhm * fwhm)));
        }
    return v;
}

class TuneTasks : public test::TaskTest {
protected:
    TuneTasks() : TaskTest(kLx, kLy, 4, {{"TUNE_INSTR", RunTuneInstr}}) {}

    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(g_argc, g_argv);
    }
    static void TearDownTestSuite() { app_.reset(); }
    static inline std::unique_ptr<QGuiApplication> app_;

    // One way of storing an exposure, with the format that reads it back.
    struct Writer {
        const char* what;
        int format;
        const char* extension;
        std::function<void(TuneTasks&, const std::string&, const std::vector<float>&)> write;
    };
    static std::vector<Writer> Writers() {
        auto fits = [](int bitpix) {
            return [bitpix](TuneTasks& t, const std::string& path, const std::vector<float>& v) {
                WriteAll(path, FitsImageBytes(bitpix, t.lx_, t.ly_, v));
            };
        };
        auto events = [](int layout) {
            return [layout](TuneTasks& t, const std::string& path, const std::vector<float>& v) {
                WriteAll(path, QnaEventsOf(layout, t.lx_, t.ly_, v));
            };
        };
        return {
            {"QN2", 3, "QN2",
             [](TuneTasks& t, const std::string& path, const std::vector<float>& v) {
                 t.WriteImage(path, v, true);
             }},
            {"NQ2", 3, "NQ2",
             [](TuneTasks& t, const std::string& path, const std::vector<float>& v) {
                 t.WriteOldImage(path, v);
             }},
            {"FITS 16", 4, "FITS", fits(16)},
            {"FITS 32", 4, "FIT", fits(32)},
            {"FITS -32", 4, "FITS", fits(-32)},
            {"QNA 2 bytes", 0, "QNA", events(0)},
            {"QNA 4 bytes", 1, "QNA", events(1)},
            {"QNA 8 bytes", 2, "QNA", events(2)},
        };
    }

    void WriteOldImage(const std::string& path, const std::vector<float>& values) {
        TFileTable t;
        ImageHeader h;
        h.lx = lx_, h.ly = ly_;
        ASSERT_EQ(KxeAssign2D(t, 0, h, "", path), 0);
        ASSERT_EQ(KxeCreateFile(t, 0, kOldFormat), 0);
        for (int y = 0; y < ly_; ++y)
            ASSERT_EQ(KxeWrite2D(t, 0, y, lx_,
                                 std::span<const float>(values).subspan(std::size_t(y * lx_), std::size_t(lx_))),
                      0);
        ASSERT_EQ(KxeCloseAll(t), 0);
    }

    // The fifteen lines written as PREF01kk; their names.
    std::vector<std::string> WriteSequence(const Writer& w, bool vertical) {
        std::vector<std::string> names;
        for (int k = 0; k < kTuneFileCount; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "PREF01%2.2d.%s", k + 1, w.extension);
            names.push_back(F(name));
            w.write(*this, names.back(), LineImage(lx_, ly_, Fwhm(k), vertical));
        }
        return names;
    }

    static std::string Statement(int format, int mode, int line1, int line2, int col1, int col2,
                                 const std::vector<std::string>& files) {
        std::string s = "TUNE_INSTR format=" + std::to_string(format) +
                        " mode=" + std::to_string(mode) + " line1=" + std::to_string(line1) +
                        " line2=" + std::to_string(line2) + " col1=" + std::to_string(col1) +
                        " col2=" + std::to_string(col2);
        for (int k = 0; k < kTuneFileCount; ++k)
            s += " f" + std::to_string(k + 1) + "=" +
                 (std::size_t(k) < files.size() ? files[std::size_t(k)] : std::string("NONE"));
        return s + " ;";
    }

    // The "measure #nn = w" lines of the book, by file number.
    std::map<int, std::string> Measures() const {
        std::map<int, std::string> m;
        const std::string book = Book();
        const std::string marker = "measure #";
        for (std::size_t at = book.find(marker); at != std::string::npos; at = book.find(marker, at)) {
            at += marker.size();
            const std::size_t end = book.find_first_of("\r\n", at);
            m[std::stoi(book.substr(at, 2))] = book.substr(at + 5, end - at - 5);
        }
        return m;
    }

    static QRgb Colour(int index) { return PaletteColor(index) & 0xFFFFFF; }
    // Pixels of the colour in a rectangle of the control graphic (inclusive bounds).
    static int Count(int x1, int y1, int x2, int y2, int index) {
        const QImage image = ControlGraphicImage();
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == Colour(index)) ++n;
        return n;
    }
    // The highest row of the colour in the upper frame.
    static int TopRow(int index) {
        const QImage image = ControlGraphicImage();
        for (int y = 11; y < 230; ++y)
            for (int x = 11; x < 390; ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == Colour(index)) return y;
        return -1;
    }
};

TEST_F(TuneTasks, FifteenWidthsAreMeasuredAlikeInEveryFormat) {
    std::map<int, std::string> first;
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.what);
        ResetControlGraphic();
        const std::vector<std::string> names = WriteSequence(w, true);
        ASSERT_EQ(Run(Statement(w.format, 0, 1, kLy, 1, kLx, names)), 0) << Errors().ErrorMessage;
        const std::map<int, std::string> m = Measures();
        ASSERT_EQ(m.size(), 15u) << Book();
        for (const auto& [file, width] : m)
            EXPECT_NEAR(std::stof(width), Fwhm(file - 1), 0.15) << "#" << file;
        EXPECT_EQ(m.at(7), "2.00");
        // The same counts give the same widths whatever holds them.
        if (first.empty()) first = m;
        EXPECT_EQ(m, first);
        const std::string book = Book();
        EXPECT_NE(book.find("reading file PREF0107." + std::string(w.extension)), std::string::npos);
        EXPECT_NE(book.find("drawing graph #15"), std::string::npos);
        EXPECT_NE(book.find("Correct end"), std::string::npos);
        EXPECT_NE(book.find("Look to the display control window for the results."),
                  std::string::npos);
        // The width plot: #07's mark (colour 14 - 6) lies lowest, on the frame's bottom row
        // minus 5; #01's (colour 14) well above it.
        const int x7 = static_cast<int>(std::lround(7 * 381.0 / 17.0)) + 10;
        EXPECT_EQ(ControlGraphicImage().pixel(x7, 475) & 0xFFFFFF, Colour(8));
        EXPECT_EQ(Count(11, 470, 389, 479, 14), 0);
        EXPECT_GT(Count(11, 261, 389, 469, 14), 0);
    }
    const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) ControlGraphicImage().save(shots + "/tune_control_graphic.png");
}

TEST_F(TuneTasks, VerticalCutOfTransposedImagesGivesTheSameWidths) {
    SetSize(kLy, kLx, 4);
    for (const Writer& w : {Writers()[0], Writers()[4], Writers()[6]}) {
        SCOPED_TRACE(w.what);
        const std::vector<std::string> names = WriteSequence(w, false);
        // A part of the columns, the whole height analysed.
        ASSERT_EQ(Run(Statement(w.format, 1, 1, kLx, 2, 5, names)), 0) << Errors().ErrorMessage;
        const std::map<int, std::string> m = Measures();
        ASSERT_EQ(m.size(), 15u);
        for (const auto& [file, width] : m)
            EXPECT_NEAR(std::stof(width), Fwhm(file - 1), 0.15) << "#" << file;
        EXPECT_EQ(m.at(7), "2.00");
    }
}

// A cut whose sums would pass the float range measures the width it measures at any scale.
TEST_F(TuneTasks, CutsNearTheFloatRangeMeasureAsSmallOnes) {
    std::vector<float> image = LineImage(kLx, kLy, 4.0f, true);
    WriteImage(F("small.QN2"), image);
    const float largest = *std::max_element(image.begin(), image.end());
    for (float& v : image) v *= 3.0e38f / largest;
    WriteImage(F("large.QN2"), image);
    ASSERT_EQ(Run(Statement(3, 0, 1, kLy, 1, kLx, {F("small.QN2"), F("large.QN2")})), 0) << Errors().ErrorMessage;
    const std::map<int, std::string> m = Measures();
    ASSERT_EQ(m.size(), 2u) << Book();
    EXPECT_EQ(m.at(2), m.at(1));
    EXPECT_NEAR(std::stof(m.at(1)), 4.0f, 0.15f);
}

TEST_F(TuneTasks, BoxWidthIsTheDiameterOfTheBrightPart) {
    struct Case {
        const char* what;
        std::vector<float> image;  // kLx x kLy
        int line1, line2, col1, col2;
        double width;
    };
    const auto disc = [](double r) {
        std::vector<float> v(kLx * kLy, 5.0f);
        for (int y = 0; y < kLy; ++y)
            for (int x = 0; x < kLx; ++x)
                if ((x - 10) * (x - 10) + (y - 4) * (y - 4) <= r * r) v[std::size_t(y * kLx + x)] = 80;
        return v;
    };
    const auto diameter = [](double c) { return std::sqrt(4.0 * c / 3.14159); };
    const auto scaled = [](std::vector<float> v, float by) {
        for (float& x : v) x = x == 5.0f ? 60.0f * by : 80.0f * by;
        return v;
    };
    const Case cases[] = {
        // One value repeated: every pixel is at the level.
        {"3 pixels", std::vector<float>(kLx * kLy, 7.0f), 2, 2, 5, 7, diameter(3)},
        {"4 x 5", std::vector<float>(kLx * kLy, 7.0f), 2, 5, 5, 9, diameter(20)},
        {"whole image", std::vector<float>(kLx * kLy, -3.0f), 1, kLy, 1, kLx, diameter(kLx * kLy)},
        // A disc of 13 pixels (radius 2) on a background: level halfway up.
        {"disc", disc(2), 1, kLy, 1, 24, diameter(13)},
        {"disc outside the box", disc(2), 1, kLy, 30, 40, diameter(11 * kLy)},
        // Near the float range the level halfway (3.5e38 / 2) is what it is at any scale.
        {"disc of 2e38", scaled(disc(2), 2.5e36f), 1, kLy, 1, 24, diameter(13)},
        {"disc of 2e37", scaled(disc(2), 2.5e35f), 1, kLy, 1, 24, diameter(13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteImage(F("box.QN2"), c.image);
        ASSERT_EQ(Run(Statement(3, 2, c.line1, c.line2, c.col1, c.col2, {F("box.QN2")})), 0)
            << Errors().ErrorMessage;
        const std::map<int, std::string> m = Measures();
        ASSERT_EQ(m.size(), 1u);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.2f", c.width);
        EXPECT_EQ(m.at(1), expected);
        // No cut and no curve in box mode: the book has no graph line.
        EXPECT_EQ(Book().find("drawing graph"), std::string::npos);
    }
}

TEST_F(TuneTasks, BoxWidthOfValuesWithoutOrder) {
    std::vector<float> values = {1, NAN, 9, kNullValue, 9, NAN, 1, INFINITY, 1, -INFINITY, 9};
    // NaN, nulls and infinities take no part: of 1 1 1 9 9 9, the level 5 keeps three.
    EXPECT_FLOAT_EQ(TuneBoxWidth(values), static_cast<float>(std::sqrt(12.0 / 3.14159)));
    for (std::vector<float> two : {std::vector<float>{NAN, 3, 4}, std::vector<float>{kNullValue, 3, 4}})
        EXPECT_EQ(TuneBoxWidth(two), kTuneNoWidth);
}

// A cut's width and a box's width are those of the same exposure at any other scale: values
// of either sign near the float range, whose differences a float cannot hold, and values
// near 1e-30.
TEST_F(TuneTasks, WidthsAreTheSameAtEveryScale) {
    const std::vector<float> cut = {-9, -9, -8, -3, 9, 2, -7, -9, -9, -9};
    const std::vector<float> box = {-9, 9, -8, 9, 3, -9, 8, -9, 9, -2, -9, 7};
    const auto widths = [&](float factor) {
        std::vector<float> c(cut), b(box);
        for (float& v : c) v *= factor;
        for (float& v : b) v *= factor;
        return std::pair{TuneProfileWidth(c, 0, static_cast<int>(c.size()) - 1), TuneBoxWidth(b)};
    };
    const auto plain = widths(1.0f);
    ASSERT_NE(plain.first, kTuneNoWidth);
    ASSERT_NE(plain.second, kTuneNoWidth);
    for (const float factor : {1e-30f, 3e37f}) {
        const auto scaled = widths(factor);
        EXPECT_NEAR(scaled.first, plain.first, 1e-5f) << factor;
        EXPECT_EQ(scaled.second, plain.second) << factor;
    }
}

// Null (and infinite) pixels take no part in a cut or a box: each mode measures the width
// of the same exposure without them. A box with fewer than three values measures nothing.
TEST_F(TuneTasks, PixelsWithoutValueTakeNoPartInAnyMode) {
    std::vector<float> disc(kLx * kLy, 5.0f);
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x)
            if ((x - 10) * (x - 10) + (y - 4) * (y - 4) <= 4) disc[std::size_t(y * kLx + x)] = 80;
    struct Case {
        const char* what;
        int mode, line1, line2, col1, col2;
        std::vector<float> image;
        std::vector<std::pair<int, float>> holes;  // pixel index, value
    };
    const Case cases[] = {
        // On the line's peak and on its flank, and a whole line of the cut.
        {"horizontal", 0, 1, kLy, 1, kLx, LineImage(kLx, kLy, 4.0f, true),
         {{2 * kLx + kCentre, kNullValue}, {5 * kLx + kCentre + 1, INFINITY}, {7 * kLx + kCentre + 2, kNullValue}}},
        {"one line", 0, 3, 3, 1, kLx, LineImage(kLx, kLy, 4.0f, true), {{2 * kLx + 5, kNullValue}}},
        {"vertical", 1, 1, kLy, 2, 6, LineImage(kLx, kLy, 2.0f, false, 4),
         {{4 * kLx + 2, kNullValue}, {5 * kLx + 3, kNullValue}}},
        {"box", 2, 1, kLy, 1, 24, disc, {{0, kNullValue}, {3, kNullValue}, {kLx + 20, INFINITY}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> image = c.image;
        WriteAll(F("clean.FITS"), FitsImageBytes(-32, kLx, kLy, image));
        for (const auto& [at, value] : c.holes) image[std::size_t(at)] = value;
        WriteAll(F("holes.FITS"), FitsImageBytes(-32, kLx, kLy, image));
        ASSERT_EQ(Run(Statement(4, c.mode, c.line1, c.line2, c.col1, c.col2, {F("clean.FITS"), F("holes.FITS")})), 0)
            << Errors().ErrorMessage;
        const std::map<int, std::string> m = Measures();
        ASSERT_EQ(m.size(), 2u) << Book();
        EXPECT_NE(m.at(1), "-9999.00");
        EXPECT_EQ(m.at(2), m.at(1));
    }
    // A box of three pixels, two of them null: no width, and nothing else measured.
    std::vector<float> holes(kLx * kLy, 7.0f);
    holes[std::size_t(kLx + 4)] = holes[std::size_t(kLx + 5)] = kNullValue;
    WriteImage(F("box.QN2"), holes);
    EXPECT_EQ(Run(Statement(3, 2, 2, 2, 5, 7, {F("box.QN2")})), 1);
    EXPECT_EQ(Errors().ErrorMessage, "Nothing found: no measured exposure");
    EXPECT_NE(Book().find("measure #01 = -9999.00"), std::string::npos) << Book();
}

TEST_F(TuneTasks, GraphicShowsLegendsCurvesOnOneScaleAndTheCut) {
    ResetControlGraphic();
    // Two files: #02 twice as bright as #05, the others left out.
    std::vector<float> bright = LineImage(kLx, kLy, 3.0f, true), faint = bright;
    for (float& v : faint) v = std::round(v / 2);
    WriteImage(F("b.QN2"), bright);
    WriteImage(F("f.QN2"), faint);
    ASSERT_EQ(Run(Statement(3, 0, 2, 7, 3, 45, {"NONE", F("b.QN2"), "NONE", "NONE", F("f.QN2")})), 0)
        << Errors().ErrorMessage;
    EXPECT_EQ(Measures().size(), 2u);
    // Legends in colour 14 - k beside the frame, for the files read only.
    EXPECT_GT(Count(395, 25, 511, 38, 13), 0);
    EXPECT_GT(Count(395, 70, 511, 83, 10), 0);
    EXPECT_EQ(Count(395, 10, 511, 23, 14), 0);
    EXPECT_EQ(Count(395, 40, 511, 68, 12) + Count(395, 40, 511, 68, 11), 0);
    // One scale for both curves: the brighter peaks at the top of the frame, the fainter
    // about halfway down.
    const int top2 = TopRow(13), top5 = TopRow(10);
    EXPECT_NEAR(top2, 26, 2);
    EXPECT_NEAR(top5, 230 - (0.5 * 221 * 0.9 + 5), 4);
    // The cut's legend under the frame, in black.
    EXPECT_GT(Count(110, 236, 390, 250, 0), 20);
}

// An exposure that cannot be measured (no values, no peak) gets -9999.00, named in the book,
// and leaves the others' measures as a run without it gives them.
TEST_F(TuneTasks, AnUnmeasuredExposureChangesNoOther) {
    WriteAll(F("one.FITS"), FitsImageBytes(-32, kLx, kLy, LineImage(kLx, kLy, 4.0f, true)));
    WriteAll(F("two.FITS"), FitsImageBytes(-32, kLx, kLy, LineImage(kLx, kLy, 6.0f, true)));
    ASSERT_EQ(Run(Statement(4, 0, 1, 1, 1, kLx, {F("one.FITS"), F("two.FITS")})), 0) << Errors().ErrorMessage;
    const std::map<int, std::string> clean = Measures();
    for (const float blank : {kNullValue, 0.0f}) {
        WriteAll(F("blank.FITS"), FitsImageBytes(-32, kLx, kLy, std::vector<float>(kLx * kLy, blank)));
        ASSERT_EQ(Run(Statement(4, 0, 1, 1, 1, kLx, {F("one.FITS"), F("blank.FITS"), F("two.FITS")})), 0)
            << Errors().ErrorMessage;
        const std::map<int, std::string> m = Measures();
        ASSERT_EQ(m.size(), 3u) << Book();
        EXPECT_EQ(m.at(1), clean.at(1));
        EXPECT_EQ(m.at(2), "-9999.00");
        EXPECT_EQ(m.at(3), clean.at(2));
        EXPECT_NE(Book().find("File #02: no width measured"), std::string::npos) << Book();
    }
}

TEST_F(TuneTasks, OneFileAndTheRestNone) {
    WriteAll(F("one.FITS"), FitsImageBytes(-32, kLx, kLy, LineImage(kLx, kLy, 4.0f, true)));
    ASSERT_EQ(Run(Statement(4, 0, 1, 1, 1, kLx, {F("one.FITS")})), 0) << Errors().ErrorMessage;
    const std::map<int, std::string> m = Measures();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NEAR(std::stof(m.at(1)), 4.0f, 0.15f);
    // The statement without mode measures a horizontal cut.
    ASSERT_EQ(Run("TUNE_INSTR format=4 line1=1 line2=1 col1=1 col2=48 f1=" + F("one.FITS") +
                  " f2=NONE f3=NONE f4=NONE f5=NONE f6=NONE f7=NONE f8=NONE f9=NONE f10=NONE "
                  "f11=NONE f12=NONE f13=NONE f14=NONE f15=NONE ;"),
              0);
    EXPECT_EQ(Measures(), m);
}

TEST_F(TuneTasks, FitsHeadersAsTheTaskReadsThem) {
    const std::vector<float> line = LineImage(kLx, kLy, 4.0f, true);
    const std::vector<float> zeros(std::size_t(kLx) * kLy, 0.0f);
    const std::string header = "Error header fits";
    struct Case {
        const char* what;
        std::string bytes;
        TaskErrorLines failure;  // empty: measured, 4 pixels wide
    };
    const Case cases[] = {
        // The 36th card closes the first block, the data follow it; as the 37th card END
        // opens a second block, and the data begin after that one.
        {"END as the 36th card", FitsImageBytes(16, kLx, kLy, line, 35), {}},
        {"END as the 37th card", FitsImageBytes(-32, kLx, kLy, line, 36), {}},
        {"three axes",
         test::FitsHeaderBytes({test::FitsCard("BITPIX", 16), test::FitsCard("NAXIS", 3),
                                test::FitsCard("NAXIS1", kLx), test::FitsCard("NAXIS2", kLy),
                                test::FitsCard("NAXIS3", 1)},
                               5) +
             test::FitsDataBytes(16, zeros),
         {header, "Nb of dimensions NAXIS must be 2", "is 3"}},
        {"one axis",
         test::FitsHeaderBytes({test::FitsCard("BITPIX", 16), test::FitsCard("NAXIS", 1),
                                test::FitsCard("NAXIS1", kLx * kLy)},
                               3) +
             test::FitsDataBytes(16, zeros),
         {header, "Nb of dimensions NAXIS must be 2", "is 1"}},
        {"NAXIS2 of another image", FitsImageBytes(16, kLx, kLy + 1, std::vector<float>(kLx * (kLy + 1))),
         {header, "Y (NAXIS2) dimension different from expected", "expected:8  read:9"}},
        {"8-bit samples", FitsImageBytes(8, kLx, kLy, zeros),
         {header, "BITPIX must be -32, 16 or 32", "BITPIX  read: 8"}},
        {"64-bit floats", FitsImageBytes(-64, kLx, kLy, zeros),
         {header, "BITPIX must be -32, 16 or 32", "BITPIX  read: -64"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(F("h.FITS"), c.bytes);
        const std::string statement = Statement(4, 0, 1, kLy, 1, kLx, {F("h.FITS")});
        if (!c.failure.ErrorMessage.empty()) {
            ExpectFailure(statement, c.failure);
            continue;
        }
        ASSERT_EQ(Run(statement), 0) << Errors().ErrorMessage << " " << Errors().ErrorFile;
        EXPECT_NEAR(std::stof(Measures().at(1)), 4.0f, 0.15f);
    }
}

TEST_F(TuneTasks, PeakAtTheFirstColumnIsMeasuredAcrossTheSeam) {
    // The profile is cyclic: a line on column 0 spreads its left side over the last columns.
    std::vector<float> v = LineImage(kLx, kLy, 3.0f, true, 0);
    const std::vector<float> wrapped = LineImage(kLx, kLy, 3.0f, true, kLx);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] += wrapped[i];
    WriteImage(F("edge.QN2"), v);
    ASSERT_EQ(Run(Statement(3, 0, 1, kLy, 1, kLx, {F("edge.QN2")})), 0);
    EXPECT_NEAR(std::stof(Measures().at(1)), 3.0f, 0.15f);
}

TEST_F(TuneTasks, EventsOutsideTheImageAreBooked) {
    std::string bytes = QnaEventsOf(0, kLx, kLy, LineImage(kLx, kLy, 2.0f, true));
    bytes += test::QnaEvent(0, 200, 3) + test::QnaEvent(0, 3, 200) + std::string(1, '\7');
    WriteAll(F("cam.QNA"), bytes);
    ASSERT_EQ(Run(Statement(0, 0, 1, kLy, 1, kLx, {F("cam.QNA")})), 0) << Errors().ErrorMessage;
    EXPECT_EQ(Measures().at(1), "2.00");
    EXPECT_NE(Book().find(" events fell outside the 48 x 8 image and were left out"),
              std::string::npos)
        << Book();
    EXPECT_NE(Book().find("the last 1 bytes make no whole event"), std::string::npos);
}

TEST_F(TuneTasks, FailuresNameTheirCause) {
    WriteImage(F("good.QN2"), LineImage(kLx, kLy, 2.0f, true));
    WriteCube(F("cube.QN3"), std::vector<float>(kLx * kLy * 4, 1.0f));
    WriteAll(F("wide.FITS"), FitsImageBytes(16, kLx + 1, kLy, std::vector<float>((kLx + 1) * kLy)));
    WriteAll(F("cut.FITS"), FitsImageBytes(16, kLx, kLy, std::vector<float>(kLx * kLy)).substr(0, 3000));
    const std::string qna = "Error opening the input QNA data file";
    const std::string qnaHint = "The file is absent or locked by a writing user";
    const std::string image = "Error opening the 2D input data file";
    const std::string imageHint = "Is the directory name or file name correct or file already open ?";
    struct Case {
        std::string statement;
        TaskErrorLines lines;
    };
    const Case cases[] = {
        {Statement(1, 0, 1, 1, 1, 2, {F("good.QN2"), F("no.QNA")}), {qna, F("no.QNA"), qnaHint}},
        {Statement(4, 0, 1, 1, 1, 2, {"NONE", "NONE", F("no.FITS")}), {qna, F("no.FITS"), qnaHint}},
        {Statement(3, 0, 1, 1, 1, 2, {F("no.QN2")}), {image, F("no.QN2"), imageHint}},
        {Statement(3, 0, 1, 1, 1, 2, {F("good.QN2"), F("cube.QN3")}),
         {image, F("cube.QN3"), "The file is 3D (a cube)"}},
        {Statement(0, 0, 1, 1, 1, 2, {F("")}),
         {"The input file is not a regular file", F(""), "A folder, a device or a pipe is never read or replaced"}},
        {Statement(4, 0, 1, 1, 1, 2, {F("wide.FITS")}),
         {"Error header fits", "X (NAXIS1) dimension different from expected", "expected:48  read:49"}},
        {Statement(4, 0, 1, 1, 1, 2, {F("cut.FITS")}),
         {"Error reading fits data", F("cut.FITS"), "The file ends before its 8 rows of 48 values"}},
        {Statement(3, 0, 1, 1, 1, 2, {}), {"No input file to analyse", "", "f1 to f15 are all NONE"}},
        {Statement(3, 2, 1, 1, 1, 2, {F("good.QN2")}),
         {"The box is too small", "2 pixel(s)", "The box analysis needs at least 3 pixels"}},
        // The body checks the bounds a typed statement gives: nothing is read outside.
        {Statement(3, 0, 10, 5, 1, 2, {F("good.QN2")}),
         {"Invalid \"Starting line\" value", "line1=10", "Lines are numbered from 1 to 8"}},
        {Statement(3, 0, 8, 5, 1, 2, {F("good.QN2")}),
         {"Invalid \"Ending line\" value", "line1=8 line2=5",
          "The ending line comes before the starting line"}},
        {Statement(3, 1, 1, 2, 1, 49, {F("good.QN2")}),
         {"Invalid \"Ending column\" value", "col2=49", "Columns are numbered from 1 to 48"}},
        {Statement(5, 0, 1, 1, 1, 2, {F("good.QN2")}),
         {"Invalid input format", "format=5", "The formats are numbered from 0 to 4"}},
        {Statement(3, 3, 1, 1, 1, 2, {F("good.QN2")}),
         {"Invalid analysis mode", "mode=3", "0 horizontal cross section, 1 vertical cross section, 2 box"}},
    };
    for (const Case& c : cases) ExpectFailure(c.statement, c.lines);
    // col2 is not among the keys a statement must give: left out, it reads as 0.
    ExpectFailure("TUNE_INSTR format=3 line1=1 line2=1 col1=1 f1=" + F("good.QN2") +
                      " f2=NONE f3=NONE f4=NONE f5=NONE f6=NONE f7=NONE f8=NONE f9=NONE f10=NONE "
                      "f11=NONE f12=NONE f13=NONE f14=NONE f15=NONE ;",
                  {"Invalid \"Ending column\" value", "col2=0", "Columns are numbered from 1 to 48"});
}

TEST_F(TuneTasks, AnotherTaskHoldingTheGraphicDelaysTheDrawingOnly) {
    WriteImage(F("good.QN2"), LineImage(kLx, kLy, 2.0f, true));
    // Another task's thread holds the picture for a while.
    std::mutex mutex;
    std::condition_variable held;
    bool ready = false, holding = false;
    std::thread other([&] {
        ControlGraphicHold hold = TryHoldControlGraphic(std::chrono::milliseconds(1000));
        {
            std::lock_guard<std::mutex> lock(mutex);
            ready = true;
            holding = hold.Owns();
        }
        held.notify_one();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        held.wait(lock, [&] { return ready; });
    }
    if (!holding) other.join();
    ASSERT_TRUE(holding);
    EXPECT_FALSE(TryHoldControlGraphic(std::chrono::milliseconds(0)).Owns());
    ASSERT_EQ(Run(Statement(3, 0, 1, kLy, 1, kLx, {F("good.QN2")})), 0);
    other.join();
    EXPECT_EQ(Measures().at(1), "2.00");
    // The task let the hold go.
    EXPECT_TRUE(TryHoldControlGraphic(std::chrono::milliseconds(0)).Owns());
}

}  // namespace
}  // namespace qnw
