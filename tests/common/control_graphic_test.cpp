#include "common/control_graphic.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QRawFont>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Texts need a GUI application; this test program has none of its own. It must end
// before the program's exit handlers run, so the suite owns it.
int g_argc = 1;
char g_name[] = "control_graphic_test";
char* g_argv[] = {g_name, nullptr};

constexpr int32_t kNavy = 4, kRed = 9, kYellow = 11, kBlue = 12, kWhite = 15;

class ControlGraphicTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QGuiApplication>(g_argc, g_argv);
        std::setlocale(LC_NUMERIC, "C");
    }
    static void TearDownTestSuite() { app_.reset(); }
    static inline std::unique_ptr<QGuiApplication> app_;
    void SetUp() override { ResetControlGraphic(); }

    static QRgb At(int x, int y) { return ControlGraphicImage().pixel(x, y) & 0xFFFFFF; }
    static QRgb Colour(int32_t index) { return PaletteColor(index) & 0xFFFFFF; }
    // Pixels of a colour inside a rectangle (inclusive bounds).
    static int Count(const QImage& image, int x1, int y1, int x2, int y2, int32_t index) {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == Colour(index)) ++n;
        return n;
    }
};

TEST_F(ControlGraphicTest, PaletteHoldsTheSixteenBasicColours) {
    EXPECT_EQ(Colour(0), qRgb(0, 0, 0) & 0xFFFFFF);
    EXPECT_EQ(Colour(1), qRgb(128, 0, 0) & 0xFFFFFF);
    EXPECT_EQ(Colour(8), qRgb(192, 192, 192) & 0xFFFFFF);
    EXPECT_EQ(Colour(10), qRgb(0, 255, 0) & 0xFFFFFF);
    EXPECT_EQ(Colour(14), qRgb(0, 255, 255) & 0xFFFFFF);
    EXPECT_EQ(Colour(15), qRgb(255, 255, 255) & 0xFFFFFF);
    SetPenColor(kRed);
    SetPenColor(16);
    SetPenColor(-1);
    EXPECT_EQ(ControlPenColor(), kRed);
}

TEST_F(ControlGraphicTest, AreasAndSegmentsFollowTheLayout) {
    FillPlotArea(kNavy);
    EXPECT_EQ(ControlPenColor(), kNavy);
    EXPECT_EQ(At(0, 0), Colour(kNavy));
    EXPECT_EQ(At(499, 349), Colour(kNavy));
    EXPECT_EQ(At(500, 0), Colour(kWhite));
    EXPECT_EQ(At(0, 350), Colour(kWhite));

    SetPenColor(kRed);
    DrawSegment(0, 0, 500, 0);  // the base line, end pixel left out
    EXPECT_EQ(At(0, 350), Colour(kRed));
    EXPECT_EQ(At(499, 350), Colour(kRed));
    EXPECT_EQ(At(500, 350), Colour(kWhite));
    DrawSegment(10, 100, 10, 0);  // height 100 is row 250
    EXPECT_EQ(At(10, 250), Colour(kRed));
    EXPECT_EQ(At(10, 251), Colour(kRed));

    DrawScaledSegment(2, 1, 4, 1, 1, 10, 0, 40);  // x 10..30 at height 40
    EXPECT_EQ(At(20, 310), Colour(kRed));
    PlotPointYellow(3, 1, 10, 2, 0, 40);
    EXPECT_EQ(At(20, 270), Colour(kYellow));

    FillPlotArea(kRed);
    ClearTextBand();
    EXPECT_EQ(ControlPenColor(), kWhite);
    EXPECT_EQ(At(0, 351), Colour(kWhite));
    EXPECT_EQ(At(0, 349), Colour(kRed));
}

TEST_F(ControlGraphicTest, SegmentsFarOffThePictureAreCutNotWalked) {
    SetPenColor(kBlue);
    DrawSegment(-1e30f, 0, 1e30f, 0);
    DrawSegment(100, 3e38f, 100, -3e38f);
    EXPECT_EQ(At(250, 350), Colour(kBlue));
    EXPECT_EQ(At(100, 10), Colour(kBlue));
}

TEST_F(ControlGraphicTest, ProfileStepsAndFrame) {
    const std::vector<float> values = {0, 1, 2, 3};
    PlotProfile(values, 0, 3, kRed);
    // sx = 124.75, sy = 339 / 3 x 0.95: value 1 on row 232 over x 125..249.
    EXPECT_EQ(At(130, 232), Colour(kRed));
    EXPECT_EQ(At(130, 339), Colour(kWhite));
    EXPECT_EQ(At(10, 339), Colour(kRed));   // value 0 on row 339
    EXPECT_EQ(At(400, 17), Colour(kRed));   // value 3 on row 17
    EXPECT_EQ(At(125, 300), Colour(kRed));  // the riser between the first two steps
    EXPECT_EQ(At(0, 200), Colour(kRed));    // frame, right side on x 498
    EXPECT_EQ(At(498, 200), Colour(kRed));
    EXPECT_EQ(At(499, 200), Colour(kWhite));
    EXPECT_EQ(At(250, 348), Colour(kRed));
}

