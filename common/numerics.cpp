#include "common/numerics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "common/parameter_set.h"
#include "common/usable_value.h"

namespace qnw {

void NormalizeAngle(float& angle) {
    if (!std::isfinite(angle)) return;
    // Far from the origin one float step of a turn is lost in rounding and the stepping
    // loops below would never end; bring such angles near the origin first.
    if (std::fabs(static_cast<double>(angle)) > kTwoPi * 1024.0) {
        angle = static_cast<float>(std::fmod(static_cast<double>(angle), kTwoPi));
    }
    // Whole-turn steps, the angle stored as a float after each one: callers' geometry
    // was tuned to exactly these values.
    while (angle < 0.0f) angle = static_cast<float>(angle + kTwoPi);
    while (angle > kTwoPi) angle = static_cast<float>(angle - kTwoPi);
}

int32_t RoundToInt(float value) {
    if (std::isnan(value)) return 0;
    const float whole = std::trunc(value);
    const float fraction = std::fabs(value - whole);
    float rounded;
    if (value >= 0.0f) {
        rounded = fraction <= 0.5f ? std::floor(value) : std::ceil(value);
    } else {
        rounded = fraction > 0.5f ? std::floor(value) : std::ceil(value);
    }
    // 2^31 is exact as a float; anything at or beyond it does not fit.
    if (rounded >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (rounded < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

std::optional<MeanSigmaResult> MeanAndSigma(std::span<const float> values) {
    double sum = 0.0;
    double sumOfSquares = 0.0;
    std::size_t count = 0;
    float only = 0.0f;
    for (float v : values) {
        if (!IsUsableValue(v)) continue;
        sum += v;
        sumOfSquares += static_cast<double>(v) * v;
        only = v;
        ++count;
    }
    if (count == 0) return std::nullopt;
    MeanSigmaResult result;
    result.count = count;
    if (count == 1) {
        result.mean = only;
        return result;
    }
    const double n = static_cast<double>(count);
    const double average = sum / n;
    const double variance = (sumOfSquares - n * average * average) / (n - 1.0);
    result.mean = static_cast<float>(average);
    result.sigma = variance < 0.0 ? 0.0f : static_cast<float>(std::sqrt(variance));
    return result;
}

void SortFloats(std::span<float> values, int32_t direction) {
    if (direction != 1 && direction != -1) return;
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const bool outOfOrder =
                direction == 1 ? values[i] > values[j] : values[i] < values[j];
            if (outOfOrder) std::swap(values[i], values[j]);
        }
    }
}

FitStatus FitPolynomial(std::span<const float> x, std::span<const float> y,
                        std::span<const float> weights, int32_t m,
                        std::span<float> coefficients) {
    if (m > kMaxPolynomialCoefficients) return FitStatus::kTooManyCoefficients;
    if (m < 1 || y.size() != x.size() || weights.size() != x.size() ||
        coefficients.size() < static_cast<std::size_t>(m)) {
        return FitStatus::kInvalidArguments;
    }
    const int size = m;
    // Fitting in u = x / scale keeps every power within [-1, 1], so the normal equations
    // stay balanced whatever the range of x (pixel positions of a thousand give x^18 of
    // 1e54 otherwise). A power of two makes the scaling, and its undoing, exact.
    float largest = 0.0f;
    for (float v : x) largest = std::max(largest, std::fabs(v));
    int exponent = 0;
    if (largest > 0.0f && std::isfinite(largest)) std::frexp(largest, &exponent);
    const double scale = std::ldexp(1.0, exponent);

    // Normal equations: a[r][c] = sum w u^r u^c, a[r][m] = sum w u^r y.
    double a[kMaxPolynomialCoefficients][kMaxPolynomialCoefficients + 1] = {};
    for (std::size_t i = 0; i < x.size(); ++i) {
        double power[kMaxPolynomialCoefficients];
        power[0] = 1.0;
        const double u = x[i] / scale;
        for (int k = 1; k < size; ++k) power[k] = power[k - 1] * u;
        const double w = weights[i];
        for (int r = 0; r < size; ++r) {
            for (int c = 0; c <= r; ++c) a[r][c] += power[r] * power[c] * w;
            a[r][size] += power[r] * w * y[i];
        }
    }
    for (int r = 0; r < size; ++r) {
        for (int c = r + 1; c < size; ++c) a[r][c] = a[c][r];
    }

    auto singular = [&] {
        for (int k = 0; k < size; ++k) coefficients[k] = 0.0f;
        return FitStatus::kSingular;
    };

    // A pivot that shrank to rounding noise against its column's size means the column
    // depends on the others. Judging per column keeps the test blind to the scale of x.
    double columnSize[kMaxPolynomialCoefficients];
    for (int c = 0; c < size; ++c) {
        columnSize[c] = 0.0;
        for (int r = 0; r < size; ++r) columnSize[c] = std::max(columnSize[c], std::fabs(a[r][c]));
    }
    // Columns made dependent by the data leave a pivot of a few rounding units; a full
    // ten-coefficient fit of a dozen evenly spaced points still keeps about 5e-13.
    constexpr double kRelativeTolerance = 64.0 * std::numeric_limits<double>::epsilon();

    // Gauss-Jordan with partial pivoting.
    for (int k = 0; k < size; ++k) {
        int pivotRow = k;
        for (int r = k + 1; r < size; ++r) {
            if (std::fabs(a[r][k]) > std::fabs(a[pivotRow][k])) pivotRow = r;
        }
        const double pivot = a[pivotRow][k];
        // Written so that NaN counts as singular.
        if (!(std::fabs(pivot) > kRelativeTolerance * columnSize[k])) return singular();
        if (pivotRow != k) {
            for (int c = 0; c <= size; ++c) std::swap(a[k][c], a[pivotRow][c]);
        }
        for (int c = 0; c <= size; ++c) a[k][c] /= pivot;
        for (int r = 0; r < size; ++r) {
            if (r == k) continue;
            const double factor = a[r][k];
            if (factor == 0.0) continue;
            for (int c = 0; c <= size; ++c) a[r][c] -= factor * a[k][c];
        }
    }

    float result[kMaxPolynomialCoefficients];
    for (int k = 0; k < size; ++k) {
        const double value = std::ldexp(a[k][size], -k * exponent);
        // A coefficient that no float holds is no usable fit either.
        if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return singular();
        result[k] = static_cast<float>(value);
    }
    for (int k = 0; k < size; ++k) coefficients[k] = result[k];
    return FitStatus::kOk;
}

float EvalPolynomial(float x, std::span<const float> coefficients) {
    float value = 0.0f;
    for (std::size_t k = coefficients.size(); k-- > 0;) {
        value = static_cast<float>(static_cast<double>(value) * x + coefficients[k]);
    }
    return value;
}

double LorentzProfile(float x, float x0, float width) {
    if (width == 0.0f) return 0.0;
    const double w = width;
    const double d = static_cast<double>(x) - x0;
    return 0.1591549431 * w / (d * d + 0.25 * w * w);
}

double GaussProfile(float x, float x0, float fwhm) {
    if (fwhm == 0.0f) return 0.0;
    const double sigma = static_cast<double>(fwhm) * 0.42466090826;
    const double t = (static_cast<double>(x) - x0) / sigma;
    return std::exp(-0.5 * t * t) / sigma * 0.39894228;
}

void SinCos(float a, float& first, float& second) {
    const float b = static_cast<float>(a + 1.570795);
    first = static_cast<float>(std::cos(static_cast<double>(b)));
    second = static_cast<float>(-std::sin(static_cast<double>(b)));
}

float PolarAngle(float x, float y) {
    if (x == 0.0f && y == 0.0f) return 0.0f;
    float angle;
    if (x != 0.0f) {
        angle = static_cast<float>(std::atan(-static_cast<double>(y) / x));
    } else {
        angle = y < 0.0f ? 1.5707964f : -1.5707964f;
    }
    if (x < 0.0f) angle = static_cast<float>(angle + 3.1415926535);
    angle = static_cast<float>(angle - 1.57079632675);
    if (angle < 0.0f) {
        angle = static_cast<float>(angle + kTwoPi);
    } else if (angle > kTwoPi) {
        angle = static_cast<float>(angle - kTwoPi);
    }
    return angle;
}

int32_t ClipSegmentToRect(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t xmin,
                          int32_t ymin, int32_t xmax, int32_t ymax) {
    auto inRect = [&](int32_t px, int32_t py) {
        return px >= xmin && px <= xmax && py >= ymin && py <= ymax;
    };
    auto inX = [&](int32_t px) { return px >= xmin && px <= xmax; };
    auto inY = [&](int32_t py) { return py >= ymin && py <= ymax; };

    bool inside = inRect(x1, y1) || inRect(x2, y2);

    const float dx = static_cast<float>(static_cast<int64_t>(x2) - x1);
    const float dy = static_cast<float>(static_cast<int64_t>(y2) - y1);
    const int xDirection = dx > 0.0f ? 1 : -1;
    const int yDirection = dy > 0.0f ? 1 : -1;
    const bool vertical = dx == 0.0f;
    const bool horizontal = !vertical && dy == 0.0f;
    float slope = 1e15f;
    float intercept = 0.0f;
    if (!vertical) {
        slope = dy / dx;
        intercept = static_cast<float>(
            ((static_cast<double>(y1) + y2) - (static_cast<double>(x1) + x2) * slope) * 0.5);
    }
    auto yAt = [&](int32_t edgeX) {
        return RoundToInt(static_cast<float>(static_cast<double>(edgeX) * slope + intercept));
    };
    auto xAt = [&](int32_t edgeY) {
        return RoundToInt(static_cast<float>((static_cast<double>(edgeY) - intercept) / slope));
    };

    // A segment never crosses an edge parallel to it. Cutting it there anyway would
    // collapse a segment that lies along that edge onto a corner. Every cut puts an end
    // point on the border, so any cut means part of the segment is visible.
    if (!vertical) {
        const int32_t leftY = yAt(xmin);
        if (inY(leftY)) {
            if (xDirection == 1 && x1 <= xmin && xmin <= x2) {
                x1 = xmin;
                y1 = leftY;
                inside = true;
            } else if (xDirection == -1 && x2 <= xmin && xmin <= x1) {
                x2 = xmin;
                y2 = leftY;
                inside = true;
            }
        }
        const int32_t rightY = yAt(xmax);
        if (inY(rightY)) {
            if (xDirection == 1 && x1 <= xmax && xmax <= x2) {
                x2 = xmax;
                y2 = rightY;
                inside = true;
            } else if (xDirection == -1 && x2 <= xmax && xmax <= x1) {
                x1 = xmax;
                y1 = rightY;
                inside = true;
            }
        }
    }
    if (!horizontal) {
        const int32_t bottomX = vertical ? x1 : xAt(ymin);
        if (inX(bottomX)) {
            if (yDirection == 1 && y1 <= ymin && ymin <= y2) {
                x1 = bottomX;
                y1 = ymin;
                inside = true;
            } else if (yDirection == -1 && y2 <= ymin && ymin <= y1) {
                x2 = bottomX;
                y2 = ymin;
                inside = true;
            }
        }
        const int32_t topX = vertical ? x2 : xAt(ymax);
        if (inX(topX)) {
            if (yDirection == 1 && y1 <= ymax && ymax <= y2) {
                x2 = topX;
                y2 = ymax;
                inside = true;
            } else if (yDirection == -1 && y2 <= ymax && ymax <= y1) {
                x1 = topX;
                y1 = ymax;
                inside = true;
            }
        }
    }

    if (!inside) {
        x1 = y1 = x2 = y2 = -9999;
        return 1;
    }
    return 0;
}

std::optional<ExtremePositions> MinMaxWithPos(std::span<const float> values) {
    int32_t minPos = 0, maxPos = 0;
    bool found = false;
    float lowest = 0.0f, highest = 0.0f;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const float v = values[i];
        if (!IsUsableValue(v)) continue;
        if (!found || v < lowest) {
            lowest = v;
            minPos = static_cast<int32_t>(i);
        }
        if (!found || v > highest) {
            highest = v;
            maxPos = static_cast<int32_t>(i);
        }
        found = true;
    }
    if (!found) return std::nullopt;
    return ExtremePositions{minPos, maxPos};
}

}  // namespace qnw
