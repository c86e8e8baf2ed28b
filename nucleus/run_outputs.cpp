#include "nucleus/run_outputs.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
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

int RunOutputs::Commit(const std::function<bool()>& cancelled, std::string& failedTarget,
                       Step* failedStep, std::vector<UndoNote>* undone, const std::function<bool()>& ending) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (discarded_ || (cancelled && cancelled())) return ECANCELED;
    {
        std::lock_guard<std::mutex> decide(decision_mutex_);
        if (stopped_) return ECANCELED;
    }
    // What is not renamed stays for Discard: the scratch files, and everything when a step
    // fails. Parameter files go last, once the data they describe is in place.
    std::vector<Entry*> order;
    for (const bool parameterFiles : {false, true})
        for (Entry& e : entries_)
            if (e.kind != Kind::kScratch && (e.kind == Kind::kParameterFile) == parameterFiles)
                order.push_back(&e);

    const auto fail = [&](int error, const std::string& target, Step what) {
        failedTarget = target;
        if (failedStep) *failedStep = what;
        return error;
    };
    // An edit replaces only the file it copied: a target renamed over or written to by
    // another writer since (one that took no lock) keeps that writer's work.
    const auto changed = [](const Entry& e) {
        FileState now;
        return e.lockFd >= 0 && (!StateOf(e.target, now) || !(now == e.state));
    };
    // One group of names for each output: an old-format file and its companion are one.
    std::vector<CommitGroup> groups;
    for (Entry* e : order) {
        if (changed(*e)) return fail(ESTALE, e->target, Step::kChanged);
        CommitGroup g;
        g.names.push_back(CommitName{e->temporary, e->target, {}, 0, 0, false, false});
        if (e->kind == Kind::kOldFormatData)
            for (int kind : {kImageKind, kCubeKind}) {
                const std::string companion = CompanionOf(e->temporary, kind);
                if (::access(companion.c_str(), F_OK) == 0)
                    g.names.push_back(CommitName{companion, CompanionOf(e->target, kind), {}, 0, 0, false, false});
            }
        groups.push_back(std::move(g));
    }
    // A file that replaces another reaches the disk before any rename, so that a power cut
    // leaves the older file or the new one, never an empty one. A new name needs no
    // flush: there is no older file to lose.
    for (CommitGroup& g : groups)
        for (CommitName& n : g.names) {
            struct stat st {};
            n.replaces = ::lstat(n.target.c_str(), &st) == 0;
            if (n.replaces)
                if (const int error = SyncFile(n.from)) return fail(error, n.target, Step::kSync);
        }
    // All or nothing, as a journal: before the first rename every output has its record
    // on the disk, saying "not committed" and naming its backups; each older file stays
    // under its backup name until the run is marked committed, once every output has its
    // name. The first step that fails puts back every name this commit changed and still
    // holds this commit's file; what it cannot put back, the next sweep rolls back by the
    // records.
    std::vector<UndoNote> notes;
    std::vector<CommitGroup*> journal;
    const auto undo = [&] {
        for (std::size_t k = groups.size(); k-- > 0;) UndoCommitGroup(groups[k], notes);
        if (undone) *undone = notes;
    };
    // With several outputs, a new name too has its record: a run that does not commit
    // takes it away again.
    for (CommitGroup& g : groups) {
        PlanCommitGroup(g, groups.size() > 1);
        if (!g.record.empty()) RecordDeclaredFile("temporary", g.record);
        for (const CommitName& n : g.names)
            if (!n.backup.empty()) RecordDeclaredFile("temporary", n.backup);
        journal.push_back(&g);
    }
    bool flushing = false;
    if (const int error = RecordCommitGroups(journal, &flushing)) {
        // A disk too full for the records of a run that only makes new single names: they
        // take their names without records. No older file can be lost; a kill among the
        // renames leaves some of them, each whole.
        bool onlyNew = error == ENOSPC || error == EDQUOT;
        for (const CommitGroup& g : groups) onlyNew = onlyNew && g.names.size() == 1 && !g.names[0].replaces;
        if (!onlyNew) return fail(error, groups[0].names[0].target, flushing ? Step::kSync : Step::kRename);
    }
    for (std::size_t k = 0; k < groups.size(); ++k) {
        CommitGroup& g = groups[k];
        if (k > 0 && changed(*order[k])) {
            undo();
            return fail(ESTALE, g.names[0].target, Step::kChanged);
        }
        for (std::size_t i = 0; i < g.names.size(); ++i) {
            if (const int error = CommitGroupName(g, i)) {
                undo();
                return fail(error, g.names[i].target, Step::kRename);
            }
        }
    }
    // The renames reach the disk before the run counts as committed: once for each folder.
    std::vector<std::string> folders, synced;  // each folder, and a name in it
    // (A lone new name has no older file to lose, and no record to mark.)
    for (const CommitGroup& g : groups)
        for (const CommitName& n : g.names) {
            if (!n.replaces && g.record.empty()) continue;
            const std::string folder = DirectoryPart(n.target);
            if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
            folders.push_back(folder);
            synced.push_back(n.target);
            if (const int error = SyncFolderOf(n.target)) {
                undo();
                for (const std::string& name : synced) (void)SyncFolderOf(name);
                return fail(error, n.target, Step::kSync);
            }
        }
    // The commit point. A signal or an abort that came before it undoes the run; once it
    // is passed, the outputs are written whatever comes.
    {
        std::unique_lock<std::mutex> decide(decision_mutex_);
        if (!stopped_ && ending && ending()) {
            stopped_cv_.wait_for(decide, std::chrono::seconds(10), [this] { return stopped_; });
            stopped_ = true;
        }
        if (stopped_ || (cancelled && cancelled())) {
            undo();
            return ECANCELED;
        }
        if (const int error = MarkCommitted(journal)) {
            undo();
            return fail(error, groups[0].names[0].target, Step::kSync);
        }
        committed_ = true;
    }
    FinishCommitGroups(journal);
    // Committed: the names the temporaries kept go.
    for (Entry* e : order) {
        if (e->kind == Kind::kOldFormatCopy)
            for (int kind : {kImageKind, kCubeKind}) ::unlink(CompanionOf(e->temporary, kind).c_str());
        ReleaseTemporaryName(e->temporary);
        e->temporary.clear();
        // The waiting editor finds the new file under the name once the lock is gone.
        if (e->lockFd >= 0) ::close(e->lockFd);
        e->lockFd = -1;
    }
    std::vector<Entry> kept;
    for (Entry& e : entries_)
        if (!e.temporary.empty()) kept.push_back(std::move(e));
    entries_ = std::move(kept);
    return 0;
}

bool RunOutputs::StopCommit() {
    std::lock_guard<std::mutex> decide(decision_mutex_);
    stopped_ = true;
    stopped_cv_.notify_all();
    return committed_;
}

void RunOutputs::Discard() {
    std::lock_guard<std::mutex> lock(mutex_);
    discarded_ = true;
    for (Entry& e : entries_) RemoveEntry(e);
    entries_.clear();
}

}  // namespace qnw
