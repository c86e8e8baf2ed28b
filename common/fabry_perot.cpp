#include "common/fabry_perot.h"

#include <cmath>
#include <limits>

#include "common/numerics.h"

namespace qnw {
namespace {

constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();

// Beyond this many whole steps the folding loops would spin for long or, once a step is
// lost in float rounding, forever: such values are brought near their target by a
// remainder first.
constexpr long double kMaxSteps = 4096.0L;
// The stepping after that reduction needs a handful of steps; a value that still has not
// settled after this many never will.
constexpr int kStepLimit = 8192;

}  // namespace

float ChannelToWavelength(const ParameterSet& params, float z) {
    if (params.lz <= 0) return kNotANumber;
    return static_cast<float>(params.xl1 + static_cast<long double>(z) / params.lz * params.xil);
}

float PhaseToWavelength(const ParameterSet& params, float a, float b) {
    float d = a - b;
    if (!std::isfinite(d) || params.lz <= 0) return kNotANumber;
    const long double lz = params.lz;
    if (std::fabs(static_cast<long double>(d)) > lz * kMaxSteps) {
        // Same classes as the loops below reach: from below [0, lz), from above [1, lz + 1).
        if (d < 0.0f) {
            d = static_cast<float>(std::fmod(static_cast<long double>(d), lz));
        } else {
            d = static_cast<float>(std::fmod(static_cast<long double>(d) - 1.0L, lz) + 1.0L);
        }
    }
    while (d < 0.0f) d = static_cast<float>(d + lz);
    while (!(d < lz + 1.0L)) d = static_cast<float>(d - lz);
    return static_cast<float>(params.xl1 + d / lz * params.xil);
}

float WavelengthToVelocity(const ParameterSet& params, float lambda, float reference) {
    if (params.xlneb == 0.0f) return kNotANumber;
    float v = static_cast<float>((static_cast<long double>(lambda) - params.xlneb) *
                                     params.clight / params.xlneb +
                                 params.corrv);
    FoldVelocity(v, reference, params.xikms);
    return v;
}

bool FoldVelocity(float& velocity, float reference, float interfringe) {
    if (!std::isfinite(velocity) || !std::isfinite(reference) || !std::isfinite(interfringe) ||
        !(interfringe > 0.0f)) {
        return false;
    }
    const long double step = interfringe;
    const long double half = step * 0.5L;
    float v = velocity;
    long double e = static_cast<long double>(v) - reference;
    if (std::fabs(e) > step * kMaxSteps) {
        // fmod is exact, unlike subtracting a rounded multiple of the step.
        v = static_cast<float>(reference + std::fmod(e, step));
    }
    for (int i = 0; i < kStepLimit; ++i) {
        e = static_cast<long double>(v) - reference;
        if (std::fabs(e) <= half) {
            velocity = v;
            return true;
        }
        v = static_cast<float>(e >= 0.0L ? v - step : v + step);
    }
    return false;
}

bool UpdateDerivedParameters(ParameterSet& params) {
    if (params.modefp != 1) return true;
    if (params.xl1 == 0.0f || !std::isfinite(params.xl1)) {
        params.p1 = 0;
        params.xil = 0.0f;
        params.xikms = 0.0f;
        return false;
    }
    const float order = static_cast<float>(
        static_cast<long double>(static_cast<float>(params.p)) * params.xlp / params.xl1);
    params.p1 = RoundToInt(order);
    if (params.p1 == 0) {
        params.xil = 0.0f;
        params.xikms = 0.0f;
        return false;
    }
    params.xil = static_cast<float>(static_cast<long double>(params.xl1) / params.p1);
    params.xikms = static_cast<float>(static_cast<long double>(params.clight) / params.xl1 *
                                      params.xil);
    return true;
}

}  // namespace qnw
