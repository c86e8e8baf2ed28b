#include "nucleus/run_outputs.h"

#include <cerrno>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "common/data_file_format.h"
#include "common/file_replacement.h"
#include "nucleus/run_file_names.h"

namespace qnw {
namespace {

// "./a.QN3" and "a.QN3" name the same output.
bool SameName(const std::string& a, const std::string& b) {
    if (a == b) return true;
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

// The companion of an old-format data file (its kind does not matter here: both
// companions are renamed or removed, whichever exists).
std::string CompanionOf(const std::string& dataFile, int kind) {
    return CompanionFileName(dataFile, kind);
}

}  // namespace

RunOutputs::~RunOutputs() { Discard(); }

void RunOutputs::RemoveEntry(Entry& e) {
    RemoveTemporary(e.temporary);
    if (e.kind == Kind::kOldFormatData || e.kind == Kind::kOldFormatCopy) {
        for (int kind : {kImageKind, kCubeKind}) ::unlink(CompanionOf(e.temporary, kind).c_str());
    }
    if (e.lockFd >= 0) ::close(e.lockFd);
    e.lockFd = -1;
}

std::string RunOutputs::Add(const std::string& target, Kind kind) {
    return AddEdit(target, kind, -1);
}

std::string RunOutputs::AddEdit(const std::string& target, Kind kind, int lockFd) {
    if (target.empty() || target.back() == '/') {  // names no file
        if (lockFd >= 0) ::close(lockFd);
        return {};
    }
    RemoveStaleTemporaries(DirectoryPart(target));
    std::lock_guard<std::mutex> lock(mutex_);
    if (discarded_) {
        if (lockFd >= 0) ::close(lockFd);
        return {};
    }
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (SameName(it->target, target)) {
            RemoveEntry(*it);
            entries_.erase(it);
            break;
        }
    }
    Entry e{target, TemporaryNameFor(target), kind, -1, {}};
    if (lockFd >= 0) {
        e.lockFd = lockFd;
        (void)StateOf(lockFd, e.state);
    }
    entries_.push_back(std::move(e));
    const std::string& temporary = entries_.back().temporary;
    RecordDeclaredFile(kind == Kind::kScratch ? "scratch" : "temporary", temporary);
    if (kind == Kind::kOldFormatData || kind == Kind::kOldFormatCopy)
        for (int companionKind : {kImageKind, kCubeKind})
            RecordDeclaredFile("temporary", CompanionOf(temporary, companionKind));
    return temporary;
}

void RunOutputs::Drop(const std::string& target) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (SameName(it->target, target)) {
            RemoveEntry(*it);
            entries_.erase(it);
            return;
        }
    }
}

bool RunOutputs::KeepCreated(const std::string& temporary, Kind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
        if (e.temporary == temporary) return true;
    Entry gone{std::string(), temporary, kind, -1, {}};
    RemoveEntry(gone);
    return false;
}

std::string RunOutputs::PendingFor(const std::string& target) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
        if (e.kind != Kind::kScratch && SameName(e.target, target)) return e.temporary;
    return {};
}

std::string RunOutputs::TargetOf(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
        if (e.temporary == name) return e.target;
    return name;
}

int RunOutputs::CommitEntry(Entry& e, std::string& failedTarget, Step& step) {
    const auto fail = [&](int error, const std::string& target, Step what) {
        failedTarget = target;
        step = what;
        return error;
    };
    // An edit replaces only the file it copied: a target renamed over or written to by
    // another writer since (one that took no lock) keeps that writer's work.
    if (e.lockFd >= 0) {
        FileState now;
        if (!StateOf(e.target, now) || !(now == e.state))
            return fail(ESTALE, e.target, Step::kChanged);
    }
    // A file that replaces another reaches the disk before the rename does, so that a
    // power cut leaves the older file or the new one, never an empty one. A new name
    // needs no flush: there is no older file to lose.
    struct stat st {};
    const bool replaces = ::lstat(e.target.c_str(), &st) == 0;
    if (replaces) {
        if (const int error = SyncFile(e.temporary)) return fail(error, e.target, Step::kSync);
        if (e.kind == Kind::kOldFormatData) {
            for (int kind : {kImageKind, kCubeKind}) {
                const std::string companion = CompanionOf(e.temporary, kind);
                if (::access(companion.c_str(), F_OK) != 0) continue;
                if (const int error = SyncFile(companion))
                    return fail(error, CompanionOf(e.target, kind), Step::kSync);
            }
        }
    }
    // The temporary's name stays ours until its companion has its name too: a sweep of
    // another task in the folder would otherwise take the companion for a leftover.
    if (::rename(e.temporary.c_str(), e.target.c_str()) != 0)
        return fail(errno, e.target, Step::kRename);
    if (e.kind == Kind::kOldFormatCopy) {
        for (int kind : {kImageKind, kCubeKind}) ::unlink(CompanionOf(e.temporary, kind).c_str());
    }
    if (e.kind == Kind::kOldFormatData) {
        for (int kind : {kImageKind, kCubeKind}) {
            const std::string companion = CompanionOf(e.temporary, kind);
            if (::access(companion.c_str(), F_OK) != 0) continue;
            if (::rename(companion.c_str(), CompanionOf(e.target, kind).c_str()) != 0)
                return fail(errno, CompanionOf(e.target, kind), Step::kRename);
        }
    }
    ReleaseTemporaryName(e.temporary);
    e.temporary.clear();
    // The waiting editor finds the new file under the name once the lock is gone.
    if (e.lockFd >= 0) ::close(e.lockFd);
    e.lockFd = -1;
    if (replaces) {
        if (const int error = SyncFolderOf(e.target)) return fail(error, e.target, Step::kSync);
    }
    return 0;
}

int RunOutputs::Commit(const std::function<bool()>& cancelled, std::string& failedTarget,
                       Step* failedStep) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (discarded_ || (cancelled && cancelled())) return ECANCELED;
    // What is not renamed stays for Discard: the scratch files, and what a failed step
    // leaves. Parameter files go last, once the data they describe is in place.
    int error = 0;
    Step step = Step::kRename;
    for (const bool parameterFiles : {false, true}) {
        for (Entry& e : entries_) {
            if (error != 0 || e.kind == Kind::kScratch ||
                (e.kind == Kind::kParameterFile) != parameterFiles)
                continue;
            error = CommitEntry(e, failedTarget, step);
        }
    }
    std::vector<Entry> kept;
    for (Entry& e : entries_)
        if (!e.temporary.empty()) kept.push_back(std::move(e));
    entries_ = std::move(kept);
    if (error != 0 && failedStep) *failedStep = step;
    return error;
}

void RunOutputs::Discard() {
    std::lock_guard<std::mutex> lock(mutex_);
    discarded_ = true;
    for (Entry& e : entries_) RemoveEntry(e);
    entries_.clear();
}

}  // namespace qnw
