/*
 * Writes small event files, acquisition logs and channel files into a temporary directory, runs
 * the readers, the remanence cleaning and the channel file routines on them, and compares the
 * outcome with values worked out by hand. Event bytes pass from a case table to disk, through
 * ReadQnaFrame into the two buffers of a QnaFrames, and back out as plain PhotonFrame lists. The
 * remanence tests skip the disk and fill those same two buffers directly, frame f in buffer f % 2
 * and the frame before it in the other. The log tests start from one well-formed log, alter single
 * lines of it, and send it through the task reader or the scan reader, whose rules differ. Frames
 * must be read in order from 0, because the number given selects the buffer to be overwritten.
 */
#include "instruments/photon_files.h"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/photon_observation.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::PhotonEvent;
using test::PhotonFrame;
using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// ---- QNA events and frames ----

std::string Event4(int x, int y) {  // Y then X, 16-bit little-endian, written out by hand
    // X = 3, Y = 300 gives 2C 01 03 00, since 300 = 0x012C. Only the low bytes are masked, so both
    // coordinates must lie in 0..65535.
    return {static_cast<char>(y & 0xFF), static_cast<char>(y >> 8), static_cast<char>(x & 0xFF),
            static_cast<char>(x >> 8)};
}

// What one pass over a file gave: the frames in order, the result of the last read, and the
// statistics summed over the whole pass.
struct FramesRead {
    std::vector<PhotonFrame> frames;
    int lastResult = -1;
    PhotonStatistics statistics;
};

// Copies the events out, because the buffer is overwritten two frames later.
PhotonFrame BufferFrame(const QnaFrames& frames, int buffer) {
    PhotonFrame f;
    for (int i = 0; i < frames.Count(buffer); ++i) f.push_back({frames.x[buffer][i], frames.y[buffer][i]});
    return f;
}

// Reads every frame as a task does, checking on the way that frame f lands in buffer f % 2
// while the other buffer still holds frame f - 1.
FramesRead ReadFrames(const std::string& path, int bytes, int lx, int ly, bool count = true) {
    // EXPECT_ and not ASSERT_ in here, because a fatal assertion returns without a value and does
    // not compile in a function that returns one. Should Open fail, the first read reports
    // kQnaReadFailed and the loop stops after one pass.
    FramesRead r;
    QnaEventFile file;
    EXPECT_TRUE(file.Open(path, bytes));
    QnaFrames frames(lx, ly);
    // The bound only keeps a reader that never reports the end from looping for ever; the pass
    // normally stops at the first result other than kQnaNextFrame.
    for (int f = 0; f < 100000; ++f) {
        r.lastResult = ReadQnaFrame(file, f, frames, r.statistics, count);
        // Stored before the result is looked at, because the read that reports the end of the file
        // also delivers the last frame. That is why an empty file gives one frame of 0 events and
        // not an empty list.
        r.frames.push_back(BufferFrame(frames, f % 2));
        if (f > 0) {
            EXPECT_EQ(BufferFrame(frames, (f + 1) % 2), r.frames[static_cast<std::size_t>(f) - 1]);
        }
        if (r.lastResult != kQnaNextFrame) break;
    }
    return r;
}

// One file content with the frames it must give. The field outside counts the events off the lx by
// ly image over the whole file; those appear in no frame.
struct FrameCase {
    const char* name;
    int bytes, lx, ly;
    std::string content;
    std::vector<PhotonFrame> frames;
    std::int64_t outside;
};

