#include "fabryperot/photometric_file.h"

#include <cstdio>

#include "common/usable_value.h"

namespace qnw {

std::string QnxLine(float a, float b, int channel) {
    char line[128];
    // A coefficient that came out non-finite is written as a null, never as "nan".
    std::snprintf(line, sizeof line, "%-12.6G %-12.6G  !channel #%d : A and B for Y=AX+B\r\n",
                  static_cast<double>(ResultValue(a)), static_cast<double>(ResultValue(b)), channel);
    return line;
}

std::string QnxTable(std::span<const float> a, std::span<const float> b) {
    std::string text;
    for (std::size_t k = 0; k < a.size() && k < b.size(); ++k)
        text += QnxLine(a[k], b[k], static_cast<int>(k) + 1);
    return text;
}

ChannelCorrection InverseResponse(float slope, float offset) {
    if (slope == 0.0f) return {};
    // Formed in double and rounded once: a slope near either end of the float range
    // inverts to what fits, and what does not fit is null.
    return {ResultValue(1.0 / double(slope)), ResultValue(-double(offset) / double(slope))};
}

}  // namespace qnw
