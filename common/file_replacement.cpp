#include "common/file_replacement.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnw {
namespace {

constexpr std::string_view kMarker = ".qnwtmp.";

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporaries this process is using, each by its base name up to its counter. The
// counter makes a name unique within the process, and the key without the extension also
// covers the old-format companion named from the temporary (its extension replaced), which
// a sweep of another task must leave while its data file is pending.
struct InUse {
    std::mutex mutex;
    std::unordered_set<std::string> names;
};
InUse& TheInUse() {
    static InUse* const in_use = new InUse;  // still used by threads ending at exit
    return *in_use;
}

std::string InUseKey(std::string_view base) {
    const std::size_t marker = base.rfind(kMarker);
    if (marker == std::string_view::npos) return std::string(base);
    // host "." pid "." n: the key ends before the dot that follows n, if any.
    std::size_t end = marker + kMarker.size();
    for (int field = 0; field < 3 && end != std::string_view::npos; ++field) {
        end = base.find('.', field == 0 ? end : end + 1);
    }
    return std::string(base.substr(0, end));
}

bool InUseNow(const std::string& base) {
    InUse& u = TheInUse();
    std::lock_guard<std::mutex> lock(u.mutex);
    return u.names.count(InUseKey(base)) != 0;
}

bool ParseNumber(std::string_view text, long& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

int WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int CopyDescriptor(int in, int out, std::int64_t length) {
    // A clone shares the blocks where the file system can; a copy in the kernel next; our
    // own loop where neither applies (another file system, an old kernel).
    if (::ioctl(out, FICLONE, in) == 0) return 0;
    std::int64_t done = 0;
    bool kernel = true;
    while (done < length && kernel) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr,
                                            static_cast<std::size_t>(length - done), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0 &&
            (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            kernel = false;
            break;
        }
        if (n < 0) return errno;
        if (n == 0) break;
        done += n;
    }
    if (kernel) return done == length ? 0 : EIO;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        if (const int e = WriteAll(out, buffer.data(), static_cast<std::size_t>(n))) return e;
    }
}

}  // namespace

// No dot of its own: the names split at dots.
const std::string& HostTag() {
    static const std::string tag = [] {
        char name[256] = {};
        std::string out;
        if (::gethostname(name, sizeof name - 1) == 0) {
            for (const char* p = name; *p && *p != '.' && out.size() < 32; ++p) {
                const char c = *p;
                const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                   (c >= '0' && c <= '9') || c == '-';
                out.push_back(plain ? c : '-');
            }
        }
        return out.empty() ? std::string("host") : out;
    }();
    return tag;
}

bool ProcessGone(long pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::string DirectoryPart(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string TemporaryNameFor(const std::string& target) {
    static std::atomic<std::uint64_t> counter{0};
    const std::string base = BaseName(target);
    const std::size_t dot = base.find_last_of('.');
    const bool extension = dot != std::string::npos && dot > 0 && dot + 1 < base.size();
    const std::string stem = extension ? base.substr(0, dot) : base;
    std::string name = "." + stem + std::string(kMarker) + HostTag() + "." +
                       std::to_string(static_cast<long>(::getpid())) + "." +
                       std::to_string(++counter);
    if (extension) name += base.substr(dot);
    {
        InUse& u = TheInUse();
        std::lock_guard<std::mutex> lock(u.mutex);
        u.names.insert(InUseKey(name));
    }
    return DirectoryPart(target) + name;
}

void ReleaseTemporaryName(const std::string& temporary) {
    InUse& u = TheInUse();
    std::lock_guard<std::mutex> lock(u.mutex);
    u.names.erase(InUseKey(BaseName(temporary)));
}

void RemoveTemporary(const std::string& temporary) {
    ::unlink(temporary.c_str());
    ReleaseTemporaryName(temporary);
}

int RenameTemporary(const std::string& temporary, const std::string& target) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) return errno;
    ReleaseTemporaryName(temporary);
    return 0;
}

bool ParseTemporaryName(std::string_view base, std::string& host, long& pid) {
    if (base.size() < 2 || base[0] != '.') return false;
    const std::size_t marker = base.rfind(kMarker);
    if (marker == std::string_view::npos || marker == 0) return false;
    // host "." pid "." n, then an extension or nothing.
    std::string_view rest = base.substr(marker + kMarker.size());
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
    }
    long n = 0;
    if (parts.size() < 3 || parts.size() > 4 || parts[0].empty() ||
        !ParseNumber(parts[1], pid) || !ParseNumber(parts[2], n))
        return false;
    if (parts.size() == 4 && parts[3].empty()) return false;
    host.assign(parts[0]);
    return true;
}

