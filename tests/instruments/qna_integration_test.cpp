// E01's integration on generated observations (32 x 32, 4 channels, 2 cycles, 200 frames a
// file): the cube holds the photons the generator wrote, weighted, cleaned and rejected as
// the options ask, whether the cube is held in memory or filled in the file; the options
// dialog's statement and the information file byte for byte; every refusal with its lines.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instruments/photon_files.h"
#include "instruments/qna_integration_ops.h"
#include "nucleus/run_budget.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/photon_observation.h"
#include "tests/support/task_test_fixture.h"

namespace qnw {
namespace {

using test::PhotonFrame;
using test::PhotonObservation;
using test::PhotonObservationPlan;

// ---- the options dialog's model and statement ----

TEST(IntegrQnaModel, DefaultsComposeTheStatementByteForByte) {
    IntegrQnaFields f;
    f.inputName = "A", f.outputName = "B", f.channelFile = "T";
    const auto outcome = ExecuteIntegrQna(f, IntegrQnaValues{});
    ASSERT_TRUE(std::holds_alternative<IntegrQnaValues>(outcome));
    EXPECT_EQ(BuildIntegrQnaMacro(std::get<IntegrQnaValues>(outcome)),
              "INTEGR_QNA fin=A fout=B ftmp=T norm=1 reman=0 rempix=0 parasit=1 sigma_parasit=5 ;");

    // Every option turned, and a sigma that reads no number keeps the previous one.
    f.time = false, f.parasites = false, f.reman = true, f.remanItem = 3, f.editP = "many";
    IntegrQnaValues previous;
    previous.sigmaParasit = 7;
    EXPECT_EQ(BuildIntegrQnaMacro(std::get<IntegrQnaValues>(ExecuteIntegrQna(f, previous))),
              "INTEGR_QNA fin=A fout=B ftmp=T norm=0 reman=1 rempix=3 parasit=0 sigma_parasit=7 ;");
    f.editP = " 12x";  // read whole, so no number either
    EXPECT_EQ(std::get<IntegrQnaValues>(ExecuteIntegrQna(f, previous)).sigmaParasit, 7);
    f.editP = " 12 ";
    EXPECT_EQ(std::get<IntegrQnaValues>(ExecuteIntegrQna(f, previous)).sigmaParasit, 12);
}

TEST(IntegrQnaModel, RefusesMissingNamesBlanksAndOtherExtensions) {
    IntegrQnaFields f;
    f.inputName = "/obs/A.QNT", f.channelFile = "/obs/qnw_temp_1.tmp";
    EXPECT_EQ(test::RefusalOf(ExecuteIntegrQna(f, {})).line1, kNamesNotKnown);
    f.outputName = "/obs/my cube.QN3";
    const DialogRefusal blank = test::RefusalOf(ExecuteIntegrQna(f, {}));
    EXPECT_EQ(blank.line1, "SPACES are not allowed in file or directory names !");
    EXPECT_EQ(blank.line2, "/obs/my cube.QN3");

    EXPECT_FALSE(CheckIntegrQnaOutputName("/obs/sum.qn3"));
    const MaybeRefusal wrong = CheckIntegrQnaOutputName("/obs/sum.QN2");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->line1, "The data output file must have .QN3 extension");
    EXPECT_EQ(wrong->line2, "/obs/sum.QN2");
}

// ---- the task ----

struct Options {
    int norm = 0, reman = 0, rempix = 0, parasit = 0, sigma = 5;
};

// The texts of the book's lines (after their number, time and menu code) that start with
// `head`.
std::vector<std::string> LinesStarting(const std::string& book, const std::string& head) {
    std::vector<std::string> lines;
    std::istringstream in(book);
    for (std::string line; std::getline(in, line);) {
        const std::size_t code = line.find(" E01 ");
        if (code != std::string::npos) line.erase(0, code + 5);
        if (line.compare(0, head.size(), head) == 0) lines.push_back(line);
    }
    return lines;
}

class QnaIntegration : public test::TaskTest {
protected:
    QnaIntegration() : TaskTest(32, 32, 4, {{"INTEGR_QNA", RunIntegrQna}}) {}
    void TearDown() override { ForceIntegrQnaFileMode(false); }

