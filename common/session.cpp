/*
 * Tells where the settings and the program's own files live and whether the run is an unattended
 * batch. Directories come first from environment variables, read anew at each call, then from
 * fallbacks. The batch flag is atomic and the program directory has its own mutex, so threads may
 * share both.
 */
#include "common/session.h"

#include <unistd.h>

#include <atomic>
#include <system_error>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace qnw {
namespace {
std::atomic<bool> g_batch{false};
std::mutex g_dir_mutex;
std::string g_program_dir;

// Unset and empty variables look the same to the callers, so both lead to the next fallback.
std::string EnvOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}
}  // namespace

bool IsCommandLineBatch() { return g_batch.load(std::memory_order_acquire); }
void SetCommandLineBatch(bool batch) { g_batch.store(batch, std::memory_order_release); }

std::string SettingsDirectory() {
    const std::string dir = SettingsDirectoryName();
    std::error_code ec;
    // The error is dropped: the name is returned even when the directory could not be made, so
    // callers notice only on using it.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string SettingsDirectoryName() {
    std::string dir = EnvOrEmpty("QNW_SETTINGS_DIR");
    if (dir.empty()) {
        std::string xdg = EnvOrEmpty("XDG_CONFIG_HOME");
        if (!xdg.empty()) {
            dir = xdg + "/qnw";
        } else {
            std::string home = EnvOrEmpty("HOME");
            dir = (home.empty() ? std::string(".") : home) + "/.config/qnw";
        }
    }
    return dir;
}

std::string SettingsFile(const std::string& name) { return SettingsDirectory() + "/" + name; }

std::string ProgramDirectory() {
    std::string env = EnvOrEmpty("QNW_PROGRAM_DIR");
    if (!env.empty()) return env;
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    if (!g_program_dir.empty()) return g_program_dir;
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    return ec ? std::string(".") : cwd.string();
}

void SetProgramDirectory(const std::string& dir) {
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    g_program_dir = dir;
}

bool EnterWorkingDirectory(const std::string& dir) {
    if (dir.empty()) return false;
    return ::chdir(dir.c_str()) == 0;
}

std::string AbsoluteDirectory(const std::string& dir) {
    if (dir.empty() || dir.front() == '/') return dir;
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(dir, error);
    // Normalised as text, without resolving symbolic links: "../b" seen from /a/c becomes /a/b.
    return error ? dir : path.lexically_normal().string();
}

}  // namespace qnw
