// F01: the extraction's rules on small hand-made runs and images, the task body on tiny
// images and on a synthetic lens array, and the dialog model with its settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "instruments/tiger_positions.h"
#include "nucleus/task_body.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/lens_array_images.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Marks a missing pixel in the run cases. It lies far below the threshold, so a finder that
// compared it like a normal pixel would close runs on it.
constexpr float kNull = -3.1e38f;
// Value that DrawTigerBox writes along a box's border; the expected image below is spelled out
// with it.
constexpr float kOutline = 1e16f;

// The part of a TigerRun that the finder tests compare. The consumed flag is left out, and the
// defaulted equality lets whole vectors be checked in one EXPECT_EQ.
struct RunBox {
    int start, end, row;
    bool operator==(const RunBox&) const = default;
};

std::vector<RunBox> Boxes(const std::vector<TigerRun>& runs) {
    std::vector<RunBox> boxes;
    for (const TigerRun& r : runs) boxes.push_back({r.start, r.end, r.row});
    return boxes;
}

// ---- runs ----

TEST(TigerRuns, OpenAtThresholdAndCloseAtTheFirstFaintPixelFourColumnsOn) {
    // A run opens at the first pixel at or above 50 and closes at the first non-null pixel below
    // 50 that lies at least 4 columns after its start; that faint pixel is its inclusive end. In
    // the first case the start is 0, columns 2 and 3 are faint but too early, and column 4 closes
    // it. In the null case the run from column 1 could close at 5, but that pixel is null, so it
    // closes at 6.
    struct Case {
        const char* what;
        std::vector<float> row;
        std::vector<RunBox> runs;
    } cases[] = {
        {"two bright pixels: closed 4 columns on", {100, 100, 0, 0, 0, 0, 0, 0}, {{0, 4, 3}}},
        {"a long streak closes at its first faint pixel", {0, 100, 100, 100, 100, 100, 100, 0, 0}, {{1, 7, 3}}},
        {"a pixel equal to the threshold opens and keeps open", {50, 50, 50, 50, 50, 49, 0}, {{0, 5, 3}}},
        {"null pixels change nothing", {kNull, 100, 100, kNull, kNull, kNull, 0, kNull, 100, 100, 100, 100, 0},
         {{1, 6, 3}, {8, 12, 3}}},
        {"two runs of one row", {100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 0}, {{0, 4, 3}, {5, 9, 3}}},
        {"a streak open at the right edge closes at the last column", {0, 0, 0, 0, 0, 100, 100}, {{5, 6, 3}}},
        {"nothing bright", {49, 0, kNull, 10}, {}},
    };
    for (const Case& c : cases) {
        std::vector<TigerRun> runs;
        // The row number 3 is just carried into the runs, which is why it is the last value in all
        // the expected boxes.
        FindTigerRuns(c.row, 3, 50.0f, runs);
        EXPECT_EQ(Boxes(runs), c.runs) << c.what;
    }
}

// ---- chaining ----

struct Box {
    // Bounds of a spectrum, both ends inclusive, without its run list and remaining flag.
    int xmin, xmax, ymin, ymax;
    bool operator==(const Box&) const = default;
};

// Takes the runs by value because chaining marks and widens them in place, and the case table must
// stay as written.
std::vector<Box> Chain(std::vector<TigerRun> runs, int width) {
    std::vector<Box> boxes;
    for (const TigerSpectrum& s : ChainTigerRuns(runs, width))
        boxes.push_back({s.xmin, s.xmax, s.ymin, s.ymax});
    // Chaining has to use up all the runs, including those that merely widened another one. A run
    // left unmarked would mean a streak that belongs to no spectrum.
    for (const TigerRun& r : runs) EXPECT_TRUE(r.consumed);
    return boxes;
}

