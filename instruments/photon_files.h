#pragma once
// Photon-counting observations as the acquisition system leaves them, and as E01 reads them:
// the QNT acquisition log (text), one QNA photon-event file per channel and cycle (binary,
// no header), the channel file that carries the user's choice of files from the E01 dialog
// to the integration task, the frame reader, the remanence cleaning and the photon
// statistics of one integration run.
//
// The acquisition system's files are outside input: an event off the lx x ly image is
// skipped and counted, a frame holds any number of events, a log or channel file that
// does not say what it must is refused with the lines a user reads.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error_box.h"

namespace qnw {

struct PhotonFileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using PhotonFile = std::unique_ptr<std::FILE, PhotonFileCloser>;

// ---- QNT acquisition log ----

// The E01 dialog's scan and the integration task read the log a little differently: the
// scan passes over the log's first line, over the "==========" block after the dashes and
// the line after it, reads "Number of " from columns 21-24 and takes an acquisition line
// by its first 9 characters; the task reads every line, columns 20-24, the first 10
// characters, and checks the header against the cube of the parameter set.
enum class QntReader { kScan, kTask };

struct QntAcquisition {
    int channel = 0;         // from 1; 0 when the columns hold no number
    int cycle = 0;           // from 1; 0 likewise
    int recordedFrames = 0;  // frames the camera actually recorded into the file
};

// A "!!!" system message or a "###" observer comment of the acquisition section, with the
// channel and cycle of the acquisition line before it (0 before the first).
struct QntNote {
    bool observerComment = false;  // "###"
    int channel = 0;
    int cycle = 0;
    std::string line;  // as read, line end included
};

struct QntLog {
    // Header lines of at least 10 characters before the dashes, as read (the scan leaves
    // out the first line of the file).
    std::vector<std::string> headerLines;
    std::optional<int> channels;        // nch, "Number of "
    std::optional<std::string> fileNameWord;  // "File names": an example name, 12 characters
    std::string prefix;                 // its first 4 characters
    std::optional<int> bytesPerEvent;   // "Data forma": 2, 4 or 8
    std::optional<int> width, height;   // "X and Y di" (task only)
    std::optional<int> exposureSeconds; // "Exposure t" (task only)
    std::vector<QntAcquisition> acquisitions;  // in file order
    std::vector<QntNote> notes;
    int cycles = 0;  // ncyc: the largest cycle number of the acquisition lines

    // The first acquisition line of that channel and cycle, in file order; null when none.
    const QntAcquisition* Find(int channel, int cycle) const;
    // The frame count a file of the exposure time is normalised to.
    int ReferenceFrames() const { return 50 * exposureSeconds.value_or(0); }
};

struct QntCubeSize {
    int lx = 0, ly = 0, lz = 0;
};

// Reads the whole log from the file's current position. Empty on success; else the three
// lines to show, the first fault in the order the readers meet them: a wrong header line
// (in file order), the end of the file before the dashes, a missing header line, and for
// the scan the end of the file within the "==========" block. `path` is named in the lines.
// The task needs every header line it reads and refuses an exposure time that is no
// number or negative; the scan needs "File names" only, since it names the files by it.
std::optional<GeneralErrorLines> ReadQntLogForScan(std::FILE* file, const std::string& path,
                                                   QntLog& log);
std::optional<GeneralErrorLines> ReadQntLogForTask(std::FILE* file, const std::string& path,
                                                   const QntCubeSize& cube, QntLog& log);

// The directory of the log, where its QNA files lie ("" for a log named without one).
std::string QntLogDirectory(const std::string& qntPath);

// "%s%2.2d%2.2d.QNA": prefix, cycle, channel; and the same in the log's directory ("" for
// a log named without one).
std::string QnaFileName(const std::string& prefix, int cycle, int channel);
std::string QnaFilePath(const std::string& directory, const std::string& prefix, int cycle,
                        int channel);

// ---- photon statistics of one run ----

struct PhotonStatistics {
    std::int64_t photonsRead = 0;
    std::int64_t remnants = 0;                       // dropped by CleanRemanence
    std::array<std::int64_t, 5> remnantsByShift{};   // shift 0..4 (larger shifts: total only)
    std::int64_t eventsOutside = 0;  // events off the image, skipped (not photons read)
    double finalSum = 0;             // sum of the final values of the output cube
};

// The book line that reports skipped events; empty when there were none.
std::string OutsideEventsBookLine(const PhotonStatistics& statistics);

// ---- QNA photon events ----

// One QNA file open for reading, with a read-ahead buffer; one event size for the file.
class QnaEventFile {
public:
    QnaEventFile() = default;
    // Opens read-only; false when the file cannot be opened or the size is not 2, 4 or 8.
    bool Open(const std::string& path, int bytesPerEvent);
    bool IsOpen() const { return file_ != nullptr; }
    // Back to the first event, for a second pass.
    bool Rewind();

