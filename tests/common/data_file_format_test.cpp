/*
 * Pins the stored form of the data files and their companions: null bits, byte order, old integer
 * values, companion names and text records. Records are compared with literal strings, so a change
 * in column width, padding or line end fails here. The scanner test covers the way back, from text
 * to numbers.
 */
#include "common/data_file_format.h"
#include "common/parameter_set.h"

#include <bit>
#include <clocale>
#include <gtest/gtest.h>

namespace qnw {
namespace {

TEST(DataFileFormat, NullValueHasItsStoredBits) {
    // The bits are compared, not a decimal value, so the constant cannot drift by a rounding step.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kNullValue), 0xFF6937D4u);
}

TEST(DataFileFormat, SwapReversesTheFourBytes) {
    EXPECT_EQ(KxeSwapWord(0x03000000u), 3u);
    EXPECT_EQ(KxeSwapWord(0x11223344u), 0x44332211u);
    EXPECT_EQ(KxeSwapValue(KxeSwapValue(1.25f)), 1.25f);
}

// Image and cube values go to the nearest integer, sequential ones drop the fraction: 2.6 gives 3,
// 3 and 2. All are held within -32768..32767, where the null lands on the lower limit.
TEST(DataFileFormat, OldValueConversions) {
    struct Case {
        float in;
        int image, cube, sequential;
    };
    const Case cases[] = {
        {40000.0f, 32767, 32767, 32767},  // sequential: held at the limit, not wrapped
        {-40000.0f, -32768, -32768, -32768},
        {2.5f, 2, 2, 2},
        {-2.5f, -2, -2, -2},
        {2.6f, 3, 3, 2},
        {-2.9f, -3, -3, -2},
        {kNullValue, -32768, -32768, -32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(OldImageValueFromFloat(c.in), c.image);
        EXPECT_EQ(OldCubeValueFromFloat(c.in), c.cube);
        EXPECT_EQ(OldSequentialValueFromFloat(c.in), c.sequential);
    }
    // On the way back an image value of -32000 or below is a null, whereas the cube conversion
    // returns even -32768 as a plain number.
    EXPECT_EQ(OldImageValueToFloat(-32000), kNullValue);
    EXPECT_EQ(OldImageValueToFloat(-31999), -31999.0f);
    EXPECT_EQ(OldImageValueToFloat(-32768), kNullValue);
    EXPECT_EQ(OldCubeValueToFloat(-32000), -32000.0f);
    EXPECT_EQ(OldCubeValueToFloat(-32768), -32768.0f);
}

// The part after the last dot gives way to the suffix of the kind, so "a/run.v2.NQ3" keeps its
// ".v2"; a name without a dot gets the suffix appended.
TEST(DataFileFormat, CompanionNameIsCutAtTheLastDotOfTheFileName) {
    struct Case {
        const char* data;
        int kind;
        const char* companion;
    };
    const Case cases[] = {
        {"/obs/run.NQ3", kCubeKind, "/obs/run.%%3"},
        {"/obs/run.NQ2", kImageKind, "/obs/run.%%%"},
        // A dotted directory must not make two data files share one companion.
        {"/obs.1/run.NQ2", kImageKind, "/obs.1/run.%%%"},
        {"/obs.1/other.NQ2", kImageKind, "/obs.1/other.%%%"},
        {"/obs.1/run", kImageKind, "/obs.1/run.%%%"},
        {"run", kCubeKind, "run.%%3"},
        {"run.", kImageKind, "run.%%%"},
        {"a/run.v2.NQ3", kCubeKind, "a/run.v2.%%3"},
    };
    for (const Case& c : cases) EXPECT_EQ(CompanionFileName(c.data, c.kind), c.companion) << c.data;
}

// Text beyond the fixed size is cut, and the rest stays zero, which the record tests rely on for
// their '\0' padding.
CommentBytes Comment(const std::string& text) {
    CommentBytes c{};
    for (std::size_t i = 0; i < text.size() && i < c.size(); ++i) c[i] = text[i];
    return c;
}

// The text is closed by a null byte, then blanks up to 79 and the newline. It may have at most 78
// characters, or the resize would cut the null byte off.
std::string Padded80(const std::string& text) {
    std::string rec = text;
    rec += '\0';
    rec.resize(79, ' ');
    return rec + "\n";
}

TEST(DataFileFormat, ImageCompanionRecordsAreByteExact) {
    const auto records = ImageCompanionRecords(3, 2, 2.5f, -1.5f, 4, 0, Comment("hello"));
    EXPECT_EQ(records[0], Padded80("           3           2"));
    EXPECT_EQ(records[1], std::string("hello") + std::string(74, '\0') + "\n");
    // 2.5 and -1.5 appear as 2 and -1, without their fractions.
    EXPECT_EQ(records[2], Padded80("      2     -1  1  1  0  1      5      1      0  -9999   0  32767"));
    EXPECT_EQ(records[3], Padded80(" 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"));
    for (const auto& r : records) EXPECT_EQ(r.size(), 80u);
}

TEST(DataFileFormat, CubeCompanionRecordsAreByteExactInAnyLocale) {
    // A toolkit may switch the C library to a locale with a decimal comma.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // A copy is needed because the next setlocale call may overwrite the string behind the
    // returned pointer.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    const auto records = CubeCompanionRecords(4, 3, 24, 1000.0f, 6000.0f, 6000.0f, 0.0f, -12.5f,
                                              Comment("cube note"));
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(records[0], "     3     1     1     4     1     3    24\r\n");
    // Six columns of 13 and the line end make 80 bytes. The third number is the first divided by
    // 24, and 0.25 is 6 / 24.
    EXPECT_EQ(records[1],
              "   299.704987     0.000000    12.487708     0.250000  6000.000000     6.000000\r\n");
    EXPECT_EQ(records[2], std::string("cube note") + std::string(69, '\0') + "\r\n");
    EXPECT_EQ(records[3], "Cxxx" + std::string(26, ' ') + "\r\n");
    EXPECT_EQ(records[4], "     -12.500000\r\n");
    // These lengths include the two bytes of "\r\n"; the image records end in a single "\n".
    const std::size_t lengths[] = {44, 80, 80, 32, 17};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(records[i].size(), lengths[i]);
}

TEST(DataFileFormat, RecordScannerReadsLikeScanf) {
    RecordScanner s("  12 -3\t+4x 5");
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_TRUE(s.Int(a));
    EXPECT_TRUE(s.Int(b));
    EXPECT_TRUE(s.Int(c));
    EXPECT_FALSE(s.Int(d));  // stops at "x"
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -3);
    EXPECT_EQ(c, 4);
    RecordScanner f("   299.704987  6000.000000 -1e2");
    float x = 0, y = 0, z = 0;
    // The reads must stay in this order, as each one continues where the last stopped.
    EXPECT_TRUE(f.Float(x) && f.Float(y) && f.Float(z));
    EXPECT_FLOAT_EQ(x, 299.704987f);
    EXPECT_EQ(y, 6000.0f);
    EXPECT_EQ(z, -100.0f);
}

}  // namespace
}  // namespace qnw
