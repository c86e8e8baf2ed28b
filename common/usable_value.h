#pragma once
// What a data value is worth to a measurement, and what a result may be written as.
//
// A value is usable when it lies above the null threshold (-3.0E38, the threshold itself
// being null) and is finite. A null, a NaN and either infinity take no part in any sum,
// mean, level, zone, fit, profile or extreme: a file that carries one (an overflow of
// another program, a division by zero elsewhere) loses that pixel and nothing more.
//
// No data file, table or text we write holds a NaN or an infinity: a result that comes out
// non-finite is written as a null (kNullValue) and counted, so the book can say so.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <span>

#include "common/parameter_set.h"

namespace qnw {

// Above -3.0E38 and finite. Two comparisons, no branch: the loops that call it vectorise.
constexpr bool IsUsableValue(float value) { return value > kNullThreshold && value <= FLT_MAX; }

// The other side of the same test: nulls, NaN and both infinities.
constexpr bool IsNullValue(float value) { return !IsUsableValue(value); }

// A result as it is written: kNullValue when it is not finite or lies beyond the float
// range (the cast would make it an infinity), else the nearest float.
inline float ResultValue(double value) {
    constexpr double kRoundsToInfinity = 3.4028235677973366e38;  // half an ulp above FLT_MAX
    return std::fabs(value) < kRoundsToInfinity ? static_cast<float>(value) : kNullValue;
}

// A double result as a body hands it to the writer: below -3.0E38 (within the float range)
// it is null, else it is rounded to a float. A result beyond the float range rounds to an
// infinity, never to the largest float: the writer makes it null and counts it, as it does
// a NaN.
inline float RoundedResult(double value) {
    constexpr double kRoundsToInfinity = 3.4028235677973366e38;  // half an ulp above FLT_MAX
    return value < kNullThreshold && value > -kRoundsToInfinity ? kNullValue : static_cast<float>(value);
}

// The same for a float result: NaN and the infinities become kNullValue.
constexpr float ResultValue(float value) {
    return value >= -FLT_MAX && value <= FLT_MAX ? value : kNullValue;
}

// A sum over `places` values of which only `usable` held a usable value, brought to all
// of them: the sum itself when none was missing, else its mean times `places` (a missing
// value counts as the others' mean, never as 0); kNullValue when none held a value. A row
// of a cut or a box with a null then weighs as the same row without it would.
inline float SumOverAll(double sum, double usable, double places) {
    if (!(usable > 0.0)) return kNullValue;
    return ResultValue(usable == places ? sum : sum / usable * places);
}

// Whether every value is finite (nulls are finite: they are written as they are).
bool AllFinite(std::span<const float> values);

// Replaces every NaN and infinity by kNullValue; the number replaced.
std::size_t NullNonFinite(std::span<float> values);

// The gate of values read from a data file: each NaN and infinity becomes kNullValue, so
// that nothing past the reader ever meets one. A look at the exponent bits of every word
// (vectorised), and a second pass only where the look found one.
inline void NullNonFiniteRead(std::span<float> values) {
    if (!AllFinite(values)) NullNonFinite(values);
}

}  // namespace qnw
