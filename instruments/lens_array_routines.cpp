#include "instruments/lens_array_routines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/c_locale.h"
#include "common/decimal_number.h"
#include "common/usable_value.h"

namespace qnw {
namespace {

bool IsMeasuredSample(float v) { return IsUsableValue(v); }
bool IsMeasuredSample(double v) { return v > kNullThreshold && std::isfinite(v); }

// The line finder on a profile of floats or of doubles; the sums are in double either way,
// so that a profile scaled by any factor gives the same positions.
template <typename Value>
std::vector<ProfileLine> FindLines(std::span<const Value> profile, int first, int last, double level) {
    std::vector<ProfileLine> lines;
    const int n = static_cast<int>(profile.size());
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    bool inside = false;
    int b = 0;
    for (int i = first; i <= last; ++i) {
        const Value v = profile[static_cast<std::size_t>(i)];
        if (!inside) {
            if (IsMeasuredSample(v) && v > level) {
                b = std::max(i - 1, 0);
                inside = true;
                // A line whose first sample is unmeasured cannot be placed: it is passed over
                // as a whole, and the scan goes on after it.
                if (!IsMeasuredSample(profile[static_cast<std::size_t>(b)])) b = -1;
            }
            continue;
        }
        // An unmeasured sample inside a line leaves the line unmeasured: it ends there,
        // and no line is made of it.
        if (!IsMeasuredSample(v)) {
            inside = false;
            continue;
        }
        if (v > level) continue;
        inside = false;
        if (b < 0) continue;
        double s0 = 0.0, s1 = 0.0, sj = 0.0;
        for (int j = 0; j <= i - b; ++j) {
            const double w = std::max(0.0, static_cast<double>(profile[static_cast<std::size_t>(b + j)]) - level);
            s0 += w;
            s1 += j * w;
            sj += j;
        }
        if (s0 == 0.0 || sj == 0.0) continue;
        double offset = s1 / s0;
        const int length = i - b + 1;
        if (offset >= length) offset -= length;
        lines.push_back({static_cast<float>(b + offset), s1 / sj});
    }
    return lines;
}

}  // namespace

std::vector<ProfileLine> FindProfileLines(std::span<const float> profile, int first, int last,
                                          float level) {
    return FindLines(profile, first, last, level);
}

std::vector<ProfileLine> FindProfileLines(std::span<const double> profile, int first, int last,
                                          double level) {
    return FindLines(profile, first, last, level);
}

void RotatePoint(float x, float y, float s, float c, float& xr, float& yr) {
    xr = x * c + y * s;
    yr = -x * s + y * c;
}

std::vector<float> ScanFloatValues(std::string_view text, std::size_t limit) {
    std::vector<float> values;
    // Each number by its value; the first that does not read (a word, one beyond the float
    // range) ends the list.
    NumberScanner in(text);
    float v = 0.0f;
    while (values.size() < limit && in.Real(v)) values.push_back(v);
    return values;
}

std::vector<int> ScanPositionGroups(std::string_view text) {
    std::vector<int> values;
    // A position that is not a whole number of the int range ("8.5", "3e9") ends the list:
    // it is never cut or held at a limit.
    NumberScanner in(text);
    for (;;) {
        std::int32_t group[4];
        for (std::int32_t& g : group)
            if (!in.Whole(g)) return values;
        values.insert(values.end(), group, group + 4);
    }
}

std::string FirstWord(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    return word;
}

bool ReadWholeFile(const std::string& name, std::string& text, std::string* why) {
    // Read by hand: a stream buffer throws on a failed read, whatever the stream's mask.
    text.clear();
    if (why) why->clear();
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char block[65536];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (why) *why = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

int CountWavelengthFile(const std::string& name) {
    std::string text;
    if (!ReadWholeFile(name, text)) return 0;
    return static_cast<int>(ScanFloatValues(text).size());
}

int CountPositionsFile(const std::string& name) {
    std::string text;
    if (!ReadWholeFile(name, text)) return 0;
    return static_cast<int>(ScanPositionGroups(text).size() / 4);
}

}  // namespace qnw