// A frame ends where Y falls by more than ly / 2 from one event on the image to the next. With ly
// = 512, 300 to 44 is a fall of 256 and stays, 300 to 43 is 257 and opens a frame. With ly = 7 the
// limit is 3, so 6 to 3 stays and 6 to 2 does not. In the 64 x 64 case the skipped event at Y = 0
// would be a fall of 40, above the limit of 32, yet it ends nothing.
TEST(QnaFrames, EventsAndFramesAsWritten) {
    // The length is given because the bytes hold a zero, at which a string built from the bare
    // literal would stop.
    const std::string event8("\x2C\x01\x03\x00\xFF\xFF\xFF\xFF", 8);
    std::string big;
    PhotonFrame bigFrame;
    // Y climbs from 5 to 9 in steps of 5000 events and never falls, so all 25000 belong to one
    // frame. X drops back to 0 after every 512 events, which must not end a frame.
    for (int i = 0; i < 25000; ++i) {
        big += Event4(i % 512, 5 + i / 5000);
        bigFrame.push_back({i % 512, 5 + i / 5000});
    }
    const FrameCase cases[] = {
        {"empty file: one frame of 0 events", 4, 512, 512, "", {{}}, 0},
        {"X 3, Y 300 in 4 bytes", 4, 512, 512, std::string("\x2C\x01\x03\x00", 4), {{{3, 300}}}, 0},
        {"8 bytes: 4 ignored bytes", 8, 512, 512, event8, {{{3, 300}}}, 0},
        {"2 bytes: X then Y", 2, 256, 256, "\x03\xF0", {{{3, 240}}}, 0},
        {"a fall of ly/2 stays in the frame", 4, 512, 512, Event4(1, 300) + Event4(2, 44),
         {{{1, 300}, {2, 44}}}, 0},
        {"a fall of ly/2 + 1 opens the next", 4, 512, 512, Event4(1, 300) + Event4(2, 43),
         {{{1, 300}}, {{2, 43}}}, 0},
        {"odd height: ly/2 rounds down", 4, 8, 7, Event4(1, 6) + Event4(2, 3) + Event4(3, 6) + Event4(4, 2),
         {{{1, 6}, {2, 3}, {3, 6}}, {{4, 2}}}, 0},
        {"three frames", 4, 512, 512,
         Event4(0, 500) + Event4(1, 10) + Event4(2, 400) + Event4(3, 100) + Event4(4, 100),
         {{{0, 500}}, {{1, 10}, {2, 400}}, {{3, 100}, {4, 100}}}, 0},
        {"events off the image are skipped and end no frame", 4, 64, 64,
         Event4(1, 40) + Event4(64, 0) + Event4(5, 64) + Event4(2, 41) + Event4(3, 0),
         {{{1, 40}, {2, 41}}, {{3, 0}}}, 2},
        {"a last event cut short is not an event", 4, 512, 512, Event4(3, 300) + "\x01\x02",
         {{{3, 300}}}, 0},
        {"a frame holds any number of events", 4, 512, 512, big, {bigFrame}, 0},
    };
    TempDir dir;
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("case.QNA");
        WriteAll(path, c.content);
        const FramesRead r = ReadFrames(path, c.bytes, c.lx, c.ly);
        EXPECT_EQ(r.lastResult, kQnaFileEnded);
        EXPECT_EQ(r.frames, c.frames);
        // The photon count takes in the events on the image only; those outside go to their own
        // counter, so the two never overlap.
        std::int64_t photons = 0;
        for (const PhotonFrame& f : c.frames) photons += static_cast<std::int64_t>(f.size());
        EXPECT_EQ(r.statistics.photonsRead, photons);
        EXPECT_EQ(r.statistics.eventsOutside, c.outside);
    }
}

TEST(QnaFrames, TheSamePhotonsInTwoFourOrEightBytesGiveTheSameFrames) {
    // The generator is held against bytes spelled out by hand first. Otherwise the round trip
    // below would also pass if generator and reader shared the same mistake in byte order.
    EXPECT_EQ(test::QnaEventBytes(3, 300, 4), std::string("\x2C\x01\x03\x00", 4));
    EXPECT_EQ(test::QnaEventBytes(3, 200, 2), "\x03\xC8");
    // Coordinates stay at 255 or below so that they fit the 2-byte form. Y rises within each frame
    // and falls by more than 128 between frames (255 to 1, 150 to 0, 250 to 100), so the reader
    // finds the same cuts in all three forms.
    const std::vector<PhotonFrame> photons = {
        {{0, 200}, {17, 201}, {255, 255}}, {{3, 1}, {4, 100}, {9, 150}}, {{8, 0}, {30, 250}}, {{200, 100}}};
    TempDir dir;
    for (const int bytes : {2, 4, 8}) {
        SCOPED_TRACE(bytes);
        const std::string path = dir.file("b" + std::to_string(bytes) + ".QNA");
        WriteAll(path, test::QnaFileBytes(photons, bytes));
        EXPECT_EQ(ReadFrames(path, bytes, 256, 256).frames, photons);
    }
}

