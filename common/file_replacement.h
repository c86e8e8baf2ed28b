#pragma once
// Files that take their name only once they are written whole. A file being written lives
// beside its target under a temporary name,
//
//   "." + stem + ".qnwtmp." + host + "." + pid + "." + n  [+ "." + extension]
//
// hidden, recognisable as ours, and carrying the host and process that own it: a later
// process removes what a killed one left, and never what a live one is still writing.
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

// Removes what this host's processes that are gone left in the directory: temporaries,
// and the backups of a commit they did not finish (a backup whose target's name holds
// nothing takes that name back instead: it is the only copy of a user's file). This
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

// A new backup name beside target, in use until KeepAsBackup fails, RestoreBackup or
// DropBackup; the name of its record.
std::string BackupNameFor(const std::string& target);
std::string BackupRecordName(const std::string& backup);
// The older file at target kept under the backup name (BackupNameFor) beside it: a second
// name of the file where the file system allows, so the target's name never goes empty;
// else the file moved there. Its record is written first. 0, or the errno of the step that
// failed (nothing kept then, the name released).
int KeepAsBackup(const std::string& target, const std::string& backup);
// The backup back under its target's name (replacing what the name holds), its record
// gone; 0 or an errno (the backup stays then).
int RestoreBackup(const std::string& backup, const std::string& target);
// The backup and its record removed: the commit that kept it is done.
void DropBackup(const std::string& backup);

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
