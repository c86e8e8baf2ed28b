#pragma once
// The files a run writes under temporary names (common/file_replacement.h): its outputs,
// which take their names only when the run ends correctly, and its scratch files, which
// go whatever the end. A failure, an abort or Quit removes them all, so the user's older
// file of an output's name is left exactly as it was; a killed process leaves them for a
// later process to sweep.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_replacement.h"

namespace qnw {

class RunOutputs {
public:
    enum class Kind {
        kFile,           // a data file of the current format, a table, a bitmap
        kOldFormatData,  // a data file with its companion parameter file
        kOldFormatCopy,  // an old-format file changed in place: its companion copy only
                         // serves the task and goes at the end (the original is unchanged)
        kScratch,        // removed at the run's end, never renamed
        kParameterFile,  // a parameter file the run writes: it takes its name after the
                         // data it describes, so it never names data that is not there
    };

    // Why Commit stopped.
    enum class Step {
        kRename,   // a rename failed
        kSync,     // the new file, or its folder, could not be flushed to the disk
        kChanged,  // an edited file was changed by another writer since it was copied
    };

    RunOutputs() = default;
    ~RunOutputs();  // whatever is still pending goes
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // A temporary name for the target; "" for a name of no file, and once the outputs
    // were discarded (an aborted run creates nothing more). A target already pending is written anew (what
    // was written for it goes). Stale temporaries of the target's directory are swept.
    std::string Add(const std::string& target, Kind kind);
    // The same for a file changed in place, whose edit lock (TryLockForEdit) the outputs
    // hold from now on, until the copy takes its name or goes: the target's identity is
    // taken now, and the copy never replaces a target that changed since.
    std::string AddEdit(const std::string& target, Kind kind, int lockFd);
    // Forgets the target's pending file and removes it (its creation failed).
    void Drop(const std::string& target);
    // Called once the file of a temporary that Add gave exists: true while it is pending.
    // When the outputs were discarded between Add and the file's creation (an abort from
    // another thread), nothing else would ever remove it: it goes here, and false.
    bool KeepCreated(const std::string& temporary, Kind kind);
    // The temporary a pending target is being written under, "" when none.
    std::string PendingFor(const std::string& target) const;
    // The target a temporary stands for (the name itself when it stands for none).
    std::string TargetOf(const std::string& name) const;

    // Renames every pending output into place, all or none, in the order they were added
    // (parameter files last), unless `cancelled` answers true first or at the commit
    // point. A file that replaces an older one is flushed to the disk before any rename,
    // and its folder after the last; each older file is kept under a backup name, named by
    // a record on the disk, until the run is marked committed, so that when a rename or a
    // flush fails, every name the commit changed holds its older file again (a new name
    // goes) and the outputs stay pending for Discard; a kill leaves records by which the
    // next sweep makes every output whole old, or whole new once the mark is made. 0;
    // ECANCELED when cancelled or already discarded; or the errno of the step that failed,
    // with its target and the step (a changed edit target: ESTALE), and in `undone` what
    // the undo could not put back as it was (a name another process replaced since, which
    // keeps that process's file; an older file left under its backup name).
    // `ending` answers true once the program ends on a signal: a commit that meets it
    // before its commit point waits (a few seconds at most) for the ending to stop it
    // (StopCommit), so that the run's exit is booked while it runs, then is undone.
    int Commit(const std::function<bool()>& cancelled, std::string& failedTarget,
               Step* failedStep = nullptr, std::vector<UndoNote>* undone = nullptr,
               const std::function<bool()>& ending = {});
    // Removes every pending file and scratch file; from then on Add gives "".
    void Discard();
    // The program ends (a signal, Quit) while the run may be in its commit: a commit that
    // has not reached its commit point is undone, and none starts from now on. True when
    // a commit of this run passed its commit point: its outputs were written.
    bool StopCommit();

private:
    struct Entry {
        std::string target, temporary;
        Kind kind;
        int lockFd = -1;  // an edit's lock on its target
        FileState state;  // the target when it was locked
    };
    void RemoveEntry(Entry& e);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    bool discarded_ = false;
    // The commit point, taken under its own lock so that StopCommit never waits for the
    // renames.
    std::mutex decision_mutex_;
    std::condition_variable stopped_cv_;
    bool stopped_ = false, committed_ = false;
};

}  // namespace qnw
