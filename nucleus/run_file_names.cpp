/*
 * Decides whether two names mean one file and uses that to keep a run's inputs, outputs and
 * reserved names apart. A declaration first has its folder swept of leftovers, then is identified
 * on disk, then checked and recorded under mutex_; Reserve skips the sweep. mutex_ and
 * sweep_mutex_ are never held together, so a long sweep does not block the name checks.
 */
#include "nucleus/run_file_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "nucleus/task_log.h"

namespace qnw {

FileIdentity IdentifyFileName(const std::string& name) {
    FileIdentity id;
    if (name.empty()) return id;
    // stat opens nothing: a pipe without a writer does not hold it.
    struct stat st {};
    // stat follows links, so a symbolic link takes the device and inode of the file it points to.
    if (::stat(name.c_str(), &st) == 0) {
        id.exists = true;
        id.regular = S_ISREG(st.st_mode);
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(name, ec);
    if (ec) {
        id.path = std::filesystem::path(name).lexically_normal().string();
        return id;
    }
    // The part of the path that exists has its links resolved and the rest is only normalised, so
    // an output not made yet gets the same path through a linked folder as through the real one.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    id.path = (ec ? absolute.lexically_normal() : resolved).string();
    return id;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    // Device and inode decide alone when both exist, which is how hard links match. An entry
    // recorded before its file was made keeps exists false, so it is still matched by path
    // afterwards. Empty paths match nothing, not even each other.
    if (a.exists && b.exists) return a.device == b.device && a.inode == b.inode;
    return !a.path.empty() && a.path == b.path;
}

bool SameFile(const std::string& a, const std::string& b) {
    return SameFile(IdentifyFileName(a), IdentifyFileName(b));
}

const RunFileNames::Entry* RunFileNames::Find(const std::vector<Entry>& entries,
                                              const FileIdentity& id) {
    for (const Entry& e : entries)
        if (SameFile(e.id, id)) return &e;
    return nullptr;
}

void RecordDeclaredFile(const char* how, const std::string& name) {
    // The environment is read once, at the first call; a later change of the variable has no
    // effect.
    static const char* const record = std::getenv("QNW_DECLARED_FILES");
    if (!record || !*record || name.empty()) return;
    const std::string line = std::string(how) + "\t" + IdentifyFileName(name).path + "\n";
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    const int fd = ::open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;  // a record that cannot be written fails its audit, not the run
    ::close(fd);
}

void RunFileNames::SweepFolderOf(const std::string& name) const {
    if (name.empty()) return;
    const std::string folder = DirectoryPart(name);
    char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    if (!real) return;  // no folder: nothing there to sweep
    std::string resolved(real);
    std::free(real);
    // realpath leaves no trailing slash except for the root, which must not get a second one.
    if (resolved.back() != '/') resolved += '/';
    // One sweep at a time: two threads of the run never read one folder twice.
    std::lock_guard<std::mutex> lock(sweep_mutex_);
    for (const std::string& done : swept_)
        if (done == resolved) return;
    // Noted before the sweep and with the lock held throughout: a second caller for the same
    // folder waits, and returns only when the sweep is over.
    swept_.push_back(resolved);
    RemoveStaleTemporaries(resolved);
}

RunFileNames::Refusal RunFileNames::AddInputEntry(const std::string& name, const FileIdentity& id,
                                                  std::string& other) {
    {
        // The search of outputs_ and the insertion share one lock, so no other thread can declare
        // the same file as an output in between.
        std::lock_guard<std::mutex> lock(mutex_);
        if (const Entry* out = Find(outputs_, id)) {
            other = out->name;
            return Refusal::kOutputIsInput;
        }
        if (!Find(inputs_, id)) {
            inputs_.push_back({name, id});
            shield_.Cover(name);
        }
    }
    RecordDeclaredFile("input", name);
    return Refusal::kNone;
}

void RunFileNames::CoverAndSweep(const std::string& name) {
    // Covered first: a file the run reads keeps its name, whatever its shape.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shield_.Cover(name);
    }
    SweepFolderOf(name);
}

RunFileNames::Refusal RunFileNames::AddInput(const std::string& name, std::string& other) {
    if (name.empty()) return Refusal::kNone;
    CoverAndSweep(name);
    // Identified only after the sweep, which may give a backup its name back and so change whether
    // the file exists and which inode it has. A missing input is not refused here.
    const FileIdentity id = IdentifyFileName(name);
    if (id.exists && !id.regular) return Refusal::kInputNotRegular;
    return AddInputEntry(name, id, other);
}

RunFileNames::Refusal RunFileNames::AddNamedInput(const std::string& name, std::string& other) {
    if (name.empty()) return Refusal::kNone;
    CoverAndSweep(name);
    return AddInputEntry(name, IdentifyFileName(name), other);
}

RunFileNames::Refusal RunFileNames::AddOutput(const std::string& name, std::string& other) {
    if (name.empty()) return Refusal::kNone;
    SweepFolderOf(name);
    const FileIdentity id = IdentifyFileName(name);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked and recorded under one lock, as for inputs. An output declared again passes and
        // keeps its first entry, but is written to the record once more.
        const Refusal refusal = RefuseOutput(id, other);
        if (refusal != Refusal::kNone) return refusal;
        if (!Find(outputs_, id)) {
            outputs_.push_back({name, id});
            shield_.Cover(name);
        }
    }
    RecordDeclaredFile("output", name);
    return Refusal::kNone;
}

