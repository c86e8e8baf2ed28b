// Inputs the fuzz targets (fuzz/) found faults with, each kept with what the reader must
// do with it. Under the sanitizer build these also prove the arithmetic stays defined.
#include "common/file_table.h"
#include "tests/support/temp_dir.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

namespace qnw {
namespace {

using test::TempDir;
using test::WriteAll;

// An old cube whose companion claims more data than any file offset can address is refused
// as a damaged first record, before its length is compared with the data's.
TEST(FuzzRegression, OldCubeDimensionsBeyondAnyFileAreRefused) {
    TempDir dir;
    const std::string rest =
        "   299.704987     0.000000    99.901665     2.000000  6000.000000     6.000000\r\n"
        "note\r\nCxxx\r\n     -12.500000\r\n";
    struct Case {
        const char* first;
        int result;
    };
    const Case cases[] = {
        {"     3     1     1 2000000000     1 2000000000 2000000000\r\n", 175},
        {"     3     1     1 2147483647     1 2147483647     2\r\n", 175},
        {"     3     1     1 2147483647     1 2147483647     1\r\n", kKxeLengthDisagrees},
        {"     3     1     1     2     1     2     3\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        WriteAll(dir.file("c.NQ3"), std::string(24, '\0'));
        WriteAll(dir.file("c.%%3"), c.first + rest);
        TFileTable t;
        CubeHeader h;
        EXPECT_EQ(KxeGet3DParameters(t, kOldFormat, dir.file("c.NQ3"), h), c.result);
    }
}

// Corners of an old image companion count from 1; the lowest int has no corner before it.
TEST(FuzzRegression, OldImageCornerAtTheLowestIntIsKept) {
    TempDir dir;
    WriteAll(dir.file("i.NQ2"), std::string(8, '\0'));
    WriteAll(dir.file("i.%%%"), "2 2\nnote\n0 1 1 1 0 1 -2147483648 -2147483647\n");
    TFileTable t;
    ImageHeader h;
    ASSERT_EQ(KxeGet2DParameters(t, kOldFormat, dir.file("i.NQ2"), h), 0);
    EXPECT_EQ(h.ix0, INT_MIN);
    EXPECT_EQ(h.iy0, INT_MIN);
}

}  // namespace
}  // namespace qnw
