// B01-B04 task bodies on tiny cubes and images: what they write, what they report in
// their books and information files, and how they fail.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_table.h"
#include "common/text_utils.h"
#include "cubeops/channel_ops.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"
#include "tests/support/data_files.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vector_paths.h"

namespace qnw {
namespace {

constexpr int kLx = 3, kLy = 2, kLz = 4;
constexpr float N = kNullValue;

class ChannelTasks : public test::TaskTest {
protected:
    ChannelTasks()
        : TaskTest(kLx, kLy, kLz,
                   {{"SUM3D2D", RunSum3D2D},
                    {"EXTRACT3D2D", RunExtract3D2D},
                    {"INSERT2D3D", RunInsert2D3D},
                    {"MINMAX", RunMinMax}}) {}

    // Spectrum by spectrum in file order: pixel (x, y) channel k is 100 y + 10 x + k + 1.
    static std::vector<float> CubeValues() {
        std::vector<float> v;
        for (int y = 0; y < kLy; ++y)
            for (int x = 0; x < kLx; ++x)
                for (int k = 0; k < kLz; ++k) v.push_back(100.0f * y + 10.0f * x + k + 1);
        return v;
    }

    // An old-format (int16) cube written through the library.
    void WriteOldCube(const std::string& path, const std::vector<float>& values) {
        TFileTable t;
        CubeHeader h;
        h.lx = kLx, h.ly = kLy, h.lz = kLz;
        ASSERT_EQ(KxeAssign3D(t, 0, h, "", path), 0);
        ASSERT_EQ(KxeCreateFile(t, 0, kOldFormat), 0);
        for (std::size_t i = 0; i < values.size(); i += kLz)
            ASSERT_EQ(KxeWrite3DBlitz(t, 0, std::span<const float>(values).subspan(i, kLz)), 0);
        ASSERT_EQ(KxeCloseAll(t), 0);
    }
};

// Sum of the kept channels (1-based) of the ramp at every pixel.
std::vector<float> ExpectedSums(const std::vector<int>& kept) {
    std::vector<float> out;
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x) {
            float s = 0;
            for (int k : kept) s += 100.0f * y + 10.0f * x + k;
            out.push_back(s);
        }
    return out;
}

TEST_F(ChannelTasks, SumKeepsTheChannelRangeAndWrapsAroundWhenFirstIsAboveLast) {
    struct Case {
        const char* keys;
        std::vector<int> kept;
        bool otherOrder;
    };
    const Case cases[] = {
        {"", {1, 2, 3, 4}, false},
        {"", {1, 2, 3, 4}, true},
        {" first=4 last=1", {4, 1}, false},
        {" first=3 last=2", {3, 4, 1, 2}, true},
        {" first=3 last=3", {3}, false},
        {" first=2", {2, 3, 4}, false},
        {" last=2", {1, 2}, true},
    };
    for (const Case& c : cases) {
        WriteCube(F("in.QN3"), CubeValues(), c.otherOrder);
        ASSERT_EQ(Run("SUM3D2D fin=" + F("in.QN3") + " fout=" + F("sum.QN2") + c.keys + " ;"), 0)
            << c.keys << " " << Errors().ErrorMessage;
        EXPECT_EQ(ReadImage(F("sum.QN2")), ExpectedSums(c.kept)) << c.keys;
        EXPECT_NE(Book().find("Correct end"), std::string::npos);
    }
    EXPECT_EQ(Info(), "=> Sum of all the channels of a cube <=\n-> 3D input file  : " + F("in.QN3") +
                          "\n-> 2D output file : " + F("sum.QN2") + "\n");
}

TEST_F(ChannelTasks, SumSkipsNullsAndGivesZeroWhereEveryKeptValueIsNull) {
    std::vector<float> v = CubeValues();
    v[0] = v[1] = v[2] = v[3] = N;  // pixel (0,0) all null
    v[4 + 1] = N;                   // pixel (1,0) channel 2 null
    WriteCube(F("in.QN3"), v);
    ASSERT_EQ(Run("SUM3D2D fin=" + F("in.QN3") + " fout=" + F("sum.QN2") + " ;"), 0);
    std::vector<float> expected = ExpectedSums({1, 2, 3, 4});
    expected[0] = 0.0f;
    expected[1] -= 12.0f;
    EXPECT_EQ(ReadImage(F("sum.QN2")), expected);
}

TEST_F(ChannelTasks, SumLeavesNonFiniteValuesOutAndCountsItsOverflows) {
    std::vector<float> v = CubeValues();
    v[4 + 1] = std::numeric_limits<float>::infinity();  // pixel (1,0) channel 2
    v[8 + 3] = std::numeric_limits<float>::quiet_NaN();  // pixel (2,0) channel 4
    v[12] = v[13] = 3.0e38f;                              // pixel (3,0): beyond the float range
    WriteCube(F("in.QN3"), v);
    ASSERT_EQ(Run("SUM3D2D fin=" + F("in.QN3") + " fout=" + F("sum.QN2") + " ;"), 0);
    std::vector<float> expected = ExpectedSums({1, 2, 3, 4});
    expected[1] -= 12.0f;
    expected[2] -= 24.0f;
    expected[3] = N;
    EXPECT_EQ(ReadImage(F("sum.QN2")), expected);
    EXPECT_NE(Book().find("Non-finite values written as null: 1"), std::string::npos) << Book();
    // MINMAX counts them with the nulls and never reports one as an extreme.
    ASSERT_EQ(Run("MINMAX fin=" + F("in.QN3") + " ;"), 0);
    EXPECT_NE(Book().find("Nb of NULL (<-3.0E38) pixels= 2"), std::string::npos) << Book();
    EXPECT_EQ(Book().find("inf"), std::string::npos) << Book();
}

// Rows wide enough for every width of the sum (eight spectra at a time, four, one),
// spectra longer than a vector with a tail, runs of channels with one: every build gives
// the same image to the bit, and the same extremes at the same places.
class WideCube : public test::TaskTest {
protected:
    static constexpr int kWideLx = 13, kWideLy = 2, kWideLz = 11;
    WideCube() : TaskTest(kWideLx, kWideLy, kWideLz, {{"SUM3D2D", RunSum3D2D}, {"MINMAX", RunMinMax}}) {}
};

TEST_F(WideCube, EveryBuildAddsTheSameValuesInTheSameOrder) {
    // Values of many magnitudes and both signs, so that another order of adds would show.
    std::vector<float> v;
    unsigned h = 12345u;
    for (int i = 0; i < kWideLx * kWideLy * kWideLz; ++i) {
        h = h * 1103515245u + 12345u;
        const float magnitude = std::pow(10.0f, static_cast<float>(static_cast<int>((h >> 8) % 13u)) - 6.0f);
        const float value = static_cast<float>((h >> 12) % 100003u) * magnitude * ((h & 0x10000u) != 0 ? -1.0f : 1.0f);
        v.push_back(i % 17 == 5 ? N : value);
    }
    // Spectra where the order of the four partial sums shows in the float: 1e20 + 1 is
    // 1e20 in double, so ((1e20 + 1) + (-1e20 + 0)) is 0 where ((1e20 - 1e20) + (1 + 0))
    // is 1. One in each half of an eight-spectrum step, in the four-spectrum step, alone.
    for (int x : {0, 1, 6, 9, 12})
        std::copy_n(std::begin({1e20f, 1.0f, -1e20f, 0.0f, 0.0f, 0.0f}), 6, v.begin() + x * kWideLz);
    WriteCube(F("in.QN3"), v);
    struct Range {
        const char* keys;
        int first, last;
    };
    for (const Range& r : {Range{"", 1, kWideLz}, Range{" first=8 last=6", 8, 6}, Range{" first=2 last=7", 2, 7}}) {
        const std::string keys = r.keys;
        std::vector<std::vector<float>> images;
        for (VectorPath path : test::RunnableVectorPaths()) {
            const test::ScopedVectorPath limit(path);
            ASSERT_EQ(Run("SUM3D2D fin=" + F("in.QN3") + " fout=" + F("sum.QN2") + keys + " ;"), 0) << keys;
            images.push_back(ReadImage(F("sum.QN2")));
        }
        for (std::size_t p = 1; p < images.size(); ++p)
            EXPECT_EQ(0, std::memcmp(images[p].data(), images[0].data(), images[0].size() * sizeof(float)))
                << keys << " " << VectorPathName(static_cast<VectorPath>(p));
        // And a sum it is: a plain running sum in double agrees to the float's precision.
        for (int pixel = 0; pixel < kWideLx * kWideLy; ++pixel) {
            double sum = 0.0, size = 0.0;
            for (int k = 1; k <= kWideLz; ++k) {
                const bool kept = r.first <= r.last ? k >= r.first && k <= r.last : k >= r.first || k <= r.last;
                const float value = v[static_cast<std::size_t>(pixel * kWideLz + k - 1)];
                if (kept && value != N) sum += value, size += std::fabs(value);
            }
            EXPECT_NEAR(images[0][static_cast<std::size_t>(pixel)], sum, 1e-6 * size) << keys << " pixel " << pixel;
        }
    }
}

TEST_F(WideCube, EveryBuildFindsTheSameExtremesAtTheFirstPlaceHoldingThem) {
    std::vector<float> v;
    for (int i = 0; i < kWideLx * kWideLy * kWideLz; ++i)
        v.push_back(i % 7 == 3 ? N : static_cast<float>((i * 37) % 101) - 50.0f);
    // Ties of signed zeros, and extremes met again later in the scan.
    v[20] = -0.0f, v[21] = 0.0f;
    v[40] = v[200] = 1000.0f, v[33] = v[250] = -1000.0f;
    WriteCube(F("in.QN3"), v);
    std::vector<std::string> books;
    for (VectorPath path : test::RunnableVectorPaths()) {
        const test::ScopedVectorPath limit(path);
        ASSERT_EQ(Run("MINMAX fin=" + F("in.QN3") + " ;"), 0);
        // The book's lines without their command number and time.
        std::string lines, line;
        std::istringstream book(Book());
        while (std::getline(book, line))
            if (const std::size_t at = line.find("B04 "); at != std::string::npos) lines += line.substr(at) + "\n";
        books.push_back(lines);
    }
    for (const std::string& book : books) {
        EXPECT_EQ(book, books[0]);
        EXPECT_NE(book.find("Nb of NULL (<-3.0E38) pixels= 41"), std::string::npos) << book;
        // Value i lies at channel i % lz + 1 of pixel (i / lz) % lx + 1, (i / lz) / lx + 1.
        EXPECT_NE(book.find("Mini:            -1000  (i=4 j=1 k=1)"), std::string::npos) << book;
        EXPECT_NE(book.find("Maxi:             1000  (i=4 j=1 k=8)"), std::string::npos) << book;
    }
}

TEST_F(ChannelTasks, SumReadsAnOldFormatCube) {
    WriteOldCube(F("old.NQ3"), CubeValues());
    ASSERT_EQ(Run("SUM3D2D fin=" + F("old.NQ3") + " fout=" + F("sum.QN2") + " first=2 last=3 ;"), 0)
        << Errors().ErrorMessage << " " << Errors().ErrorHint;
    EXPECT_EQ(ReadImage(F("sum.QN2")), ExpectedSums({2, 3}));
}

TEST_F(ChannelTasks, ExtractCopiesOneChannelAndWritesNullWhereMasked) {
    std::vector<float> v = CubeValues();
    v[4 * 4 + 2] = N;  // pixel (1,1) channel 3: a null is copied as it is
    WriteCube(F("in.QN3"), v, true);
    ASSERT_EQ(Run("EXTRACT3D2D fin=" + F("in.QN3") + " fout=" + F("c3.QN2") + " chnl=3 ;"), 0);
    EXPECT_EQ(ReadImage(F("c3.QN2")), (std::vector<float>{3, 13, 23, 103, N, 123}));
    EXPECT_NE(Info().find("-> Channel : 3\n"), std::string::npos);

    // Inner box x 2..3, y 1..1: everything else is masked out.
    ASSERT_EQ(Run("EXTRACT3D2D fin=" + F("in.QN3") + " fout=" + F("m.QN2") +
                  " chnl=2 maski_x1=2 maski_y1=1 maski_x2=3 maski_y2=1 ;"),
              0);
    EXPECT_EQ(ReadImage(F("m.QN2")), (std::vector<float>{N, 12, 22, N, N, N}));
}

TEST_F(ChannelTasks, InsertRewritesOneChannelInPlaceAndMasksWithNull) {
    WriteImage(F("img.QN2"), {-1, -2, -3, -4, -5, -6});
    for (bool masked : {false, true}) {
        WriteCube(F("cube.QN3"), CubeValues(), masked);
        const std::string mask = masked ? " maske_x1=1 maske_y1=1 maske_x2=1 maske_y2=2" : "";
        ASSERT_EQ(Run("INSERT2D3D fin=" + F("img.QN2") + " fout=" + F("cube.QN3") + " chnl=4" +
                      mask + " ;"),
                  0)
            << Errors().ErrorMessage;
        std::vector<float> expected = CubeValues();
        for (int p = 0; p < kLx * kLy; ++p) {
            const bool out = masked && p % kLx == 0;  // column x=1 is excluded
            expected[static_cast<std::size_t>(p * kLz + 3)] = out ? N : -(p + 1.0f);
        }
        EXPECT_EQ(ReadCube(F("cube.QN3")), expected) << masked;
    }
    EXPECT_EQ(Info(), "=> Insert a channel into a cube <=\n-> 2D input file  : " + F("img.QN2") +
                          "\n-> 3D input/output file : " + F("cube.QN3") +
                          "\n(the 3D output file is MODIFIED)\n-> Channel : 4\n");
}

TEST_F(ChannelTasks, InsertAbortedInItsMiddleLeavesTheCubeAsItWas) {
    WriteImage(F("img.QN2"), {-1, -2, -3, -4, -5, -6});
    WriteCube(F("cube.QN3"), CubeValues());
    const std::string before = test::ReadAll(F("cube.QN3"));
    const std::string statement =
        "INSERT2D3D fin=" + F("img.QN2") + " fout=" + F("cube.QN3") + " chnl=4 ;";
    // At the second row, after the first went into the copy.
    AbortMidway();
    EXPECT_EQ(Run(statement), 1);
    EXPECT_EQ(test::ReadAll(F("cube.QN3")), before);
    EXPECT_EQ(Book().find("Correct end"), std::string::npos);
    ASSERT_EQ(Run(statement), 0) << Errors().ErrorMessage;
    EXPECT_NE(test::ReadAll(F("cube.QN3")), before);
}

TEST_F(ChannelTasks, InsertIntoAnOldFormatCubeKeepsItsCompanionWhicheverItsName) {
    WriteImage(F("img.QN2"), {-1, -2, -3, -4, -5, -6});
    std::vector<float> expected = CubeValues();
    for (int p = 0; p < kLx * kLy; ++p) expected[static_cast<std::size_t>(p * kLz)] = -(p + 1.0f);
    // The companion named from the last dot, or from the first as other programs name it.
    for (const char* name : {"old.NQ3", "obs.ha.NQ3"}) {
        WriteOldCube(F(name), CubeValues());
        std::string companion = CompanionFileName(F(name), kCubeKind);
        if (FirstDotCompanionFileName(F(name), kCubeKind) != companion) {
            const std::string firstDot = FirstDotCompanionFileName(F(name), kCubeKind);
            ASSERT_EQ(std::rename(companion.c_str(), firstDot.c_str()), 0);
            companion = firstDot;
        }
        const std::string parameters = test::ReadAll(companion);
        ASSERT_EQ(Run("INSERT2D3D fin=" + F("img.QN2") + " fout=" + F(name) + " chnl=1 ;"), 0)
            << name << ": " << Errors().ErrorMessage << " " << Errors().ErrorHint;
        EXPECT_EQ(ReadCube(F(name)), expected) << name;
        EXPECT_EQ(test::ReadAll(companion), parameters) << name;
    }
}

TEST_F(ChannelTasks, MinMaxReportsCountsAndTheFirstPositionMetOnEqualValues) {
    // A NaN, which no comparison places, is counted with the nulls.
    WriteImage(F("flat.QN2"), {5, 5, NAN, 5, 5, N});
    ASSERT_EQ(Run("MINMAX fin=" + F("flat.QN2") + " ;"), 0);
    std::string book = Book();
    for (const char* line :
         {"Input file is 2D", "Nb of not masked pixels= 6", "Nb of NULL (<-3.0E38) pixels= 2",
          "Mini:                5  (i=1 j=1)", "Maxi:                5  (i=1 j=1)", "Correct end"})
        EXPECT_NE(book.find(line), std::string::npos) << line << "\n" << book;

    std::vector<float> v(kLx * kLy * kLz, 2.0f);
    v[9] = 7.5f;   // pixel (2,0) channel 2
    v[17] = -1e-3f; // pixel (1,1) channel 2
    v[23] = N;      // pixel (2,1) channel 4, masked out by the channel range below
    WriteCube(F("c.QN3"), v, true);
    ASSERT_EQ(Run("MINMAX fin=" + F("c.QN3") + " maskc_k1=1 maskc_k2=3 ;"), 0);
    book = Book();
    for (const char* line :
         {"Input file is 3D", "Nb of not masked pixels= 18", "Nb of NULL (<-3.0E38) pixels= 0",
          "Mini:           -0.001  (i=2 j=2 k=2)", "Maxi:              7.5  (i=3 j=1 k=2)"})
        EXPECT_NE(book.find(line), std::string::npos) << line << "\n" << book;
    EXPECT_EQ(Info(), "=> Minimum and maximum of a 2D or 3D file <=\n-> Input file  : " + F("c.QN3") + "\n");
}

TEST_F(ChannelTasks, MinMaxWithNothingQualifyingShowsTheOpenBounds) {
    WriteImage(F("null.QN2"), std::vector<float>(6, N));
    ASSERT_EQ(Run("MINMAX fin=" + F("null.QN2") + " ;"), 0);
    const std::string book = Book();
    EXPECT_NE(book.find("Mini:          3.1E+38  (i=0 j=0)"), std::string::npos) << book;
    EXPECT_NE(book.find("Maxi:         -3.1E+38  (i=0 j=0)"), std::string::npos) << book;
}

TEST_F(ChannelTasks, FailuresStoreTheirThreeLinesAndStopTheTask) {
    WriteCube(F("in.QN3"), CubeValues());
    WriteImage(F("img.QN2"), std::vector<float>(6, 1.0f));
    test::WriteCubeFile(F("wide.QN3"), kLx + 1, kLy, kLz, std::vector<float>((kLx + 1) * kLy * kLz));
    struct Case {
        std::string statement;
        TaskErrorLines lines;
    };
    const std::string in = F("in.QN3"), img = F("img.QN2"), out = F("out.QN2"), none = F("none.QN3");
    const Case cases[] = {
        {"SUM3D2D fin=" + none + " fout=" + out + " ;",
         {"Error opening the input data file", none, kOpenHintDimensions}},
        {"SUM3D2D fin=" + img + " fout=" + out + " ;", {"Input file is not 3D !", img, ""}},
        {"SUM3D2D fin=" + in + " fout=" + out + " first=5 ;",
         {"Invalid first channel", "first=5", "Channels are numbered from 1 to 4"}},
        {"SUM3D2D fin=" + in + " fout=" + out + " last=0 ;",
         {"Invalid last channel", "last=0", "Channels are numbered from 1 to 4"}},
        {"SUM3D2D fin=" + in + " fout=" + F("no/dir/out.QN2") + " ;",
         {"Error creating the output data file", F("no/dir/out.QN2"), "No such file or directory"}},
        {"EXTRACT3D2D fin=" + in + " fout=" + out + " chnl=5 ;",
         {"Invalid channel number", "chnl=5", "Channels are numbered from 1 to 4"}},
        {"EXTRACT3D2D fin=" + in + " fout=" + out + " ;",
         {"Invalid channel number", "chnl=0", "Channels are numbered from 1 to 4"}},
        {"EXTRACT3D2D fin=" + none + " fout=" + out + " chnl=1 ;",
         {"Error opening the input data file", none, kOpenHintName}},
        {"INSERT2D3D fin=" + img + " fout=" + in + " chnl=-1 ;",
         {"Invalid channel number", "chnl=-1", "Channels are numbered from 1 to 4"}},
        {"INSERT2D3D fin=" + in + " fout=" + out + " chnl=1 ;", {"Input file is not 2D !", in, ""}},
        {"INSERT2D3D fin=" + img + " fout=" + img + " chnl=1 ;",
         {"The output file is also an input file of the task", img, img}},
        {"INSERT2D3D fin=" + img + " fout=" + none + " chnl=1 ;",
         {"Error opening the input data file", none, kOpenHintName}},
        {"MINMAX fin=" + F("wide.QN3") + " ;",
         {"Error opening the input data file", F("wide.QN3"), KxeErrorText(kKxeDimensionsDisagree)}},
        {"MINMAX fin=" + img + " maskf=" + F("nomask.QN2") + " ;",
         {"Impossible to open the mask file", "", ""}},  // the mask's own lines
    };
    for (const Case& c : cases) {
        if (c.lines.ErrorMessage.rfind("Impossible", 0) == 0) {  // the mask stores the rest
            EXPECT_EQ(Run(c.statement), 1) << c.statement;
            EXPECT_EQ(Errors().ErrorMessage, c.lines.ErrorMessage) << c.statement;
            continue;
        }
        ExpectFailure(c.statement, c.lines);
    }

    // The refused channels never created the output.
    EXPECT_FALSE(FileExists(out));
}

TEST_F(ChannelTasks, ReadFailureMidwayKeepsTheRowsAlreadyWritten) {
    // A cube cut short after its first row of spectra: the second row cannot be read.
    const std::string full = test::DataFileBytes(CubeValues(), test::CubeTrailer(kLx, kLy, kLz));
    test::WriteAll(F("in.QN3"), full);
    TaskRunPtr run = env_.Attach(0, "SUM3D2D fin=" + F("in.QN3") + " fout=" + F("s.QN2") + " ;");
    ASSERT_EQ(ParseTaskStatement(*run), 0);
    // Run the body by hand so the file can be cut once it is open.
    TaskBodyRuntime body(*run);
    int kind = 0;
    ASSERT_EQ(body.OpenInput(0, F("in.QN3"), kind, ""), 0);
    std::vector<float> s(kLz);
    int rows = 0;
    const int r = body.ForEachSpectrum(0, F("in.QN3"), "Error reading the 3D input data file", s,
                                       [](int, int, std::span<const float>) {},
                                       [&](int y) {
                                           ++rows;
                                           if (y == 0) KxeCloseAll(run->FileTable);  // as an abort does
                                           return 0;
                                       });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(run->ErrorLines().ErrorMessage, "Error reading the 3D input data file");
    EXPECT_EQ(run->ErrorLines().ErrorHint.rfind("KXE12", 0), 0u) << run->ErrorLines().ErrorHint;
}

}  // namespace
}  // namespace qnw
