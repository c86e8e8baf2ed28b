/*
 * Turns a photon-counting observation into photon frames: a text log gives the file prefix, event
 * size, image size and acquisitions, and the binary event files named from that prefix, a cycle
 * and a channel give the photons. An event file is opened with the event size from the log, then
 * ReadQnaFrame takes one frame at a time into one of two alternating buffers. CleanRemanence
 * compares frame f with the frame in the other buffer, so frames must be read in rising order and
 * cleaned before the next read. The last part stores a channel by cycle table of box codes as
 * plain text and reads it back with range checks.
 */
#include "instruments/photon_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "common/text_utils.h"

namespace qnw {

namespace {

// Log lines are about 80 characters; a longer one is cut, which leaves its key and
// columns as they are.
constexpr std::size_t kMaxLogLine = 4096;
// The full header keys are exactly this long, and NextLong drops shorter lines, so key tests and
// the three-character note test work on lines that are long enough.
constexpr std::size_t kKeyLength = 10;

constexpr const char* kErrorInLog = "Error in QNT reference file";
constexpr const char* kErrorReadingLog = "Error reading the reference input QNT file";
constexpr const char* kErrorScanFormat = "Error reading the data format in the QNT file";

// The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first n characters of the line are the key, whatever their case.
bool KeyIs(const std::string& line, const char* key, std::size_t n = kKeyLength) {
    if (line.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(line[i])) !=
            std::tolower(static_cast<unsigned char>(key[i])))
            return false;
    }
    return true;
}