TEST(QnaFrames, CountsOnlyWhenAskedAndReadsAgainAfterRewind) {
    TempDir dir;
    const std::string path = dir.file("a.QNA");
    // On a 32 x 32 image the middle event is outside (X = 40), and 30 to 1 is a fall of 29, above
    // the limit of 16. That makes two frames of one photon each.
    WriteAll(path, Event4(1, 30) + Event4(40, 2) + Event4(2, 1));
    EXPECT_EQ(ReadFrames(path, 4, 32, 32, false).statistics.photonsRead, 0);
    EXPECT_EQ(ReadFrames(path, 4, 32, 32, false).statistics.eventsOutside, 0);

    QnaEventFile file;
    ASSERT_TRUE(file.Open(path, 4));
    QnaFrames frames(32, 32);
    // One statistics object serves both passes, since the reader adds to it and Rewind is not
    // given it to clear.
    PhotonStatistics stats;
    EXPECT_EQ(ReadQnaFrame(file, 0, frames, stats, true), kQnaNextFrame);
    EXPECT_EQ(ReadQnaFrame(file, 1, frames, stats, true), kQnaFileEnded);
    ASSERT_TRUE(file.Rewind());
    EXPECT_EQ(ReadQnaFrame(file, 0, frames, stats, true), kQnaNextFrame);
    EXPECT_EQ(BufferFrame(frames, 0), (PhotonFrame{{1, 30}}));
    // Two photons in the first pass and one in the repeated frame 0. The event that opens frame 1
    // is met while frame 0 is being read, but it counts with the frame it belongs to; counted when
    // met, the total would be 4.
    EXPECT_EQ(stats.photonsRead, 3);
    EXPECT_EQ(stats.eventsOutside, 2);  // met once in each pass
    EXPECT_EQ(OutsideEventsBookLine(stats), "Nb events outside the image (skipped) = 2");
    EXPECT_EQ(OutsideEventsBookLine(PhotonStatistics{}), "");
}

TEST(QnaFrames, AReadFailureIsNeitherEndNorNextFrame) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder.QNA"));
    QnaEventFile file;
    QnaFrames frames(32, 32);
    PhotonStatistics stats;
    // The result of Open is not checked, because whether a directory can be opened depends on the
    // system. The read must report a failure either way, as it does for the file below that never
    // opened.
    file.Open(dir.file("folder.QNA"), 4);  // a directory opens for reading here, and fails to read
    EXPECT_EQ(ReadQnaFrame(file, 0, frames, stats, true), kQnaReadFailed);
    QnaEventFile closed;
    EXPECT_FALSE(closed.Open(dir.file("absent.QNA"), 4));
    EXPECT_EQ(ReadQnaFrame(closed, 0, frames, stats, true), kQnaReadFailed);
    // An event takes 2, 4 or 8 bytes; another size is refused when opening and does not wait for
    // the first read.
    EXPECT_FALSE(closed.Open(dir.file("folder.QNA"), 3));
}

// ---- remanence ----

struct CleanCase {
    const char* name;
    // The parity of f decides which buffer holds the current frame and which the previous one;
    // shift is the largest distance, in pixels along either axis, at which a photon is dropped.
    int f, shift, mode;
    PhotonFrame previous, current, kept;
    // Entry d counts the dropped photons whose first partner lies at distance d, from 0 to 4.
    // Larger distances enter remnants alone, so the sum of the entries may be below remnants.
    std::array<std::int64_t, 5> byShift;
    std::int64_t remnants;
};

// Clears the buffer before filling it, so the frame holds just these events. Coordinates are
// narrowed to 16 bits and must not be negative.
void Fill(QnaFrames& frames, int buffer, const PhotonFrame& events) {
    frames.x[buffer].clear();
    frames.y[buffer].clear();
    for (const PhotonEvent& e : events) {
        frames.x[buffer].push_back(static_cast<std::uint16_t>(e.x));
        frames.y[buffer].push_back(static_cast<std::uint16_t>(e.y));
    }
}

PhotonFrame Kept(const QnaFrames& frames) {
    PhotonFrame f;
    for (int i = 0; i < frames.KeptCount(); ++i) f.push_back({frames.keptX[i], frames.keptY[i]});
    return f;
}

