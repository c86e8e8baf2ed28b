// Loaded with LD_PRELOAD into a program under test: the order in which its threads map and
// give back large blocks of memory and rename the temporaries of their outputs.
//   QNW_MEMORY_EVENTS  a file: one line an event, "<thread> map <address> <bytes>" for an
//                      anonymous mapping of 1 MB or more, "<thread> unmap <address> <bytes>"
//                      for such a mapping given back, "<thread> rename <target>" for a
//                      rename of a temporary (a name holding ".qnwtmp.")
// Each line is written whole with one write, without the allocator.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kLarge = 1u << 20;

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void Log(const char* format, ...) {
    const char* path = std::getenv("QNW_MEMORY_EVENTS");
    if (!path || !*path) return;
    char line[1200];
    int n = std::snprintf(line, sizeof line, "%ld ", static_cast<long>(::syscall(SYS_gettid)));
    va_list args;
    va_start(args, format);
    n += std::vsnprintf(line + n, sizeof line - static_cast<std::size_t>(n), format, args);
    va_end(args);
    if (n >= static_cast<int>(sizeof line)) n = sizeof line - 1;
    line[n++] = '\n';
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, line, static_cast<std::size_t>(n));
    ::close(fd);
}

void LogRename(const char* from, const char* to) {
    if (from && to && std::strstr(from, ".qnwtmp.")) Log("rename %s", to);
}

}  // namespace

extern "C" {

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    static const auto next = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
    void* p = next(address, length, protection, flags, fd, offset);
    if (p != MAP_FAILED && (flags & MAP_ANONYMOUS) && length >= kLarge) Log("map %p %zu", p, length);
    return p;
}

int munmap(void* address, size_t length) {
    static const auto next = Next<int (*)(void*, size_t)>("munmap");
    if (length >= kLarge) Log("unmap %p %zu", address, length);
    return next(address, length);
}

int rename(const char* from, const char* to) {
    static const auto next = Next<int (*)(const char*, const char*)>("rename");
    LogRename(from, to);
    return next(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static const auto next = Next<int (*)(int, const char*, int, const char*)>("renameat");
    LogRename(from, to);
    return next(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    LogRename(from, to);
    return next(fromDir, from, toDir, to, flags);
}

}  // extern "C"
