// The null walk's cases for the bodies of fabryperot/ (tests/app/null_walk.h): each runs
// QNwT1 in batch mode on a tiny input, clean and with a null at one place, and finds every
// result that does not read that place as in the clean run, and a place left with no
// usable value unmeasured (null, the identity, or named in the book), never 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "common/usable_value.h"
#include "fabryperot/seeing_ops.h"
#include "nucleus/command_line_batch.h"
#include "tests/app/null_walk.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

// Each walk writes a small input, runs one macro and keeps its results as the reference, then
// overwrites the same input with nulls put in and runs the same macro again. The runs share one
// working directory and reuse the output names, so a result has to be read before the next run
// replaces it. Run gives the part of the book a macro added, while Values and Lines turn output
// files into numbers or text lines to compare. ExpectAsClean holds the two runs equal except at
// the places a walk excuses. FabryPerotNullWalk hands the walks out under their case names.
constexpr float kNull = kNullValue;

// The first n values of a data file (the host's byte order, as the tests write them).
std::vector<float> Values(const BatchWork& work, const std::string& name, std::size_t n) {
    // The result has n values whatever the file holds: a file shorter than n floats leaves them
    // all at 0. Callers can therefore index it freely, but its length does not tell them that the
    // file was short.
    const std::string bytes = ReadAll(work.File(name));
    std::vector<float> v(n);
    if (bytes.size() >= n * sizeof(float)) std::memcpy(v.data(), bytes.data(), n * sizeof(float));
    return v;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // The .QNS lines end in "\r\n", and getline takes only the '\n'. With the '\r' dropped
        // here, a caller comparing a line with QnsLine has to put "\r\n" back. A newline at the
        // very end of the text adds no empty last line, so a file of four ended lines gives four.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Runs the macro, which must end well; the book lines it added to the history.
std::string Run(const BatchWork& work, const std::string& macro) {
    // The book is read before the run because successive macros in one directory add to it;
    // without the earlier length, messages of a previous run would be found again and taken for
    // this one's.
    const std::string before = ReadAll(work.File("obs.QNL"));
    // ASSERT_EQ needs a function returning void, so a failed run is recorded here and the walk
    // goes on with whatever files are there.
    EXPECT_EQ(work.RunMacro(macro), kBatchExitEndOfFile) << macro << "\n" << work.ErrorOutput();
    const std::string after = ReadAll(work.File("obs.QNL"));
    // A book shorter than before cannot be the old one with lines added, so it is returned whole;
    // this also keeps substr from starting past the end, which would throw.
    return after.size() >= before.size() ? after.substr(before.size()) : after;
}

// Every value that does not read the null's place is the clean run's.
void ExpectAsClean(const std::vector<float>& clean, const std::vector<float>& got,
                   const std::function<bool(std::size_t)>& reads, const std::string& what) {
    // The sizes are checked first because the loop indexes got by clean's length. A failed ASSERT
    // leaves this helper only, not the walk that called it.
    ASSERT_EQ(got.size(), clean.size()) << what;
    for (std::size_t i = 0; i < clean.size(); ++i)
        if (!reads(i)) {
            // Equality is exact, with no tolerance: a result that does not read the null has no
            // reason to move even in its last bit. The index given to reads is the position in
            // file order, so each walk works out the pixel or channel from it.
            ASSERT_EQ(got[i], clean[i]) << what << " at " << i;
        }
}

// A cube of lx x ly x lz from value(x, y, k), in file order.
template <typename Value>
std::vector<float> MakeCube(int lx, int ly, int lz, Value&& value) {
    // The channel runs fastest, then x, then y. At computes positions for this same order, so the
    // two have to change together.
    std::vector<float> cube;
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x)
            for (int k = 0; k < lz; ++k) cube.push_back(value(x, y, k));
    return cube;
}

// Position of channel k of pixel (x, y), all counted from 0. With lx = 6 and lz = 6, place (1, 1,
// 2) is (1 * 6 + 1) * 6 + 2 = 44. The height is not needed.
std::size_t At(int lx, int lz, int x, int y, int k) {
    return (std::size_t(y) * std::size_t(lx) + std::size_t(x)) * std::size_t(lz) + std::size_t(k);
}

