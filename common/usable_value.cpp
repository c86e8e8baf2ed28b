#include "common/usable_value.h"

#include <bit>
#include <cstdint>

namespace qnw {

namespace {

constexpr std::uint32_t ExponentCarry(float value) {
    return (std::bit_cast<std::uint32_t>(value) & 0x7f800000u) + 0x00800000u;
}

}  // namespace

bool AllFinite(std::span<const float> values) {
    // Every written row passes here, so the test is on the bits, in one pass without an
    // early exit: a float is not finite exactly when its exponent bits are all set, and
    // then adding one to the exponent carries into the sign bit. Integer ands, adds and
    // ors vectorise with any instruction set; the comparisons of floats did not.
    const float* v = values.data();
    const std::size_t n = values.size();
    std::uint32_t carried[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (std::size_t j = 0; j < 4; ++j) carried[j] |= ExponentCarry(v[i + j]);
    std::uint32_t all = carried[0] | carried[1] | carried[2] | carried[3];
    for (; i < n; ++i) all |= ExponentCarry(v[i]);
    return (all & 0x80000000u) == 0;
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
