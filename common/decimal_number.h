#pragma once
// The one rule by which every number from outside is read (statements, parameter files,
// zone and profile files, companions of old-format files, positions, edits): by its value,
// not by its spelling.
//  - A decimal number is an optional sign, digits with at most one decimal point (one digit
//    at least, "2." and ".5" included), and an optional exponent (e or E, an optional sign,
//    digits). It is read in the C locale whatever locale the process has; hexadecimal,
//    "nan" and "inf" are no decimal numbers.
//  - Any number of digits is read: "0." with 349 zeros and a 1 is the value 1e-350, and a
//    field of 80 digits is the number they spell.
//  - A value too small for the type reads as 0 (of its sign), with or without an exponent.
//  - A value beyond the type's range is kBeyondRange: each reader refuses it as it refuses a
//    bad number, or keeps the infinity of its sign where its format holds such a value.
// A whole number is an optional sign and digits, any number of them ("007" is 7).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qnw {

enum class DecimalRead {
    kValue,        // a number the type holds (an underflow held as 0)
    kNoNumber,     // the text does not spell a number (as far as it is asked to)
    kBeyondRange,  // a number beyond the type's range; the value is the infinity of its
                   // sign for a real type, untouched for a whole one
};

// The length of the decimal number at the start of `text` (no blank skipped), 0 when the
// text does not begin with one.
std::size_t DecimalLength(std::string_view text);
// The length of the whole number (sign and digits) at the start of `text`, 0 when none.
std::size_t WholeLength(std::string_view text);

// The whole text as one decimal number.
DecimalRead ReadDecimal(std::string_view text, double& value);
DecimalRead ReadDecimal(std::string_view text, float& value);
// The whole text as one whole number.
DecimalRead ReadWhole(std::string_view text, std::int64_t& value);
DecimalRead ReadWhole(std::string_view text, std::int32_t& value);

// The number at the start of `text`, taken as far as it goes (as the C library's prefix
// readers do, without skipping blanks): `length` says how far; 0 and kNoNumber when the
// text does not begin with one.
DecimalRead ReadDecimalPrefix(std::string_view text, double& value, std::size_t& length);
DecimalRead ReadDecimalPrefix(std::string_view text, float& value, std::size_t& length);
DecimalRead ReadWholePrefix(std::string_view text, std::int32_t& value, std::size_t& length);

// The decimal number at the start of `text` judged by its exact value as a whole number
// ("400e-2" is 4, "0.4e1" is 4, "1e1" is 10): kValue with `whole` saying whether the value
// is one (`value` then holds it; its part before the point otherwise), kBeyondRange when
// its magnitude is beyond the int32 range, kNoNumber (length 0) when the text does not
// begin with a number. Every digit counts: "4.0000000000000000001" is not whole.
DecimalRead ReadDecimalAsWholePrefix(std::string_view text, std::int32_t& value, std::size_t& length,
                                     bool& whole);

// Numbers one after another in a text, white space before each, every one read by the
// rule above (any number of digits, by its value). A read that fails moves nothing: a text
// that spells no number there ("nan", "inf", hexadecimal, a word), a real beyond the type's
// range, a whole number that is not whole ("8.5") or beyond the int32 range.
class NumberScanner {
public:
    explicit NumberScanner(std::string_view text) : text_(text) {}
    bool Real(float& value);
    bool Real(double& value);
    bool Whole(std::int32_t& value);
    // How far the reading has gone.
    std::size_t Position() const { return pos_; }

private:
    std::string_view Rest();
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace qnw