    // The observation in a folder of its own (a new one for each case of a test).
    void Generate(PhotonObservationPlan plan, const std::string& folder = "obs") {
        std::filesystem::create_directories(F(folder));
        obs_ = test::GeneratePhotonObservation(F(folder), plan);
        boxes_ = BoxTable(plan.channels, plan.cycles);
        for (int k = 1; k <= plan.cycles; ++k)
            for (int c = 1; c <= plan.channels; ++c) boxes_.At(k, c) = kBoxSelected;
    }
    void WriteBoxes() { ASSERT_TRUE(WriteChannelFile(F("qnw_temp_1.tmp"), boxes_)); }

    std::string Statement(const Options& o) const {
        return "INTEGR_QNA fin=" + obs_.logPath + " fout=" + F("sum.QN3") + " ftmp=" +
               F("qnw_temp_1.tmp") + " norm=" + std::to_string(o.norm) + " reman=" +
               std::to_string(o.reman) + " rempix=" + std::to_string(o.rempix) + " parasit=" +
               std::to_string(o.parasit) + " sigma_parasit=" + std::to_string(o.sigma) + " ;";
    }

    // Runs in memory and then in the file: both must succeed, write the same bytes and book
    // the same lines but the first. Gives the cube, spectrum by spectrum.
    std::vector<float> RunBothWays(const Options& o) {
        WriteBoxes();
        std::vector<std::string> books;
        std::vector<std::string> bytes;
        std::vector<float> cube;
        for (const bool fileMode : {false, true}) {
            ForceIntegrQnaFileMode(fileMode);
            EXPECT_EQ(Run(Statement(o)), 0) << Errors().ErrorMessage << " / " << Errors().ErrorFile;
            const std::string book = Book();
            EXPECT_NE(book.find(fileMode ? "Limited memory : working pixel/pixel"
                                         : "Huge memory : global cube allocated"),
                      std::string::npos);
            books.push_back(book.substr(book.find("Initializing")));
            books.back() = books.back().substr(books.back().find('\n'));
            std::ifstream in(F("sum.QN3"), std::ios::binary);
            bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            if (!fileMode) cube = ReadCube(F("sum.QN3"));
            std::filesystem::remove(F("sum.QN3"));
        }
        ForceIntegrQnaFileMode(false);
        EXPECT_EQ(bytes[0], bytes[1]) << "the two ways wrote different cubes";
        EXPECT_EQ(LinesStarting(books[0], "Nb photons read"), LinesStarting(books[1], "Nb photons read"));
        book_ = books[0];
        return cube;
    }

    // The value of pixel p (y*lx + x) in channel ch (from 1).
    float At(const std::vector<float>& cube, std::size_t p, int ch) const {
        return cube[p * static_cast<std::size_t>(lz_) + static_cast<std::size_t>(ch - 1)];
    }
    void ExpectChannel(const std::vector<float>& cube, int ch, const std::vector<double>& want,
                       double tolerance = 0) {
        ASSERT_EQ(cube.size(), want.size() * static_cast<std::size_t>(lz_));
        int wrong = 0;
        for (std::size_t p = 0; p < want.size(); ++p)
            if (std::abs(At(cube, p, ch) - want[p]) > tolerance && ++wrong <= 3)
                ADD_FAILURE() << "channel " << ch << " pixel " << p << ": " << At(cube, p, ch)
                              << " instead of " << want[p];
    }

