#include "common/data_file_format.h"

#include <sys/stat.h>

#include "common/decimal_number.h"
#include "common/numerics.h"
#include "common/parameter_set.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace qnw {

std::uint32_t KxeSwapWord(std::uint32_t word) {
    return ((word & 0x000000FFu) << 24) | ((word & 0x0000FF00u) << 8) |
           ((word & 0x00FF0000u) >> 8) | ((word & 0xFF000000u) >> 24);
}

float KxeSwapValue(float value) {
    return std::bit_cast<float>(KxeSwapWord(std::bit_cast<std::uint32_t>(value)));
}

void SwapValues(std::span<float> values) {
    for (float& v : values) v = KxeSwapValue(v);
}

void VariablesBlock::SwapAll() {
    for (auto& w : words) w = KxeSwapWord(w);
}

namespace {

std::uint32_t LoadLittle(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint32_t>(u[0]) | (static_cast<std::uint32_t>(u[1]) << 8) |
           (static_cast<std::uint32_t>(u[2]) << 16) | (static_cast<std::uint32_t>(u[3]) << 24);
}

void StoreLittle(std::uint32_t w, char* p) {
    p[0] = static_cast<char>(w & 0xFF);
    p[1] = static_cast<char>((w >> 8) & 0xFF);
    p[2] = static_cast<char>((w >> 16) & 0xFF);
    p[3] = static_cast<char>((w >> 24) & 0xFF);
}

// Values in a file of our own order need no work on a little-endian host; the bulk paths
// below are plain copies there, and a byte reversal per value otherwise.
constexpr bool kHostIsLittle = std::endian::native == std::endian::little;

int ClampToInt(double v, int lo, int hi) {
    if (std::isnan(v)) return lo;
    if (v <= lo) return lo;
    if (v >= hi) return hi;
    return static_cast<int>(v);
}

}  // namespace

VariablesBlock VariablesBlock::FromBytes(std::span<const char, kVariablesBytes> bytes) {
    VariablesBlock block;
    for (int k = 0; k < kVariableWords; ++k) block.words[k] = LoadLittle(bytes.data() + 4 * k);
    return block;
}

void VariablesBlock::ToBytes(std::span<char, kVariablesBytes> bytes) const {
    for (int k = 0; k < kVariableWords; ++k) StoreLittle(words[k], bytes.data() + 4 * k);
}

bool IsKnownDimensionCode(std::int32_t code) {
    return code == kImageKind || code == kCubeKind || code == kChannelOrderedCubeCode;
}

void EncodeValues(std::span<const float> values, std::span<char> bytes, bool otherOrder) {
    const std::size_t n = std::min(values.size(), bytes.size() / 4);
    if (otherOrder != kHostIsLittle) {
        std::memcpy(bytes.data(), values.data(), n * 4);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t w = KxeSwapWord(std::bit_cast<std::uint32_t>(values[i]));
        std::memcpy(bytes.data() + 4 * i, &w, 4);
    }
}

std::int16_t OldImageValueFromFloat(float value) {
    if (std::isnan(value) || value < kNullThreshold) return -32768;
    return static_cast<std::int16_t>(RoundToInt(std::clamp(value, -32768.0f, 32767.0f)));
}

float OldImageValueToFloat(std::int16_t value) {
    return value < -31999 ? kNullValue : static_cast<float>(value);
}

std::int16_t OldCubeValueFromFloat(float value) {
    if (std::isnan(value)) return -32768;
    return static_cast<std::int16_t>(RoundToInt(std::clamp(value, -32768.0f, 32767.0f)));
}

std::int16_t OldSequentialValueFromFloat(float value) {
    // Truncation is what these files have always held; values outside the int16 range
    // (which old cubes cannot carry) are held at its limits rather than wrapped.
    return static_cast<std::int16_t>(ClampToInt(std::trunc(static_cast<double>(value)), -32768, 32767));
}

std::string CompanionFileName(const std::string& dataFile, int kind) {
    const char* suffix = kind == kCubeKind ? "%%3" : "%%%";
    const std::size_t slash = dataFile.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = dataFile.rfind('.');
    if (dot == std::string::npos || dot < nameStart) return dataFile + "." + suffix;
    return dataFile.substr(0, dot + 1) + suffix;
}

std::string FirstDotCompanionFileName(const std::string& dataFile, int kind) {
    const char* suffix = kind == kCubeKind ? "%%3" : "%%%";
    const std::size_t slash = dataFile.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = dataFile.find('.', nameStart);
    if (dot == std::string::npos) return dataFile + "." + suffix;
    return dataFile.substr(0, dot + 1) + suffix;
}

std::string CompanionFileRead(const std::string& dataFile, int kind) {
    const std::string last = CompanionFileName(dataFile, kind);
    struct stat st {};
    return ::stat(last.c_str(), &st) == 0 ? last : FirstDotCompanionFileName(dataFile, kind);
}

