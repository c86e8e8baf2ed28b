#include "fabryperot/photon_events.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace qnw {
namespace {

unsigned Little16(const unsigned char* b) { return unsigned{b[0]} | (unsigned{b[1]} << 8); }

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int PhotonEventBytes(int layout) {
    switch (layout) {
        case 0: return 2;
        case 1: return 4;
        case 2: return 8;
        default: return 0;
    }
}

PhotonEventImage::PhotonEventImage(int layout, int lx, int ly, std::span<float> image)
    : layout_(layout), eventBytes_(PhotonEventBytes(layout)), lx_(std::max(lx, 0)),
      ly_(std::max(ly, 0)), image_(image) {}

void PhotonEventImage::Take(const unsigned char* event) {
    unsigned x, y;
    if (layout_ == 0) {
        x = event[0];
        y = event[1];
    } else {
        y = Little16(event);
        x = Little16(event + 2);
    }
    ++events_;
    const std::size_t index = static_cast<std::size_t>(y) * static_cast<std::size_t>(lx_) + x;
    if (x >= static_cast<unsigned>(lx_) || y >= static_cast<unsigned>(ly_) || index >= image_.size()) {
        ++outside_;
        return;
    }
    float& pixel = image_[index];
    // Below 2^24 a float counts by one exactly; from there on the count is an integer.
    constexpr float kFloatCountsExactly = 16777216.0f;
    if (pixel < kFloatCountsExactly) {
        pixel += 1.0f;
        return;
    }
    // Far beyond any count (or not a number) one photon more changes nothing.
    if (!(pixel < 0x1p63f)) return;
    // Every float from 2^24 on is a whole number, so the count starts from it exactly.
    const auto [at, first] = beyondFloat_.try_emplace(index, static_cast<std::uint64_t>(pixel));
    (void)first;
    pixel = static_cast<float>(++at->second);
}

void PhotonEventImage::Add(std::span<const unsigned char> bytes) {
    if (eventBytes_ == 0) return;
    const std::size_t size = static_cast<std::size_t>(eventBytes_);
    std::size_t at = 0;
    if (pending_ > 0) {
        const std::size_t more = std::min(size - pending_, bytes.size());
        std::memcpy(partial_ + pending_, bytes.data(), more);
        pending_ += more;
        at = more;
        if (pending_ < size) return;
        Take(partial_);
        pending_ = 0;
    }
    for (; at + size <= bytes.size(); at += size) Take(bytes.data() + at);
    pending_ = bytes.size() - at;
    if (pending_ > 0) std::memcpy(partial_, bytes.data() + at, pending_);
}

PhotonFileResult ReadPhotonEventFile(const std::string& path, int layout, int lx, int ly,
                                     std::span<float> image, PhotonFileCounts& counts,
                                     const std::function<bool()>& stop) {
    counts = PhotonFileCounts{};
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return PhotonFileResult::kCannotOpen;
    PhotonEventImage events(layout, lx, ly, image);
    // Blocks of a megabyte, or one block a little larger than a smaller file, so that a
    // short file costs no more than its own bytes. Only the bytes read are looked at.
    std::size_t blockBytes = std::size_t{1} << 20;
    struct stat status {};
    if (::fstat(::fileno(file.get()), &status) == 0 && status.st_size >= 0 &&
        static_cast<std::uint64_t>(status.st_size) < blockBytes)
        blockBytes = static_cast<std::size_t>(status.st_size) + 1;
    const auto block = std::make_unique_for_overwrite<unsigned char[]>(blockBytes);
    PhotonFileResult result = PhotonFileResult::kRead;
    for (;;) {
        if (stop && stop()) {
            result = PhotonFileResult::kStopped;
            break;
        }
        const std::size_t n = std::fread(block.get(), 1, blockBytes, file.get());
        events.Add(std::span<const unsigned char>(block.get(), n));
        if (n == blockBytes) continue;
        if (std::ferror(file.get())) result = PhotonFileResult::kReadError;
        break;
    }
    counts.events = events.Events();
    counts.outside = events.Outside();
    counts.cutBytes = events.PendingBytes();
    return result;
}

}  // namespace qnw
