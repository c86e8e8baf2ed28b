#include "common/file_replacement.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <stdio.h>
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
#include <sys/syscall.h>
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
    std::string owner;  // the rest of the owner's identity (OwnerId), "" in the older shape
    std::uint64_t number = 0;
    std::size_t marker = 0;  // where the marker starts in the base name
};

bool ParseNumber(std::string_view text, long& value);

bool IsHex(std::string_view text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return !text.empty();
}

// The owner's identity beside its pid: 8 hex digits of this boot, 8 of its pid
// namespace, then its start time in clock ticks (hex); outside the initial time
// namespace, a 't' and 8 hex digits of that namespace follow.
constexpr std::size_t kOwnerFixed = 16;
// The inode the kernel gives its initial time namespace.
constexpr unsigned long long kInitialTimeNamespace = 0xEFFFFFFAull;

// The parts of an owner's identity: its boot, pid namespace, start time and time
// namespace (0: the initial one, as in every name made before time namespaces counted).
struct OwnerParts {
    unsigned long boot = 0;
    unsigned long long ns = 0, start = 0, timeNs = 0;
};

bool ParseOwner(std::string_view o, OwnerParts& parts) {
    std::string_view time;
    if (const std::size_t t = o.find('t'); t != std::string_view::npos) {
        time = o.substr(t + 1);
        o = o.substr(0, t);
        if (time.size() != 8 || !IsHex(time)) return false;
    }
    if (o.size() <= kOwnerFixed || !IsHex(o)) return false;
    if (std::from_chars(o.data(), o.data() + 8, parts.boot, 16).ec != std::errc() ||
        std::from_chars(o.data() + 8, o.data() + 16, parts.ns, 16).ec != std::errc() ||
        std::from_chars(o.data() + 16, o.data() + o.size(), parts.start, 16).ec != std::errc())
        return false;
    return time.empty() || std::from_chars(time.data(), time.data() + time.size(), parts.timeNs, 16).ec == std::errc();
}

// "." stem marker host "." pid "." owner "." n, then "." extension or nothing: the shape
// every name of ours has now. The stem is at most 16 bytes and the extension at most 8,
// as OwnNameFor cuts them: a longer one is a user's name that only looks like ours. With
// `older`, the shape without the owner's identity is taken too (names that earlier
// versions made, which no output may take, and which no sweep removes: who made them
// cannot be told).
bool ParseOwnName(std::string_view base, OwnName& name, bool older = false) {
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
    if (marker == std::string_view::npos || marker <= 1) return false;
    std::string_view rest = base.substr(marker + found.size());
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dot = rest.find('.');
        parts.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
    }
    long pid = 0, n = 0;
    OwnerParts owner;
    const bool current = (parts.size() == 4 || parts.size() == 5) && ParseOwner(parts[2], owner) &&
                         ParseNumber(parts[3], n);
    const bool earlier = !current && older && (parts.size() == 3 || parts.size() == 4) && ParseNumber(parts[2], n);
    if (!current && !earlier) return false;
    const std::size_t fixed = current ? 4 : 3;
    if (parts[0].empty() || !ParseNumber(parts[1], pid) || pid <= 0 || n <= 0) return false;
    if (parts.size() > fixed && (parts[fixed].empty() || (current && parts[fixed].size() > kKeptExtension)))
        return false;
    if (current && marker - 1 > kKeptStem) return false;
    name.kind = found == kTemporaryMarker ? OwnKind::kTemporary
                : found == kBackupMarker  ? OwnKind::kBackup
                                          : OwnKind::kRecord;
    name.host.assign(parts[0]);
    name.pid = pid;
    name.owner = current ? std::string(parts[2]) : std::string();
    name.number = static_cast<std::uint64_t>(n);
    name.marker = marker;
    return true;
}

// A process is its host, its boot, its pid namespace, its pid and its start time. The
// names carry the host, the pid and the rest as OwnerId: the boot as a hash (a boot that
// differs is proven gone whatever the hash; two boots of one hash are judged as one, and
// then the exact namespace and start time decide), the namespace's inode and the start
// time exactly. A leftover is swept only when its owner is provably gone: another boot, or
// this boot and namespace with its pid absent or started later. A name from another
// namespace proves nothing and stays, and so does everything when this process cannot
// read its own identity (a /proc of another namespace, or none).
struct SelfIdentity {
    std::uint32_t boot = 0;
    unsigned long long ns = 0;
    unsigned long long timeNs = 0;  // 0 for the initial time namespace
    unsigned long long start = 0;
    bool known = false;   // namespace and start time read from our own /proc
    bool bootKnown = false;
};