// ---- SUBSTRACT_OH: the sky of the zones ----
void WalkNightSky() {
    // One size serves for x, y and channels, which is why i % n below is the channel of value i.
    constexpr int n = 6;
    BatchWork work(n, n, n);
    WriteAll(work.File("z.QNZ"), "2 2 3 3\n");  // pixels 1..2
    // Every zone pixel has the same spectrum, 50, 55, 60 and so on, so the sky of a channel is the
    // same from three pixels as from four. The extra 100 makes channel 2 of pixel (4, 4) 160; it
    // lies outside the zone and must not enter the sky.
    const auto sky = [](int x, int y, int k) { return 50.0f + 5.0f * float(k) + (x == 4 && y == 4 && k == 2 ? 100.0f : 0.0f); };
    std::vector<float> cube = MakeCube(n, n, n, sky);
    const std::string macro = "SUBSTRACT_OH fin=in.QN3 fout=o.QN3 fzones=z.QNZ fbmp=OH.BMP ftxt=OH.TXT mode_ref=0 "
                              "nbpass=1 fact1=1.0 mode_cont=0 mode_prof=0 ;\n";
    WriteCubeFile(work.File("in.QN3"), n, n, n, cube);
    Run(work, macro);
    const std::vector<float> clean = Values(work, "o.QN3", cube.size());
    // One null in a zone pixel: the others measure the same sky.
    std::vector<float> one = cube;
    // Pixel (1, 1) is one of the four zone pixels; the other three still hold 60 in channel 2.
    one[At(n, n, 1, 1, 2)] = kNull;
    WriteCubeFile(work.File("in.QN3"), n, n, n, one);
    Run(work, macro);
    const std::vector<float> got = Values(work, "o.QN3", cube.size());
    ExpectAsClean(clean, got, [&](std::size_t i) { return i == At(n, n, 1, 1, 2); }, "one null");
    EXPECT_EQ(got[At(n, n, 1, 1, 2)], kNull);
    // Channel 2 null in every zone pixel: no sky known there, nothing taken off.
    std::vector<float> all = cube;
    // The loops cover exactly the zone's four pixels. Pixels outside it keep their values in
    // channel 2, but these may not stand in for the missing sky.
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x) all[At(n, n, x, y, 2)] = kNull;
    WriteCubeFile(work.File("in.QN3"), n, n, n, all);
    const std::string book = Run(work, macro);
    const std::vector<float> out = Values(work, "o.QN3", cube.size());
    // Channel 2 is excused here because its clean result had a sky taken off; the other five
    // channels still have theirs and must not move.
    ExpectAsClean(clean, out, [&](std::size_t i) { return i % n == 2; }, "channel without a value");
    // Channel 2 must come out as it went in: 60 at ordinary pixels, 160 at (4, 4) and null in the
    // zone. Comparing with the input checks all three at once.
    for (std::size_t i = 2; i < out.size(); i += n) EXPECT_EQ(out[i], all[i]) << i;
    // The book counts channels from 1, so index 2 is its channel #3.
    EXPECT_NE(book.find("channel #3: no value in the zones"), std::string::npos) << book;
}