// Columns first..last (from 0, both included) read as "%d" reads them: blanks first, a
// sign, digits; nothing when no digit stands there.
std::optional<int> ColumnInt(const std::string& line, std::size_t first, std::size_t last) {
    // A line shorter than the field just narrows it; when it ends before the first column, no
    // digit is found and the result is empty. A number that runs past the last column is cut
    // there.
    const std::size_t end = std::min(last + 1, line.size());
    std::size_t i = first;
    while (i < end && IsSpace(line[i])) ++i;
    bool negative = false;
    if (i < end && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    const std::size_t digits = i;
    // The clamp is applied after each digit, so the value is at most INT_MAX before it is
    // multiplied by ten and long long cannot overflow. The field " -12" gives -12, a lone "-"
    // gives nothing, and the lowest possible result is -INT_MAX.
    long long value = 0;
    for (; i < end && line[i] >= '0' && line[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (line[i] - '0'), INT_MAX);
    if (i == digits) return std::nullopt;
    return static_cast<int>(negative ? -value : value);
}

// Columns first..last read as "%s" reads them: one word.
std::string ColumnWord(const std::string& line, std::size_t first, std::size_t last) {
    const std::size_t end = std::min(last + 1, line.size());
    std::size_t i = first;
    while (i < end && IsSpace(line[i])) ++i;
    std::size_t j = i;
    while (j < end && !IsSpace(line[j])) ++j;
    // The test on i also keeps substr from throwing when the line ends before the first column; a
    // blank field gives an empty word.
    return i < end ? line.substr(i, j - i) : std::string();
}

// The word names every file of the observation through its prefix, so the prefix must be
// a plain name: no directory part, no control bytes.
bool GoodFileNameWord(const std::string& word) {
    // Twelve characters are what QnaFileName makes from a four-character prefix and two-digit
    // numbers: 4 + 2 + 2 + 4 for ".QNA". Only the first four are examined further, because only
    // they are kept as the prefix.
    if (word.size() != 12) return false;
    return std::none_of(word.begin(), word.begin() + 4, [](char c) {
        return c == '/' || static_cast<unsigned char>(c) < 32 || c == 127;
    });
}

GeneralErrorLines Lines(std::string line1, std::string line2, std::string line3 = "") {
    return GeneralErrorLines{std::move(line1), std::move(line2), std::move(line3)};
}

// Wraps the log for line-by-line reading without closing it. A null file reads as having no lines
// and counts as failed, so ReadQntLog needs no separate test before its first read.
class LogLines {
public:
    explicit LogLines(std::FILE* file) : file_(file) {}
    // The next line; a last line without a line end counts too.
    bool Next(std::string& line) {
        if (!file_) return false;
        const ReadLineResult r = ReadTextLine(file_, line, kMaxLogLine);
        return r != ReadLineResult::kEndOfFile || !line.empty();
    }
    // The next line of at least 10 characters (shorter ones are no lines to either reader).
    bool NextLong(std::string& line) {
        while (Next(line))
            if (line.size() >= kKeyLength) return true;
        return false;
    }
    bool Failed() const { return !file_ || std::ferror(file_) != 0; }

private:
    std::FILE* file_;
};

// One header line; the lines to show when it is wrong.
std::optional<GeneralErrorLines> ReadHeaderLine(const std::string& line, QntReader reader,
                                                const QntCubeSize* cube, QntLog& log) {
    // Both readers refuse a wrong file name or data format, but under different first lines. Only
    // the task compares the other values with its cube, so the cube pointer may be null for the
    // scan.
    const bool task = reader == QntReader::kTask;
    const char* first = task ? kErrorInLog : kErrorScanFormat;
    if (KeyIs(line, "Number of ")) {
        // The two readers start this field one column apart. An unreadable count leaves
        // log.channels unset, which the scan accepts and the task refuses; the test on n comes
        // before its value is used.
        const std::optional<int> n = task ? ColumnInt(line, 20, 24) : ColumnInt(line, 21, 24);
        if (n) log.channels = *n;
        if (task && (!n || *n != cube->lz))
            return Lines(kErrorInLog, "Line \"Number of channels\" doesn't fit with expected...");
    } else if (KeyIs(line, "File names")) {
        const std::string word = ColumnWord(line, 13, 32);
        if (!GoodFileNameWord(word)) return Lines(first, "Line \"File names\" is wrong...");
        log.fileNameWord = word;
        log.prefix = word.substr(0, 4);
    } else if (KeyIs(line, "Data forma")) {
        const std::optional<int> bytes = ColumnInt(line, 13, 14);
        if (!bytes || (*bytes != 2 && *bytes != 4 && *bytes != 8))
            return Lines(first, "Line \"Data bytes\" is wrong...");
        log.bytesPerEvent = *bytes;
    } else if (KeyIs(line, "X and Y di")) {
        // Both are optional, and an empty optional differs from any number, so for the task an
        // unreadable dimension is refused by the same comparison as a wrong one.
        log.width = ColumnInt(line, 20, 25);
        log.height = ColumnInt(line, 26, 31);
        if (task && (log.width != cube->lx || log.height != cube->ly))
            return Lines(kErrorInLog,
                         "Line \"X and Y dimensions\" doesn't fit with current cube size...");
    } else if (KeyIs(line, "Exposure t")) {
        log.exposureSeconds = ColumnInt(line, 27, 32);
        // A time that cannot be read, or runs backwards, would weigh every file wrongly.
        if (task && (!log.exposureSeconds || *log.exposureSeconds < 0))
            return Lines(kErrorInLog, "Line \"Exposure time\" is wrong...");
    }
    return std::nullopt;
}

// Runs once the header is complete, since its lines may come in any order. Presence is all that
// needs testing here: values that were present but wrong already stopped ReadHeaderLine. The scan
// can go on with the file name alone.
std::optional<GeneralErrorLines> MissingHeaderLine(QntReader reader, const QntLog& log) {
    if (!log.fileNameWord) return Lines(kErrorInLog, "Line  \"File names\" is absent...");
    if (reader == QntReader::kScan) return std::nullopt;
    if (!log.bytesPerEvent) return Lines(kErrorInLog, "Line \"Data bytes\" is absent...");
    if (!log.exposureSeconds) return Lines(kErrorInLog, "Line \"Exposure time\" is absent...");
    if (!log.width) return Lines(kErrorInLog, "Line \"X and Y dimensions\" is absent...");
    if (!log.channels) return Lines(kErrorInLog, "Line \"Number of channels\" is absent...");
    return std::nullopt;
}

QntAcquisition AcquisitionOf(const std::string& line) {
    // A column that cannot be read becomes 0, so a damaged acquisition line still yields an entry
    // instead of stopping the log.
    return QntAcquisition{ColumnInt(line, 29, 32).value_or(0), ColumnInt(line, 38, 41).value_or(0),
                          ColumnInt(line, 73, 77).value_or(0)};
}

std::optional<GeneralErrorLines> ReadQntLog(std::FILE* file, const std::string& path,
                                            QntReader reader, const QntCubeSize* cube,
                                            QntLog& log) {
    // The caller's log is emptied first, so nothing from an earlier read remains; after an error
    // it holds whatever was read up to that point.
    log = QntLog{};
    const bool scan = reader == QntReader::kScan;
    LogLines lines(file);
    std::string line;
    // A log that cannot be read to its end says why; one that ends early says nothing more.
    const auto endOfFile = [&] {
        // errno is copied before the calls below can change it. It is used only when the stream
        // reports an error, with EIO standing in if it is 0.
        const int error = errno;
        return Lines(kErrorReadingLog, path,
                     file && std::ferror(file) ? std::strerror(error != 0 ? error : EIO) : "");
    };
    const auto addAcquisition = [&](const std::string& text) {
        log.acquisitions.push_back(AcquisitionOf(text));
        // Keeps the highest cycle number met, not the number of acquisitions: lines for cycles 1,
        // 3 and 2 leave 3.
        log.cycles = std::max(log.cycles, log.acquisitions.back().cycle);
    };

    // The scan drops the first line whatever its length or content; the task examines it like any
    // other header line.
    if (scan && !lines.Next(line)) return endOfFile();
    bool dashes = false;
    while (lines.NextLong(line)) {
        if (KeyIs(line, "----------")) {
            dashes = true;
            break;
        }
        // Every long line before the dashes is kept, recognised or not; the line of dashes is not.
        log.headerLines.push_back(line);
        // The task finds an acquisition line anywhere in the log.
        if (!scan && KeyIs(line, "Was acquir")) addAcquisition(line);
        if (auto wrong = ReadHeaderLine(line, reader, cube, log)) return wrong;
    }
    // Without the dashes the log ended early or could not be read. This comes before the test for
    // missing lines, so a cut log is reported as a reading error and not as an absent line.
    if (!dashes || lines.Failed()) return endOfFile();
    if (auto missing = MissingHeaderLine(reader, log)) return missing;

    if (scan) {
        // The "==========" lines and the line of titles after them.
        do {
            if (!lines.NextLong(line)) return endOfFile();
        } while (KeyIs(line, "=========="));
    }

    // Notes carry the channel and cycle of the last acquisition line before them in this loop;
    // those that come before any such line get 0 and 0.
    int channel = 0, cycle = 0;
    while (lines.NextLong(line)) {
        // The scan compares nine characters and the task ten, so the scan also accepts a line
        // whose tenth character differs.
        if (scan ? KeyIs(line, "Was acqui", 9) : KeyIs(line, "Was acquir")) {
            addAcquisition(line);
            channel = log.acquisitions.back().channel;
            cycle = log.acquisitions.back().cycle;
        } else if (line.compare(0, 3, "!!!") == 0 || line.compare(0, 3, "###") == 0) {
            // The flag is true for a "###" line and false for a "!!!" line.
            log.notes.push_back(QntNote{line[0] == '#', channel, cycle, line});
        }
    }
    if (lines.Failed()) return endOfFile();
    return std::nullopt;
}

}  // namespace

// With several entries for the same channel and cycle, the first in log order is returned. The
// pointer leads into the acquisitions vector, so it stops being valid when the log is read again
// or the vector grows.
const QntAcquisition* QntLog::Find(int channel, int cycle) const {
    for (const QntAcquisition& a : acquisitions)
        if (a.channel == channel && a.cycle == cycle) return &a;
    return nullptr;
}

std::optional<GeneralErrorLines> ReadQntLogForScan(std::FILE* file, const std::string& path,
                                                   QntLog& log) {
    return ReadQntLog(file, path, QntReader::kScan, nullptr, log);
}

std::optional<GeneralErrorLines> ReadQntLogForTask(std::FILE* file, const std::string& path,
                                                   const QntCubeSize& cube, QntLog& log) {
    return ReadQntLog(file, path, QntReader::kTask, &cube, log);
}

std::string QntLogDirectory(const std::string& qntPath) {
    return std::filesystem::path(qntPath).parent_path().string();
}

std::string QnaFileName(const std::string& prefix, int cycle, int channel) {
    char numbers[32];
    // Cycle comes before channel, each padded to two digits: cycle 3 and channel 12 give
    // "0312.QNA" after the prefix. A number of 100 or more takes all its digits, which lengthens
    // the name.
    std::snprintf(numbers, sizeof numbers, "%2.2d%2.2d.QNA", cycle, channel);
    return prefix + numbers;
}

std::string QnaFilePath(const std::string& directory, const std::string& prefix, int cycle,
                        int channel) {
    const std::string name = QnaFileName(prefix, cycle, channel);
    return directory.empty() ? name : directory + "/" + name;
}

std::string OutsideEventsBookLine(const PhotonStatistics& statistics) {
    if (statistics.eventsOutside == 0) return "";
    char text[96];
    std::snprintf(text, sizeof text, "Nb events outside the image (skipped) = %lld",
                  static_cast<long long>(statistics.eventsOutside));
    return text;
}

// ---- QNA events ----

bool QnaEventFile::Open(const std::string& path, int bytesPerEvent) {
    // The earlier file is let go before the size is checked, so a refused size leaves no file open
    // and a later Peek reports a failure.
    file_.reset();
    if (bytesPerEvent != 2 && bytesPerEvent != 4 && bytesPerEvent != 8) return false;
    bytes_ = bytesPerEvent;
    file_.reset(std::fopen(path.c_str(), "rb"));
    // The buffer is allocated once and reused by later opens. Its 65536 bytes are a multiple of
    // all three event sizes and hold, for example, 16384 events of 4 bytes.
    if (buffer_.empty()) buffer_.resize(std::size_t{1} << 16);
    return Rewind();
}

bool QnaEventFile::Rewind() {
    // Buffered bytes and end marks are dropped along with the position, so a second pass sees the
    // same events from the start. A failed fopen also arrives here and returns false.
    begin_ = end_ = trailingBytes_ = 0;
    failed_ = ended_ = false;
    if (!file_) return false;
    std::clearerr(file_.get());
    return std::fseek(file_.get(), 0, SEEK_SET) == 0;
}

void QnaEventFile::Fill() {
    const std::size_t left = end_ - begin_;
    // The bytes of an event split between two reads move to the front so that the next read
    // completes it. This overwrites the buffer, so pointers given out by Peek do not survive a
    // call that refills it. Peek refills only with less than one event left, so there is room to
    // read and a count of 0 does mean end or error.
    std::memmove(buffer_.data(), buffer_.data() + begin_, left);
    begin_ = 0;
    end_ = left;
    const std::size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, file_.get());
    end_ += got;
    if (got == 0) {
        if (std::ferror(file_.get()))
            failed_ = true;
        else
            ended_ = true;
    }
}