TEST_F(ControlGraphicTest, ProfileWithFlatRangeOrValuesBeyondItStaysInTheArea) {
    PlotProfile(std::vector<float>{5, 5}, 5, 5, kRed);  // min == max: scale 1
    EXPECT_EQ(At(100, 339), Colour(kRed));
    ResetControlGraphic();
    PlotProfile(std::vector<float>{100, -100}, 0, 1, kRed);
    EXPECT_EQ(At(100, 0), Colour(kRed));    // above max: row 0
    EXPECT_EQ(At(300, 349), Colour(kRed));  // below min: row 349
    ResetControlGraphic();
    PlotProfile(std::vector<float>{-3.1e38f, 3e38f}, -3.1e38f, 3e38f, kRed);
    PlotProfile({}, 0, 0, kRed);  // only the frame
    EXPECT_EQ(At(0, 100), Colour(kRed));
}

TEST_F(ControlGraphicTest, QuadrantsAndTuningCurveSurviveEmptyRanges) {
    PlotProfileQuadrant(std::vector<float>{2, 2, 2}, 2, 2, kRed, 4);
    EXPECT_EQ(At(258, 179), Colour(kRed));        // quadrant 4 frame origin
    EXPECT_EQ(At(258 + 239, 250), Colour(kRed));  // its right side
    EXPECT_EQ(At(270, 179 + 160), Colour(kRed));  // flat values on the box's row 160
    PlotProfileQuadrant(std::vector<float>{1}, 0, 1, kRed, 5);  // nothing
    EXPECT_EQ(At(258 + 239, 100), Colour(kWhite));

    SetPenColor(kBlue);
    PlotTuningCurve(std::vector<float>{1, 1, 1}, 0, 2, 1, 1);
    PlotTuningCurve(std::vector<float>{1}, 2, 0, 0, 1);  // last = first - 2
    EXPECT_EQ(ControlPenColor(), 0);
    EXPECT_EQ(At(200, 10), Colour(0));
    EXPECT_EQ(At(200, 225), Colour(kBlue));  // flat curve 5 above the frame's bottom
}

TEST_F(ControlGraphicTest, SeeingCurvesLieInTheirBands) {
    // k = 1 of 2: x 249..499; the middle of each range sits in the middle of its band.
    PlotSeeingCurves(0, 0, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 1, 2);
    EXPECT_EQ(At(300, 60), Colour(10));   // dx: 115 - 0.95 x 115 x 0.5
    EXPECT_EQ(At(300, 175), Colour(14));  // dy
    EXPECT_EQ(At(300, 290), Colour(9));   // seeing
    EXPECT_EQ(At(249, 50), Colour(10));   // riser from channel 0's dx row (33)
    EXPECT_EQ(ControlPenColor(), kRed);
    PlotSeeingCurves(1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1);  // empty ranges, no division by zero
    PlotSeeingCurves(1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0);  // no channels: nothing
}

TEST_F(ControlGraphicTest, TuningWidthsMarkOneFlaggedFileAndNameIt) {
    std::vector<float> widths(15, 9.0f);
    std::vector<int32_t> used(15, 0);
    widths[3] = 2.5f;
    used[3] = 1;
    PlotTuningWidths(widths, used);
    // One file: its mark lies 5 above the frame's bottom, in colour 14 - 3.
    EXPECT_EQ(At(100, 475), Colour(kYellow));
    EXPECT_EQ(At(98, 473), Colour(kYellow));
    EXPECT_EQ(At(10, 300), Colour(0));
    EXPECT_EQ(ControlFontColor(), 0);
    const QImage image = ControlGraphicImage();
    EXPECT_GT(Count(image, 395, 335, 511, 362, 0), 20);  // "2.50 pixels", "for file #04"
    PlotTuningWidths(widths, std::vector<int32_t>(15, 0));  // none flagged: the frame only
}

