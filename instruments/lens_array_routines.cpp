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
#include "common/usable_value.h"

namespace qnw {
namespace {

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A NUL-terminated copy, since strtof_l and strtol read up to a terminator.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}
    bool Float(float& value) {
        Skip();
        const char* start = text_.c_str() + pos_;
        char* end = nullptr;
        errno = 0;
        const float v = strtof_l(start, &end, CLocale());
        if (end == start) return false;
        pos_ += static_cast<std::size_t>(end - start);
        value = v;
        return true;
    }
    bool Int(int& value) {
        Skip();
        const char* start = text_.c_str() + pos_;
        char* end = nullptr;
        const long v = std::strtol(start, &end, 10);
        if (end == start) return false;
        pos_ += static_cast<std::size_t>(end - start);
        value = static_cast<int>(std::clamp<long>(v, -2147483647L - 1, 2147483647L));
        return true;
    }

private:
    void Skip() {
        while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    }
    std::string text_;
    std::size_t pos_ = 0;
};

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
    Scanner in(text);
    float v = 0.0f;
    while (values.size() < limit && in.Float(v)) values.push_back(v);
    return values;
}

std::vector<int> ScanPositionGroups(std::string_view text) {
    std::vector<int> values;
    Scanner in(text);
    for (;;) {
        int group[4];
        for (int& g : group)
            if (!in.Int(g)) return values;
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
