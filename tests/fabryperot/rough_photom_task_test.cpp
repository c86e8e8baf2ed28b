// ROUGH_PHOTOM on generated skies: coefficients that bring every channel down to the
// weakest one, the value window, the reference weights and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "fabryperot/channel_photometry_ops.h"
#include "fabryperot/rough_photom_ops.h"
#include "tests/support/data_files.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

constexpr int kLx = 10, kLy = 8, kLz = 24;

float Response(int k) { return 1.0f + 0.1f * static_cast<float>(std::sin(2.0 * M_PI * k / kLz)); }

class RoughPhotomTask : public test::TaskTest {
protected:
    RoughPhotomTask()
        : TaskTest(kLx, kLy, kLz, {{"ROUGH_PHOTOM", RunRoughPhotom}, {"PHOTOM_CHNL", RunPhotomChnl}}) {
        test::WriteAll(F("z.QNZ"), "2 2 5 6\r\n4 5 9 8\r\n");
    }
    // The zones' pixels, from 0.
    static bool InZone(int x, int y) { return (x >= 1 && x <= 4 && y >= 1 && y <= 5) || (x >= 3 && x <= 8 && y >= 4); }
    // A flat sky of 200 seen through the channel responses; pixels outside the zones hold
    // 100 times more, so a pixel wrongly summed shows.
    std::vector<float> Sky() const {
        std::vector<float> cube;
        for (int y = 0; y < kLy; ++y)
            for (int x = 0; x < kLx; ++x)
                for (int k = 0; k < kLz; ++k) cube.push_back(200.0f * Response(k) * (InZone(x, y) ? 1.0f : 100.0f));
        return cube;
    }
    std::string Statement(const std::map<std::string, std::string>& changes = {}) const {
        std::map<std::string, std::string> keys = {
            {"fin", F("in.QN3")}, {"fzones", F("z.QNZ")}, {"fphotom", F("r.QNX")}, {"fbmp", F("r.BMP")},
            {"mode_ref", "0"},    {"bkgd", "0"},         {"min", "-3.1E+38"},     {"max", "3.1E+38"},
        };
        for (const auto& [key, value] : changes) keys[key] = value;
        std::string statement = "ROUGH_PHOTOM";
        for (const auto& [key, value] : keys)
            if (!value.empty()) statement += " " + key + "=" + value;
        return statement + " ;";
    }
    // The A and B columns; the number of CR LF lines in `lines`.
    void Coefficients(std::vector<float>& a, std::vector<float>& b, int& lines) const {
        const std::string text = test::ReadAll(F("r.QNX"));
        a.clear();
        b.clear();
        lines = 0;
        std::size_t from = 0;
        for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", from)) {
            float va = 0, vb = 0;
            if (std::sscanf(text.substr(from, end - from).c_str(), "%f %f", &va, &vb) == 2) {
                a.push_back(va);
                b.push_back(vb);
            }
            ++lines;
            from = end + 2;
        }
        EXPECT_EQ(from, text.size());
    }
};

