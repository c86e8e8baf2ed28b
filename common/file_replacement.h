#pragma once
// Files that take their name only once they are written whole. A file being written lives
// beside its target under a temporary name,
//
//   "." + stem + ".qnwtmp." + host + "." + pid + "." + identity + "." + n + "." + extension
//
// hidden, recognisable as ours, and carrying the process that owns it (its host, pid, and
// its boot, pid namespace and start time as the identity): a later process removes what a
// killed one left, and never what a live one is still writing.
// The stem and the extension are the target's, cut to a few bytes, so that the name's
// length never follows the target's: any name the file system takes can be a target. The
// extension stays last so that an old-format file's companion, named from its data file,
// gets a temporary name of its own too. An older file that a commit replaces is kept
// until the commit's end under a backup name of the same shape (".qnwbak."), beside a
// record (".qnwrec.") of the name it belongs to.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qnw {

// A new temporary name beside target. The process counts the name as in use (a sweep of
// this process leaves it alone) until RemoveTemporary, RenameTemporary or
// ReleaseTemporaryName.
std::string TemporaryNameFor(const std::string& target);
void ReleaseTemporaryName(const std::string& temporary);
// Unlinks the temporary (a missing one is no error) and releases its name.
void RemoveTemporary(const std::string& temporary);
// Gives the temporary its target's name; 0, or the errno of the failed rename.
int RenameTemporary(const std::string& temporary, const std::string& target);

// True for a base name of one of the shapes above (a temporary, a backup, a record);
// host and pid of its owner.
bool ParseTemporaryName(std::string_view base, std::string& host, long& pid);
// True when the path's last part has one of those shapes: a name the program keeps for
// its own files, which no output of a run may take.
bool IsOwnFileName(const std::string& path);

// Removes what processes that are provably gone left in the directory: temporaries, and
// what their commits left, by their records: a run that did not reach its commit point is
// rolled back (each older file back under its name where the name holds that run's new
// file or nothing, each name the run made new gone), one that did loses its backups; an
// empty or torn record goes. Records of earlier versions are swept as those versions did
// (a failed commit's backup beside the new file stays). This
// process's own are left while it uses them, and so are the files a live run of this
// process names (SweepShield) and the base names `keep` answers true for. The count
// removed or put back.
int RemoveStaleTemporaries(const std::string& directory,
                           const std::function<bool(const std::string&)>& keep = {});

// The files a run reads or writes, covered while the shield lives: no sweep of this
// process removes them, whatever their names.
class SweepShield {
public:
    SweepShield() = default;
    ~SweepShield();
    SweepShield(const SweepShield&) = delete;
    SweepShield& operator=(const SweepShield&) = delete;
    void Cover(const std::string& path);

private:
    std::vector<std::pair<unsigned long long, unsigned long long>> files_;
    std::vector<std::string> paths_;
};

// A new backup name beside target, and the name of its record.
std::string BackupNameFor(const std::string& target);
std::string BackupRecordName(const std::string& backup);

// One name a commit gives a new file, and what became of the older file of that name.
struct CommitName {
    std::string from, target;
    std::string backup;        // where the older file is kept until the commit's end
    unsigned long long device = 0, inode = 0;  // the new file's
    bool replaces = false;     // the target held a file when the commit began
    bool renamed = false;      // the target took the new file
};
// The names of one output (a data file and its companions), committed, recorded and swept
// as one: after a kill at any step, the next sweep leaves them all old or all new.
struct CommitGroup {
    std::vector<CommitName> names;
    std::string record;        // "" for a single new name: there is nothing to put back
    bool committed = false;    // the record says so
};
// Picks the backup names and the record's name (nothing is made yet). `always`: a record
// even for a single new name (one output of several, which a run that does not commit
// takes away again).
void PlanCommitGroup(CommitGroup& group, bool always = false);
// A run's commit as a journal. Before the first rename, RecordCommitGroups takes each new
// file's identity and puts every record of the run on the disk (each flushed, then each
// folder), saying "not committed", each listing all the run's records, the first one
// (the primary) first; 0 or an errno (no record is left then). Once every name is given,
// MarkCommitted marks the primary committed, which is the run's commit point (0, or the
// errno that kept the run from it), then the others. Until then a kill, a failure or a
// disk cut off leaves a run that the next sweep rolls back (every name as before the
// commit); after it, one that the sweep finishes (every name new).
int RecordCommitGroups(std::vector<CommitGroup*>& groups, bool* flushing = nullptr);
int RecordCommitGroup(CommitGroup& group);  // one group as a run of its own
int MarkCommitted(std::vector<CommitGroup*>& groups);
// Gives names[i] its new file, the older one kept under its backup name: a second name of
// it where the file system allows; else the two exchanged in one step; else (a file system
// with neither) the older file moved away first. 0, or the errno of the step that failed.
int CommitGroupName(CommitGroup& group, std::size_t i);
// What the undo of a failed commit could not do as asked.
struct UndoNote {
    enum class How {
        kTakenByAnother,  // another process put its file under the name since: it stays
        kNotPutBack,      // the name holds the new file (or none), the older one its backup
        kNewNameKept,     // a new name could not be removed: it holds the new file
        kOlderKept,       // the name holds nothing, the older file its backup
    } how;
    std::string target, backup;
};
// Every name of the group as it was, in the reverse order, where the name still holds
// this commit's file: an older file takes its name again (the two names exchanged, then
// the file checked), a new name goes. What could not be put back stays named by its
// record, which still says "not committed": the next sweep rolls it back.
void UndoCommitGroup(CommitGroup& group, std::vector<UndoNote>& notes);
// The committed group's backups go, then its record (a backup that cannot be removed keeps
// its record, for a later sweep).
void FinishCommitGroup(CommitGroup& group);
// The same for every group of a committed run, the primary record last: it stays while
// another record of the run could not be marked committed.
void FinishCommitGroups(std::vector<CommitGroup*>& groups);