// ---- SUBSTCONT: the zones' profile and the neighbourhoods ----
void WalkContinuum(bool inZones) {
    constexpr int n = 7;
    BatchWork work(n, n, n);
    WriteAll(work.File("z.QNZ"), "2 2 3 3\n");
    // All pixels share one spectrum, 120 to 192 in steps of 12. Leaving one pixel out therefore
    // changes neither the zones' profile nor a neighbourhood's level, and any change in the output
    // comes from the null itself.
    std::vector<float> cube = MakeCube(n, n, n, [](int, int, int k) { return 120.0f + 12.0f * float(k); });
    const std::string macro = "SUBSTCONT fin=in.QN3 fout=o.QN3 fzones=z.QNZ fbmp=S.BMP ftxt=S.TXT mode_ref=0 "
                              "mode_prof=0 pix=3 reject=0 mode=0 ;\n";
    WriteCubeFile(work.File("in.QN3"), n, n, n, cube);
    Run(work, macro);
    const std::vector<float> clean = Values(work, "o.QN3", cube.size());
    const std::string cleanText = ReadAll(work.File("S.TXT"));
    // Pixel (1, 1) is in the zone and tests the profile; pixel (5, 5) is outside zone pixels 1..2,
    // so the profile reads nothing of it and only the neighbourhoods can meet the null.
    const std::size_t place = inZones ? At(n, n, 1, 1, 3) : At(n, n, 5, 5, 3);
    std::vector<float> one = cube;
    one[place] = kNull;
    WriteCubeFile(work.File("in.QN3"), n, n, n, one);
    Run(work, macro);
    const std::vector<float> got = Values(work, "o.QN3", cube.size());
    ExpectAsClean(clean, got, [&](std::size_t i) { return i == place; }, "one null");
    EXPECT_EQ(got[place], kNull);
    // The profile's text must be the same in both cases: in the zone the three pixels left still
    // give 156 for channel 3, and outside it nothing was lost.
    EXPECT_EQ(ReadAll(work.File("S.TXT")), cleanText);
    // The rest empties a channel of the zone, which does not depend on the place chosen above, so
    // one of the two cases is enough to run it.
    if (!inZones) return;
    // Channel 3 null in every zone pixel: unmeasured, no ratio, nothing taken off.
    std::vector<float> all = cube;
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x) all[At(n, n, x, y, 3)] = kNull;
    WriteCubeFile(work.File("in.QN3"), n, n, n, all);
    Run(work, macro);
    const std::vector<float> out = Values(work, "o.QN3", cube.size());
    ExpectAsClean(clean, out, [&](std::size_t i) { return i % n == 3; }, "channel without a value");
    // With no profile value for channel 3, each pixel keeps its input there, 156 or, in the zone,
    // null.
    for (std::size_t i = 3; i < out.size(); i += n) EXPECT_EQ(out[i], all[i]) << i;
    std::vector<std::string> want = Lines(cleanText), text = Lines(ReadAll(work.File("S.TXT")));
    ASSERT_EQ(text.size(), want.size());
    EXPECT_EQ(text[3].substr(0, 8), "3 -30999") << text[3];
    // Once checked, the line is replaced by the clean one, so that one comparison covers all the
    // other lines.
    text[3] = want[3];
    EXPECT_EQ(text, want);
}

// ---- MONORV: the line of each pixel ----
void WalkLineMaps() {
    constexpr int lx = 4, ly = 3, lz = 24;
    BatchWork work(lx, ly, lz);
    work.WriteScannedLineParameters(lx, ly, lz);
    std::vector<float> cube;
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x) {
            std::vector<float> s(lz, 100.0f);
            // The centre moves 3.3 channels per pixel, so no two pixels have the same line and a
            // result taken from a neighbour would show. Pixel (2, 1), number 6, has its centre at
            // 4 + 3.3 * 6 = 23.8. From pixel 7 on the centre lies past the 24 channels, which
            // relies on the line being periodic.
            AddPeriodicGaussian(s, 4.0f + 3.3f * float(x + lx * y), 1000.0f, 2.0f);
            cube.insert(cube.end(), s.begin(), s.end());
        }
    const std::string macro = "MONORV fin=in.QN3 fmono=m.QN2 fcont=c.QN2 frv=v.QN2 fwidths=w.QN2 mode_emiss=0 "
                              "algorithm=1 chg_chnls=2 mode_cont=2 ;\n";
    // The four maps are joined whole, one after another, 12 values each. The remainder of an index
    // by 12 is then the pixel in whichever map it falls: pixel 6 is at 6, 18, 30 and 42.
    const auto maps = [&] {
        std::vector<float> all;
        for (const char* name : {"m.QN2", "c.QN2", "v.QN2", "w.QN2"}) {
            const std::vector<float> v = Values(work, name, lx * ly);
            all.insert(all.end(), v.begin(), v.end());
        }
        return all;
    };
    WriteCubeFile(work.File("in.QN3"), lx, ly, lz, cube);
    Run(work, macro);
    const std::vector<float> clean = maps();
    const std::size_t pixel = 1 * lx + 2;  // (2, 1)
    const auto readsPixel = [&](std::size_t i) { return i % (lx * ly) == pixel; };
    std::vector<float> one = cube;
    // Channel 20 is 3.8 channels below this pixel's line centre. The pixel's own four results may
    // move with it, so they are excused and only the other eleven pixels are held.
    one[pixel * lz + 20] = kNull;
    WriteCubeFile(work.File("in.QN3"), lx, ly, lz, one);
    Run(work, macro);
    ExpectAsClean(clean, maps(), readsPixel, "one null channel");
    std::vector<float> all = cube;
    for (int k = 0; k < lz; ++k) all[pixel * lz + std::size_t(k)] = kNull;
    WriteCubeFile(work.File("in.QN3"), lx, ly, lz, all);
    Run(work, macro);
    const std::vector<float> got = maps();
    ExpectAsClean(clean, got, readsPixel, "a pixel without a value");
    // With all 24 channels null there is nothing to measure, so all four maps must hold null at
    // this pixel, not just the velocity.
    for (int m = 0; m < 4; ++m) EXPECT_EQ(got[std::size_t(m) * lx * ly + pixel], kNull) << m;
}