// The distance is the larger of |dx| and |dy|. For the photon (11, 10) with shift 2, the partner
// (13, 10) is at 2 and (11, 11) at 1; whichever comes first in the previous frame sets the class,
// even when a nearer one follows.
TEST(CleanRemanence, DropsPhotonsNearThePreviousFrameAndClassesThemByTheirFirstPartner) {
    // Two rows guard limits. For frame 0 the other buffer is filled with the very same photon, so
    // it is kept only if that buffer is ignored. With a shift of 1 << 30 a window of 2 * shift + 1
    // pixels exceeds a 32-bit int, yet the photon must still be found near its partner at distance
    // 31.
    const CleanCase cases[] = {
        {"the first partner in file order decides the class", 1, 2, 1,
         {{13, 10}, {11, 11}}, {{11, 10}}, {}, {0, 0, 1, 0, 0}, 1},
        {"the same partners the other way round", 1, 2, 1,
         {{11, 11}, {13, 10}}, {{11, 10}}, {}, {0, 1, 0, 0, 0}, 1},
        {"shift 0: the same pixel only", 3, 0, 1,
         {{5, 5}}, {{5, 5}, {6, 5}, {5, 6}}, {{6, 5}, {5, 6}}, {1, 0, 0, 0, 0}, 1},
        {"shift 1: the 3 x 3 pixels around", 1, 1, 1,
         {{5, 5}}, {{6, 6}, {4, 4}, {7, 5}, {5, 3}, {5, 5}}, {{7, 5}, {5, 3}}, {1, 2, 0, 0, 0}, 3},
        {"a photon near several partners counts once", 1, 1, 1,
         {{5, 5}, {5, 5}, {6, 6}}, {{5, 5}}, {}, {1, 0, 0, 0, 0}, 1},
        {"a shift above 4 counts in the total only", 1, 6, 1,
         {{0, 0}}, {{6, 0}, {7, 0}}, {{7, 0}}, {0, 0, 0, 0, 0}, 1},
        {"at the image corners", 2, 1, 1,
         {{0, 0}, {31, 31}}, {{1, 1}, {30, 31}, {31, 29}}, {{31, 29}}, {0, 2, 0, 0, 0}, 2},
        {"kept photons stay in file order", 1, 0, 1,
         {{10, 10}}, {{1, 1}, {10, 10}, {2, 2}}, {{1, 1}, {2, 2}}, {1, 0, 0, 0, 0}, 1},
        {"mode 0 copies", 1, 3, 0, {{5, 5}}, {{5, 5}, {9, 9}}, {{5, 5}, {9, 9}}, {}, 0},
        {"an empty previous frame keeps every photon", 1, 3, 1, {}, {{5, 5}, {9, 9}},
         {{5, 5}, {9, 9}}, {}, 0},
        {"frame 0 has no previous frame", 0, 3, 1, {{5, 5}}, {{5, 5}}, {{5, 5}}, {}, 0},
        {"a shift wider than the image", 1, 1 << 30, 1, {{0, 0}}, {{31, 31}}, {}, {}, 1},
    };
    for (const CleanCase& c : cases) {
        SCOPED_TRACE(c.name);
        QnaFrames frames(32, 32);
        Fill(frames, c.f % 2, c.current);
        Fill(frames, 1 - c.f % 2, c.previous);
        PhotonStatistics stats;
        CleanRemanence(c.f, c.shift, c.mode, frames, stats);
        EXPECT_EQ(Kept(frames), c.kept);
        EXPECT_EQ(stats.remnantsByShift, c.byShift);
        EXPECT_EQ(stats.remnants, c.remnants);
        // The frames themselves are left as they were.
        EXPECT_EQ(frames.Count(c.f % 2), static_cast<int>(c.current.size()));
    }
}

TEST(CleanRemanence, CrowdedFramesGiveWhatComparingEveryPairGives) {
    // Many photons per frame take the pixel index; the classes must still be those of the
    // first partner in file order, at the borders too.
    std::mt19937 rng(7);
    // Covers all columns and rows of the 24 x 24 image, so photons fall on the borders too. The
    // numbers drawn may differ between standard libraries, which does no harm, as the expected
    // result is computed from the same events.
    std::uniform_int_distribution<int> coordinate(0, 23);
    QnaFrames frames(24, 24);
    // Starts at 1, since frame 0 has no previous frame and would keep everything. The shift runs
    // through 1, 2, 3, 0 three times and stays below 5, so each distance found is a valid index
    // into byShift.
    for (int f = 1; f <= 12; ++f) {
        const int shift = f % 4;
        PhotonFrame events[2];
        for (PhotonFrame& e : events)
            for (int i = 0; i < 150; ++i) e.push_back({coordinate(rng), coordinate(rng)});
        Fill(frames, f % 2, events[0]);
        Fill(frames, 1 - f % 2, events[1]);
        PhotonStatistics stats;
        CleanRemanence(f, shift, 1, frames, stats);

        PhotonFrame kept;
        std::array<std::int64_t, 5> byShift{};
        for (const PhotonEvent& e : events[0]) {
            // The marker is -1 because 0 is a real distance, that of the same pixel. The search
            // stops at the first partner in file order and does not look for the nearest.
            int found = -1;
            for (const PhotonEvent& p : events[1]) {
                const int d = std::max(std::abs(e.x - p.x), std::abs(e.y - p.y));
                if (d <= shift) {
                    found = d;
                    break;
                }
            }
            if (found < 0) kept.push_back(e);
            else ++byShift[static_cast<std::size_t>(found)];
        }
        SCOPED_TRACE(f);
        EXPECT_EQ(Kept(frames), kept);
        EXPECT_EQ(stats.remnantsByShift, byShift);
    }
}

// ---- QNT logs ----

// Acquisition line: channel at columns 29-32, cycle at 38-41, frames at 73-77.
std::string Acquisition(int channel, int cycle, int frames, const char* word = "Was acquired") {
    // The columns hold only while each number fits its field: a word of more than 12 characters,
    // or a channel or cycle of 100 or more in the file name, would push everything after it to the
    // right. The file name carries the cycle before the channel, while the columns that follow
    // have the channel first.
    char line[100];
    std::snprintf(line, sizeof line,
                  "%-12s  OBSA%2.2d%2.2d.QNAchn%4d cyc %4d at 21:14:07            frames %5d", word,
                  cycle, channel, channel, cycle, frames);
    return line;
}