    PhotonObservation obs_;
    BoxTable boxes_;
    std::string book_;
};

TEST_F(QnaIntegration, RawCountsWithoutAnyOption) {
    PhotonObservationPlan plan;
    plan.rate = [](int x, int y, int channel) { return 0.01 + 0.001 * ((x + 2 * y) % 7) * channel; };
    plan.parasiteFrames = {9};  // counted like any other frame without the rejection
    Generate(plan);
    const std::vector<float> cube = RunBothWays({});
    for (int ch = 1; ch <= 4; ++ch) ExpectChannel(cube, ch, obs_.Counts(ch));
    EXPECT_TRUE(LinesStarting(book_, "moy,sig,discri=").empty());  // no statistics pass
    EXPECT_TRUE(LinesStarting(book_, "frame rejected=").empty());
    EXPECT_TRUE(LinesStarting(book_, "Nb photons of remanence").empty());
    const long photons = static_cast<long>(obs_.Photons());
    EXPECT_NE(book_.find("Normalizing resulting file (energy conservation) :  1.00\n"), std::string::npos);
    EXPECT_NE(book_.find("Nb photons read = " + std::to_string(photons) + " ; remnants = 0 ; final = " +
                         std::to_string(photons) + " ; 100.0 %\n"),
              std::string::npos)
        << book_;
    EXPECT_NE(book_.find(obs_.File(2, 3)->path + "  frames rejected= 0 ; remains without remanance= 100.0%\n"),
              std::string::npos);
    const std::string info = Info();
    EXPECT_EQ(info,
              "=> Integration from QNA IPCS files <=\n"
              "-> QNT reference input file  : " + obs_.logPath + "\n"
              "-> 3D output file : " + F("sum.QN3") + "\n"
              "-> Time normalization (frames): no\n"
              "-> Remanence suppression: no\n"
              "-> Possible shift for remanence: 0 pixels\n"
              "-> Suppressing parasites: no\n");
}

// The whole cube in memory is a claim on the run's memory like any buffer: where the
// budget has no room for it, the sums are made in the file and the result is the same.
TEST_F(QnaIntegration, ACubeTheMemoryBudgetRefusesIsSummedInTheFile) {
    PhotonObservationPlan plan;
    plan.rate = [](int x, int y, int channel) { return 0.02 + 0.001 * ((x + y) % 5) * channel; };
    Generate(plan);
    WriteBoxes();
    // The image, the channel's weighted sums and a file's whole-number counts, and a spectrum.
    const double imageAndSpectrum = 32.0 * 32.0 * (sizeof(float) + sizeof(double) + sizeof(std::uint64_t)) +
                                    4.0 * sizeof(float);
    SetBudgetRoomForTesting(imageAndSpectrum + 1024.0, -1.0);
    const int result = Run(Statement({}));
    SetBudgetRoomForTesting(-1.0, -1.0);
    ASSERT_EQ(result, 0) << Errors().ErrorMessage;
    EXPECT_NE(Book().find("Limited memory : working pixel/pixel"), std::string::npos);
    const std::vector<float> cube = ReadCube(F("sum.QN3"));
    for (int ch = 1; ch <= 4; ++ch) ExpectChannel(cube, ch, obs_.Counts(ch));

    // Less room than the image itself: refused before anything is made.
    SetBudgetRoomForTesting(1024.0, -1.0);
    const int refused = Run(Statement({}));
    SetBudgetRoomForTesting(-1.0, -1.0);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(Errors().ErrorMessage, "Too much memory asked for the image and the spectrum");
}

// Photons are counted in whole numbers: seventeen million on one pixel are seventeen
// million, where a float sum stops at 2^24 = 16777216 and books a loss like remanence's.
TEST_F(QnaIntegration, CountsPhotonsBeyondAFloatsWholeNumbersExactly) {
    PhotonObservationPlan plan;
    plan.bytesPerEvent = 2;
    plan.cycles = 5;  // room in the channel file for a box integrated 17 times
    plan.framesPerFile = 3;
    Generate(plan);
    for (int k = 2; k <= 5; ++k) boxes_.At(k, 1) = kBoxUnselected;
    // Channel 1's file: one frame of a million photons on pixel (3, 5), integrated 17 times.
    std::vector<test::PhotonFrame> frames(1, test::PhotonFrame(1000000, test::PhotonEvent{3, 5}));
    test::WriteAll(obs_.File(1, 1)->path, test::QnaFileBytes(frames, 2));
    boxes_.At(1, 1) = 17;
    const std::vector<float> cube = RunBothWays({});
    EXPECT_EQ(At(cube, 5 * 32 + 3, 1), 17000000.0f);
    long photons = 17000000;
    for (const test::GeneratedQnaFile& f : obs_.files)
        if (f.channel != 1 && f.written) photons += static_cast<long>(f.Photons());
    EXPECT_NE(book_.find("Nb photons read = " + std::to_string(photons) + " ; remnants = 0 ; final = " +
                         std::to_string(photons) + " ; 100.0 %\n"),
              std::string::npos)
        << book_;
}

// One file, one pixel, more photons than a float counts by one: 2^24 + 1 photons in the
// first frame and one more in the second all reach the pixel, and the statistics of the
// frame counts are those of the whole numbers (a float would make the first 2^24).
TEST_F(QnaIntegration, OneFileCountsMorePhotonsOnAPixelThanAFloatHolds) {
    PhotonObservationPlan plan;
    plan.bytesPerEvent = 2;
    plan.framesPerFile = 3;
    Generate(plan);
    boxes_.At(2, 1) = kBoxUnselected;
    const std::size_t first = (std::size_t{1} << 24) + 1;
    std::string bytes;
    bytes.reserve(2 * first + 4);
    for (std::size_t i = 0; i < first; ++i) bytes += "\x03\x14";  // pixel (3, 20)
    // A drop of more than ly/2 lines opens the second frame: (3, 2), then (3, 20) again.
    bytes += std::string("\x03\x02\x03\x14", 4);
    test::WriteAll(obs_.File(1, 1)->path, bytes);
    // One way only (the cube in memory): the count is the same either way, and the file
    // is read twice per run already.
    WriteBoxes();
    ASSERT_EQ(Run(Statement({0, 0, 0, 1, 2000000000})), 0) << Errors().ErrorMessage;
    EXPECT_EQ(At(ReadCube(F("sum.QN3")), 20 * 32 + 3, 1), 16777218.0f);
    EXPECT_NE(Book().find("moy,sig,discri= 8388609.5 "), std::string::npos) << Book();
}

TEST_F(QnaIntegration, NormalisedWeightsAndAReplacingBox) {
    PhotonObservationPlan plan;
    // 50 x 4 s = 200 reference frames: files of 160 recorded frames weigh 1.25, and the
    // replacing file of 100 weighs 2.
    plan.recordedFrames = [](int cycle, int channel, int) { return cycle == 1 && channel == 2 ? 100 : 160; };
    Generate(plan);
    {
        // Equal weights: the division by their mean gives the raw counts back.
        boxes_.At(1, 2) = kBoxUnselected;
        const std::vector<float> cube = RunBothWays({1, 0, 0, 0, 5});
        for (const int ch : {1, 3}) ExpectChannel(cube, ch, obs_.Counts(ch));
        EXPECT_NE(book_.find("energy conservation) :  1.25\n"), std::string::npos);
    }
    boxes_.At(1, 2) = 3;
    boxes_.At(2, 2) = kBoxReplaced;
    const std::vector<float> cube = RunBothWays({1, 0, 0, 0, 5});
    // Nine integrations: three of weight 2 and six of 1.25, so W = 13.5 / 9 = 1.5.
    EXPECT_NE(book_.find("energy conservation) :  1.50\n"), std::string::npos) << book_;
    const std::string path = obs_.File(1, 2)->path;
    EXPECT_EQ(LinesStarting(book_, "Succeeded to open " + path).size(), 3u);
    EXPECT_EQ(LinesStarting(book_, "This is a replacing file. It will be integrated 3 times").size(), 1u);
    EXPECT_EQ(LinesStarting(book_, path + "  frames rejected= 0").size(), 3u);
    std::vector<double> tripled = obs_.Counts(2);
    const std::vector<double> replaced = [&] {
        PhotonObservation only = obs_;
        std::erase_if(only.files, [](const test::GeneratedQnaFile& g) { return g.cycle != 2; });
        return only.Counts(2);
    }();
    for (std::size_t p = 0; p < tripled.size(); ++p) tripled[p] = (tripled[p] - replaced[p]) * 3 * 2 / 1.5;
    ExpectChannel(cube, 2, tripled, 1e-3);
    std::vector<double> others = obs_.Counts(4);
    for (double& v : others) v = v * 1.25 / 1.5;
    ExpectChannel(cube, 4, others, 1e-3);
}

TEST_F(QnaIntegration, ParasiteFramesAreRejectedButNeverFrameZero) {
    PhotonObservationPlan plan;
    plan.parasiteFrames = {7, 50, 120};
    Generate(plan);
    // Frame 0 of one file lights every pixel: far above any discriminator, and kept whole.
    test::GeneratedQnaFile& first = obs_.files.front();
    first.frames[0].clear();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) first.frames[0].push_back({x, y});
    {
        std::ofstream out(first.path, std::ios::binary);
        out << test::QnaFileBytes(first.frames, plan.bytesPerEvent);
    }
    const std::vector<float> cube = RunBothWays({0, 0, 0, 1, 5});
    for (int ch = 1; ch <= 4; ++ch) ExpectChannel(cube, ch, obs_.Counts(ch, true));
    EXPECT_EQ(LinesStarting(book_, "moy,sig,discri= ").size(), 8u);
    EXPECT_EQ(LinesStarting(book_, "frame rejected= ").size(), 24u);
    EXPECT_EQ(LinesStarting(book_, first.path + "  frames rejected= 3 ; remains without remanance= 100.0%").size(), 1u);
    // The rejected frames' photons were read all the same.
    EXPECT_EQ(LinesStarting(book_, "Nb photons read = " + std::to_string(obs_.Photons()) + " ;").size(), 1u);
    EXPECT_TRUE(Info().ends_with("-> Suppressing parasites: yes\n     sigma > 5"));
}