QnaEventFile::Next QnaEventFile::Peek(const unsigned char*& events, std::size_t& count) {
    const std::size_t size = static_cast<std::size_t>(bytes_);
    // End and failure are looked at only when no whole event is left, so events read before them
    // are still delivered. With 4-byte events and 10 bytes in the file, two events come out first,
    // then the end with 2 trailing bytes.
    while (end_ - begin_ < size) {
        if (!file_ || failed_) return Next::kFailure;
        if (ended_) {
            trailingBytes_ = end_ - begin_;
            return Next::kEnd;
        }
        Fill();
    }
    events = buffer_.data() + begin_;
    // The count covers whole events only. They stay waiting until Consume is called, so peeking
    // again without it returns the same ones.
    count = (end_ - begin_) / size;
    return Next::kEvents;
}

QnaFrames::QnaFrames(int lx, int ly) : lx_(std::max(lx, 0)), ly_(std::max(ly, 0)) {}

namespace {

// Takes the waiting events of one size into the frame until one opens the next frame;
// returns how many were taken, and whether the frame ended there.
template <int Size>
std::size_t TakeEvents(const unsigned char* e, std::size_t count, int lx, int ly, int& previousY,
                       std::vector<std::uint16_t>& xs, std::vector<std::uint16_t>& ys,
                       std::int64_t& photons, std::int64_t& outside, bool& frameEnded) {
    const int half = ly / 2;
    for (std::size_t i = 0; i < count; ++i, e += Size) {
        int x = 0, y = 0;
        if constexpr (Size == 2) {
            x = e[0];
            y = e[1];
        } else {
            // Coordinates are put together from bytes, low byte first and y before x, so the
            // result does not depend on the machine's byte order. For 8-byte events the last four
            // bytes are passed over.
            y = e[0] | (e[1] << 8);
            x = e[2] | (e[3] << 8);
        }
        // An event outside the image is skipped before the frame test and leaves previousY alone,
        // so a stray y cannot end a frame. It still counts as taken, so it is not met again.
        if (x >= lx || y >= ly) {
            ++outside;
            continue;
        }
        // Within a frame y may fall by up to half the image height; a larger drop marks the next
        // frame. With ly = 512, going from y = 500 to 10 is a drop of 490 and ends the frame,
        // while going from 500 to 300 is only 200 and does not.
        if (previousY - y > half) {
            frameEnded = true;
            return i;
        }
        xs.push_back(static_cast<std::uint16_t>(x));
        ys.push_back(static_cast<std::uint16_t>(y));
        previousY = y;
        ++photons;
    }
    return count;
}

}  // namespace