// The tests alter this log by line index: 2 is the channel count, 3 the file names, 4 the data
// format, 5 the dimensions, 6 the exposure, 7 the dashes, 8 and 9 the block after them. A line
// added ahead of these moves every one of those edits to the wrong place. The third cycle has
// channel 1 only, which leaves 7 acquisitions.
std::vector<std::string> GoodLog() {
    return {"QNT acquisition log, IPCS",
            "Observer  : somebody",
            "Number of channels :    3",
            "File names : OBSA0101.QNA",
            "Data format : 4 bytes per event",
            "X and Y dimensions :    64    32",
            "Exposure time per file (s):    10",
            "--------------------------------",
            "================================",
            "file         channel   cycle",
            Acquisition(1, 1, 200),
            Acquisition(2, 1, 198),
            "!!! Camera high voltage reset",
            Acquisition(3, 1, 200),
            "### Thin clouds from now on",
            Acquisition(1, 2, 201),
            Acquisition(2, 2, 200),
            Acquisition(3, 2, 200),
            Acquisition(1, 3, 150),
            "short",
            "End of acquisition"};
}

// An empty error means the log was accepted; the tests look into log only then.
struct LogRead {
    std::optional<GeneralErrorLines> error;
    QntLog log;
};

// The default cube matches the good log: 64 wide, 32 high, 3 channels. Only the task reader is
// given it.
LogRead ReadLog(const std::vector<std::string>& lines, QntReader reader, const std::string& end = "\r\n",
                QntCubeSize cube = {64, 32, 3}) {
    TempDir dir;
    std::string text;
    for (const std::string& l : lines) text += l + end;
    const std::string path = dir.file("obs.QNT");
    WriteAll(path, text);
    // Opened in binary mode so that CR LF reaches the reader unchanged; the tests compare the
    // stored note lines with their line ends.
    PhotonFile file(std::fopen(path.c_str(), "rb"));
    LogRead r;
    r.error = reader == QntReader::kTask ? ReadQntLogForTask(file.get(), path, cube, r.log)
                                         : ReadQntLogForScan(file.get(), path, r.log);
    // The temporary directory has another name on each run, so the path is replaced by a fixed
    // word that the case tables can hold.
    if (r.error && r.error->line2 == path) r.error->line2 = "<path>";
    return r;
}

// Ties the helper to the column numbers the log tests rely on. If its format string drifted, those
// tests would fail for a reason that has nothing to do with the readers.
TEST(QntLog, AcquisitionLineColumnsAsTheReadersExpect) {
    const std::string line = Acquisition(2, 13, 198);
    EXPECT_EQ(line.substr(29, 4), "   2");
    EXPECT_EQ(line.substr(38, 4), "  13");
    EXPECT_EQ(line.substr(73, 5), "  198");
    EXPECT_EQ(test::QntAcquisitionLine("OBSA", 2, 13, 198), line);  // the generator agrees
}

TEST(QntLog, TaskReadsHeaderAcquisitionsAndNotes) {
    for (const char* end : {"\r\n", "\n"}) {
        SCOPED_TRACE(end[0] == '\r' ? "CR LF" : "LF");
        const LogRead r = ReadLog(GoodLog(), QntReader::kTask, end);
        ASSERT_FALSE(r.error) << r.error->line2;
        const QntLog& log = r.log;
        EXPECT_EQ(log.channels, 3);
        EXPECT_EQ(log.fileNameWord, "OBSA0101.QNA");
        EXPECT_EQ(log.prefix, "OBSA");
        EXPECT_EQ(log.bytesPerEvent, 4);
        EXPECT_EQ(log.width, 64);
        EXPECT_EQ(log.height, 32);
        // The exposure of 10 s gives 500 frames. The recorded counts of 198, 201 or 150 do not
        // enter it.
        EXPECT_EQ(log.ReferenceFrames(), 500);
        // The highest cycle met counts even if incomplete: cycle 3 has channel 1 only, and Find(2,
        // 3) below gives null.
        EXPECT_EQ(log.cycles, 3);
        ASSERT_EQ(log.acquisitions.size(), 7u);
        ASSERT_NE(log.Find(2, 1), nullptr);
        EXPECT_EQ(log.Find(2, 1)->recordedFrames, 198);
        EXPECT_EQ(log.Find(1, 2)->recordedFrames, 201);
        EXPECT_EQ(log.Find(2, 3), nullptr);
        ASSERT_EQ(log.notes.size(), 2u);
        EXPECT_FALSE(log.notes[0].observerComment);
        // A note takes the channel and cycle of the acquisition line before it: the "!!!" line
        // follows channel 2 of cycle 1, the "###" line channel 3.
        EXPECT_EQ(log.notes[0].channel, 2);
        EXPECT_EQ(log.notes[0].cycle, 1);
        EXPECT_EQ(log.notes[0].line, std::string("!!! Camera high voltage reset") + end);
        EXPECT_TRUE(log.notes[1].observerComment);
        EXPECT_EQ(log.notes[1].channel, 3);
        // The task reads the first line too.
        EXPECT_EQ(log.headerLines.size(), 7u);
    }
}

