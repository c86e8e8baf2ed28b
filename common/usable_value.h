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
#include <vector>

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

// The one way a body measures over places that may hold nulls: what it sums, averages,
// sorts or takes the extremes of goes through here, value by value, and only usable values
// count. A place that gave no usable value is unmeasured (Measured() false), never 0, and
// takes no part in a minimum, a base level, a normalisation or a factor formed from it.
// The sum is kept in Sum (double, or float where a long sum keeps the float type); a mean
// or a level is formed in double and rounded once.
template <typename Sum>
class BasicUsableValues {
public:
    // Counts a place; adds its value when usable. True when it was.
    bool Add(double value) {
        ++places_;
        if (!(value > kNullThreshold && value <= FLT_MAX)) return false;
        if (count_ == 0 || value < min_) min_ = value;
        if (count_ == 0 || value > max_) max_ = value;
        sum_ += static_cast<Sum>(value);
        ++count_;
        return true;
    }
    void AddAll(std::span<const float> values) {
        for (float v : values) Add(v);
    }
    // A value that counts with a weight (a weighted mean); a null value or a weight that is
    // not a usable positive number takes no part.
    bool AddWeighted(double value, double weight) {
        ++places_;
        if (!(value > kNullThreshold && value <= FLT_MAX) || !(weight > 0.0 && weight <= DBL_MAX)) return false;
        if (count_ == 0 || value < min_) min_ = value;
        if (count_ == 0 || value > max_) max_ = value;
        weighted_ += value * weight;
        weights_ += weight;
        sum_ += static_cast<Sum>(value);
        ++count_;
        return true;
    }

    bool Measured() const { return count_ > 0; }
    std::size_t Count() const { return count_; }
    std::size_t Places() const { return places_; }
    Sum RawSum() const { return sum_; }
    double Min() const { return min_; }  // only when Measured()
    double Max() const { return max_; }
    // The mean of the usable values, in double; NaN when unmeasured.
    double Mean() const { return count_ ? static_cast<double>(sum_) / static_cast<double>(count_) : NAN; }
    // The weighted mean of what AddWeighted took; NaN when no weight counted.
    double WeightedMean() const { return weights_ > 0.0 ? weighted_ / weights_ : NAN; }
    double TotalWeight() const { return weights_; }
    // The results as written: kNullValue when unmeasured or beyond the float range.
    float MeanResult() const { return count_ ? ResultValue(Mean()) : kNullValue; }
    float MinResult() const { return count_ ? ResultValue(min_) : kNullValue; }
    float MaxResult() const { return count_ ? ResultValue(max_) : kNullValue; }
    // The sum brought to every place counted (a missing value counts as the others' mean):
    // what a sum over a zone, column or lens is worth beside full sums over other places.
    float SumOverAllPlaces() const {
        return SumOverAll(static_cast<double>(sum_), static_cast<double>(count_), static_cast<double>(places_));
    }
    // The same brought to `places` (the full count, where some places were never added).
    float SumOverPlaces(std::size_t places) const {
        return SumOverAll(static_cast<double>(sum_), static_cast<double>(count_), static_cast<double>(places));
    }

private:
    Sum sum_ = 0;
    double weighted_ = 0.0, weights_ = 0.0;
    double min_ = 0.0, max_ = 0.0;
    std::size_t count_ = 0, places_ = 0;
};

using UsableValues = BasicUsableValues<double>;
// For the long sums whose float type is part of the result.
using UsableFloatValues = BasicUsableValues<float>;

// The usable values of a span measured at once.
inline UsableValues MeasureUsable(std::span<const float> values) {
    UsableValues m;
    m.AddAll(values);
    return m;
}

// The usable values kept in order, for a median, a quantile or a sort: a null takes no place.
class UsableOrder {
public:
    bool Add(float value) {
        ++places_;
        if (!IsUsableValue(value)) return false;
        values_.push_back(value);
        sorted_ = false;
        return true;
    }
    void Clear() { values_.clear(); places_ = 0; }
    bool Measured() const { return !values_.empty(); }
    std::size_t Count() const { return values_.size(); }
    std::size_t Places() const { return places_; }
    // The usable values in increasing order.
    const std::vector<float>& Sorted();
    // The value at fraction q (0 the least, 1 the greatest) of the order, by the nearest rank
    // below; kNullValue when unmeasured.
    float Quantile(double q);
    // The middle value (the mean of the two middle ones, in double, for an even count);
    // kNullValue when unmeasured.
    float Median();

private:
    std::vector<float> values_;
    std::size_t places_ = 0;
    bool sorted_ = true;
};

// Whether every value is finite (nulls are finite: they are written as they are).
bool AllFinite(std::span<const float> values);

// Replaces every NaN and infinity by kNullValue; the number replaced.
std::size_t NullNonFinite(std::span<float> values);

// Whether the reader's gate would leave every value as it is: none is a NaN or an
// infinity, and none lies below the null threshold spelled otherwise than kNullValue.
bool AllAsGated(std::span<const float> values);

// Replaces every NaN, infinity and value below the null threshold by kNullValue.
void GateRead(std::span<float> values);

// The gate of values read from a data file: each NaN, infinity and null of another
// spelling (-3.3E38, say) becomes kNullValue, so that nothing past the reader ever meets
// one, and no body can tell one null from another. A look at the bits of every word
// (vectorised), and a second pass only where the look found one.
inline void NullNonFiniteRead(std::span<float> values) {
    if (!AllAsGated(values)) GateRead(values);
}

}  // namespace qnw
