#pragma once
// Files that take their name only once they are written whole. A file being written lives
// beside its target under a temporary name,
//
//   "." + stem + ".qnwtmp." + host + "." + pid + "." + n  [+ "." + extension]
//
// hidden, recognisable as ours, and carrying the host and process that own it: a later
// process removes what a killed one left, and never what a live one is still writing.
// The extension stays last so that an old-format file's companion, named from its data
// file, gets a temporary name of its own too.
#include <string>
#include <string_view>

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

// True for a base name of TemporaryNameFor's shape; host and pid of its owner.
bool ParseTemporaryName(std::string_view base, std::string& host, long& pid);
// Removes the temporaries of the directory that this host's processes left and that no
// live process owns (this process's own are left while it uses them). The count removed.
int RemoveStaleTemporaries(const std::string& directory);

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