// A discriminator of two billion sigmas is formed in double: no float or int overflow
// turns it into a bound that rejects every frame.
TEST_F(QnaIntegration, AHugeNumberOfSigmasRejectsNoFrame) {
    PhotonObservationPlan plan;
    plan.parasiteFrames = {7};
    Generate(plan);
    const std::vector<float> cube = RunBothWays({0, 0, 0, 1, 2000000000});
    for (int ch = 1; ch <= 4; ++ch) ExpectChannel(cube, ch, obs_.Counts(ch));
    EXPECT_TRUE(LinesStarting(book_, "frame rejected= ").empty());
    const std::vector<std::string> lines = LinesStarting(book_, "moy,sig,discri= ");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines[0].ends_with(" 2147483647")) << lines[0];
}

// Each event of a frame that sits within `shift` of an event of the frame before it (or,
// after rejected frames, the last one kept) is a remnant.
std::vector<double> CleanCounts(const PhotonObservation& obs, int channel, int shift) {
    std::vector<double> counts(static_cast<std::size_t>(obs.plan.lx * obs.plan.ly), 0.0);
    for (const test::GeneratedQnaFile& g : obs.files) {
        if (g.channel != channel) continue;
        const PhotonFrame* previous = nullptr;
        for (std::size_t f = 0; f < g.frames.size(); ++f) {
            if (g.parasite[f]) continue;
            for (const test::PhotonEvent& e : g.frames[f]) {
                const bool remnant = previous && std::any_of(previous->begin(), previous->end(), [&](const auto& p) {
                    return std::abs(p.x - e.x) <= shift && std::abs(p.y - e.y) <= shift;
                });
                if (!remnant) counts[static_cast<std::size_t>(e.y * obs.plan.lx + e.x)] += 1;
            }
            previous = &g.frames[f];
        }
    }
    return counts;
}

