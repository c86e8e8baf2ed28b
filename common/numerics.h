#pragma once
// Small numerical routines shared by the data-file library, the task bodies and the
// dialogs. Data values are 32-bit floats; sums are held in doubles. Nothing here allocates,
// keeps state, or runs for a time that depends on the values passed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qnw {

constexpr double kTwoPi = 6.283185307;  // the program's one value of two pi for angles

// Brings an angle (radians) into [0, kTwoPi] by whole turns. A non-finite angle is left
// as it is.
void NormalizeAngle(float& angle);

// Nearest integer, an exact half going toward zero (2.5 -> 2, -2.5 -> -2, 2.51 -> 3).
// NaN gives 0; values beyond the int32 range (nulls, infinities) saturate to
// INT32_MIN / INT32_MAX.
int32_t RoundToInt(float value);

// The mean and standard deviation (n-1 in the denominator) of the usable values
// (IsUsableValue): a null, NaN or infinity is no value and takes no part. No usable value
// gives no result: the mean of nothing is unmeasured, never 0. One value has sigma 0, and
// sigma is 0 when the variance rounds below zero.
struct MeanSigmaResult {
    float mean = 0.0f, sigma = 0.0f;
    std::size_t count = 0;  // the usable values measured, at least 1
};
std::optional<MeanSigmaResult> MeanAndSigma(std::span<const float> values);

// Sorts in place: direction 1 ascending, -1 descending; any other direction leaves the
// values as they are. Equal values are never exchanged.
void SortFloats(std::span<float> values, int32_t direction);

constexpr int32_t kMaxPolynomialCoefficients = 10;

enum class FitStatus {
    kOk,
    kInvalidArguments,     // m below 1, spans of different sizes, coefficients too short
    kTooManyCoefficients,  // m above kMaxPolynomialCoefficients
    kSingular,             // the points do not determine the m coefficients
};

// Weighted least squares for y = c0 + c1 x + ... + c(m-1) x^(m-1) over the points
// (x[i], y[i], weights[i]); writes coefficients[0 .. m-1]. On kSingular those m
// coefficients are set to 0; on the other refusals nothing is written.
FitStatus FitPolynomial(std::span<const float> x, std::span<const float> y,
                        std::span<const float> weights, int32_t m,
                        std::span<float> coefficients);

// Horner's rule from the highest coefficient down; no coefficients give 0.
float EvalPolynomial(float x, std::span<const float> coefficients);

// Lorentzian of unit area whose full width at half maximum is `width`; 0 for a width of 0.
double LorentzProfile(float x, float x0, float width);

// Gaussian of unit area with full width at half maximum `fwhm`; 0 for a width of 0.
double GaussProfile(float x, float x0, float fwhm);

// With b = a + 1.570795 (as a float): first = cos(b), second = -sin(b), which is nearly
// -sin(a) and -cos(a). The rotations of the geometric transforms are built on this pair.
void SinCos(float a, float& first, float& second);

// Direction of the vector (x, y) in image coordinates (y grows downward), in
// [0, kTwoPi]: decreasing y gives 0, decreasing x pi/2, increasing y pi, increasing x
// 3pi/2; (0, 0) gives 0.
float PolarAngle(float x, float y);

// Clips the segment (x1, y1)-(x2, y2) to xmin..xmax, ymin..ymax (bounds included), moving
// the end points in place. Returns 0 when some part lies inside, else 1 with all four
// coordinates set to -9999.
int32_t ClipSegmentToRect(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t xmin,
                          int32_t ymin, int32_t xmax, int32_t ymax);

// Positions (from 0) of the smallest and largest value; the first occurrence wins. Values
// that are not usable (nulls, NaN, infinities) are skipped; with no usable value there are
// no extremes at all.
struct ExtremePositions {
    int32_t min = 0, max = 0;
};
std::optional<ExtremePositions> MinMaxWithPos(std::span<const float> values);

}  // namespace qnw
