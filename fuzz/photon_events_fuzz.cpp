// A photon-event file of the photon-counting cameras integrated into an image: the first
// byte picks the layout (also one that does not exist) and how the bytes are cut into
// fragments, the next two the image; the rest is the file. Every whole event is counted
// once, lands in the image or among those outside, and the cut of the fragments changes
// nothing.
#include <algorithm>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "fabryperot/photon_events.h"
#include "fuzz/fuzz_support.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const int layout = data[0] & 3;
    const std::size_t step = 1 + (data[0] >> 2);
    const int lx = data[1], ly = data[2];
    const std::span<const unsigned char> bytes(data + 3, size - 3);
    const std::string path = fuzz::ScratchFile("events.QNA");
    fuzz::WriteScratchFile(path, fuzz::AsText(bytes.data(), bytes.size()));

    std::vector<float> image(static_cast<std::size_t>(lx) * static_cast<std::size_t>(ly), 0.0f);
    PhotonFileCounts counts;
    const PhotonFileResult result = ReadPhotonEventFile(path, layout, lx, ly, image, counts);
    fuzz::Require(result == PhotonFileResult::kRead, "an existing file reads");
    const int eventBytes = PhotonEventBytes(layout);
    if (eventBytes == 0) {
        fuzz::Require(counts.events == 0 && counts.outside == 0, "no layout, no event");
        return 0;
    }
    const std::size_t n = static_cast<std::size_t>(eventBytes);
    fuzz::Require(counts.events == static_cast<std::int64_t>(bytes.size() / n), "every whole event");
    fuzz::Require(counts.cutBytes == bytes.size() % n, "a cut last event");
    fuzz::Require(counts.outside >= 0 && counts.outside <= counts.events, "outside among the events");
    const double inside = std::accumulate(image.begin(), image.end(), 0.0);
    fuzz::Require(inside == static_cast<double>(counts.events - counts.outside),
                  "one count in the image per event inside");

    std::vector<float> pieces(image.size(), 0.0f);
    PhotonEventImage events(layout, lx, ly, pieces);
    for (std::size_t at = 0; at < bytes.size(); at += step)
        events.Add(bytes.subspan(at, std::min(step, bytes.size() - at)));
    fuzz::Require(events.Events() == counts.events && events.Outside() == counts.outside &&
                      events.PendingBytes() == counts.cutBytes,
                  "fragments count the same");
    fuzz::Require(pieces == image, "fragments fill the same image");
    return 0;
}