// ---- SEEING: each channel's box ----
void WalkSeeing() {
    constexpr int n = 9, lz = 3;
    BatchWork work(n, n, lz);
    // A star of height 500 on a level of 10, its centre moving by 0.2 pixel in x per channel (4.2,
    // 4.4, 4.6), so the lines of two channels cannot be exchanged unnoticed.
    std::vector<float> cube = MakeCube(n, n, lz, [](int x, int y, int k) {
        const float dx = float(x) - 4.2f - 0.2f * float(k), dy = float(y) - 3.9f;
        return 10.0f + 500.0f * std::exp(-(dx * dx + dy * dy) / 3.0f);
    });
    const std::string macro = "SEEING fin=in.QN3 fseeing=s.QNS fbmp=s.BMP xc=5 yc=5 box=5 ;\n";
    WriteCubeFile(work.File("in.QN3"), n, n, lz, cube);
    Run(work, macro);
    const std::vector<std::string> clean = Lines(ReadAll(work.File("s.QNS")));
    // Three channels, a line each, and a fourth line for the caption.
    ASSERT_EQ(clean.size(), 4u);
    std::vector<float> one = cube;
    one[At(n, lz, 2, 2, 1)] = kNull;  // a corner of channel 2's box
    WriteCubeFile(work.File("in.QN3"), n, n, lz, one);
    Run(work, macro);
    std::vector<std::string> got = Lines(ReadAll(work.File("s.QNS")));
    ASSERT_EQ(got.size(), 4u);
    // Only the lines of channels 0 and 2 are held to the clean run; channel 1 has one pixel fewer
    // to measure from, so its line may differ.
    EXPECT_EQ(got[0], clean[0]);
    EXPECT_EQ(got[2], clean[2]);
    std::vector<float> all = cube;
    // The macro's box of 5 about (5, 5), counted from 1, is pixels 2..6 counted from 0. All 25 are
    // made null in channel 1, while the pixels around the box keep their values and must not be
    // used instead.
    for (int y = 2; y <= 6; ++y)
        for (int x = 2; x <= 6; ++x) all[At(n, lz, x, y, 1)] = kNull;
    WriteCubeFile(work.File("in.QN3"), n, n, lz, all);
    Run(work, macro);
    got = Lines(ReadAll(work.File("s.QNS")));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], clean[0]);
    EXPECT_EQ(got[2], clean[2]);
    // Nothing measured is written as 0, 0 and a null third value. The last argument is the channel
    // counted from 1.
    EXPECT_EQ(got[1] + "\r\n", QnsLine(0.0f, 0.0f, kNull, 2));
}