TEST_F(QnaIntegration, RemanentRepeatsAreRemovedExactly) {
    struct Case {
        int dx, rempix;
        std::vector<std::string> shiftLines;
    };
    const Case cases[] = {
        {0, 0, {"Nb photons of remanence with 0 pixel shift = R (", }},
        // Out of range: one pixel.
        {1, 12, {"Nb photons of remanence with 0 pixel shift = 0 (  0.0%)",
                 "Nb photons of remanence with 1 pixel shift = R ("}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rempix);
        PhotonObservationPlan plan;
        plan.rate = [](int, int, int) { return 0.004; };
        plan.repeatProbability = 0.5;
        plan.repeatDx = c.dx;
        plan.guard = 1;
        Generate(plan, "obs" + std::to_string(c.rempix));
        ASSERT_GT(obs_.Repeats(), 100);
        const std::vector<float> cube = RunBothWays({0, 1, c.rempix, 0, 5});
        const int shift = c.rempix > 10 ? 1 : c.rempix;
        for (int ch = 1; ch <= 4; ++ch) ExpectChannel(cube, ch, CleanCounts(obs_, ch, shift));
        const std::vector<std::string> lines = LinesStarting(book_, "Nb photons of remanence");
        ASSERT_EQ(lines.size(), c.shiftLines.size()) << book_;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string want = c.shiftLines[i];
            if (const auto r = want.find("= R"); r != std::string::npos)
                want.replace(r + 2, 1, std::to_string(obs_.Repeats()));
            EXPECT_EQ(lines[i].substr(0, want.size()), want);
            EXPECT_TRUE(lines[i].ends_with("%)"));
        }
        EXPECT_NE(book_.find(" ; remnants = " + std::to_string(obs_.Repeats()) + " ; final = " +
                             std::to_string(obs_.Photons() - obs_.Repeats()) + " ; "),
                  std::string::npos);
        EXPECT_NE(Info().find("-> Remanence suppression: yes\n-> Possible shift for remanence: " +
                              std::to_string(shift) + " pixels\n"),
                  std::string::npos);
    }
}

