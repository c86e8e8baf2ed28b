#include "fabryperot/profile_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <locale.h>

#include "common/c_locale.h"
#include "common/column_reader.h"
#include "common/file_replacement.h"
#include "common/usable_value.h"
#include "nucleus/task_body.h"

namespace qnw {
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
                     std::string* why, int* badLine) {
    taken = 0;
    const std::size_t n = static_cast<std::size_t>(lz > 0 ? lz : 0);
    profile.assign(n, 0.0f);
    if (why) why->clear();
    if (badLine) *badLine = 0;
    // One channel a line: a line that lacks its two numbers stops the reading there, and
    // the lines after the profile's last channel are not read. A channel no one measured
    // is a null however the file spells it (the dialog writes -3.1E+38; another program
    // may write nan or inf): it reads as the null value, unmeasured.
    ColumnTable table;
    // The first column numbers the channel for the eye; the line's place is its channel.
    const int result = ReadColumnFile(path, 0, 0, 2, static_cast<int>(n), table, 1u, 2u);
    if (result == kColumnsCannotOpen) return false;
    taken = table.count;
    std::copy(table.column[1].begin(), table.column[1].end(), profile.begin());
    if (table.readError != 0) {
        if (why) *why = std::strerror(table.readError);
        return false;
    }
    if (static_cast<std::size_t>(taken) == n) return true;
    if (badLine) *badLine = table.line;
    return false;
}

int ReadTaskProfile(TaskBodyRuntime& body, const std::string& path, int lz,
                    std::vector<float>& profile) {
    int taken = 0, line = 0;
    std::string why;
    if (ReadProfileFile(path, lz, profile, taken, &why, &line)) return 0;
    return body.Fail("Error reading the input profile QN1 file",
                     why.empty() ? Format("Error line %d", taken) : path,
                     !why.empty() ? why
                     : line > 0   ? Format("Line %d does not hold 2 numbers: %s", line, path.c_str())
                                  : std::string());
}

}  // namespace qnw