RunFileNames::Refusal RunFileNames::CheckOutput(const std::string& name,
                                                std::string& other) const {
    if (name.empty()) return Refusal::kNone;
    SweepFolderOf(name);
    const FileIdentity id = IdentifyFileName(name);
    // The answer holds only for this moment, since nothing is recorded; AddOutput repeats the
    // check.
    std::lock_guard<std::mutex> lock(mutex_);
    return RefuseOutput(id, other);
}

bool IsProgramFileName(const std::string& name) {
    const auto shaped = [](const std::string& path) {
        const std::size_t slash = path.find_last_of('/');
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string host;
        long pid = 0;
        return IsOwnFileName(base) || ParseSessionFileName(base, host, pid);
    };
    // The second test catches an ordinary name that is a link to one of the program's own files;
    // it touches the disk only when the name as given does not match.
    return shaped(name) || shaped(IdentifyFileName(name).path);
}

// The caller must hold mutex_. The file type is tested first, so a folder gives kOutputNotRegular
// and leaves `other` untouched.
RunFileNames::Refusal RunFileNames::RefuseOutput(const FileIdentity& id, std::string& other) const {
    if (id.exists && !id.regular) return Refusal::kOutputNotRegular;
    if (IsProgramFileName(id.path)) {
        other = id.path;
        return Refusal::kOutputIsInput;
    }
    for (const std::vector<Entry>* kept : {&inputs_, &reserved_}) {
        if (const Entry* in = Find(*kept, id)) {
            other = in->name;
            return Refusal::kOutputIsInput;
        }
    }
    return Refusal::kNone;
}

// Outputs already declared are not compared with the new name, so reserving has to come before
// them. RecordDeclaredFile runs here with mutex_ held, which cannot deadlock because it takes only
// its own mutex.
void RunFileNames::Reserve(const std::string& name) {
    if (name.empty()) return;
    const FileIdentity id = IdentifyFileName(name);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Find(reserved_, id)) reserved_.push_back({name, id});
    RecordDeclaredFile("reserved", name);
}

bool RunFileNames::FirstReservation() {
    std::lock_guard<std::mutex> lock(mutex_);
    // exchange returns the old flag while setting it, so among several threads exactly one gets
    // true.
    return !std::exchange(reservations_made_, true);
}

RunFileNames::Refusal RunFileNames::CheckStatementOutputs(const std::vector<std::string>& names,
                                                          std::string& first,
                                                          std::string& second) const {
    // Works on a local list and touches no member, hence no lock. For "a", "", "./a" the empty
    // name is skipped, and `first` becomes "a" and `second` "./a".
    std::vector<Entry> seen;
    for (const std::string& name : names) {
        if (name.empty()) continue;
        const FileIdentity id = IdentifyFileName(name);
        if (const Entry* e = Find(seen, id)) {
            first = e->name;
            second = name;
            return Refusal::kTwoOutputs;
        }
        seen.push_back({name, id});
    }
    return Refusal::kNone;
}

}  // namespace qnw
