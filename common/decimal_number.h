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

}  // namespace qnw
