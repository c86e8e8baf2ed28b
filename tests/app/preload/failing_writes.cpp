// Loaded with LD_PRELOAD into a program under test: a disk that fills, or a process that
// is stopped in the middle of its writes, once the program has written a number of bytes
// into files whose path contains a given text; or a file of such a path that cannot be
// created, or that cannot be read past a given byte.
//   QNW_FAULT_PATH   the text the file's path must contain ('*': any characters)
//   QNW_FAULT_OP     what fails: "write" (unset: the same), "write-at", "create" or "read";
//                    or "pause": nothing fails, the process stops itself (SIGSTOP) once, at
//                    the first write past QNW_FAULT_AFTER bytes, and that write goes on
//                    when it is continued (its test changes the disk meanwhile)
//   QNW_FAULT_AFTER  write: the bytes let through before the fault (positioned writes, and
//                    the plain and stream writes of tables and bitmaps); write-at and
//                    read: the byte of each such file that no write or read may cover
//   QNW_FAULT_STOP   set: the process stops itself (SIGSTOP) at a write fault, for its test
//                    to kill it there; unset: the write fails with ENOSPC, and every later one
// A create fault refuses (EACCES) every open that would create or truncate such a file; a
// write-at fault fails (ENOSPC) every write that covers the given byte, so that a data
// file's trailer, written first at its end, goes through and its values do not; a read
// fault fails (EIO) every read that covers the given byte.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The disk of commit_faults.cpp (a change there may be refused, as on a read-only disk).
namespace qnw_preload {
bool OpenRefused(const char* path, int flags);
bool WriteRefused(int fd, const char* what);
}  // namespace qnw_preload

namespace {

enum class Op { kWrite, kWriteAt, kCreate, kRead, kPause };

Op OpFrom(const char* text) {
    if (text && std::strcmp(text, "write-at") == 0) return Op::kWriteAt;
    if (text && std::strcmp(text, "create") == 0) return Op::kCreate;
    if (text && std::strcmp(text, "read") == 0) return Op::kRead;
    if (text && std::strcmp(text, "pause") == 0) return Op::kPause;
    return Op::kWrite;
}

struct Fault {
    const char* path = std::getenv("QNW_FAULT_PATH");
    Op op = OpFrom(std::getenv("QNW_FAULT_OP"));
    long long after = std::getenv("QNW_FAULT_AFTER") ? std::atoll(std::getenv("QNW_FAULT_AFTER")) : 0;
    bool stop = std::getenv("QNW_FAULT_STOP") != nullptr;
};

const Fault& TheFault() {
    static const Fault fault;
    return fault;
}

std::atomic<long long> g_written{0};

// The path holds the text; a '*' in the text stands for any characters, so that
// "cube.*.QNP" watches a file and its temporary name, and not its companions.
bool WatchedPath(const char* path) {
    const char* text = TheFault().path;
    if (!text || !*text || !path) return false;
    const char* at = path;
    for (const char* piece = text; *piece;) {
        const char* star = std::strchr(piece, '*');
        const std::size_t length = star ? static_cast<std::size_t>(star - piece) : std::strlen(piece);
        if (length > 0) {
            char part[512];
            if (length >= sizeof part) return false;
            std::memcpy(part, piece, length);
            part[length] = '\0';
            at = std::strstr(at, part);
            if (!at) return false;
            at += length;
        }
        piece += length + (star ? 1 : 0);
    }
    return true;
}

bool Watched(int fd) {
    const char* text = TheFault().path;
    if (!text || !*text || fd < 0) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096];
    const ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return WatchedPath(path);
}

// True when the write must fail.
bool WriteFaults(int fd, std::size_t bytes) {
    const Op op = TheFault().op;
    if ((op != Op::kWrite && op != Op::kPause) || !Watched(fd)) return false;
    const long long before = g_written.fetch_add(static_cast<long long>(bytes));
    if (before + static_cast<long long>(bytes) <= TheFault().after) return false;
    if (op == Op::kPause) {
        if (before <= TheFault().after) ::raise(SIGSTOP);  // the first write past them only
        return false;
    }
    if (TheFault().stop) ::raise(SIGSTOP);
    errno = ENOSPC;
    return true;
}

