#pragma once
// Internal file tables: every image and cube of the program is read and written through an
// entry (internal file number 0..9) of a TFileTable. Each operation returns a KXE code,
// 0 for success; KxeErrorText gives its message.
//
// Threads: a table is locked for the length of every operation, so the owner of a table
// may be inside a read while another thread closes the table's files (an abort). The
// owner's next access then fails with its family's error code. The lock covers one
// operation: callers that share a table between threads and need an assignment and its open
// to stay together (the mask entry of the shared table) keep their own lock around them.
//
// A task run's table is owned instead: one thread (the run's) uses it from KxeClaimTable
// to KxeReleaseTable and takes no lock per call, for a spectrum loop calls the library
// a million times. Another thread only asks for its files to close (KxeRequestClose, or
// KxeCloseFile / KxeCloseAll, which ask): the owner closes them at its next access,
// which then fails as on a closed file, so nothing is ever closed under a call in
// progress. Any other call from another thread while the table is owned fails without
// touching it.

#include "common/data_file_format.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace qnw {

class DataFileStream;

inline constexpr int kFileTableEntries = 10;
inline constexpr int kProbeFileNumber = 9;  // used by the probes of a file's kind
inline constexpr int kMaskFileNumber = 8;   // mask image, in the shared table
inline constexpr int kSlotFileTables = 17;  // one per slot 0..16, besides the shared table

// Codes callers look at by number.
inline constexpr int kKxeDimensionsDisagree = 47;
// Codes of this library beyond the historical list.
inline constexpr int kKxeCloseFailed = 62;         // data held for the file did not reach it
inline constexpr int kKxeLengthDisagrees = 154;    // trailer dimensions do not fit the length

// What an entry describes. Field names follow the data files' own words.
struct TFileEntry {
    int kind = 0;    // 0 after a reset, 2 image, 3 cube
    int format = 0;  // kCurrentFormat or kOldFormat
    int channelFlag = 0;
    std::array<char, kLabelBytes + 1> label{};  // 8 characters and a zero
    int lx = 0;
    int ly = 0;
    int lz = 0;
    int imageWord10 = 0;
    float imageWord11 = 0.0f;
    float imageWord12 = 0.0f;
    int imageWord13 = 0;
    int ix0 = 0;
    int iy0 = 0;
    float headerValue9 = 1.0f;
    int imageWord14 = 1;
    float echelle = 1.0f;
    float p = 793.0f;
    float xlp = 6562.78f;
    float xlneb = 6562.78f;
    float vr0 = 0.0f;
    float corrv = 0.0f;
    float xl1 = 6562.78f;
    float xil = 8.22f;
    float cubeWord17 = 0.0f;
    float cubeWord18 = 283.0f;
    CommentBytes comment{};
    std::string name;           // the data file's path as assigned
    std::int64_t dataBytes = 0;  // byte length of the data area
    bool swapped = false;        // the open file is of the other byte order
    bool open = false;

    // The comment as text (up to its first zero byte).
    std::string CommentText() const;
};

class TFileTable {
public:
    TFileTable();  // the state KxeInitTable gives
    ~TFileTable();
    TFileTable(const TFileTable&) = delete;
    TFileTable& operator=(const TFileTable&) = delete;

private:
    friend struct FileTableAccess;
    struct Slot {
        TFileEntry entry;
        std::unique_ptr<DataFileStream> file;
        std::int64_t limit = 0;  // end of the data area that transfers may touch
        // Bytes of one sequential spectrum when it can be copied straight from or to the
        // file (our byte order, ordered by spectra), else 0. Worked out by the first
        // sequential transfer; whatever changes the entry or its file sets it back to 0.
        std::int64_t directSpectrumBytes = 0;
        // The reader's gate over a whole window: [finiteFrom, finiteTo) of the file holds
        // only finite values while the window's version is finiteVersion. A window is
        // looked over at its second read, so a reader that jumps about never pays for it.
        std::uint64_t finiteVersion = 0;
        bool windowLooked = false;
        std::int64_t finiteFrom = 0, finiteTo = 0;
    };

    mutable std::mutex mutex_;
    // Set from KxeReserveTable to KxeReleaseTable; the owner's id once it has claimed it.
    std::atomic<bool> owned_{false};
    std::atomic<std::thread::id> owner_{};
    std::atomic<bool> closeRequested_{false};
    int lastError_ = 0;
    int lastCause_ = 0;  // the errno behind lastError_, 0 when no system call refused
    int cause_ = 0;      // the errno of the operation under way
    float nullValue_ = 0.0f;
    int currentNumber_ = 0;
    std::array<Slot, kFileTableEntries> slots_;
    VariablesBlock block_;
    std::vector<char> scratch_;
};

// Out values of an open.
struct OpenedDimensions {
    int lx = 0;
    int ly = 0;
    int lz = 0;
    std::string comment;
};

int KxeInitTable(TFileTable& table);
// Describe the file expected in entry n (codes 20 / 30). The name is a path with "/".
int KxeAssign2D(TFileTable& table, int n, const ImageHeader& header, const std::string& comment,
                const std::string& name);
// Cube words 17 and 18 of the entry are kept (header.cubeWord17 is not used here).
int KxeAssign3D(TFileTable& table, int n, const CubeHeader& header, const std::string& comment,
                const std::string& name);