bool StartTicks(long pid, unsigned long long& ticks) {
    std::string stat;
    if (ReadFileWhole("/proc/" + std::to_string(pid) + "/stat", stat) != 0) return false;
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return false;
    // The fields after the command's name start with the third: the start time is the 22nd.
    std::size_t at = paren + 1;
    for (int field = 3; field <= 22; ++field) {
        while (at < stat.size() && stat[at] == ' ') ++at;
        const std::size_t end = stat.find(' ', at);
        if (field == 22) {
            const std::string_view text(stat.data() + at, (end == std::string::npos ? stat.size() : end) - at);
            const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), ticks);
            return ec == std::errc() && p == text.data() + text.size();
        }
        if (end == std::string::npos) return false;
        at = end;
    }
    return false;
}

// True when /proc is this process's namespace's: its pids are ours.
bool OwnProc() {
    char link[64] = {};
    const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
    return n > 0 && std::string_view(link, static_cast<std::size_t>(n)) == std::to_string(::getpid());
}

const SelfIdentity& Self() {
    static const SelfIdentity self = [] {
        SelfIdentity s;
        std::string boot;
        if (ReadFileWhole("/proc/sys/kernel/random/boot_id", boot) == 0 && boot.size() >= 32) {
            std::uint32_t h = 2166136261u;  // FNV-1a
            for (const char c : boot) {
                if (c == '\n') break;
                h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
            }
            s.boot = h;
            s.bootKnown = true;
        }
        struct stat ns {};
        if (s.bootKnown && OwnProc() && ::stat("/proc/self/ns/pid", &ns) == 0 && ns.st_ino <= 0xFFFFFFFFull &&
            StartTicks(static_cast<long>(::getpid()), s.start)) {
            s.ns = static_cast<unsigned long long>(ns.st_ino);
            s.known = true;
        }
        // The start times /proc shows are shifted by the reader's time namespace: a name
        // says which one its start time was read in. A kernel without time namespaces
        // has only the initial one.
        struct stat time {};
        if (s.known && ::stat("/proc/self/ns/time", &time) == 0 &&
            static_cast<unsigned long long>(time.st_ino) != kInitialTimeNamespace) {
            if (time.st_ino <= 0xFFFFFFFFull) s.timeNs = static_cast<unsigned long long>(time.st_ino);
            else s.known = false;
        }
        return s;
    }();
    return self;
}

std::string OwnerId(unsigned long long start) {
    const SelfIdentity& s = Self();
    char text[64];
    if (s.timeNs == 0)
        std::snprintf(text, sizeof text, "%08x%08llx%llx", static_cast<unsigned>(s.boot), s.ns, start);
    else
        std::snprintf(text, sizeof text, "%08x%08llx%llxt%08llx", static_cast<unsigned>(s.boot), s.ns, start,
                      s.timeNs);
    return text;
}

const std::string& SelfOwnerId() {
    static const std::string id = OwnerId(Self().start);
    return id;
}