TEST_F(RoughPhotomTask, ChannelsAreBroughtDownToTheWeakest) {
    const std::vector<float> sky = Sky();
    WriteCube(F("in.QN3"), sky);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    std::vector<float> a, b;
    int lines = 0;
    Coefficients(a, b, lines);
    ASSERT_EQ(lines, kLz);
    float weakest = Response(0);
    for (int k = 0; k < kLz; ++k) weakest = std::min(weakest, Response(k));
    for (int k = 0; k < kLz; ++k) {
        EXPECT_NEAR(a[static_cast<std::size_t>(k)], weakest / Response(k), 1e-5f) << k;
        EXPECT_EQ(b[static_cast<std::size_t>(k)], 0.0f);
    }
    const std::string book = Book();
    EXPECT_NE(book.find("Background=          0\n"), std::string::npos);
    EXPECT_NE(book.find("Min=   -3.1e+38\n"), std::string::npos);
    EXPECT_NE(book.find("Zone#2  x1=4.000000 y1=5.000000 x2=9.000000 y2=8.000000"), std::string::npos);
    EXPECT_NE(book.find("nb pix in the 2 zones : 40 40"), std::string::npos);  // 20 + 24 - 4
    EXPECT_NE(book.find("k,tabz_ref= 23 "), std::string::npos);
    EXPECT_EQ(test::ReadAll(F("r.BMP")).substr(0, 2), "BM");
    EXPECT_NE(Info().find("=> Rough photometry <=\n"), std::string::npos);
    EXPECT_NE(Info().find("-> maximal input value : 3.1e+38\n"), std::string::npos);
    // Applied by the channel correction: every zone pixel flat at the weakest level.
    ASSERT_EQ(Run("PHOTOM_CHNL fin=" + F("in.QN3") + " fout=" + F("flat.QN3") + " fphotom=" + F("r.QNX") + " ;"), 0)
        << Errors().ErrorMessage;
    const std::vector<float> flat = ReadCube(F("flat.QN3"));
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x) {
            if (!InZone(x, y)) continue;
            for (int k = 0; k < kLz; ++k)
                ASSERT_NEAR(flat[(static_cast<std::size_t>(y) * kLx + x) * kLz + k], 200.0f * weakest, 2e-3f)
                    << x << " " << y << " " << k;
        }
}

// A channel without a value keeps the identity line and the book names it; the other
// channels keep the clean run's coefficients, to the bit.
TEST_F(RoughPhotomTask, AChannelOfNullsKeepsItsLineAndTouchesNoOther) {
    std::vector<float> sky = Sky();
    WriteCube(F("in.QN3"), sky);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    std::vector<float> cleanA, cleanB, a, b;
    int lines = 0;
    Coefficients(cleanA, cleanB, lines);
    constexpr int kNullChannel = 3;  // not the weakest one (channel 18)
    for (std::size_t p = 0; p < std::size_t(kLx * kLy); ++p) sky[p * kLz + kNullChannel] = kNullValue;
    WriteCube(F("in.QN3"), sky);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    Coefficients(a, b, lines);
    ASSERT_EQ(lines, kLz);
    for (std::size_t k = 0; k < std::size_t(kLz); ++k) {
        EXPECT_EQ(a[k], k == kNullChannel ? 1.0f : cleanA[k]) << k;
        EXPECT_EQ(b[k], 0.0f) << k;
    }
    EXPECT_NE(Book().find("Channel #4 has no value in the zones: A=1 B=0"), std::string::npos) << Book();

    // One null zone pixel, in the weakest channel and in another: each level is the mean of
    // the pixels that hold a value there, so every coefficient stays the clean run's.
    for (const int channel : {3, 18}) {
        sky = Sky();
        sky[(std::size_t(2) * kLx + 2) * kLz + std::size_t(channel)] = kNullValue;
        WriteCube(F("in.QN3"), sky);
        ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
        Coefficients(a, b, lines);
        ASSERT_EQ(lines, kLz);
        for (std::size_t k = 0; k < std::size_t(kLz); ++k) EXPECT_FLOAT_EQ(a[k], cleanA[k]) << channel << " " << k;
    }
}

// A level near the float range beside a small lowest one: the factor is formed in double
// and rounded once, so it keeps what fits a float rather than becoming 0.
TEST_F(RoughPhotomTask, FactorsNearTheFloatRangeAreExact) {
    std::vector<float> sky = Sky();
    for (std::size_t p = 0; p < std::size_t(kLx * kLy); ++p) {
        sky[p * kLz + 0] = 3.0e38f;
        sky[p * kLz + 1] = 1.0e-3f;
    }
    WriteCube(F("in.QN3"), sky);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    std::vector<float> a, b;
    int lines = 0;
    Coefficients(a, b, lines);
    ASSERT_EQ(lines, kLz);
    EXPECT_FLOAT_EQ(a[1], 1.0f);
    EXPECT_NEAR(a[0] / 3.33333e-42f, 1.0f, 1e-3f) << a[0];
    EXPECT_NE(a[0], 0.0f);
}

