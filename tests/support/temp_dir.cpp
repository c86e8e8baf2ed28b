/*
 * Gives tests a private directory and whole-file byte access. Files are opened in binary mode, so
 * bytes pass through unchanged.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <unistd.h>

namespace qnw::test {

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id separates concurrent test programs, the counter separates directories
        // within one program, and the random part avoids leftovers of an earlier process with the
        // same id.
        auto candidate = std::filesystem::temp_directory_path() /
                         ("qnw_test_" + std::to_string(::getpid()) + "_" +
                          std::to_string(counter++) + "_" + std::to_string(rd() % 100000));
        std::error_code ec;
        // False also means that the name already exists, so a directory made by someone else is
        // never adopted.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qnw::test
