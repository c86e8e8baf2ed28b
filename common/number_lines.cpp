#include "common/number_lines.h"

#include <cmath>
#include <cstdint>

#include "common/decimal_number.h"
#include "common/parameter_set.h"

namespace qnw {
namespace {

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

// One field read whole: a finite number and nothing else, read by its value (any number
// of digits; a fraction too small is 0). The records feed floats: a number beyond the
// float range is no finite number of the file, and neither is a null (-3.1E38, or any
// value below -3.0E38): a coordinate, position or wavelength written null is refused as
// one written NaN is, whatever the null's spelling.
bool ReadField(const std::string& field, bool whole, double& value) {
    float single = 0.0f;
    if (ReadDecimal(field, single) != DecimalRead::kValue || IsNull(single)) return false;
    if (ReadDecimal(field, value) != DecimalRead::kValue) return false;
    if (!whole) return true;
    // Judged by every digit, not by its nearest double: "4.0000000000000000001" is no
    // whole number.
    std::int32_t exact = 0;
    std::size_t length = 0;
    bool isWhole = false;
    return ReadDecimalAsWholePrefix(field, exact, length, isWhole) == DecimalRead::kValue && isWhole &&
           length == field.size();
}

// The fields of one line; false when it is not `fields` numbers.
bool ReadLine(std::string_view line, int fields, bool whole, std::vector<double>& record) {
    record.clear();
    std::size_t at = 0;
    for (;;) {
        while (at < line.size() && IsSeparator(line[at])) ++at;
        if (at == line.size()) break;
        std::string field;
        while (at < line.size() && !IsSeparator(line[at]) && line[at] != ',') field += line[at++];
        double value = 0.0;
        if (!ReadField(field, whole, value)) return false;
        record.push_back(value);
        while (at < line.size() && IsSeparator(line[at])) ++at;
        if (at < line.size() && line[at] == ',') {
            ++at;  // a comma is followed by a field
            std::size_t next = at;
            while (next < line.size() && IsSeparator(line[next])) ++next;
            if (next == line.size() || line[next] == ',') return false;
        }
    }
    return static_cast<int>(record.size()) == fields;
}

}  // namespace

NumberLines ReadNumberLines(std::string_view text, int fields, bool whole) {
    NumberLines result;
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' && text[i] != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    auto blank = [](std::string_view line) {
        for (char c : line)
            if (!IsSeparator(c)) return false;
        return true;
    };
    while (!lines.empty() && blank(lines.back())) lines.pop_back();
    std::vector<double> record;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!ReadLine(lines[i], fields, whole, record)) {
            result.badLine = static_cast<int>(i) + 1;
            return result;
        }
        result.records.push_back(record);
    }
    return result;
}

std::string NumberLineHint(int line, int fields) {
    return "Line " + std::to_string(line) + " does not hold " +
           (fields == 1 ? std::string("one number") : std::to_string(fields) + " numbers");
}

}  // namespace qnw
