// Generated observations read back through the photon-file readers: the photons, frames,
// acquisition lines and remnants the generator put in are the ones the readers find.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "instruments/photon_files.h"
#include "tests/support/photon_observation.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::GeneratedQnaFile;
using test::PhotonFrame;
using test::PhotonObservation;
using test::PhotonObservationPlan;
using test::TempDir;

// Hands the plan's lx, ly and channel count to the task reader along with the log. A failed read
// is recorded as a failure but does not end the test, so the caller goes on with whatever the log
// then holds.
QntLog ReadTaskLog(const PhotonObservation& obs) {
    PhotonFile file(std::fopen(obs.logPath.c_str(), "rb"));
    QntLog log;
    const auto error = ReadQntLogForTask(
        file.get(), obs.logPath, {obs.plan.lx, obs.plan.ly, obs.plan.channels}, log);
    // The message dereferences error, which works because gtest evaluates it only when the
    // expectation fails, that is, when error is set.
    EXPECT_FALSE(error) << error->line1 << " / " << error->line2;
    return log;
}

// Reads a file to its end and returns its frames in order. The caller's stats are passed on to
// each read, so one object can total several files.
std::vector<PhotonFrame> ReadAllFrames(const std::string& path, int bytes, int lx, int ly,
                                       PhotonStatistics& stats) {
    QnaEventFile file;
    EXPECT_TRUE(file.Open(path, bytes));
    QnaFrames frames(lx, ly);
    std::vector<PhotonFrame> read;
    int result = kQnaNextFrame;
    // The end of the file arrives together with the last frame, not from one more call: a file of
    // 60 frames takes 60 calls. The frame is therefore stored whatever the result was.
    for (int f = 0; result == kQnaNextFrame; ++f) {
        result = ReadQnaFrame(file, f, frames, stats, true);
        PhotonFrame frame;
        // The two buffers alternate with the parity of f, so a frame must be copied out before the
        // read two steps later reuses its buffer.
        for (int i = 0; i < frames.Count(f % 2); ++i)
            frame.push_back({frames.x[f % 2][i], frames.y[f % 2][i]});
        read.push_back(std::move(frame));
    }
    // Any result other than kQnaNextFrame ends the loop, so this tells a normal end from a read
    // that stopped for another reason.
    EXPECT_EQ(result, kQnaFileEnded);
    return read;
}

TEST(GeneratedObservation, PhotonsReadArePhotonsWrittenInEveryEventSize) {
    PhotonObservationPlan plan;
    plan.framesPerFile = 60;
    // The rate depends on the channel as well as the place: at (10, 5) it is 0.05 for channel 1
    // and 0.08 for channel 2.
    plan.rate = [](int x, int y, int channel) { return 0.02 + 0.002 * (x + y) * channel; };
    plan.parasiteFrames = {5, 17, 40};
    std::vector<std::vector<PhotonFrame>> firstFrames;
    // Size 2 must come first: it fills firstFrames, which sizes 4 and 8 are compared with by file
    // index. Only the event size changes in the plan, so the photons must be the same.
    for (const int bytes : {2, 4, 8}) {
        SCOPED_TRACE(bytes);
        plan.bytesPerEvent = bytes;
        TempDir dir;
        const PhotonObservation obs = test::GeneratePhotonObservation(dir.path().string(), plan);
        const QntLog log = ReadTaskLog(obs);
        EXPECT_EQ(log.prefix, "OBSA");
        EXPECT_EQ(log.bytesPerEvent, bytes);
        EXPECT_EQ(log.ReferenceFrames(), 200);
        // Fatal, because the loop below indexes the acquisitions by file number.
        ASSERT_EQ(log.acquisitions.size(), obs.files.size());
        PhotonStatistics stats;
        for (std::size_t i = 0; i < obs.files.size(); ++i) {
            const GeneratedQnaFile& g = obs.files[i];
            EXPECT_EQ(log.acquisitions[i].channel, g.channel);
            EXPECT_EQ(log.acquisitions[i].cycle, g.cycle);
            EXPECT_EQ(log.acquisitions[i].recordedFrames, 60);
            const std::string path = QnaFilePath(dir.path().string(), log.prefix, g.cycle, g.channel);
            ASSERT_EQ(path, g.path);
            EXPECT_EQ(ReadAllFrames(path, bytes, plan.lx, plan.ly, stats), g.frames);
            if (bytes == 2) {
                firstFrames.push_back(g.frames);
            } else {
                EXPECT_EQ(g.frames, firstFrames[i]);
            }
            // Parasite frames stand far above the others.
            double clean = 0;
            for (std::size_t f = 0; f < g.frames.size(); ++f)
                if (!g.parasite[f]) clean += static_cast<double>(g.frames[f].size());
            // The 3 is the number of parasite frames in the plan and must change with that list;
            // here the mean is over 57 frames.
            clean /= static_cast<double>(g.frames.size() - 3);
            for (const int f : plan.parasiteFrames)
                EXPECT_GT(static_cast<double>(g.frames[static_cast<std::size_t>(f)].size()), 10 * clean);
        }
        EXPECT_EQ(stats.photonsRead, obs.Photons());
        EXPECT_EQ(stats.eventsOutside, 0);
    }
}

