#pragma once
// QNX coefficient files: the photometric correction of every scanning channel, written
// by the photometry functions and applied to a cube by the channel correction. One line
// per channel in channel order, "%-12.6G %-12.6G  !channel #%d : A and B for Y=AX+B"
// ended by CR LF, nothing before or after: the corrected value is A x measured + B.
// Readers take the first two numbers of the n-th line for channel n; the text after
// them is for the eye only.
#include <span>
#include <string>

namespace qnw {

// One channel's line with its CR LF (channel counted from 1).
std::string QnxLine(float a, float b, int channel);

// The whole file for channels 1 .. size of the two tables (the same size).
std::string QnxTable(std::span<const float> a, std::span<const float> b);

// The correction that undoes a channel response measured = slope x true + offset:
// A = 1 / slope, B = -offset / slope; a slope of 0 (no response measured) leaves the
// channel as it is (A 1, B 0).
struct ChannelCorrection {
    float a = 1.0f, b = 0.0f;
};
ChannelCorrection InverseResponse(float slope, float offset);

}  // namespace qnw
