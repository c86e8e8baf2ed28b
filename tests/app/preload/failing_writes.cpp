// Loaded with LD_PRELOAD into a program under test: a disk that fills, or a process that
// is stopped in the middle of its writes, once the program has written a number of bytes
// into files whose path contains a given text. Only positioned writes count: they are how
// the data files are written.
//   QNW_FAULT_PATH   the text the file's path must contain
//   QNW_FAULT_AFTER  the bytes let through before the fault
//   QNW_FAULT_STOP   set: the process stops itself (SIGSTOP) at the fault, for its test to
//                    kill it there; unset: the write fails with ENOSPC, and every later one
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Fault {
    const char* path = std::getenv("QNW_FAULT_PATH");
    long long after = std::getenv("QNW_FAULT_AFTER") ? std::atoll(std::getenv("QNW_FAULT_AFTER")) : 0;
    bool stop = std::getenv("QNW_FAULT_STOP") != nullptr;
};

const Fault& TheFault() {
    static const Fault fault;
    return fault;
}

std::atomic<long long> g_written{0};

bool Watched(int fd) {
    const char* text = TheFault().path;
    if (!text || !*text) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return std::strstr(path, text) != nullptr;
}

// True when the write must fail.
bool Faults(int fd, std::size_t bytes) {
    if (!Watched(fd)) return false;
    const long long before = g_written.fetch_add(static_cast<long long>(bytes));
    if (before + static_cast<long long>(bytes) <= TheFault().after) return false;
    if (TheFault().stop) ::raise(SIGSTOP);
    errno = ENOSPC;
    return true;
}

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void* data, std::size_t bytes, off_t offset) {
    static const auto next = Next<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite");
    if (Faults(fd, bytes)) return -1;
    return next(fd, data, bytes, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* data, std::size_t bytes, off64_t offset) {
    static const auto next = Next<ssize_t (*)(int, const void*, std::size_t, off64_t)>("pwrite64");
    if (Faults(fd, bytes)) return -1;
    return next(fd, data, bytes, offset);
}
