// Every reader of numbers from outside (statements, dialog fields, mask edits, parameter
// files, zone, profile and seeing files, number lines, old-format companions) reads a
// number by its value, not by its spelling: any number of digits, a fraction too small
// for the type as 0 with or without an exponent, a value beyond the type as each reader
// refuses a bad number (or keeps as not finite, where the field is judged by its user),
// and a field that nobody uses is not judged.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/column_reader.h"
#include "common/decimal_number.h"
#include "common/execution_mask.h"
#include "common/file_table.h"
#include "common/number_lines.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "common/text_utils.h"
#include "common/zone_file.h"
#include "fabryperot/profile_file.h"
#include "fabryperot/seeing_ops.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::TempDir;
using test::WriteAll;

// One reader: the value it reads from a field spelled `text` (nothing when it refuses the
// field), and, where its format has a field nobody uses, whether the file still reads with
// `text` there.
struct Reader {
    const char* name;
    std::function<std::optional<double>(const std::string& text, const TempDir& dir)> read;
    std::function<bool(const std::string& text, const TempDir& dir)> unusedFieldReads;
    bool keepsBeyondRange = false;  // a value beyond the type is kept as an infinity
    bool whole = true;              // the field is read whole, not as far as a number goes
    // A field of data values: a null in any spelling (nan, an infinity, beyond the float
    // range) is the null value, as a data file's reader makes it.
    bool dataValue = false;
};

std::optional<double> Zone(const std::string& text, const TempDir& dir) {
    WriteAll(dir.file("z.QNZ"), text + " 1 500 5\n");
    ZoneSet zones;
    ZoneReadError error;
    if (!zones.Read(dir.file("z.QNZ"), error) || zones.Count() != 1) return std::nullopt;
    return zones.Zones()[0].x1;
}

std::optional<double> ParameterField(const std::string& text, const TempDir& dir) {
    ParameterSet set;
    set.workingDirectory = dir.path().string();
    set.parameterFileName = dir.file("obs.QNP");
    set.historyFileName = dir.file("obs.QNL");
    if (WriteParameterFile(set, kWriteParametersOnly) != 0) return std::nullopt;
    std::string bytes = test::ReadAll(set.parameterFileName);
    std::vector<std::string> lines = SplitTextLines(bytes);
    lines[16] = text + " vr0";  // the 17th line holds the object's mean velocity
    bytes.clear();
    for (const std::string& line : lines) bytes += line + "\n";
    WriteAll(set.parameterFileName, bytes);
    ParameterSet read = set;
    read.vr0 = 77.0f;
    if (ReadParameterFile(read) != 0) return std::nullopt;
    return read.vr0;
}

// An old-format cube of 2 x 1 x 3 whose companion's second record holds `fields`.
std::optional<TFileEntry> OldCube(const std::string& fields, const TempDir& dir) {
    WriteAll(dir.file("c.NQ3"), std::string(12, '\0'));
    WriteAll(dir.file("c.%%3"), "     3     1     1     2     1     1     3\r\n" + fields +
                                    "\r\nnote\r\nCxxx\r\n     -12.500000\r\n");
    TFileTable t;
    CubeHeader h;
    h.lx = 2;
    h.ly = 1;
    h.lz = 3;
    if (KxeAssign3D(t, 0, h, "", dir.file("c.NQ3")) != 0) return std::nullopt;
    if (KxeOpenFile(t, 0, kOldFormat) != 0) return std::nullopt;
    TFileEntry e;
    KxeGetEntry(t, 0, e);
    KxeCloseFile(t, 0);
    return e;
}

std::optional<double> MaskBound(const std::string& text, const TempDir&) {
    MaskSettings settings;
    ResetMaskSettings(settings, 4, 4, 2);
    MaskEdits edits;
    FillMaskEdits(settings, 0, edits);
    edits.text[kEIval1] = text;
    edits.text[kEIval2] = "1e30";
    if (ValidateMaskEdits(edits, settings, 4, 4, 2) != 0) return std::nullopt;
    return settings.v1;
}

std::optional<double> SeeingDx(const std::string& text, const TempDir& dir) {
    WriteAll(dir.file("s.QNS"), text + " 0.5 2.5 1\r\n");
    QnsColumns columns;
    int records = 0;
    if (ReadQnsFile(dir.file("s.QNS"), 1, columns, records) != kColumnsRead || records != 1)
        return std::nullopt;
    return columns.dx[0];
}