// True when the owner a name of the current shape carries is provably gone.
bool OwnerGone(const OwnName& name) {
    if (name.owner.empty() || name.host != HostTag()) return false;
    const SelfIdentity& s = Self();
    if (!s.bootKnown) return false;
    OwnerParts owner;
    if (!ParseOwner(name.owner, owner)) return false;
    const unsigned long long start = owner.start;
    if (owner.boot != s.boot) return true;
    if (!s.known || owner.ns != s.ns || owner.timeNs != s.timeNs || !OwnProc()) return false;
    unsigned long long now = 0;
    if (!StartTicks(name.pid, now)) {
        struct stat st {};
        return ::stat(("/proc/" + std::to_string(name.pid)).c_str(), &st) != 0 && errno == ENOENT;
    }
    return now > start;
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

// A name of ours beside target, with the marker given. A target without an extension
// gives its names the extension "-": an old-format companion, named from its data file's
// name by replacing the extension, keeps the number then, and so a shape of ours.
std::string OwnNameFor(const std::string& target, std::string_view marker) {
    const std::string base = BaseName(target);
    const std::size_t dot = base.find_last_of('.');
    const bool extension = dot != std::string::npos && dot > 0 && dot + 1 < base.size();
    const std::string_view whole(base);
    const std::string_view stem = extension ? whole.substr(0, dot) : whole;
    std::string name = "." + std::string(Shortened(stem, kKeptStem)) + std::string(marker) + HostTag() +
                       "." + std::to_string(static_cast<long>(::getpid())) + "." + SelfOwnerId() + "." +
                       std::to_string(NextNumber());
    name += "." + (extension ? std::string(Shortened(whole.substr(dot + 1), kKeptExtension)) : std::string("-"));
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
    if (!ParseOwnName(base, name, true)) return false;
    host = name.host;
    pid = name.pid;
    return true;
}

bool IsOwnFileName(const std::string& path) {
    OwnName name;
    return ParseOwnName(BaseName(path), name, true);
}

bool ProcessStartTicks(long pid, unsigned long long& ticks) { return StartTicks(pid, ticks); }

std::string OwnerTag(long pid, unsigned long long startTicks) {
    return HostTag() + "." + std::to_string(pid) + "." + OwnerId(startTicks);
}

std::string OwnerTag(long pid) {
    unsigned long long ticks = 0;
    (void)StartTicks(pid, ticks);
    return OwnerTag(pid, ticks);
}

bool OwnerTagGone(std::string_view tag) {
    const std::size_t a = tag.find('.');
    const std::size_t b = a == std::string_view::npos ? a : tag.find('.', a + 1);
    if (b == std::string_view::npos) return false;
    OwnName name;
    name.host.assign(tag.substr(0, a));
    name.owner.assign(tag.substr(b + 1));
    OwnerParts owner;
    if (!ParseNumber(tag.substr(a + 1, b - a - 1), name.pid) || !ParseOwner(name.owner, owner)) return false;
    return OwnerGone(name);
}

namespace {

std::string RecordNameOf(const std::string& backup) {
    const std::string base = BaseName(backup);
    OwnName name;
    if (!ParseOwnName(base, name) || name.kind != OwnKind::kBackup) return {};
    return DirectoryPart(backup) + base.substr(0, name.marker) + std::string(kRecordMarker) +
           base.substr(name.marker + kBackupMarker.size());
}

// The name of ours of the same number with the target's extension in place of its own:
// the backups of one output's files (a data file and its companions) share a number and
// one record.
std::string SameNumberFor(const std::string& own, const std::string& target) {
    const std::string base = BaseName(target);
    const std::size_t dot = base.find_last_of('.');
    const bool extension = dot != std::string::npos && dot > 0 && dot + 1 < base.size();
    const std::string ext =
        extension ? std::string(Shortened(std::string_view(base).substr(dot + 1), kKeptExtension)) : "-";
    return own.substr(0, own.find_last_of('.') + 1) + ext;
}

bool LinkUnsupported(int error) {
    return error == EPERM || error == EACCES || error == EXDEV || error == EMLINK ||
           error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

bool ExchangeUnsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// The two names change files in one step; 0 or an errno.
int Exchange(const std::string& a, const std::string& b) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 28))
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
#else
    if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
#endif
    return errno;
}

// What a name holds (lstat: a symbolic link is itself): nothing, or a file.
struct Held {
    bool exists = false;
    unsigned long long device = 0, inode = 0;
    bool Is(unsigned long long d, unsigned long long i) const { return exists && i != 0 && device == d && inode == i; }
    bool Same(const Held& o) const { return exists && o.exists && device == o.device && inode == o.inode; }
};

Held HeldBy(const std::string& path) {
    Held h;
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return h;
    h.exists = true;
    h.device = static_cast<unsigned long long>(st.st_dev);
    h.inode = static_cast<unsigned long long>(st.st_ino);
    return h;
}

// A record: the head, the state, then for each name of the output the target, its backup
// ("" for a new name), and the device and inode of the new file, each closed by a NUL (no
// name holds one). The state is one byte at a fixed place, written in place.
//
// Records of the current shape ("QNWREC3") are a run's journal. Every record of a run is
// on the disk, saying 'n' (not committed), before the run's first rename; the state byte
// of the run's first record (its primary) turning 'c' once every output has its name is
// the run's commit point. Each record also lists the paths of all the run's records, the
// primary first, and its own place in that list: a record in another folder or on another
// disk asks the primary whether its run committed. The others are marked 'c' after the
// primary, and the primary goes last, only once no other record of its run still says
// 'n': so a record that says 'n' and finds no primary belongs to a run that never
// committed.
//
// Records of the earlier shape ("QNWREC2", 'c' while the commit ran and 'f' once its undo
// failed, or a bare target name before that) had no commit point: they are swept as they
// always were.
constexpr std::string_view kRecordHead("QNWREC3\0", 8);
constexpr std::string_view kEarlierRecordHead("QNWREC2\0", 8);
constexpr long kStateAt = 8;
constexpr char kNotCommitted = 'n', kCommitted = 'c';

struct RecordedName {
    std::string target, backup;  // base names
    unsigned long long device = 0, inode = 0;
};

struct Record {
    bool earlier = false;  // of the earlier shape
    bool failed = false;   // earlier shape: its undo could not put every older file back
    char state = kNotCommitted;
    std::size_t self = 0;
    std::vector<std::string> run;  // the run's records, the primary first
    std::vector<RecordedName> names;
};