std::string FormatFixed(float value, int width) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value),
                             std::chars_format::fixed, 6);
    std::string text(buf, res.ptr);
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
    return text;
}

namespace {

// An 80-byte record of an image companion: the text, one zero byte, blanks, line feed.
std::string ImageRecord(const std::string& text) {
    std::string rec(80, ' ');
    const std::size_t n = std::min<std::size_t>(text.size(), 79);
    std::memcpy(rec.data(), text.data(), n);
    if (n < 79) rec[n] = '\0';
    rec[79] = '\n';
    return rec;
}

}  // namespace

bool DataByteCount(int lx, int ly, int lz, int width, std::int64_t& bytes) {
    bytes = 0;
    if (lx < 0 || ly < 0 || lz < 0 || width < 0) return false;
    std::int64_t n = 0;
    return !__builtin_mul_overflow(static_cast<std::int64_t>(lx), static_cast<std::int64_t>(ly), &n) &&
           !__builtin_mul_overflow(n, static_cast<std::int64_t>(lz), &n) &&
           !__builtin_mul_overflow(n, static_cast<std::int64_t>(width), &bytes);
}

std::array<std::string, 4> ImageCompanionRecords(int lx, int ly, float imageWord11,
                                                 float imageWord12, int ix0, int iy0,
                                                 const CommentBytes& comment) {
    char text[160];
    std::array<std::string, 4> records;
    std::snprintf(text, sizeof text, "%12d %11d", lx, ly);
    records[0] = ImageRecord(text);
    records[1] = std::string(comment.data(), 79) + "\n";
    // The origin is written 1-based: counted wide, so that the largest origin a hostile
    // parameter file gives does not overflow.
    std::snprintf(text, sizeof text, "%7d %6d  1  1  0  1 %6lld %6lld      0  -9999   0  32767",
                  RoundToInt(imageWord11), RoundToInt(imageWord12), static_cast<long long>(ix0) + 1,
                  static_cast<long long>(iy0) + 1);
    records[2] = ImageRecord(text);
    records[3] = ImageRecord(" 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
    return records;
}

std::array<std::string, 5> CubeCompanionRecords(int lx, int ly, int lz, float p, float xlp,
                                                float xl1, float cubeWord17, float corrv,
                                                const CommentBytes& comment) {
    char text[160];
    std::array<std::string, 5> records;
    std::snprintf(text, sizeof text, "     3     1     1 %5d     1 %5d %5d", lx, ly, lz);
    records[0] = std::string(text) + "\r\n";
    // Interference order at channel 1, in single precision as the old files carry it.
    const float q = p * xlp / xl1;
    const float range = 299705.0f / q;
    const float fz = static_cast<float>(lz);
    records[1] = FormatFixed(range, 13) + " " + FormatFixed(cubeWord17, 12) + " " +
                 FormatFixed(range / fz, 12) + " " + FormatFixed((xl1 / q) / fz, 12) + " " +
                 FormatFixed(xl1, 12) + " " + FormatFixed(xl1 / q, 12) + "\r\n";
    records[2] = std::string(comment.data(), 78) + "\r\n";
    records[3] = "Cxxx" + std::string(26, ' ') + "\r\n";
    records[4] = FormatFixed(corrv, 15) + "\r\n";
    return records;
}

void RecordScanner::SkipBlanks() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' ||
            text_[pos_] == '\r' || text_[pos_] == '\v' || text_[pos_] == '\f'))
        ++pos_;
}

bool RecordScanner::Int(int& value) {
    SkipBlanks();
    std::size_t length = 0;
    std::int32_t v = 0;
    bool whole = false;
    // By its value ("4e0" is 4); one that is not whole or beyond the int32 range fails.
    if (ReadDecimalAsWholePrefix(text_.substr(pos_), v, length, whole) != DecimalRead::kValue || !whole)
        return false;
    value = v;
    pos_ += length;
    return true;
}

bool RecordScanner::Float(float& value) {
    SkipBlanks();
    std::size_t length = 0;
    float v = 0.0f;
    const DecimalRead read = ReadDecimalPrefix(text_.substr(pos_), v, length);
    if (read == DecimalRead::kNoNumber) {
        // "nan" and an infinity spelled out are values of a record as "%f" scans them.
        const std::string_view rest = text_.substr(pos_);
        const std::size_t plus = !rest.empty() && rest[0] == '+' ? 1 : 0;
        const auto res = std::from_chars(rest.data() + plus, rest.data() + rest.size(), v);
        if (res.ec != std::errc() || std::isfinite(v)) return false;
        length = static_cast<std::size_t>(res.ptr - rest.data());
    }
    // A number beyond the float range is held as the infinity of its sign, as "%f" holds
    // it: a field that no reader of the file uses must not make the file unreadable, and
    // one that a reader uses is judged there, as a NaN is.
    value = v;
    pos_ += length;
    return true;
}

}  // namespace qnw