int ReadQnaFrame(QnaEventFile& file, int f, QnaFrames& frames, PhotonStatistics& statistics,
                 bool countPhotons) {
    const int b = QnaFrames::BufferOf(f);
    std::vector<std::uint16_t>& xs = frames.x[b];
    std::vector<std::uint16_t>& ys = frames.y[b];
    xs.clear();
    ys.clear();
    // With -1 the difference to any y is negative, so the first event inside the image cannot end
    // the frame. That is what lets the event left over from the previous call be taken now.
    int previousY = -1;
    std::int64_t photons = 0, outside = 0;
    int result = kQnaNextFrame;
    for (bool frameEnded = false; !frameEnded;) {
        const unsigned char* events = nullptr;
        std::size_t count = 0;
        const QnaEventFile::Next next = file.Peek(events, count);
        if (next != QnaEventFile::Next::kEvents) {
            // Photons gathered before the end or the failure stay in the buffers and are counted
            // below, so the last frame of a file arrives together with kQnaFileEnded.
            result = next == QnaEventFile::Next::kEnd ? kQnaFileEnded : kQnaReadFailed;
            break;
        }
        std::size_t taken = 0;
        const int lx = frames.Lx(), ly = frames.Ly();
        switch (file.BytesPerEvent()) {
            case 2:
                taken = TakeEvents<2>(events, count, lx, ly, previousY, xs, ys, photons, outside, frameEnded);
                break;
            case 4:
                taken = TakeEvents<4>(events, count, lx, ly, previousY, xs, ys, photons, outside, frameEnded);
                break;
            default:
                taken = TakeEvents<8>(events, count, lx, ly, previousY, xs, ys, photons, outside, frameEnded);
                break;
        }
        // The event that opens the next frame stays for the next call.
        file.Consume(taken);
    }
    // Without countPhotons the frame is filled just the same but the totals stay put, so a file
    // can be read again without being counted twice.
    if (countPhotons) {
        statistics.photonsRead += photons;
        statistics.eventsOutside += outside;
    }
    return result;
}

