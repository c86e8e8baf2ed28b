// A QNA photon-event file read frame by frame as the integration task reads it, twice (the
// statistics pass, then the integration with the remanence cleaning). The first four bytes
// choose the event size, the cleaning, its shift and the image; the rest is the file. Every
// event lands inside the image or is counted outside, every whole event is read once per
// pass, and the cleaning keeps or drops each event of a frame exactly once.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "instruments/photon_files.h"

using namespace qnw;

namespace {

struct Pass {
    std::vector<int> frameCounts;
    PhotonStatistics statistics;
    int result = kQnaNextFrame;
};

Pass ReadPass(QnaEventFile& file, int lx, int ly, int shift, int mode, std::size_t events) {
    Pass pass;
    QnaFrames frames(lx, ly);
    fuzz::Require(file.Rewind(), "the file rewinds");
    for (int f = 0; pass.result == kQnaNextFrame; ++f) {
        // Each frame but the last takes at least one event: the reading always ends.
        fuzz::Require(pass.frameCounts.size() <= events, "no more frames than events");
        pass.result = ReadQnaFrame(file, f, frames, pass.statistics, true);
        const int b = QnaFrames::BufferOf(f);
        const int n = frames.Count(b);
        pass.frameCounts.push_back(n);
        fuzz::Require(frames.y[b].size() == frames.x[b].size(), "paired coordinates");
        for (int i = 0; i < n; ++i)
            fuzz::Require(frames.x[b][i] < lx && frames.y[b][i] < ly, "an event inside the image");
        const std::int64_t before = pass.statistics.remnants;
        CleanRemanence(f, shift, mode, frames, pass.statistics);
        fuzz::Require(frames.KeptCount() + (pass.statistics.remnants - before) == n,
                      "every event kept or dropped once");
        for (int i = 0; i < frames.KeptCount(); ++i)
            fuzz::Require(frames.keptX[i] < lx && frames.keptY[i] < ly, "a kept event inside the image");
    }
    return pass;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static constexpr int kSizes[4] = {2, 4, 8, 4};
    const int bytes = kSizes[data[0] & 3];
    const int mode = (data[0] >> 2) & 1;
    const int shift = (data[0] & 0x80) ? data[1] : data[1] & 7;
    // Small images, and now and then one the 2-byte events cannot fill.
    const int lx = 1 + data[2] * ((data[0] & 0x40) ? 3 : 1);
    const int ly = 1 + data[3] * ((data[0] & 0x20) ? 3 : 1);
    const std::string path = fuzz::ScratchFile("OBSA0101.QNA");
    fuzz::WriteScratchFile(path, fuzz::AsText(data + 4, size - 4));
    const std::size_t events = (size - 4) / static_cast<std::size_t>(bytes);

    QnaEventFile file;
    fuzz::Require(file.Open(path, bytes), "the file opens");
    const Pass first = ReadPass(file, lx, ly, shift, 0, events);
    fuzz::Require(first.result == kQnaFileEnded, "a plain file reads to its end");
    fuzz::Require(first.statistics.photonsRead + first.statistics.eventsOutside ==
                      static_cast<std::int64_t>(events),
                  "every whole event read once");
    fuzz::Require(file.TrailingBytes() == (size - 4) % static_cast<std::size_t>(bytes),
                  "a cut event is no event");
    fuzz::Require(first.statistics.remnants == 0, "no cleaning, no remnant");

    const Pass second = ReadPass(file, lx, ly, shift, mode, events);
    fuzz::Require(second.frameCounts == first.frameCounts, "the second pass finds the same frames");
    std::int64_t byShift = 0;
    for (const std::int64_t n : second.statistics.remnantsByShift) byShift += n;
    fuzz::Require(byShift <= second.statistics.remnants, "remnants by shift are remnants");
    if (mode == 0) fuzz::Require(second.statistics.remnants == 0, "mode 0 keeps everything");
    return 0;
}
