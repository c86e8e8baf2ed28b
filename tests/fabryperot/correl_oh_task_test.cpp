// CORREL_OH: the fit of one channel, the QNX lines, the zone rules, and the channel
// responses found on a generated sky seen through the rings.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "common/usable_value.h"
#include "fabryperot/channel_photometry_ops.h"
#include "fabryperot/correl_oh_ops.h"
#include "fabryperot/photometric_file.h"
#include "fabryperot/wavelength_ops.h"
#include "tests/support/data_files.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

// ---- the fit of one channel ----

TEST(ChannelFit, CutsQuantilesAndDegenerateChannels) {
    // 100 points on measured = 0.5 real + 10, real 0..99.
    std::vector<float> real, measured;
    for (int i = 0; i < 100; ++i) {
        real.push_back(static_cast<float>(i));
        measured.push_back(0.5f * static_cast<float>(i) + 10.0f);
    }
    ChannelFit fit = FitChannelResponse(real, measured, 0.0f, 1.0f);
    ASSERT_TRUE(fit.fitted);
    EXPECT_EQ(fit.points, 100);
    EXPECT_FLOAT_EQ(fit.q2, measured[2]);    // sorted[int(0.02 N)]
    EXPECT_FLOAT_EQ(fit.q98, measured[98]);  // sorted[int(0.98 N)]
    EXPECT_EQ(fit.selected, 97);             // measured 2..98 kept
    EXPECT_NEAR(fit.a, 0.5f, 1e-5f);
    EXPECT_NEAR(fit.b, 10.0f, 1e-3f);
    EXPECT_NEAR(fit.A, 2.0f, 1e-4f);
    EXPECT_NEAR(fit.B, -20.0f, 1e-3f);

    // The real cuts: 0.25 .. 0.5 of the range 0..99 keep real 25 .. 49.
    fit = FitChannelResponse(real, measured, 0.25f, 0.5f);
    EXPECT_FLOAT_EQ(fit.lowCut, 24.75f);
    EXPECT_FLOAT_EQ(fit.highCut, 49.5f);
    EXPECT_EQ(fit.selected, 25);

    // Outliers of the measured values fall outside the quantiles and leave the line alone.
    std::vector<float> noisy = measured;
    noisy[10] = 1e6f;
    noisy[20] = -1e6f;
    fit = FitChannelResponse(real, noisy, 0.0f, 1.0f);
    EXPECT_NEAR(fit.a, 0.5f, 1e-4f);

    struct Case {
        const char* what;
        std::vector<float> real, measured;
        float bkgd, high;
        bool fitted;
        float A, B;
    } cases[] = {
        {"flat response", {1, 2, 3, 4, 5, 6}, {7, 7, 7, 7, 7, 7}, 0.0f, 1.0f, true, 1.0f, 0.0f},
        {"no point", {}, {}, 0.0f, 1.0f, false, 1.0f, 0.0f},
        {"one point", {3}, {4}, 0.0f, 1.0f, false, 1.0f, 0.0f},
        {"all at one real value", {2, 2, 2, 2}, {1, 2, 3, 4}, 0.0f, 1.0f, false, 1.0f, 0.0f},
        // bkgd = high keeps only the points at that level: one real value, no slope.
        {"cuts at one level", {0, 5, 10, 10, 5}, {0, 5, 10, 10, 5}, 0.5f, 0.5f, false, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        fit = FitChannelResponse(c.real, c.measured, c.bkgd, c.high);
        EXPECT_EQ(fit.fitted, c.fitted) << c.what;
        EXPECT_FLOAT_EQ(fit.A, c.A) << c.what;
        EXPECT_FLOAT_EQ(fit.B, c.B) << c.what;
    }
}

TEST(QnxFile, LinesAndInverseResponse) {
    EXPECT_EQ(QnxLine(2.0f, -20.0f, 1), "2            -20           !channel #1 : A and B for Y=AX+B\r\n");
    EXPECT_EQ(QnxLine(0.987654321f, 1.5e-7f, 24),
              "0.987654     1.5E-07       !channel #24 : A and B for Y=AX+B\r\n");
    const ChannelCorrection half = InverseResponse(0.5f, 10.0f);
    EXPECT_FLOAT_EQ(half.a, 2.0f);
    EXPECT_FLOAT_EQ(half.b, -20.0f);
    const ChannelCorrection none = InverseResponse(0.0f, 3.0f);
    EXPECT_FLOAT_EQ(none.a, 1.0f);
    EXPECT_FLOAT_EQ(none.b, 0.0f);
    const std::vector<float> a = {1, 2}, b = {0, 3};
    EXPECT_EQ(QnxTable(a, b), QnxLine(1, 0, 1) + QnxLine(2, 3, 2));
}

// ---- the task ----

constexpr int kLx = 16, kLy = 12, kLz = 12;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find("\r\n", from);
        if (end == std::string::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

// Reads the A and B columns of a QNX file.
void ReadQnx(const std::string& text, std::vector<float>& a, std::vector<float>& b) {
    a.clear();
    b.clear();
    for (const std::string& line : Lines(text)) {
        float va = 0, vb = 0;
        if (std::sscanf(line.c_str(), "%f %f", &va, &vb) == 2) {
            a.push_back(va);
            b.push_back(vb);
        }
    }
}

class CorrelOHTask : public test::TaskTest {
protected:
    CorrelOHTask() : TaskTest(kLx, kLy, kLz, {{"CORREL_OH", RunCorrelOH}}) {}

    // A sky line through rings whose phase spreads over the field, times `gain(k)`.
    test::FabryPerotScene Scene(int lx, int ly, int lz) const {
        test::FabryPerotScene scene;
        scene.lx = lx;
        scene.ly = ly;
        scene.lz = lz;
        scene.continuum = 100.0f;
        scene.rings = {lx / 2.0f, ly / 2.0f, 1.0f, 0.3f};
        test::EmissionLine a, b;
        a.height = 900.0f;
        a.sigma = 1.5f;
        a.offset = [](int, int) { return 3.0f; };
        b.height = 400.0f;
        b.sigma = 1.5f;
        b.offset = [lz](int, int) { return lz / 2.0f + 1.3f; };
        scene.lines = {a, b};
        return scene;
    }
    std::vector<float> Raw(const test::FabryPerotScene& scene, const std::function<float(int)>& gain) const {
        std::vector<float> cube = scene.Cube();
        for (std::size_t i = 0; i < cube.size(); ++i)
            cube[i] *= gain(static_cast<int>(i % static_cast<std::size_t>(scene.lz)));
        return cube;
    }
    void WriteScene(const std::function<float(int)>& gain = [](int) { return 1.0f; }) {
        const test::FabryPerotScene scene = Scene(kLx, kLy, kLz);
        WriteCube(F("raw.QN3"), Raw(scene, gain));
        WriteImage(F("phase.QN2"), scene.PhaseImage(false));
    }

    std::string Statement(const std::map<std::string, std::string>& changes = {}) const {
        std::map<std::string, std::string> keys = {
            {"fin", F("raw.QN3")}, {"ph_prb", F("phase.QN2")}, {"fzones", F("z.QNZ")},
            {"fphotom", F("c.QNX")}, {"mode_ref", "0"},       {"control_bmp", "0"},
            {"bkgd", "0.15"},        {"high", "0.9"},          {"beam", "1"},
            {"phase_corr", "0"},
        };
        for (const auto& [key, value] : changes) keys[key] = value;
        std::string statement = "CORREL_OH";
        for (const auto& [key, value] : keys)
            if (!value.empty()) statement += " " + key + "=" + value;
        return statement + " ;";
    }
    std::string BookLine(const std::string& start) const {
        const std::string book = Book();
        const std::size_t at = book.find(start);
        if (at == std::string::npos) return "";
        return book.substr(at, book.find('\n', at) - at);
    }
};

TEST_F(CorrelOHTask, FlatResponseGivesUnitCoefficientsAndTheRunsLines) {
    WriteScene();
    test::WriteAll(F("z.QNZ"), "1 1 16 12\r\n");  // a final line break is accepted
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    const std::string qnx = test::ReadAll(F("c.QNX"));
    std::vector<float> a, b;
    ReadQnx(qnx, a, b);
    ASSERT_EQ(Lines(qnx).size(), static_cast<std::size_t>(kLz));
    EXPECT_EQ(qnx.substr(qnx.size() - 2), "\r\n");
    // Linear interpolation smooths the profile twice on this coarse field: near 1, not 1.
    for (int k = 0; k < kLz; ++k) EXPECT_NEAR(a[static_cast<std::size_t>(k)], 1.0f, 0.25f) << k;

    const std::string book = Book();
    const char* order[] = {"Zone#1  x1=1.000000 y1=1.000000 x2=16.000000 y2=12.000000",
                           "nb pix in the 1 zones : 192 192", "k,tabz_ref= 0 ", "k,tabz_ref= 11 ",
                           "measured = a * real + b", "Analyzing channel #1", "a = ",
                           "Analyzing channel #12", "Correct end"};
    std::size_t at = 0;
    for (const char* line : order) {
        const std::size_t found = book.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    EXPECT_EQ(book.find("COH_0000"), std::string::npos);
    const std::string info = Info();
    EXPECT_NE(info.find("=> OH photometry <=\n-> input not dephased 3D file   : "), std::string::npos);
    EXPECT_NE(info.find("-> pixel beam to increase S/N  : 1 x 1\n-> background noise cut  : 0.150\n"
                        "-> high intensities cut  : 0.900\n-> micro phase correction : NO"),
              std::string::npos);
    EXPECT_EQ(info.back(), 'O');
}

TEST_F(CorrelOHTask, ZoneRulesListCountAndHoldPixels) {
    WriteScene();
    // Zone 2 overlaps zone 1 (4 x 3 shared pixels), zone 3 is disabled but counted, the
    // -999 line is no zone at all.
    test::WriteAll(F("z.QNZ"), "1 1 8 6\r\n5 4 12 9\r\n-1 2 3 4\r\n-999 1 2 3\r\n2 2 2 2");
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    EXPECT_NE(Book().find("Zone#3  x1=-1.000000 y1=-1.000000 x2=-1.000000 y2=-1.000000"),
              std::string::npos);
    EXPECT_EQ(Book().find("Zone#4"), std::string::npos);
    // 48 + 48 - 12 shared; the fifth line's pixel lies in zone 1 already.
    EXPECT_EQ(BookLine("nb pix"), "nb pix in the 4 zones : 84 84");
}

TEST_F(CorrelOHTask, BeamNeighboursOutsideTheZoneAreNotUsed) {
    // Outside columns 3..10 the cube is made a thousand times brighter: a beam that
    // reached there would change the fits of the zone's edge pixels.
    const test::FabryPerotScene scene = Scene(kLx, kLy, kLz);
    WriteImage(F("phase.QN2"), scene.PhaseImage(false));
    test::WriteAll(F("z.QNZ"), "3 1 10 12");
    std::vector<float> cube = scene.Cube();
    std::string coefficients[2];
    for (int bright = 0; bright < 2; ++bright) {
        if (bright == 1)
            for (int y = 0; y < kLy; ++y)
                for (int x = 0; x < kLx; ++x)
                    if (x < 2 || x > 9)
                        for (int k = 0; k < kLz; ++k)
                            cube[(static_cast<std::size_t>(y) * kLx + x) * kLz + k] *= 1000.0f;
        WriteCube(F("raw.QN3"), cube);
        ASSERT_EQ(Run(Statement({{"beam", "5"}, {"phase_corr", "1"}})), 0) << Errors().ErrorMessage;
        coefficients[bright] = test::ReadAll(F("c.QNX"));
    }
    EXPECT_EQ(coefficients[0], coefficients[1]);
    // The beam does change the result where it may reach.
    ASSERT_EQ(Run(Statement({{"beam", "1"}})), 0) << Errors().ErrorMessage;
    EXPECT_NE(test::ReadAll(F("c.QNX")), coefficients[1]);
}

TEST_F(CorrelOHTask, NullPhasesAndEmptyBeamsGiveUnitLinesWithReasons) {
    const test::FabryPerotScene scene = Scene(kLx, kLy, kLz);
    WriteCube(F("raw.QN3"), scene.Cube());
    std::vector<float> phase = scene.PhaseImage(false);
    phase[0] = kNullValue;  // skipped, neither weighted nor measured
    WriteImage(F("phase.QN2"), phase);
    test::WriteAll(F("z.QNZ"), "1 1 16 12");
    ASSERT_EQ(Run(Statement({{"phase_corr", "1"}, {"beam", "3"}})), 0) << Errors().ErrorMessage;
    EXPECT_EQ(BookLine("nb pix"), "nb pix in the 1 zones : 191 192");
    std::vector<float> onceA, onceB, a, b;
    ReadQnx(test::ReadAll(F("c.QNX")), onceA, onceB);
    // Phases moved down by whole cycles, most of them below 0, read the same channels.
    for (float& p : phase)
        if (p > kNullThreshold) p -= 3.0f * kLz;
    WriteImage(F("phase.QN2"), phase);
    ASSERT_EQ(Run(Statement({{"phase_corr", "1"}, {"beam", "3"}})), 0) << Errors().ErrorMessage;
    ReadQnx(test::ReadAll(F("c.QNX")), a, b);
    ASSERT_EQ(a.size(), onceA.size());
    for (std::size_t k = 0; k < a.size(); ++k) {  // the same up to the phases' rounding
        EXPECT_NEAR(a[k], onceA[k], 1e-4f) << k;
        EXPECT_NEAR(b[k], onceB[k], 2e-2f) << k;
    }

    // A negative beam would average nothing and give every channel A=1 B=0: refused.
    ExpectFailure(Statement({{"beam", "-1"}}), {"Illegal value of the parameter \"beam\"",
                                                 "beam=-1", "\"beam\" must lie between 0 and 33"});
}

TEST_F(CorrelOHTask, NoWeightedPixelFailsAndKeepsTheOlderFile) {
    WriteScene();
    WriteImage(F("ref.QN2"), std::vector<float>(kLx * kLy, kNullValue));
    test::WriteAll(F("z.QNZ"), "1 1 16 12");
    test::WriteAll(F("c.QNX"), "old");
    ExpectFailure(Statement({{"mode_ref", "1"}, {"fref", F("ref.QN2")}}),
                  {"No pixel of the zones could be used for the sky profile", F("z.QNZ"),
                   "Do the zones hold pixels with a phase and a reference value ?"});
    EXPECT_EQ(test::ReadAll(F("c.QNX")), "old");
    EXPECT_NE(Book().find("nb pix in the 1 zones : 0 192"), std::string::npos);
}

TEST_F(CorrelOHTask, FailuresNameTheirFile) {
    WriteScene();
    test::WriteAll(F("z.QNZ"), "1 1 16 12");
    ExpectFailure(Statement({{"fin", F("none.QN3")}}),
                  {"Error opening the input 3D data file", F("none.QN3"),
                   "Is the directory name or file name correct or file already open ?"});
    ExpectFailure(Statement({{"ph_prb", F("none.QN2")}}),
                  {"Error opening the input phase file", F("none.QN2"),
                   "Is the directory name or file name correct or file already open ?"});
    ExpectFailure(Statement({{"fzones", F("none.QNZ")}}),
                  {"Error opening the ASCII zones coordinates file", F("none.QNZ"),
                   "Is the directory name or file name correct or file already open ?"});
    test::WriteAll(F("short.QNZ"), "1 1 16");
    ExpectFailure(Statement({{"fzones", F("short.QNZ")}}),
                  {"Error reading the ASCII zones coordinates file", F("short.QNZ"), "Line 1 does not hold 4 numbers"});
}

TEST_F(CorrelOHTask, ControlBitmapsOneAPerChannelInTheWorkingDirectory) {
    WriteScene();
    test::WriteAll(F("z.QNZ"), "1 1 16 12");
    ASSERT_EQ(Run(Statement({{"control_bmp", "1"}})), 0) << Errors().ErrorMessage;
    for (int k = 0; k <= kLz; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "COH_%4.4d.BMP", k);
        EXPECT_EQ(test::ReadAll(F(name)).substr(0, 2), "BM") << name;
    }
    EXPECT_NE(Book().find("Saving global curve into COH_0000.BMP"), std::string::npos);
    EXPECT_NE(Book().find("Drawing channel #12  file COH_0012.BMP"), std::string::npos);
}

TEST_F(CorrelOHTask, DrawsOnlyOnceNoOtherTaskHoldsTheGraphic) {
    WriteScene();
    test::WriteAll(F("z.QNZ"), "1 1 16 12");
    // Another task holds the picture: this one sums its zones, then waits to draw.
    const int result = RunWhileControlGraphicHeld(Statement({{"control_bmp", "1"}}), "nb pix in the", [&] {
        EXPECT_FALSE(std::filesystem::exists(F("COH_0000.BMP")));
    });
    EXPECT_EQ(result, 0) << Errors().ErrorMessage;
    EXPECT_EQ(test::ReadAll(F("COH_0012.BMP")).substr(0, 2), "BM");
}

// The channel responses of a raw cube of sky lines seen through the rings: the QNX file,
// applied by the channel correction, then the wavelength cube give the sky the cube would
// have shown with equal responses, up to one scale.
class CorrelOHPhysics : public test::TaskTest {
protected:
    static constexpr int kSide = 48, kChannels = 24;
    CorrelOHPhysics()
        : TaskTest(kSide, kSide, kChannels,
                   {{"CORREL_OH", RunCorrelOH}, {"PHOTOM_CHNL", RunPhotomChnl}, {"LAMBDA", RunLambda}}) {}

    // CORREL_OH on `raw`, its file applied, the wavelength cube: what the chain gives.
    std::vector<float> Chain(const std::vector<float>& raw, std::vector<float>& a) {
        WriteCube(F("in.QN3"), raw);
        EXPECT_EQ(Run("CORREL_OH fin=" + F("in.QN3") + " ph_prb=" + F("phase.QN2") + " fzones=" + F("z.QNZ") +
                      " fphotom=" + F("c.QNX") +
                      " mode_ref=0 control_bmp=0 bkgd=0.15 high=0.9 beam=1 phase_corr=0 ;"),
                  0)
            << Errors().ErrorMessage;
        std::vector<float> b;
        ReadQnx(test::ReadAll(F("c.QNX")), a, b);
        EXPECT_EQ(Run("PHOTOM_CHNL fin=" + F("in.QN3") + " fout=" + F("corr.QN3") + " fphotom=" + F("c.QNX") + " ;"), 0)
            << Errors().ErrorMessage;
        EXPECT_EQ(Run("LAMBDA fin=" + F("corr.QN3") + " ph_prb=" + F("phase.QN2") + " fout=" + F("wl.QN3") + " ;"), 0)
            << Errors().ErrorMessage;
        return ReadCube(F("wl.QN3"));
    }
};

TEST_F(CorrelOHPhysics, ChannelResponsesAreUndone) {
    test::FabryPerotScene scene;
    scene.lx = scene.ly = kSide;
    scene.lz = kChannels;
    scene.continuum = 50.0f;
    scene.rings = {24.3f, 23.7f, 0.4f, 0.05f};  // about two and a half cycles over the field
    test::EmissionLine a, b;
    a.height = 1000.0f;
    a.sigma = 1.6f;
    a.offset = [](int, int) { return 5.0f; };
    b.height = 500.0f;
    b.sigma = 1.6f;
    b.offset = [](int, int) { return 15.5f; };
    scene.lines = {a, b};
    const std::vector<float> sky = scene.Cube();
    const auto response = [](int k) {
        return 1.0f + 0.1f * static_cast<float>(std::sin(2.0 * M_PI * k / kChannels));
    };
    std::vector<float> raw = sky;
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] *= response(static_cast<int>(i % kChannels));
    WriteImage(F("phase.QN2"), scene.PhaseImage(false));
    test::WriteAll(F("z.QNZ"), "1 1 48 48");

    std::vector<float> A;
    const std::vector<float> reference = Chain(sky, A);
    ASSERT_EQ(A.size(), static_cast<std::size_t>(kChannels));
    for (int k = 0; k < kChannels; ++k) EXPECT_NEAR(A[static_cast<std::size_t>(k)] / A[0], 1.0f, 0.01f) << k;

    const std::vector<float> undone = Chain(raw, A);
    ASSERT_EQ(undone.size(), reference.size());
    double num = 0, den = 0, peak = 0;
    for (std::size_t i = 0; i < undone.size(); ++i) {
        num += static_cast<double>(undone[i]) * reference[i];
        den += static_cast<double>(reference[i]) * reference[i];
        peak = std::max(peak, std::fabs(static_cast<double>(reference[i])));
    }
    const double scale = num / den;
    double worst = 0;
    for (std::size_t i = 0; i < undone.size(); ++i)
        worst = std::max(worst, std::fabs(undone[i] - scale * reference[i]));
    EXPECT_LT(worst, 0.01 * peak) << "scale " << scale;
    // Without the correction the responses show at the 10 % level.
    double rawWorst = 0;
    for (std::size_t i = 0; i < raw.size(); ++i)
        rawWorst = std::max(rawWorst, static_cast<double>(std::fabs(raw[i] - sky[i])));
    EXPECT_GT(rawWorst, 0.05 * peak);
}

// A channel of nulls keeps its identity line among exactly lz lines, the book names it,
// and no channel's fit takes a point from it: every coefficient stays that of the clean
// run to a fraction of a percent.
TEST_F(CorrelOHPhysics, AChannelOfNullsKeepsItsLineAndSpoilsNoOtherFit) {
    test::FabryPerotScene scene;
    scene.lx = scene.ly = kSide;
    scene.lz = kChannels;
    scene.continuum = 50.0f;
    scene.rings = {24.3f, 23.7f, 0.4f, 0.05f};
    test::EmissionLine line;
    line.height = 1000.0f;
    line.sigma = 1.6f;
    line.offset = [](int, int) { return 5.0f; };
    scene.lines = {line};
    std::vector<float> sky = scene.Cube();
    WriteImage(F("phase.QN2"), scene.PhaseImage(false));
    test::WriteAll(F("z.QNZ"), "1 1 48 48");
    std::vector<float> cleanA, nullA;
    Chain(sky, cleanA);
    constexpr std::size_t kNull = 12;
    for (std::size_t i = kNull; i < sky.size(); i += kChannels) sky[i] = kNullValue;
    WriteCube(F("in.QN3"), sky);
    ASSERT_EQ(Run("CORREL_OH fin=" + F("in.QN3") + " ph_prb=" + F("phase.QN2") + " fzones=" + F("z.QNZ") +
                  " fphotom=" + F("c.QNX") + " mode_ref=0 control_bmp=0 bkgd=0.15 high=0.9 beam=1 phase_corr=0 ;"),
              0)
        << Errors().ErrorMessage;
    std::vector<float> b;
    ReadQnx(test::ReadAll(F("c.QNX")), nullA, b);
    ASSERT_EQ(nullA.size(), static_cast<std::size_t>(kChannels));
    EXPECT_EQ(nullA[kNull], 1.0f);
    EXPECT_EQ(b[kNull], 0.0f);
    for (std::size_t k = 0; k < nullA.size(); ++k) {
        if (k == kNull) continue;
        EXPECT_NEAR(nullA[k] / cleanA[k], 1.0f, 0.005f) << k;
    }
    EXPECT_NE(Book().find("Channel #13 has no measured point: A=1 B=0"), std::string::npos) << Book();
}

// The sky profile made of one weighted pixel, one of whose channels is null: the profile
// holds no value about that channel, and a point whose place in the profile falls there
// has no real value, so it takes no part in any channel's fit. The fits keep the clean
// run's coefficients.
TEST_F(CorrelOHPhysics, APointOnANullOfTheSkyProfileTakesNoPartInTheFit) {
    test::FabryPerotScene scene;
    scene.lx = scene.ly = kSide;
    scene.lz = kChannels;
    scene.continuum = 50.0f;
    scene.rings = {24.3f, 23.7f, 0.4f, 0.05f};
    test::EmissionLine line;
    line.height = 1000.0f;
    line.sigma = 4.0f;  // broad: the profile read between its channels is the sky's
    line.offset = [](int, int) { return 5.0f; };
    scene.lines = {line};
    std::vector<float> sky = scene.Cube();
    WriteImage(F("phase.QN2"), scene.PhaseImage(false));
    test::WriteAll(F("z.QNZ"), "1 1 48 48");
    // Only one pixel weighs in the profile.
    std::vector<float> reference(std::size_t(kSide * kSide), kNullValue);
    reference[std::size_t(30 * kSide + 12)] = 1.0f;
    WriteImage(F("ref.QN2"), reference);
    const auto correl = [&](std::vector<float>& a) {
        WriteCube(F("in.QN3"), sky);
        EXPECT_EQ(Run("CORREL_OH fin=" + F("in.QN3") + " ph_prb=" + F("phase.QN2") + " fzones=" + F("z.QNZ") +
                      " fphotom=" + F("c.QNX") + " mode_ref=1 fref=" + F("ref.QN2") +
                      " control_bmp=0 bkgd=0.15 high=0.9 beam=1 phase_corr=0 ;"),
                  0)
            << Errors().ErrorMessage;
        std::vector<float> b;
        ReadQnx(test::ReadAll(F("c.QNX")), a, b);
    };
    std::vector<float> cleanA, nullA;
    correl(cleanA);
    ASSERT_EQ(cleanA.size(), static_cast<std::size_t>(kChannels));
    constexpr std::size_t kNull = 12;
    for (std::size_t p = 0; p < reference.size(); ++p)
        if (IsUsableValue(reference[p])) sky[p * kChannels + kNull] = kNullValue;
    correl(nullA);
    ASSERT_EQ(nullA.size(), static_cast<std::size_t>(kChannels));
    // The profile keeps its nulls: a channel of it is booked as having no value, never
    // with the null as a number.
    EXPECT_NE(Book().find(" no value\n"), std::string::npos) << Book();
    EXPECT_EQ(Book().find(" -3099999"), std::string::npos) << Book();
    for (std::size_t k = 0; k < nullA.size(); ++k) EXPECT_NEAR(nullA[k] / cleanA[k], 1.0f, 0.005f) << k;
}

}  // namespace
}  // namespace qnw
