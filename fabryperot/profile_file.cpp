#include "fabryperot/profile_file.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <locale.h>

#include "common/c_locale.h"
#include "common/file_replacement.h"
#include "common/usable_value.h"

namespace qnw {
namespace {

void SkipSpace(const char*& p) {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
}

}  // namespace

std::string ProfileFileText(std::span<const float> profile) {
    std::string text;
    char line[64];
    for (std::size_t k = 0; k < profile.size(); ++k) {
        std::snprintf(line, sizeof line, "%d %10.4G\n", static_cast<int>(k + 1),
                      static_cast<double>(ResultValue(profile[k])));
        text += line;
    }
    return text;
}

bool WriteProfileFile(const std::string& path, std::span<const float> profile) {
    return ReplaceFileWhole(path, ProfileFileText(profile)) == 0;
}

bool ReadProfileFile(const std::string& path, int lz, std::vector<float>& profile, int& taken,
                     std::string* why) {
    taken = 0;
    profile.assign(static_cast<std::size_t>(lz > 0 ? lz : 0), 0.0f);
    if (why) why->clear();
    // Read with stdio: a stream buffer throws on a failed read, whatever the stream's mask.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!in) return false;
    std::string text;
    char block[4096];
    errno = 0;
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in.get())) > 0;) text.append(block, n);
    if (std::ferror(in.get())) {
        if (why) *why = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    const char* p = text.c_str();
    while (taken < lz) {
        SkipSpace(p);
        char* end = nullptr;
        errno = 0;
        (void)std::strtol(p, &end, 10);
        if (end == p) return false;
        p = end;
        SkipSpace(p);
        const float value = strtof_l(p, &end, CLocale());
        if (end == p || !std::isfinite(value)) return false;  // a NaN or an infinity is no value
        p = end;
        profile[static_cast<std::size_t>(taken++)] = value;
    }
    return true;
}

}  // namespace qnw
