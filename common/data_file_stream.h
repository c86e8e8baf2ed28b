#pragma once
// One open data file with a single buffer window: sequential reads and writes move whole
// blocks, positioned reads reuse the window, and every offset is 64-bit. The file position
// is ours (pread/pwrite), so "repositioning" costs nothing.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qnw {

class DataFileStream {
public:
    static constexpr std::int64_t kWindowBytes = 1024 * 1024;
    // The part of the window a new file uses: a file being written moves its bytes
    // through the window once, and every page of a fresh window costs a fault on its
    // first touch, more than the copy it holds; a quarter of it keeps the writes as
    // large as a disk wants.
    static constexpr std::int64_t kWrittenWindowBytes = kWindowBytes / 4;

    // Opens an existing file for reading and writing, or for reading only when writing is
    // not allowed; nullptr when it cannot be opened at all, with errno set (0 for a file
    // that is not a regular one).
    static std::unique_ptr<DataFileStream> OpenExisting(const std::string& path);
    // Creates (truncates) a file for reading and writing; nullptr on failure, errno set.
    static std::unique_ptr<DataFileStream> Create(const std::string& path);

    ~DataFileStream();
    DataFileStream(const DataFileStream&) = delete;
    DataFileStream& operator=(const DataFileStream&) = delete;

    std::int64_t Position() const { return pos_; }
    bool Seek(std::int64_t position);
    // Size of the file on disk, or -1.
    std::int64_t Length() const;

    // Reads up to bytes.size() bytes at the position; the count read (short at the end of
    // the file) or -1 on an error. The position moves by the count read.
    std::int64_t Read(std::span<char> bytes) {
        // Most calls of a spectrum loop are served by the window: keep that path inline.
        const auto n = static_cast<std::int64_t>(bytes.size());
        if (pos_ >= windowStart_ && pos_ + n <= windowStart_ + windowLength_) {
            std::memcpy(bytes.data(), buffer_.get() + (pos_ - windowStart_), bytes.size());
            pos_ += n;
            return n;
        }
        return ReadSlow(bytes);
    }
    // The next n bytes at the position inside the window, the window moved to start at
    // the position when they are not all in it; the position moves past them. nullptr
    // (position unchanged) when they cannot all be had that way: more than a window, the
    // end of the file, a read error; the caller then reads them with Read. Valid until the
    // next call that moves the window (any Read, Write or View, Flush, Close).
    const char* View(std::int64_t n) {
        if (pos_ >= windowStart_ && pos_ + n <= windowStart_ + windowLength_) {
            const char* p = buffer_.get() + (pos_ - windowStart_);
            pos_ += n;
            return p;
        }
        return ViewSlow(n);
    }
    // Writes every byte at the position (maybe held in the window until a flush). False
    // once any write of the file was lost, here or in an earlier flush.
    bool Write(std::span<const char> bytes) {
        const auto n = static_cast<std::int64_t>(bytes.size());
        const std::int64_t at = pos_ - windowStart_;
        // Extends or rewrites the held bytes; with nothing held the range is kClean, past
        // the window, so this test fails.
        if (at >= dirtyBegin_ && at <= dirtyEnd_ && at + n <= capacity_) {
            std::memcpy(buffer_.get() + at, bytes.data(), bytes.size());
            ++windowVersion_;
            dirtyEnd_ = std::max(dirtyEnd_, at + n);
            windowLength_ = std::max(windowLength_, at + n);
            pos_ += n;
            return true;
        }
        return WriteSlow(bytes);
    }
    bool Flush();
    // Flushes and closes; false when anything written could not reach the file.
    bool Close();

    // What the window holds: the file offset of its first byte, its bytes, and a version
    // that changes whenever they may have (a new fill, a write into them), so that a
    // caller that looked them over once can tell they are still the ones it saw.
    std::int64_t WindowStart() const { return windowStart_; }
    std::span<const char> WindowBytes() const {
        return {buffer_.get(), static_cast<std::size_t>(buffer_ ? windowLength_ : 0)};
    }
    std::uint64_t WindowVersion() const { return windowVersion_; }

    // The system's cause (an errno) of the first write that was lost, or of a close that
    // failed: every later write, flush and close fails for it. 0 while nothing was lost.
    int WriteError() const { return writeError_; }
    // The system's cause of the last read that failed; 0 when it stopped at the end of the
    // file, which no system call refused.
    int ReadError() const { return readError_; }

private:
    struct Key {
        explicit Key() = default;
    };

public:
    DataFileStream(Key, int fd) : fd_(fd) {}

private:
    std::int64_t ReadSlow(std::span<char> bytes);
    const char* ViewSlow(std::int64_t n);
    bool WriteSlow(std::span<const char> bytes);
    bool FlushDirty();
    void EnsureBuffer();
    void LoseWrites(int error);
    void Written(std::int64_t from, std::int64_t to);

    int fd_ = -1;
    std::int64_t pos_ = 0;
    std::unique_ptr<char[]> buffer_;  // kWindowBytes, allocated on first use
    std::int64_t capacity_ = kWindowBytes;  // the part of it in use: kWrittenWindowBytes for a new file
    std::int64_t windowStart_ = 0;  // file offset of buffer_[0]
    std::int64_t windowLength_ = 0;  // bytes of buffer_ that hold the file's content
    std::uint64_t windowVersion_ = 0;
    // buffer_[dirtyBegin_, dirtyEnd_) is not yet written; it lies within windowLength_.
    static constexpr std::int64_t kClean = kWindowBytes + 1;
    std::int64_t dirtyBegin_ = kClean;
    std::int64_t dirtyEnd_ = kClean;
    bool failed_ = false;  // a write was lost: the close must say so
    // The bytes written since the disk was last asked to take them: their span and count.
    std::int64_t unsentFrom_ = 0, unsentTo_ = 0, unsentBytes_ = 0;
    int writeError_ = 0;
    int readError_ = 0;
};

}  // namespace qnw