int RemoveStaleTemporaries(const std::string& directory) {
    const std::string dir = directory.empty() ? std::string(".") : directory;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
    if (!d) return 0;
    const long self = static_cast<long>(::getpid());
    const std::string prefix = dir.back() == '/' ? dir : dir + "/";
    int removed = 0;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string base = e->d_name;
        std::string host;
        long pid = 0;
        if (!ParseTemporaryName(base, host, pid) || host != HostTag()) continue;
        // A name of our own pid that we do not use was left by an earlier process that
        // had the same number.
        const bool stale = pid == self ? !InUseNow(base) : ProcessGone(pid);
        if (!stale) continue;
        const std::string path = prefix + base;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}

PendingFile::PendingFile(std::string target) : target_(std::move(target)) {}

PendingFile::~PendingFile() {
    if (!temporary_.empty()) RemoveTemporary(temporary_);
}

int PendingFile::Write(std::string_view bytes) {
    if (target_.empty()) return ENOENT;
    if (!temporary_.empty()) RemoveTemporary(temporary_);
    temporary_ = TemporaryNameFor(target_);
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        ReleaseTemporaryName(temporary_);
        temporary_.clear();
        return e;
    }
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0) (void)::fchmod(fd, st.st_mode & 07777);
    int e = WriteAll(fd, bytes.data(), bytes.size());
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (::close(fd) != 0 && e == 0) e = errno;
    return e;
}

int PendingFile::Commit() {
    if (temporary_.empty()) return ENOENT;
    struct stat st {};
    const bool replaces = ::lstat(target_.c_str(), &st) == 0;
    const int e = RenameTemporary(temporary_, target_);
    if (e != 0) return e;
    temporary_.clear();
    // The rename itself reaches the disk before the older file is counted as gone.
    return replaces ? SyncFolderOf(target_) : 0;
}

int ReadFileWhole(const std::string& path, std::string& bytes) {
    bytes.clear();
    // Without waiting: a pipe with no writer would hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat st {};
    int e = 0;
    if (::fstat(fd, &st) != 0) e = errno;
    else if (!S_ISREG(st.st_mode)) e = EINVAL;
    std::vector<char> buffer(1 << 16);
    while (e == 0) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) e = errno;
        if (n <= 0) break;
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (e != 0) bytes.clear();
    return e;
}

int WriteFileWhole(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int e = WriteAll(fd, bytes.data(), bytes.size());
    if (::close(fd) != 0 && e == 0) e = errno;
    return e;
}

int ReplaceFileWhole(const std::string& target, std::string_view bytes) {
    PendingFile file(target);
    if (const int e = file.Write(bytes)) return e;
    return file.Commit();
}

int CopyFileBytes(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = errno != 0 ? errno : EINVAL;
        ::close(in);
        return e;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        return e;
    }
    int e = CopyDescriptor(in, out, static_cast<std::int64_t>(st.st_size));
    if (e == 0 && ::fchmod(out, st.st_mode & 07777) != 0) e = errno;
    if (::close(out) != 0 && e == 0) e = errno;
    ::close(in);
    if (e != 0) ::unlink(to.c_str());
    return e;
}

int SyncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    int e = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        e = errno;
        break;
    }
    ::close(fd);
    return e;
}

int SyncFolderOf(const std::string& path) {
    const std::string dir = DirectoryPart(path);
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int e = 0;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // A file system that cannot sync a folder (EINVAL) keeps its renames anyway.
        if (errno != EINVAL) e = errno;
        break;
    }
    ::close(fd);
    return e;
}

namespace {
FileState StateFrom(const struct stat& st) {
    FileState id;
    id.device = static_cast<unsigned long long>(st.st_dev);
    id.inode = static_cast<unsigned long long>(st.st_ino);
    id.size = static_cast<long long>(st.st_size);
    id.mtimeSeconds = static_cast<long long>(st.st_mtim.tv_sec);
    id.mtimeNanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
    return id;
}
}  // namespace

bool StateOf(int fd, FileState& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    id = StateFrom(st);
    return true;
}

bool StateOf(const std::string& path, FileState& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id = StateFrom(st);
    return true;
}

int TryLockForEdit(const std::string& path, int& fd) {
    fd = -1;
    for (;;) {
        const int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (f < 0) return errno;
        if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK || errno == EINTR) {
                ::close(f);
                return EWOULDBLOCK;
            }
            // A file system without locks: the edit goes on unlocked, its check of the
            // file's identity at the commit still stands.
        }
        // The holder before us may have renamed its edit over the name: our lock is then
        // on the file it replaced, and the edit must start from the new one.
        FileState held, named;
        if (StateOf(f, held) && StateOf(path, named) && held.device == named.device &&
            held.inode == named.inode) {
            fd = f;
            return 0;
        }
        ::close(f);
    }
}

}  // namespace qnw
