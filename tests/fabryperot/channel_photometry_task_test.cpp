// PHOTOM_CHNL on tiny cubes: QNX files of every length around lz, the null threshold, the
// execution mask, and the inputs the body refuses.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "common/text_utils.h"
#include "fabryperot/channel_photometry_ops.h"
#include "nucleus/task_body.h"
#include "tests/support/task_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Each test writes a small cube and a QNX coefficient file into the fixture's directory, runs a
// PHOTOM_CHNL statement and reads back the output cube, the book and the info text. Channel k of
// every pixel should come out as A*value+B with the A and B of record k, except where a null, a
// mask or a null coefficient keeps the value. Cubes are flat vectors with the channel varying
// fastest, so index i is channel i % kLz of pixel i / kLz. Refusal tests compare the three error
// lines and check that an older output survives.
constexpr int kLx = 4, kLy = 2, kLz = 4;

class PhotomTask : public test::TaskTest {
protected:
    PhotomTask() : TaskTest(kLx, kLy, kLz, {{"PHOTOM_CHNL", RunPhotomChnl}}) {}

    // A QNX file as C05 writes it: records A = a0 + k, B = b0 - k.
    void WriteQnx(int records, float a0 = 2.0f, float b0 = 1.0f, const std::string& tail = "") {
        std::string text;
        // Six significant digits hold these small integers exactly, so the tests can compare
        // results with EXPECT_EQ. With the defaults, record 1 is A=2 B=1 and record 24 is A=25
        // B=-22.
        for (int k = 0; k < records; ++k)
            text += Format("%-12.6G %-12.6G  !channel #%d : A and B for Y=AX+B\r\n", static_cast<double>(a0 + k),
                           static_cast<double>(b0 - k), k + 1);
        test::WriteAll(F("p.QNX"), text + tail);
    }
    // The mask text goes straight after the QNX path, so it must begin with a space or it would
    // become part of that file name.
    std::string Statement(const std::string& mask = "") const {
        return "PHOTOM_CHNL fin=" + F("in.QN3") + " fout=" + F("out.QN3") + " fphotom=" + F("p.QNX") + mask +
               " ;";
    }
    // Values run from 1 to 32, all different, so a value written at the wrong pixel or channel
    // shows up.
    static std::vector<float> Cube() {
        std::vector<float> c(kLx * kLy * kLz);
        for (std::size_t i = 0; i < c.size(); ++i) c[i] = 1.0f + static_cast<float>(i);
        return c;
    }
};

TEST_F(PhotomTask, CorrectsEveryChannelWithItsRecord) {
    WriteCube(F("in.QN3"), Cube());
    // The shortest and the longest accepted file: one record per channel, and 20 records more than
    // that.
    for (int records : {kLz, kLz + 20}) {
        WriteQnx(records);
        ASSERT_EQ(Run(Statement()), 0) << records << ": " << Errors().ErrorMessage;
        const std::vector<float> in = Cube(), out = ReadCube(F("out.QN3"));
        for (std::size_t i = 0; i < in.size(); ++i) {
            const int k = static_cast<int>(i % kLz);
            // For i=5 the channel index is 1 and the input 6, so the result is 6*3+0=18.
            EXPECT_EQ(out[i], in[i] * (2.0f + k) + (1.0f - k)) << records << " " << i;
        }
        const std::string book = Book();
        EXPECT_NE(book.find("Chnl #1 : New=A*Old+B ; A=2.000000 B=1.000000"), std::string::npos) << book;
        // The book lists every record read, including those past the last channel, and stops
        // there: 24 records give a line for #24 with A=25 and B=-22, and none for #25.
        EXPECT_EQ(book.find(Format("Chnl #%d :", records + 1)), std::string::npos);
        EXPECT_NE(book.find(Format("Chnl #%d : New=A*Old+B ; A=%f B=%f", records, 1.0 + records,
                                   2.0 - records)),
                  std::string::npos)
            << book;
    }
    EXPECT_EQ(Info(), "=> Channel photometric correction <=\n-> input 3D file   : " + F("in.QN3") +
                          "\n-> input photometric parameters ASCII file  : " + F("p.QNX") +
                          "\n-> output 3D file  : " + F("out.QN3") + "\n")
        << Info();
}

