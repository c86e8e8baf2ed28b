#pragma once
// The files a run writes under temporary names (common/file_replacement.h): its outputs,
// which take their names only when the run ends correctly, and its scratch files, which
// go whatever the end. A failure, an abort or Quit removes them all, so the user's older
// file of an output's name is left exactly as it was; a killed process leaves them for a
// later process to sweep.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qnw {

class RunOutputs {
public:
    enum class Kind {
        kFile,           // a data file of the current format, a table, a bitmap
        kOldFormatData,  // a data file with its companion parameter file
        kOldFormatCopy,  // an old-format file changed in place: its companion copy only
                         // serves the task and goes at the end (the original is unchanged)
        kScratch,        // removed at the run's end, never renamed
    };

    RunOutputs() = default;
    ~RunOutputs();  // whatever is still pending goes
    RunOutputs(const RunOutputs&) = delete;
    RunOutputs& operator=(const RunOutputs&) = delete;

    // A temporary name for the target; "" for a name of no file, and once the outputs
    // were discarded (an aborted run creates nothing more). A target already pending is written anew (what
    // was written for it goes). Stale temporaries of the target's directory are swept.
    std::string Add(const std::string& target, Kind kind);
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

    // Renames every pending output into place, in the order they were added, unless
    // `cancelled` answers true first. 0; ECANCELED when cancelled or already discarded;
    // or the errno of the first rename that failed, with its target.
    int Commit(const std::function<bool()>& cancelled, std::string& failedTarget);
    // Removes every pending file and scratch file; from then on Add gives "".
    void Discard();

private:
    struct Entry {
        std::string target, temporary;
        Kind kind;
    };
    void RemoveEntry(const Entry& e);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    bool discarded_ = false;
};

}  // namespace qnw
