#include "common/file_replacement.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <utility>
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

constexpr std::string_view kTemporaryMarker = ".qnwtmp.";
constexpr std::string_view kBackupMarker = ".qnwbak.";
constexpr std::string_view kRecordMarker = ".qnwrec.";
// The stem and the extension a name of ours keeps of its target: enough to tell whose it
// is, never so much that a long target's name grows past what the file system takes.
constexpr std::size_t kKeptStem = 16, kKeptExtension = 8;

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first bytes of a text, never cutting a UTF-8 character in two.
std::string_view Shortened(std::string_view text, std::size_t most) {
    if (text.size() <= most) return text;
    std::size_t cut = most;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

// The numbers this process is using in its names (temporaries, backups and their
// records): a sweep of this process leaves a name of its own pid while its number is
// used. The number is unique within the process, and an old-format companion named from a
// temporary (its extension replaced) keeps the temporary's number.
struct InUse {
    std::mutex mutex;
    std::unordered_set<std::uint64_t> numbers;
};
InUse& TheInUse() {
    static InUse* const in_use = new InUse;  // still used by threads ending at exit
    return *in_use;
}

std::uint64_t NextNumber() {
    static std::atomic<std::uint64_t> counter{0};
    const std::uint64_t n = ++counter;
    InUse& u = TheInUse();
    std::lock_guard<std::mutex> lock(u.mutex);
    u.numbers.insert(n);
    return n;
}

enum class OwnKind { kTemporary, kBackup, kRecord };

struct OwnName {
    OwnKind kind = OwnKind::kTemporary;
    std::string host;
    long pid = 0;
    std::uint64_t number = 0;
    std::size_t marker = 0;  // where the marker starts in the base name
};

bool ParseNumber(std::string_view text, long& value);

// "." stem marker host "." pid "." n, then "." extension or nothing.
bool ParseOwnName(std::string_view base, OwnName& name) {
    if (base.size() < 2 || base[0] != '.') return false;
    std::size_t marker = std::string_view::npos;
    std::string_view found;
    for (const std::string_view m : {kTemporaryMarker, kBackupMarker, kRecordMarker}) {
        const std::size_t at = base.rfind(m);
        if (at != std::string_view::npos && (marker == std::string_view::npos || at > marker)) {
            marker = at;
            found = m;
        }
    }
    if (marker == std::string_view::npos || marker == 0) return false;
    std::string_view rest = base.substr(marker + found.size());
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
    }
    long pid = 0, n = 0;
    if (parts.size() < 3 || parts.size() > 4 || parts[0].empty() || !ParseNumber(parts[1], pid) ||
        !ParseNumber(parts[2], n) || pid <= 0 || n <= 0)
        return false;
    if (parts.size() == 4 && parts[3].empty()) return false;
    name.kind = found == kTemporaryMarker ? OwnKind::kTemporary
                : found == kBackupMarker  ? OwnKind::kBackup
                                          : OwnKind::kRecord;
    name.host.assign(parts[0]);
    name.pid = pid;
    name.number = static_cast<std::uint64_t>(n);
    name.marker = marker;
    return true;
}

bool InUseNow(std::uint64_t number) {
    InUse& u = TheInUse();
    std::lock_guard<std::mutex> lock(u.mutex);
    return u.numbers.count(number) != 0;
}

void Release(const std::string& path) {
    OwnName name;
    if (!ParseOwnName(BaseName(path), name) || name.pid != static_cast<long>(::getpid())) return;
    InUse& u = TheInUse();
    std::lock_guard<std::mutex> lock(u.mutex);
    u.numbers.erase(name.number);
}

// A name of ours beside target, with the marker given.
std::string OwnNameFor(const std::string& target, std::string_view marker) {
    const std::string base = BaseName(target);
    const std::size_t dot = base.find_last_of('.');
    const bool extension = dot != std::string::npos && dot > 0 && dot + 1 < base.size();
    const std::string_view whole(base);
    const std::string_view stem = extension ? whole.substr(0, dot) : whole;
    std::string name = "." + std::string(Shortened(stem, kKeptStem)) + std::string(marker) + HostTag() +
                       "." + std::to_string(static_cast<long>(::getpid())) + "." +
                       std::to_string(NextNumber());
    if (extension) name += "." + std::string(Shortened(whole.substr(dot + 1), kKeptExtension));
    return DirectoryPart(target) + name;
}

