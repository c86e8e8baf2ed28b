/*
 * Keeps one atomic pointer to the installed UserInterface and hands out the console one while that
 * pointer is null. Callers go through Ui() to a virtual method, so output follows what
 * SetUserInterface stored last; the console methods write to stderr or start a viewer.
 */
#include "common/user_interface.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace qnw {
namespace {
ConsoleUserInterface g_console;
std::atomic<UserInterface*> g_ui{nullptr};
}  // namespace

UserInterface& Ui() {
    UserInterface* ui = g_ui.load(std::memory_order_acquire);
    return ui ? *ui : g_console;
}

void SetUserInterface(UserInterface* ui) { g_ui.store(ui, std::memory_order_release); }

void ConsoleUserInterface::GeneralErrorBox(const std::string& line1, const std::string& line2,
                                           const std::string& line3) {
    std::fprintf(stderr, "%s\n%s\n%s\n", line1.c_str(), line2.c_str(), line3.c_str());
    std::fflush(stderr);
}

void ConsoleUserInterface::OneLineWarning(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

bool ConsoleUserInterface::OpenDocument(const std::string& path) {
    const char* browser = std::getenv("BROWSER");
    if (!browser || !*browser) return false;
    // The viewer runs on its own; we do not wait for it to be closed.
    std::string command = browser;
    // The viewer's name is argv[0] and the path its one argument. No shell reads them, so a path
    // with spaces needs no quoting.
    char* argv[] = {command.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    return posix_spawnp(&pid, command.c_str(), nullptr, nullptr, argv, environ) == 0;
}

}  // namespace qnw