TEST_F(QnaIntegration, AfterARejectedFrameTheLastKeptFrameMakesTheRemnants) {
    PhotonObservationPlan plan;
    plan.rate = [](int, int, int) { return 0.004; };
    plan.parasiteFrames = {20, 21, 90};
    plan.parasiteFactor = 40;
    plan.repeatProbability = 0.5;
    plan.referenceSkipsParasites = true;
    plan.guard = 0;
    Generate(plan);
    const std::vector<float> cube = RunBothWays({0, 1, 0, 1, 5});
    for (int ch = 1; ch <= 4; ++ch) ExpectChannel(cube, ch, CleanCounts(obs_, ch, 0));
    EXPECT_EQ(LinesStarting(book_, "frame rejected= ").size(), 24u);
    // The rejected frames' remnants count too: every repeat written was found.
    EXPECT_NE(book_.find(" ; remnants = " + std::to_string(obs_.Repeats()) + " ; "), std::string::npos);
}

TEST_F(QnaIntegration, TheDiscriminatorSeesEveryFrameOfALongFile) {
    PhotonObservationPlan plan;
    plan.bytesPerEvent = 2;
    plan.framesPerFile = 2;
    Generate(plan);
    // 100000 frames of two photons, then 100000 of four: mean 3, sigma 1, nothing above
    // 3 + 5 sigma. Had the pass stopped at the first 100000, every frame of four would go.
    std::string bytes;
    const std::string two = test::QnaFileBytes(std::vector<PhotonFrame>{PhotonFrame{{0, 0}, {0, 31}}}, 2);
    const std::string four =
        test::QnaFileBytes(std::vector<PhotonFrame>{PhotonFrame{{1, 0}, {2, 0}, {1, 31}, {2, 31}}}, 2);
    for (int f = 0; f < 100000; ++f) bytes += two;
    for (int f = 0; f < 100000; ++f) bytes += four;
    std::ofstream(obs_.File(1, 1)->path, std::ios::binary) << bytes;
    std::fill(boxes_.codes.begin(), boxes_.codes.end(), kBoxUnselected);
    boxes_.At(1, 1) = kBoxSelected;
    WriteBoxes();
    ASSERT_EQ(Run(Statement({0, 0, 0, 1, 5})), 0) << Errors().ErrorMessage;
    EXPECT_NE(Book().find("moy,sig,discri=    3.0    1.0 8\n"), std::string::npos) << Book().substr(0, 2000);
    const std::vector<float> cube = ReadCube(F("sum.QN3"));
    for (const std::size_t p : {0u, 1u, 2u, 31u * 32u, 31u * 32u + 1u, 31u * 32u + 2u})
        EXPECT_EQ(At(cube, p, 1), 100000.0f) << p;
}