// Splits frame f into remnants, which are only counted, and kept photons, which go to keptX and
// keptY. A photon is a remnant when the previous frame has an event at most shift pixels away in
// both x and y. Two search methods follow, and both take the earliest such event in file order, so
// they give the same distances.
void CleanRemanence(int f, int shift, int mode, QnaFrames& frames, PhotonStatistics& statistics) {
    const int current = QnaFrames::BufferOf(f), previous = current ^ 1;
    const std::vector<std::uint16_t>& cx = frames.x[current];
    const std::vector<std::uint16_t>& cy = frames.y[current];
    const std::vector<std::uint16_t>& px = frames.x[previous];
    const std::vector<std::uint16_t>& py = frames.y[previous];
    const std::size_t n = cx.size();
    // Frame 0 has no predecessor, so whatever an earlier file left in the other buffer is ignored.
    const std::size_t m = f == 0 ? 0 : px.size();
    frames.keptX.clear();
    frames.keptY.clear();
    if (mode != 1 || m == 0 || shift < 0) {
        frames.keptX = cx;
        frames.keptY = cy;
        return;
    }
    const int lx = frames.Lx(), ly = frames.Ly();
    // No partner lies farther than the image is wide.
    const int s = std::min(shift, std::max(lx, ly));
    const auto remnant = [&](int d) {
        ++statistics.remnants;
        // The distance is the larger of the x and y offsets. Distances 0 to 4 have their own
        // counters; greater ones enter only the total.
        if (d <= 4) ++statistics.remnantsByShift[static_cast<std::size_t>(d)];
    };
    const auto keep = [&](std::size_t i) {
        frames.keptX.push_back(cx[i]);
        frames.keptY.push_back(cy[i]);
    };

    // The window is the number of pixels around one photon, 25 for a shift of 2. With fewer
    // previous photons than that, comparing with each of them takes fewer steps than visiting the
    // pixels.
    const long long window = (2LL * s + 1) * (2LL * s + 1);
    if (static_cast<long long>(m) < window) {
        // Few previous photons against a wide window: look at each of them in file order.
        for (std::size_t i = 0; i < n; ++i) {
            int found = -1;
            for (std::size_t j = 0; j < m && found < 0; ++j) {
                const int dx = std::abs(int{cx[i]} - int{px[j]});
                const int dy = std::abs(int{cy[i]} - int{py[j]});
                if (dx <= s && dy <= s) found = std::max(dx, dy);
            }
            if (found >= 0)
                remnant(found);
            else
                keep(i);
        }
        return;
    }

    // The previous frame by pixel: the first event of each pixel in file order, so that the
    // smallest index around a photon is its first partner.
    const std::size_t plane = static_cast<std::size_t>(lx) * static_cast<std::size_t>(ly);
    std::vector<std::uint64_t>& occupied = frames.occupied_;
    std::vector<std::int32_t>& firstOf = frames.first_;
    // The bitmap must be all zero on entry: new words are added as zero and the loop at the end
    // clears the bits set here. firstOf is not cleared, so its entries mean something only where
    // the bit is set.
    occupied.resize((plane + 63) / 64, 0);
    firstOf.resize(plane);
    const auto pixelOf = [lx](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(lx) + static_cast<std::size_t>(x);
    };
    const auto isSet = [&occupied](std::size_t p) { return (occupied[p >> 6] >> (p & 63)) & 1u; };
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t p = pixelOf(px[j], py[j]);
        // A pixel hit more than once keeps its lowest index, as needed to find the earliest
        // partner.
        if (isSet(p)) continue;
        occupied[p >> 6] |= std::uint64_t{1} << (p & 63);
        firstOf[p] = static_cast<std::int32_t>(j);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const int x = cx[i], y = cy[i];
        // The window is cut at the image edges so that x0 to x1 stays within one row; otherwise
        // pixelOf would run on into the neighbouring row.
        const int x0 = std::max(x - s, 0), x1 = std::min(x + s, lx - 1);
        const int y0 = std::max(y - s, 0), y1 = std::min(y + s, ly - 1);
        std::int32_t first = INT32_MAX;
        int d = 0;
        const int width = x1 - x0 + 1;
        for (int yy = y0; yy <= y1; ++yy) {
            // The row's bits of the window at once: most windows hold no previous photon.
            const std::size_t p0 = pixelOf(x0, yy);
            std::uint64_t bits = ~std::uint64_t{0};
            // Up to 57 pixels, a row of the window touches at most two 64-bit words and is tested
            // in one step; wider rows are tested pixel by pixel.
            if (width <= 57) {
                const std::size_t w = p0 >> 6;
                const unsigned offset = static_cast<unsigned>(p0 & 63);
                bits = occupied[w] >> offset;
                // With offset 60 and width 5, four bits come from this word and the fifth from the
                // next one, shifted up by 4. The next word is read only when the row reaches into
                // it, so the last word of the bitmap is not passed, and offset is then above 0,
                // which keeps the shift below 64.
                if (offset + static_cast<unsigned>(width) > 64) bits |= occupied[w + 1] << (64 - offset);
                bits &= (std::uint64_t{1} << width) - 1;
                if (bits == 0) continue;
            }
            for (int xx = x0; xx <= x1; ++xx) {
                if (width <= 57 && ((bits >> (xx - x0)) & 1u) == 0) continue;
                const std::size_t p = p0 + static_cast<std::size_t>(xx - x0);
                // All rows are searched even after a hit, because a later pixel may hold an
                // earlier event, and that event's distance is the one to count.
                if (isSet(p) && firstOf[p] < first) {
                    first = firstOf[p];
                    d = std::max(std::abs(xx - x), std::abs(yy - y));
                }
            }
        }
        if (first != INT32_MAX)
            remnant(d);
        else
            keep(i);
    }
    // Clears only the bits this call set, so the cost follows the number of previous photons and
    // not the image size. A return added before this loop would leave false partners for the next
    // frame.
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t p = pixelOf(px[j], py[j]);
        occupied[p >> 6] &= ~(std::uint64_t{1} << (p & 63));
    }
}