// The names of the files that live runs of this process read or write: whatever their
// shape, the sweep leaves them.
struct Shielded {
    std::mutex mutex;
    std::multiset<std::pair<unsigned long long, unsigned long long>> files;  // device, inode
    std::multiset<std::string> paths;
};
Shielded& TheShielded() {
    static Shielded* const shielded = new Shielded;
    return *shielded;
}

// A path with its folder resolved, its last part as given.
std::string FolderResolved(const std::string& path) {
    const std::string dir = DirectoryPart(path);
    char* real = ::realpath(dir.empty() ? "." : dir.c_str(), nullptr);
    if (!real) return path;
    std::string out(real);
    std::free(real);
    if (out.empty() || out.back() != '/') out += '/';
    return out + BaseName(path);
}

bool IsShielded(const std::string& path, const struct stat& st) {
    Shielded& s = TheShielded();
    const std::string resolved = FolderResolved(path);
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.files.count({static_cast<unsigned long long>(st.st_dev),
                          static_cast<unsigned long long>(st.st_ino)}) != 0 ||
           s.paths.count(resolved) != 0;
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

std::string TemporaryNameFor(const std::string& target) { return OwnNameFor(target, kTemporaryMarker); }

void ReleaseTemporaryName(const std::string& temporary) { Release(temporary); }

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
    OwnName name;
    if (!ParseOwnName(base, name)) return false;
    host = name.host;
    pid = name.pid;
    return true;
}

bool IsOwnFileName(const std::string& path) {
    OwnName name;
    return ParseOwnName(BaseName(path), name);
}

namespace {

std::string RecordNameOf(const std::string& backup) {
    const std::string base = BaseName(backup);
    OwnName name;
    if (!ParseOwnName(base, name) || name.kind != OwnKind::kBackup) return {};
    return DirectoryPart(backup) + base.substr(0, name.marker) + std::string(kRecordMarker) +
           base.substr(name.marker + kBackupMarker.size());
}

bool LinkUnsupported(int error) {
    return error == EPERM || error == EACCES || error == EXDEV || error == EMLINK ||
           error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// The target a backup's record names, "" when there is no record or it names nothing
// that may be in the backup's folder.
std::string RecordedTarget(const std::string& backup) {
    std::string bytes;
    if (ReadFileWhole(RecordNameOf(backup), bytes) != 0) return {};
    if (bytes.empty() || bytes.size() > 255 || bytes == "." || bytes == ".." ||
        bytes.find('/') != std::string::npos || bytes.find('\0') != std::string::npos)
        return {};
    return DirectoryPart(backup) + bytes;
}

// A backup that a gone process left: what its commit did not finish. Each file is whole
// there (the older one under the backup's name, the target's name holding the older or
// the new file), so the backup goes, unless the target's name holds nothing: the backup
// is then the only copy of a user's file, and it takes its name back rather than being
// lost. A backup without its record whose file no other name holds stays (it cannot be
// placed, and it is no copy the sweep may drop). 1 when the backup's name is gone.
int SweepBackup(const std::string& backup, const struct stat& st) {
    const std::string record = RecordNameOf(backup);
    const std::string target = RecordedTarget(backup);
    int gone = 0;
    struct stat t {};
    if (!target.empty() && ::lstat(target.c_str(), &t) != 0 && errno == ENOENT) {
        if (::link(backup.c_str(), target.c_str()) == 0 || errno == EEXIST) {
            gone = ::unlink(backup.c_str()) == 0;
        } else if (::lstat(target.c_str(), &t) != 0 && errno == ENOENT) {
            gone = ::rename(backup.c_str(), target.c_str()) == 0;
        }
    } else if (!target.empty() || st.st_nlink > 1) {
        gone = ::unlink(backup.c_str()) == 0;
    }
    if (gone || target.empty()) ::unlink(record.c_str());
    return gone;
}

}  // namespace

std::string BackupNameFor(const std::string& target) { return OwnNameFor(target, kBackupMarker); }

std::string BackupRecordName(const std::string& backup) { return RecordNameOf(backup); }

int KeepAsBackup(const std::string& target, const std::string& backup) {
    const std::string record = RecordNameOf(backup);
    // Only a file (or a link) is replaced: a folder or a device keeps its name.
    struct stat st {};
    int e = ::lstat(target.c_str(), &st) != 0 ? errno : 0;
    if (e == 0 && S_ISDIR(st.st_mode)) e = EISDIR;
    if (e == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) e = EINVAL;
    if (e == 0 && record.empty()) e = EINVAL;
    // In a sticky folder only the owner of a file, or of the folder, replaces the file: the
    // rename would fail, and a second name of the file could not be removed again.
    struct stat folder {};
    const std::string dir = DirectoryPart(target);
    if (e == 0 && ::stat(dir.empty() ? "." : dir.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
        ::geteuid() != 0 && st.st_uid != ::geteuid() && folder.st_uid != ::geteuid())
        e = EPERM;
    // The record names the target first: whatever happens next, a later sweep knows where
    // the backup belongs.
    if (e == 0) e = WriteFileWhole(record, BaseName(target));
    if (e == 0 && ::link(target.c_str(), backup.c_str()) != 0) {
        e = errno;
        // Without a second name (a file system without hard links, a file of another user
        // that may not be linked), the older file moves to the backup's name instead.
        if (LinkUnsupported(e)) e = ::rename(target.c_str(), backup.c_str()) == 0 ? 0 : errno;
    }
    if (e != 0) {
        if (!record.empty()) ::unlink(record.c_str());
        Release(backup);
    }
    return e;
}

int RestoreBackup(const std::string& backup, const std::string& target) {
    if (::rename(backup.c_str(), target.c_str()) != 0) return errno;
    // A backup that is a second name of the file the target still holds is left in place
    // by the rename: that name goes too.
    ::unlink(backup.c_str());
    ::unlink(RecordNameOf(backup).c_str());
    Release(backup);
    return 0;
}

void DropBackup(const std::string& backup) {
    ::unlink(backup.c_str());
    ::unlink(RecordNameOf(backup).c_str());
    Release(backup);
}

SweepShield::~SweepShield() {
    Shielded& s = TheShielded();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& file : files_) {
        const auto it = s.files.find(file);
        if (it != s.files.end()) s.files.erase(it);
    }
    for (const std::string& path : paths_) {
        const auto it = s.paths.find(path);
        if (it != s.paths.end()) s.paths.erase(it);
    }
}

void SweepShield::Cover(const std::string& path) {
    if (path.empty()) return;
    std::pair<unsigned long long, unsigned long long> file{0, 0};
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) file = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    const std::string resolved = FolderResolved(path);
    Shielded& s = TheShielded();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (exists) {
        s.files.insert(file);
        files_.push_back(file);
    }
    s.paths.insert(resolved);
    paths_.push_back(resolved);
}