std::string FormatRecord(const CommitGroup& g, const std::vector<std::string>& run, std::size_t self) {
    std::string r(kRecordHead);
    r += kNotCommitted;
    r += '\0';
    r += std::to_string(self);
    r += '\0';
    r += std::to_string(run.size());
    r += '\0';
    for (const std::string& path : run) {
        r += path;
        r += '\0';
    }
    for (const CommitName& n : g.names) {
        for (const std::string& field : {BaseName(n.target), n.backup.empty() ? std::string() : BaseName(n.backup),
                                         std::to_string(n.device), std::to_string(n.inode)}) {
            r += field;
            r += '\0';
        }
    }
    return r;
}

bool PlainBase(std::string_view b) {
    return !b.empty() && b.size() <= 255 && b != "." && b != ".." && b.find('/') == std::string_view::npos &&
           b.find('\0') == std::string_view::npos;
}

bool ParseWhole(const std::string& text, unsigned long long& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

bool ParseNames(const std::vector<std::string>& fields, std::size_t from, Record& rec) {
    if (fields.size() <= from || (fields.size() - from) % 4 != 0) return false;
    for (std::size_t i = from; i < fields.size(); i += 4) {
        RecordedName n{fields[i], fields[i + 1], 0, 0};
        if (!PlainBase(n.target) || (!n.backup.empty() && !PlainBase(n.backup)) ||
            !ParseWhole(fields[i + 2], n.device) || !ParseWhole(fields[i + 3], n.inode))
            return false;
        rec.names.push_back(std::move(n));
    }
    return true;
}

// The record read; false when it cannot be (its run never reached a rename, or it is not
// one of ours). A record of the earliest shape holds one target's name, its backup's.
bool ReadRecord(const std::string& path, const std::string& backupBase, Record& rec) {
    std::string bytes;
    if (ReadFileWhole(path, bytes) != 0) return false;
    const bool current = bytes.compare(0, kRecordHead.size(), kRecordHead) == 0;
    if (!current && bytes.compare(0, kEarlierRecordHead.size(), kEarlierRecordHead) != 0) {
        if (!PlainBase(bytes)) return false;
        rec.earlier = true;
        rec.names = {RecordedName{bytes, backupBase, 0, 0}};
        return true;
    }
    std::vector<std::string> fields;
    for (std::size_t at = kRecordHead.size(); at < bytes.size();) {
        const std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos) return false;
        fields.emplace_back(bytes, at, end - at);
        at = end + 1;
    }
    if (!current) {
        if (fields.empty() || (fields[0] != "c" && fields[0] != "f")) return false;
        rec.earlier = true;
        rec.failed = fields[0] == "f";
        return ParseNames(fields, 1, rec);
    }
    unsigned long long self = 0, count = 0;
    if (fields.size() < 3 || fields[0].size() != 1 || (fields[0][0] != kNotCommitted && fields[0][0] != kCommitted) ||
        !ParseWhole(fields[1], self) || !ParseWhole(fields[2], count) || count == 0 || self >= count ||
        fields.size() < 3 + count)
        return false;
    rec.state = fields[0][0];
    rec.self = static_cast<std::size_t>(self);
    for (std::size_t i = 0; i < count; ++i) {
        if (fields[3 + i].empty() || fields[3 + i][0] != '/') return false;
        rec.run.push_back(fields[3 + i]);
    }
    return ParseNames(fields, 3 + count, rec);
}