TEST_F(QnaIntegration, RefusesWithTheLinesOfEachFault) {
    PhotonObservationPlan plan;
    plan.recordedFrames = [](int cycle, int channel, int written) {
        return cycle == 2 && channel == 4 ? 0 : written;
    };
    Generate(plan);
    WriteBoxes();
    const std::string good = Statement({0, 0, 0, 1, 5});
    const auto with = [&](const std::string& key, const std::string& value) {
        std::string s = good;
        const std::size_t at = s.find(" " + key + "=") + key.size() + 2;
        return s.replace(at, s.find(' ', at) - at, value);
    };
    const std::string hint = "Is the directory name or file name correct or file already open ?";
    ExpectFailure(with("fin", F("none.QNT")), {"Error opening the input reference file QNT", F("none.QNT"), hint});
    ExpectFailure(with("ftmp", F("none.tmp")), {"Error opening the input TMP channel file", F("none.tmp"), hint});
    // The weight of a file that recorded no frame would be infinite.
    ExpectFailure(with("norm", "1"), {"Error : no frame recorded for the input QNA data file", "OBSA0204.QNA",
                                      "Frame count 0 in the QNT log: unselect it or do not normalize"});
    EXPECT_EQ(Run(good), 0) << "without normalisation the count plays no part";
    std::filesystem::remove(F("sum.QN3"));

    std::filesystem::remove(obs_.File(2, 1)->path);
    ExpectFailure(good, {"Error opening the input QNA data file", "OBSA0201.QNA",
                         "The file is absent or locked by a writing user"});

    // A file the log does not name.
    BoxTable three(4, 3);
    std::fill(three.codes.begin(), three.codes.end(), kBoxUnselected);
    three.At(3, 2) = kBoxSelected;
    std::filesystem::copy_file(obs_.File(1, 2)->path, obs_.directory + "/OBSA0302.QNA");
    ASSERT_TRUE(WriteChannelFile(F("qnw_temp_1.tmp"), three));
    ExpectFailure(good, {"Error reading the QNT input reference file",
                         "Cannot find the information for channel 2 cycle 3", ""});

    // Nothing selected: no mean weight to divide by.
    std::fill(three.codes.begin(), three.codes.end(), kBoxUnselected);
    ASSERT_TRUE(WriteChannelFile(F("qnw_temp_1.tmp"), three));
    ExpectFailure(good, {"Error : no QNA file was integrated", F("qnw_temp_1.tmp"),
                         "Select at least one channel of one cycle in the E01 table"});

    ASSERT_TRUE(WriteChannelFile(F("qnw_temp_1.tmp"), BoxTable(3, 2)));
    ExpectFailure(good, {"Error : number of channels read in the QNT file is 3", F("qnw_temp_1.tmp"),
                         "        number of channels in the parameters is 4"});

    // A folder in place of an event file is refused before the output is made, whichever
    // pass would read it.
    WriteBoxes();
    std::filesystem::remove(obs_.File(1, 1)->path);
    std::filesystem::create_directory(obs_.File(1, 1)->path);
    for (const std::string& statement : {good, with("parasit", "0")})
        ExpectFailure(statement, {"The input file is not a regular file", obs_.File(1, 1)->path,
                                  "A folder, a device or a pipe is never read or replaced"});

    SetSize(16, 32, 4);
    ExpectFailure(good, {"Error in QNT reference file",
                         "Line \"X and Y dimensions\" doesn't fit with current cube size...", ""});
    EXPECT_FALSE(std::filesystem::exists(F("sum.QN3")));
}

TEST_F(QnaIntegration, AnExposureOfZeroIsRefusedOnlyWhenItWouldWeighTheFiles) {
    PhotonObservationPlan plan;
    plan.exposureSeconds = 0;
    plan.framesPerFile = 20;
    Generate(plan);
    WriteBoxes();
    // Every weight would be 0 and the cube empty, whatever the files hold.
    ExpectFailure(Statement({1, 0, 0, 0, 5}), {"Error : exposure time 0 in the QNT reference file",
                                               obs_.logPath, "No frame count to normalize to: do not normalize"});
    EXPECT_FALSE(std::filesystem::exists(F("sum.QN3")));
    ASSERT_EQ(Run(Statement({})), 0) << Errors().ErrorMessage;
    for (int ch = 1; ch <= 4; ++ch) ExpectChannel(ReadCube(F("sum.QN3")), ch, obs_.Counts(ch));
}

TEST_F(QnaIntegration, AnAbortStopsTheIntegrationInMemory) {
    Generate(PhotonObservationPlan{});
    WriteBoxes();
    AbortMidway(0.3f);
    EXPECT_EQ(Run(Statement({1, 1, 1, 1, 5})), 1);
    EXPECT_EQ(Book().find("Writing result..."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(F("sum.QN3")));
}

}  // namespace
}  // namespace qnw