// A sparse image: point sources 8 pixels apart, nothing between them.
double SparseRate(int x, int y, int) { return x % 8 == 4 && y % 8 == 4 ? 0.6 : 0.0; }

// The photon balance of a cleaning: cleanedPhotons counts the photons of the cleaned frames, and
// each is either in kept or in stats.remnants. The first frame of a file is only a reference and
// enters none of the three.
struct Cleaned {
    PhotonStatistics stats;
    std::int64_t kept = 0, cleanedPhotons = 0;
};

// Cleans every frame but the first against the frame before it, or, where `rejected` says
// so, reads the next frame into the same buffer, as an integration that rejects the frame.
Cleaned CleanObservation(const PhotonObservation& obs, int shift, bool rejectParasites) {
    Cleaned c;
    for (const GeneratedQnaFile& g : obs.files) {
        QnaEventFile file;
        EXPECT_TRUE(file.Open(g.path, obs.plan.bytesPerEvent));
        QnaFrames frames(obs.plan.lx, obs.plan.ly);
        // The reading counts go to their own object, so that c.stats holds only what the cleaning
        // adds.
        PhotonStatistics read;
        int result = ReadQnaFrame(file, 0, frames, read, true);
        // t numbers the frame in the file and f selects the buffer; they part at the first
        // rejection. With parasites 3 and 4, frames 3, 4 and 5 are all read at f = 3 into buffer
        // 1, while buffer 0 keeps frame 2 as the reference.
        for (int f = 1, t = 1; result == kQnaNextFrame; ++t) {
            result = ReadQnaFrame(file, f, frames, read, true);
            CleanRemanence(f, shift, 1, frames, c.stats);
            // Counted before the rejection is decided, so the photons and remnants of a rejected
            // frame are in the totals too.
            c.kept += frames.KeptCount();
            c.cleanedPhotons += frames.Count(f % 2);
            if (!(rejectParasites && g.parasite[static_cast<std::size_t>(t)])) ++f;
        }
    }
    return c;
}

TEST(GeneratedObservation, RemnantsPerClassAreTheRepeatsInserted) {
    // In every row the cleaning distance is at least the larger of |dx| and |dy|, for example 2
    // for (-2, 1), so the inserted repeats are within reach.
    struct Case {
        int dx, dy, guard, shift;
    } cases[] = {{0, 0, 1, 0}, {0, 0, 2, 2}, {1, 0, 2, 1}, {1, -1, 2, 2}, {-2, 1, 3, 2}, {2, 2, 3, 3},
                 {4, 0, 4, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "repeat (" << k.dx << "," << k.dy << ") guard " << k.guard
                                        << " cleaned within " << k.shift);
        PhotonObservationPlan plan;
        plan.channels = 2;
        plan.framesPerFile = 80;
        plan.rate = SparseRate;
        plan.repeatProbability = 0.5;
        plan.repeatDx = k.dx;
        plan.repeatDy = k.dy;
        plan.guard = k.guard;
        plan.seed = static_cast<std::uint32_t>(11 + k.guard + k.shift);
        TempDir dir;
        const PhotonObservation obs = test::GeneratePhotonObservation(dir.path().string(), plan);
        // Without enough repeats the equalities below could hold with next to nothing to find.
        ASSERT_GT(obs.Repeats(), 100);
        const Cleaned c = CleanObservation(obs, k.shift, false);
        // One class per shift from 0 to 4. All repeats of a case share one offset, so one entry
        // holds them all and a remnant booked under another shift breaks the comparison.
        std::array<std::int64_t, 5> expected{};
        expected[static_cast<std::size_t>(obs.RepeatShift())] = obs.Repeats();
        EXPECT_EQ(c.stats.remnantsByShift, expected);
        EXPECT_EQ(c.stats.remnants, obs.Repeats());
        EXPECT_EQ(c.kept + c.stats.remnants, c.cleanedPhotons);
        // Cleaned within less than the repeats' shift, nothing is a remnant.
        if (obs.RepeatShift() > 0) {
            EXPECT_EQ(CleanObservation(obs, obs.RepeatShift() - 1, false).stats.remnants, 0);
        }
    }
}