// The bytes of a transfer of `bytes` at `offset` cover the byte of the fault.
bool Covers(long long offset, long long bytes) {
    return bytes > 0 && offset >= 0 && offset <= TheFault().after && offset + bytes > TheFault().after;
}

// True when a write of `bytes` at `offset` (-1: at the file's position) must fail.
bool WriteAtFaults(int fd, long long offset, std::size_t bytes) {
    if (TheFault().op != Op::kWriteAt || !Watched(fd)) return false;
    if (offset < 0) offset = ::lseek(fd, 0, SEEK_CUR);
    if (!Covers(offset, static_cast<long long>(bytes))) return false;
    errno = ENOSPC;
    return true;
}

// True when a read of `bytes` at `offset` must fail: it covers the forbidden byte (a read
// after it passes, so that a data file's trailer, read first, still opens it).
bool ReadFaults(int fd, long long offset, std::size_t bytes) {
    if (TheFault().op != Op::kRead || !Watched(fd)) return false;
    struct stat st {};
    long long n = static_cast<long long>(bytes);
    if (::fstat(fd, &st) == 0) n = std::min(n, static_cast<long long>(st.st_size) - offset);
    if (!Covers(offset, n)) return false;
    errno = EIO;
    return true;
}

bool CreateFaults(const char* path, int flags) {
    if (TheFault().op != Op::kCreate || !WatchedPath(path)) return false;
    if (!(flags & (O_CREAT | O_TRUNC))) return false;
    errno = EACCES;
    return true;
}

// The stream's own reads happen inside the C library: a read of the stream's next byte
// fails there, with the stream's error indicator set as a failed read sets it.
bool StreamFaults(FILE* file, std::size_t bytes) {
    if (TheFault().op != Op::kRead || !Watched(::fileno(file))) return false;
    if (!ReadFaults(::fileno(file), ::ftello(file), bytes)) return false;
    file->_flags |= _IO_ERR_SEEN;
    return true;
}

bool CreatingMode(const char* mode) { return mode && (mode[0] == 'w' || mode[0] == 'a'); }

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

mode_t ModeOf(int flags, std::va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* data, std::size_t bytes, off_t offset) {
    static const auto next = Next<ssize_t (*)(int, const void*, std::size_t, off_t)>("pwrite");
    if (WriteFaults(fd, bytes) || WriteAtFaults(fd, offset, bytes) || qnw_preload::WriteRefused(fd, "write"))
        return -1;
    return next(fd, data, bytes, offset);
}

ssize_t pwrite64(int fd, const void* data, std::size_t bytes, off64_t offset) {
    static const auto next = Next<ssize_t (*)(int, const void*, std::size_t, off64_t)>("pwrite64");
    if (WriteFaults(fd, bytes) || WriteAtFaults(fd, offset, bytes) || qnw_preload::WriteRefused(fd, "write"))
        return -1;
    return next(fd, data, bytes, offset);
}

ssize_t write(int fd, const void* data, std::size_t bytes) {
    static const auto next = Next<ssize_t (*)(int, const void*, std::size_t)>("write");
    if (WriteFaults(fd, bytes) || WriteAtFaults(fd, -1, bytes) || qnw_preload::WriteRefused(fd, "write")) return -1;
    return next(fd, data, bytes);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    static const auto next = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i) bytes += parts[i].iov_len;
    if (WriteFaults(fd, bytes) || WriteAtFaults(fd, -1, bytes) || qnw_preload::WriteRefused(fd, "write")) return -1;
    return next(fd, parts, count);
}

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, FILE* file) {
    static const auto next = Next<std::size_t (*)(const void*, std::size_t, std::size_t, FILE*)>("fwrite");
    if (WriteFaults(::fileno(file), size * count) || qnw_preload::WriteRefused(::fileno(file), "write")) return 0;
    if (TheFault().op == Op::kWriteAt && WriteAtFaults(::fileno(file), ::ftello(file), size * count)) return 0;
    return next(data, size, count, file);
}

ssize_t pread(int fd, void* data, std::size_t bytes, off_t offset) {
    static const auto next = Next<ssize_t (*)(int, void*, std::size_t, off_t)>("pread");
    if (ReadFaults(fd, offset, bytes)) return -1;
    return next(fd, data, bytes, offset);
}