// ---- channel file ----

BoxTable::BoxTable(int nch, int ncyc)
    : channels(std::max(nch, 0)),
      cycles(std::max(ncyc, 0)),
      codes(static_cast<std::size_t>(channels) * static_cast<std::size_t>(cycles), kBoxAbsent) {}

// Codes that match no case, kBoxAbsent among them when it is below 2, give an empty cell.
std::string BoxCellText(int code, int channel) {
    char text[32] = "";
    if (code == kBoxSelected)
        std::snprintf(text, sizeof text, "%d", channel);
    else if (code == kBoxUnselected)
        std::snprintf(text, sizeof text, "(%d)", channel);
    else if (code == kBoxReplaced)
        std::snprintf(text, sizeof text, "R");
    else if (code >= 2)
        std::snprintf(text, sizeof text, "+%d", code);
    return text;
}

// Writes the channel count, the cycle count, then one code a line in stored order, which is what
// ReadChannelFile expects: 2 channels and 3 cycles make 8 lines.
std::string FormatChannelFile(const BoxTable& table) {
    std::string text = std::to_string(table.channels) + "\n" + std::to_string(table.cycles) + "\n";
    for (const int code : table.codes) text += std::to_string(code) + "\n";
    return text;
}

bool WriteChannelFile(const std::string& path, const BoxTable& table) {
    const std::string text = FormatChannelFile(table);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}

