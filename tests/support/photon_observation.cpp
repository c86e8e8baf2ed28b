/*
 * Simulates photon-counting acquisitions and writes their event files and log into a directory.
 * GeneratePhotonObservation walks through cycles and channels; for each file that is not marked
 * missing, GenerateFrames draws the frames and QnaFileBytes encodes them. The log is composed
 * afterwards from the finished list of files, missing ones included. One random generator, seeded
 * from the plan, runs through all the files, so the order of draws is part of the result. The
 * returned observation keeps the frames, so tests can count photons and repeats without reading
 * the files.
 */
#include "tests/support/photon_observation.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

namespace qnw::test {

namespace {

// The neighbourhood is a square, borders included: distance 0 means the same pixel, and distance 1
// the 3 x 3 block around it.
bool Near(const PhotonFrame& frame, int x, int y, int distance) {
    return std::any_of(frame.begin(), frame.end(), [&](const PhotonEvent& e) {
        return std::abs(e.x - x) <= distance && std::abs(e.y - y) <= distance;
    });
}

// True when the reference photon `origin` is the only one within `distance` of (x, y).
bool OnlyPartner(const PhotonFrame& frame, std::size_t origin, int x, int y, int distance) {
    for (std::size_t j = 0; j < frame.size(); ++j) {
        const bool near = std::abs(frame[j].x - x) <= distance && std::abs(frame[j].y - y) <= distance;
        // This fails in two cases: another photon is near, or origin itself is not. With a
        // distance of 2 and a shift of 3 columns the origin is out of reach, and the answer is
        // false.
        if (near != (j == origin)) return false;
    }
    return true;
}

// Puts a photon into rows first..last at a place the guard allows.
void AddEdgePhoton(PhotonFrame& frame, const PhotonFrame* reference, int guard, int first,
                   int last, int lx, std::mt19937& rng) {
    // There must be at least one place, which the size check in GeneratePhotonObservation ensures.
    const int places = (last - first + 1) * lx;
    const int start = std::uniform_int_distribution<int>(0, places - 1)(rng);
    // The scan starts at a random place and wraps round, so it visits each place once and finds a
    // free one if there is any. With a negative guard or no reference the first place is taken.
    for (int k = 0; k < places; ++k) {
        const int p = (start + k) % places;
        const int x = p % lx, y = first + p / lx;
        if (guard >= 0 && reference && Near(*reference, x, y, guard)) continue;
        frame.push_back({x, y});
        return;
    }
    throw std::runtime_error("photon generator: no room for an edge photon");
}

void GenerateFrames(const PhotonObservationPlan& plan, int channel, std::mt19937& rng,
                    GeneratedQnaFile& file) {
    // Each weight is a pixel's mean number of photons per frame and total their sum. Drawing a
    // Poisson number with that mean and then spreading it by weight gives each pixel its own
    // independent Poisson count. At the fallback rate of 0.05, a 100 x 100 image averages 500
    // photons a frame before the guard.
    const int lx = plan.lx, ly = plan.ly;
    std::vector<double> weights(static_cast<std::size_t>(lx) * ly);
    double total = 0;
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x)
            total += weights[static_cast<std::size_t>(y) * lx + x] =
                plan.rate ? plan.rate(x, y, channel) : 0.05;
    std::discrete_distribution<int> pixel(weights.begin(), weights.end());
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const int quarter = ly / 4;
    int lastClean = -1;
    for (int f = 0; f < plan.framesPerFile; ++f) {
        // Frame 0 is never a parasite, even if the plan lists it. This way lastClean is valid from
        // frame 1 on.
        const bool parasite = f > 0 && plan.parasiteFrames.count(f) > 0;
        // The reference is the frame that repeats are copied from and the guard is measured
        // against. If frame 5 is a parasite, frame 6 refers to frame 4 when parasites are skipped,
        // and to frame 5 otherwise.
        const int referenceIndex = f == 0 ? -1 : (plan.referenceSkipsParasites ? lastClean : f - 1);
        // The pointer leads into file.frames, which may reallocate when the new frame is appended.
        // It is therefore fetched anew for each frame and not used after the push_back.
        const PhotonFrame* reference =
            referenceIndex >= 0 ? &file.frames[static_cast<std::size_t>(referenceIndex)] : nullptr;
        PhotonFrame frame;
        const double mean = total * (parasite ? plan.parasiteFactor : 1.0);
        // A Poisson distribution needs a mean above zero.
        const int drawn = mean > 0 ? std::poisson_distribution<int>(mean)(rng) : 0;
        for (int k = 0; k < drawn; ++k) {
            const int p = pixel(rng);
            const int x = p % lx, y = p / lx;
            // A photon too close to the reference is dropped, not redrawn, so a guarded frame can
            // hold fewer photons than were drawn.
            if (plan.guard >= 0 && reference && Near(*reference, x, y, plan.guard)) continue;
            frame.push_back({x, y});
        }
        if (reference && plan.repeatProbability > 0) {
            for (std::size_t j = 0; j < reference->size(); ++j) {
                // The random number is drawn before the position tests, so each reference photon
                // uses up one draw whether or not its repeat fits.
                if (uniform(rng) >= plan.repeatProbability) continue;
                const int x = (*reference)[j].x + plan.repeatDx, y = (*reference)[j].y + plan.repeatDy;
                if (x < 0 || x >= lx || y < 0 || y >= ly) continue;
                // With a guard set, a repeat is kept only if its source is the one reference
                // photon near it. Together with the guard on the other photons, this leaves
                // planted repeats as the only close pairs between a frame and its reference.
                if (plan.guard >= 0 && !OnlyPartner(*reference, j, x, y, plan.guard)) continue;
                frame.push_back({x, y});
                ++file.repeats;
            }
        }
        // Each frame must hold a photon in the first and in the last quarter of the rows. The
        // check comes after the repeats, since those can already fill a quarter.
        const auto inTop = [&](const PhotonEvent& e) { return e.y < quarter; };
        const auto inBottom = [&](const PhotonEvent& e) { return e.y >= ly - quarter; };
        if (std::none_of(frame.begin(), frame.end(), inTop))
            AddEdgePhoton(frame, reference, plan.guard, 0, quarter - 1, lx, rng);
        if (std::none_of(frame.begin(), frame.end(), inBottom))
            AddEdgePhoton(frame, reference, plan.guard, ly - quarter, ly - 1, lx, rng);
        // Rows rise within a frame. With the edge photons, y then falls from the last quarter back
        // to the first exactly where a new frame begins.
        std::stable_sort(frame.begin(), frame.end(), [](const PhotonEvent& a, const PhotonEvent& b) {
            return a.y != b.y ? a.y < b.y : a.x < b.x;
        });
        file.frames.push_back(std::move(frame));
        file.parasite.push_back(parasite);
        if (!parasite) lastClean = f;
    }
}

// A line of blanks with each text at its column.
std::string Columns(std::initializer_list<std::pair<int, std::string>> fields) {
    // The line grows only as far as a text needs, with blanks in the gaps. Where two texts
    // overlap, the later one overwrites the earlier.
    std::string line;
    for (const auto& [column, text] : fields) {
        if (line.size() < column + text.size()) line.resize(column + text.size(), ' ');
        line.replace(static_cast<std::size_t>(column), text.size(), text);
    }
    return line;
}

// b is passed even when the format has a single conversion; printf ignores surplus arguments.
std::string Format(const char* format, int a, int b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

std::int64_t GeneratedQnaFile::Photons() const {
    std::int64_t n = 0;
    for (const PhotonFrame& f : frames) n += static_cast<std::int64_t>(f.size());
    return n;
}

// The pointer leads into files and lasts only as long as that vector is unchanged. A file marked
// missing is still found, with written false; null means the pair was never acquired.
const GeneratedQnaFile* PhotonObservation::File(int cycle, int channel) const {
    for (const GeneratedQnaFile& f : files)
        if (f.cycle == cycle && f.channel == channel) return &f;
    return nullptr;
}

// Adds up all cycles of one channel into an image stored row by row.
std::vector<double> PhotonObservation::Counts(int channel, bool skipParasiteFrames) const {
    std::vector<double> counts(static_cast<std::size_t>(plan.lx) * plan.ly, 0.0);
    for (const GeneratedQnaFile& file : files) {
        if (file.channel != channel || !file.written) continue;
        for (std::size_t f = 0; f < file.frames.size(); ++f) {
            if (skipParasiteFrames && file.parasite[f]) continue;
            for (const PhotonEvent& e : file.frames[f])
                counts[static_cast<std::size_t>(e.y) * plan.lx + e.x] += 1;
        }
    }
    return counts;
}

// Covers all channels and includes parasite frames. Missing files hold no frames and add nothing.
std::int64_t PhotonObservation::Photons() const {
    std::int64_t n = 0;
    for (const GeneratedQnaFile& f : files) n += f.Photons();
    return n;
}

std::int64_t PhotonObservation::Repeats() const {
    std::int64_t n = 0;
    for (const GeneratedQnaFile& f : files) n += f.repeats;
    return n;
}

// The larger of the two shifts matches the square neighbourhood of the guard: (-2, 1) gives 2. A
// guard smaller than this shift rejects each repeat.
int PhotonObservation::RepeatShift() const {
    return std::max(std::abs(plan.repeatDx), std::abs(plan.repeatDy));
}

std::string QntAcquisitionLine(const std::string& prefix, int channel, int cycle, int frames) {
    char name[32];
    // The name puts the cycle before the channel, while the line lists the channel first: cycle 3,
    // channel 12 ends in 0312.QNA. The name has columns 14 to 25, enough for a prefix of four
    // characters; a longer one is overwritten from column 26. The pattern must stay the same as
    // the one used to create the files.
    std::snprintf(name, sizeof name, "%s%2.2d%2.2d.QNA", prefix.c_str(), cycle, channel);
    return Columns({{0, "Was acquired"},
                    {14, name},
                    {26, "chn"},
                    {29, Format("%4d", channel)},
                    {34, "cyc"},
                    {38, Format("%4d", cycle)},
                    {43, "at 21:14:07"},
                    {66, "frames"},
                    {73, Format("%5d", frames)}});
}

std::vector<std::string> QntLogLines(const PhotonObservationPlan& plan,
                                     const std::vector<GeneratedQnaFile>& files) {
    char word[32];
    std::snprintf(word, sizeof word, "%s0101.QNA", plan.prefix.c_str());
    std::vector<std::string> lines = {
        "IPCS photon counting acquisition log",
        "Observer : synthetic observation",
        "Number of channels :" + Format("%5d", plan.channels),
        "File names : " + std::string(word),
        "Data format :" + Format("%2d", plan.bytesPerEvent) + " bytes per event",
        "X and Y dimensions :" + Format("%6d%6d", plan.lx, plan.ly),
        "Exposure time per file (s):" + Format("%6d", plan.exposureSeconds),
        std::string(40, '-'),
        std::string(40, '='),
        "Acquisitions: file, channel, cycle, time, frames",
    };
    // A note's number is the count of acquisition lines before it. Notes with 0 follow the header,
    // and a number beyond the last file is not printed.
    const auto notesAfter = [&](int n) {
        for (const auto& [after, text] : plan.notes)
            if (after == n) lines.push_back(text);
    };
    notesAfter(0);
    int n = 0;
    // Missing files get their line too, so the log can name a file that does not exist.
    for (const GeneratedQnaFile& f : files) {
        lines.push_back(QntAcquisitionLine(plan.prefix, f.channel, f.cycle, f.recordedFrames));
        notesAfter(++n);
    }
    lines.push_back("End of the acquisition");
    return lines;
}

void WriteQntLog(const std::string& path, const std::vector<std::string>& lines, bool crlf) {
    // Binary mode keeps the line ends as chosen, where a text stream on Windows would expand each
    // newline.
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines) out << line << (crlf ? "\r\n" : "\n");
    if (!out) throw std::runtime_error("photon generator: cannot write " + path);
}

// The two-byte form stores x first and keeps only the low byte, so it holds coordinates up to 255.
// Other sizes store y first, each value low byte first: x = 300, y = 5 becomes 05 00 2C 01.
std::string QnaEventBytes(int x, int y, int bytesPerEvent) {
    std::string e;
    if (bytesPerEvent == 2) {
        e += static_cast<char>(x & 0xFF);
        e += static_cast<char>(y & 0xFF);
        return e;
    }
    e += static_cast<char>(y & 0xFF);
    e += static_cast<char>((y >> 8) & 0xFF);
    e += static_cast<char>(x & 0xFF);
    e += static_cast<char>((x >> 8) & 0xFF);
    if (bytesPerEvent == 8) e += std::string("\xA5\x5A\xFF\x01", 4);  // never read
    return e;
}

// Events follow each other with nothing between frames, so a frame's end shows only in the order
// of the rows.
std::string QnaFileBytes(const std::vector<PhotonFrame>& frames, int bytesPerEvent) {
    std::string bytes;
    for (const PhotonFrame& frame : frames)
        for (const PhotonEvent& e : frame) bytes += QnaEventBytes(e.x, e.y, bytesPerEvent);
    return bytes;
}

PhotonObservation GeneratePhotonObservation(const std::string& directory,
                                            const PhotonObservationPlan& plan) {
    // Four rows is the least for which a quarter of the height is still one row, as the edge
    // photons require.
    if (plan.ly < 4 || plan.lx < 1) throw std::runtime_error("photon generator: image too small");
    PhotonObservation obs;
    obs.plan = plan;
    obs.directory = directory;
    obs.logPath = directory + "/" + plan.prefix + ".QNT";
    std::mt19937 rng(plan.seed);
    for (int cycle = 1; cycle <= plan.cycles; ++cycle) {
        // A negative lastCycleChannels leaves the last cycle complete; 0 or more cuts it to that
        // many channels.
        const bool last = cycle == plan.cycles && plan.lastCycleChannels >= 0;
        const int acquired = last ? plan.lastCycleChannels : plan.channels;
        for (int channel = 1; channel <= acquired; ++channel) {
            GeneratedQnaFile file;
            file.cycle = cycle;
            file.channel = channel;
            // A missing file draws no random numbers, so marking one as missing changes the
            // photons of the files after it.
            file.written = plan.missingFiles.count({cycle, channel}) == 0;
            if (file.written) {
                GenerateFrames(plan, channel, rng, file);
                char name[32];
                std::snprintf(name, sizeof name, "%s%2.2d%2.2d.QNA", plan.prefix.c_str(), cycle,
                              channel);
                file.path = directory + "/" + name;
                std::ofstream out(file.path, std::ios::binary);
                out << QnaFileBytes(file.frames, plan.bytesPerEvent);
                if (!out) throw std::runtime_error("photon generator: cannot write " + file.path);
            }
            // The callback is given the number of frames really on disk, 0 for a missing file, and
            // may log another. Without a callback the planned number is logged, even for a missing
            // file.
            const int written = file.written ? plan.framesPerFile : 0;
            file.recordedFrames =
                plan.recordedFrames ? plan.recordedFrames(cycle, channel, written) : plan.framesPerFile;
            obs.files.push_back(std::move(file));
        }
    }
    // The log needs the recordedFrames of all files, so it is built after the loop.
    obs.logLines = QntLogLines(plan, obs.files);
    WriteQntLog(obs.logPath, obs.logLines, plan.crlf);
    return obs;
}

}  // namespace qnw::test
