#pragma once
// The source tree the build was made from, for tests that read what ships from it.
#include <filesystem>

namespace qnw::test {

// The help folder of the source tree; empty when it holds no main page.
inline std::filesystem::path HelpFolder() {
    const std::filesystem::path help = std::filesystem::path(QNW_SOURCE_DIR) / "help";
    std::error_code ec;
    return std::filesystem::is_regular_file(help / "qnwt1.htm", ec) ? help : std::filesystem::path();
}

}  // namespace qnw::test