int RemoveStaleTemporaries(const std::string& directory,
                           const std::function<bool(const std::string&)>& keep) {
    const std::string dir = directory.empty() ? std::string(".") : directory;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), &::closedir);
    if (!d) return 0;
    const long self = static_cast<long>(::getpid());
    const std::string prefix = dir.back() == '/' ? dir : dir + "/";
    std::vector<std::pair<std::string, OwnName>> stale;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string base = e->d_name;
        OwnName name;
        if (!ParseOwnName(base, name) || name.host != HostTag()) continue;
        // A name of our own pid whose number we do not use was left by an earlier process
        // that had the same number.
        if (name.pid == self ? InUseNow(name.number) : !ProcessGone(name.pid)) continue;
        if (keep && keep(base)) continue;
        stale.emplace_back(base, name);
    }
    d.reset();
    int removed = 0;
    // Backups first: each reads its record, which goes with it.
    for (const OwnKind kind : {OwnKind::kBackup, OwnKind::kTemporary, OwnKind::kRecord}) {
        for (const auto& [base, name] : stale) {
            if (name.kind != kind) continue;
            const std::string path = prefix + base;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            // A file a live run of this process reads or writes is no leftover, whatever
            // its name.
            if (IsShielded(path, st)) continue;
            if (kind == OwnKind::kBackup) {
                removed += SweepBackup(path, st);
                continue;
            }
            // A record whose backup is still there stays with it.
            if (kind == OwnKind::kRecord) {
                const std::string backup = prefix + base.substr(0, name.marker) + std::string(kBackupMarker) +
                                           base.substr(name.marker + kRecordMarker.size());
                struct stat b {};
                if (::lstat(backup.c_str(), &b) == 0) continue;
            }
            if (::unlink(path.c_str()) == 0) ++removed;
        }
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
