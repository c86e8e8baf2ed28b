#pragma once
// The one reader of numeric text tables (zone files QNZ, photometric coefficients QNX,
// seeing files QNS, coordinate tables): records of one to five numbers, one record a
// line, fields separated by blanks, tabs or commas, text after the last number of a line
// ignored. A field is one finite number as a whole ("12abc" is none), read by its value
// (any number of digits; a fraction too small for a float is 0). A line ends at a carriage
// return, a line feed, or the two together. Several callers take a particular result as
// the normal end of their files, so the results are a contract.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qnw {

enum ColumnReadResult : int {
    kColumnsRead = 0,         // read to the end: the file ended after the last number of a
                              // record or in the ignored rest of a line
    kColumnsCannotOpen = 1,   // the file cannot be opened
    kColumnsShortRecord = 2,  // a line ended, or the file ended, before the last field of a
                              // record (so also: a line break after the last record, or an
                              // empty line in a read of two or more columns)
    kColumnsBadField = 3,     // a read error, a field that is no finite number (empty,
                              // text, a number followed by text, NaN, an infinity or beyond
                              // the float range, longer than kMaxColumnField bytes), or
                              // columns outside 1..5
    kColumnsTooMany = 4,      // a record beyond `most`; it is not kept
};

// Longest field accepted (any spelling of a number fits: a field of digits is read by its
// value however many it has); only a file that is one endless field is refused, with
// kColumnsBadField, before it fills the memory.
constexpr std::size_t kMaxColumnField = std::size_t{1} << 20;

struct ColumnTable {
    // column[k] holds `count` values for k below the number of columns read; the others
    // stay empty.
    std::array<std::vector<float>, 5> column;
    int32_t count = 0;
    // The line (from 1) the reading stopped on: one record a line, dropped ones included,
    // so the line of a short record or a bad field; 0 when the file was not read.
    int32_t line = 0;
    // The system's error number when the file could not be read to its end (the result is
    // then kColumnsBadField); 0 otherwise.
    int readError = 0;
    // A short record that is no line at all: the reading stopped at the start of a record
    // and the file holds nothing but blanks and line ends from there (the line break after
    // the last record, blank lines at the end). False for a line that lacks numbers.
    bool blankEnd = false;
};

// Reads `columns` numbers per record into `table` (replacing what it held), at most `most`
// records. check 1: a record whose columns 1 to 4 (those read) are all 0 or all -999 is
// dropped. zones 1 (four columns): every kept record is put in order, column 1 <= column
// 3 and column 2 <= column 4, whatever the result. Whatever the result, the table holds
// the complete records read before it. A column whose bit (1 << k for column k + 1) is set
// in `unjudged` is one no reader of the file uses: a number beyond the float range there is
// held as the infinity of its sign, not refused (text there is still no number). A column
// whose bit is set in `values` holds data values (a profile's, a seeing's, a coefficient's):
// a null there in any spelling (below -3.0E38, "nan", "inf", beyond the float range) reads
// as the null value -3.1E38, so the readers after it meet one null only.
int ReadColumnFile(const std::string& path, int zones, int check, int columns, int most,
                   ColumnTable& table, unsigned unjudged = 0, unsigned values = 0);

}  // namespace qnw
