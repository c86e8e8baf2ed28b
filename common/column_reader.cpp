#include "common/column_reader.h"
#include "common/decimal_number.h"
#include "common/parameter_set.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <locale.h>
#include <memory>
#include <stdlib.h>
#include <utility>

namespace qnw {
namespace {

enum class FieldEnd { kBlank, kComma, kLineEnd, kEndOfFile, kTooLong, kReadError };

// One field: blanks before it are skipped; a blank after it, a comma, a line end or the
// end of the file ends it. Carriage return and line feed together are one line end.
FieldEnd ReadField(std::FILE* f, std::string& text) {
    text.clear();
    for (;;) {
        int c = std::getc(f);
        switch (c) {
        case EOF:
            return std::ferror(f) ? FieldEnd::kReadError : FieldEnd::kEndOfFile;
        case '\r': {
            int next = std::getc(f);
            if (next != '\n' && next != EOF) std::ungetc(next, f);
            return FieldEnd::kLineEnd;
        }
        case '\n':
            return FieldEnd::kLineEnd;
        case ' ':
        case '\t':
            if (text.empty()) continue;
            return FieldEnd::kBlank;
        case ',':
            return FieldEnd::kComma;
        default:
            if (text.size() >= kMaxColumnField) return FieldEnd::kTooLong;
            text.push_back(static_cast<char>(c));
        }
    }
}

// The rest of a line after its last number; false when the file ended there.
bool SkipRestOfLine(std::FILE* f) {
    for (;;) {
        int c = std::getc(f);
        if (c == EOF) return false;
        if (c == '\n') return true;
        if (c == '\r') {
            int next = std::getc(f);
            if (next != '\n' && next != EOF) std::ungetc(next, f);
            return true;
        }
    }
}

// The field as one number, whole: a field with text after its number is no number, and
// neither is a NaN or an infinity (written out, or a number beyond the float range). Any
// number of digits is read, and a fraction too small for a float is 0.
// A column that no reader of the file uses is not judged: a number beyond the float range
// there is held as the infinity of its sign.
bool ToNumber(const std::string& text, float& value, bool judged) {
    const DecimalRead read = ReadDecimal(text, value);
    return read == DecimalRead::kValue || (!judged && read == DecimalRead::kBeyondRange);
}

// "nan", "inf" or "infinity" in any case, with an optional sign (and a NaN's payload in
// parentheses): the ways another program writes a value that is not a number.
bool SpellsNonFinite(const std::string& text) {
    std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    std::string word;
    for (; i < text.size() && text[i] != '('; ++i)
        word.push_back(static_cast<char>(text[i] >= 'A' && text[i] <= 'Z' ? text[i] - 'A' + 'a' : text[i]));
    if (i < text.size() && (word != "nan" || text.back() != ')')) return false;
    return word == "nan" || word == "inf" || word == "infinity";
}

// A field of a column of data values: a null in any spelling (the null value, anything
// below -3.0E38, a NaN, an infinity, a number beyond the float range) is the null value,
// so that no reader can tell one spelling from another. -3.0E38 itself stays as written:
// each body judges it by its own rule.
bool ToDataValue(const std::string& text, float& value) {
    const DecimalRead read = ReadDecimal(text, value);
    if (read == DecimalRead::kNoNumber && !SpellsNonFinite(text)) return false;
    if (read != DecimalRead::kValue || value < kNullThreshold) value = kNullValue;
    return true;
}

// Whether nothing but blanks, tabs and line ends is left in the file.
bool OnlyBlanksLeft(std::FILE* f) {
    for (int c; (c = std::getc(f)) != EOF;)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return !std::ferror(f);
}

bool IsEmptyRecord(const float* record, int tested) {
    bool zeros = true, markers = true;
    for (int k = 0; k < tested; ++k) {
        zeros = zeros && record[k] == 0.0f;
        markers = markers && record[k] == -999.0f;
    }
    return zeros || markers;
}

int ReadRecords(std::FILE* f, int check, int columns, int most, unsigned unjudged, unsigned values,
                ColumnTable& table) {
    std::string text;
    for (table.line = 1;; ++table.line) {
        float record[5] = {0, 0, 0, 0, 0};
        FieldEnd end = FieldEnd::kEndOfFile;
        for (int k = 0; k < columns; ++k) {
            end = ReadField(f, text);
            if (end == FieldEnd::kReadError || end == FieldEnd::kTooLong) return kColumnsBadField;
            bool last = k == columns - 1;
            if (!last && (end == FieldEnd::kLineEnd || end == FieldEnd::kEndOfFile)) {
                table.blankEnd = k == 0 && text.empty() && (end == FieldEnd::kEndOfFile || OnlyBlanksLeft(f));
                return kColumnsShortRecord;
            }
            const bool number = ((values >> k) & 1u) != 0 ? ToDataValue(text, record[k])
                                                           : ToNumber(text, record[k], ((unjudged >> k) & 1u) == 0);
            if (!number) return kColumnsBadField;
        }
        if (!(check && IsEmptyRecord(record, columns < 4 ? columns : 4))) {
            if (table.count >= most) return kColumnsTooMany;
            for (int k = 0; k < columns; ++k) table.column[k].push_back(record[k]);
            ++table.count;
        }
        if (end == FieldEnd::kEndOfFile) return kColumnsRead;
        if (end != FieldEnd::kLineEnd && !SkipRestOfLine(f)) return kColumnsRead;
    }
}

}  // namespace

int ReadColumnFile(const std::string& path, int zones, int check, int columns, int most,
                   ColumnTable& table, unsigned unjudged, unsigned values) {
    for (auto& column : table.column) column.clear();
    table.count = 0;
    table.line = 0;
    table.readError = 0;
    table.blankEnd = false;
    if (columns < 1 || columns > 5) return kColumnsBadField;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return kColumnsCannotOpen;
    errno = 0;
    int result = ReadRecords(f.get(), check, columns, most, unjudged, values, table);
    if (std::ferror(f.get())) table.readError = errno != 0 ? errno : EIO;
    // Every kept record is complete, so zones are put in order whatever stopped the
    // reading: some callers accept a final line break (result 2) as the end of the file.
    if (zones && columns >= 4) {
        for (int i = 0; i < table.count; ++i) {
            if (table.column[0][i] > table.column[2][i]) std::swap(table.column[0][i], table.column[2][i]);
            if (table.column[1][i] > table.column[3][i]) std::swap(table.column[1][i], table.column[3][i]);
        }
    }
    return result;
}

}  // namespace qnw