// A wrong line is reported in the order of the file, whatever comes after it. With both the data
// format and the exposure absent, the data format is named. The message texts are compared
// exactly, including the double space in the "File names" one.
TEST(QntLog, TaskRefusesAWrongOrMissingHeaderWithTheFirstFaultItMeets) {
    const char* inLog = "Error in QNT reference file";
    const auto without = [](std::initializer_list<const char*> keys) {
        std::vector<std::string> lines;
        for (const std::string& l : GoodLog()) {
            bool drop = false;
            // Searching backwards from position 0 can match only at the start of the line, so this
            // tests for a prefix.
            for (const char* k : keys) drop = drop || l.rfind(k, 0) == 0;
            if (!drop) lines.push_back(l);
        }
        return lines;
    };
    const auto with = [](std::initializer_list<std::pair<std::size_t, const char*>> changes) {
        std::vector<std::string> lines = GoodLog();
        for (const auto& [index, line] : changes) lines[index] = line;
        return lines;
    };
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string line1, line2;
    };
    // Each row should trip one check alone. "../A0101.QNA" has the full 12 characters, so its
    // length passes and only the directory part in the prefix can refuse it; "OBS0101.QNA" is one
    // character short.
    const Case cases[] = {
        {"no dashes", without({"---"}), "Error reading the reference input QNT file", "<path>"},
        {"X and Y not the cube's", with({{5, "X and Y dimensions :    64    64"}}), inLog,
         "Line \"X and Y dimensions\" doesn't fit with current cube size..."},
        {"channels not lz", with({{2, "Number of channels :    4"}}), inLog,
         "Line \"Number of channels\" doesn't fit with expected..."},
        {"3 bytes per event", with({{4, "Data format : 3 bytes"}}), inLog, "Line \"Data bytes\" is wrong..."},
        {"11-character file name", with({{3, "File names : OBS0101.QNA"}}), inLog,
         "Line \"File names\" is wrong..."},
        {"a prefix with a directory part", with({{3, "File names : ../A0101.QNA"}}), inLog,
         "Line \"File names\" is wrong..."},
        {"exposure unreadable", with({{6, "Exposure time per file (s):  none"}}), inLog,
         "Line \"Exposure time\" is wrong..."},
        {"no file names", without({"File names"}), inLog, "Line  \"File names\" is absent..."},
        {"no data bytes nor exposure", without({"Data format", "Exposure"}), inLog,
         "Line \"Data bytes\" is absent..."},
        {"no exposure", without({"Exposure"}), inLog, "Line \"Exposure time\" is absent..."},
        {"no dimensions", without({"X and Y"}), inLog, "Line \"X and Y dimensions\" is absent..."},
        {"no channel count", without({"Number of"}), inLog, "Line \"Number of channels\" is absent..."},
        {"the first wrong line in file order", with({{5, "X and Y dimensions :     1     1"}, {4, "Data format : 6"}}), inLog,
         "Line \"Data bytes\" is wrong..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LogRead r = ReadLog(c.lines, QntReader::kTask);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->line1, c.line1);
        EXPECT_EQ(r.error->line2, c.line2);
        EXPECT_EQ(r.error->line3, "");
    }
}

TEST(QntLog, KeysIgnoreCaseAndShortLinesAreNoLines) {
    std::vector<std::string> lines = GoodLog();
    lines[2] = "NUMBER OF CHANNELS :    3";
    lines[3] = "file NAMES : OBSA0101.QNA";
    // The insertion at 7 comes before the one at 2; the other way round, index 7 would no longer
    // be the place just ahead of the dashes.
    lines.insert(lines.begin() + 7, "-----");      // 7 characters with its CR LF: not the dashes
    lines.insert(lines.begin() + 2, "Data form");  // 11 with CR LF: a line, but not a key
    lines.push_back("Was acq 9");
    const LogRead r = ReadLog(lines, QntReader::kTask);
    ASSERT_FALSE(r.error) << r.error->line2;
    EXPECT_EQ(r.log.channels, 3);
    EXPECT_EQ(r.log.prefix, "OBSA");
    EXPECT_EQ(r.log.acquisitions.size(), 7u);
}