// The state byte of a record of the current shape written in place and flushed; 0 or an
// errno (the byte written counts even when the flush fails: a later reader sees it).
int MarkRecord(const std::string& record, char state) {
    const int fd = ::open(record.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int e = 0;
    while (::pwrite(fd, &state, 1, kStateAt) != 1) {
        if (errno == EINTR) continue;
        e = errno != 0 ? errno : EIO;
        break;
    }
    if (e == 0) (void)::fsync(fd);
    ::close(fd);
    return e;
}

// What another record of a run says of its commit: 'c', 'n' (a record that says 'n', or a
// primary that is gone from a folder that is there), or 0 when that cannot be told (its
// folder cannot be read).
char StateOfRecord(const std::string& path) {
    std::string bytes;
    const int e = ReadFileWhole(path, bytes);
    if (e == ENOENT) {
        struct stat folder {};
        const std::string dir = DirectoryPart(path);
        return ::stat(dir.empty() ? "." : dir.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) ? kNotCommitted : 0;
    }
    if (e != 0 || bytes.compare(0, kRecordHead.size(), kRecordHead) != 0 ||
        bytes.size() <= static_cast<std::size_t>(kStateAt))
        return 0;
    return bytes[kStateAt] == kCommitted ? kCommitted : kNotCommitted;
}

// The backup back under a name that holds nothing: no one's file is replaced (a hard link
// refuses an existing name; without one, the rename follows the check at once).
bool PutBackIntoEmpty(const std::string& backup, const std::string& target) {
    if (::link(backup.c_str(), target.c_str()) == 0) {
        ::unlink(backup.c_str());
        return true;
    }
    if (errno == EEXIST || HeldBy(target).exists) return false;
    return ::rename(backup.c_str(), target.c_str()) == 0;
}

enum class PutBack { kDone, kNotOurs, kFailed };

// The older file under `backup` back under `target`, where the target's name holds the new
// file (device, inode) of this commit. The two names change files in one step, then the
// file now under the backup's name is checked: when another process had put its file
// under the target's name meanwhile, the two change back, and that file keeps its name.
// Where the file system cannot exchange names, the check comes just before the rename.
PutBack PutBackOver(const std::string& backup, const std::string& target, unsigned long long device,
                    unsigned long long inode) {
    const int exchanged = Exchange(backup, target);
    if (exchanged == 0) {
        if (HeldBy(backup).Is(device, inode)) {
            ::unlink(backup.c_str());  // the new file; should it stay, it is named by the record
            return PutBack::kDone;
        }
        return Exchange(backup, target) == 0 ? PutBack::kNotOurs : PutBack::kFailed;
    }
    if (!ExchangeUnsupported(exchanged)) return PutBack::kFailed;
    if (!HeldBy(target).Is(device, inode)) return PutBack::kNotOurs;
    return ::rename(backup.c_str(), target.c_str()) == 0 ? PutBack::kDone : PutBack::kFailed;
}

// What a commit of a gone process left, by an earlier record: each name of the output
// whole, old or new, and an old-format pair as one. A commit that ran to its end, or a
// name another process replaced since, loses its backups; a name that holds nothing takes
// its backup back; a pair that has only part of its new files gets its older ones back
// (and a name it made new goes), so the pair is whole old. A failed commit's backup that
// is the only copy of an older file stays, with its record, until its name is free. The
// record goes once its backups are gone. The count of names removed or put back.
int SweepEarlierRecord(const std::string& prefix, const std::string& recordBase, const Record& rec) {
    bool complete = !rec.failed;
    for (const RecordedName& n : rec.names) complete = complete && HeldBy(prefix + n.target).Is(n.device, n.inode);
    const bool pair = rec.names.size() > 1;
    int count = 0;
    for (const RecordedName& n : rec.names) {
        const std::string target = prefix + n.target, backup = n.backup.empty() ? "" : prefix + n.backup;
        const Held t = HeldBy(target), b = HeldBy(backup);
        const bool newAtTarget = t.Is(n.device, n.inode);
        if (!b.exists) {
            if (newAtTarget && pair && !complete && !rec.failed) count += ::unlink(target.c_str()) == 0;
            continue;
        }
        if (b.Is(n.device, n.inode) || complete || b.Same(t)) {
            count += ::unlink(backup.c_str()) == 0;
        } else if (!t.exists) {
            count += PutBackIntoEmpty(backup, target);
        } else if (rec.failed) {
            continue;
        } else if (newAtTarget && pair) {
            count += ::rename(backup.c_str(), target.c_str()) == 0;
        } else {
            count += ::unlink(backup.c_str()) == 0;
        }
    }
    bool left = false;
    for (const RecordedName& n : rec.names) left = left || (!n.backup.empty() && HeldBy(prefix + n.backup).exists);
    if (!left) ::unlink((prefix + recordBase).c_str());
    return count;
}

// Rolls one record's names back: the older file back wherever the name still holds this
// run's new file (or nothing), a name the run made new gone. A name another process
// replaced since keeps that file, and its backup stays; where a backup has vanished, the
// new file stays. True when nothing of the record is left (no backup, no new file under a
// name the run made new).
bool RollBack(const std::string& prefix, const std::vector<RecordedName>& names, int& count) {
    bool left = false;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        const RecordedName& n = *it;
        const std::string target = prefix + n.target, backup = n.backup.empty() ? "" : prefix + n.backup;
        const Held t = HeldBy(target), b = HeldBy(backup);
        if (n.backup.empty()) {
            // A name the run made new: its file goes, unless another's is there now.
            if (t.Is(n.device, n.inode)) {
                if (::unlink(target.c_str()) == 0) ++count;
                else left = true;
            }
            continue;
        }
        if (!b.exists) continue;
        if (b.Is(n.device, n.inode) || b.Same(t)) {
            // The new file under the backup's name (an exchange not made), or a second name
            // of the file the target still holds: no older file is lost.
            if (::unlink(backup.c_str()) == 0) ++count;
            else left = true;
        } else if (!t.exists) {
            if (PutBackIntoEmpty(backup, target)) ++count;
            else left = true;
        } else if (t.Is(n.device, n.inode) && PutBackOver(backup, target, n.device, n.inode) == PutBack::kDone) {
            ++count;
        } else {
            left = true;
        }
    }
    return !left;
}

