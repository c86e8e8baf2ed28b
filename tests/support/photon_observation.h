#pragma once
// Synthetic photon-counting observations: a QNT log with its columns where the acquisition
// system puts them and one QNA file per channel and cycle, made from a known image with
// Poisson photons per frame, and the truth of what was written (every event of every
// frame, the frames hit by parasites, the remanent repeats inserted).
//
// Frames are written so that a reader can find them: the events of a frame go by rising Y,
// and every frame has an event in the top quarter and one in the bottom quarter of the
// image (an "edge" photon is added where the draw left none), so that Y falls by more than
// ly/2 at each frame change and never inside a frame. ly must be 4 or more.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qnw::test {

struct PhotonEvent {
    int x = 0, y = 0;
    bool operator==(const PhotonEvent&) const = default;
};
using PhotonFrame = std::vector<PhotonEvent>;

struct PhotonObservationPlan {
    int lx = 32, ly = 32;
    int channels = 4, cycles = 2;
    int bytesPerEvent = 4;  // 2 (lx, ly up to 256), 4 or 8
    int exposureSeconds = 4;
    int framesPerFile = 200;
    std::string prefix = "OBSA";
    std::uint32_t seed = 1;
    bool crlf = true;  // line ends of the log

    // Expected photons per frame on pixel (x, y) of a channel (from 1). Default: 0.05.
    std::function<double(int x, int y, int channel)> rate;

    // Frames (never 0) hit by parasites in every file: the rate times parasiteFactor.
    std::set<int> parasiteFrames;
    double parasiteFactor = 20;

    // Remanence: each photon of the reference frame comes back in the next frame, with this
    // probability, moved by (repeatDx, repeatDy). The reference frame is the frame before,
    // or with referenceSkipsParasites the last frame not hit by parasites (as a task that
    // rejects those frames sees it).
    double repeatProbability = 0;
    int repeatDx = 0, repeatDy = 0;
    bool referenceSkipsParasites = false;
    // guard >= 0 makes the remnants exact for a cleaning shift from the repeats' shift up to
    // guard: a drawn photon within guard of a reference photon is not written, and a repeat
    // is written only where its origin is the one reference photon within guard of it.
    int guard = -1;

    // Files named by an acquisition line but not written: (cycle, channel).
    std::set<std::pair<int, int>> missingFiles;
    // Channels acquired in the last cycle (the first ones); -1: all of them.
    int lastCycleChannels = -1;
    // Frames recorded into the log for a file; default: the frames written.
    std::function<int(int cycle, int channel, int framesWritten)> recordedFrames;
    // "!!!" or "###" lines put after the n-th acquisition line (0: before the first).
    std::vector<std::pair<int, std::string>> notes;
};

struct GeneratedQnaFile {
    int cycle = 0, channel = 0;
    bool written = false;
    std::string path;
    int recordedFrames = 0;
    std::vector<PhotonFrame> frames;  // as written
    std::vector<bool> parasite;       // per frame
    std::int64_t repeats = 0;         // remanent repeats written
    std::int64_t Photons() const;
};

struct PhotonObservation {
    PhotonObservationPlan plan;
    std::string directory, logPath;
    std::vector<std::string> logLines;   // without line ends
    std::vector<GeneratedQnaFile> files; // in acquisition order

    const GeneratedQnaFile* File(int cycle, int channel) const;
    // Photons per pixel (y*lx + x) of a channel's written files, each counted once;
    // without the parasite frames when asked.
    std::vector<double> Counts(int channel, bool skipParasiteFrames = false) const;
    std::int64_t Photons() const;
    std::int64_t Repeats() const;
    int RepeatShift() const;  // max(|dx|, |dy|)
};

// Writes "<prefix>.QNT" and the QNA files into the directory.
PhotonObservation GeneratePhotonObservation(const std::string& directory,
                                            const PhotonObservationPlan& plan);

// The log's lines for the files (their recorded frames), without line ends.
std::vector<std::string> QntLogLines(const PhotonObservationPlan& plan,
                                     const std::vector<GeneratedQnaFile>& files);
// One acquisition line: channel at columns 29-32, cycle at 38-41, frames at 73-77.
std::string QntAcquisitionLine(const std::string& prefix, int channel, int cycle, int frames);
void WriteQntLog(const std::string& path, const std::vector<std::string>& lines, bool crlf);

// The bytes of one event of 2, 4 or 8 bytes.
std::string QnaEventBytes(int x, int y, int bytesPerEvent);
std::string QnaFileBytes(const std::vector<PhotonFrame>& frames, int bytesPerEvent);

}  // namespace qnw::test
