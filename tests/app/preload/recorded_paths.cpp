// Loaded with LD_PRELOAD into a program under test: every path the program opens (for
// reading or writing), creates, renames, links or removes is appended to the file that
// QNW_TOUCHED_FILES names, one "call<TAB>absolute path<TAB>errno" a line (0: it
// succeeded; an open or fopen that may write is "open-w" or "fopen-w"), so that a test can hold them against the files the program declares.
// Relative names are made absolute from the working directory or from the folder a
// descriptor stands for; links are left as they are. Without QNW_TOUCHED_FILES it only
// passes every call on.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each hook has the same name as a libc function, makes the real call through Next first, and only
// then passes the call's label, a base folder, the path and the error to Record. Record turns a
// relative name into an absolute one through FolderOf and writes the line through the descriptor
// that RecordFd keeps. Next, the record's own open and its write go around the hooks, so recording
// adds no entries of its own. The hooks also share errno: Result reads it straight after the call,
// and Record puts it back once the line is written.
template <typename Function>
Function Next(const char* name) {
    // RTLD_NEXT searches the libraries after this one, so it finds the wrapped function and not
    // the hook, which would call itself without end. dlsym gives null for a name no later library
    // defines. Nothing checks Function against the real signature, so each hook must spell it
    // exactly.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// The record's descriptor, opened once by the system call itself so that no hook of this
// library (or of another preloaded one) sees it.
int RecordFd() {
    // A function-local static is initialised once, even with several threads arriving together.
    // The variable is therefore read at the first recorded call, a later change to it has no
    // effect, and a -1 is kept for the rest of the process.
    static const int fd = [] {
        const char* path = std::getenv("QNW_TOUCHED_FILES");
        if (!path || !*path) return -1;
        return static_cast<int>(
            ::syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    }();
    return fd;
}

// The folder `dir` stands for ("" when unknown), with its closing slash.
bool FolderOf(int dir, char* out, std::size_t size) {
    if (dir == AT_FDCWD) {
        // One byte is held back for the closing slash: with 4096, the text and its NUL take at
        // most 4095, which leaves room to move the NUL one place on.
        if (!::getcwd(out, size - 1)) return false;
    } else {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
        // readlink writes no NUL, so two bytes are held back, for the slash and the NUL. With
        // 4096, n is at most 4094, the slash can land at 4094 and the NUL at 4095.
        const ssize_t n = ::readlink(link, out, size - 2);
        if (n <= 0) return false;
        out[n] = '\0';
    }
    const std::size_t length = std::strlen(out);
    // The root folder already ends in a slash and gets no second one; "/tmp" becomes "/tmp/", so a
    // name can follow directly.
    if (length == 0 || out[length - 1] != '/') {
        out[length] = '/';
        out[length + 1] = '\0';
    }
    return true;
}

// One line, written in one call so that the lines of several threads do not mix.
void Record(const char* call, int dir, const char* path, int error) {
    const int fd = RecordFd();
    if (fd < 0 || !path) return;
    // Finding the folder and writing the line can both change errno, which the program may read
    // after the hook returns and which the rename hooks read again for their second line.
    const int saved = errno;
    char folder[4096] = "";
    // The lookup runs after the real call, so it sees the working directory as it is then. When it
    // fails, the name is recorded relative, as given. With AT_FDCWD in /tmp/a, "b.txt" becomes
    // "/tmp/a/b.txt".
    if (path[0] != '/' && !FolderOf(dir, folder, sizeof folder)) folder[0] = '\0';
    char line[9000];
    const int n = std::snprintf(line, sizeof line, "%s\t%s%s\t%d\n", call, folder, path, error);
    // snprintf returns the length the whole line needs, so a line that does not fit is dropped
    // rather than cut short and left without its newline. O_APPEND puts each write at the end of
    // the file.
    if (n > 0 && static_cast<std::size_t>(n) < sizeof line) ::syscall(SYS_write, fd, line, static_cast<std::size_t>(n));
    errno = saved;
}

// Must be evaluated before anything else can change errno. A success gives 0 whatever stale value
// errno holds.
int Result(int r) { return r < 0 ? errno : 0; }

// O_RDONLY is 0 on Linux and has no bit to test, so a read is what remains when no writing bit is
// set. O_RDONLY | O_CREAT counts as "open-w", since it may create the file.
const char* OpenCall(int flags) {
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) ? "open-w" : "open";
}

// "r" and "rb" give "fopen"; "w", "a", "r+" and "rb+" give "fopen-w". The plus is searched for
// anywhere because a "b" may stand before it. A null mode counts as a read.
const char* FopenCall(const char* mode) {
    return mode && (mode[0] == 'w' || mode[0] == 'a' || std::strchr(mode, '+')) ? "fopen-w" : "fopen";
}

// Once va_arg has run here the caller's list is indeterminate, so the hooks do nothing more with
// it than va_end. Flags with none of these bits give 0, which the hooks pass on as the mode.
mode_t ModeOf(int flags, std::va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

// #name turns the hook's own name into the symbol to look up, so the two cannot drift apart. The
// pointer type is variadic like the real function, and the mode travels as a variadic argument.
#define QNW_OPEN_HOOK(name)                                                          \
    int name(const char* path, int flags, ...) {                                     \
        static const auto next = Next<int (*)(const char*, int, ...)>(#name);        \
        std::va_list args;                                                           \
        va_start(args, flags);                                                       \
        const mode_t mode = ModeOf(flags, args);                                     \
        va_end(args);                                                                \
        const int r = next(path, flags, mode);                                       \
        Record(OpenCall(flags), AT_FDCWD, path, Result(r));                          \
        return r;                                                                    \
    }
// The plain and the 64 forms are separate symbols; a program linked to one does not pass through
// the hook of the other.
QNW_OPEN_HOOK(open)
QNW_OPEN_HOOK(open64)

#define QNW_OPENAT_HOOK(name)                                                        \
    int name(int dir, const char* path, int flags, ...) {                            \
        static const auto next = Next<int (*)(int, const char*, int, ...)>(#name);   \
        std::va_list args;                                                           \
        va_start(args, flags);                                                       \
        const mode_t mode = ModeOf(flags, args);                                     \
        va_end(args);                                                                \
        const int r = next(dir, path, flags, mode);                                  \
        Record(OpenCall(flags), dir, path, Result(r));                               \
        return r;                                                                    \
    }
QNW_OPENAT_HOOK(openat)
QNW_OPENAT_HOOK(openat64)

// The checked forms that a fortified build calls when the flags are no constant.
int __open_2(const char* path, int flags) {
    // This form takes no mode. glibc's version aborts when the flags would need one, and such a
    // call leaves no line because recording comes after it.
    static const auto next = Next<int (*)(const char*, int)>("__open_2");
    const int r = next(path, flags);
    Record(OpenCall(flags), AT_FDCWD, path, Result(r));
    return r;
}
int __open64_2(const char* path, int flags) {
    static const auto next = Next<int (*)(const char*, int)>("__open64_2");
    const int r = next(path, flags);
    Record(OpenCall(flags), AT_FDCWD, path, Result(r));
    return r;
}
int __openat_2(int dir, const char* path, int flags) {
    static const auto next = Next<int (*)(int, const char*, int)>("__openat_2");
    const int r = next(dir, path, flags);
    Record(OpenCall(flags), dir, path, Result(r));
    return r;
}
int __openat64_2(int dir, const char* path, int flags) {
    static const auto next = Next<int (*)(int, const char*, int)>("__openat64_2");
    const int r = next(dir, path, flags);
    Record(OpenCall(flags), dir, path, Result(r));
    return r;
}

// Recorded under its own label, not as "open-w", so a search for writes must look for "creat" as
// well.
int creat(const char* path, mode_t mode) {
    static const auto next = Next<int (*)(const char*, mode_t)>("creat");
    const int r = next(path, mode);
    Record("creat", AT_FDCWD, path, Result(r));
    return r;
}
int creat64(const char* path, mode_t mode) {
    static const auto next = Next<int (*)(const char*, mode_t)>("creat64");
    const int r = next(path, mode);
    Record("creat", AT_FDCWD, path, Result(r));
    return r;
}

FILE* fopen(const char* path, const char* mode) {
    static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
    FILE* f = next(path, mode);
    // Failure is a null stream here, not a negative number, so Result does not fit.
    Record(FopenCall(mode), AT_FDCWD, path, f ? 0 : errno);
    return f;
}
FILE* fopen64(const char* path, const char* mode) {
    static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen64");
    FILE* f = next(path, mode);
    Record(FopenCall(mode), AT_FDCWD, path, f ? 0 : errno);
    return f;
}
// A null path, which asks only for a new mode on the same stream, is passed on, but Record leaves
// it out. The label is that of fopen.
FILE* freopen(const char* path, const char* mode, FILE* stream) {
    static const auto next = Next<FILE* (*)(const char*, const char*, FILE*)>("freopen");
    FILE* f = next(path, mode, stream);
    Record(FopenCall(mode), AT_FDCWD, path, f ? 0 : errno);
    return f;
}
FILE* freopen64(const char* path, const char* mode, FILE* stream) {
    static const auto next = Next<FILE* (*)(const char*, const char*, FILE*)>("freopen64");
    FILE* f = next(path, mode, stream);
    Record(FopenCall(mode), AT_FDCWD, path, f ? 0 : errno);
    return f;
}

int mkstemp(char* pattern) {
    static const auto next = Next<int (*)(char*)>("mkstemp");
    const int r = next(pattern);
    // The call replaces the X's of the pattern in place, so recording afterwards gives the name
    // really created.
    Record("mkstemp", AT_FDCWD, pattern, Result(r));
    return r;
}
int mkostemp(char* pattern, int flags) {
    static const auto next = Next<int (*)(char*, int)>("mkostemp");
    const int r = next(pattern, flags);
    Record("mkstemp", AT_FDCWD, pattern, Result(r));
    return r;
}

int rename(const char* from, const char* to) {
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    const int r = next(from, to);
    Record("rename-from", AT_FDCWD, from, Result(r));
    // Result reads errno a second time here, which is right only because the first Record restored
    // it. A missing source gives 2 (ENOENT) on both lines. Lines of other threads may fall between
    // the two.
    Record("rename-to", AT_FDCWD, to, Result(r));
    return r;
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    const int r = next(fromDir, from, toDir, to);
    // Each name is resolved against its own descriptor, as the two may stand for different
    // folders.
    Record("rename-from", fromDir, from, Result(r));
    Record("rename-to", toDir, to, Result(r));
    return r;
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    // The flags are passed on but not recorded, so an exchange of two files reads like a plain
    // rename.
    const int r = next(fromDir, from, toDir, to, flags);
    Record("rename-from", fromDir, from, Result(r));
    Record("rename-to", toDir, to, Result(r));
    return r;
}

// Only the new name is recorded; the existing file does not appear.
int link(const char* from, const char* to) {
    static const auto next = Next<int (*)(const char*, const char*)>("link");
    const int r = next(from, to);
    Record("link", AT_FDCWD, to, Result(r));
    return r;
}
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    static const auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    const int r = next(fromDir, from, toDir, to, flags);
    Record("link", toDir, to, Result(r));
    return r;
}
// The target is only text stored in the link and need not exist, so the link's own path is what
// gets recorded.
int symlink(const char* target, const char* path) {
    static const auto next = Next<int (*)(const char*, const char*)>("symlink");
    const int r = next(target, path);
    Record("symlink", AT_FDCWD, path, Result(r));
    return r;
}

int unlink(const char* path) {
    static const auto next = Next<int (*)(const char*)>("unlink");
    const int r = next(path);
    Record("unlink", AT_FDCWD, path, Result(r));
    return r;
}
int unlinkat(int dir, const char* path, int flags) {
    static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
    const int r = next(dir, path, flags);
    // With AT_REMOVEDIR this removes a folder, and the line still says "unlink", not "rmdir".
    Record("unlink", dir, path, Result(r));
    return r;
}
int remove(const char* path) {
    static const auto next = Next<int (*)(const char*)>("remove");
    const int r = next(path);
    Record("remove", AT_FDCWD, path, Result(r));
    return r;
}
int rmdir(const char* path) {
    static const auto next = Next<int (*)(const char*)>("rmdir");
    const int r = next(path);
    // If the program removed its own working directory, getcwd fails by now and a relative name is
    // recorded without a folder.
    Record("rmdir", AT_FDCWD, path, Result(r));
    return r;
}
int mkdir(const char* path, mode_t mode) {
    static const auto next = Next<int (*)(const char*, mode_t)>("mkdir");
    const int r = next(path, mode);
    // A refused call is recorded too, for example 17 (EEXIST) for a folder already there, so a
    // line alone does not prove that something was created.
    Record("mkdir", AT_FDCWD, path, Result(r));
    return r;
}
int mkdirat(int dir, const char* path, mode_t mode) {
    static const auto next = Next<int (*)(int, const char*, mode_t)>("mkdirat");
    const int r = next(dir, path, mode);
    Record("mkdir", dir, path, Result(r));
    return r;
}
// Changes a file's length by name without an open, so no open line would show it.
int truncate(const char* path, off_t length) {
    static const auto next = Next<int (*)(const char*, off_t)>("truncate");
    const int r = next(path, length);
    Record("truncate", AT_FDCWD, path, Result(r));
    return r;
}

}  // extern "C"
