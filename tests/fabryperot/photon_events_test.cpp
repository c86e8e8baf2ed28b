// Photon-event files byte by byte: where each layout puts an event, events outside the
// image, events cut between two reads or by the end of the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fabryperot/photon_events.h"
#include "tests/support/exposure_files.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

std::span<const unsigned char> Bytes(const std::string& s) {
    return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(PhotonEvents, EachLayoutPlacesItsEvent) {
    struct Case {
        int layout;
        std::string bytes;
        int lx, ly;
        std::size_t index;
    };
    const Case cases[] = {
        // Column 10, line 20 of a 256-wide image.
        {0, std::string{10, 20}, 256, 256, 256 * 20 + 10},
        // Line 0x0103 = 259, then column 0x0002, least significant byte first.
        {1, std::string{3, 1, 2, 0}, 300, 300, 300 * 259 + 2},
        // The same and a frame number that changes nothing.
        {2, std::string{3, 1, 2, 0, 7, 6, 5, 4}, 300, 300, 300 * 259 + 2},
        {1, std::string{'\xFF', 0, 0, 1}, 512, 512, 512 * 255 + 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        std::vector<float> image(std::size_t(c.lx) * std::size_t(c.ly), 0.0f);
        PhotonEventImage events(c.layout, c.lx, c.ly, image);
        events.Add(Bytes(c.bytes + c.bytes));
        EXPECT_EQ(events.Events(), 2);
        EXPECT_EQ(events.Outside(), 0);
        EXPECT_EQ(image[c.index], 2.0f);
        float total = 0;
        for (float v : image) total += v;
        EXPECT_EQ(total, 2.0f);
    }
    EXPECT_EQ(PhotonEventBytes(0), 2);
    EXPECT_EQ(PhotonEventBytes(1), 4);
    EXPECT_EQ(PhotonEventBytes(2), 8);
    EXPECT_EQ(PhotonEventBytes(3), 0);
}

TEST(PhotonEvents, EventsOutsideTheImageAreCountedAndLeftOut) {
    // A 256 x 256 camera read into 16 x 8: column 16 and line 8 lie outside, and so does a
    // pixel whose index alone would still fall inside the image (x 20 on line 0).
    std::vector<float> image(16 * 8, 0.0f);
    PhotonEventImage events(0, 16, 8, image);
    events.Add(Bytes(test::QnaEvent(0, 15, 7) + test::QnaEvent(0, 16, 0) +
                     test::QnaEvent(0, 0, 8) + test::QnaEvent(0, 20, 0) +
                     test::QnaEvent(0, 255, 255)));
    EXPECT_EQ(events.Events(), 5);
    EXPECT_EQ(events.Outside(), 4);
    EXPECT_EQ(image[7 * 16 + 15], 1.0f);
    EXPECT_EQ(image[4], 0.0f);
    // Layout 1 with coordinates far beyond any image.
    PhotonEventImage wide(1, 16, 8, image);
    wide.Add(Bytes(test::QnaEvent(1, 65535, 65535)));
    EXPECT_EQ(wide.Outside(), 1);
}

// A float counts by one only up to 2^24: the photons of a pixel beyond that are counted
// in a whole number and the pixel holds the nearest float of the count.
TEST(PhotonEvents, APixelCountsEveryPhotonBeyondTwoToThe24) {
    std::vector<float> image(4 * 3, 0.0f);
    PhotonEventImage events(0, 4, 3, image);
    std::string block;
    for (int i = 0; i < 4096; ++i) block += test::QnaEvent(0, 1, 2);
    for (int i = 0; i < 4096; ++i) events.Add(Bytes(block));
    for (int i = 0; i < 6; ++i) events.Add(Bytes(test::QnaEvent(0, 1, 2)));
    events.Add(Bytes(test::QnaEvent(0, 3, 0)));
    EXPECT_EQ(events.Events(), (std::int64_t{1} << 24) + 7);
    EXPECT_EQ(image[2 * 4 + 1], 16777222.0f);  // 2^24 + 6, a float
    EXPECT_EQ(image[3], 1.0f);
    // An odd count lies between two floats: the pixel holds the nearest one.
    events.Add(Bytes(test::QnaEvent(0, 1, 2)));
    events.Add(Bytes(test::QnaEvent(0, 1, 2)));
    events.Add(Bytes(test::QnaEvent(0, 1, 2)));
    EXPECT_EQ(image[2 * 4 + 1], 16777224.0f);  // 2^24 + 9 rounds to 2^24 + 8
}

TEST(PhotonEvents, AnEventMayStraddleTwoPieces) {
    const std::string all = test::QnaEvent(2, 1, 2, 9) + test::QnaEvent(2, 3, 0, 10) +
                            test::QnaEvent(2, 0, 1, 11);
    for (std::size_t cut : {std::size_t(1), std::size_t(7), std::size_t(8), std::size_t(13)}) {
        std::vector<float> image(4 * 3, 0.0f);
        PhotonEventImage events(2, 4, 3, image);
        // Three fragments: up to the cut, one byte, the rest.
        events.Add(Bytes(all.substr(0, cut)));
        events.Add(Bytes(all.substr(cut, 1)));
        events.Add(Bytes(all.substr(cut + 1)));
        EXPECT_EQ(events.Events(), 3) << cut;
        EXPECT_EQ(events.PendingBytes(), 0u);
        EXPECT_EQ(image[2 * 4 + 1], 1.0f);
        EXPECT_EQ(image[3], 1.0f);
        EXPECT_EQ(image[4], 1.0f);
    }
}

TEST(PhotonEvents, FileReadToItsEndAndACutLastEventIsLeftOut) {
    test::TempDir dir;
    const std::string path = dir.file("PREF0101.QNA");
    // More than one read block of events, and three bytes of a fourth event at the end.
    std::string bytes;
    const int n = 300000;
    for (int i = 0; i < n; ++i) bytes += test::QnaEvent(1, unsigned(i % 5), unsigned(i % 3));
    test::WriteAll(path, bytes + std::string(3, '\1'));
    std::vector<float> image(5 * 3, 0.0f);
    PhotonFileCounts counts;
    ASSERT_EQ(ReadPhotonEventFile(path, 1, 5, 3, image, counts), PhotonFileResult::kRead);
    EXPECT_EQ(counts.events, n);
    EXPECT_EQ(counts.outside, 0);
    EXPECT_EQ(counts.cutBytes, 3u);
    EXPECT_EQ(image[0], float(n / 15));  // i % 15 == 0 lands at (0, 0)

    EXPECT_EQ(ReadPhotonEventFile(dir.file("none.QNA"), 1, 5, 3, image, counts),
              PhotonFileResult::kCannotOpen);
    // A directory opens but cannot be read.
    EXPECT_EQ(ReadPhotonEventFile(dir.path().string(), 1, 5, 3, image, counts),
              PhotonFileResult::kReadError);
    int asked = 0;
    EXPECT_EQ(ReadPhotonEventFile(path, 1, 5, 3, image, counts, [&asked] { return ++asked > 1; }),
              PhotonFileResult::kStopped);
}

}  // namespace
}  // namespace qnw