// What a commit of a gone process left, by its record: committed, the older files go; not
// committed, every name goes back as it was (RollBack). Which it is, a record that says
// 'n' asks its primary. A record whose run cannot be told (the primary's folder cannot be
// read) stays. A primary that committed goes only once no other record of its run still
// says 'n' (it marks them), so that they can still ask it.
int SweepRunRecord(const std::string& prefix, const std::string& recordBase, const Record& rec) {
    char state = rec.state;
    if (state != kCommitted && rec.self != 0) state = StateOfRecord(rec.run[0]);
    if (state == 0) return 0;
    int count = 0;
    bool done = true;
    if (state == kCommitted) {
        for (const RecordedName& n : rec.names) {
            if (n.backup.empty()) continue;
            const std::string backup = prefix + n.backup;
            if (!HeldBy(backup).exists) continue;
            if (::unlink(backup.c_str()) == 0) ++count;
            else done = false;
        }
        if (rec.self == 0)
            for (std::size_t i = 1; i < rec.run.size(); ++i) {
                const char other = StateOfRecord(rec.run[i]);
                if (other == kCommitted || (other == kNotCommitted && !HeldBy(rec.run[i]).exists)) continue;
                done = done && other == kNotCommitted && MarkRecord(rec.run[i], kCommitted) == 0;
            }
    } else {
        done = RollBack(prefix, rec.names, count);
    }
    if (done) ::unlink((prefix + recordBase).c_str());
    return count;
}

// The record's run, when it is of the current shape, else its earlier sweep.
int SweepGroup(const std::string& prefix, const std::string& recordBase,
               const std::function<bool(const std::string&)>& untouchable, std::set<std::string>& handled,
               bool backupsBeside) {
    const std::size_t marker = recordBase.rfind(kRecordMarker);
    const std::string backupBase = recordBase.substr(0, marker) + std::string(kBackupMarker) +
                                   recordBase.substr(marker + kRecordMarker.size());
    Record rec;
    if (!ReadRecord(prefix + recordBase, backupBase, rec)) {
        // Empty or torn: its run was killed while writing it, before any rename (a run
        // renames nothing before its records are on the disk). Kept only while a backup
        // of its number is there, which it might have named.
        if (backupsBeside) {
            handled.insert(backupBase);
            return 0;
        }
        return untouchable(prefix + recordBase) ? 0 : ::unlink((prefix + recordBase).c_str()) == 0;
    }
    for (const RecordedName& n : rec.names)
        if (!n.backup.empty()) handled.insert(n.backup);
    for (const RecordedName& n : rec.names)
        if (untouchable(prefix + n.target) || (!n.backup.empty() && untouchable(prefix + n.backup))) return 0;
    return rec.earlier ? SweepEarlierRecord(prefix, recordBase, rec) : SweepRunRecord(prefix, recordBase, rec);
}

}  // namespace

void PlanCommitGroup(CommitGroup& g, bool always) {
    bool recorded = always || g.names.size() > 1;
    for (const CommitName& n : g.names) recorded = recorded || n.replaces;
    if (g.names.empty() || !recorded) return;
    const std::string first = BackupNameFor(g.names[0].target);
    for (CommitName& n : g.names)
        if (n.replaces) n.backup = SameNumberFor(first, n.target);
    g.record = RecordNameOf(first);
}

namespace {

void ForgetRecord(CommitGroup& g) {
    Release(g.record);
    g.record.clear();
    for (CommitName& n : g.names) n.backup.clear();
}

}  // namespace

