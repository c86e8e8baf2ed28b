#pragma once
// H08: the catalogue of narrow-band interference filters. One text format serves the
// generic list shipped with the program, the user's own lists and the previous call list
// (the list as it was last shown, activation marks included): free header lines, a
// marker line with "xxxxx" in columns 66-70, one skipped line, then one filter a line,
// each field read from its own column.
#include <string>
#include <vector>

namespace qnw {

inline constexpr int kFilterCapacity = 512;
// The longest filter line read (characters before the line feed).
inline constexpr std::size_t kFilterLineLimit = 99;

struct InterferenceFilter {
    std::string identification;  // at most 4 characters
    int inactive = 0;            // 1: not active ('X' in the file, "N" in the grid)
    float lambda0 = 0, width = 0, transmission = 0;
    float iRef = 0, tempRef = 0, deltaTemp = 0, iRef2 = 0, deltaI = 0, thickness = 0;
    std::string dimension;  // at most 9 characters
    std::string remarks;    // at most 19 characters
    bool operator==(const InterferenceFilter&) const = default;
};

struct FilterListRead {
    bool read = false;  // false: the header is incomplete (no marker, or nothing after it)
    std::vector<InterferenceFilter> filters;
    // Why the list stopped before the end of the file, for the user: a line too long to be
    // a filter line, or more filters than the list holds; empty otherwise.
    std::string notice;
};

// The list from a file's text (LF or CR LF line ends; a last line without its line end
// is read too).
FilterListRead ParseFilterList(const std::string& text);

// The previous call list's text: 65 blanks and "xxxxxx", "C", then one line a filter.
std::string FormatFilterList(const std::vector<InterferenceFilter>& filters);
// One filter's line, without its line end.
std::string FormatFilterLine(const InterferenceFilter& filter);

// Every character from the first CR or LF on becomes a blank; then the text is padded
// with blanks or cut to `width`.
void PadField(std::string& text, std::size_t width);

// The previous call list in the settings directory, and the generic list beside the
// program.
std::string PreviousFilterListFile();
std::string GenericFilterListFile();

// The list of a file: nothing when the file cannot be opened.
bool ReadFilterListFile(const std::string& path, FilterListRead& out);
// Writes the previous call list whole (replacing the older one only once complete);
// false when it could not be written.
bool WriteFilterList(const std::string& path, const std::vector<InterferenceFilter>& filters);

}  // namespace qnw
