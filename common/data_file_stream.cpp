#include "common/data_file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qnw {

namespace {

// A miss away from the window's end is a positioned access: read a modest aligned chunk
// around it rather than a whole window, since the next access may be elsewhere again.
constexpr std::int64_t kRandomChunk = 64 * 1024;
constexpr std::int64_t kAlignment = 4096;
// How much is written before the disk is asked to start on it.
constexpr std::int64_t kWritebackBytes = 8 * 1024 * 1024;
// A transfer this large that the window cannot serve goes straight between the caller's
// memory and the file: a row of a cube moved whole would otherwise be copied once more on
// its way through the window, and the kernel's own copy already costs as much as the row.
constexpr std::int64_t kDirectBytes = kRandomChunk;

// The count read (short at the end of the file), or -1 with errno set.
std::int64_t ReadFully(int fd, char* data, std::int64_t count, std::int64_t offset) {
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t r = ::pread(fd, data + done, static_cast<size_t>(count - done),
                                  static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += r;
    }
    return done;
}

// 0, or the errno of the write that failed.
int WriteFully(int fd, const char* data, std::int64_t count, std::int64_t offset) {
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t r = ::pwrite(fd, data + done, static_cast<size_t>(count - done),
                                   static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno != 0 ? errno : EIO;
        }
        if (r == 0) return ENOSPC;  // nothing taken and no reason given: the disk is full
        done += r;
    }
    return 0;
}

// Windows of closed files, kept for the files opened next: the first touch of a new
// window's pages costs more than a whole sequential pass through them.
class SpareWindows {
public:
    std::unique_ptr<char[]> Take() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (windows_.empty()) return nullptr;
        std::unique_ptr<char[]> w = std::move(windows_.back());
        windows_.pop_back();
        return w;
    }
    void Give(std::unique_ptr<char[]> window) {
        if (!window) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (windows_.size() < kKept) windows_.push_back(std::move(window));
    }

private:
    static constexpr std::size_t kKept = 16;
    std::mutex mutex_;
    std::vector<std::unique_ptr<char[]>> windows_;
};

SpareWindows& Spares() {
    // Never destroyed: the program's static tables may still close files during exit.
    static SpareWindows* const spares = std::make_unique<SpareWindows>().release();
    return *spares;
}

}  // namespace

std::unique_ptr<DataFileStream> DataFileStream::OpenExisting(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        const int error = known ? 0 : errno;  // a folder or a pipe: no system error
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return std::make_unique<DataFileStream>(Key{}, fd);
}

std::unique_ptr<DataFileStream> DataFileStream::Create(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    auto file = std::make_unique<DataFileStream>(Key{}, fd);
    file->capacity_ = kWrittenWindowBytes;
    return file;
}

DataFileStream::~DataFileStream() {
    if (fd_ >= 0) {
        FlushDirty();
        ::close(fd_);
    }
    Spares().Give(std::move(buffer_));
}

bool DataFileStream::Seek(std::int64_t position) {
    if (position < 0) return false;
    pos_ = position;
    return true;
}

std::int64_t DataFileStream::Length() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

void DataFileStream::EnsureBuffer() {
    // Not zeroed: only bytes read from the file or written by the caller are ever used.
    if (buffer_) return;
    buffer_ = Spares().Take();
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(kWindowBytes));
}

void DataFileStream::LoseWrites(int error) {
    if (!failed_) writeError_ = error;
    failed_ = true;
}

// Every few megabytes written, the disk starts on them without the program waiting: an
// output that replaces an older file is flushed before its rename, and that flush then
// finds most of the file already on its way instead of all of it. A failure shows at
// that flush or at the close, as any late write error does.
void DataFileStream::Written(std::int64_t from, std::int64_t to) {
    if (unsentBytes_ == 0) {
        unsentFrom_ = from;
        unsentTo_ = to;
    } else {
        unsentFrom_ = std::min(unsentFrom_, from);
        unsentTo_ = std::max(unsentTo_, to);
    }
    unsentBytes_ += to - from;
    if (unsentBytes_ < kWritebackBytes) return;
    (void)::sync_file_range(fd_, unsentFrom_, unsentTo_ - unsentFrom_, SYNC_FILE_RANGE_WRITE);
    unsentBytes_ = 0;
}

bool DataFileStream::FlushDirty() {
    if (dirtyEnd_ <= dirtyBegin_) return true;
    const int error = WriteFully(fd_, buffer_.get() + dirtyBegin_, dirtyEnd_ - dirtyBegin_,
                                 windowStart_ + dirtyBegin_);
    if (error == 0) Written(windowStart_ + dirtyBegin_, windowStart_ + dirtyEnd_);
    dirtyBegin_ = dirtyEnd_ = kClean;
    if (error != 0) {
        LoseWrites(error);
        // What the window holds no longer matches the file.
        windowLength_ = 0;
        ++windowVersion_;
    }
    return error == 0;
}