std::optional<double> ProfileValue(const std::string& text, const TempDir& dir) {
    WriteAll(dir.file("p.QN1"), "1 " + text + "\n");
    std::vector<float> profile;
    int taken = 0;
    if (!ReadProfileFile(dir.file("p.QN1"), 1, profile, taken)) return std::nullopt;
    return profile[0];
}

const std::vector<Reader>& Readers() {
    static const std::vector<Reader> readers = {
        {"statement value",
         [](const std::string& text, const TempDir&) -> std::optional<double> {
             float v = 0.0f;
             if (!ReadWholeStatementNumber(text, v)) return std::nullopt;
             return v;
         },
         nullptr},
        {"dialog field",
         [](const std::string& text, const TempDir&) -> std::optional<double> {
             float v = 0.0f;
             if (!ReadFloatField(text, v)) return std::nullopt;
             return v;
         },
         nullptr},
        {"mask edit", MaskBound, nullptr, false, false},
        {"zone file", Zone,
         [](const std::string& text, const TempDir& dir) {
             WriteAll(dir.file("u.QNZ"), "1 1 5 5 " + text + "\n");
             ZoneSet zones;
             ZoneReadError error;
             return zones.Read(dir.file("u.QNZ"), error) && zones.Count() == 1;
         }},
        {"number lines",
         [](const std::string& text, const TempDir&) -> std::optional<double> {
             const NumberLines lines = ReadNumberLines(text + "\n", 1);
             if (lines.badLine != 0 || lines.records.size() != 1) return std::nullopt;
             return lines.records[0][0];
         },
         nullptr},
        {"seeing file", SeeingDx,
         [](const std::string& text, const TempDir& dir) {
             WriteAll(dir.file("u.QNS"), "1 2 3 " + text + "\n");
             QnsColumns columns;
             int records = 0;
             return ReadQnsFile(dir.file("u.QNS"), 1, columns, records) == kColumnsRead &&
                    records == 1;
         },
         false, true, true},
        {"profile file", ProfileValue,
         [](const std::string& text, const TempDir& dir) {
             // The channel number beside the value is for the eye.
             WriteAll(dir.file("u.QN1"), text + " 4.5\n");
             std::vector<float> profile;
             int taken = 0;
             return ReadProfileFile(dir.file("u.QN1"), 1, profile, taken) && profile[0] == 4.5f;
         },
         false, true, true},
        {"parameter file", ParameterField, nullptr, true, false},
        {"old-format companion",
         [](const std::string& text, const TempDir& dir) -> std::optional<double> {
             const auto e = OldCube("   299.704987     0.000000    99.901665     2.000000 " +
                                        text + "     6.000000",
                                    dir);
             if (!e) return std::nullopt;
             return e->xl1;
         },
         [](const std::string& text, const TempDir& dir) {
             return OldCube(text + "     0.000000    99.901665     2.000000  6000.000000     6.0",
                            dir)
                 .has_value();
         },
         true, false},
    };
    return readers;
}

