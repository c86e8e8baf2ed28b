#include "common/usable_value.h"

namespace qnw {

bool AllFinite(std::span<const float> values) {
    // One pass without an early exit: it vectorises, and a written row is short.
    bool finite = true;
    for (const float v : values) finite &= (v >= -FLT_MAX) & (v <= FLT_MAX);
    return finite;
}

std::size_t NullNonFinite(std::span<float> values) {
    std::size_t replaced = 0;
    for (float& v : values) {
        if (v >= -FLT_MAX && v <= FLT_MAX) continue;
        v = kNullValue;
        ++replaced;
    }
    return replaced;
}

}  // namespace qnw