// Opens the assigned file of entry n and reads its parameters (40-47, 151-162 for the
// current format, 99, 170-179, 233 for the old one, 154 when the trailer does not fit
// the file's length). 47: dimensions differ from the assigned ones; the file stays open.
int KxeOpenFile(TFileTable& table, int n, int format, OpenedDimensions* opened = nullptr);
// Creates the assigned file (any file of that name is replaced) in our byte order, with
// its trailer or companion file written at once (50-52, 191-202, 211-219, 232).
int KxeCreateFile(TFileTable& table, int n, int format);
// 60, 61 (delete failed), 62 (buffered data or the close itself failed).
int KxeCloseFile(TFileTable& table, int n, bool deleteFile = false);
// Closes every open entry without deleting; the first failing code, or 0.
int KxeCloseAll(TFileTable& table);

// count values of row y (80-82 / 90-92); count must not exceed lx nor the buffer.
int KxeWrite2D(TFileTable& table, int n, int y, int count, std::span<const float> values,
               bool clampRow = true);
int KxeRead2D(TFileTable& table, int n, int y, int count, std::span<float> values,
              bool clampRow = true);
// count values of the spectrum of pixel (x, y), clamped into the image (100-103 / 110-113);
// count must not exceed lz nor the buffer.
int KxeRead3D(TFileTable& table, int n, int x, int y, int count, std::span<float> values);
int KxeWrite3D(TFileTable& table, int n, int x, int y, int count, std::span<const float> values);
// The next spectrum (lz values) in file order (121, 122 / 131, 132).
int KxeRead3DBlitz(TFileTable& table, int n, std::span<float> values);
int KxeWrite3DBlitz(TFileTable& table, int n, std::span<const float> values);
// The next count spectra (count x lz values, one after the other), as count calls of the
// above would move them but in one call and, once the file is under way, one transfer;
// the first failing code.
int KxeRead3DBlitzSpectra(TFileTable& table, int n, int count, std::span<float> values);
int KxeWrite3DBlitzSpectra(TFileTable& table, int n, int count, std::span<const float> values);
// The next spectrum for a reader that does not change it: `view` is set to the lz values
// inside the library's block when the file's values need no conversion, else to the
// first lz values of scratch, read there as KxeRead3DBlitz reads them. The view is valid
// until the next call on the table. Codes as KxeRead3DBlitz's.
int KxeView3DBlitz(TFileTable& table, int n, std::span<float> scratch,
                   std::span<const float>& view);
// The next count spectra for a reader that does not change them: `view` is set to the
// count x lz values inside the library's block when the file's values need no conversion
// and fit in one block, else to the first count x lz values of scratch, read there as
// KxeRead3DBlitzSpectra reads them. Valid until the next call on the table; codes as
// KxeRead3DBlitzSpectra's.
int KxeView3DBlitzSpectra(TFileTable& table, int n, int count, std::span<float> scratch,
                          std::span<const float>& view);
// Row y for a reader that does not change it, as KxeRead2D reads count values of it:
// `view` is set to them inside the library's block when the file's values need no
// conversion, else to the first count values of scratch, read there. count must not
// exceed lx nor scratch. Rows read in order cost one block read per block; the view is
// valid until the next call on the table. Codes as KxeRead2D's.
int KxeView2D(TFileTable& table, int n, int y, int count, std::span<float> scratch,
              std::span<const float>& view, bool clampRow = true);

// Probes a named file as an image / a cube through entry 9. header holds the values to
// assign on entry (the old format keeps only some of them in its file) and the file's values
// on success; comment (optional) likewise. 241 / 251: entry 9 is busy.
int KxeGet2DParameters(TFileTable& table, int format, const std::string& name,
                       ImageHeader& header, std::string* comment = nullptr);
int KxeGet3DParameters(TFileTable& table, int format, const std::string& name,
                       CubeHeader& header, std::string* comment = nullptr);

std::string KxeErrorText(int code);
// The text of the code an operation on this table has just returned, with the system's
// cause when a system call made it fail: "KXE131 Write 3D : cannot write data (No space
// left on device)". Every error line that shows a failed operation's code takes it here.
std::string KxeErrorText(const TFileTable& table, int code);

// Owned tables. Reserve before the owner's thread starts (from then on other threads no
// longer reach into the table); the thread claims it before its first access and releases
// it after its last (every file closed by then).
void KxeReserveTable(TFileTable& table);
void KxeClaimTable(TFileTable& table);
void KxeReleaseTable(TFileTable& table);
// True when another thread owns the table: its files close at that thread's next access
// (which fails as on a closed file) or when it releases the table. False when the caller
// may close them itself (the table is not owned, or the caller owns it); nothing is asked.
bool KxeRequestClose(TFileTable& table);

// A copy of entry n (false when n is outside 0..9).
bool KxeGetEntry(const TFileTable& table, int n, TFileEntry& entry);
bool KxeIsOpen(const TFileTable& table, int n);
int KxeLastError(const TFileTable& table);
// The errno behind the last failure, 0 when no system call refused (a wrong header, a
// file shorter than its dimensions).
int KxeLastSystemError(const TFileTable& table);

// The program's tables, for main-thread callers: slots 0..16 and the shared one. The
// operations above never use these; a task run may own a table of its own.
TFileTable& FileTableForSlot(int slot);
TFileTable& SharedFileTable();

}  // namespace qnw