TEST_F(PhotomTask, UnitCoefficientsCopyAndNullsStay) {
    std::vector<float> in = Cube();
    // The null threshold lies between these two values: -3.1e38 is a null, while -3e38 is still a
    // number to be corrected.
    in[1] = -3.1e38f;
    in[2] = -3e38f;
    in[5] = kNullValue;
    WriteCube(F("in.QN3"), in);
    test::WriteAll(F("p.QNX"), "1 0\r\n1 0\r\n1 0\r\n1 0\r\n");
    ASSERT_EQ(Run(Statement()), 0);
    EXPECT_EQ(ReadCube(F("out.QN3")), in);

    // A factor of 1 cannot tell a corrected value from a copied one, so the run is repeated with
    // 0.5, which halves the numbers and must leave the nulls alone.
    test::WriteAll(F("p.QNX"), "0.5 0\r\n0.5 0\r\n0.5 0\r\n0.5 0\r\n");
    ASSERT_EQ(Run(Statement()), 0);
    const std::vector<float> out = ReadCube(F("out.QN3"));
    EXPECT_EQ(out[1], -3.1e38f);
    EXPECT_EQ(out[2], -1.5e38f);  // -3E38 itself is a value
    EXPECT_EQ(out[5], kNullValue);
}

TEST_F(PhotomTask, OverflowsAndNaNBecomeCountedNulls) {
    std::vector<float> in = Cube();
    // Twice 2E38 is 4E38, above the largest float of about 3.4E38. Index 4 is the first channel of
    // the second pixel, so it takes the first record.
    in[4] = 2E38f;  // channel 1: A = 2
    in[9] = std::numeric_limits<float>::quiet_NaN();
    WriteCube(F("in.QN3"), in);
    test::WriteAll(F("p.QNX"), "2 0\r\n1 0\r\n1 0\r\n1 0\r\n");
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    const std::vector<float> out = ReadCube(F("out.QN3"));
    EXPECT_EQ(out[4], kNullValue);
    EXPECT_EQ(out[9], kNullValue);
    EXPECT_EQ(out[0], 2.0f);
    // The NaN was null from the reader on: only the overflow is counted.
    EXPECT_NE(Book().find("Non-finite values written as null: 1\n"), std::string::npos) << Book();
}

// A product beyond the float range that B brings back within it is the exact result.
TEST_F(PhotomTask, AnIntermediateBeyondTheFloatRangeIsNoOverflow) {
    std::vector<float> in = Cube();
    // The product is 6E38, which no float holds, and adding B gives 3E38, which one does. Rounding
    // to float between the two steps would turn this value into a null.
    in[4] = 3.0e38f;  // channel 1: A = 2, B = -3E+38
    WriteCube(F("in.QN3"), in);
    test::WriteAll(F("p.QNX"), "2 -3E+38\r\n1 0\r\n1 0\r\n1 0\r\n");
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    EXPECT_EQ(ReadCube(F("out.QN3"))[4], 3.0e38f);
    EXPECT_EQ(Book().find("Non-finite values written as null"), std::string::npos) << Book();
}

// A coefficient no one measured, in any spelling, leaves its channel as read: a null is no
// factor, and the run is the same whichever spelling it met.
TEST_F(PhotomTask, ANullCoefficientLeavesItsChannelAsRead) {
    WriteCube(F("in.QN3"), Cube());
    std::string first;
    // Two values under the null threshold, two non-finite words and a number too large for a float
    // must all count as a null coefficient.
    for (const char* null : {"-3.1E+38", "-3.3E+38", "nan", "-inf", "1e39"}) {
        // The second record has the null as A and the third has it as B, so either one alone must
        // be enough to leave the channel unchanged.
        test::WriteAll(F("p.QNX"), std::string("2 0\r\n") + null + " 0\r\n2 " + null + "\r\n2 0\r\n");
        ASSERT_EQ(Run(Statement()), 0) << null << ": " << Errors().ErrorMessage;
        const std::vector<float> in = Cube(), out = ReadCube(F("out.QN3"));
        for (std::size_t i = 0; i < in.size(); ++i) {
            const std::size_t k = i % kLz;
            EXPECT_EQ(out[i], k == 1 || k == 2 ? in[i] : 2.0f * in[i]) << null << " " << i;
        }
        EXPECT_NE(Book().find("Chnl #2 : no coefficients (null), written as read"), std::string::npos) << Book();
        EXPECT_NE(Book().find("Chnl #3 : no coefficients (null), written as read"), std::string::npos) << Book();
        // Whole files are compared, so the spelling may not alter the header either.
        const std::string bytes = test::ReadAll(F("out.QN3"));
        if (first.empty()) first = bytes;
        EXPECT_EQ(bytes, first) << null;
    }
}

