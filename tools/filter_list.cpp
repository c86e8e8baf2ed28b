#include "tools/filter_list.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/decimal_number.h"
#include "common/file_replacement.h"
#include "common/session.h"
#include "common/text_utils.h"
#include "nucleus/function_dialog_model.h"

namespace qnw {
namespace {

constexpr std::size_t kMarkerColumn = 65;
constexpr const char* kMarker = "xxxxx";

// The first blank-separated word from `from` on, as "%Ns" reads it (at most `limit`
// characters); `end` gets the position after the whole word.
std::string WordAt(const std::string& line, std::size_t from, std::size_t limit, std::size_t& end) {
    std::size_t i = std::min(from, line.size());
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    end = j;
    return line.substr(i, std::min(j - i, limit));
}

// A column of the list holds its number at its start: read as "%f" reads, the blanks
// before it skipped and whatever follows it (the next column, a remark) left.
bool NumberAt(const std::string& line, std::size_t from, float& value) {
    if (from >= line.size()) return false;
    std::size_t i = from;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const char* begin = line.data() + i;
    const char* end = line.data() + line.size();
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) negative = *begin++ == '-';
    if (begin == end || *begin == '+' || *begin == '-') return false;
    // Read by its value: any number of digits, a fraction too small for a float is 0.
    float magnitude = 0.0f;
    std::size_t length = 0;
    const std::string_view rest(begin, static_cast<std::size_t>(end - begin));
    if (ReadDecimalPrefix(rest, magnitude, length) != DecimalRead::kValue) return false;
    value = negative ? -magnitude : magnitude;
    return true;
}

bool IsMarkerLine(const std::string& line) {
    return line.size() >= kMarkerColumn + 5 && line.compare(kMarkerColumn, 5, kMarker) == 0;
}

// One filter from a line that is not a comment; false when it cannot be read.
bool ParseFilterLine(std::string line, InterferenceFilter& f) {
    f = InterferenceFilter{};
    f.inactive = !line.empty() && line[0] == 'X' ? 1 : 0;
    for (std::size_t i = 0; i < 2 && i < line.size(); ++i) line[i] = ' ';
    std::size_t idEnd = 0;
    f.identification = WordAt(line, 2, 4, idEnd);
    if (f.identification.empty()) return false;
    // An identification longer than its columns runs into lambda0's: scan the number
    // after the whole word, not from inside it.
    const struct {
        std::size_t from;
        float* value;
    } numbers[] = {{std::max<std::size_t>(6, idEnd), &f.lambda0},
                   {15, &f.width},
                   {22, &f.transmission},
                   {28, &f.iRef},
                   {33, &f.tempRef},
                   {38, &f.deltaTemp},
                   {45, &f.iRef2},
                   {51, &f.deltaI},
                   {57, &f.thickness}};
    for (const auto& n : numbers)
        if (!NumberAt(line, n.from, *n.value)) return false;
    std::size_t end = 0;
    if (line.size() > 65) f.dimension = WordAt(line, 65, 9, end);
    if (line.size() > 75) f.remarks = WordAt(line, 75, 19, end);
    return true;
}

}  // namespace

FilterListRead ParseFilterList(const std::string& text) {
    const std::vector<std::string> lines = SplitTextLines(text);
    FilterListRead out;
    std::size_t k = 0;
    while (k < lines.size() && !IsMarkerLine(lines[k])) ++k;
    if (k + 1 >= lines.size()) return out;  // no marker, or nothing after it
    out.read = true;
    for (k += 2; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        if (!line.empty() && line[0] == 'C') continue;
        if (line.size() > kFilterLineLimit) {
            char notice[160];
            std::snprintf(notice, sizeof notice,
                          "Line %zu is longer than %zu characters: the list ends before it", k + 1,
                          kFilterLineLimit);
            out.notice = notice;
            break;
        }
        InterferenceFilter f;
        if (!ParseFilterLine(line, f)) break;
        if (out.filters.size() == static_cast<std::size_t>(kFilterCapacity)) {
            char notice[160];
            std::snprintf(notice, sizeof notice, "Only the first %d filters are kept (line %zu and after ignored)",
                          kFilterCapacity, k + 1);
            out.notice = notice;
            break;
        }
        out.filters.push_back(std::move(f));
    }
    return out;
}

void PadField(std::string& text, std::size_t width) {
    const std::size_t cut = text.find_first_of("\r\n");
    if (cut != std::string::npos)
        for (std::size_t i = cut; i < text.size(); ++i) text[i] = ' ';
    text.resize(width, ' ');
}

std::string FormatFilterLine(const InterferenceFilter& f) {
    std::string id = f.identification, dimension = f.dimension, remarks = f.remarks;
    PadField(id, 5);
    PadField(dimension, 10);
    // Remarks are padded to 15 columns; a longer one (up to the 19 characters a list
    // holds) is kept whole, so that what is written reads back the same.
    PadField(remarks, std::clamp<std::size_t>(remarks.size(), 15, 19));
    char line[256];
    std::snprintf(line, sizeof line,
                  "%1s %4s%8.2f %6.2f %5.1f %4.1f %4.1f %6.2f %5.2f %5.2f %5.2f  %8s  %15s",
                  f.inactive ? "X" : " ", id.c_str(), static_cast<double>(f.lambda0),
                  static_cast<double>(f.width), static_cast<double>(f.transmission),
                  static_cast<double>(f.iRef), static_cast<double>(f.tempRef),
                  static_cast<double>(f.deltaTemp), static_cast<double>(f.iRef2),
                  static_cast<double>(f.deltaI), static_cast<double>(f.thickness),
                  dimension.c_str(), remarks.c_str());
    return line;
}

std::string FormatFilterList(const std::vector<InterferenceFilter>& filters) {
    std::string text = std::string(kMarkerColumn, ' ') + "xxxxxx\nC\n";
    for (const InterferenceFilter& f : filters) text += FormatFilterLine(f) + "\n";
    return text;
}

std::string PreviousFilterListFile() { return SettingsFile("qnw_lfi.tmp"); }
std::string GenericFilterListFile() { return ProgramDirectory() + "/qnw_lfi.txt"; }

bool ReadFilterListFile(const std::string& path, FilterListRead& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out = ParseFilterList(text);
    return true;
}

bool WriteFilterList(const std::string& path, const std::vector<InterferenceFilter>& filters) {
    return ReplaceFileWhole(path, FormatFilterList(filters)) == 0;
}

}  // namespace qnw
