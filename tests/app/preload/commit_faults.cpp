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
//   QNW_RENAME_FAIL_FROM  N: every rename of one of the program's own names (a path holding
//                         ".qnw" on either side, an exchange too), counted from 1, fails
//                         from the Nth on (EROFS, as on a disk remounted read-only): the
//                         commit's rename, then the undo's own
//   QNW_OWN_RENAME_PATH   set: only such renames with a path holding this text count
//   QNW_STOP_AT_RENAME    N: the process stops itself (SIGSTOP) just before the Nth such
//                         rename, for its test to run another process meanwhile
//   QNW_KILL_AT_RENAME    N: the process is killed (SIGKILL) just before the Nth such rename
//   QNW_LINK_REFUSED      set: link and linkat fail (EPERM), as on a file system without
//                         hard links or another user's file under protected hard links
//   QNW_EXCHANGE_REFUSED  set: an exchange of two names (renameat2 RENAME_EXCHANGE) fails
//                         (EINVAL, as where the file system has none)
//   QNW_UNLINK_FAIL_PATH  unlink and unlinkat fail (EBUSY) on a path holding this text
//   QNW_FSYNC_FAIL_PATH   fsync and fdatasync fail (EIO) on a file whose path holds the text
//                         (a text ending in '$': whose path ends with the rest of it, so
//                         that a folder fails and the files in it do not)
// The steps of a commit and of a sweep, on one disk (a folder whose paths hold a text):
//   QNW_STEP_PATH         the disk's text: a step is a rename, link or unlink of a path
//                         holding it, or an opening for writing, a write or a flush of a
//                         record (".qnwrec.") there, or a flush of one of the program's
//                         other names (".qnw")
//   QNW_STEP_LOG          a file: each step appends "<n> <what> <path>" and a line end
//   QNW_KILL_AT_STEP      N: the process is killed (SIGKILL) just before the Nth step
//   QNW_SIGNAL_AT_STEP    N: a SIGTERM is raised just before the Nth step (in that thread)
//   QNW_READONLY_FROM_STEP  N: from the Nth step on, every change on the disk fails
//                         (EROFS), a step or not, as on a disk remounted read-only
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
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

std::atomic<long> g_ownRenames{0};

long EnvNumber(const char* name) {
    const char* text = std::getenv(name);
    return text && *text ? std::atol(text) : 0;
}

// A rename of one of the program's own names, counted: true when it must fail.
bool OwnRenameFails(const char* from, const char* to) {
    if (!from || !to || (!std::strstr(from, ".qnw") && !std::strstr(to, ".qnw"))) return false;
    static const char* const path = std::getenv("QNW_OWN_RENAME_PATH");
    if (path && *path && !std::strstr(from, path) && !std::strstr(to, path)) return false;
    static const long failFrom = EnvNumber("QNW_RENAME_FAIL_FROM"), stopAt = EnvNumber("QNW_STOP_AT_RENAME"),
                      killAt = EnvNumber("QNW_KILL_AT_RENAME");
    const long n = g_ownRenames.fetch_add(1) + 1;
    if (n == killAt) ::raise(SIGKILL);
    if (n == stopAt) ::raise(SIGSTOP);
    if (failFrom <= 0 || n < failFrom) return false;
    errno = EROFS;
    return true;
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

// The steps on the disk, shared with failing_writes.cpp's opens and writes.
namespace qnw_preload {

namespace {

struct Steps {
    const char* path = std::getenv("QNW_STEP_PATH");
    const char* log = std::getenv("QNW_STEP_LOG");
    long killAt = EnvNumber("QNW_KILL_AT_STEP"), signalAt = EnvNumber("QNW_SIGNAL_AT_STEP"),
         readOnlyFrom = EnvNumber("QNW_READONLY_FROM_STEP");
    std::atomic<long> count{0};
};

Steps& TheSteps() {
    static Steps* const steps = new Steps;
    return *steps;
}

bool Holds(const char* path, const char* text) { return path && text && std::strstr(path, text); }

bool PathOf(int fd, char* path, std::size_t size) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, path, size - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return true;
}

}  // namespace

// A change on the disk: counted as a step when `counted`; true (errno set) when the disk
// refuses it.
bool DiskRefuses(const char* what, const char* path, const char* other, bool counted) {
    Steps& s = TheSteps();
    if (!s.path || !*s.path || !(Holds(path, s.path) || Holds(other, s.path))) return false;
    long n = s.count.load();
    if (counted) {
        n = s.count.fetch_add(1) + 1;
        if (s.log && *s.log) {
            static const auto open = NextFunction<int (*)(const char*, int, ...)>("open");
            const int fd = open(s.log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) {
                char line[8400];
                const int length = std::snprintf(line, sizeof line, "%ld %s %s\n", n, what, path ? path : "");
                if (length > 0) (void)!::write(fd, line, static_cast<std::size_t>(std::min<int>(length, sizeof line - 1)));
                ::close(fd);
            }
        }
        if (n == s.killAt) ::raise(SIGKILL);
        if (n == s.signalAt) ::raise(SIGTERM);
    }
    if (s.readOnlyFrom <= 0 || n < s.readOnlyFrom) return false;
    errno = EROFS;
    return true;
}

bool OpenRefused(const char* path, int flags) {
    if (!(flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC))) return false;
    return DiskRefuses("open", path, nullptr, Holds(path, ".qnwrec."));
}

