#pragma once
// A text or binary file that replaces another only when it is complete: its bytes go to
// a new file beside the target, which takes the target's name at Commit. A run that
// fails, or an object that goes without Commit, leaves the previous file as it was and
// no temporary file behind.
#include <cstdio>
#include <string>
#include <string_view>

namespace qnw {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    // Creates the temporary file beside `target`; false when it cannot be created (the
    // directory is missing or not writable).
    bool Open(const std::string& target);
    bool IsOpen() const { return file_ != nullptr; }
    // Appends bytes; false once any write failed.
    bool Write(std::string_view bytes);
    // Closes the temporary file and renames it into place; false (nothing replaced) when
    // a write, the close or the rename failed.
    bool Commit();
    // Closes and removes the temporary file; the target stays as it was.
    void Discard();

private:
    std::FILE* file_ = nullptr;
    std::string target_, temp_;
    bool ok_ = true;
};

// Writes the whole text through a ReplacingFile; false when the file was not replaced.
bool ReplaceFileContents(const std::string& target, std::string_view bytes);

}  // namespace qnw