TEST(NumberReaders, EveryReaderReadsANumberByItsValue) {
    const std::string zeros349 = "0." + std::string(349, '0') + "1";
    const std::string longPi =
        "3.14159265358979323846264338327950288419716939937510582097494459230781640628620899";
    const struct {
        std::string text;
        double value;
    } spellings[] = {
        {std::string(78, '0') + "12.5", 12.5},                    // 80 digits
        {"12.5" + std::string(78, '0'), 12.5},                    // 80 digits
        {longPi, static_cast<double>(static_cast<float>(M_PI))},  // 81 digits
        {"-" + std::string(120, '0') + "7", -7.0},
        {"1e-350", 0.0},
        {zeros349, 0.0},
        {"-" + zeros349, 0.0},
        {"0.0000000000000000000000000000000000000000000000000001e-5", 0.0},
        {"1" + std::string(60, '0') + "e-60", 1.0},
    };
    for (const Reader& reader : Readers()) {
        SCOPED_TRACE(reader.name);
        TempDir dir;
        for (const auto& s : spellings) {
            const std::optional<double> v = reader.read(s.text, dir);
            ASSERT_TRUE(v.has_value()) << s.text;
            EXPECT_EQ(static_cast<float>(*v), static_cast<float>(s.value)) << s.text;
        }
        // Beyond the float range: refused as a bad number, or kept not finite where the
        // field's user judges it.
        for (const char* beyond : {"1e39", "-4e38", "1e400"}) {
            const std::optional<double> v = reader.read(beyond, dir);
            if (reader.dataValue) {
                EXPECT_EQ(v, std::optional<double>(kNullValue)) << beyond;
            } else if (reader.keepsBeyondRange) {
                ASSERT_TRUE(v.has_value()) << beyond;
                EXPECT_TRUE(std::isinf(*v)) << beyond;
            } else {
                EXPECT_FALSE(v.has_value()) << beyond << " read as " << v.value_or(0.0);
            }
        }
        // A field read whole refuses what spells no number.
        if (reader.whole) {
            for (const char* bad : {"12abc", "0x10", "nan", "inf", "1e", ".", "1.2.3", "nanny", "-infin"}) {
                const bool nonFinite = std::string(bad) == "nan" || std::string(bad) == "inf";
                if (reader.dataValue && nonFinite)
                    EXPECT_EQ(reader.read(bad, dir), std::optional<double>(kNullValue)) << bad;
                else
                    EXPECT_FALSE(reader.read(bad, dir).has_value()) << bad;
            }
        }
        // A null below the threshold in any spelling is the one null value.
        if (reader.dataValue) {
            for (const char* null : {"-3.3E+38", "-3.1E+38", "NaN", "-Infinity", "+inf", "nan(0x1)"})
                EXPECT_EQ(reader.read(null, dir), std::optional<double>(kNullValue)) << null;
        }
        if (reader.unusedFieldReads) {
            EXPECT_TRUE(reader.unusedFieldReads("1e39", dir));
            EXPECT_TRUE(reader.unusedFieldReads(zeros349, dir));
        }
    }
}

