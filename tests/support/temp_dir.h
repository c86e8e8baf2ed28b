#pragma once
#include <filesystem>
#include <string>

namespace qnw::test {

// A fresh directory under the system's temporary folder, removed with its content
// when the object goes out of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Whole content of a file as bytes (empty when it cannot be read).
std::string ReadAll(const std::string& path);
// Writes bytes to a file, replacing it.
void WriteAll(const std::string& path, const std::string& bytes);

}  // namespace qnw::test