ssize_t pread64(int fd, void* data, std::size_t bytes, off64_t offset) {
    static const auto next = Next<ssize_t (*)(int, void*, std::size_t, off64_t)>("pread64");
    if (ReadFaults(fd, offset, bytes)) return -1;
    return next(fd, data, bytes, offset);
}

ssize_t read(int fd, void* data, std::size_t bytes) {
    static const auto next = Next<ssize_t (*)(int, void*, std::size_t)>("read");
    if (TheFault().op == Op::kRead && Watched(fd) && ReadFaults(fd, ::lseek(fd, 0, SEEK_CUR), bytes))
        return -1;
    return next(fd, data, bytes);
}

std::size_t fread(void* data, std::size_t size, std::size_t count, FILE* file) {
    static const auto next = Next<std::size_t (*)(void*, std::size_t, std::size_t, FILE*)>("fread");
    if (StreamFaults(file, size * count)) return 0;
    return next(data, size, count, file);
}

int fgetc(FILE* file) {
    static const auto next = Next<int (*)(FILE*)>("fgetc");
    if (StreamFaults(file, 1)) return EOF;
    return next(file);
}

int getc(FILE* file) {
    static const auto next = Next<int (*)(FILE*)>("getc");
    if (StreamFaults(file, 1)) return EOF;
    return next(file);
}

char* fgets(char* line, int size, FILE* file) {
    static const auto next = Next<char* (*)(char*, int, FILE*)>("fgets");
    if (size > 1 && StreamFaults(file, static_cast<std::size_t>(size - 1))) return nullptr;
    return next(line, size, file);
}

ssize_t getdelim(char** line, std::size_t* size, int delimiter, FILE* file) {
    static const auto next = Next<ssize_t (*)(char**, std::size_t*, int, FILE*)>("getdelim");
    if (StreamFaults(file, 1)) return -1;
    return next(line, size, delimiter, file);
}

ssize_t getline(char** line, std::size_t* size, FILE* file) {
    static const auto next = Next<ssize_t (*)(char**, std::size_t*, FILE*)>("getline");
    if (StreamFaults(file, 1)) return -1;
    return next(line, size, file);
}

int open(const char* path, int flags, ...) {
    static const auto next = Next<int (*)(const char*, int, ...)>("open");
    std::va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (CreateFaults(path, flags) || qnw_preload::OpenRefused(path, flags)) return -1;
    return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static const auto next = Next<int (*)(const char*, int, ...)>("open64");
    std::va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (CreateFaults(path, flags) || qnw_preload::OpenRefused(path, flags)) return -1;
    return next(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
    std::va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (CreateFaults(path, flags) || qnw_preload::OpenRefused(path, flags)) return -1;
    return next(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    static const auto next = Next<int (*)(int, const char*, int, ...)>("openat64");
    std::va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (CreateFaults(path, flags) || qnw_preload::OpenRefused(path, flags)) return -1;
    return next(dir, path, flags, mode);
}

int creat(const char* path, mode_t mode) {
    static const auto next = Next<int (*)(const char*, mode_t)>("creat");
    if (CreateFaults(path, O_CREAT) || qnw_preload::OpenRefused(path, O_CREAT)) return -1;
    return next(path, mode);
}

int mkstemp(char* pattern) {
    static const auto next = Next<int (*)(char*)>("mkstemp");
    if (CreateFaults(pattern, O_CREAT)) return -1;
    return next(pattern);
}

int mkostemp(char* pattern, int flags) {
    static const auto next = Next<int (*)(char*, int)>("mkostemp");
    if (CreateFaults(pattern, O_CREAT)) return -1;
    return next(pattern, flags);
}

FILE* fopen(const char* path, const char* mode) {
    static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen");
    if (CreatingMode(mode) && CreateFaults(path, O_CREAT)) return nullptr;
    return next(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    static const auto next = Next<FILE* (*)(const char*, const char*)>("fopen64");
    if (CreatingMode(mode) && CreateFaults(path, O_CREAT)) return nullptr;
    return next(path, mode);
}

}  // extern "C"
