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

DecimalRead ReadDecimalAsWholePrefix(std::string_view text, std::int32_t& value, std::size_t& length,
                                     bool& whole) {
    whole = false;
    length = DecimalLength(text);
    if (length == 0) return DecimalRead::kNoNumber;
    const std::string_view number = text.substr(0, length);
    std::size_t i = SignLength(number);
    const bool negative = i == 1 && number[0] == '-';
    // The digits without the point, and where the point stands among them.
    std::string digits;
    long long point = 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
        if (number[i] == '.') {
            point = static_cast<long long>(digits.size());
            continue;
        }
        digits.push_back(number[i]);
    }
    if (number.find('.') == std::string_view::npos) point = static_cast<long long>(digits.size());
    if (i < number.size()) {
        // The exponent moves the point; one of more digits than any line holds moves it
        // past every digit, which is all that matters here.
        std::string_view exponent = number.substr(i + 1);
        const bool down = !exponent.empty() && exponent[0] == '-';
        exponent.remove_prefix(SignLength(exponent));
        long long e = 0;
        for (const char c : exponent) {
            e = e * 10 + (c - '0');
            if (e > 1'000'000'000'000LL) break;
        }
        point += down ? -e : e;
    }
    // The significant digits: leading zeros dropped (moving the point with them), trailing
    // ones dropped (they change no value).
    std::size_t first = 0;
    while (first < digits.size() && digits[first] == '0') ++first;
    point -= static_cast<long long>(first);
    digits.erase(0, first);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    if (digits.empty()) {
        value = 0;
        whole = true;
        return DecimalRead::kValue;
    }
    // Digits past the point: a fraction. More than ten before it: beyond int32.
    if (point > 10) return DecimalRead::kBeyondRange;
    whole = static_cast<long long>(digits.size()) <= point;
    long long magnitude = 0;
    for (long long k = 0; k < point; ++k)
        magnitude = magnitude * 10 + (k < static_cast<long long>(digits.size()) ? digits[static_cast<std::size_t>(k)] - '0' : 0);
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    // A fraction just past the largest whole value is beyond the range as well.
    if (magnitude > limit || (magnitude == limit && !whole)) return DecimalRead::kBeyondRange;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return DecimalRead::kValue;
}

std::string_view NumberScanner::Rest() {
    std::size_t at = pos_;
    while (at < text_.size() && (text_[at] == ' ' || (text_[at] >= '\t' && text_[at] <= '\r'))) ++at;
    return text_.substr(at);
}

bool NumberScanner::Real(float& value) {
    const std::string_view rest = Rest();
    std::size_t length = 0;
    float v = 0.0f;
    if (ReadDecimalPrefix(rest, v, length) != DecimalRead::kValue) return false;
    pos_ = text_.size() - rest.size() + length;
    value = v;
    return true;
}

bool NumberScanner::Real(double& value) {
    const std::string_view rest = Rest();
    std::size_t length = 0;
    double v = 0.0;
    if (ReadDecimalPrefix(rest, v, length) != DecimalRead::kValue) return false;
    pos_ = text_.size() - rest.size() + length;
    value = v;
    return true;
}

bool NumberScanner::Whole(std::int32_t& value) {
    const std::string_view rest = Rest();
    std::size_t length = 0;
    std::int32_t v = 0;
    bool whole = false;
    if (ReadDecimalAsWholePrefix(rest, v, length, whole) != DecimalRead::kValue || !whole) return false;
    pos_ = text_.size() - rest.size() + length;
    value = v;
    return true;
}

}  // namespace qnw