TEST_F(ControlGraphicTest, TextsAreDrawnWithDejaVuFromTheirTopLeftCorner) {
    const QFont font = ControlGraphicFont();
    EXPECT_TRUE(QFontInfo(font).family().contains("DejaVu")) << QFontInfo(font).family().toStdString();
    EXPECT_TRUE(QRawFont::fromFont(font).supportsCharacter(QChar('A')));
    EXPECT_TRUE(QFontMetrics(font).inFont(QChar('g')));

    DrawColoredText(20, 400, kBlue, "Hg");
    EXPECT_EQ(ControlFontColor(), kBlue);
    const QImage image = ControlGraphicImage();
    EXPECT_GT(Count(image, 20, 400, 45, 416, kBlue), 10);
    EXPECT_EQ(Count(image, 0, 380, 511, 399, kBlue), 0);
    EXPECT_EQ(Count(image, 0, 400, 19, 420, kBlue), 0);

    // The control text sets the pen, and writes in the font colour.
    DrawControlText(100, 420, kRed, "W");
    EXPECT_EQ(ControlPenColor(), kRed);
    EXPECT_GT(Count(ControlGraphicImage(), 100, 420, 115, 435, kBlue), 5);

    PlotTuningCuts(0, 0, 9, 1, 2);
    EXPECT_GT(Count(ControlGraphicImage(), 110, 235, 350, 248, 0), 50);
}

TEST_F(ControlGraphicTest, ArrayMinMaxKeepsNullsAndEmptyArrays) {
    float min = 0, max = 0;
    ArrayMinMax(std::vector<float>{1, -3.1e38f, 5}, min, max);
    EXPECT_EQ(min, -3.1e38f);
    EXPECT_EQ(max, 5.0f);
    ArrayMinMax({}, min, max);
    EXPECT_EQ(min, 3.1e38f);
    EXPECT_EQ(max, -3.1e38f);
}

TEST_F(ControlGraphicTest, DateTimeStampFormat) {
    EXPECT_TRUE(std::regex_match(DateTimeStamp(),
                                 std::regex(R"(\d\d/\d\d/\d{4}     \d\d:\d\d:\d\d)")))
        << DateTimeStamp();
}

TEST_F(ControlGraphicTest, SavedPictureIsA512SquareBitmapWithItsColours) {
    FillPlotArea(kNavy);
    PlotProfile(std::vector<float>{0, 1, 2, 3}, 0, 3, kRed);
    PlotPointYellow(300, 0, 1, 100, 0, 1);
    test::TempDir dir;
    const std::string path = dir.file("control.BMP");
    ASSERT_TRUE(SaveControlGraphic(path));
    const std::string bytes = test::ReadAll(path);
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    int32_t width = 0, height = 0;
    std::memcpy(&width, bytes.data() + 18, 4);
    std::memcpy(&height, bytes.data() + 22, 4);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(std::abs(height), 512);

    QImage loaded;
    ASSERT_TRUE(loaded.load(QString::fromStdString(path), "BMP"));
    auto colour = [&](int x, int y) { return loaded.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(colour(5, 5), Colour(kNavy));
    EXPECT_EQ(colour(130, 232), Colour(kRed));
    EXPECT_EQ(colour(300, 250), Colour(kYellow));
    EXPECT_EQ(colour(5, 400), Colour(kWhite));
    EXPECT_EQ(colour(511, 511), Colour(kWhite));
}

TEST_F(ControlGraphicTest, FailedSaveLeavesNoFileAndSaysSo) {
    test::TempDir dir;
    EXPECT_FALSE(SaveControlGraphic(dir.file("missing/dir/control.BMP")));
}

TEST_F(ControlGraphicTest, TasksMayDrawWhileThePictureIsSaved) {
    test::TempDir dir;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                PlotProfile(std::vector<float>{float(i), float(t)}, 0, 50, t + 1);
                DrawControlText(10, 360 + 10 * t, t, "task");
            }
        });
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(SaveControlGraphic(dir.file("c.BMP")));
    for (auto& t : threads) t.join();
    EXPECT_EQ(ControlGraphicImage().size(), QSize(512, 512));
}

TEST_F(ControlGraphicTest, OneTaskHoldsThePictureAtATime) {
    ControlGraphicHold first = TryHoldControlGraphic(std::chrono::milliseconds(0));
    ASSERT_TRUE(first.Owns());
    // Another task's thread waits, and can give up when it is aborted meanwhile.
    std::thread other([] {
        EXPECT_FALSE(TryHoldControlGraphic(std::chrono::milliseconds(20)).Owns());
        int asked = 0;
        EXPECT_FALSE(HoldControlGraphic([&asked] { return ++asked == 3; }).Owns());
        EXPECT_EQ(asked, 3);
    });
    other.join();
    // The drawing routines never wait for the hold.
    FillPlotArea(kRed);
    first.Release();
    std::thread after([] { EXPECT_TRUE(HoldControlGraphic({}).Owns()); });
    after.join();
}

}  // namespace
}  // namespace qnw
