#pragma once
// Text inputs of one record a line (coordinates, wavelength lists, positions): every line
// holds exactly the numbers its layout asks for, as finite numbers, or the reading stops
// on it and says which line it was. Blank lines at the end of a file are no records; a
// blank line before the last record is a line that lacks its numbers.
#include <string>
#include <string_view>
#include <vector>

namespace qnw {

struct NumberLines {
    std::vector<std::vector<double>> records;  // one a line, `fields` numbers each
    int badLine = 0;                           // the line (from 1) that stopped the reading; 0: none
};

// Reads `text` as lines (LF, CR LF or CR ends a line) of exactly `fields` numbers,
// separated by blanks, tabs or single commas, each read whole in the C locale by its value
// (any number of digits, a fraction too small is 0) and within the float range.
// With `whole` each must also be a whole number within the int range.
NumberLines ReadNumberLines(std::string_view text, int fields, bool whole = false);

// The third error line of a text input refused at `line`: "Line 3 does not hold 4 numbers".
std::string NumberLineHint(int line, int fields);

}  // namespace qnw
