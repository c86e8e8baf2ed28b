// QN1 profile files: the written lines, and what the task bodies read back.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "fabryperot/profile_file.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

TEST(ProfileFile, LinesAreNumberedWithFourSignificantDigits) {
    const std::vector<float> profile = {123456.0f, -2.5f, 0.0f, -3.1e38f,
                                        std::numeric_limits<float>::quiet_NaN()};
    // A value that is not finite is written as the null.
    EXPECT_EQ(ProfileFileText(profile),
              "1  1.235E+05\n2       -2.5\n3          0\n4   -3.1E+38\n5   -3.1E+38\n");
}

TEST(ProfileFile, WrittenProfileReadsBackRounded) {
    test::TempDir dir;
    const std::string path = dir.file("p.QN1");
    const std::vector<float> profile = {1.23456f, 1000.0f, -77.777f};
    ASSERT_TRUE(WriteProfileFile(path, profile));
    std::vector<float> read;
    int taken = -1;
    ASSERT_TRUE(ReadProfileFile(path, 3, read, taken));
    EXPECT_EQ(taken, 3);
    EXPECT_FLOAT_EQ(read[0], 1.235f);
    EXPECT_FLOAT_EQ(read[1], 1000.0f);
    EXPECT_FLOAT_EQ(read[2], -77.78f);
}

struct ReadCase {
    const char* text;
    bool ok;
    int taken;
    std::vector<float> first;  // the values expected in front
};

TEST(ProfileFile, ReadingRules) {
    const ReadCase cases[] = {
        // lz + 3 lines: the first lz values.
        {"1 1\n2 2\n3 3\n4 4\n5 5\n6 6\n7 7\n", true, 4, {1, 2, 3, 4}},
        // lz - 1 lines: fails with the count read.
        {"1 1\n2 2\n3 3\n", false, 3, {1, 2, 3}},
        // Signs, leading blanks, unordered channel numbers, CR LF line ends.
        {"4      -1.5\r\n1  2.5E+02\r\n3 -7\r\n2 0.25\r\n", true, 4, {-1.5f, 250.0f, -7.0f, 0.25f}},
        // Text in place of a value.
        {"1 1\n2 abc\n", false, 1, {1}},
        // A NaN, an infinity, a value beyond the float range or below -3.0E38 is a channel
        // no one measured: the one null value, whatever its spelling.
        {"1 1\n2 2\n3 nan\n4 -3.3E+38\n", true, 4, {1, 2, kNullValue, kNullValue}},
        {"1 inf\n2 -INF\n3 3\n4 4\n", true, 4, {kNullValue, kNullValue, 3, 4}},
        {"1 1\n2 1e39\n3 3\n4 -3.1E+38\n", true, 4, {1, kNullValue, 3, kNullValue}},
        {"", false, 0, {}},
    };
    test::TempDir dir;
    for (const ReadCase& c : cases) {
        const std::string path = dir.file("p.QN1");
        test::WriteAll(path, c.text);
        std::vector<float> read;
        int taken = -1;
        EXPECT_EQ(ReadProfileFile(path, 4, read, taken), c.ok) << c.text;
        EXPECT_EQ(taken, c.taken) << c.text;
        for (std::size_t k = 0; k < c.first.size(); ++k) EXPECT_FLOAT_EQ(read[k], c.first[k]) << c.text;
    }
    std::vector<float> read;
    int taken = -1;
    EXPECT_FALSE(ReadProfileFile(dir.file("none.QN1"), 4, read, taken));
    EXPECT_EQ(taken, 0);
    // One channel a line: a line without its value is where the reading stops, and the
    // next line's numbers are never taken for it.
    test::WriteAll(dir.file("gap.QN1"), "1 1\n2\n3 3\n4 4\n5 5\n");
    int line = 0;
    EXPECT_FALSE(ReadProfileFile(dir.file("gap.QN1"), 4, read, taken, nullptr, &line));
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(line, 2);
    // Two records on one line are one channel.
    test::WriteAll(dir.file("joined.QN1"), "1 1 2 2\n3 3\n4 4\n");
    EXPECT_FALSE(ReadProfileFile(dir.file("joined.QN1"), 4, read, taken, nullptr, &line));
    EXPECT_EQ(taken, 3);
    EXPECT_FLOAT_EQ(read[1], 3.0f);
}

}  // namespace
}  // namespace qnw