namespace {

// One "%d" of the channel file: blanks and line ends first, then a sign and digits.
bool ReadNumber(std::FILE* file, long long& value) {
    int c = 0;
    do c = std::getc(file);
    while (c != EOF && std::isspace(c));
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(file);
    }
    bool digits = false;
    value = 0;
    for (; c >= '0' && c <= '9'; c = std::getc(file)) {
        digits = true;
        // The cap keeps a long row of digits from overflowing, yet lies far above INT32_MAX, so
        // such a number still fails the caller's range checks.
        value = std::min(value * 10 + (c - '0'), 1LL << 40);
    }
    // The character that ended the number goes back to the stream, so the next call starts with
    // it; a stray letter there makes that call return false.
    if (c != EOF) std::ungetc(c, file);
    if (negative) value = -value;
    return digits;
}

}  // namespace

ChannelFileRead ReadChannelFile(const std::string& path, BoxTable& table) {
    // The caller's table is emptied at once and filled only after every code has been read, so any
    // failure leaves it empty and not half filled.
    table = BoxTable{};
    PhotonFile file(std::fopen(path.c_str(), "rb"));
    if (!file) return ChannelFileRead::kCannotOpen;
    long long nch = 0, ncyc = 0;
    // Each count is held to INT32_MAX before the two are multiplied, so the product fits in long
    // long and can itself be tested.
    if (!ReadNumber(file.get(), nch) || !ReadNumber(file.get(), ncyc) || nch < 1 || ncyc < 1 ||
        nch > INT32_MAX || ncyc > INT32_MAX || nch * ncyc > INT32_MAX)
        return ChannelFileRead::kBadContent;
    const long long boxes = nch * ncyc;
    BoxTable read;
    read.channels = static_cast<int>(nch);
    read.cycles = static_cast<int>(ncyc);
    // The count comes from the file: grow with what is there rather than trust it.
    read.codes.reserve(static_cast<std::size_t>(std::min(boxes, 1LL << 16)));
    for (long long i = 0; i < boxes; ++i) {
        long long code = 0;
        // A missing number, a code below kBoxReplaced or one above the number of boxes refuses the
        // whole file. Text after the last expected code is not looked at.
        if (!ReadNumber(file.get(), code) || code < kBoxReplaced || code > boxes)
            return ChannelFileRead::kBadContent;
        read.codes.push_back(static_cast<int>(code));
    }
    table = std::move(read);
    return ChannelFileRead::kRead;
}

std::string CreateChannelFile(const std::string& directory) {
    // A name is taken by creating the file exclusively, so two dialogs never share one.
    for (int n = 1; n <= 100000; ++n) {
        const std::string name = (directory.empty() ? std::string() : directory + "/") +
                                 "qnw_temp_" + std::to_string(n) + ".tmp";
        // The "x" mode makes fopen fail when the name exists, so the test and the creation are one
        // step. The file is left empty on disk for the caller to fill.
        std::FILE* file = std::fopen(name.c_str(), "wx");
        if (file) {
            if (std::fclose(file) != 0) return "";
            return name;
        }
        // Only a name already in use leads on to the next number. Any other error, such as a
        // directory that cannot be written, would repeat for each name, so the search stops with
        // an empty string.
        if (errno != EEXIST) return "";
    }
    return "";
}

}  // namespace qnw