// ---- MIX_SEEING: the lines of one channel ----
void WalkMixSeeing() {
    BatchWork work(4, 4, 3);
    const auto write = [&](const std::string& name, std::vector<std::array<float, 3>> lines) {
        std::string bytes;
        for (std::size_t k = 0; k < lines.size(); ++k) bytes += QnsLine(lines[k][0], lines[k][1], lines[k][2], int(k) + 1);
        WriteAll(work.File(name), bytes + kQnsCaption);
    };
    const std::vector<std::array<float, 3>> a = {{{1, 2, 3}}, {{-1, 0.5f, 4}}, {{0.25f, 0, 5}}};
    const std::vector<std::array<float, 3>> b = {{{5, 6, 7}}, {{3, 1.5f, 8}}, {{4, 4, 1}}};
    const std::string macro = "MIX_SEEING f1=a.QNS fact1=1 f2=b.QNS fact2=3 fseeing=m.QNS fbmp=m.BMP ;\n";
    write("a.QNS", a);
    write("b.QNS", b);
    Run(work, macro);
    const std::vector<std::string> clean = Lines(ReadAll(work.File("m.QNS")));
    // A null in any one of the three columns has to put the whole line of a.QNS out of the mix, so
    // each column is tried on its own, starting from the intact lines.
    for (int column = 0; column < 3; ++column) {
        std::vector<std::array<float, 3>> held = a;
        held[1][std::size_t(column)] = kNull;
        write("a.QNS", held);
        Run(work, macro);
        const std::vector<std::string> got = Lines(ReadAll(work.File("m.QNS")));
        ASSERT_EQ(got.size(), clean.size());
        EXPECT_EQ(got[0], clean[0]);
        EXPECT_EQ(got[2], clean[2]);
        // With a's line out, the result is b's own line, 3, 1.5 and 8, and not a multiple of it:
        // the factor 3 must leave no trace when b is the only one left.
        EXPECT_EQ(got[1] + "\r\n", QnsLine(b[1][0], b[1][1], b[1][2], 2)) << column;
    }
    std::vector<std::array<float, 3>> none = b;
    none[1][0] = kNull;
    write("b.QNS", none);
    Run(work, macro);
    const std::vector<std::string> got = Lines(ReadAll(work.File("m.QNS")));
    EXPECT_EQ(got[1] + "\r\n", QnsLine(0.0f, 0.0f, kNull, 2));
}

// ---- CORRECT_SEEING: the kernel about each pixel ----
void WalkCorrectSeeing() {
    constexpr int n = 16, lz = 3;
    BatchWork work(n, n, lz);
    // The values jump between neighbours instead of varying smoothly, so a kernel that took in a
    // wrong or missing pixel would be seen in the result.
    std::vector<float> cube = MakeCube(n, n, lz, [](int x, int y, int k) { return float((x * 7 + y * 13 + k * 5) % 31); });
    WriteImageFile(work.File("ph.QN2"), n, n, std::vector<float>(n * n, 0.0f));
    std::string qns;
    // Every channel is given the width 1.0, below the seeing_max of 3 in the macro, and no shift,
    // so the channels differ only by their values.
    for (int k = 0; k < lz; ++k) qns += QnsLine(0.0f, 0.0f, 1.0f, k + 1);
    WriteAll(work.File("s.QNS"), qns + kQnsCaption);
    const std::string macro = "CORRECT_SEEING fin=in.QN3 fout=o.QN3 fseeing=s.QNS ph_prb=ph.QN2 oper=1 seeing_max=3 "
                              "interp=0 ;\n";
    WriteCubeFile(work.File("in.QN3"), n, n, lz, cube);
    Run(work, macro);
    const std::vector<float> clean = Values(work, "o.QN3", cube.size());
    std::vector<float> one = cube;
    one[At(n, lz, 3, 3, 1)] = kNull;
    WriteCubeFile(work.File("in.QN3"), n, n, lz, one);
    Run(work, macro);
    const std::vector<float> got = Values(work, "o.QN3", cube.size());
    ExpectAsClean(clean, got, [&](std::size_t i) {
        // This undoes At: index 154 gives k = 154 % 3 = 1, then 154 / 3 = 51, so x = 51 % 16 = 3
        // and y = 51 / 16 = 3. The null may reach 6 pixels each way in its own channel, here x and
        // y from 0 to 9; beyond that, and in channels 0 and 2, nothing may change.
        const int k = int(i % lz), x = int(i / lz % n), y = int(i / lz / n);
        return k == 1 && std::abs(x - 3) <= 6 && std::abs(y - 3) <= 6;
    }, "one null");
    EXPECT_NE(got[At(n, lz, 3, 3, 1)], kNull);  // the neighbours still measure the place
}