TEST(QntLog, ScanAndTaskReadTheLogAsEachOfThemDoes) {
    // The scan passes over the first line, over the "==========" block and the line after it;
    // reads "Number of " from columns 21-24; takes "Was acqui" as an acquisition line; and
    // checks nothing against the cube.
    std::vector<std::string> lines = GoodLog();
    lines[0] = "Number of channels :    3";
    // The text up to the colon fills columns 0 to 19, so the 1 stands in column 20. The scan
    // starts at column 21 and reads 2343, where the task reads 12343.
    lines[2] = "Number of channels :12343";
    lines[5] = "X and Y dimensions :   512   512";
    lines.push_back(Acquisition(2, 3, 100, "Was acquiXed"));
    const LogRead scan = ReadLog(lines, QntReader::kScan);
    ASSERT_FALSE(scan.error) << scan.error->line2;
    EXPECT_EQ(scan.log.channels, 2343);
    EXPECT_EQ(scan.log.headerLines.size(), 6u);
    EXPECT_EQ(scan.log.acquisitions.size(), 8u);
    EXPECT_NE(scan.log.Find(2, 3), nullptr);

    // The task reads the first line too, and its channel count is not the cube's.
    const LogRead first = ReadLog(lines, QntReader::kTask, "\r\n", {512, 512, 12343});
    ASSERT_TRUE(first.error);
    EXPECT_EQ(first.error->line2, "Line \"Number of channels\" doesn't fit with expected...");
    lines[0] = "QNT acquisition log, IPCS";
    const LogRead task = ReadLog(lines, QntReader::kTask, "\r\n", {512, 512, 12343});
    ASSERT_FALSE(task.error) << task.error->line2;
    EXPECT_EQ(task.log.channels, 12343);
    EXPECT_EQ(task.log.acquisitions.size(), 7u);
    EXPECT_EQ(task.log.Find(2, 3), nullptr);

    // Without a "==========" block the scan passes over the first line after the dashes,
    // whatever it is; the task finds acquisition lines anywhere.
    std::vector<std::string> bare = GoodLog();
    // Takes out the "==========" line and the column titles, so that the first line after the
    // dashes is the acquisition of channel 1, cycle 1. The scan loses that one and the one placed
    // in the header, giving 6; the task finds all 8.
    bare.erase(bare.begin() + 8, bare.begin() + 10);
    bare.insert(bare.begin() + 1, Acquisition(3, 3, 7));
    EXPECT_EQ(ReadLog(bare, QntReader::kScan).log.acquisitions.size(), 6u);
    EXPECT_EQ(ReadLog(bare, QntReader::kScan).log.Find(1, 1), nullptr);
    EXPECT_EQ(ReadLog(bare, QntReader::kTask).log.acquisitions.size(), 8u);
    EXPECT_EQ(ReadLog(bare, QntReader::kTask).log.Find(3, 3)->recordedFrames, 7);
}

TEST(QntLog, ScanRefusals) {
    const char* format = "Error reading the data format in the QNT file";
    std::vector<std::string> bytes = GoodLog();
    bytes[4] = "Data format :16";
    std::vector<std::string> name = GoodLog();
    name[3] = "File names : OBSA0101.QNAX";
    std::vector<std::string> noName = GoodLog();
    noName.erase(noName.begin() + 3);
    const std::vector<std::string> good = GoodLog();
    const std::vector<std::string> endInBlock(good.begin(), good.begin() + 9);
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string line1, line2;
    } cases[] = {
        {"bytes", bytes, format, "Line \"Data bytes\" is wrong..."},
        {"file names", name, format, "Line \"File names\" is wrong..."},
        {"no file names", noName, "Error in QNT reference file", "Line  \"File names\" is absent..."},
        {"end in the ========== block", endInBlock, "Error reading the reference input QNT file", "<path>"},
        {"empty log", {}, "Error reading the reference input QNT file", "<path>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LogRead r = ReadLog(c.lines, QntReader::kScan);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->line1, c.line1);
        EXPECT_EQ(r.error->line2, c.line2);
    }
}

TEST(QntLog, QnaFileNames) {
    EXPECT_EQ(QnaFileName("OBSA", 2, 13), "OBSA0213.QNA");
    EXPECT_EQ(QnaFilePath("/data/run", "OBSA", 1, 3), "/data/run/OBSA0103.QNA");
    // An empty directory adds no slash, which would otherwise turn the name into a path from the
    // root.
    EXPECT_EQ(QnaFilePath("", "OBSA", 1, 3), "OBSA0103.QNA");
}

// ---- channel file ----