TEST_F(RoughPhotomTask, WindowBackgroundAndReferenceCases) {
    WriteCube(F("in.QN3"), Sky());
    std::vector<float> reference(kLx * kLy, 2.0f);
    for (float& r : reference) r = kNullValue;
    reference[1 * kLx + 1] = 3.0f;  // the one weighted pixel
    WriteImage(F("ref.QN2"), reference);
    struct Case {
        const char* what;
        std::map<std::string, std::string> keys;
        bool unit;  // every A 1
        const char* pixels;
    } cases[] = {
        {"min above max accepts nothing", {{"min", "10"}, {"max", "5"}}, true, "40 40"},
        {"a background above the sky makes the profile negative", {{"bkgd", "1000"}}, true, "40 40"},
        {"no min and max accept only zeros", {{"min", ""}, {"max", ""}}, true, "40 40"},
        {"a null reference is not weighted", {{"mode_ref", "1"}, {"fref", F("ref.QN2")}}, false, "1 40"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(Statement(c.keys)), 0) << c.what << ": " << Errors().ErrorMessage;
        std::vector<float> a, b;
        int lines = 0;
        Coefficients(a, b, lines);
        EXPECT_EQ(lines, kLz) << c.what;
        EXPECT_NE(Book().find(std::string("nb pix in the 2 zones : ") + c.pixels), std::string::npos) << c.what;
        bool allUnit = true;
        for (float v : a) allUnit = allUnit && v == 1.0f;
        EXPECT_EQ(allUnit, c.unit) << c.what;
    }
}

TEST_F(RoughPhotomTask, DrawsOnlyOnceNoOtherTaskHoldsTheGraphic) {
    WriteCube(F("in.QN3"), Sky());
    // Another task holds the picture: this one sums its zones, then waits to draw.
    const int result = RunWhileControlGraphicHeld(Statement(), "nb pix in the");
    EXPECT_EQ(result, 0) << Errors().ErrorMessage;
    EXPECT_EQ(test::ReadAll(F("r.BMP")).substr(0, 2), "BM");
}

TEST_F(RoughPhotomTask, FailuresKeepTheOlderFile) {
    WriteCube(F("in.QN3"), Sky());
    WriteImage(F("ref.QN2"), std::vector<float>(kLx * kLy, kNullValue));
    test::WriteAll(F("r.QNX"), "old");
    ExpectFailure(Statement({{"mode_ref", "1"}, {"fref", F("ref.QN2")}}),
                  {"No pixel of the zones could be used for the profile", F("z.QNZ"),
                   "Do the zones hold pixels whose reference value is not null ?"});
    EXPECT_EQ(test::ReadAll(F("r.QNX")), "old");
    test::WriteAll(F("far.QNZ"), "20 20 30 30");
    ExpectFailure(Statement({{"fzones", F("far.QNZ")}}),
                  {"No pixel of the zones could be used for the profile", F("far.QNZ"),
                   "Do the zones hold pixels whose reference value is not null ?"});
    ExpectFailure(Statement({{"fin", F("none.QN3")}}),
                  {"Error opening the input 3D data file", F("none.QN3"),
                   "Is the directory name or file name correct or file already open ?"});
    std::string many;
    for (int i = 0; i < 101; ++i) many += "1 1 2 2\r\n";
    test::WriteAll(F("many.QNZ"), many);
    ExpectFailure(Statement({{"fzones", F("many.QNZ")}}),
                  {"More than 100 zones in the ASCII coordinates file", F("many.QNZ"), ""});
    EXPECT_EQ(test::ReadAll(F("r.QNX")), "old");
}

}  // namespace
}  // namespace qnw
