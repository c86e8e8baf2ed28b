/*
 * Writes small text files into a temporary directory, reads each with ReadColumnFile and checks
 * the result code together with what the ColumnTable then holds. The result code and the table are
 * separate facts here: a read that stops on a bad, short or surplus record still leaves the
 * earlier records in the table, so the tests check both. One test runs a table of formats, and the
 * others cover the line where the reading stopped, the record limit and paths that give no data.
 */
#include "common/column_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using Rows = std::vector<std::vector<float>>;

// The four ints go to ReadColumnFile in this order. Rows lists the expected records as lines of
// the file, after reordering and dropping, while ColumnTable stores them by column.
struct Case {
    const char* what;
    std::string bytes;
    int zones, check, columns, most;
    int result;
    Rows rows;
};

// Corners are already in order, so zone mode leaves them unchanged, and record i can be recognised
// by its values: record 100 is "100 1 105 9". The last record also ends with a line break, so a
// file within the limit gives kColumnsShortRecord, not kColumnsRead.
std::string ManyZones(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + " 1 " + std::to_string(i + 5) + " 9\r\n";
    return text;
}

TEST(ReadColumnFile, TableOfFiles) {
    // With zones set, "60 20 5 5" comes back as 5 5 60 20, the smaller corner first. With check
    // set, a record of only 0 or only -999 is dropped, but "0 0 0 5" stays. The blank end of a
    // file is kColumnsShortRecord for two or more columns but kColumnsBadField for one.
    const Case cases[] = {
        {"two zones, no final line break", "10 10 50 50\r\n60 20 5 5", 1, 1, 4, 100, kColumnsRead,
         {{10, 10, 50, 50}, {5, 5, 60, 20}}},
        {"final line break ends with result 2, zones still in order", "10 10 50 50\r\n60 20 5 5\r\n",
         1, 1, 4, 100, kColumnsShortRecord, {{10, 10, 50, 50}, {5, 5, 60, 20}}},
        {"line feeds alone end records", "10 10 50 50\n60 20 5 5", 1, 1, 4, 100, kColumnsRead,
         {{10, 10, 50, 50}, {5, 5, 60, 20}}},
        {"line feeds alone, final line break", "10 10 50 50\n60 20 5 5\n", 1, 1, 4, 100,
         kColumnsShortRecord, {{10, 10, 50, 50}, {5, 5, 60, 20}}},
        {"three numbers in a four-column read", "1 2 3 4\r\n5 6 7\r\n8 9 10 11", 0, 0, 4, 100,
         kColumnsShortRecord, {{1, 2, 3, 4}}},
        {"two commas in a row", "1 2 3 4\r\n1,,3,4", 0, 0, 4, 100, kColumnsBadField, {{1, 2, 3, 4}}},
        {"a blank then a comma", "1 ,3,4,5", 0, 0, 4, 100, kColumnsBadField, {}},
        {"commas and blanks separate", "1,2, 3,4\r\n  5   6,7,8", 0, 0, 4, 100, kColumnsRead,
         {{1, 2, 3, 4}, {5, 6, 7, 8}}},
        {"empty records dropped in check mode",
         "0 0 0 0\r\n-999 -999 -999 -999\r\n0 0 0 5\r\n-999 1 2 3", 1, 1, 4, 100, kColumnsRead,
         {{0, 0, 0, 5}, {-999, 1, 2, 3}}},
        {"empty records kept without check", "0 0 0 0\r\n1 1 1 1", 0, 0, 4, 100, kColumnsRead,
         {{0, 0, 0, 0}, {1, 1, 1, 1}}},
        {"text after the last number is a comment", "10 10 50 50 first zone\r\n20 20 30 30 end", 1, 1,
         4, 100, kColumnsRead, {{10, 10, 50, 50}, {20, 20, 30, 30}}},
        {"a caption line stops the reading", "1.5 2 0.25\r\n2 3 4\r\nDADEVu seeing file : dx\r\n", 0,
         0, 3, 24, kColumnsBadField, {{1.5f, 2, 0.25f}, {2, 3, 4}}},
        {"a number followed by text is no number", "1 2\r\n12abc 3", 0, 0, 2, 10, kColumnsBadField, {{1, 2}}},
        {"tabs separate", "1\t2 \t3\r\n\t4\t5\t6", 0, 0, 3, 10, kColumnsRead, {{1, 2, 3}, {4, 5, 6}}},
        {"one column, final line break", "5\r\n6\r\n", 0, 0, 1, 10, kColumnsBadField, {{5}, {6}}},
        {"one column, empty line", "5\r\n\r\n6", 0, 0, 1, 10, kColumnsBadField, {{5}}},
        {"two columns, empty line", "1 2\r\n\r\n3 4", 0, 0, 2, 10, kColumnsShortRecord, {{1, 2}}},
        {"five columns", "1 2 3 4 5 6\r\n", 0, 0, 5, 10, kColumnsShortRecord, {{1, 2, 3, 4, 5}}},
        {"field longer than the reader takes", "1 " + std::string(80, '1') + " 3 4", 0, 0, 4, 10,
         kColumnsBadField, {}},
        {"longest field taken", std::string(kMaxColumnField - 1, '0') + "7", 0, 0, 1, 10, kColumnsRead,
         {{7}}},
        {"no columns", "1 2", 0, 0, 0, 10, kColumnsBadField, {}},
        {"six columns", "1 2 3 4 5 6", 0, 0, 6, 10, kColumnsBadField, {}},
        {"empty file", "", 0, 0, 2, 10, kColumnsShortRecord, {}},
        {"NaN is no number", "1 2\r\nnan 3\r\n4 5", 0, 0, 2, 10, kColumnsBadField, {{1, 2}}},
        {"an infinity is no number", "1 inf\r\n4 5", 0, 0, 2, 10, kColumnsBadField, {}},
        {"beyond the float range", "1 2\r\n3 -1e39", 0, 0, 2, 10, kColumnsBadField, {{1, 2}}},
        {"the largest float is a number", "3.4e38 -3.1e38", 0, 0, 2, 10, kColumnsRead, {{3.4e38f, -3.1e38f}}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.file("table.QNZ");
        test::WriteAll(path, c.bytes);
        ColumnTable table;
        // The stale value shows that columns outside the request are emptied, even when the column
        // count itself is refused (0 or 6).
        table.column[4] = {99.0f};  // replaced by the read
        EXPECT_EQ(ReadColumnFile(path, c.zones, c.check, c.columns, c.most, table), c.result) << c.what;
        // A wrong count ends the whole test, so the remaining cases do not run.
        ASSERT_EQ(table.count, static_cast<int>(c.rows.size())) << c.what;
        for (int k = 0; k < 5; ++k) {
            std::vector<float> expected;
            // Turns records into columns: {10, 10, 50, 50} and {5, 5, 60, 20} give {10, 5} for the
            // first column and {50, 60} for the third. From c.columns on, the expected column
            // stays empty.
            if (k < c.columns)
                for (const auto& row : c.rows) expected.push_back(row[static_cast<std::size_t>(k)]);
            EXPECT_EQ(table.column[static_cast<std::size_t>(k)], expected) << c.what << " column " << k + 1;
        }
    }
}

// The line a reading stopped on, and whether that was only the blank end of the file (the
// line break after the last record) or a line that lacks its numbers.
TEST(ReadColumnFile, TheLineTheReadingStoppedOnCountsDroppedRecords) {
    struct LineCase {
        const char* bytes;
        int check, result, line;
        bool blankEnd = false;
    } const cases[] = {
        {"1 2 3 4\n5 6 7 8", 0, kColumnsRead, 2},
        {"1 2 3 4\n0 0 0 0\n5 6 nan 8\n", 1, kColumnsBadField, 3},
        {"1 2 3 4\n5 6 7\n", 0, kColumnsShortRecord, 2},
        {"1 2 3 4\r\n\r\n", 0, kColumnsShortRecord, 2, true},
        {"1 2 3 4\r\n", 0, kColumnsShortRecord, 2, true},
        {"1 2 3 4\n \t\n\n", 0, kColumnsShortRecord, 2, true},
        {"1 2 3 4\r\n\r\n5 6 7 8", 0, kColumnsShortRecord, 2, false},
        {"1 2 3 4\r\n5\r\n", 0, kColumnsShortRecord, 2, false},
        {"", 0, kColumnsShortRecord, 1, true},
    };
    test::TempDir dir;
    const std::string path = dir.file("t.txt");
    for (const LineCase& c : cases) {
        test::WriteAll(path, c.bytes);
        ColumnTable table;
        EXPECT_EQ(ReadColumnFile(path, 0, c.check, 4, 10, table), c.result) << c.bytes;
        EXPECT_EQ(table.line, c.line) << c.bytes;
        EXPECT_EQ(table.blankEnd, c.blankEnd) << c.bytes;
    }
}

TEST(ReadColumnFile, RecordBeyondTheLimitIsNotKept) {
    test::TempDir dir;
    std::string path = dir.file("zones.QNZ");
    ColumnTable table;

    test::WriteAll(path, ManyZones(100));
    EXPECT_EQ(ReadColumnFile(path, 1, 1, 4, 100, table), kColumnsShortRecord);
    EXPECT_EQ(table.count, 100);

    // The table is reused, so a count of 100 also shows that a read starts afresh instead of
    // adding to the earlier records.
    test::WriteAll(path, ManyZones(101));
    EXPECT_EQ(ReadColumnFile(path, 1, 1, 4, 100, table), kColumnsTooMany);
    EXPECT_EQ(table.count, 100);
    // An upper bound, since the fifth column is empty in a four-column read.
    for (const auto& column : table.column) EXPECT_LE(column.size(), 100u);
    // Record 100 is the last one kept; record 101 would have left 101 and 106 here.
    EXPECT_EQ(table.column[0].back(), 100.0f);
    EXPECT_EQ(table.column[2].back(), 105.0f);
}

TEST(ReadColumnFile, MissingFileCannotBeOpened) {
    test::TempDir dir;
    ColumnTable table;
    EXPECT_EQ(ReadColumnFile(dir.file("none.QNZ"), 1, 1, 4, 100, table), kColumnsCannotOpen);
    EXPECT_EQ(table.count, 0);
    // A directory does not give kColumnsCannotOpen but the code that a one-column read gives for
    // an empty line.
    EXPECT_EQ(ReadColumnFile(dir.path().string(), 0, 0, 1, 10, table), kColumnsBadField);
}

}  // namespace
}  // namespace qnw