bool WriteRefused(int fd, const char* what) {
    Steps& s = TheSteps();
    if (!s.path || !*s.path) return false;
    char path[4096];
    if (!PathOf(fd, path, sizeof path)) return false;
    const bool step = std::strcmp(what, "write") == 0 ? Holds(path, ".qnwrec.") : Holds(path, ".qnw");
    return DiskRefuses(what, path, nullptr, step);
}

}  // namespace qnw_preload

using qnw_preload::DiskRefuses;

extern "C" {

int rename(const char* from, const char* to) {
    static const auto next = NextFunction<int (*)(const char*, const char*)>("rename");
    BeforeRename(from, to);
    if (RenameFails(from, to) || OwnRenameFails(from, to) || DiskRefuses("rename", from, to, true)) return -1;
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static const auto next = NextFunction<int (*)(int, const char*, int, const char*)>("renameat");
    BeforeRename(from, to);
    if (RenameFails(from, to) || OwnRenameFails(from, to) || DiskRefuses("rename", from, to, true)) return -1;
    return next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static const auto next = NextFunction<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    static const bool refused = std::getenv("QNW_EXCHANGE_REFUSED") != nullptr;
    if ((flags & RENAME_EXCHANGE) && refused) {
        errno = EINVAL;
        return -1;
    }
    BeforeRename(from, to);
    if (RenameFails(from, to) || OwnRenameFails(from, to) ||
        DiskRefuses(flags & RENAME_EXCHANGE ? "exchange" : "rename", from, to, true))
        return -1;
    return next(fromDir, from, toDir, to, flags);
}

bool UnlinkFails(const char* path) {
    static const char* const text = std::getenv("QNW_UNLINK_FAIL_PATH");
    if (!text || !*text || !path || !std::strstr(path, text)) return false;
    errno = EBUSY;
    return true;
}

int unlink(const char* path) {
    static const auto next = NextFunction<int (*)(const char*)>("unlink");
    if (UnlinkFails(path) || DiskRefuses("unlink", path, nullptr, true)) return -1;
    return next(path);
}

int unlinkat(int dir, const char* path, int flags) {
    static const auto next = NextFunction<int (*)(int, const char*, int)>("unlinkat");
    if (UnlinkFails(path) || DiskRefuses("unlink", path, nullptr, true)) return -1;
    return next(dir, path, flags);
}

int link(const char* from, const char* to) {
    static const auto next = NextFunction<int (*)(const char*, const char*)>("link");
    static const bool refused = std::getenv("QNW_LINK_REFUSED") != nullptr;
    if (refused) {
        errno = EPERM;
        return -1;
    }
    if (DiskRefuses("link", from, to, true)) return -1;
    return next(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    static const auto next = NextFunction<int (*)(int, const char*, int, const char*, int)>("linkat");
    static const bool refused = std::getenv("QNW_LINK_REFUSED") != nullptr;
    if (refused) {
        errno = EPERM;
        return -1;
    }
    if (DiskRefuses("link", from, to, true)) return -1;
    return next(fromDir, from, toDir, to, flags);
}

int fsync(int fd) {
    static const auto next = NextFunction<int (*)(int)>("fsync");
    if (SyncFails(fd) || qnw_preload::WriteRefused(fd, "sync")) return -1;
    return next(fd);
}

int fdatasync(int fd) {
    static const auto next = NextFunction<int (*)(int)>("fdatasync");
    if (SyncFails(fd) || qnw_preload::WriteRefused(fd, "sync")) return -1;
    return next(fd);
}

}  // extern "C"
