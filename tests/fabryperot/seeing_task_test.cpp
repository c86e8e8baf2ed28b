// SEEING on generated stars and MIX_SEEING on QNS files: the QNS bytes and their reader,
// the offsets and seeing the box gives, the merge's weighted means and how both refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/column_reader.h"
#include "common/control_graphic.h"
#include "fabryperot/seeing_ops.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

constexpr float kOnePixel = 1.1283792f;  // sqrt(4 / pi)

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(QnsFile, LinesKeepTheirFormatAndCrLf) {
    struct Case {
        float dx, dy, seeing;
        int channel;
        const char* line;
    } const cases[] = {
        {-1.2f, 0.7f, 6.0f, 1, "-1.2         0.7          6            1\r\n"},
        {0.0f, -1.0f, kOnePixel, 12, "0            -1           1.1284       12\r\n"},
        {123456.0f, 1.0e-5f, 0.5f, 3, "1.2346E+05   1E-05        0.5          3\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(QnsLine(c.dx, c.dy, c.seeing, c.channel), c.line);
}

class QnsRead : public test::TaskTest {
protected:
    QnsRead() : TaskTest(4, 4, 3, {}) {}
};

TEST_F(QnsRead, TakesTheFirstLzRecordsAndStopsAtTheCaption) {
    struct Case {
        const char* what;
        std::string bytes;
        int result, records;
    } const cases[] = {
        {"as written", QnsLine(1, 2, 3, 1) + QnsLine(4, 5, 6, 2) + QnsLine(7, 8, 9, 3) + kQnsCaption,
         kColumnsRead, 3},
        {"more lines than lz",
         QnsLine(1, 2, 3, 1) + QnsLine(4, 5, 6, 2) + QnsLine(7, 8, 9, 3) + QnsLine(0, 0, 0, 4) +
             kQnsCaption,
         kColumnsRead, 3},
        {"fewer lines", QnsLine(1, 2, 3, 1) + kQnsCaption, kColumnsRead, 1},
        {"two numbers", "1 2\r\n", kColumnsShortRecord, 0},
        // An unmeasured offset or seeing in any spelling is the null value (below); a line
        // of the channels that does not hold three numbers is named.
        {"nulls", QnsLine(1, 2, 3, 1) + "nan -3.3E+38 2 2\r\n" + "-inf 1e39 9 3\r\n", kColumnsRead, 3},
        {"not a number", QnsLine(1, 2, 3, 1) + "nan0 0 2 2\r\n" + QnsLine(7, 8, 9, 3), kColumnsBadField, 1},
        {"infinite word", QnsLine(1, 2, 3, 1) + QnsLine(4, 5, 6, 2) + "0 infinite 2 3\r\n", kColumnsBadField, 2},
        {"text", QnsLine(1, 2, 3, 1) + "dx dy seeing\r\n", kColumnsBadField, 1},
    };
    for (const Case& c : cases) {
        WriteBytes(F("s.QNS"), c.bytes);
        QnsColumns columns;
        int records = -1;
        EXPECT_EQ(ReadQnsFile(F("s.QNS"), 3, columns, records), c.result) << c.what;
        EXPECT_EQ(records, c.records) << c.what;
        EXPECT_EQ(columns.badLine, c.result == kColumnsBadField ? records + 1 : 0) << c.what;
        if (records >= 1) {
            EXPECT_EQ(columns.dx[0], 1.0f) << c.what;
            EXPECT_EQ(columns.dy[0], 2.0f) << c.what;
            EXPECT_EQ(columns.seeing[0], 3.0f) << c.what;
        }
        if (records == 3) {
            EXPECT_EQ(columns.seeing[2], 9.0f) << c.what;
        }
        if (std::string(c.what) == "nulls") {
            EXPECT_EQ(columns.dx[1], kNullValue);
            EXPECT_EQ(columns.dy[1], kNullValue);
            EXPECT_EQ(columns.dx[2], kNullValue);
            EXPECT_EQ(columns.dy[2], kNullValue);
        }
    }
    QnsColumns columns;
    int records = 0;
    EXPECT_EQ(ReadQnsFile(F("none.QNS"), 3, columns, records), kColumnsCannotOpen);
}

// One QNS line's four numbers.
struct QnsRecord {
    float dx, dy, seeing;
    int channel;
};

std::vector<QnsRecord> ParseQns(const std::string& bytes) {
    std::vector<QnsRecord> records;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        QnsRecord r{};
        if (std::sscanf(line.c_str(), "%f %f %f %d", &r.dx, &r.dy, &r.seeing, &r.channel) == 4)
            records.push_back(r);
    }
    return records;
}

constexpr int kLx = 64, kLy = 64;

class SeeingTask : public test::TaskTest {
protected:
    SeeingTask() : TaskTest(kLx, kLy, 4, {{"SEEING", RunSeeing}, {"MIX_SEEING", RunMixSeeing}}) {}

    // A cube whose channel k is image(k, x, y) (0-based pixels).
    template <typename Image>
    void WriteScene(const std::string& name, Image&& image) {
        std::vector<float> cube(std::size_t(lx_) * std::size_t(ly_) * std::size_t(lz_));
        std::size_t i = 0;
        for (int y = 0; y < ly_; ++y)
            for (int x = 0; x < lx_; ++x)
                for (int k = 0; k < lz_; ++k) cube[i++] = image(k, x, y);
        WriteCube(F(name), cube);
    }

    std::string SeeingStatement(int xc, int yc, int box, const std::string& fin = "star.QN3") {
        return "SEEING fin=" + F(fin) + " fseeing=" + F("s.QNS") + " fbmp=" + F("s.BMP") +
               " xc=" + std::to_string(xc) + " yc=" + std::to_string(yc) +
               " box=" + std::to_string(box) + " ;";
    }
    int Seeing(int xc, int yc, int box, const std::string& fin = "star.QN3") {
        return Run(SeeingStatement(xc, yc, box, fin));
    }

    std::vector<QnsRecord> Qns(const std::string& name = "s.QNS") { return ParseQns(ReadBytes(F(name))); }
    bool BookHas(const std::string& text) const { return Book().find(text) != std::string::npos; }
};

TEST_F(SeeingTask, FollowsAGaussianStarChannelByChannel) {
    const float shifts[4][2] = {{1.2f, -0.7f}, {0.0f, 0.0f}, {-2.3f, 1.6f}, {0.4f, 0.45f}};
    const double sigma = 6.0 / 2.3548200450309493;
    // Channel 3 is seen through thinner cloud: the seeing must not change with it.
    const float amplitude[4] = {1000.0f, 800.0f, 150.0f, 1000.0f};
    WriteScene("star.QN3", [&](int k, int x, int y) {
        const double ex = x - (31.0 + shifts[k][0]), ey = y - (31.0 + shifts[k][1]);
        return float(20.0 + amplitude[k] * std::exp(-(ex * ex + ey * ey) / (2 * sigma * sigma)));
    });
    ASSERT_EQ(Seeing(32, 32, 31), 0) << Errors().ErrorMessage;
    const std::string bytes = ReadBytes(F("s.QNS"));
    const std::vector<QnsRecord> qns = ParseQns(bytes);
    ASSERT_EQ(qns.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(qns[k].dx, -shifts[k][0], 0.01) << k;
        EXPECT_NEAR(qns[k].dy, -shifts[k][1], 0.01) << k;
        EXPECT_NEAR(qns[k].seeing, 6.0, 0.4) << k;
        EXPECT_EQ(qns[k].channel, k + 1);
    }
    EXPECT_NEAR(qns[2].seeing, qns[0].seeing, 0.4);
    EXPECT_TRUE(bytes.ends_with(std::string("\r\n") + kQnsCaption));
    EXPECT_TRUE(BookHas("Channel #1   dx=1.20")) << Book();
    EXPECT_TRUE(BookHas("Saving control curves into BMP file"));
    EXPECT_TRUE(BookHas("Correct end"));
    EXPECT_EQ(ReadBytes(F("s.BMP")).substr(0, 2), "BM");
    EXPECT_NE(Info().find("-> box size : 31"), std::string::npos) << Info();
    // The bands' borders are white on the grey plot area.
    const QImage picture = ControlGraphicImage();
    EXPECT_EQ(picture.pixel(250, 350 - 116), PaletteColor(15));
    EXPECT_EQ(picture.pixel(250, 350 - 347), PaletteColor(15));
}

// A channel without a star keeps its line, offsets 0 and no seeing, and the book names it;
// every other channel's line is the clean run's, byte for byte.
TEST_F(SeeingTask, AChannelWithoutAStarKeepsAnEmptyLineAndTouchesNoOther) {
    const double sigma = 5.0 / 2.3548200450309493;
    const auto star = [&](int k, int x, int y) {
        const double ex = x - (30.0 + 0.5 * k), ey = y - (32.0 - 0.3 * k);
        return float(20.0 + 900.0 * std::exp(-(ex * ex + ey * ey) / (2 * sigma * sigma)));
    };
    WriteScene("star.QN3", star);
    ASSERT_EQ(Seeing(32, 32, 21), 0) << Errors().ErrorMessage;
    const std::string clean = ReadBytes(F("s.QNS"));
    // A channel of nulls, a flat channel, and a flat channel with a null pixel in the box
    // (flat once the null is left out).
    for (const float blank : {kNullValue, 20.0f, 21.0f}) {
        WriteScene("star.QN3", [&](int k, int x, int y) {
            if (k != 2) return star(k, x, y);
            return blank == 21.0f && x == 28 && y == 33 ? kNullValue : blank;
        });
        ASSERT_EQ(Seeing(32, 32, 21), 0) << Errors().ErrorMessage;
        const std::string bytes = ReadBytes(F("s.QNS"));
        const auto lineOf = [](const std::string& text, int k) {
            std::size_t from = 0;
            for (int i = 0; i < k; ++i) from = text.find("\r\n", from) + 2;
            return text.substr(from, text.find("\r\n", from) - from);
        };
        for (int k : {0, 1, 3}) EXPECT_EQ(lineOf(bytes, k), lineOf(clean, k)) << k;
        const std::vector<QnsRecord> qns = Qns();
        ASSERT_EQ(qns.size(), 4u);
        EXPECT_EQ(qns[2].dx, 0.0f);
        EXPECT_EQ(qns[2].dy, 0.0f);
        EXPECT_LE(qns[2].seeing, kNullThreshold);
        EXPECT_TRUE(BookHas("Channel #3   no star in the box: displacement not measured")) << Book();
        EXPECT_FALSE(BookHas("Channel #3   dx=")) << Book();
    }
}

TEST_F(SeeingTask, SmallBoxesBrightPixelsEdgesAndEmptyBoxes) {
    // Flat 10 with one pixel of 100 one column right of (32, 32) and one at the corner.
    WriteScene("star.QN3", [](int, int x, int y) {
        return (x == 32 && y == 31) || (x == 0 && y == 0) ? 100.0f : 10.0f;
    });
    struct Case {
        const char* what;
        int xc, yc, box;
        float dx, dy, seeing;
        const char* book;
    } const cases[] = {
        {"one pixel", 32, 32, 1, 0.0f, 0.0f, kOnePixel, "Channel #1   dx=0.000000  dy=0.000000  seeing=1.128380 pixels"},
        {"bright right", 32, 32, 5, 1.0f, 0.0f, kOnePixel, "Channel #1   dx=1.000000  dy=0.000000  seeing=1.128380 pixels"},
        // The corner pixel repeated into the 3 x 3 part of the box past the edges.
        {"past the edge", 1, 1, 5, -1.0f, -1.0f, std::sqrt(9.0f * 1.2732406f), "dx=-1.000000  dy=-1.000000"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Seeing(c.xc, c.yc, c.box), 0) << c.what << Errors().ErrorMessage;
        const std::vector<QnsRecord> qns = Qns();
        ASSERT_EQ(qns.size(), 4u) << c.what;
        EXPECT_FLOAT_EQ(qns[0].dx, -c.dx) << c.what;
        EXPECT_FLOAT_EQ(qns[0].dy, -c.dy) << c.what;
        EXPECT_NEAR(qns[0].seeing, c.seeing, 1e-4) << c.what;
        EXPECT_TRUE(BookHas(c.book)) << c.what << "\n" << Book();
    }
    // A box without a star in any channel measured nothing: no QNS, no bitmap.
    ExpectFailure(SeeingStatement(20, 20, 7), {"Nothing found: no star in the box of any channel", F("star.QN3"),
                                               "Is there a star about X=20 Y=20 ?"});
    EXPECT_TRUE(BookHas("Channel #4   no star in the box: displacement not measured")) << Book();
    // An offset of 0 is written "0", never "-0".
    ASSERT_EQ(Seeing(32, 32, 1), 0);
    EXPECT_TRUE(ReadBytes(F("s.QNS")).starts_with("0            0            1.1284       1\r\n"));
}

// A null pixel in the background takes no part in the level nor in the row and column
// sums: its row and column weigh as the others do, and the channel measures what the
// clean one does. A one-pixel box on a null has no star; on a value it keeps its result.
TEST_F(SeeingTask, NullPixelsTakeNoPartInTheLevelOrTheCentroid) {
    WriteScene("star.QN3", [](int k, int x, int y) {
        if (x == 30 && y == 30 && k != 1) return kNullValue;
        return x == 32 && y == 31 ? 100.0f : 10.0f;
    });
    ASSERT_EQ(Seeing(32, 32, 5), 0) << Errors().ErrorMessage;
    const std::vector<QnsRecord> qns = Qns();
    ASSERT_EQ(qns.size(), 4u);
    for (const QnsRecord& r : qns) {
        EXPECT_FLOAT_EQ(r.dx, qns[1].dx) << r.channel;
        EXPECT_FLOAT_EQ(r.dy, qns[1].dy) << r.channel;
        EXPECT_NEAR(r.seeing, kOnePixel, 1e-4) << r.channel;
    }
    EXPECT_FLOAT_EQ(qns[1].dx, -1.0f);
    EXPECT_FLOAT_EQ(qns[1].dy, 0.0f);

    ASSERT_EQ(Seeing(31, 31, 1), 0) << Errors().ErrorMessage;
    const std::vector<QnsRecord> one = Qns();
    ASSERT_EQ(one.size(), 4u);
    EXPECT_LE(one[0].seeing, kNullThreshold);
    EXPECT_NEAR(one[1].seeing, kOnePixel, 1e-4);
    EXPECT_EQ(one[1].dx, 0.0f);
    EXPECT_TRUE(BookHas("Channel #1   no star in the box: displacement not measured")) << Book();
    EXPECT_FALSE(BookHas("Channel #2   no star")) << Book();
    // With the null in every channel nothing was measured.
    WriteScene("star.QN3", [](int, int x, int y) { return x == 30 && y == 30 ? kNullValue : 10.0f; });
    ExpectFailure(SeeingStatement(31, 31, 1), {"Nothing found: no star in the box of any channel", F("star.QN3"),
                                               "Is there a star about X=31 Y=31 ?"});
}

TEST_F(SeeingTask, ValuesNearTheFloatRangeMeasureAsSmallOnes) {
    // A star of 3e38 on 1e38 in channel 3 (from 1), the same star on 10 in the others, and
    // channel 4 constant at 3e38: no number of the file may read "nan" or "inf".
    WriteScene("star.QN3", [](int k, int x, int y) {
        const bool star = x == 33 && y == 31;
        if (k == 3) return 3.0e38f;
        if (k == 2) return star ? 3.0e38f : 1.0e38f;
        return star ? 100.0f : 10.0f;
    });
    ASSERT_EQ(Seeing(32, 32, 5), 0) << Errors().ErrorMessage;
    const std::string bytes = ReadBytes(F("s.QNS"));
    for (const char* word : {"nan", "NAN", "inf", "INF"}) EXPECT_EQ(bytes.find(word), std::string::npos) << bytes;
    const std::vector<QnsRecord> qns = Qns();
    ASSERT_EQ(qns.size(), 4u);
    for (int k : {0, 2}) {
        EXPECT_FLOAT_EQ(qns[std::size_t(k)].dx, qns[0].dx) << k;
        EXPECT_FLOAT_EQ(qns[std::size_t(k)].dy, qns[0].dy) << k;
        EXPECT_NEAR(qns[std::size_t(k)].seeing, kOnePixel, 1e-4) << k;
    }
    EXPECT_NE(qns[0].dx, 0.0f);
    EXPECT_EQ(qns[3].dx, 0.0f);  // a flat box holds no star
    EXPECT_EQ(qns[3].dy, 0.0f);
    EXPECT_NE(Book().find("Channel #4   no star in the box"), std::string::npos) << Book();
}

TEST_F(SeeingTask, RefusesBadBoxesAndFiles) {
    WriteScene("star.QN3", [](int, int, int) { return 1.0f; });
    for (int box : {0, -3, 4})
        ExpectFailure("SEEING fin=" + F("star.QN3") + " fseeing=" + F("s.QNS") + " fbmp=" + F("s.BMP") +
                          " xc=5 yc=5 box=" + std::to_string(box) + " ;",
                      {"Box size must be a positive odd integer (Ex: 5, 13)", "box=" + std::to_string(box), ""});
    ExpectFailure("SEEING fin=" + F("none.QN3") + " fseeing=" + F("s.QNS") + " fbmp=" + F("s.BMP") +
                      " xc=5 yc=5 box=5 ;",
                  {"Error opening the input data file", F("none.QN3"),
                   "Is the directory name or file name correct or file already open ?"});
    ExpectFailure("SEEING fin=" + F("star.QN3") + " fseeing=" + F("no/such/s.QNS") + " fbmp=" +
                      F("s.BMP") + " xc=5 yc=5 box=5 ;",
                  {"Error creating the output QNS file of seeing parameters", F("no/such/s.QNS"),
                   "No such file or directory"});
}

class MixSeeingTask : public SeeingTask {
protected:
    void WriteQns(const std::string& name, const std::vector<QnsRecord>& records) {
        std::string bytes;
        for (const QnsRecord& r : records) bytes += QnsLine(r.dx, r.dy, r.seeing, r.channel);
        WriteBytes(F(name), bytes + kQnsCaption);
    }
    int Mix(const std::string& inputs) {
        return Run("MIX_SEEING" + inputs + " fseeing=" + F("m.QNS") + " fbmp=" + F("m.BMP") + " ;");
    }
    const std::vector<QnsRecord> a_ = {{1, 2, 3, 1}, {-1, 0.5f, 4, 2}, {0, 0, 5, 3}, {2, -2, 6, 4}};
    const std::vector<QnsRecord> b_ = {{5, 6, 7, 1}, {3, 0.5f, 8, 2}, {4, 4, 1, 3}, {-2, 2, 2, 4}};
};

TEST_F(MixSeeingTask, WeightedMeansOfTheInputs) {
    WriteQns("a.QNS", a_);
    WriteQns("b.QNS", b_);
    ASSERT_EQ(Mix(" f2=" + F("a.QNS") + " fact2=2"), 0) << Errors().ErrorMessage;
    std::vector<QnsRecord> out = Qns("m.QNS");
    ASSERT_EQ(out.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(out[k].dx, a_[k].dx);
        EXPECT_FLOAT_EQ(out[k].seeing, a_[k].seeing);
    }
    // Input 3 is named without its weight: it takes no part.
    ASSERT_EQ(Mix(" f1=" + F("a.QNS") + " fact1=1 f2=" + F("b.QNS") + " fact2=3 f3=" + F("none.QNS")), 0)
        << Errors().ErrorMessage;
    out = Qns("m.QNS");
    ASSERT_EQ(out.size(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(out[k].dx, (a_[k].dx + 3 * b_[k].dx) / 4) << k;
        EXPECT_FLOAT_EQ(out[k].dy, (a_[k].dy + 3 * b_[k].dy) / 4) << k;
        EXPECT_FLOAT_EQ(out[k].seeing, (a_[k].seeing + 3 * b_[k].seeing) / 4) << k;
    }
    const std::string book = Book();
    EXPECT_NE(book.find("Total weight : 4.000000"), std::string::npos) << book;
    EXPECT_LT(book.find("Total weight"), book.find("Channel #1   dx=-4.000000  dy=-5.000000  seeing=6.000000 pixels"));
    EXPECT_NE(Info().find("-> Number of input QNS files : 2"), std::string::npos) << Info();
    EXPECT_EQ(ReadBytes(F("m.BMP")).substr(0, 2), "BM");
}

// A channel an input could not measure (no seeing) takes no part in that channel's mean;
// measured by none, it keeps offsets 0 and no seeing.
// A null weight weighs nothing, in any spelling: its file takes no part in the mix.
TEST_F(MixSeeingTask, ANullWeightWeighsNothing) {
    WriteQns("a.QNS", a_);
    WriteQns("b.QNS", b_);
    ASSERT_EQ(Mix(" f1=" + F("a.QNS") + " fact1=2"), 0) << Errors().ErrorMessage;
    const std::string alone = test::ReadAll(F("m.QNS"));
    for (const char* weight : {"-3.1E+38", "-3.3E+38"}) {
        ASSERT_EQ(Mix(" f1=" + F("a.QNS") + " fact1=2 f2=" + F("b.QNS") + " fact2=" + weight), 0)
            << Errors().ErrorMessage;
        EXPECT_EQ(test::ReadAll(F("m.QNS")), alone) << weight;
        EXPECT_TRUE(BookHas("Input QNS file #2: its weight is null, left out of the mix")) << Book();
        EXPECT_TRUE(BookHas("Total weight : 2.000000")) << Book();
    }
}

TEST_F(MixSeeingTask, AChannelWithoutASeeingIsLeftOut) {
    std::vector<QnsRecord> a = a_, b = b_;
    a[1] = {0, 0, kNullValue, 2};
    a[3] = b[3] = {0, 0, kNullValue, 4};
    WriteQns("a.QNS", a);
    WriteQns("b.QNS", b);
    ASSERT_EQ(Mix(" f1=" + F("a.QNS") + " fact1=1 f2=" + F("b.QNS") + " fact2=3"), 0) << Errors().ErrorMessage;
    const std::vector<QnsRecord> out = Qns("m.QNS");
    ASSERT_EQ(out.size(), 4u);
    for (std::size_t k : {0u, 2u}) EXPECT_FLOAT_EQ(out[k].seeing, (a[k].seeing + 3 * b[k].seeing) / 4) << k;
    EXPECT_FLOAT_EQ(out[1].dx, b[1].dx);
    EXPECT_FLOAT_EQ(out[1].seeing, b[1].seeing);
    EXPECT_EQ(out[3].dx, 0.0f);
    EXPECT_LE(out[3].seeing, kNullThreshold);
    EXPECT_TRUE(BookHas("Channel #4   no seeing in the input files")) << Book();
    EXPECT_FALSE(BookHas("Channel #4   dx=")) << Book();
    // No channel measured anywhere: nothing to mix.
    for (QnsRecord& r : a) r = {0, 0, kNullValue, r.channel};
    WriteQns("a.QNS", a);
    const std::string older = ReadBytes(F("m.QNS"));
    ExpectFailure("MIX_SEEING f2=" + F("a.QNS") + " fact2=1 fseeing=" + F("m.QNS") + " fbmp=" + F("m.BMP") + " ;",
                  {"Nothing found: no seeing in any channel of the input QNS files", F("a.QNS"),
                   "Were the stars found when the files were measured ?"});
    EXPECT_EQ(ReadBytes(F("m.QNS")), older);
}

// A line whose displacement is null was not measured either: it takes no part in its
// channel's mix, and its null is never averaged as a number.
TEST_F(MixSeeingTask, ALineWithANullDisplacementIsLeftOut) {
    std::vector<QnsRecord> a = a_;
    a[1].dx = kNullValue;
    a[2].dy = kNullValue;
    WriteQns("a.QNS", a);
    WriteQns("b.QNS", b_);
    ASSERT_EQ(Mix(" f1=" + F("a.QNS") + " fact1=1 f2=" + F("b.QNS") + " fact2=1"), 0) << Errors().ErrorMessage;
    const std::vector<QnsRecord> out = Qns("m.QNS");
    ASSERT_EQ(out.size(), 4u);
    for (std::size_t k : {1u, 2u}) {
        EXPECT_FLOAT_EQ(out[k].dx, b_[k].dx) << k;
        EXPECT_FLOAT_EQ(out[k].dy, b_[k].dy) << k;
        EXPECT_FLOAT_EQ(out[k].seeing, b_[k].seeing) << k;
    }
    EXPECT_FLOAT_EQ(out[0].dx, (a_[0].dx + b_[0].dx) / 2);
}

// Weights near either end of the float range give the means any other weights give: no
// total that reads "inf", no seeing lost, no offset vanishing.
TEST_F(MixSeeingTask, WeightsNearTheFloatRangeGiveTheSameMeans) {
    WriteQns("a.QNS", a_);
    WriteQns("b.QNS", b_);
    for (const char* weight : {"2e38", "1e-45"}) {
        SCOPED_TRACE(weight);
        ASSERT_EQ(Mix(" f1=" + F("a.QNS") + " fact1=" + weight + " f2=" + F("b.QNS") + " fact2=" + weight), 0)
            << Errors().ErrorMessage;
        const std::vector<QnsRecord> out = Qns("m.QNS");
        ASSERT_EQ(out.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(out[k].dx, (a_[k].dx + b_[k].dx) / 2) << k;
            EXPECT_FLOAT_EQ(out[k].dy, (a_[k].dy + b_[k].dy) / 2) << k;
            EXPECT_FLOAT_EQ(out[k].seeing, (a_[k].seeing + b_[k].seeing) / 2) << k;
        }
        EXPECT_FALSE(BookHas("Total weight : inf")) << Book();
        EXPECT_FALSE(BookHas("=nan")) << Book();
        EXPECT_FALSE(BookHas("=-nan")) << Book();
    }
}

// A text output asked for a value beyond the float range (a mean of weights of both signs)
// writes it null, never "inf", and the book counts it; the channel's other columns stand.
TEST_F(MixSeeingTask, AMeanBeyondTheFloatRangeIsWrittenNullAndCounted) {
    std::vector<QnsRecord> a = a_, b = b_;
    a[0].dx = 3e38f;
    b[0].dx = -2.9e38f;  // 2 x 3e38 + 2.9e38 = 8.9e38
    WriteQns("a.QNS", a);
    WriteQns("b.QNS", b);
    ASSERT_EQ(Mix(" f1=" + F("a.QNS") + " fact1=2 f2=" + F("b.QNS") + " fact2=-1"), 0) << Errors().ErrorMessage;
    const std::string text = ReadBytes(F("m.QNS"));
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("INF"), std::string::npos) << text;
    const std::vector<QnsRecord> out = Qns("m.QNS");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_LE(out[0].dx, kNullThreshold);
    EXPECT_FLOAT_EQ(out[0].dy, 2 * a_[0].dy - b_[0].dy);
    EXPECT_FLOAT_EQ(out[1].dx, 2 * a_[1].dx - b_[1].dx);
    EXPECT_TRUE(BookHas("Values written as null in " + F("m.QNS") + ": 1")) << Book();
    EXPECT_FALSE(BookHas("inf")) << Book();
}

TEST_F(MixSeeingTask, RefusesInputsItCannotUse) {
    WriteQns("a.QNS", a_);
    WriteQns("short.QNS", {a_[0], a_[1]});
    WriteBytes(F("two.QNS"), "1 2\r\n3 4\r\n");
    WriteBytes(F("nan.QNS"), QnsLine(1, 2, 3, 1) + "nano 2 3 2\r\n" + QnsLine(1, 2, 3, 3) + QnsLine(1, 2, 3, 4));
    WriteBytes(F("big.QNS"), QnsLine(1, 2, 3, 1) + QnsLine(1, 2, 3, 2) + QnsLine(1, 2, 3, 3) + "1 2 1e39x 4\r\n");
    struct Case {
        std::string inputs;
        TaskErrorLines lines;
    } const cases[] = {
        {" fact2=1", {"Error opening the ASCII QNS file #2", "", "Is the directory name or file name correct or file already open ?"}},
        {" f1=" + F("a.QNS") + " fact1=1 f4=" + F("short.QNS") + " fact4=1",
         {"The ASCII QNS file #4 holds 2 channels, not 4", F("short.QNS"),
          "Was it measured on a cube of another number of channels ?"}},
        {" f5=" + F("two.QNS") + " fact5=1",
         {"Error reading the ASCII QNS file #5: a line holds fewer than 3 numbers", F("two.QNS"), ""}},
        {" f1=" + F("a.QNS") + " fact1=1 f3=" + F("nan.QNS") + " fact3=1",
         {"Error reading the ASCII QNS file #3", F("nan.QNS"), "Line 2 does not hold three finite numbers"}},
        {" f6=" + F("big.QNS") + " fact6=1",
         {"Error reading the ASCII QNS file #6", F("big.QNS"), "Line 4 does not hold three finite numbers"}},
        {" f1=" + F("a.QNS") + " fact1=1 f2=" + F("a.QNS") + " fact2=-1",
         {"The total weight of the input QNS files is 0", "2 input file(s) with a weight",
          "Give at least one input file a weight, and weights that do not cancel"}},
        {"", {"The total weight of the input QNS files is 0", "0 input file(s) with a weight",
              "Give at least one input file a weight, and weights that do not cancel"}},
    };
    for (const Case& c : cases) {
        ExpectFailure("MIX_SEEING" + c.inputs + " fseeing=" + F("m.QNS") + " fbmp=" + F("m.BMP") + " ;",
                      c.lines);
        EXPECT_FALSE(std::ifstream(F("m.QNS")).good()) << c.inputs;
    }
}

}  // namespace
}  // namespace qnw
