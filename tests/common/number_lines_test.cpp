// Text inputs of one record a line: exactly the numbers a layout asks for, finite, or the
// line that stopped the reading.
#include "common/number_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qnw {
namespace {

TEST(ReadNumberLines, EveryLineHoldsItsNumbersOrIsNamed) {
    struct Case {
        const char* what;
        std::string text;
        // The exact count of numbers for each record: one too many is refused just like one too
        // few.
        int fields;
        // When true, the value must be whole and fit an int, but its spelling is free: 2.0 and 4e1
        // pass, 3.5 and 3000000000 do not.
        bool whole;
        int records, badLine;
    } const cases[] = {
        {"blanks, tabs and commas separate", "1 2,3\t4\r\n5,6 , 7 8\n", 4, false, 2, 0},
        {"a last line without its end", "1 2 3 4\n5 6 7 8", 4, false, 2, 0},
        {"blank lines at the end are no records", "1 2 3 4\n \n\r\n\n", 4, false, 1, 0},
        {"a blank line before the last record", "1 2 3 4\n\n5 6 7 8\n", 4, false, 1, 2},
        {"a fifth number", "1 2 3 4\n5 6 7 8 9\n", 4, false, 1, 2},
        {"a missing number", "1 2 3\n", 4, false, 0, 1},
        {"text after the numbers", "6500 A\n", 1, false, 0, 1},
        {"a word", "a b c d\n", 4, true, 0, 1},
        {"NaN", "6500\nnan\n", 1, false, 1, 2},
        {"an infinity", "inf\n", 1, false, 0, 1},
        {"beyond the double range", "1e400\n", 1, false, 0, 1},
        {"the null value", "6500\n-3.1E+38\n", 1, false, 1, 2},
        {"a null of another spelling", "1 2 -3.3E38 4\n", 4, false, 0, 1},
        {"just above the nulls", "-2.9e38\n", 1, false, 1, 0},
        {"two commas in a row", "1,,2\n", 2, false, 0, 1},
        {"a trailing comma", "1,2,\n", 2, false, 0, 1},
        {"a fraction where whole numbers are asked", "1 2 3.5 4\n", 4, true, 0, 1},
        {"whole numbers written as decimals", "1 2.0 3 4e1\n", 4, true, 1, 0},
        {"beyond the int range", "1 2 3 3000000000\n", 4, true, 0, 1},
        {"an empty text", "", 1, false, 0, 0},
        {"carriage returns alone", "1\r2\r", 1, false, 2, 0},
    };
    for (const Case& c : cases) {
        const NumberLines lines = ReadNumberLines(c.text, c.fields, c.whole);
        EXPECT_EQ(static_cast<int>(lines.records.size()), c.records) << c.what;
        EXPECT_EQ(lines.badLine, c.badLine) << c.what;
        // Records kept from before a bad line must be complete too; a half-filled one is never
        // handed out.
        for (const std::vector<double>& r : lines.records)
            EXPECT_EQ(static_cast<int>(r.size()), c.fields) << c.what;
    }
    // Without the third argument fractions are accepted.
    EXPECT_EQ(ReadNumberLines("1.5 -2e3\n", 2).records[0], (std::vector<double>{1.5, -2000.0}));
    // The hint spells a count of one as a word, with the singular noun.
    EXPECT_EQ(NumberLineHint(3, 4), "Line 3 does not hold 4 numbers");
    EXPECT_EQ(NumberLineHint(1, 1), "Line 1 does not hold one number");
}

}  // namespace
}  // namespace qnw