TEST_F(PhotomTask, ValuesOutsideTheMaskAreCopied) {
    WriteCube(F("in.QN3"), Cube());
    WriteQnx(kLz, 2.0f, 1.0f);
    std::vector<float> mask(kLx * kLy, 0.0f);
    // Pixel 1 is x=1, y=0 and pixel 6 is x=2, y=1, counted from 0 along the rows.
    mask[1] = mask[6] = 1.0f;
    WriteImage(F("mask.QN2"), mask);
    using Kept = std::function<bool(int x, int y, int k, float v)>;  // 0-based: corrected
    const std::pair<std::string, Kept> cases[] = {
        {" maski_x1=2 maski_y1=1 maski_x2=3 maski_y2=1",
         [](int x, int y, int, float) { return x >= 1 && x <= 2 && y == 0; }},
        {" maske_x1=2 maske_y1=1 maske_x2=2 maske_y2=2", [](int x, int, int, float) { return x != 1; }},
        {" maskc_k1=2 maskc_k2=3", [](int, int, int k, float) { return k == 1 || k == 2; }},
        {" maskv_v1=5 maskv_v2=10", [](int, int, int, float v) { return v >= 5 && v <= 10; }},
        {" maskf=" + F("mask.QN2") + " maskf_v1=1 maskf_v2=1",
         [](int x, int y, int, float) { return y * kLx + x == 1 || y * kLx + x == 6; }},
    };
    // Mask keys count from 1 with both ends included, the predicates from 0. The value mask is
    // judged on the input: 5 lies within 5..10 and becomes 5*2+1=11, although 11 is outside the
    // range, while 4 is copied.
    for (const auto& [keys, corrected] : cases) {
        ASSERT_EQ(Run(Statement(keys)), 0) << keys << ": " << Errors().ErrorMessage;
        const std::vector<float> in = Cube(), out = ReadCube(F("out.QN3"));
        for (std::size_t i = 0; i < in.size(); ++i) {
            const int k = static_cast<int>(i % kLz), pixel = static_cast<int>(i / kLz);
            const bool fixed = corrected(pixel % kLx, pixel / kLx, k, in[i]);
            EXPECT_EQ(out[i], fixed ? in[i] * (2.0f + k) + (1.0f - k) : in[i]) << keys << " " << i;
        }
    }
}

TEST_F(PhotomTask, QnxFilesOfTheWrongLength) {
    WriteCube(F("in.QN3"), Cube());
    // A last line of one number ends the reading; the records before it are enough.
    WriteQnx(kLz, 2.0f, 1.0f, "7\r\n");
    ASSERT_EQ(Run(Statement()), 0) << Errors().ErrorMessage;
    const std::vector<float> earlier = ReadCube(F("out.QN3"));
    // The first value is 1 in channel 1, so 1*2+1=3.
    EXPECT_EQ(earlier[0], 3.0f);

    // One record too few must fail before any channel line reaches the book and before the output
    // is replaced.
    WriteQnx(kLz - 1);
    ExpectFailure(Statement(),
                  {"There is less photometric lines than channels in the QNX file !", F("p.QNX"), ""});
    EXPECT_EQ(Book().find("Chnl #"), std::string::npos);
    EXPECT_EQ(ReadCube(F("out.QN3")), earlier);  // the former output stays as it was
    // A record among the channels' that is not two numbers is named.
    test::WriteAll(F("p.QNX"), "1 0\r\n1 nano\r\n1 0\r\n1 0\r\n");
    // The text "nano" begins like "nan" and "1e39x" like an overflowing number. Both spellings are
    // accepted as null coefficients when they stand alone, so the whole word has to be checked,
    // not just its start.
    ExpectFailure(Statement(), {"Error reading the ASCII photometric QNX file", F("p.QNX"),
                                "Line 2 does not hold two finite numbers"});
    test::WriteAll(F("p.QNX"), "1 0\r\n1 0\r\n1 0\r\n1e39x 0\r\n");
    ExpectFailure(Statement(), {"Error reading the ASCII photometric QNX file", F("p.QNX"),
                                "Line 4 does not hold two finite numbers"});
    // 25 records are one more than the 4 channels plus 20 allowed.
    WriteQnx(kLz + 21);
    ExpectFailure(Statement(), {"There is more than 24 photometric lines (channels + 20) in the QNX file !",
                                F("p.QNX"), ""});
    ExpectFailure("PHOTOM_CHNL fin=" + F("in.QN3") + " fout=" + F("out.QN3") + " fphotom=" + F("none.QNX") + " ;",
                  {"Error opening the ASCII photometric QNX file", F("none.QNX"), kOpenHintName});
}

TEST_F(PhotomTask, RefusesAnImage) {
    // The name ends in QN3 but the content is an image, so the refusal must come from what the
    // file holds. The QNX file is valid, which leaves the image as the only reason to fail.
    WriteImage(F("in.QN3"), std::vector<float>(kLx * kLy, 1.0f));
    WriteQnx(kLz);
    ExpectFailure(Statement(), {"Input file is not 3D !", F("in.QN3"), ""});
    EXPECT_FALSE(FileExists(F("out.QN3")));
}

}  // namespace
}  // namespace qnw
