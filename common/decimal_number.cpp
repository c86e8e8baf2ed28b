#include "common/decimal_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/c_locale.h"

namespace qnw {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SignLength(std::string_view text) {
    return !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
}

// The C library reads any number of digits exactly and rounds once; its result is judged
// here: an underflow (0 or a value below the type's least normal one, the library saying
// ERANGE) is the value it gives, and only an infinity is beyond the type.
template <typename T>
DecimalRead Convert(std::string_view number, T& value) {
    const std::string text(number);
    char* end = nullptr;
    T v;
    if constexpr (std::is_same_v<T, float>) {
        v = strtof_l(text.c_str(), &end, CLocale());
    } else {
        v = strtod_l(text.c_str(), &end, CLocale());
    }
    value = v;
    return std::isinf(v) ? DecimalRead::kBeyondRange : DecimalRead::kValue;
}

template <typename T>
DecimalRead ReadPrefix(std::string_view text, T& value, std::size_t& length) {
    length = DecimalLength(text);
    if (length == 0) return DecimalRead::kNoNumber;
    return Convert(text.substr(0, length), value);
}

template <typename T>
DecimalRead ReadAll(std::string_view text, T& value) {
    std::size_t length = 0;
    T v{};
    const DecimalRead result = ReadPrefix(text, v, length);
    if (length == 0 || length != text.size()) return DecimalRead::kNoNumber;
    value = v;
    return result;
}

template <typename T>
DecimalRead ReadWholeAll(std::string_view text, T& value) {
    const std::size_t length = WholeLength(text);
    if (length == 0 || length != text.size()) return DecimalRead::kNoNumber;
    // from_chars takes no '+', and reads any number of leading zeros.
    const std::size_t from = text[0] == '+' ? 1 : 0;
    T v{};
    const auto [end, ec] = std::from_chars(text.data() + from, text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range) return DecimalRead::kBeyondRange;
    if (ec != std::errc() || end != text.data() + text.size()) return DecimalRead::kNoNumber;
    value = v;
    return DecimalRead::kValue;
}

}  // namespace

std::size_t DecimalLength(std::string_view text) {
    std::size_t i = SignLength(text);
    bool digits = false;
    while (i < text.size() && IsDigit(text[i])) ++i, digits = true;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, digits = true;
    }
    if (!digits) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        j += SignLength(text.substr(j));
        const std::size_t first = j;
        while (j < text.size() && IsDigit(text[j])) ++j;
        if (j > first) i = j;  // "2e" is the number 2 followed by a letter
    }
    return i;
}

std::size_t WholeLength(std::string_view text) {
    std::size_t i = SignLength(text);
    const std::size_t first = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i > first ? i : 0;
}

DecimalRead ReadDecimal(std::string_view text, double& value) { return ReadAll(text, value); }
DecimalRead ReadDecimal(std::string_view text, float& value) { return ReadAll(text, value); }
DecimalRead ReadWhole(std::string_view text, std::int64_t& value) { return ReadWholeAll(text, value); }
DecimalRead ReadWhole(std::string_view text, std::int32_t& value) { return ReadWholeAll(text, value); }

DecimalRead ReadDecimalPrefix(std::string_view text, double& value, std::size_t& length) {
    return ReadPrefix(text, value, length);
}
DecimalRead ReadDecimalPrefix(std::string_view text, float& value, std::size_t& length) {
    return ReadPrefix(text, value, length);
}

DecimalRead ReadWholePrefix(std::string_view text, std::int32_t& value, std::size_t& length) {
    length = WholeLength(text);
    if (length == 0) return DecimalRead::kNoNumber;
    return ReadWholeAll(text.substr(0, length), value);
}

}  // namespace qnw