TEST(NumberReaders, TheRuleTellsAValueFromASpelling) {
    double d = 1.0;
    EXPECT_EQ(ReadDecimal("1e-400", d), DecimalRead::kValue);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(ReadDecimal("-1e-400", d), DecimalRead::kValue);
    EXPECT_TRUE(std::signbit(d));
    EXPECT_EQ(ReadDecimal("1e400", d), DecimalRead::kBeyondRange);
    float f = 1.0f;
    EXPECT_EQ(ReadDecimal("1e-50", f), DecimalRead::kValue);
    EXPECT_EQ(f, 0.0f);
    EXPECT_EQ(ReadDecimal("3.4028235e38", f), DecimalRead::kValue);
    EXPECT_EQ(ReadDecimal("3.5e38", f), DecimalRead::kBeyondRange);
    EXPECT_EQ(ReadDecimal("+.5", f), DecimalRead::kValue);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(ReadDecimal("2.", f), DecimalRead::kValue);
    EXPECT_EQ(ReadDecimal(" 2", f), DecimalRead::kNoNumber);
    EXPECT_EQ(ReadDecimal("+-2", f), DecimalRead::kNoNumber);
    std::size_t length = 0;
    EXPECT_EQ(ReadDecimalPrefix("2e5x", f, length), DecimalRead::kValue);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(ReadDecimalPrefix("2ex", f, length), DecimalRead::kValue);
    EXPECT_EQ(length, 1u);
    std::int32_t w = 0;
    EXPECT_EQ(ReadWhole(std::string(90, '0') + "2147483647", w), DecimalRead::kValue);
    EXPECT_EQ(w, 2147483647);
    EXPECT_EQ(ReadWhole("2147483648", w), DecimalRead::kBeyondRange);
    EXPECT_EQ(ReadWhole("+7", w), DecimalRead::kValue);
    EXPECT_EQ(w, 7);

    // A decimal number judged as a whole one, by its exact value.
    const struct {
        std::string text;
        DecimalRead read;
        bool whole;
        std::int32_t value;
        std::size_t length;
    } wholes[] = {
        {"12.30e1", DecimalRead::kValue, true, 123, 7},
        {"1.23e1x", DecimalRead::kValue, false, 12, 6},
        {"-0.0", DecimalRead::kValue, true, 0, 4},
        {"0e999999999999999999", DecimalRead::kValue, true, 0, 20},
        {"1e999999999999999999", DecimalRead::kBeyondRange, false, 0, 20},
        {"1e-999999999999999999", DecimalRead::kValue, false, 0, 21},
        {std::string(500, '0') + "1e0", DecimalRead::kValue, true, 1, 503},
        {"-2147483648.0", DecimalRead::kValue, true, -2147483647 - 1, 13},
        {"-2147483648.5", DecimalRead::kBeyondRange, false, 0, 13},
        {"2147483647.5", DecimalRead::kBeyondRange, false, 0, 12},
        {"21474836470e-1", DecimalRead::kValue, true, 2147483647, 14},
        {"e5", DecimalRead::kNoNumber, false, 0, 0},
    };
    for (const auto& c : wholes) {
        SCOPED_TRACE(c.text.substr(0, 30));
        std::int32_t value = 0;
        std::size_t length = 99;
        bool whole = !c.whole;
        EXPECT_EQ(ReadDecimalAsWholePrefix(c.text, value, length, whole), c.read);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(whole, c.whole);
        if (c.read == DecimalRead::kValue) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// Every whole field is read by its value through the same rule: "400e-2" is 4 and "1e1" is
// 10, whatever the number of digits or the length of the line; a value that is not whole,
// or beyond the int32 range, is refused (never cut or held at a limit), and the refusal
// names the field and the value as spelled. The parameter file's every whole line is
// walked; a dialog's whole field keeps a statement's truncation toward zero.
TEST(NumberReaders, EveryWholeFieldIsReadByItsValue) {
    TempDir dir;
    const std::string thousand = std::string(997, '0') + "123";
    const std::string thousandDigits = "1" + std::string(999, '0');
    constexpr const char* kNotWhole = " is not a whole number";
    constexpr const char* kBeyond = " is beyond -2147483648 to 2147483647";
    constexpr const char* kNoNumber = " holds no number";
    struct Spelling {
        std::string text;
        std::optional<std::int32_t> value;  // nothing: refused
        std::optional<std::int32_t> truncated;  // what a field that truncates reads
        std::string why;                    // the parameter file's words after "name=text"
    };
    const Spelling spellings[] = {
        {"400e-2", 4, 4, ""},
        {"0.4e1", 4, 4, ""},
        {"1e1", 10, 10, ""},
        {"4.", 4, 4, ""},
        {"-7", -7, -7, ""},
        {thousand, 123, 123, ""},
        {"123." + std::string(1000, '0'), 123, 123, ""},
        {"2147483647", 2147483647, 2147483647, ""},
        {"-2147483648", -2147483648, -2147483648, ""},
        {"4.5", std::nullopt, 4, kNotWhole},
        {"4.0000000000000000001", std::nullopt, 4, kNotWhole},
        {"3e9", std::nullopt, std::nullopt, kBeyond},
        {"-3e9", std::nullopt, std::nullopt, kBeyond},
        {"2.2e9", std::nullopt, std::nullopt, kBeyond},
        {"2147483648", std::nullopt, std::nullopt, kBeyond},
        {"1e30", std::nullopt, std::nullopt, kBeyond},
        {"1e39", std::nullopt, std::nullopt, kBeyond},
        {thousandDigits, std::nullopt, std::nullopt, kBeyond},
        {"nan", std::nullopt, std::nullopt, kNoNumber},
        {"inf", std::nullopt, std::nullopt, kNoNumber},
    };

    // The parameter file: each whole line in turn, its label kept, with a line of 10000
    // bytes around the number.
    ParameterSet base;
    base.workingDirectory = dir.path().string();
    base.parameterFileName = dir.file("obs.QNP");
    base.historyFileName = dir.file("obs.QNL");
    ASSERT_EQ(WriteParameterFile(base, kWriteParametersOnly), 0);
    const std::vector<std::string> file = SplitTextLines(test::ReadAll(base.parameterFileName));
    int wholeLines = 0;
    for (std::size_t n = 1; n < file.size(); ++n) {
        // A whole line is "%6d" and its label: no decimal point.
        const std::string& line = file[n];
        const std::size_t labelAt = line.find_first_not_of(' ', line.find(' ', line.find_first_not_of(' ')));
        if (line.substr(0, 12).find('.') != std::string::npos) continue;
        ++wholeLines;
        const std::string label = line.substr(labelAt);
        // The field's name: the label's first word, or its first two for a time or angle.
        std::string name = label.substr(0, label.find(' '));
        for (const char* two : {"alpha ", "delta ", "time "})
            if (label.rfind(two, 0) == 0) name = label.substr(0, label.find(' ', std::strlen(two)));
        for (const Spelling& s : spellings) {
            std::vector<std::string> lines = file;
            lines[n] = std::string(4000, ' ') + s.text + std::string(6000, ' ') + label;
            std::string bytes;
            for (const std::string& l : lines) bytes += l + "\n";
            WriteAll(base.parameterFileName, bytes);
            ParameterSet read = base;
            const int result = ReadParameterFile(read);
            SCOPED_TRACE("line " + std::to_string(n + 1) + " " + label + " = " + s.text.substr(0, 30));
            if (s.value) {
                ASSERT_EQ(result, 0) << read.errorReason;
                // Read as the same file with the value written plainly.
                ParameterSet expected = base;
                lines[n] = std::to_string(*s.value) + "  " + label;
                bytes.clear();
                for (const std::string& l : lines) bytes += l + "\n";
                WriteAll(base.parameterFileName, bytes);
                ASSERT_EQ(ReadParameterFile(expected), 0);
                EXPECT_EQ(FormatParameterFile(read), FormatParameterFile(expected));
            } else {
                EXPECT_EQ(result, 1);
                const std::string shown = s.text.size() <= 40 ? s.text : s.text.substr(0, 37) + "...";
                EXPECT_EQ(read.errorReason, s.why == kNoNumber ? name + kNoNumber : name + "=" + shown + s.why);
            }
        }
    }
    EXPECT_EQ(wholeLines, 24);

    // An old-format companion's dimensions: its depth spelled in turn.
    const auto oldCubeDepth = [&dir](const std::string& lz) -> std::optional<int> {
        WriteAll(dir.file("d.NQ3"), std::string(12, '\0'));
        WriteAll(dir.file("d.%%3"), "     3     1     1     2     1     1 " + lz +
                                        "\r\n   299.704987     0.000000    99.901665     2.000000  6000.000000"
                                        "     6.000000\r\nnote\r\nCxxx\r\n     -12.500000\r\n");
        TFileTable t;
        CubeHeader h;
        h.lx = 2, h.ly = 1, h.lz = 3;
        if (KxeAssign3D(t, 0, h, "", dir.file("d.NQ3")) != 0 || KxeOpenFile(t, 0, kOldFormat) != 0)
            return std::nullopt;
        TFileEntry e;
        KxeGetEntry(t, 0, e);
        KxeCloseFile(t, 0);
        return e.lz;
    };
    for (const char* depth : {"3", "30e-1", "0.3e1", "3."}) EXPECT_EQ(oldCubeDepth(depth), 3) << depth;
    for (const char* depth : {"3.5", "3e9", "nan", "1e39"}) EXPECT_FALSE(oldCubeDepth(depth)) << depth;

    // Number lines of whole fields, and a dialog's whole field.
    for (const Spelling& s : spellings) {
        SCOPED_TRACE(s.text.substr(0, 30));
        const NumberLines lines = ReadNumberLines(s.text + std::string(10000, ' ') + "\n", 1, true);
        if (s.value) {
            ASSERT_EQ(lines.badLine, 0);
            EXPECT_EQ(lines.records.at(0).at(0), *s.value);
        } else {
            EXPECT_EQ(lines.badLine, 1);
        }
        int field = 0;
        EXPECT_EQ(ReadIntField(s.text, field), s.truncated.has_value());
        if (s.truncated) {
            EXPECT_EQ(field, *s.truncated);
        }
    }
}

// A seeing file of lz lines may end with a line break and no caption, as a zone file may.
TEST(NumberReaders, ASeeingFileEndsWithALineBreakAndNoCaption) {
    TempDir dir;
    for (const char* tail : {"\n", "\r\n", "\n\n  \n"}) {
        WriteAll(dir.file("s.QNS"), std::string("0.5 0.25 2.5 1\n1 2 3 2") + tail);
        QnsColumns columns;
        int records = 0;
        EXPECT_EQ(ReadQnsFile(dir.file("s.QNS"), 2, columns, records), kColumnsRead) << tail;
        EXPECT_EQ(records, 2);
        EXPECT_EQ(columns.badLine, 0);
    }
    // A line that lacks its numbers before the last channel still stops the reading.
    WriteAll(dir.file("s.QNS"), "0.5 0.25 2.5 1\n\n1 2 3 2\n");
    QnsColumns columns;
    int records = 0;
    EXPECT_EQ(ReadQnsFile(dir.file("s.QNS"), 2, columns, records), kColumnsShortRecord);
}

}  // namespace
}  // namespace qnw