// ---- TUNE_INSTR: the cuts and the box ----
void WalkTune(int mode) {
    constexpr int lx = 24, ly = 8;
    BatchWork work(lx, ly, 1);
    std::vector<float> image(lx * ly);
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x) {
            // In mode 2 the peak is round, about (11.3, 3.6), for the box. Otherwise e stays 0 and
            // the image is a ridge with all its rows alike, so that a cut across it does not
            // depend on the row.
            const float d = float(x) - 11.3f, e = mode == 2 ? float(y) - 3.6f : 0.0f;
            image[std::size_t(y * lx + x)] = 5.0f + 100.0f * std::exp(-(d * d + e * e) / 6.0f);
        }
    const std::string macro = "TUNE_INSTR format=3 mode=" + std::to_string(mode) +
                              " line1=1 line2=8 col1=1 col2=24 f1=a.QN2 f2=b.QN2"
                              " f3=NONE f4=NONE f5=NONE f6=NONE f7=NONE f8=NONE f9=NONE f10=NONE f11=NONE f12=NONE"
                              " f13=NONE f14=NONE f15=NONE ;\n";
    // Keeps the book lines that hold a measure and drops what stands before "measure #", so only
    // the measure's own text is compared between runs.
    const auto measures = [](const std::string& book) {
        std::vector<std::string> m;
        for (const std::string& line : Lines(book)) {
            const std::size_t at = line.find("measure #");
            if (at != std::string::npos) m.push_back(line.substr(at));
        }
        return m;
    };
    WriteImageFile(work.File("a.QN2"), lx, ly, image);
    WriteImageFile(work.File("b.QN2"), lx, ly, image);
    const std::vector<std::string> clean = measures(Run(work, macro));
    // One measure for each of the two files; both hold the same image. Only a.QN2 is changed from
    // here on, and b.QN2 shows that the other file's measure is left alone.
    ASSERT_EQ(clean.size(), 2u);
    std::vector<float> one = image;
    // At column 1 the peak adds only about 0.000002 to the level of 5, so losing this pixel must
    // not change the measure as printed.
    one[std::size_t(2 * lx + 1)] = kNull;  // the foot of the peak
    WriteImageFile(work.File("a.QN2"), lx, ly, one);
    EXPECT_EQ(measures(Run(work, macro)), clean);
    WriteImageFile(work.File("a.QN2"), lx, ly, std::vector<float>(lx * ly, kNull));
    const std::string book = Run(work, macro);
    const std::vector<std::string> got = measures(book);
    EXPECT_NE(book.find("File #01: no width measured"), std::string::npos) << book;
    // b's measure is searched for and not taken by position, because the number of lines before it
    // depends on what is written for the file without a value.
    EXPECT_NE(std::find(got.begin(), got.end(), clean[1]), got.end());
}

// ---- ROUGH_PHOTOM: each channel's level in the zones ----
void WalkRoughPhotom() {
    constexpr int n = 6, lz = 4;
    BatchWork work(n, n, lz);
    WriteAll(work.File("z.QNZ"), "2 2 3 3\n");
    // Each channel is flat, at 10, 20, 30 and 40, so its level in the zone is the same from three
    // pixels as from four and the photometry file must not change with one null.
    std::vector<float> cube = MakeCube(n, n, lz, [](int, int, int k) { return 10.0f * float(k + 1); });
    const std::string macro = "ROUGH_PHOTOM fin=in.QN3 fzones=z.QNZ fphotom=p.QNX mode_ref=0 fbmp=r.BMP bkgd=0 min=0 "
                              "max=1000 ;\n";
    WriteCubeFile(work.File("in.QN3"), n, n, lz, cube);
    Run(work, macro);
    const std::vector<std::string> clean = Lines(ReadAll(work.File("p.QNX")));
    std::vector<float> one = cube;
    one[At(n, lz, 1, 2, 2)] = kNull;
    WriteCubeFile(work.File("in.QN3"), n, n, lz, one);
    Run(work, macro);
    EXPECT_EQ(Lines(ReadAll(work.File("p.QNX"))), clean);
    std::vector<float> all = cube;
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 2; ++x) all[At(n, lz, x, y, 2)] = kNull;
    WriteCubeFile(work.File("in.QN3"), n, n, lz, all);
    const std::string book = Run(work, macro);
    std::vector<std::string> got = Lines(ReadAll(work.File("p.QNX")));
    ASSERT_EQ(got.size(), clean.size());
    for (std::size_t k = 0; k < got.size(); ++k)
        if (k != 2) {
            EXPECT_EQ(got[k], clean[k]) << k;
        }
    // Index 2 is channel #3 in the book. A channel without a level gets A=1 B=0, which leaves
    // values as they are; a level of 0 would have given it a false correction.
    EXPECT_NE(book.find("Channel #3 has no value in the zones: A=1 B=0"), std::string::npos) << book;
}

