// The shared zone reader: which files it accepts, which zones it keeps, and the two
// membership rules its callers use.
#include <gtest/gtest.h>

#include <string>

#include "common/parameter_set.h"
#include "common/zone_file.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

struct ZoneCase {
    const char* name;
    std::string text;
    bool accepted;
    int zones;             // zones taking part
    const char* message;   // first error line when refused
    const char* hint = ""; // third error line when refused
};

class ZoneFileTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneFileTest, ReadsOrRefuses) {
    const ZoneCase& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("z.QNZ");
    test::WriteAll(path, c.text);
    ZoneSet set;
    ZoneReadError error;
    ASSERT_EQ(set.Read(path, error), c.accepted) << c.name;
    if (c.accepted) {
        EXPECT_EQ(set.Count(), c.zones) << c.name;
    } else {
        EXPECT_EQ(error.message, c.message) << c.name;
        EXPECT_EQ(error.file, path);
        EXPECT_EQ(error.hint, c.hint) << c.name;
    }
}

std::string Lines(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += "1 1 2 2\r\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ZoneFileTest,
    ::testing::Values(
        ZoneCase{"no final break", "10 10 50 50\r\n60 5 70 9", true, 2, ""},
        ZoneCase{"final break accepted", "10 10 50 50\r\n60 5 70 9\r\n", true, 2, ""},
        ZoneCase{"comment after a zone", "10 10 50 50 the galaxy core\r\n", true, 1, ""},
        ZoneCase{"no-zone lines dropped", "0 0 0 0\r\n-999 -999 -999 -999\r\n0 0 0 5\r\n", true,
                 1, ""},
        ZoneCase{"disabled line skipped", "-999 3 4 5\r\n10 10 20 20\r\n", true, 1, ""},
        ZoneCase{"blank lines at the end", "1 1 5 5\r\n\r\n  \n\t\r\n", true, 1, ""},
        ZoneCase{"tabs separate", "1\t1\t5\t5\r\n", true, 1, ""},
        ZoneCase{"only no-zone lines", "0 0 0 0\r\n", false, 0, "Error reading the ASCII zones coordinates file"},
        // A line that is not four finite numbers stops the reading, wherever it stands.
        ZoneCase{"short line after zones", "1 1 5 5\r\n1 2 3\r\n", false, 0,
                 "Error reading the ASCII zones coordinates file", "Line 2 does not hold 4 numbers"},
        // A null corner in any spelling disables its zone wherever the ordering puts it
        // first, as any corner below -990 does.
        ZoneCase{"NaN corner", "2 2 nan 4\r\n10 10 20 20\r\n", true, 1, ""},
        ZoneCase{"infinite corner", "1 1 5 5\r\n2 2 -inf 4\r\n", true, 1, ""},
        ZoneCase{"text line", "a b c d\r\n", false, 0, "Error reading the ASCII zones coordinates file",
                 "Line 1 does not hold 4 numbers"},
        ZoneCase{"number followed by text", "1 1 5x 5\r\n", false, 0,
                 "Error reading the ASCII zones coordinates file", "Line 1 does not hold 4 numbers"},
        ZoneCase{"blank line between zones", "1 1 5 5\r\n\r\n2 2 6 6\r\n", false, 0,
                 "Error reading the ASCII zones coordinates file", "Line 2 does not hold 4 numbers"},
        ZoneCase{"a hundred zones", Lines(100), true, 100, ""},
        ZoneCase{"too many", Lines(101), false, 0,
                 "More than 100 zones in the ASCII coordinates file"},
        ZoneCase{"short first line", "1 2 3\r\n", false, 0,
                 "Error reading the ASCII zones coordinates file", "Line 1 does not hold 4 numbers"},
        ZoneCase{"empty file", "", false, 0, "Error reading the ASCII zones coordinates file"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ' || ch == '-') ch = '_';
        return name;
    });

TEST(ZoneFile, MissingFileGivesTheOpeningLines) {
    ZoneSet set;
    ZoneReadError error;
    ASSERT_FALSE(set.Read("/nonexistent/z.QNZ", error));
    EXPECT_EQ(error.message, "Error opening the ASCII zones coordinates file");
    EXPECT_EQ(error.hint, "Is the directory name or file name correct or file already open ?");
}

TEST(ZoneFile, ZonesAreOrderedListedAndCountedFromZero) {
    test::TempDir dir;
    const std::string path = dir.file("z.QNZ");
    test::WriteAll(path, "-999 -999 -999 -999\r\n50 20 10 5\r\n");
    ZoneSet set;
    ZoneReadError error;
    ASSERT_TRUE(set.Read(path, error));
    ASSERT_EQ(set.Count(), 1);
    EXPECT_EQ(ZoneSet::ListingLine(set.Zones()[0]), "Zone #1  x1=10.00 y1=5.00 x2=50.00 y2=20.00");
    // Pixels from 0: columns 9..49, rows 4..19.
    EXPECT_TRUE(set.Holds(9, 4));
    EXPECT_TRUE(set.Holds(49, 19));
    EXPECT_FALSE(set.Holds(8, 4));
    EXPECT_FALSE(set.Holds(49, 20));
    EXPECT_TRUE(set.CoversRow(4));
    EXPECT_FALSE(set.CoversRow(3));
}

// A corner written as a null reads as the program's null whatever its spelling, so that
// no spelling lists, orders or holds its zone otherwise.
TEST(ZoneFile, EverySpellingOfANullCornerIsTheNull) {
    test::TempDir dir;
    const std::string path = dir.file("z.QNZ");
    for (const char* null : {"-3.1E+38", "-3.3E38", "-1e39", "1e39", "nan", "-NaN(1)", "inf", "-Infinity"}) {
        SCOPED_TRACE(null);
        test::WriteAll(path, std::string("10 10 12 12\r\n2 3 6 ") + null + "\r\n");
        ZoneSet set;
        ZoneReadError error;
        ASSERT_TRUE(set.Read(path, error)) << error.hint;
        ASSERT_EQ(set.Count(), 2);
        Zone read;
        read.record = 2, read.x1 = 2, read.y1 = kNullValue, read.x2 = 6, read.y2 = 3;
        EXPECT_EQ(ZoneSet::ListingLine(set.Zones()[1]), ZoneSet::ListingLine(read));
        EXPECT_TRUE(set.Holds(3, 0));
        EXPECT_FALSE(set.Holds(3, 3));
    }
}

TEST(ZoneFile, MembershipRules) {
    test::TempDir dir;
    const std::string path = dir.file("z.QNZ");
    // A negative x1 (not a disabled line) holds no pixel under the photometric rule; a
    // disabled line holds none under either rule, even though its rectangle is huge.
    test::WriteAll(path, "-5 1 10 10\r\n3 3 8 8\r\n1 1 20 20\r\n-995 -995 999 999\r\n");
    ZoneSet set;
    ZoneReadError error;
    ASSERT_TRUE(set.Read(path, error));
    EXPECT_EQ(set.Count(), 3);
    EXPECT_EQ(set.FirstHolding(4, 4), 1);    // zones 0, 1 and 2 reach it; zone 0 is off
    EXPECT_EQ(set.FirstHolding(15, 15), 2);
    EXPECT_EQ(set.FirstHolding(100, 100), -1);
    EXPECT_TRUE(set.Holds(0, 0));            // zone 0 and 2 both: counted once by callers
    EXPECT_FALSE(set.Holds(100, 100));
}

}  // namespace
}  // namespace qnw
