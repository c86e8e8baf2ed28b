// Loaded with LD_PRELOAD (beside failing_writes.cpp, in the same library) into a program
// under test: a signal that comes in the middle of a commit, or a flush to the disk that
// fails.
//   QNW_SIGNAL_AT_RENAME  N: a SIGTERM comes just before the Nth rename of a temporary (a
//                         name holding ".qnwtmp."), counted from 1. It is raised in the
//                         renaming thread, so its handler has run before the rename goes
//                         on: sent to the process, it could reach another thread only once
//                         the program had ended by itself, and the test would prove nothing.
//   QNW_SIGNAL_RENAME_PATH  set: only renames to a path holding this text count
//   QNW_FSYNC_FAIL_PATH   fsync and fdatasync fail (EIO) on a file whose path holds the text
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function NextFunction(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::atomic<long> g_renames{0};

void BeforeRename(const char* from, const char* to) {
    static const char* const at = std::getenv("QNW_SIGNAL_AT_RENAME");
    static const char* const path = std::getenv("QNW_SIGNAL_RENAME_PATH");
    if (!at || !from || !to || !std::strstr(from, ".qnwtmp.")) return;
    if (path && !std::strstr(to, path)) return;
    if (g_renames.fetch_add(1) + 1 == std::atol(at)) ::raise(SIGTERM);
}

bool SyncFails(int fd) {
    static const char* const text = std::getenv("QNW_FSYNC_FAIL_PATH");
    if (!text || !*text) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    if (!std::strstr(path, text)) return false;
    errno = EIO;
    return true;
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
    static const auto next = NextFunction<int (*)(const char*, const char*)>("rename");
    BeforeRename(from, to);
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static const auto next = NextFunction<int (*)(int, const char*, int, const char*)>("renameat");
    BeforeRename(from, to);
    return next(fromDir, from, toDir, to);
}

int fsync(int fd) {
    static const auto next = NextFunction<int (*)(int)>("fsync");
    if (SyncFails(fd)) return -1;
    return next(fd);
}

int fdatasync(int fd) {
    static const auto next = NextFunction<int (*)(int)>("fdatasync");
    if (SyncFails(fd)) return -1;
    return next(fd);
}

}  // extern "C"