TEST(ChannelFile, WrittenAndReadBackByteForByte) {
    BoxTable table(3, 2);
    for (int& code : table.codes) code = kBoxSelected;
    // At takes the cycle first and the channel second, both from 1, unlike Find in the log. Codes
    // are stored cycle by cycle, so cycle 2, channel 1 of a 3-channel table is the fourth code,
    // the -1 below.
    table.At(2, 1) = kBoxUnselected;
    EXPECT_EQ(FormatChannelFile(table), "3\n2\n1\n1\n1\n-1\n1\n1\n");

    table.At(1, 2) = kBoxReplaced;
    table.At(1, 3) = 3;
    table.At(2, 3) = kBoxAbsent;
    TempDir dir;
    const std::string path = dir.file("qnw_temp_1.tmp");
    ASSERT_TRUE(WriteChannelFile(path, table));
    EXPECT_EQ(ReadAll(path), "3\n2\n1\n-2\n3\n-1\n1\n0\n");
    BoxTable read;
    ASSERT_EQ(ReadChannelFile(path, read), ChannelFileRead::kRead);
    EXPECT_EQ(read.channels, 3);
    EXPECT_EQ(read.cycles, 2);
    EXPECT_EQ(read.codes, table.codes);
    EXPECT_FALSE(WriteChannelFile(dir.file("no/such/dir.tmp"), table));
}

TEST(ChannelFile, RefusesWhatNoTableHolds) {
    // A code above 1 says how many boxes are integrated into one, so it cannot exceed channels
    // times cycles: 3 is refused in a table of 1 x 2. The counts -2 and -3 have a positive
    // product, so the product alone would not show them to be wrong.
    struct Case {
        const char* content;
        ChannelFileRead result;
    } cases[] = {
        {"2\n1\n2\n-2\n", ChannelFileRead::kRead},        // one box replacing the other
        {"1\n1\n1 and more", ChannelFileRead::kRead},     // after the last code: not read
        {"", ChannelFileRead::kBadContent},
        {"3\n", ChannelFileRead::kBadContent},
        {"3\n2\n1\n1\n1\n-1\n1\n", ChannelFileRead::kBadContent},  // a code short
        {"0\n1\n", ChannelFileRead::kBadContent},
        {"-2\n-3\n", ChannelFileRead::kBadContent},
        {"1\n1\n-3\n", ChannelFileRead::kBadContent},
        {"1\n2\n3\n1\n", ChannelFileRead::kBadContent},  // integrated more often than boxes exist
        {"1\n1\nx\n", ChannelFileRead::kBadContent},
        {"99999999999\n99999999999\n1\n", ChannelFileRead::kBadContent},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WriteAll(dir.file("c.tmp"), c.content);
        BoxTable table;
        EXPECT_EQ(ReadChannelFile(dir.file("c.tmp"), table), c.result);
        // A refused file must leave no codes behind, not even those read before the fault.
        if (c.result != ChannelFileRead::kRead) {
            EXPECT_TRUE(table.codes.empty());
        }
    }
    BoxTable table;
    EXPECT_EQ(ReadChannelFile(dir.file("absent.tmp"), table), ChannelFileRead::kCannotOpen);
}

TEST(ChannelFile, BoxCellsAndIntegrations) {
    struct Case {
        int code;
        const char* cell;
        int integrations;
    } cases[] = {{kBoxAbsent, "", 0}, {kBoxSelected, "7", 1}, {kBoxUnselected, "(7)", 0},
                 {kBoxReplaced, "R", 0}, {2, "+2", 2}, {3, "+3", 3}};
    // The number 7 shows only for a box standing for itself, in brackets when unselected. From 2
    // upwards the code is both the text after the plus sign and the number of integrations.
    for (const Case& c : cases) {
        EXPECT_EQ(BoxCellText(c.code, 7), c.cell);
        EXPECT_EQ(IntegrationsOf(c.code), c.integrations);
    }
}

TEST(ChannelFile, CreatedWithTheSmallestFreeNumber) {
    TempDir dir;
    WriteAll(dir.file("qnw_temp_1.tmp"), "kept");
    // Creating the empty file is what reserves the number: the second call finds 2 taken and goes
    // on to 3. A file already there keeps its content, and a directory that does not exist gives
    // an empty path.
    EXPECT_EQ(CreateChannelFile(dir.path().string()), dir.file("qnw_temp_2.tmp"));
    EXPECT_EQ(CreateChannelFile(dir.path().string()), dir.file("qnw_temp_3.tmp"));
    EXPECT_EQ(ReadAll(dir.file("qnw_temp_1.tmp")), "kept");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("qnw_temp_2.tmp")));
    EXPECT_EQ(std::filesystem::file_size(dir.file("qnw_temp_2.tmp")), 0u);
    EXPECT_EQ(CreateChannelFile(dir.file("absent")), "");
}

}  // namespace
}  // namespace qnw
