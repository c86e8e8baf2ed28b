#pragma once
// Photon-event files (QNA) of the photon-counting cameras, integrated into an image. A
// file has no header: it is a plain run of events up to its end, each adding 1 to the
// pixel where the photon fell. Three event layouts:
//   0: 2 bytes, column x then line y (a 256 x 256 camera);
//   1: 4 bytes, an unsigned 16-bit line y then an unsigned 16-bit column x, least
//      significant byte first;
//   2: 8 bytes, y and x as in 1, then a 32-bit frame number (not used here).
// An event that falls outside the image (a 256 x 256 camera read with other dimensions)
// is counted and left out: nothing is ever written outside the image.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>

namespace qnw {

// Bytes of one event of the layout, or 0 for a layout that does not exist.
int PhotonEventBytes(int layout);

// Adds the events of a byte stream, given in fragments of any size (an event may straddle
// two fragments), to an image of lx x ly floats. Photons are counted in whole numbers: a
// pixel that reaches 2^24, where a float stops counting by one, is counted on in an integer
// and written as the nearest float of its count.
class PhotonEventImage {
public:
    PhotonEventImage(int layout, int lx, int ly, std::span<float> image);

    void Add(std::span<const unsigned char> bytes);

    std::int64_t Events() const { return events_; }    // every whole event read
    std::int64_t Outside() const { return outside_; }  // of which outside the image
    // Bytes of an event begun but not completed so far (at the end of a file: a cut event).
    std::size_t PendingBytes() const { return pending_; }

private:
    void Take(const unsigned char* event);

    int layout_, eventBytes_, lx_, ly_;
    std::span<float> image_;
    // The counts of the pixels that reached 2^24, by index: few or none in any real file,
    // so that the ordinary event costs one comparison more.
    std::unordered_map<std::size_t, std::uint64_t> beyondFloat_;
    unsigned char partial_[8] = {};
    std::size_t pending_ = 0;
    std::int64_t events_ = 0, outside_ = 0;
};

enum class PhotonFileResult { kRead, kCannotOpen, kReadError, kStopped };

struct PhotonFileCounts {
    std::int64_t events = 0, outside = 0;
    std::size_t cutBytes = 0;  // bytes of a last event that the file does not complete
};

// Adds every event of the file to the image. `stop` is asked between blocks of the file
// (every few megabytes): answering true ends the reading with kStopped.
PhotonFileResult ReadPhotonEventFile(const std::string& path, int layout, int lx, int ly,
                                     std::span<float> image, PhotonFileCounts& counts,
                                     const std::function<bool()>& stop = {});

}  // namespace qnw