TEST(GeneratedObservation, RejectedFramesLeaveTheLastAcceptedFrameAsReference) {
    PhotonObservationPlan plan;
    plan.channels = 2;
    plan.cycles = 1;
    plan.framesPerFile = 80;
    plan.rate = SparseRate;
    // Frames 3 and 4 are consecutive, so the reference has to survive two rejections in a row.
    plan.parasiteFrames = {3, 4, 30};
    plan.parasiteFactor = 3;
    plan.repeatProbability = 0.5;
    plan.repeatDx = 1;
    plan.guard = 2;
    // Must agree with the true passed to CleanObservation below: generator and cleaning have to
    // take the same frame as reference.
    plan.referenceSkipsParasites = true;
    TempDir dir;
    const PhotonObservation obs = test::GeneratePhotonObservation(dir.path().string(), plan);
    const Cleaned c = CleanObservation(obs, 1, true);
    EXPECT_EQ(c.stats.remnantsByShift[1], obs.Repeats());
    EXPECT_EQ(c.stats.remnants, obs.Repeats());
}

TEST(GeneratedObservation, LogNamesMissingFilesShortCyclesAndNotes) {
    PhotonObservationPlan plan;
    plan.channels = 3;
    plan.cycles = 2;
    plan.framesPerFile = 5;
    plan.missingFiles = {{1, 3}};
    plan.lastCycleChannels = 2;
    // Gives each acquisition its own count, unrelated to the 5 frames in the files, so a count
    // found in the log identifies its line.
    plan.recordedFrames = [](int cycle, int channel, int) { return 100 * cycle + channel; };
    plan.notes = {{0, "### Seeing 1.2 arcsec"}, {2, "!!! Filter wheel moved"}};
    for (const bool crlf : {true, false}) {
        SCOPED_TRACE(crlf);
        plan.crlf = crlf;
        TempDir dir;
        const PhotonObservation obs = test::GeneratePhotonObservation(dir.path().string(), plan);
        PhotonFile file(std::fopen(obs.logPath.c_str(), "rb"));
        QntLog log;
        ASSERT_FALSE(ReadQntLogForScan(file.get(), obs.logPath, log));
        EXPECT_EQ(log.channels, 3);
        EXPECT_EQ(log.cycles, 2);
        // Three channels in cycle 1 and two in cycle 2. The missing file still has its acquisition
        // line.
        EXPECT_EQ(log.acquisitions.size(), 5u);
        ASSERT_NE(log.Find(3, 1), nullptr);
        // Find takes the channel first, QnaFilePath the cycle first: channel 3 of cycle 1 was
        // given 100 * 1 + 3 = 103.
        EXPECT_EQ(log.Find(3, 1)->recordedFrames, 103);
        EXPECT_EQ(log.Find(2, 2)->recordedFrames, 202);
        EXPECT_EQ(log.Find(3, 2), nullptr);
        EXPECT_FALSE(std::filesystem::exists(QnaFilePath(obs.directory, log.prefix, 1, 3)));
        EXPECT_TRUE(std::filesystem::exists(QnaFilePath(obs.directory, log.prefix, 2, 2)));
        ASSERT_EQ(log.notes.size(), 2u);
        EXPECT_TRUE(log.notes[0].observerComment);
        EXPECT_EQ(log.notes[0].channel, 0);
        // The note planned at 2 follows the second acquisition, channel 2 of cycle 1; the one
        // planned at 0 precedes them all and has channel 0.
        EXPECT_EQ(log.notes[1].channel, 2);
        EXPECT_EQ(log.notes[1].cycle, 1);
        // The stored line keeps its terminator, so the expected text depends on crlf.
        EXPECT_EQ(log.notes[1].line, std::string("!!! Filter wheel moved") + (crlf ? "\r\n" : "\n"));
    }
}

}  // namespace
}  // namespace qnw