// ---- CORREL_OH: the sky profile and each channel's fit ----
void WalkCorrelOH() {
    constexpr int n = 8, lz = 6;
    BatchWork work(n, n, lz);
    WriteAll(work.File("z.QNZ"), "1 1 8 8\n");
    const float profile[lz] = {10, 30, 80, 45, 20, 12};
    std::vector<float> cube = MakeCube(n, n, lz, [&](int x, int y, int k) {
        // The gain runs from 1.0 to 1.9 over the pixels and a small offset of 0, 0.5 or 1 is
        // added, so each channel's fit has points spread along the profile and not all at one
        // abscissa.
        return (1.0f + 0.1f * float(x) + 0.05f * float(y * y % 7)) * profile[k] + 0.5f * float((x + 2 * y) % 3);
    });
    std::vector<float> phase(n * n);
    // The phase grows from 0 at pixel (0, 0) to 0.56 at (7, 7), and is 0.35 at pixel (4, 5), where
    // the null is put.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) phase[std::size_t(y * n + x)] = 0.05f * float(x) + 0.03f * float(y);
    WriteImageFile(work.File("ph.QN2"), n, n, phase);
    const std::string macro = "CORREL_OH fin=in.QN3 ph_prb=ph.QN2 fzones=z.QNZ fphotom=p.QNX mode_ref=0 "
                              "control_bmp=0 bkgd=0 high=1 beam=1 phase_corr=0 ;\n";
    WriteCubeFile(work.File("in.QN3"), n, n, lz, cube);
    Run(work, macro);
    const std::vector<std::string> clean = Lines(ReadAll(work.File("p.QNX")));
    // The first six lines are the channels' fits; the file may have more, so only a lower bound is
    // asked.
    ASSERT_GE(clean.size(), std::size_t(lz));
    // A null in channel 3 of one pixel: the fits of channels 0, 1 and 5 read nothing of it
    // (moved by less than a channel, the pixel's spectrum gives it to profile channels 2
    // and 3, and a fit reads the profile a channel below its own; the lowest channel, 0,
    // stays the lowest).
    std::vector<float> one = cube;
    one[At(n, lz, 4, 5, 3)] = kNull;
    WriteCubeFile(work.File("in.QN3"), n, n, lz, one);
    Run(work, macro);
    std::vector<std::string> got = Lines(ReadAll(work.File("p.QNX")));
    ASSERT_EQ(got.size(), clean.size());
    for (int k : {0, 1, 5}) EXPECT_EQ(got[std::size_t(k)], clean[std::size_t(k)]) << k;
    // Channel 3 null everywhere: no point, the identity line.
    std::vector<float> all = cube;
    // Starting at 3 and stepping by lz takes channel 3 of every pixel.
    for (std::size_t i = 3; i < all.size(); i += lz) all[i] = kNull;
    WriteCubeFile(work.File("in.QN3"), n, n, lz, all);
    Run(work, macro);
    got = Lines(ReadAll(work.File("p.QNX")));
    ASSERT_EQ(got.size(), clean.size());
    for (int k : {0, 1, 5}) EXPECT_EQ(got[std::size_t(k)], clean[std::size_t(k)]) << k;
    std::istringstream line(got[3]);
    // Both start at values or are read from the line; a line that cannot be read leaves a at 0,
    // which then fails the check for 1.
    float a = 0, b = 0;
    line >> a >> b;
    EXPECT_EQ(a, 1.0f) << got[3];
    EXPECT_EQ(b, 0.0f) << got[3];
}