    enum class Next { kEvents, kEnd, kFailure };
    // The whole events waiting in the read-ahead buffer (at least one, refilled when none is
    // left), each BytesPerEvent() bytes, until Consume takes them. A last event cut short by
    // the end of the file is no event (its bytes count in TrailingBytes()).
    Next Peek(const unsigned char*& events, std::size_t& count);
    void Consume(std::size_t count) { begin_ += count * static_cast<std::size_t>(bytes_); }
    int BytesPerEvent() const { return bytes_; }
    std::size_t TrailingBytes() const { return trailingBytes_; }

private:
    void Fill();

    PhotonFile file_;
    int bytes_ = 4;
    std::vector<unsigned char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
    std::size_t trailingBytes_ = 0;
    bool failed_ = false, ended_ = false;
};

// The two frame buffers A (even frames) and B (odd frames) of an lx x ly image, and the
// events CleanRemanence keeps. A buffer's count is its size.
class QnaFrames {
public:
    QnaFrames(int lx, int ly);
    int Lx() const { return lx_; }
    int Ly() const { return ly_; }

    static int BufferOf(int frame) { return frame % 2; }  // 0 = A, 1 = B
    std::vector<std::uint16_t> x[2], y[2];
    std::vector<std::uint16_t> keptX, keptY;
    int Count(int buffer) const { return static_cast<int>(x[buffer].size()); }
    int KeptCount() const { return static_cast<int>(keptX.size()); }

private:
    friend void CleanRemanence(int, int, int, QnaFrames&, PhotonStatistics&);
    // The previous frame indexed by pixel: a bit per pixel that holds one of its events,
    // small enough to stay in the nearest cache while the window around every photon is
    // searched, and for those pixels the index of their first event in file order. The
    // bits are cleared after each frame, so no pass clears the whole image.
    std::vector<std::uint64_t> occupied_;
    std::vector<std::int32_t> first_;
    int lx_, ly_;
};

enum QnaFrameResult : int {
    kQnaFileEnded = 0,   // the frame read so far is complete and the file has ended
    kQnaReadFailed = 1,  // a read failure; the frame holds what came before it
    kQnaNextFrame = 2,   // the frame is complete and the next frame begins
};

// Reads frame f into buffer f % 2 (emptied first). The frame ends before the first event
// whose Y lies more than ly/2 below the Y of the event before it; that event opens the next
// call's frame. Events off the image are skipped and play no part in finding the frame's
// end. With countPhotons, each event stored counts as a photon read and each event skipped
// as an event outside.
int ReadQnaFrame(QnaEventFile& file, int f, QnaFrames& frames, PhotonStatistics& statistics,
                 bool countPhotons);

// Mode 1: each event of frame f (buffer f % 2) that lies within max(|dX|, |dY|) <= shift
// of an event of the frame before it (the other buffer) is a remnant: it is dropped and
// counted once, in the class of its first such partner in file order. Every other event
// goes to the kept arrays. Mode 0 copies the frame to the kept arrays. Frame 0 has no frame
// before it and keeps everything.
void CleanRemanence(int f, int shift, int mode, QnaFrames& frames, PhotonStatistics& statistics);

// ---- channel file and box codes ----

// What the E01 table decided for the file of one channel in one cycle.
enum BoxCode : int {
    kBoxAbsent = 0,       // no acquisition line, or its QNA file does not exist
    kBoxSelected = 1,     // integrated once
    kBoxUnselected = -1,  // not used
    kBoxReplaced = -2,    // not used; another box counts once more in its place
    // k >= 2: integrated k times, once for itself and once per box it replaces
};

struct BoxTable {
    int channels = 0;  // nch
    int cycles = 0;    // ncyc
    std::vector<int> codes;  // (cycle-1)*nch + channel-1

    BoxTable() = default;
    BoxTable(int nch, int ncyc);
    bool Contains(int cycle, int channel) const {
        return cycle >= 1 && cycle <= cycles && channel >= 1 && channel <= channels;
    }
    int& At(int cycle, int channel) { return codes[Index(cycle, channel)]; }
    int At(int cycle, int channel) const { return codes[Index(cycle, channel)]; }

private:
    std::size_t Index(int cycle, int channel) const {
        return static_cast<std::size_t>(cycle - 1) * static_cast<std::size_t>(channels) +
               static_cast<std::size_t>(channel - 1);
    }
};

// How many times the task integrates a box's file: k for k >= 1, else 0.
inline int IntegrationsOf(int code) { return code >= 1 ? code : 0; }
// The E01 table's cell for the box of that channel: "", "%d", "(%d)", "R" or "+%d".
std::string BoxCellText(int code, int channel);

// "%d\n" nch, ncyc, then every box code in box order.
std::string FormatChannelFile(const BoxTable& table);
// Writes the whole file; false when it could not be written whole.
bool WriteChannelFile(const std::string& path, const BoxTable& table);

enum class ChannelFileRead { kRead, kCannotOpen, kBadContent };
// kBadContent: a number missing or unreadable, nch or ncyc below 1, or a code that no table
// can hold (below -2, or above nch*ncyc, more than every box replaced by one).
ChannelFileRead ReadChannelFile(const std::string& path, BoxTable& table);

// Creates "<directory>/qnw_temp_N.tmp" empty, with the smallest N from 1 for which no file
// exists, and returns its name ("" when none could be created).
std::string CreateChannelFile(const std::string& directory);

}  // namespace qnw
