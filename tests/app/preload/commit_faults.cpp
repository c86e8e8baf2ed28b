// Loaded with LD_PRELOAD (beside failing_writes.cpp, in the same library) into a program
// under test: a signal that comes in the middle of a commit, or a flush to the disk that
// fails.
//   QNW_SIGNAL_AT_RENAME  N: a SIGTERM comes just before the Nth rename of a temporary (a
//                         name holding ".qnwtmp."), counted from 1. It is raised in the
//                         renaming thread, so its handler has run before the rename goes
//                         on: sent to the process, it could reach another thread only once
//                         the program had ended by itself, and the test would prove nothing.
//   QNW_SIGNAL_RENAME_PATH  set: only renames to a path holding this text count
//   QNW_RENAME_LOG        a file: each rename of a temporary appends its target's path, as
//                         the program gives it, and a line end
//   QNW_RENAME_FAIL_TO    a rename of a temporary to exactly this path fails (EIO)
//   QNW_FSYNC_FAIL_PATH   fsync and fdatasync fail (EIO) on a file whose path holds the text
//                         (a text ending in '$': whose path ends with the rest of it, so
//                         that a folder fails and the files in it do not)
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

// True when the rename must fail.
bool RenameFails(const char* from, const char* to) {
    static const char* const log = std::getenv("QNW_RENAME_LOG");
    static const char* const failTo = std::getenv("QNW_RENAME_FAIL_TO");
    if (!from || !to || !std::strstr(from, ".qnwtmp.")) return false;
    if (log && *log) {
        static const auto open = NextFunction<int (*)(const char*, int, ...)>("open");
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const std::size_t n = std::strlen(to);
            const bool written = ::write(fd, to, n) == static_cast<ssize_t>(n) && ::write(fd, "\n", 1) == 1;
            (void)written;
            ::close(fd);
        }
    }
    if (!failTo || std::strcmp(failTo, to) != 0) return false;
    errno = EIO;
    return true;
}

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
    const std::size_t length = std::strlen(text);
    if (text[length - 1] == '$') {
        const std::size_t end = length - 1, size = static_cast<std::size_t>(n);
        if (end > size || std::strncmp(path + size - end, text, end) != 0) return false;
    } else if (!std::strstr(path, text)) {
        return false;
    }
    errno = EIO;
    return true;
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to) {
    static const auto next = NextFunction<int (*)(const char*, const char*)>("rename");
    BeforeRename(from, to);
    if (RenameFails(from, to)) return -1;
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static const auto next = NextFunction<int (*)(int, const char*, int, const char*)>("renameat");
    BeforeRename(from, to);
    if (RenameFails(from, to)) return -1;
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