// ---- PHASE: the channel sums, the ring profiles and the phase law ----
void WalkPhase(int what) {
    constexpr int lx = 80, ly = 64, lz = 24;
    BatchWork work(lx, ly, lz);
    work.WriteScannedLineParameters(lx, ly, lz);
    FabryPerotScene scene;
    scene.lx = lx, scene.ly = ly, scene.lz = lz;
    scene.rings = {40.4f, 31.7f, 2.0f, 0.01f};
    scene.lines.push_back({});
    const std::vector<float> cube = scene.Cube();
    const std::string macro =
        "PHASE fin=cal.QN3 ph_bru=bru.QN2 ph_prb=prb.QN2 cal_rv=rv.QN2 cal_sum=sum.QN2 xl1=6554.0 "
        "xc=41 yc=33 ellipt=1 center=0 p_pf=609 lmbd_p=6562.78 lmbd_cal=6598.95 "
        "lmbd_scancal=6598.95 lmbd_obj=6562.78 lmbd_scanobj=6562.78 minangle=0 maxangle=360 "
        "minradius=0 maxradius=99999 elliptCCD=0 algorithm=1 chg_chnls=2 ;\n";
    // Gives one line of the book from the given start up to its end. If the line is not there, the
    // result is an empty string.
    const auto line = [](const std::string& book, const std::string& start) {
        const std::size_t at = book.find(start);
        return at == std::string::npos ? std::string() : book.substr(at, book.find('\n', at) - at);
    };
    WriteCubeFile(work.File("cal.QN3"), lx, ly, lz, cube);
    const std::string cleanBook = Run(work, macro);
    const std::vector<float> sum = Values(work, "sum.QN2", lx * ly), bru = Values(work, "bru.QN2", lx * ly);
    // What = 0: one channel of a pixel away from the bands; 1: a whole pixel; 2: one
    // channel of a pixel in the band of rows through the centre.
    const int x = what == 2 ? 20 : 10, y = what == 2 ? 32 : 10;
    std::vector<float> held = cube;
    // A single null is put in channel 7, leaving 23 channels to sum; what = 1 takes all 24, so
    // that no sum is possible.
    for (int k = 0; k < lz; ++k)
        if (what == 1 || k == 7) held[At(lx, lz, x, y, k)] = kNull;
    WriteCubeFile(work.File("cal.QN3"), lx, ly, lz, held);
    const std::string book = Run(work, macro);
    const std::size_t pixel = std::size_t(y * lx + x);
    const auto readsPixel = [&](std::size_t i) { return i == pixel; };
    // Sums and rough phases are made pixel by pixel, so a null may touch only its own pixel in
    // both maps, even when it lies in the band used for the centre.
    ExpectAsClean(sum, Values(work, "sum.QN2", lx * ly), readsPixel, "channel sums");
    ExpectAsClean(bru, Values(work, "bru.QN2", lx * ly), readsPixel, "rough phases");
    const std::vector<float> sums = Values(work, "sum.QN2", lx * ly);
    if (what == 1) {
        EXPECT_EQ(sums[pixel], kNull);  // no channel: no sum, never 0
        EXPECT_EQ(Values(work, "bru.QN2", lx * ly)[pixel], kNull);
    } else {
        EXPECT_TRUE(IsUsableValue(sums[pixel]) && sums[pixel] > 0.0f) << sums[pixel];
    }
    // The centre and the law: the centre's rows and columns, and the bins, measure what
    // they hold.
    EXPECT_EQ(line(book, "Computed center of rings"), line(cleanBook, "Computed center of rings"));
    EXPECT_EQ(line(book, "Phase center ="), line(cleanBook, "Phase center ="));
}

}  // namespace

// An id may stand twice, as PHASE.channel_sum does for a single channel and for a whole pixel, and
// one walk may serve two ids, as WalkPhase(1) and WalkCorrelOH do. Changing such a walk therefore
// changes what both of its ids cover.
std::vector<NullWalkCase> FabryPerotNullWalk() {
    return {
        {"PHASE.channel_sum", [] { WalkPhase(0); }},
        {"PHASE.channel_sum", [] { WalkPhase(1); }},
        {"PHASE.ring_profiles", [] { WalkPhase(2); }},
        {"PHASE.phase_law", [] { WalkPhase(1); }},
        {"TUNE_INSTR.cross_section", [] { WalkTune(0); }},
        {"TUNE_INSTR.box", [] { WalkTune(2); }},
        {"SEEING.box", WalkSeeing},
        {"MIX_SEEING.mix", WalkMixSeeing},
        {"CORRECT_SEEING.kernel", WalkCorrectSeeing},
        {"SUBSTRACT_OH.zone_sky", WalkNightSky},
        {"SUBSTCONT.zone_profile", [] { WalkContinuum(true); }},
        {"SUBSTCONT.neighbourhood", [] { WalkContinuum(false); }},
        {"MONORV.line", WalkLineMaps},
        {"CORREL_OH.profile", WalkCorrelOH},
        {"CORREL_OH.fit", WalkCorrelOH},
        {"ROUGH_PHOTOM.zone_levels", WalkRoughPhotom},
    };
}

}  // namespace qnw::test