TEST(TigerChaining, RunsOfNeighbouringRowsMakeOneSpectrum) {
    // Runs chain when they lie in adjacent rows and share at least one column, ends included:
    // 10..26 and 26..40 meet at column 26, whereas 0..9 and 10..20 do not. The height limit beats
    // overlap, so with width 2 the third stacked run starts a spectrum of its own. Spectra are
    // expected in the order of their first runs.
    struct Case {
        const char* what;
        std::vector<TigerRun> runs;
        int width;
        std::vector<Box> spectra;
    } cases[] = {
        {"overlapping runs of three rows", {{10, 26, 4}, {11, 27, 5}, {9, 25, 6}}, 5, {{9, 27, 4, 6}}},
        {"touching ends overlap", {{10, 26, 4}, {26, 40, 5}}, 5, {{10, 40, 4, 5}}},
        {"a run two rows below starts a new spectrum", {{10, 26, 4}, {10, 26, 6}}, 5,
         {{10, 26, 4, 4}, {10, 26, 6, 6}}},
        {"runs entirely left or right are not chained",
         {{10, 20, 4}, {0, 9, 5}, {21, 30, 5}}, 5,
         {{10, 20, 4, 4}, {0, 9, 5, 5}, {21, 30, 5, 5}}},
        {"two lenses of one row stay apart", {{0, 16, 2}, {24, 40, 2}, {0, 16, 3}, {24, 40, 3}}, 5,
         {{0, 16, 2, 3}, {24, 40, 2, 3}}},
        {"at most width runs", {{0, 10, 0}, {0, 10, 1}, {0, 10, 2}}, 2, {{0, 10, 0, 1}, {0, 10, 2, 2}}},
        // Run 1 of row 0 overlaps the chained run of row 1 but not run 0: it widens run 0.
        {"an unchained run of the row above widens the run before",
         {{0, 6, 0}, {10, 16, 0}, {4, 12, 1}}, 5, {{0, 16, 0, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Chain(c.runs, c.width), c.spectra) << c.what;
}

TEST(TigerChaining, WideningChangesTheEarlierRunItself) {
    // Run 2 covers 4..12 and so meets both runs of row 0. Run 0 takes it into its chain first; run
    // 1 (10..16) is then absorbed by stretching run 0 from 0..6 to 0..16.
    std::vector<TigerRun> runs = {{0, 6, 0}, {10, 16, 0}, {4, 12, 1}};
    const std::vector<TigerSpectrum> spectra = ChainTigerRuns(runs, 5);
    ASSERT_EQ(spectra.size(), 1u);
    // The absorbed run 1 has no entry of its own in the list; its columns survive through the new
    // end of run 0.
    EXPECT_EQ(spectra[0].runs, (std::vector<std::size_t>{0, 2}));
    // The change must show in the caller's vector, since spectra hold indices into it and not
    // copies of the runs.
    EXPECT_EQ(runs[0].start, 0);
    EXPECT_EQ(runs[0].end, 16);
}

// ---- size and lattice ----

TEST(TigerSizeTest, KeepsSpectraWithinTheLimits) {
    // Lengths and heights are measured as max minus min, not as pixel counts. A box 0..10
    // therefore has length 10 and just meets lmini=10, although it covers 11 columns, and rows
    // 0..2 just meet wmini=2.
    struct Case {
        int xmin, xmax, ymin, ymax;
        bool kept;
    } cases[] = {
        {0, 10, 0, 2, true},    // exactly lmini long and wmini high, below length
        {0, 9, 0, 2, false},    // too short
        {0, 10, 0, 1, false},   // too low
        {0, 20, 0, 3, true},    // exactly length
        {0, 21, 0, 3, false},   // too long
    };
    std::vector<TigerSpectrum> spectra;
    for (const Case& c : cases) {
        TigerSpectrum s;
        s.xmin = c.xmin, s.xmax = c.xmax, s.ymin = c.ymin, s.ymax = c.ymax;
        spectra.push_back(s);
    }
    // The arguments after the spectra are length 20, lmini 10 and wmini 2. The return value is the
    // number eliminated; such spectra stay in the vector with remaining set to false, so indices
    // keep matching the case table.
    EXPECT_EQ(ApplyTigerSizeTest(spectra, 20, 10, 2), 3);
    for (std::size_t k = 0; k < spectra.size(); ++k) EXPECT_EQ(spectra[k].remaining, cases[k].kept) << k;
    // With no lower limits and a large length every spectrum stays.
    for (TigerSpectrum& s : spectra) s.remaining = true;
    // The flags were set back to true just before, so this result does not depend on the first
    // call.
    EXPECT_EQ(ApplyTigerSizeTest(spectra, 100000, 0, 0), 0);
}

TEST(TigerLattice, ANodeInsideTheWidenedBoxKeepsTheSpectrum) {
    // Node (i, j) at (100 + 24 i + 8 j, 50.25 + 0.5 i + 6 j): (1, 2) at (140, 62.75),
    // (1, 3) at (148, 68.75).
    const TigerLattice g{100.0f, 50.25f, 24.0f, 0.5f, 8.0f, 6.0f};
    // The margin widens the box in rows but not in columns. For the box 140..150, 64..66 with
    // margin 2, the rows become 62..68, which takes in node (1, 2) at 62.75 but not node (1, 3) at
    // 68.75. With margin 3 they reach 69 and (1, 3) counts. The last case has node (300, 100) at
    // (8100, 800.25), so a search over a few nodes around the reference would miss it.
    struct Case {
        const char* what;
        int xmin, xmax, ymin, ymax, halfWidth;
        bool found;
    } cases[] = {
        {"the reference itself", 92, 108, 49, 51, 2, true},
        {"node (1, 2) on the first column, 1.25 rows above", 140, 150, 64, 66, 2, true},
        {"node (1, 2) on the last column", 130, 140, 64, 66, 2, true},
        {"node (1, 2) one column left, (1, 3) 0.75 row below the margin", 141, 150, 64, 66, 2, false},
        {"a wider margin reaches (1, 3)", 141, 150, 64, 66, 3, true},
        {"between two nodes of a row", 104, 120, 49, 51, 2, false},
        {"far from the reference: node (300, 100)", 8095, 8105, 799, 801, 2, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TigerNodeInBox(g, c.xmin, c.xmax, c.ymin, c.ymax, c.halfWidth), c.found) << c.what;
}

TEST(TigerLattice, ZeroOrParallelVectorsSpanNoLattice) {
    // The cross product dxh*dyv - dyh*dxv tells the cases apart: here it is 24*6 - 0.5*8 = 140. In
    // the next line it is -48, so a negative orientation is accepted too.
    EXPECT_TRUE(TigerLatticeUsable(24, 0.5f, 8, 6));
    EXPECT_TRUE(TigerLatticeUsable(0, 6, 8, 0));
    EXPECT_FALSE(TigerLatticeUsable(0, 0, 8, 6));
    EXPECT_FALSE(TigerLatticeUsable(24, 0.5f, 0, 0));
    // Neither vector is zero, yet 24*3 - 6*12 = 0: the first is twice the second, and all nodes
    // would fall on one line.
    EXPECT_FALSE(TigerLatticeUsable(24, 6, 12, 3));  // parallel
    EXPECT_FALSE(TigerLatticeUsable(0, 0, 0, 0));
}

// ---- heights ----

TEST(TigerHeights, HistogramLinesAndNormalHeight) {
    // Entry k of the counts stands for a height of k + 1 rows. The total is passed separately, so
    // 2 of 3 gives 66.7%.
    EXPECT_EQ(TigerHeightLines({0, 2, 1}, 3, ""),
              (std::vector<std::string>{"Nb spectra of width 1 pixels : 0  (0.0%)",
                                        "Nb spectra of width 2 pixels : 2  (66.7%)",
                                        "Nb spectra of width 3 pixels : 1  (33.3%)"}));
    // No spectrum left: every share 0.0, never a division by zero.
    EXPECT_EQ(TigerHeightLines({0, 0}, 0, "FINAL : "),
              (std::vector<std::string>{"FINAL : Nb spectra of width 1 pixels : 0  (0.0%)",
                                        "FINAL : Nb spectra of width 2 pixels : 0  (0.0%)"}));
    // The normal height is the commonest height plus one, capped at width. Entry k again means k +
    // 1 rows: in {0, 3, 3, 0} heights 2 and 3 tie, 2 wins and the result is 3. When all counts are
    // zero the first entry stands, height 1, which gives 2.
    struct Case {
        std::vector<int> counts;
        int width, height;
    } cases[] = {
        {{0, 2, 1}, 3, 3},        // commonest 2 -> 3
        {{0, 0, 5, 2, 0}, 5, 4},  // commonest 3 -> 4
        {{0, 3, 3, 0}, 4, 3},     // equal shares: the smaller height
        {{0, 0, 4}, 3, 3},        // never above width
        {{0, 0, 0}, 3, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(TigerNormalHeight(c.counts, c.width), c.height);
}

TEST(TigerHeights, WindowOfHRowsAroundThePeak) {
    // lo and hi are row offsets from the peak row, and k0 is the index of the peak in the
    // reference's profile. All the cases come to lo = -k0 and hi = height - 1 - k0: height 5 with
    // its peak at index 1 gives -1..3. Applied to another spectrum, the same offsets put its peak
    // at the same place within the window.
    struct Case {
        const char* what;
        int height, k0;
        std::vector<double> profile;
        int lo, hi;
    } cases[] = {
        {"even: the reference's own rows", 4, 1, {5, 9, 4, 2}, -1, 2},
        {"even, peak on the first row", 4, 0, {9, 5, 4, 2}, 0, 3},
        {"even, peak on the last row", 2, 1, {5, 9}, -1, 0},
        {"odd, peak in the middle: centred", 3, 1, {4, 9, 5}, -1, 1},
        {"odd, peak on the first row: H rows, not 1", 3, 0, {9, 4, 2}, 0, 2},
        {"odd, peak on the last row: H rows, not 2H-1", 5, 4, {1, 2, 3, 4, 9}, -4, 0},
        {"odd, peak off the middle", 5, 1, {4, 9, 5, 3, 1}, -1, 3},
        {"one row", 1, 0, {9}, 0, 0},
    };
    for (const Case& c : cases) {
        const TigerWindow w = TigerHeightWindow(c.height, c.k0, c.profile);
        EXPECT_EQ(w.lo, c.lo) << c.what;
        EXPECT_EQ(w.hi, c.hi) << c.what;
        // Both ends belong to the window, hence the + 1. This guards the height itself, which an
        // odd height with an off-centre peak would most easily upset.
        EXPECT_EQ(w.hi - w.lo + 1, c.height) << c.what;
    }
}

TEST(TigerOutputs, BoxOutlineAndPositionLine) {
    // Six columns by four rows, stored row by row. The box has columns 1..4 and rows 1..3, both
    // ends included; the pixels inside the border must keep their values.
    std::vector<float> image(6 * 4, 1.0f);
    DrawTigerBox(image, 6, 4, 1, 4, 1, 3);
    const float o = kOutline;
    EXPECT_EQ(image, (std::vector<float>{1, 1, 1, 1, 1, 1,  //
                                         1, o, o, o, o, 1,  //
                                         1, o, 1, 1, o, 1,  //
                                         1, o, o, o, o, 1}));
    TigerSpectrum s;
    s.xmin = 0, s.xmax = 9, s.ymin = 4, s.ymax = 6;
    // The line gives xmin, ymin, xmax, ymax in that order, each raised by 1 from the 0-based box.
    EXPECT_EQ(TigerPositionLine(s), "1 5 10 7\n");
}

// ---- task body on tiny images ----

class TigerPosTask : public test::TaskTest {
protected:
    // The images of this fixture have 24 columns and 12 rows. The 12 matters beyond storage, as it
    // is the upper limit for the width key in the refusal test.
    TigerPosTask() : TaskTest(24, 12, 1, {{"TIGER_POS", RunTigerPos}}) {}

    // Builds a complete statement with the geometry off. The extra text goes after the default
    // keys and before the closing semicolon, so a key repeated there overrides its default. Width
    // and geo are parameters because several tests vary them.
    std::string Statement(const std::string& extra = "", int width = 5, int geo = 0) {
        return "TIGER_POS fcont=" + F("c.QN2") + " fverif=" + F("v.QN2") + " fpos=" + F("p.TXT") +
               " fverif2=" + F("v2.QN2") + " felimin=" + F("e.QN2") +
               " threshold=50 length=30 width=" + std::to_string(width) +
               " lmini=4 wmini=0 yc=1 xc=1 dxh=0 dyh=0 dxv=0 dyv=0 mode=0 geo=" +
               std::to_string(geo) + extra + " ;";
    }

    // Three spectra: B of 2 rows at the top, A of 3 rows in columns 0..8 and rows 4..6
    // (peak in its middle), C of 2 rows below.
    std::vector<float> ThreeSpectra() {
        // The background of 1 is well under the threshold of 50, so the filled blocks alone can
        // open runs.
        std::vector<float> v(24 * 12, 1.0f);
        // Fills columns x1..x2 of one row, ends included. A run found there ends at x2 + 1, the
        // first faint pixel, since the blocks are longer than 4 columns.
        auto fill = [&v](int x1, int x2, int y, float level) {
            for (int x = x1; x <= x2; ++x) v[static_cast<std::size_t>(y * 24 + x)] = level;
        };
        // The brightest row is the first one of this block, so a window that keeps a row above the
        // peak would start at row -1.
        fill(12, 19, 0, 300), fill(12, 19, 1, 200);
        fill(0, 8, 4, 100), fill(0, 8, 5, 400), fill(0, 8, 6, 150);
        // The peak is again the first row, but there is room above it: a window of offsets -1..1
        // around row 8 covers rows 7..9.
        fill(12, 19, 8, 500), fill(12, 19, 9, 90);
        return v;
    }
};

TEST_F(TigerPosTask, WritesPositionsBooksAndControlImages) {
    const std::vector<float> image = ThreeSpectra();
    WriteImage(F("c.QN2"), image);
    // Height 2 is the commonest, so the normal height is 2 + 1 = 3. A has that height with its
    // peak at index 1, which sets the offsets -1..1. B, with its peak in row 0, would cover -1..1
    // and is cut to 0..1; C becomes 7..9.
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    // Heights 2, 3, 2: normalised to 3 rows around each peak, the reference A unchanged,
    // B held inside the image. 1-based, in the order found.
    EXPECT_EQ(test::ReadAll(F("p.TXT")), "13 1 21 2\n1 5 10 7\n13 8 21 10\n");
    const std::string book = Book();
    // The FINAL shares are counted after normalization: B was cut to 2 rows, which leaves 1 of 3
    // at height 2 and 2 of 3 at height 3.
    for (const char* line :
         {"Reserving arrays...", "Nb of roughly extracted spectra : 3",
          "Nb of eliminated spectra (too small) : 0", "Nb of remaining extracted spectra : 3",
          "Nb of remaining final spectra : 3", "Nb spectra of width 2 pixels : 2  (66.7%)",
          "Nb spectra of width 3 pixels : 1  (33.3%)",
          "All the spectra are normalized to a height of 3 pixels",
          "FINAL : Nb spectra of width 2 pixels : 1  (33.3%)",
          "FINAL : Nb spectra of width 3 pixels : 2  (66.7%)", "Writing control images...",
          "Drawing positions...", "Storing positions...", "Correct end"})
        EXPECT_NE(book.find(line), std::string::npos) << line << "\n" << book;
    EXPECT_EQ(book.find("Computing positions..."), std::string::npos);

    // fverif: the boxes as found; fverif2: as normalised; felimin: a plain copy.
    std::vector<float> found = image, final = image;
    // The last columns are 20 and 9, not 19 and 8, because a run includes the faint pixel that
    // closes it. The first list has C at rows 8..9 as found, the second at 7..9 as normalized.
    for (auto [x1, x2, y1, y2] : {std::array{12, 20, 0, 1}, {0, 9, 4, 6}, {12, 20, 8, 9}})
        DrawTigerBox(found, 24, 12, x1, x2, y1, y2);
    for (auto [x1, x2, y1, y2] : {std::array{12, 20, 0, 1}, {0, 9, 4, 6}, {12, 20, 7, 9}})
        DrawTigerBox(final, 24, 12, x1, x2, y1, y2);
    EXPECT_EQ(ReadImage(F("v.QN2")), found);
    EXPECT_EQ(ReadImage(F("v2.QN2")), final);
    EXPECT_EQ(ReadImage(F("e.QN2")), image);
    // Nothing but the outputs is left beside them.
    int files = 0;
    // Counts the names that begin with p.TXT, so a temporary file named after the positions file
    // with a suffix would raise the count above 1.
    for (const auto& entry : std::filesystem::directory_iterator(F("")))
        files += entry.path().filename().string().rfind("p.TXT", 0) == 0;
    EXPECT_EQ(files, 1);
}

TEST_F(TigerPosTask, WithoutAnySpectrumOfTheNormalHeightTheWindowIsCentred) {
    // Two spectra of 3 rows, peaks in their middle rows: H is 4 and no spectrum has 4
    // rows. The windows keep the row above each peak.
    std::vector<float> v(24 * 12, 1.0f);
    // Rows 5 and 6 stay dark and keep the two blocks from chaining. Rows 3 and 8 are the brightest
    // of their blocks.
    for (int y : {2, 3, 4, 7, 8, 9})
        for (int x = 2; x <= 10; ++x) v[static_cast<std::size_t>(y * 24 + x)] = (y == 3 || y == 8) ? 400 : 100;
    WriteImage(F("c.QN2"), v);
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    EXPECT_NE(Book().find("All the spectra are normalized to a height of 4 pixels"), std::string::npos);
    // The window is offsets -1..2 around the peak. Peak row 3 gives rows 2..5, written 3..6 when
    // counted from 1, and peak row 8 gives 7..10, written 8..11. Columns 2..10 end at the faint
    // column 11, written 12.
    EXPECT_EQ(test::ReadAll(F("p.TXT")), "3 3 12 6\n3 8 12 11\n");
}

TEST_F(TigerPosTask, AnImageWithoutSpectraFailsAndKeepsTheOlderPositions) {
    WriteImage(F("c.QN2"), std::vector<float>(24 * 12, 1.0f));
    // An existing file shows whether the run touches the output before it knows that it has
    // something to write.
    test::WriteAll(F("p.TXT"), "old positions\n");
    ExpectFailure(Statement(), {"Nothing found: no spectrum", F("c.QN2"),
                                "Is the threshold above the spectra of the image ?"});
    EXPECT_EQ(test::ReadAll(F("p.TXT")), "old positions\n");
    // The counts must reach the book even though the run fails, so that the user can see at which
    // step the spectra were lost.
    EXPECT_NE(Book().find("Nb of remaining final spectra : 0"), std::string::npos) << Book();
}

TEST_F(TigerPosTask, RefusesBadInputBeforeWritingAnything) {
    WriteImage(F("c.QN2"), ThreeSpectra());
    test::WriteAll(F("p.TXT"), "old positions\n");
    // Widths 0 and 13 lie just outside the two ends of the accepted range for an image of 12 rows.
    ExpectFailure(Statement("", 0), {"Error in SPECTRUM MAXIMUM WIDTH input field", "width=0",
                                     "(must be from 1 to 12, the image height)"});
    ExpectFailure(Statement("", 13), {"Error in SPECTRUM MAXIMUM WIDTH input field", "width=13",
                                      "(must be from 1 to 12, the image height)"});
    // Parallel lattice vectors with the lattice test on (the later keys win).
    ExpectFailure(Statement(" dxh=24 dyh=6 dxv=12 dyv=3", 5, 1),
                  {"Error in the lens array geometry", "dxh=24.000 dyh=6.000 dxv=12.000 dyv=3.000",
                   "The two lattice vectors must be non zero and not parallel"});
    // Here both vectors are zero, as they are in the default statement. It is geo=1 that makes
    // them an error; with geo=0 the same zeros pass in the other tests.
    ExpectFailure(Statement(" dxh=0 dyh=0", 5, 1),
                  {"Error in the lens array geometry", "dxh=0.000 dyh=0.000 dxv=0.000 dyv=0.000",
                   "The two lattice vectors must be non zero and not parallel"});
    // Checked after all four refusals: none of them may have created the first control image.
    EXPECT_FALSE(std::filesystem::exists(F("v.QN2")));
    EXPECT_EQ(test::ReadAll(F("p.TXT")), "old positions\n");

    // Swaps the input name by writing a new head and appending the default statement from "
    // fverif=" onward, so the remaining keys stay the same.
    ExpectFailure("TIGER_POS fcont=" + F("none.QN2") + Statement().substr(Statement().find(" fverif=")),
                  {"Error opening the input 2D continuum data file", F("none.QN2"),
                   "Invalid name, invalid directory, file already open or incoherent dimensions ?"});
    const std::string badPos = Statement();
    const std::string missing = F("no/such/dir/p.TXT");
    // Only the positions path changes, to a directory that does not exist; the input image is
    // valid, so the failure must come from creating the output.
    ExpectFailure(std::string(badPos).replace(badPos.find(F("p.TXT")), F("p.TXT").size(), missing),
                  {"Error creating the TXT output positions file", missing,
                   "No such file or directory"});
    EXPECT_EQ(test::ReadAll(F("p.TXT")), "old positions\n");
}

TEST_F(TigerPosTask, FeliminIsRequired) {
    WriteImage(F("c.QN2"), ThreeSpectra());
    std::string statement = Statement();
    // Removes the key together with its value, measured as the key text plus the path, and leaves
    // the neighbouring keys intact.
    statement.erase(statement.find(" felimin="), std::string(" felimin=").size() + F("e.QN2").size());
    // The statement is attached and parsed without running the task body: a missing key must
    // already be refused by the parser.
    run_ = env_.Attach(0, statement);
    EXPECT_NE(ParseTaskStatement(*run_), 0);
}

// ---- the synthetic lens array ----

class TigerLensArray : public test::TaskTest {
protected:
    TigerLensArray() : TaskTest(256, 192, 1, {{"TIGER_POS", RunTigerPos}}) {}
};

TEST_F(TigerLensArray, FindsEveryLensOnceAndDropsTheShortAndTheOffLatticeOnes) {
    // The image and its list of streaks come from one generator, and the extraction keys and
    // expected positions are derived from the same object, so the expectations follow the image if
    // it changes.
    const test::LensArrayImage im = test::MakeLensArrayImage();
    WriteImage(F("c.QN2"), im.values);
    const std::string statement =
        "TIGER_POS fcont=" + F("c.QN2") + " fverif=" + F("v.QN2") + " fpos=" + F("p.TXT") +
        " fverif2=" + F("v2.QN2") + " felimin=" + F("e.QN2") + test::LensArrayExtractionKeys(im) +
        " ;";
    ASSERT_EQ(Run(statement), 0) << Errors().ErrorMessage;
    // Tallies the streaks by kind; each comparison adds 0 or 1.
    int lenses = 0, shorts = 0, offLattice = 0;
    for (const test::LensStreak& s : im.streaks) {
        lenses += s.kind == test::LensStreak::kLens;
        shorts += s.kind == test::LensStreak::kTooShort;
        offLattice += s.kind == test::LensStreak::kOffLattice;
    }
    // Makes sure the generated image really holds many lenses and both kinds of reject. Otherwise
    // the checks below could pass on an almost empty image.
    ASSERT_GT(lenses, 150);
    ASSERT_EQ(shorts, 3);
    ASSERT_EQ(offLattice, 3);
    // The book must account for all the streaks: each is found once, the short ones go in the size
    // test, the off-lattice ones in the geometry test, and the lenses remain. The 100.0% at height
    // 4 also says that no window was cut at an image edge.
    const std::string book = Book();
    for (const std::string& line :
         {Format("Nb of roughly extracted spectra : %d", static_cast<int>(im.streaks.size())),
          Format("Nb of eliminated spectra (too small) : %d", shorts),
          Format("Nb of eliminated spectra from lens array geometry : %d", offLattice),
          Format("Nb of remaining final spectra : %d", lenses),
          std::string("All the spectra are normalized to a height of 4 pixels"),
          Format("FINAL : Nb spectra of width 4 pixels : %d  (100.0%%)", lenses)})
        EXPECT_NE(book.find(line), std::string::npos) << line << "\n" << book;
    EXPECT_EQ(test::ReadAll(F("p.TXT")), test::LensArrayPositions(im));

    // felimin: the continuum with exactly the off-lattice boxes outlined.
    std::vector<float> eliminated = im.values;
    // Short streaks get no outline here, although they were eliminated too; only rejects of the
    // lattice test are drawn.
    for (const test::LensStreak& s : im.streaks)
        if (s.kind == test::LensStreak::kOffLattice)
            DrawTigerBox(eliminated, im.lx, im.ly, s.x1, s.xEnd, s.y1, s.y2);
    EXPECT_EQ(ReadImage(F("e.QN2")), eliminated);
}

// ---- dialog model ----

test::TempDir& Work() {
    // Created on the first call and then shared by the tests that call it, so they must use
    // different names inside it or rewrite what they read.
    static test::TempDir dir;
    return dir;
}

// Fields that ExecuteTigerPos accepts with the geometry off. The refusal tests each spoil a fresh
// copy, so the refusal they get can be put down to their own change.
TigerPosFields Accepted() {
    TigerPosFields f = TigerPosDefaults("/obs");
    f.fcont = "/obs/cont.QN2";
    f.editSeuil = "120";
    f.editLong = "40";
    // Assigning a char gives a one-character text, the same as typing 5 in the field.
    f.editWidth = '5';
    f.editLmini = "10";
    f.editWmini = '1';
    return f;
}

TEST(TigerPosModel, DefaultsAndStatementWithTheGeometryOff) {
    const TigerPosFields d = TigerPosDefaults("/obs");
    EXPECT_EQ(d.fverif, "/obs/TIGER_extracted.QN2");
    EXPECT_EQ(d.fverif2, "/obs/TIGER_selected.QN2");
    EXPECT_EQ(d.felimin, "/obs/TIGER_eliminated.QN2");
    EXPECT_EQ(d.fpos, "/obs/TIGER_pos.TXT");
    EXPECT_EQ(d.editX, "1");
    EXPECT_EQ(d.editY, "1");
    // The threshold has no default: an empty one is refused, so the user has to type it before the
    // statement can be built.
    EXPECT_EQ(d.editSeuil, "");
    EXPECT_FALSE(d.geo);

    TigerPosFields f = Accepted();
    // These texts would be refused with the geometry on. With it off they are not read, and the
    // statement carries 0.000 for the centre and both vectors.
    f.editX = "12.5";  // not used with the geometry off
    f.editDxH = "junk";
    const auto outcome = ExecuteTigerPos(f);
    ASSERT_TRUE(std::holds_alternative<TigerPosValues>(outcome)) << test::RefusalOf(outcome).line1;
    EXPECT_EQ(BuildTigerPosMacro(std::get<TigerPosValues>(outcome)),
              "TIGER_POS fcont=/obs/cont.QN2 fverif=/obs/TIGER_extracted.QN2 "
              "fpos=/obs/TIGER_pos.TXT fverif2=/obs/TIGER_selected.QN2 "
              "felimin=/obs/TIGER_eliminated.QN2 threshold=120           length=40 width=5 "
              "lmini=10 wmini=1 yc=0.000 xc=0.000 dxh=0.000 dyh=0.000 dxv=0.000 dyv=0.000 "
              "mode=0 geo=0 ;");
}

TEST(TigerPosModel, StatementWithTheGeometryOn) {
    TigerPosFields f = Accepted();
    f.geo = true;
    // The threshold is written as a number and not as typed, so 1.5e-3 becomes 0.0015. It is
    // padded with blanks to 13 characters, which explains the gap before length=.
    f.editSeuil = "1.5e-3";
    f.editX = "121";
    f.editY = "97.25";
    f.editDxH = "24", f.editDyH = "0.5", f.editDxV = '8', f.editDyV = '6';
    const auto outcome = ExecuteTigerPos(f);
    ASSERT_TRUE(std::holds_alternative<TigerPosValues>(outcome)) << test::RefusalOf(outcome).line1;
    const std::string statement = BuildTigerPosMacro(std::get<TigerPosValues>(outcome));
    EXPECT_NE(statement.find(" threshold=0.0015        length=40"), std::string::npos) << statement;
    // The Y centre is written before the X centre, the reverse of the field order, so this also
    // catches a swap of the two. Values have three decimals.
    EXPECT_NE(statement.find(" yc=97.250 xc=121.000 dxh=24.000 dyh=0.500 dxv=8.000 dyv=6.000 "
                             "mode=0 geo=1 ;"),
              std::string::npos)
        << statement;
}

TEST(TigerPosModel, RefusalsInOrder) {
    const std::string positive = "(must be positive non zero)";
    // Each entry changes an accepted set of fields through a plain function pointer, which a
    // lambda without captures converts to. The last entry has two faults, threshold and length,
    // and expects the threshold to be reported, which fixes the order of the checks.
    struct Case {
        const char* what;
        void (*change)(TigerPosFields&);
        DialogRefusal refusal;
    } cases[] = {
        {"no input", [](TigerPosFields& f) { f.fcont.clear(); }, {"Input or output data file is not known", "", ""}},
        {"no verification file", [](TigerPosFields& f) { f.fverif.clear(); }, {"Input or output data file is not known", "", ""}},
        {"blank in fcont", [](TigerPosFields& f) { f.fcont = "/obs/a b.QN2"; },
         {"SPACES are not allowed in file or directory names !", "/obs/a b.QN2", ""}},
        {"blank in fverif2", [](TigerPosFields& f) { f.fverif2 = "/my obs/s.QN2"; },
         {"SPACES are not allowed in file or directory names !", "/my obs/s.QN2", ""}},
        {"blank in felimin", [](TigerPosFields& f) { f.felimin = "/my obs/e.QN2"; },
         {"SPACES are not allowed in file or directory names !", "/my obs/e.QN2", ""}},
        {"blank in fpos", [](TigerPosFields& f) { f.fpos = "/my obs/p.TXT"; },
         {"SPACES are not allowed in file or directory names !", "/my obs/p.TXT", ""}},
        {"threshold", [](TigerPosFields& f) { f.editSeuil = 'x'; }, {"Error in THRESHOLD input field", "", ""}},
        {"length 0", [](TigerPosFields& f) { f.editLong = '0'; },
         {"Error in SPECTRUM MAXIMUM LENGTH input field", positive, ""}},
        {"width empty", [](TigerPosFields& f) { f.editWidth = ""; },
         {"Error in SPECTRUM MAXIMUM WIDTH input field", positive, ""}},
        {"lmini negative", [](TigerPosFields& f) { f.editLmini = "-1"; },
         {"Error in SPECTRUM MINIMUM LENGTH input field", positive, ""}},
        {"wmini", [](TigerPosFields& f) { f.editWmini = 'a'; },
         {"Error in SPECTRUM MINIMUM WIDTH input field", positive, ""}},
        {"threshold before length", [](TigerPosFields& f) { f.editSeuil = ""; f.editLong = '0'; },
         {"Error in THRESHOLD input field", "", ""}},
    };
    for (const Case& c : cases) {
        TigerPosFields f = Accepted();
        c.change(f);
        EXPECT_EQ(test::RefusalOf(ExecuteTigerPos(f)), c.refusal) << c.what;
    }
    // lmini and wmini may be 0.
    TigerPosFields zero = Accepted();
    zero.editLmini = zero.editWmini = '0';
    EXPECT_TRUE(std::holds_alternative<TigerPosValues>(ExecuteTigerPos(zero)));
}

TEST(TigerPosModel, GeometryRefusalsInOrder) {
    const std::string positive = "(must be positive non zero)";
    // Later fields are left empty on purpose: they are faulty too, so the refusal must name the
    // first bad field in the order X, Y, DX1, DY1, DX2, DY2. A 0 is accepted for the centre. The
    // last two entries have readable numbers throughout and fail on the vectors as a pair: 24*3 -
    // 6*12 = 0, then a zero vector.
    struct Case {
        const char* x;
        const char* y;
        const char* dxh;
        const char* dyh;
        const char* dxv;
        const char* dyv;
        DialogRefusal refusal;
    } cases[] = {
        {"-1", "", "", "", "", "", {"Error in X CENTRAL POSITION input field", positive, ""}},
        {"0", "-0.5", "", "", "", "", {"Error in Y CENTRAL POSITION input field", positive, ""}},
        {"0", "0", "", "", "", "", {"Error in DX1 input field", positive, ""}},
        {"1", "1", "24", "?", "", "", {"Error in DY1 input field", positive, ""}},
        {"1", "1", "24", "0.5", "", "", {"Error in DX2 input field", positive, ""}},
        {"1", "1", "24", "0.5", "8", "", {"Error in DY2 input field", positive, ""}},
        {"1", "1", "24", "6", "12", "3",
         {"Error in DX1 DY1 DX2 DY2 input fields", "(the two vectors must be non zero and not parallel)", ""}},
        {"1", "1", "0", "0", "8", "6",
         {"Error in DX1 DY1 DX2 DY2 input fields", "(the two vectors must be non zero and not parallel)", ""}},
    };
    for (const Case& c : cases) {
        TigerPosFields f = Accepted();
        // Needed for these fields to be read at all; with the geometry off the same texts would
        // pass.
        f.geo = true;
        f.editX = c.x, f.editY = c.y, f.editDxH = c.dxh, f.editDyH = c.dyh, f.editDxV = c.dxv,
        f.editDyV = c.dyv;
        EXPECT_EQ(test::RefusalOf(ExecuteTigerPos(f)), c.refusal) << c.x << c.y << c.dxh << c.dyh << c.dxv << c.dyv;
    }
}

TEST(TigerPosSettings, WrittenAsTypedAndReadBackValueByValue) {
    TigerPosFields f = Accepted();
    f.editSeuil = "120";
    f.editX = "121";
    f.editY = "97.25";
    f.editDxH = "24", f.editDyH = "0.5", f.editDxV = '8', f.editDyV = '6';
    f.geo = true;
    const std::string dir = Work().path().string();
    ASSERT_TRUE(SaveTigerPosSettings(dir, f));
    // One value per line in a fixed order that the reader relies on: threshold, length, width,
    // lmini, wmini, centre X and Y, the four vector components, lens item, geo flag, then the
    // names with fverif2 and felimin before fpos.
    EXPECT_EQ(test::ReadAll(Work().file("TIGER_par1.tmp")),
              "120\n40\n5\n10\n1\n121\n97.25\n24\n0.5\n8\n6\n0\n1\n/obs/cont.QN2\n"
              "/obs/TIGER_extracted.QN2\n/obs/TIGER_selected.QN2\n/obs/TIGER_eliminated.QN2\n"
              "/obs/TIGER_pos.TXT\n\n");
    // Reading reformats the numbers: the threshold is padded to 13 characters, centre and vectors
    // get two decimals (121 becomes 121.00), and the sizes stay whole. The texts thus differ from
    // what was typed, so the last check compares the built statements instead.
    const TigerPosFields back = LoadTigerPosFields(dir);
    EXPECT_EQ(back.editSeuil, "120          ");
    EXPECT_EQ(back.editLong, "40");
    EXPECT_EQ(back.editWidth, "5");
    EXPECT_EQ(back.editLmini, "10");
    EXPECT_EQ(back.editWmini, "1");
    EXPECT_EQ(back.editX, "121.00");
    EXPECT_EQ(back.editY, "97.25");
    EXPECT_EQ(back.editDyH, "0.50");
    EXPECT_TRUE(back.geo);
    EXPECT_EQ(back.fcont, "/obs/cont.QN2");
    EXPECT_EQ(back.fpos, "/obs/TIGER_pos.TXT");
    // What was read executes to the same statement.
    EXPECT_EQ(BuildTigerPosMacro(std::get<TigerPosValues>(ExecuteTigerPos(back))),
              BuildTigerPosMacro(std::get<TigerPosValues>(ExecuteTigerPos(f))));
}

TEST(TigerPosSettings, FallBacks) {
    const TigerPosFields defaults = TigerPosDefaults("/obs");
    // Compares two sets of fields through their settings text, which covers names, numbers, lens
    // item and geo flag in one step.
    auto same = [](const TigerPosFields& a, const TigerPosFields& b) {
        return FormatTigerPosSettings(a) == FormatTigerPosSettings(b);
    };
    // No file, or one of the first five values unreadable: the defaults.
    EXPECT_TRUE(same(ParseTigerPosSettings(nullptr, defaults), defaults));
    // The directory does not exist, so loading must fall back to defaults built on that same
    // directory name.
    EXPECT_TRUE(same(LoadTigerPosFields(Work().file("nowhere")), TigerPosDefaults(Work().file("nowhere"))));
    // In turn: an empty file, a bad threshold, an empty lmini line, and a file that ends before
    // wmini. The readable values must not be kept either; the first five count together or not at
    // all.
    for (const std::string text : {"", "x\n40\n5\n10\n1\n", "120\n40\n5\n\n1\n", "120\n40\n5\n10\n"}) {
        EXPECT_TRUE(same(ParseTigerPosSettings(&text, defaults), defaults)) << text;
    }
    // Centre, lattice, lens item and geo unreadable: 0; names "(null)" or missing: kept.
    const std::string text = "7\n40\n5\n10\n1\n\nabc\n24\n\n\n\nz\nz\n/obs/c.QN2\n(null)\n";
    // By position, the empty sixth line is X, abc is Y, 24 is DX1, the next three empty lines are
    // the other components, and the two z lines are the lens item and geo. A bad value here costs
    // only itself: DX1 is still read as 24.00 and fcont is taken, while fverif is "(null)" and the
    // names after it are absent.
    const TigerPosFields f = ParseTigerPosSettings(&text, defaults);
    EXPECT_EQ(f.editSeuil, "7            ");
    EXPECT_EQ(f.editX, "0.00");
    EXPECT_EQ(f.editY, "0.00");
    EXPECT_EQ(f.editDxH, "24.00");
    EXPECT_EQ(f.editDyV, "0.00");
    EXPECT_EQ(f.lensItem, 0);
    EXPECT_FALSE(f.geo);
    EXPECT_EQ(f.fcont, "/obs/c.QN2");
    EXPECT_EQ(f.fverif, defaults.fverif);
    EXPECT_EQ(f.fpos, defaults.fpos);
}

TEST(TigerPosModel, FileButtonChecks) {
    // An empty result means the name is accepted. The extension is compared without regard to
    // case, so .qn2 passes.
    EXPECT_FALSE(CheckTigerImageName("/obs/a.qn2"));
    EXPECT_EQ(CheckTigerImageName("/obs/a.QN3")->line1, "The data output file must have .QN2 extension");
    EXPECT_FALSE(CheckTigerPositionsName("/obs/p.txt"));
    // The refused name is given back as the second line of the message.
    EXPECT_EQ(*CheckTigerPositionsName("/obs/p.dat"),
              (DialogRefusal{"The position output file must have .TXT extension", "/obs/p.dat", ""}));
}

}  // namespace
}  // namespace qnw