bool DataFileStream::Flush() { return FlushDirty() && !failed_; }

std::int64_t DataFileStream::ReadSlow(std::span<char> bytes) {
    readError_ = 0;
    if (fd_ < 0) return -1;
    const auto wanted = static_cast<std::int64_t>(bytes.size());
    std::int64_t done = 0;
    while (done < wanted) {
        const std::int64_t p = pos_;
        if (p >= windowStart_ && p < windowStart_ + windowLength_) {
            const std::int64_t k = std::min(wanted - done, windowStart_ + windowLength_ - p);
            std::memcpy(bytes.data() + done, buffer_.get() + (p - windowStart_),
                        static_cast<std::size_t>(k));
            pos_ += k;
            done += k;
            continue;
        }
        // Held bytes that cannot be written (a full disk) fail the next write and the
        // close, where the task reports a write; the read itself goes on.
        FlushDirty();
        const std::int64_t remaining = wanted - done;
        if (remaining >= kDirectBytes) {
            const std::int64_t r = ReadFully(fd_, bytes.data() + done, remaining, p);
            if (r < 0) {
                readError_ = errno;
                return -1;
            }
            pos_ += r;
            done += r;
            break;
        }
        EnsureBuffer();
        std::int64_t start = p;
        std::int64_t length = capacity_;
        if (p != windowStart_ + windowLength_) {
            start = p - p % kAlignment;
            length = std::max(kRandomChunk, p - start + remaining);
            if (length > capacity_) {
                start = p;
                length = capacity_;
            }
        }
        const std::int64_t r = ReadFully(fd_, buffer_.get(), length, start);
        if (r < 0) {
            readError_ = errno;
            windowLength_ = 0;
            ++windowVersion_;
            return -1;
        }
        windowStart_ = start;
        windowLength_ = r;
        ++windowVersion_;
        if (p >= windowStart_ + windowLength_) break;  // end of file
    }
    return done;
}

const char* DataFileStream::ViewSlow(std::int64_t n) {
    readError_ = 0;
    if (fd_ < 0 || n <= 0 || n > capacity_) return nullptr;
    // Held bytes go first: the window is about to hold other ones.
    FlushDirty();
    EnsureBuffer();
    const std::int64_t r = ReadFully(fd_, buffer_.get(), capacity_, pos_);
    if (r < 0) {
        readError_ = errno;
        windowLength_ = 0;
        ++windowVersion_;
        return nullptr;
    }
    windowStart_ = pos_;
    windowLength_ = r;
    ++windowVersion_;
    if (r < n) return nullptr;
    pos_ += n;
    return buffer_.get();
}

bool DataFileStream::WriteSlow(std::span<const char> bytes) {
    // After a lost write every later one fails (the fast path needs held bytes, which a
    // failed flush drops, so it always comes here).
    if (fd_ < 0 || failed_) return false;
    const auto wanted = static_cast<std::int64_t>(bytes.size());
    std::int64_t done = 0;
    while (done < wanted) {
        const std::int64_t p = pos_;
        if (buffer_ && p >= windowStart_ && p <= windowStart_ + windowLength_ &&
            p < windowStart_ + capacity_) {
            const std::int64_t at = p - windowStart_;
            const std::int64_t k = std::min(wanted - done, capacity_ - at);
            std::memcpy(buffer_.get() + at, bytes.data() + done, static_cast<std::size_t>(k));
            ++windowVersion_;
            if (dirtyEnd_ <= dirtyBegin_) {
                dirtyBegin_ = at;
                dirtyEnd_ = at + k;
            } else {
                dirtyBegin_ = std::min(dirtyBegin_, at);
                dirtyEnd_ = std::max(dirtyEnd_, at + k);
            }
            windowLength_ = std::max(windowLength_, at + k);
            pos_ += k;
            done += k;
            continue;
        }
        if (!FlushDirty()) return false;
        const std::int64_t remaining = wanted - done;
        if (remaining >= kDirectBytes) {
            windowLength_ = 0;
            ++windowVersion_;
            if (const int error = WriteFully(fd_, bytes.data() + done, remaining, p)) {
                LoseWrites(error);
                return false;
            }
            Written(p, p + remaining);
            pos_ += remaining;
            done += remaining;
            break;
        }
        EnsureBuffer();
        windowStart_ = p;
        windowLength_ = 0;
        ++windowVersion_;
    }
    return true;
}

bool DataFileStream::Close() {
    if (fd_ < 0) return !failed_;
    bool ok = FlushDirty();
    // A file system that writes at the close (NFS, a full quota) says so only here.
    if (::close(fd_) != 0) {
        LoseWrites(errno);
        ok = false;
    }
    fd_ = -1;
    Spares().Give(std::move(buffer_));
    windowLength_ = 0;
    ++windowVersion_;
    return ok && !failed_;
}

}  // namespace qnw
