/*
 * Builds new contents in a temporary file beside the target and renames it over the target once
 * the bytes are flushed and synced. The order is Open, Write as often as needed, then Commit; a
 * failed write is remembered and makes Commit refuse. While the temporary's name is set there is
 * still a file to remove, which Discard does, also from the destructor.
 */
#include "common/replacing_file.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace qnw {

ReplacingFile::~ReplacingFile() { Discard(); }

bool ReplacingFile::Open(const std::string& target) {
    Discard();
    if (target.empty()) return false;
    std::vector<char> name(target.begin(), target.end());
    const char suffix[] = ".XXXXXX";
    // sizeof counts the closing zero, so mkstemp gets a C string: "a.QNP" becomes "a.QNP.XXXXXX".
    name.insert(name.end(), suffix, suffix + sizeof suffix);
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    // The new file keeps the permissions of the one it replaces.
    struct stat st;
    ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        ::unlink(name.data());
        return false;
    }
    target_ = target;
    temp_ = name.data();
    ok_ = true;
    return true;
}

bool ReplacingFile::Write(std::string_view bytes) {
    if (!file_) return false;
    if (ok_ && !bytes.empty()) ok_ = std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
    return ok_;
}

bool ReplacingFile::Commit() {
    if (!file_) return false;
    bool ok = ok_ && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    // fclose stands left of && so that the file is closed even after an earlier failure.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) == 0) {
        temp_.clear();
        return true;
    }
    ::unlink(temp_.c_str());
    temp_.clear();
    return false;
}

void ReplacingFile::Discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool ReplaceFileContents(const std::string& target, std::string_view bytes) {
    ReplacingFile file;
    return file.Open(target) && file.Write(bytes) && file.Commit();
}

}  // namespace qnw