int RecordCommitGroups(std::vector<CommitGroup*>& groups, bool* flushing) {
    int e = 0;
    bool flush = false;
    std::vector<std::string> run;
    for (CommitGroup* g : groups) {
        for (CommitName& n : g->names) {
            const Held h = HeldBy(n.from);
            if (!h.exists) e = e != 0 ? e : errno;
            n.device = h.device;
            n.inode = h.inode;
        }
        if (!g->record.empty()) run.push_back(FolderResolved(g->record));
    }
    // Each record reaches the disk, and then each folder that holds one: only then may a
    // name change.
    std::vector<std::string> folders;
    std::size_t self = 0;
    for (CommitGroup* g : groups) {
        if (e != 0) break;
        if (g->record.empty()) continue;
        if (run[self].empty() || run[self][0] != '/') e = ENOENT;
        if (e == 0) e = WriteFileWhole(g->record, FormatRecord(*g, run, self));
        if (e == 0) flush = (e = SyncFile(g->record)) != 0;
        ++self;
        const std::string folder = DirectoryPart(g->record);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (CommitGroup* g : groups) {
        if (e != 0 || g->record.empty()) continue;
        const std::string folder = DirectoryPart(g->record);
        const auto at = std::find(folders.begin(), folders.end(), folder);
        if (at == folders.end()) continue;
        folders.erase(at);
        flush = (e = SyncFolderOf(g->record)) != 0;
    }
    if (flushing) *flushing = flush;
    if (e != 0)
        for (CommitGroup* g : groups) {
            if (g->record.empty()) continue;
            ::unlink(g->record.c_str());
            ForgetRecord(*g);
        }
    return e;
}

int RecordCommitGroup(CommitGroup& g) {
    std::vector<CommitGroup*> one{&g};
    return RecordCommitGroups(one);
}

int MarkCommitted(std::vector<CommitGroup*>& groups) {
    bool primary = true;
    for (CommitGroup* g : groups) {
        if (g->record.empty()) continue;
        const int e = MarkRecord(g->record, kCommitted);
        if (primary && e != 0) return e;
        primary = false;
        g->committed = e == 0;
    }
    return 0;
}

int CommitGroupName(CommitGroup& g, std::size_t i) {
    CommitName& n = g.names[i];
    if (!n.replaces || n.backup.empty()) {
        if (::rename(n.from.c_str(), n.target.c_str()) != 0) return errno;
        n.renamed = true;
        return 0;
    }
    // Only a file (or a link) is replaced: a folder or a device keeps its name.
    struct stat st {};
    if (::lstat(n.target.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return EINVAL;
    // In a sticky folder only the owner of a file, or of the folder, replaces the file: the
    // rename would fail, and a second name of the file could not be removed again.
    struct stat folder {};
    const std::string dir = DirectoryPart(n.target);
    if (::stat(dir.empty() ? "." : dir.c_str(), &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
        ::geteuid() != 0 && st.st_uid != ::geteuid() && folder.st_uid != ::geteuid())
        return EPERM;
    // The older file gets a second name, and the new one takes the target's: the target's
    // name holds a whole file at every moment.
    if (::link(n.target.c_str(), n.backup.c_str()) == 0) {
        if (::rename(n.from.c_str(), n.target.c_str()) != 0) return errno;
        n.renamed = true;
        return 0;
    }
    const int refused = errno;
    if (!LinkUnsupported(refused)) return refused;
    // Without a second name (a file system without hard links, another user's file under
    // protected hard links), the new file takes the backup's name and the two then change
    // places in one step: still no moment without a file under the target's name.
    if (::rename(n.from.c_str(), n.backup.c_str()) != 0) return errno;
    const int exchanged = Exchange(n.backup, n.target);
    if (exchanged == 0) {
        n.renamed = true;
        return 0;
    }
    if (::rename(n.backup.c_str(), n.from.c_str()) != 0) return exchanged;
    if (!ExchangeUnsupported(exchanged)) return exchanged;
    // Neither: the older file moves to the backup's name and the new file takes the name.
    // A kill between the two leaves the name empty; the next sweep of the folder puts the
    // backup back.
    if (::rename(n.target.c_str(), n.backup.c_str()) != 0) return errno;
    if (::rename(n.from.c_str(), n.target.c_str()) != 0) return errno;
    n.renamed = true;
    return 0;
}

void UndoCommitGroup(CommitGroup& g, std::vector<UndoNote>& notes) {
    // The record says "not committed" all along: should a step below fail, or the process
    // be killed, the next sweep goes on rolling back from where this stopped.
    bool left = false;
    for (auto it = g.names.rbegin(); it != g.names.rend(); ++it) {
        CommitName& n = *it;
        const Held t = HeldBy(n.target), b = HeldBy(n.backup);
        const bool newAtTarget = t.Is(n.device, n.inode);
        if (b.Is(n.device, n.inode)) {
            // The new file under the backup's name (an exchange that was not made): back
            // under its temporary name, for the run's end to remove.
            if (::rename(n.backup.c_str(), n.from.c_str()) != 0) ::unlink(n.backup.c_str());
        } else if (b.exists && b.Same(t)) {
            ::unlink(n.backup.c_str());  // the name was never changed
        } else if (b.exists && !t.exists) {
            if (!PutBackIntoEmpty(n.backup, n.target)) {
                notes.push_back({UndoNote::How::kOlderKept, n.target, n.backup});
                left = true;
            }
        } else if (b.exists && newAtTarget) {
            // The name holds this run's file: the older file takes it back.
            const PutBack put = PutBackOver(n.backup, n.target, n.device, n.inode);
            if (put == PutBack::kFailed) {
                notes.push_back({UndoNote::How::kNotPutBack, n.target, n.backup});
                left = true;
            } else if (put == PutBack::kNotOurs) {
                if (n.renamed) notes.push_back({UndoNote::How::kTakenByAnother, n.target, {}});
                ::unlink(n.backup.c_str());
            }
        } else if (b.exists) {
            // Another process put its file under the name since: it stays, and so its
            // result; the older file is no longer the name's.
            if (n.renamed) notes.push_back({UndoNote::How::kTakenByAnother, n.target, {}});
            ::unlink(n.backup.c_str());
        } else if (n.renamed && newAtTarget) {
            if (::unlink(n.target.c_str()) != 0) {
                notes.push_back({UndoNote::How::kNewNameKept, n.target, {}});
                left = true;
            }
        } else if (n.renamed && t.exists) {
            notes.push_back({UndoNote::How::kTakenByAnother, n.target, {}});
        }
        n.renamed = false;
    }
    for (CommitName& n : g.names) {
        if (!HeldBy(n.backup).exists) n.backup.clear();
        left = left || !n.backup.empty();
    }
    // What is left stays named by the record, for a later sweep to roll back.
    if (!g.record.empty()) {
        if (!left) ::unlink(g.record.c_str());
        Release(g.record);
        g.record.clear();
    }
}

void FinishCommitGroup(CommitGroup& g) {
    bool left = false;
    for (CommitName& n : g.names) {
        if (n.backup.empty()) continue;
        if (::unlink(n.backup.c_str()) == 0 || errno == ENOENT) n.backup.clear();
        else left = true;
    }
    // A backup that could not be removed keeps its record: a later sweep removes it.
    if (!g.record.empty()) {
        if (!left) ::unlink(g.record.c_str());
        Release(g.record);
        g.record.clear();
    }
}

void FinishCommitGroups(std::vector<CommitGroup*>& groups) {
    // The primary goes last, and stays while another record of the run that could not be
    // marked still says "not committed": that record asks it.
    CommitGroup* primary = nullptr;
    bool unmarked = false;
    for (CommitGroup* g : groups) {
        if (g->record.empty()) continue;
        if (!primary) {
            primary = g;
            continue;
        }
        const bool marked = g->committed;
        const std::string record = g->record;
        FinishCommitGroup(*g);
        if (!marked && HeldBy(record).exists) unmarked = true;
    }
    if (!primary) return;
    if (!unmarked) {
        FinishCommitGroup(*primary);
        return;
    }
    for (CommitName& n : primary->names)
        if (!n.backup.empty() && (::unlink(n.backup.c_str()) == 0 || errno == ENOENT)) n.backup.clear();
    Release(primary->record);
    primary->record.clear();
}

std::string BackupNameFor(const std::string& target) { return OwnNameFor(target, kBackupMarker); }

std::string BackupRecordName(const std::string& backup) { return RecordNameOf(backup); }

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
        if (!ParseOwnName(base, name)) continue;
        // A name of this very process whose number is not in use was left by an earlier
        // run of it (a failed commit's backup, then kept by its record).
        const bool ours = name.pid == self && name.host == HostTag() && name.owner == SelfOwnerId();
        if (ours ? InUseNow(name.number) : !OwnerGone(name)) continue;
        if (keep && keep(base)) continue;
        stale.emplace_back(base, name);
    }
    d.reset();
    // A file a live run of this process reads or writes is no leftover, whatever its name;
    // nor one the caller keeps.
    const auto untouchable = [&](const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return false;
        return IsShielded(path, st) || (keep && keep(BaseName(path)));
    };
    int removed = 0;
    // Records first: each decides what becomes of its backups. A group's backups share
    // its record's name but for the marker and the extension.
    const auto numbered = [](const std::string& base, const OwnName& name) {
        return std::to_string(name.number) + "." + name.host + "." + name.owner + "." + std::to_string(name.pid) +
               "/" + base.substr(0, name.marker);
    };
    std::set<std::string> backups;
    for (const auto& [base, name] : stale)
        if (name.kind == OwnKind::kBackup) backups.insert(numbered(base, name));
    std::set<std::string> handled;
    for (const auto& [base, name] : stale)
        if (name.kind == OwnKind::kRecord)
            removed += SweepGroup(prefix, base, untouchable, handled, backups.count(numbered(base, name)) != 0);
    for (const OwnKind kind : {OwnKind::kBackup, OwnKind::kTemporary}) {
        for (const auto& [base, name] : stale) {
            if (name.kind != kind || handled.count(base) != 0) continue;
            const std::string path = prefix + base;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
            if (untouchable(path)) continue;
            // A backup without its record goes only when another name holds its file.
            if (kind == OwnKind::kBackup && (st.st_nlink < 2 || HeldBy(RecordNameOf(path)).exists)) continue;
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