// The owner part of our names ("host.pid.identity") for a process of this host, boot and
// pid namespace with the start time given (in clock ticks since the boot); without one,
// the start time the pid has now (0 when no process has it).
std::string OwnerTag(long pid);
std::string OwnerTag(long pid, unsigned long long startTicks);
// True when the process a tag of OwnerTag's shape names is provably gone (as for the sweep
// of our temporaries): a tag without the identity part proves nothing.
bool OwnerTagGone(std::string_view tag);
// The start time of a process of this namespace; false when it runs no more.
bool ProcessStartTicks(long pid, unsigned long long& ticks);

// This host's name as the names of our temporaries and session files carry it: up to its
// first dot, letters, digits and '-' only.
const std::string& HostTag();
// True when no process of that id runs on this host.
bool ProcessGone(long pid);

// The directory part of a path with its closing slash, "" for a bare name.
std::string DirectoryPart(const std::string& path);

// Bytes written beside a target, which takes them only at Commit; a PendingFile that
// goes without a commit removes what it wrote. The target's permissions are kept.
class PendingFile {
public:
    explicit PendingFile(std::string target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Writes, flushes to the disk and closes the temporary; 0 or an errno.
    int Write(std::string_view bytes);
    // Renames the written temporary into place; 0 or an errno.
    int Commit();

private:
    std::string target_;
    std::string temporary_;
};

// Reads a regular file whole; 0 or an errno (EINVAL for a folder, a device or a pipe,
// which is never waited on).
int ReadFileWhole(const std::string& path, std::string& bytes);

// Creates (or truncates) the file and writes the bytes; 0 or an errno, the close included.
int WriteFileWhole(const std::string& path, std::string_view bytes);

// The target replaced by the bytes, whole or not at all; 0 or an errno.
int ReplaceFileWhole(const std::string& target, std::string_view bytes);

// Copies a file's bytes and permissions into a new file `to`; 0 or an errno (a partial
// copy is removed).
int CopyFileBytes(const std::string& from, const std::string& to);

// Flushes a written file's bytes to the disk; 0 or an errno.
int SyncFile(const std::string& path);
// Flushes the folder that holds path, so that a rename in it outlasts a power cut; 0 or
// an errno.
int SyncFolderOf(const std::string& path);

// What tells one state of a file from another: a file renamed over it, or written to,
// changes one of these.
struct FileState {
    unsigned long long device = 0, inode = 0;
    long long size = 0, mtimeSeconds = 0, mtimeNanoseconds = 0;
    bool operator==(const FileState&) const = default;
};
// The identity of an open file, or of the file a path names; false when it is unknown.
bool StateOf(int fd, FileState& id);
bool StateOf(const std::string& path, FileState& id);

// One try at the exclusive edit lock of a file: an open file description of its own holds
// it, so two tasks of one process exclude each other as two processes do. 0 with `fd`
// holding the lock (on the file the path names now: a lock taken on a file renamed away
// meanwhile is given up and tried again); EWOULDBLOCK while another holds it; or the
// errno of the failed open.
int TryLockForEdit(const std::string& path, int& fd);

}  // namespace qnw
