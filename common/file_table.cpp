/*
 * Keeps a table of numbered entries, each tying a file name and header values to an open data
 * file, and moves rows and spectra of floats between callers and those files. An entry is assigned
 * first, then opened or created, then read or written, then closed. The entry points take a Guard,
 * run one FileTableAccess operation and pass its code through Fail, which keeps the last failure
 * and its errno. Sequential transfers start at the stream's current position: the first spectrum
 * goes through Blitz with full checks, which notes a direct byte size that later calls use as a
 * shortcut. Every transfer is bounded by the slot's limit, the end of the data area. A table is
 * shared under its mutex, or reserved for one thread that then works without the lock.
 */
#include "common/file_table.h"

#include "common/data_file_stream.h"
#include "common/parameter_set.h"
#include "common/usable_value.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <unistd.h>

namespace qnw {

// The comment is a fixed field that need not hold a terminating zero: the text ends at the first
// zero byte, or at the end of the field when it is full.
std::string TFileEntry::CommentText() const {
    const auto end = std::find(comment.begin(), comment.end(), '\0');
    return std::string(comment.begin(), end);
}

namespace {

bool ValidNumber(int n) { return n >= 0 && n < kFileTableEntries; }

// Puts back the starting header values only. The name, the comment, the byte order and the open
// flag are left as they are, so a caller that needs those changed does it itself, as Init does
// with the open flag.
void ResetEntry(TFileEntry& e) {
    e.kind = 0;
    e.format = 0;
    e.lx = e.ly = e.lz = 0;
    e.imageWord10 = 0;
    e.imageWord11 = 0.0f;
    e.imageWord12 = 0.0f;
    e.imageWord13 = 0;
    e.ix0 = e.iy0 = 0;
    e.headerValue9 = 1.0f;
    e.imageWord14 = 1;
    e.echelle = 1.0f;
    e.p = 793.0f;
    e.xlp = 6562.78f;
    e.xlneb = 6562.78f;
    e.vr0 = 0.0f;
    e.corrv = 0.0f;
    e.xl1 = 6562.78f;
    e.xil = 8.22f;
    e.cubeWord17 = 0.0f;
    e.cubeWord18 = 283.0f;
    e.dataBytes = 0;
    e.channelFlag = 0;
    e.label.fill(' ');
    e.label[kLabelBytes] = '\0';
}

// Clears the whole field first, so that no tail of a longer earlier comment goes into the file
// with a shorter one. Text longer than the field is cut without a closing zero, which CommentText
// allows for.
void CopyComment(CommentBytes& to, const std::string& text) {
    to.fill('\0');
    std::memcpy(to.data(), text.data(), std::min<std::size_t>(text.size(), to.size()));
}

// The upper bound is applied before the lower one, so that an empty range gives 0 and not -1: with
// v = 5 and size = 0, v becomes -1 and then 0. The result can therefore still lie outside an empty
// range, and callers check it against their own limits afterwards.
std::int64_t ClampIndex(std::int64_t v, std::int64_t size) {
    if (v >= size) v = size - 1;
    if (v < 0) v = 0;
    return v;
}

// RAII for the C stdio companion files.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using CFile = std::unique_ptr<std::FILE, FileCloser>;

// The last buffered bytes of a written file may fail only at fclose, so its result has to be seen;
// the deleter would drop it. The pointer is released first, or the deleter would close the same
// file a second time.
bool CloseCFile(CFile& f) {
    std::FILE* raw = f.release();
    return raw && std::fclose(raw) == 0;
}

// One line of a companion: the whole line (its line feed included), so that a number is
// read whatever the number of its digits, and its first 127 bytes as the fixed record the
// comment is taken from.
struct CompanionLine {
    // The fixed record: ReadLine fills at most 127 bytes, so the last one stays zero. data() and
    // size() speak of this record and not of the text, so a copy of size() bytes takes 128 bytes
    // and the field that receives it must have room for them.
    std::array<char, 128> bytes{};
    std::string text;
    const char* data() const { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }
};

// A line longer than this is no companion's: its rest is skipped, not kept.
constexpr std::size_t kMaxCompanionLine = std::size_t{1} << 20;

// Returns false only when nothing could be read before the end. An empty line still holds its line
// feed and counts as a line, and so does a last line without one. A line over the limit is read
// through to its line feed, so that the next call starts at the next line.
bool ReadLine(std::FILE* f, CompanionLine& line) {
    line.bytes.fill('\0');
    line.text.clear();
    // c is an int so that EOF stays distinct from a data byte of value 0xFF.
    for (int c; (c = std::getc(f)) != EOF;) {
        if (line.text.size() < kMaxCompanionLine) line.text.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    if (line.text.empty()) return false;
    std::memcpy(line.bytes.data(), line.text.data(), std::min(line.text.size(), line.bytes.size() - 1));
    return true;
}

// Numbers are scanned in the whole line and not in the 128-byte record, which could cut a number
// in two at its end.
std::string_view LineText(const CompanionLine& line) { return line.text; }

// The low byte goes first whatever the host's order, and the unsigned type makes the shift well
// defined for negative values: -2 is 0xFFFE and is stored as FE FF.
void PutInt16(std::int16_t v, char* p) {
    const auto u = static_cast<std::uint16_t>(v);
    p[0] = static_cast<char>(u & 0xFF);
    p[1] = static_cast<char>(u >> 8);
}

// Reads through unsigned char, because a signed low byte would spread its sign over the high one:
// FE FF gives 0xFE | 0xFF00 = 0xFFFE, which is -2 again.
std::int16_t GetInt16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(u[0] | (u[1] << 8)));
}

// A corner of a companion file (counted from 1) as the entry holds it (from 0); the
// lowest int has no predecessor and stays where it is.
int ZeroBasedCorner(int fromOne) {
    return fromOne == std::numeric_limits<int>::min() ? fromOne : fromOne - 1;
}

// Which 16-bit conversion a transfer uses depends on the call and not on the file: Row uses
// ImageRow, Spectrum uses CubeSpectrum and Blitz uses Sequential. Writing tells all three apart;
// reading treats Sequential like CubeSpectrum, so there are two decoders for three encoders.
enum class OldConversion { ImageRow, CubeSpectrum, Sequential };

std::int16_t ToOld(float v, OldConversion how) {
    switch (how) {
        case OldConversion::ImageRow: return OldImageValueFromFloat(v);
        case OldConversion::CubeSpectrum: return OldCubeValueFromFloat(v);
        case OldConversion::Sequential: return OldSequentialValueFromFloat(v);
    }
    return 0;
}

float FromOld(std::int16_t v, OldConversion how) {
    return how == OldConversion::ImageRow ? OldImageValueToFloat(v) : OldCubeValueToFloat(v);
}

}  // namespace

// Everything that touches a table's private state; every entry point takes the lock.
struct FileTableAccess {
    using Slot = TFileTable::Slot;

    // Every entry point holds one for its length. A table nobody owns is locked; its
    // owner goes through with three loads and closes the files another thread asked it
    // to close first; any other thread is turned away (Foreign) without touching it.
    class Guard {
    public:
        // The acquire load pairs with the release stores in Reserve and Release: a thread that
        // finds the table unowned after a Release also sees the files closed and the slots
        // emptied. The owner leaves the constructor with neither lock nor foreign mark.
        explicit Guard(const TFileTable& t) {
            if (!t.owned_.load(std::memory_order_acquire)) {
                lock_ = std::unique_lock<std::mutex>(t.mutex_);
            } else if (t.owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
                foreign_ = true;
            }
        }
        // As above, and a pending request to close is served before the operation.
        explicit Guard(TFileTable& t) : Guard(static_cast<const TFileTable&>(t)) {
            // The plain load keeps the usual case free of an atomic exchange. The exchange then
            // clears the flag, so one request closes the files once. The close results are dropped
            // here, since they do not belong to the operation that is about to run.
            if (!foreign_ && t.closeRequested_.load(std::memory_order_acquire) &&
                t.closeRequested_.exchange(false, std::memory_order_acq_rel)) {
                CloseAll(t);
                t.cause_ = 0;  // the files were closed for an abort, not for this call
            }
        }
        // Has to be asked before anything else: a foreign guard holds no lock, so reading or
        // writing the table behind it would race with the owner.
        bool Foreign() const { return foreign_; }

    private:
        std::unique_lock<std::mutex> lock_;
        bool foreign_ = false;
    };

    // The owner is emptied before owned_ is published, so a thread that sees the table as owned
    // does not take an old owner for the present one. Until Claim, every thread is turned away,
    // since the empty id belongs to no running thread. The mutex is not taken, so no other
    // operation may be under way on the table.
    static void Reserve(TFileTable& t) {
        t.owner_.store(std::thread::id{}, std::memory_order_relaxed);
        t.owned_.store(true, std::memory_order_release);
    }
    // Must run on the thread that is to own the table. Relaxed order is enough, because a thread
    // compares the value only with its own id: whatever another thread finds here, empty or the
    // owner's id, differs from its own.
    static void Claim(TFileTable& t) { t.owner_.store(std::this_thread::get_id(), std::memory_order_relaxed); }
    // Does nothing unless the calling thread is the owner. A pending request is dropped because
    // the close below fulfils it, and owned_ is cleared last, so that the next thread to use the
    // mutex finds the files closed. Codes of failed closes are lost here, so an owner that needs
    // them calls KxeCloseAll first.
    static void Release(TFileTable& t) {
        if (!t.owned_.load(std::memory_order_relaxed) ||
            t.owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
            return;
        t.closeRequested_.store(false, std::memory_order_relaxed);
        CloseAll(t);
        t.cause_ = 0;
        t.owner_.store(std::thread::id{}, std::memory_order_relaxed);
        t.owned_.store(false, std::memory_order_release);
    }
    // False means nothing was asked: the table has no owner, or the caller is the owner and can
    // close the files itself. True means only that the flag is set. The owner acts on it at its
    // next operation on the non-const table, or in Release, and until then the files stay open.
    static bool RequestClose(TFileTable& t) {
        if (!t.owned_.load(std::memory_order_acquire)) return false;
        if (t.owner_.load(std::memory_order_relaxed) == std::this_thread::get_id()) return false;
        t.closeRequested_.store(true, std::memory_order_release);
        return true;
    }

    // Values of the file can be copied as they stand on a host of the file's byte order.
    static bool NeedsSwap(const TFileEntry& e) {
        // The entry's flag is relative to little-endian order and not to the host. On a
        // little-endian host swapped = true gives true == true, so values are swapped; on a
        // big-endian host the same file gives true == false and is copied as it stands.
        return e.swapped == (std::endian::native == std::endian::little);
    }

    // Every entry point returns through here: a failure keeps its code and the system's
    // cause noted on the way, and the next operation starts without one.
    static int Fail(TFileTable& t, int code) {
        // A success leaves the last error alone, so it names the last failure and not the last
        // call. The cause is cleared either way; otherwise an errno noted on a path that ended
        // well would be attached to a later failure.
        if (code != 0) {
            t.lastError_ = code;
            t.lastCause_ = t.cause_;
        }
        t.cause_ = 0;
        return code;
    }
    // The errno of a system call that failed: the first one of an operation is its cause.
    static void Cause(TFileTable& t, int error) {
        if (t.cause_ == 0) t.cause_ = error;
    }
    // `result` for a failure whose cause is errno, or the entry's lost write or failed read.
    template <typename R>
    static R SystemFailed(TFileTable& t, R result) {
        // errno is read while the return expression is evaluated, before the destructors of the
        // caller's locals run. A companion file closed by its deleter therefore cannot replace the
        // error being reported.
        Cause(t, errno);
        return result;
    }
    template <typename R>
    static R WriteFailed(TFileTable& t, const Slot& s, R result) {
        Cause(t, s.file->WriteError());
        return result;
    }
    template <typename R>
    static R ReadFailed(TFileTable& t, const Slot& s, R result) {
        Cause(t, s.file->ReadError());
        return result;
    }

    // Also serves a table that is already in use: open files are closed first, their results
    // dropped. The owner, the last error, and each entry's name and comment are not touched.
    static void Init(TFileTable& t) {
        for (auto& s : t.slots_) {
            if (s.file) s.file->Close();
            s.file.reset();
            s.directSpectrumBytes = 0;
            ForgetFinite(s);
            s.entry.open = false;
            ResetEntry(s.entry);
        }
        t.nullValue_ = kNullValue;
    }

    static void ReplaceEntryAssignment(TFileEntry& e, const std::string& comment,
                                       const std::string& name) {
        CopyComment(e.comment, comment);
        e.name = name;
    }

    // Only fills the entry; no file is touched. The dimensions stay there until Open compares them
    // with the file's, or Create writes them into a new one.
    static int Assign2D(TFileTable& t, int n, const ImageHeader& h, const std::string& comment,
                        const std::string& name) {
        if (!ValidNumber(n)) return 20;
        t.currentNumber_ = n;
        // The direct size was worked out for the old dimensions. Left in place, it would let the
        // next sequential call on a file that is still open skip the checks against the new ones.
        t.slots_[n].directSpectrumBytes = 0;
        TFileEntry& e = t.slots_[n].entry;
        e.kind = kImageKind;
        e.lx = h.lx;
        e.ly = h.ly;
        e.lz = 1;
        e.imageWord10 = h.imageWord10;
        e.imageWord11 = h.imageWord11;
        e.imageWord12 = h.imageWord12;
        e.imageWord13 = h.imageWord13;
        e.echelle = h.echelle;
        e.ix0 = h.ix0;
        e.iy0 = h.iy0;
        e.headerValue9 = h.headerValue9;
        e.imageWord14 = h.imageWord14;
        ReplaceEntryAssignment(e, comment, name);
        return 0;
    }

    static int Assign3D(TFileTable& t, int n, const CubeHeader& h, const std::string& comment,
                        const std::string& name) {
        if (!ValidNumber(n)) return 30;
        t.currentNumber_ = n;
        // Cleared for the same reason as in Assign2D: the depth is about to change, and the size
        // of a direct transfer depends on it.
        t.slots_[n].directSpectrumBytes = 0;
        TFileEntry& e = t.slots_[n].entry;
        e.kind = kCubeKind;
        e.channelFlag = h.channelFlag;
        e.lx = h.lx;
        e.ly = h.ly;
        e.lz = h.lz;
        e.echelle = h.echelle;
        e.ix0 = h.ix0;
        e.iy0 = h.iy0;
        e.headerValue9 = h.headerValue9;
        e.p = h.p;
        e.xlp = h.xlp;
        e.xlneb = h.xlneb;
        e.vr0 = h.vr0;
        e.corrv = h.corrv;
        e.xl1 = h.xl1;
        e.xil = h.xil;
        ReplaceEntryAssignment(e, comment, name);
        return 0;
    }

    // The largest number stands for no window looked at, and the empty range makes WindowFinite
    // answer no. It is needed whenever a slot's stream changes, because a new stream's window
    // version could equal the one remembered from the old stream.
    static void ForgetFinite(Slot& s) {
        s.finiteVersion = std::numeric_limits<std::uint64_t>::max();
        s.windowLooked = false;
        s.finiteFrom = s.finiteTo = 0;
    }

    // Whether the bytes at file offset `at` (the values just read or viewed there) lie in
    // the part of the window already found to need no gate (finite, every null spelled
    // kNullValue). The first read from a new window
    // answers no and passes its own values through the gate; the second looks the window
    // over once, from the first value on the grid of `at` to the end of the data area.
    static bool WindowFinite(Slot& s, std::int64_t at, std::int64_t bytes) {
        const DataFileStream& f = *s.file;
        // A window seen for the first time is only noted. A reader that jumps about and takes one
        // spectrum per window therefore does not pay for a scan of the whole block.
        if (f.WindowVersion() != s.finiteVersion) {
            s.finiteVersion = f.WindowVersion();
            s.windowLooked = false;
            s.finiteFrom = s.finiteTo = 0;
            return false;
        }
        if (!s.windowLooked) {
            // Marked before the scan, so that each window is looked over at most once. The answer
            // is for the whole window: a single value that needs the gate leaves the range empty,
            // and all further reads from this window are gated.
            s.windowLooked = true;
            const std::span<const char> held = f.WindowBytes();
            const std::int64_t start = f.WindowStart();
            // The first offset in the window that lies a whole number of floats from at. With
            // start = 4096 and at = 4106 the distance is 10, the remainder 2, and the scan begins
            // at 4098. Adding 4 before the second remainder keeps the result within 0 to 3 when at
            // lies before start: -6 gives -2, then 2.
            const std::int64_t from = start + ((at - start) % 4 + 4) % 4;
            // Ends at the data area, so that trailer bytes in the same window are not judged as
            // floats.
            const std::int64_t end = std::min(start + static_cast<std::int64_t>(held.size()), s.limit);
            const char* p = held.data() + (from - start);
            // The bytes may be looked at as floats only where they are aligned for them; at any
            // other address the range stays empty and the values go through the gate.
            if (end - from >= 4 && reinterpret_cast<std::uintptr_t>(p) % alignof(float) == 0 &&
                AllAsGated(std::span<const float>(reinterpret_cast<const float*>(p),
                                                 static_cast<std::size_t>(end - from) / 4))) {
                s.finiteFrom = from;
                // Rounded down to whole values: 4099 bytes hold 1024 floats, so the range ends
                // 4096 bytes after its start.
                s.finiteTo = from + (end - from) / 4 * 4;
            }
        }
        // The whole transfer has to lie in the range; one that reaches past either end is gated in
        // full.
        return at >= s.finiteFrom && at + bytes <= s.finiteTo;
    }

    // Closes the entry's file; false when data or the close itself failed.
    static bool Detach(TFileTable& t, Slot& s) {
        bool ok = true;
        s.directSpectrumBytes = 0;
        ForgetFinite(s);
        if (s.file) ok = s.file->Close();
        // The error is taken from the stream, so this must come before the reset that destroys it.
        // The slot is emptied even when the close failed, while the entry keeps its name and
        // header, so that the file can be opened again.
        if (!ok) Cause(t, s.file->WriteError());
        s.file.reset();
        s.entry.open = false;
        return ok;
    }

    // Takes over the stream. The slot's earlier one must have gone through Detach, because
    // replacing it here would drop the result of its close.
    static void Attach(Slot& s, std::unique_ptr<DataFileStream> file) {
        s.directSpectrumBytes = 0;
        ForgetFinite(s);
        s.file = std::move(file);
        s.entry.open = true;
    }

    // ---- parameters of the current format ----------------------------------------------

    static int ReadVariables(TFileTable& t, Slot& s) {
        TFileEntry& e = s.entry;
        // Open sets dataBytes to the file length less the trailer, so a file shorter than a
        // trailer gives a negative value and is refused before any seek.
        if (e.dataBytes < 0 || !s.file->Seek(e.dataBytes)) return 151;
        std::array<char, kVariablesBytes> bytes{};
        if (s.file->Read(bytes) < 0) return ReadFailed(t, s, 152);
        VariablesBlock block = VariablesBlock::FromBytes(bytes);
        e.swapped = false;
        // The byte order is found from the first word: if it is no known dimension code as read,
        // all words are swapped. A code unknown in both orders needs no test of its own, since it
        // matches neither kind below and ends as 153.
        if (!IsKnownDimensionCode(block.Int(0))) {
            block.SwapAll();
            e.swapped = true;
        }
        t.block_ = block;
        const std::int32_t code = block.Int(0);
        // The kind comes from the assignment and not from the file, and it decides what the words
        // mean: word 10 is the integer imageWord10 in an image and the float xl1 in a cube.
        // Reading before the code has been checked against the kind would fill the entry with
        // wrong values.
        if (e.kind == kImageKind) {
            if (code != kImageKind) return 153;
            e.imageWord10 = block.Int(10);
            e.imageWord11 = block.Float(11);
            e.imageWord12 = block.Float(12);
            e.imageWord13 = block.Int(13);
            e.imageWord14 = block.Int(14);
        } else if (e.kind == kCubeKind) {
            if (code != kCubeKind && code != kChannelOrderedCubeCode) return 153;
            e.channelFlag = code == kChannelOrderedCubeCode ? 1 : 0;
            e.xl1 = block.Float(10);
            e.xil = block.Float(11);
            e.vr0 = block.Float(12);
            e.corrv = block.Float(13);
            e.p = block.Float(14);
            e.xlp = block.Float(15);
            e.xlneb = block.Float(16);
            e.cubeWord17 = block.Float(17);
            e.cubeWord18 = block.Float(18);
        } else {
            return 153;
        }
        for (int i = 0; i < 2; ++i) {
            const std::uint32_t w = block.words[1 + i];
            // Words 1 and 2 hold four characters each, the lowest byte first: the word 0x44434241
            // becomes "ABCD". WriteVariables packs them the same way.
            for (int b = 0; b < 4; ++b) e.label[4 * i + b] = static_cast<char>((w >> (8 * b)) & 0xFF);
        }
        e.label[kLabelBytes] = '\0';
        e.lx = block.Int(3);
        e.ly = block.Int(4);
        e.lz = block.Int(5);
        e.echelle = block.Float(6);
        e.ix0 = block.Int(7);
        e.iy0 = block.Int(8);
        e.headerValue9 = block.Float(9);
        // The trailer sits at the end of the file whatever it says; dimensions that do not
        // fill the data area exactly would make rows read the trailer, or writes overwrite it.
        if (e.lx < 1 || e.ly < 1 || e.lz < 1) return kKxeLengthDisagrees;
        const std::int64_t pixels = static_cast<std::int64_t>(e.lx) * e.ly;
        // Dividing first keeps the product from overflowing; the second test then catches a
        // remainder. For 512 x 512 x 64 values, 262144 pixels are compared with 67108864 / 4 / 64
        // = 262144. With four bytes more in the data area the division still gives 262144, but
        // 67108864 is not 67108868.
        if (pixels > e.dataBytes / 4 / e.lz || pixels * e.lz * 4 != e.dataBytes)
            return kKxeLengthDisagrees;
        // Set only after the dimensions proved to fill the data area, because every later transfer
        // trusts this bound.
        s.limit = e.dataBytes;
        return 0;
    }

    static int ReadComment(TFileTable& t, Slot& s) {
        // Reads on from where ReadVariables stopped, so it must be called straight after it. The
        // seek to 0 that follows puts the stream at the first value, where sequential reading
        // begins.
        if (s.file->Read(s.entry.comment) < 0) return ReadFailed(t, s, 162);
        if (!s.file->Seek(0)) return 161;
        return 0;
    }

    // Writes the trailer at its final place before any data exists, so the data area is fixed from
    // the start. The entry must already hold valid dimensions from an assignment.
    static int WriteVariables(TFileTable& t, Slot& s) {
        TFileEntry& e = s.entry;
        // A new file starts clean: our byte order, blank label, and no words carried over
        // from whatever this entry or table read before.
        VariablesBlock block;
        if (e.kind == kImageKind) {
            e.lz = 1;
            block.SetInt(0, kImageKind);
            block.SetInt(10, e.imageWord10);
            block.SetFloat(11, e.imageWord11);
            block.SetFloat(12, e.imageWord12);
            block.SetInt(13, e.imageWord13);
            block.SetInt(14, e.imageWord14);
        } else {
            block.SetInt(0, e.channelFlag ? kChannelOrderedCubeCode : kCubeKind);
            block.SetFloat(10, e.xl1);
            block.SetFloat(11, e.xil);
            block.SetFloat(12, e.vr0);
            block.SetFloat(13, e.corrv);
            block.SetFloat(14, e.p);
            block.SetFloat(15, e.xlp);
            block.SetFloat(16, e.xlneb);
            block.SetFloat(17, e.cubeWord17);
            block.SetFloat(18, e.cubeWord18);
        }
        for (int i = 0; i < 2; ++i) {
            std::uint32_t w = 0;
            for (int b = 0; b < 4; ++b)
                w |= static_cast<std::uint32_t>(static_cast<unsigned char>(e.label[4 * i + b])) << (8 * b);
            block.words[1 + i] = w;
        }
        block.SetInt(3, e.lx);
        block.SetInt(4, e.ly);
        block.SetInt(5, e.lz);
        block.SetFloat(6, e.echelle);
        block.SetInt(7, e.ix0);
        block.SetInt(8, e.iy0);
        block.SetFloat(9, e.headerValue9);
        t.block_ = block;

        // Sizes whose byte count no file offset holds are refused like those below 1.
        if (e.lx < 1 || e.ly < 1 || e.lz < 1 || !DataByteCount(e.lx, e.ly, e.lz, 4, e.dataBytes))
            return 191;
        s.limit = e.dataBytes;
        if (!s.file->Seek(e.dataBytes)) return 191;
        std::array<char, kVariablesBytes> bytes{};
        block.ToBytes(bytes);
        if (!s.file->Write(bytes)) return WriteFailed(t, s, 192);
        // The flush makes a trailer that cannot be written show up here, with its own code, and
        // not at some later transfer or at the close. The seek to 0 then lets sequential writing
        // begin with the first spectrum.
        if (!s.file->Write(e.comment) || !s.file->Flush()) return WriteFailed(t, s, 202);
        if (!s.file->Seek(0)) return 201;
        return 0;
    }

    // ---- parameters of the old format ------------------------------------------------------

    static int ReadOldParameterFile(TFileTable& t, Slot& s) {
        // The old format keeps its parameters in a text companion beside the data. An image's has
        // the dimensions, then a comment and a line of numbers that may both be missing; a cube's
        // has five lines that must all be there, and the codes 175 to 179 tell which one failed.
        TFileEntry& e = s.entry;
        const bool cube = e.kind == kCubeKind;
        const int kind = cube ? kCubeKind : kImageKind;
        CFile f(std::fopen(CompanionFileName(e.name, kind).c_str(), "rb"));
        // Files written elsewhere name the companion from the first dot of the file name
        // (obs.ha.NQ3 beside obs.%%3).
        if (!f) f.reset(std::fopen(FirstDotCompanionFileName(e.name, kind).c_str(), "rb"));
        if (!f) return SystemFailed(t, 233);
        CompanionLine line;
        if (!cube) {
            int lx = 0, ly = 0;
            if (!ReadLine(f.get(), line)) return 171;
            RecordScanner r1(LineText(line));
            if (!r1.Int(lx) || !r1.Int(ly) || lx < 1 || ly < 1) return 171;
            e.lx = lx;
            e.ly = ly;
            e.lz = 1;
            if (ReadLine(f.get(), line)) {
                // Copies the fixed record with its zero padding, so that nothing of the assigned
                // comment remains behind a short line.
                std::memcpy(e.comment.data(), line.data(), line.size());
            } else {
                CopyComment(e.comment, " ");
            }
            int v[12] = {};
            int got = 0;
            if (ReadLine(f.get(), line)) {
                RecordScanner r3(LineText(line));
                while (got < 12 && r3.Int(v[got])) ++got;
            }
            // v[7] is the highest value used, so with fewer than eight numbers the line is ignored
            // as a whole. The corners then become 0, and the other words stay as they were
            // assigned.
            if (got >= 8) {
                e.imageWord11 = static_cast<float>(v[0]);
                e.imageWord12 = static_cast<float>(v[1]);
                e.imageWord14 = v[2];
                e.imageWord10 = v[3];
                e.headerValue9 = static_cast<float>(v[5]);
                e.ix0 = ZeroBasedCorner(v[6]);
                e.iy0 = ZeroBasedCorner(v[7]);
            } else {
                e.ix0 = 0;
                e.iy0 = 0;
            }
        } else {
            int v[7] = {};
            if (!ReadLine(f.get(), line)) return 175;
            RecordScanner r1(LineText(line));
            for (int& x : v)
                if (!r1.Int(x)) return 175;
            if (v[3] < 1 || v[5] < 1 || v[6] < 1) return 175;
            // Every offset into the data is taken within its byte count: it must be one.
            std::int64_t bytes = 0;
            // Only this last product can overflow: two ints multiply to less than 2^62, and twice
            // an int stays below 2^33, both well inside 64 bits. The result serves just for the
            // check; the limit is worked out again below.
            if (__builtin_mul_overflow(std::int64_t{v[3]} * v[5], std::int64_t{v[6]} * 2, &bytes))
                return 175;
            float g[6] = {};
            if (!ReadLine(f.get(), line)) return 176;
            RecordScanner r2(LineText(line));
            // All five numbers must be readable, although only the fifth is used, as xl1.
            for (int i = 0; i < 5; ++i)
                if (!r2.Float(g[i])) return 176;
            if (!ReadLine(f.get(), line)) return 177;
            // Copied because the buffer is used again for the two lines that follow. The fourth
            // line must be present, but its text is not looked at.
            CompanionLine commentLine = line;
            if (!ReadLine(f.get(), line)) return 178;
            float corrv = 0.0f;
            if (!ReadLine(f.get(), line)) return 179;
            RecordScanner r5(LineText(line));
            if (!r5.Float(corrv)) return 179;
            // The entry changes only after all five lines were read, so a damaged cube companion
            // leaves the assigned values in place.
            e.lx = v[3];
            e.ly = v[5];
            e.lz = v[6];
            e.xl1 = g[4];
            std::memcpy(e.comment.data(), commentLine.data(), commentLine.size());
            e.corrv = corrv;
        }
        if (!CloseCFile(f)) return SystemFailed(t, 170);
        // The old format has no trailer: the data area is the whole file, two bytes a value. For
        // an image the product stays below 2^63 even with the largest dimensions.
        s.limit = static_cast<std::int64_t>(e.lx) * e.ly * e.lz * 2;
        // A companion of another file (an image's beside a cube of the same stem) must not
        // make the data be read with its dimensions: the data's length has to match.
        if (s.file->Length() != s.limit) return 154;
        s.file->Seek(0);
        return 0;
    }

    static int WriteOldParameterFile(TFileTable& t, Slot& s) {
        TFileEntry& e = s.entry;
        const bool cube = e.kind == kCubeKind;
        if (!cube) e.lz = 1;
        // Sizes whose byte count no file offset holds make no file.
        std::int64_t limit = 0;
        if (!DataByteCount(std::max(e.lx, 0), std::max(e.ly, 0), std::max(e.lz, 0), 2, limit))
            return 232;
        const std::string companion = CompanionFileName(e.name, cube ? kCubeKind : kImageKind);
        // Removing the old companion makes the fopen below create a new file instead of emptying
        // the old one in place, so another hard link to it keeps its contents. A companion that is
        // not there is no error.
        if (::unlink(companion.c_str()) != 0 && errno != ENOENT) return SystemFailed(t, 232);
        CFile f(std::fopen(companion.c_str(), "wb"));
        if (!f) return SystemFailed(t, 232);
        // Tells only whether stdio took the record, which may still sit in its buffer; the checked
        // close further down reports what fails after that.
        auto put = [&](const std::string& rec) {
            return std::fwrite(rec.data(), 1, rec.size(), f.get()) == rec.size();
        };
        if (!cube) {
            const auto records = ImageCompanionRecords(e.lx, e.ly, e.imageWord11, e.imageWord12,
                                                       e.ix0, e.iy0, e.comment);
            // The code carries the record at fault, 211 for the first up to 214 for the fourth. A
            // failed close counts as the last record, and the cube branch does the same with 215
            // to 219.
            for (int i = 0; i < 4; ++i)
                if (!put(records[i])) return SystemFailed(t, 211 + i);
            if (!CloseCFile(f)) return SystemFailed(t, 214);
        } else {
            const auto records = CubeCompanionRecords(e.lx, e.ly, e.lz, e.p, e.xlp, e.xl1,
                                                      e.cubeWord17, e.corrv, e.comment);
            for (int i = 0; i < 5; ++i)
                if (!put(records[i])) return SystemFailed(t, 215 + i);
            if (!CloseCFile(f)) return SystemFailed(t, 219);
        }
        // dataBytes gives the place of a trailer, which this format does not have. Transfers are
        // bounded by the slot's limit instead.
        e.dataBytes = 0;
        s.limit = limit;
        return 0;
    }

    // ---- open, create, close ---------------------------------------------------------------

    static int Open(TFileTable& t, int n, int format, OpenedDimensions* out) {
        if (!ValidNumber(n)) return 40;
        t.currentNumber_ = n;
        Slot& s = t.slots_[n];
        TFileEntry& e = s.entry;
        e.format = format;
        // The earlier file is closed first. If its data or its close failed, the call stops with
        // that code, because going on would hide the loss. The slot is empty by then, so a second
        // call can open the new file.
        if (s.file && !Detach(t, s)) return kKxeCloseFailed;
        // Kept aside because the parameter readers overwrite the entry's dimensions with the
        // file's, and the comparison at the end needs both.
        const int assignedLx = e.lx, assignedLy = e.ly, assignedLz = e.lz;
        if (out) {
            out->lx = assignedLx;
            out->ly = assignedLy;
            out->lz = assignedLz;
        }
        if (format != kCurrentFormat && format != kOldFormat) return 41;
        auto file = DataFileStream::OpenExisting(e.name);
        if (!file) return SystemFailed(t, 41);
        const std::int64_t length = file->Length();
        // Nothing is attached yet, so an empty file is let go on return and the slot stays free.
        if (length < 1) return 42;
        e.dataBytes = length - kTrailerBytes;
        Attach(s, std::move(file));
        // With a limit of 0 any transfer of at least one value is refused. This matters when
        // ReadVariables fails, because the file stays attached to the slot until it is closed or
        // opened anew.
        s.limit = 0;
        if (format == kCurrentFormat) {
            if (const int r = ReadVariables(t, s)) return r;
            if (const int r = ReadComment(t, s)) return r;
        } else {
            if (const int r = ReadOldParameterFile(t, s)) return r;
        }
        if (out) {
            out->comment = e.CommentText();
            out->lx = e.lx;
            out->ly = e.ly;
            out->lz = e.lz;
        }
        // Not a plain failure: the file is open and usable, and the entry holds the dimensions
        // found in it. The probes depend on this, since they open files whose size they do not
        // know.
        if (e.lx != assignedLx || e.ly != assignedLy || e.lz != assignedLz)
            return kKxeDimensionsDisagree;
        return 0;
    }

    static int Create(TFileTable& t, int n, int format) {
        if (!ValidNumber(n)) return 50;
        t.currentNumber_ = n;
        Slot& s = t.slots_[n];
        TFileEntry& e = s.entry;
        e.format = format;
        if (s.file && !Detach(t, s)) return kKxeCloseFailed;
        if (format != kCurrentFormat && format != kOldFormat) return 52;
        // The old name is removed rather than its file emptied, so whoever still has the old file
        // open keeps its bytes. This comes after the format check, so that a call with an unknown
        // format deletes nothing.
        if (::unlink(e.name.c_str()) != 0 && errno != ENOENT) return SystemFailed(t, 51);
        auto file = DataFileStream::Create(e.name);
        if (!file) return SystemFailed(t, 52);
        Attach(s, std::move(file));
        // The entry may have read a swapped file before. A new one starts in unswapped order, and
        // the flag has to say so before the first value is written, because NeedsSwap decides from
        // it.
        e.swapped = false;
        e.label.fill(' ');
        e.label[kLabelBytes] = '\0';
        s.limit = 0;
        // If the parameters cannot be written, the new file stays attached and on the disk. The
        // caller still has to close it, and can have the data file deleted in the same call.
        return format == kCurrentFormat ? WriteVariables(t, s) : WriteOldParameterFile(t, s);
    }

    static int Close(TFileTable& t, int n, bool deleteFile) {
        if (!ValidNumber(n)) return 60;
        t.currentNumber_ = n;
        Slot& s = t.slots_[n];
        // An entry without an open file counts as closed. Nothing is deleted then, even when
        // deletion was asked for.
        if (!s.file) return 0;
        const bool ok = Detach(t, s);
        // Once the file is gone a failed close no longer matters, so a successful unlink returns
        // 0. The name removed is the one the entry holds now, so the entry must not be assigned
        // another name between opening and deleting.
        if (deleteFile) {
            if (::unlink(s.entry.name.c_str()) == 0) return 0;
            Cause(t, errno);
            return 61;
        }
        return ok ? 0 : kKxeCloseFailed;
    }

    // Goes on after a failure so that no file is left open because of another, and returns the
    // first code met.
    static int CloseAll(TFileTable& t) {
        int first = 0;
        for (int n = 0; n < kFileTableEntries; ++n) {
            if (!t.slots_[n].file) continue;
            const int r = Close(t, n, false);
            if (r != 0 && first == 0) first = r;
        }
        return first;
    }

    // ---- transfers --------------------------------------------------------------------------

    // Reads count float or int16 values at offset into values.
    static bool ReadValues(TFileTable& t, Slot& s, std::int64_t offset, int count,
                           std::span<float> values, OldConversion how) {
        const TFileEntry& e = s.entry;
        DataFileStream& f = *s.file;
        // Seeks only when the stream is somewhere else, so transfers that follow one another go
        // straight on.
        if (offset != f.Position() && !f.Seek(offset)) return false;
        const auto n = static_cast<std::size_t>(count);
        if (e.format == kCurrentFormat) {
            auto bytes = std::as_writable_bytes(values.first(n));
            std::span<char> chars(reinterpret_cast<char*>(bytes.data()), bytes.size());
            if (f.Read(chars) != static_cast<std::int64_t>(chars.size())) return ReadFailed(t, s, false);
            // Swapped values always pass the gate: the window check judges the bytes as they lie
            // in the file, which says nothing about the values once they are swapped.
            if (NeedsSwap(e)) {
                SwapValues(values.first(n));
            } else if (WindowFinite(s, offset, static_cast<std::int64_t>(chars.size()))) {
                return true;
            }
            NullNonFiniteRead(values.first(n));
            return true;
        }
        // The 16-bit values are collected in the table's scratch buffer, which all its entries
        // share. This works because one operation at a time runs on a table.
        t.scratch_.resize(n * 2);
        if (f.Read(t.scratch_) != static_cast<std::int64_t>(n * 2)) return ReadFailed(t, s, false);
        for (std::size_t i = 0; i < n; ++i) values[i] = FromOld(GetInt16(&t.scratch_[2 * i]), how);
        return true;
    }

    static bool WriteValues(TFileTable& t, Slot& s, std::int64_t offset, int count,
                            std::span<const float> values, OldConversion how) {
        const TFileEntry& e = s.entry;
        DataFileStream& f = *s.file;
        if (offset != f.Position() && !f.Seek(offset)) return false;
        const auto n = static_cast<std::size_t>(count);
        if (e.format == kCurrentFormat) {
            if (!NeedsSwap(e)) {
                auto bytes = std::as_bytes(values.first(n));
                return f.Write(std::span<const char>(reinterpret_cast<const char*>(bytes.data()),
                                                     bytes.size())) ||
                       WriteFailed(t, s, false);
            }
            // Converted into scratch, since the caller's values are const and must not be swapped
            // in place.
            t.scratch_.resize(n * 4);
            EncodeValues(values.first(n), t.scratch_, e.swapped);
            return f.Write(t.scratch_) || WriteFailed(t, s, false);
        }
        t.scratch_.resize(n * 2);
        for (std::size_t i = 0; i < n; ++i) PutInt16(ToOld(values[i], how), &t.scratch_[2 * i]);
        return f.Write(t.scratch_) || WriteFailed(t, s, false);
    }

    // Open and Create store the requested format before checking it, so an entry can carry an
    // unknown one. ValueBytes takes anything but the current format as two bytes wide, so this has
    // to be asked first.
    static bool KnownFormat(const TFileEntry& e) {
        return e.format == kCurrentFormat || e.format == kOldFormat;
    }

    static std::int64_t ValueBytes(const TFileEntry& e) { return e.format == kCurrentFormat ? 4 : 2; }

    // Rows: bad number, seek failure and transfer failure codes are base, base+1, base+2.
    static int Row(TFileTable& t, int n, int y, int count, std::span<float> in,
                   std::span<const float> out, bool writing, bool clampRow, int base) {
        if (!ValidNumber(n)) return base;
        t.currentNumber_ = n;
        Slot& s = t.slots_[n];
        const TFileEntry& e = s.entry;
        if (!s.file || !KnownFormat(e)) return base + 2;
        // Brings the row into the image, so an outside row gives the nearest edge row. Without
        // clampRow such a row is refused with base + 1 by the next test, which also catches an
        // entry that has no rows.
        if (clampRow) y = static_cast<int>(ClampIndex(y, e.ly));
        if (y < 0 || y >= e.ly) return base + 1;
        const std::size_t room = writing ? out.size() : in.size();
        // A row transfer may be shorter than the row but not longer, or it would run on into the
        // next one. The span must hold the count too.
        if (count < 0 || count > e.lx || static_cast<std::size_t>(count) > room) return base + 2;
        // Worked out in 64 bits. Row 3 of an image 512 wide starts at 3 * 512 * 4 = 6144 in the
        // current format and at 3072 in the old one.
        const std::int64_t offset = static_cast<std::int64_t>(y) * e.lx * ValueBytes(e);
        if (offset + count * ValueBytes(e) > s.limit) return base + 2;
        const bool ok = writing
                            ? WriteValues(t, s, offset, count, out, OldConversion::ImageRow)
                            : ReadValues(t, s, offset, count, in, OldConversion::ImageRow);
        return ok ? 0 : base + 2;
    }

    // Spectra by pixel: codes base (number), base+1 (seek), base+2 (transfer), base+3 (order).
    static int Spectrum(TFileTable& t, int n, int x, int y, int count, std::span<float> in,
                        std::span<const float> out, bool writing, int base) {
        if (!ValidNumber(n)) return base;
        t.currentNumber_ = n;
        Slot& s = t.slots_[n];
        const TFileEntry& e = s.entry;
        if (!s.file || !KnownFormat(e)) return base + 2;
        // The offset below assumes that all channels of a pixel lie together, which does not hold
        // for a cube stored channel after channel.
        if (e.channelFlag == 1) return base + 3;
        // Pixel coordinates are brought to the nearest edge without a choice for the caller,
        // unlike the row in Row.
        const std::int64_t cx = ClampIndex(x, e.lx);
        const std::int64_t cy = ClampIndex(y, e.ly);
        const std::size_t room = writing ? out.size() : in.size();
        if (count < 0 || count > e.lz || static_cast<std::size_t>(count) > room) return base + 2;
        // Spectra follow each other along x, then y. In a cube 10 wide and 48 deep, pixel (2, 1)
        // is spectrum 1 * 10 + 2 = 12 and starts at 12 * 48 * 4 = 2304 in the current format.
        const std::int64_t offset = (cy * e.lx + cx) * e.lz * ValueBytes(e);
        if (offset + count * ValueBytes(e) > s.limit) return base + 2;
        const bool ok = writing
                            ? WriteValues(t, s, offset, count, out, OldConversion::CubeSpectrum)
                            : ReadValues(t, s, offset, count, in, OldConversion::CubeSpectrum);
        return ok ? 0 : base + 2;
    }

    // Sequential spectra: codes fail (transfer) and fail+1 (format).
    static int Blitz(TFileTable& t, int n, std::span<float> in, std::span<const float> out,
                     bool writing, int fail) {
        if (!ValidNumber(n)) return fail;
        Slot& s = t.slots_[n];
        const TFileEntry& e = s.entry;
        if (!s.file) return fail;
        if (!KnownFormat(e)) return fail + 1;
        // A cube stored channel after channel would come out as wrong spectra.
        if (e.channelFlag == 1 || e.lz < 1) return fail;
        const std::size_t room = writing ? out.size() : in.size();
        if (static_cast<std::size_t>(e.lz) > room) return fail;
        // The position is whatever the last operation left. Open and Create set it to 0, while a
        // row or a spectrum read by its coordinates moves it, and the next sequential spectrum
        // follows from there.
        const std::int64_t at = s.file->Position();
        if (at + e.lz * ValueBytes(e) > s.limit) return fail;
        const bool ok = writing
                            ? WriteValues(t, s, at, e.lz, out, OldConversion::Sequential)
                            : ReadValues(t, s, at, e.lz, in, OldConversion::Sequential);
        if (!ok) return fail;
        // Set only after a transfer that passed all the checks, and only for values that need no
        // conversion. From here on a nonzero size tells the direct paths that the file is open, in
        // the current format and ordered by spectra.
        if (e.format == kCurrentFormat && !NeedsSwap(e)) s.directSpectrumBytes = e.lz * 4;
        return 0;
    }

    // The next spectrum of a file whose values need no conversion, for the entry points:
    // 0 or the failure code when this path applies, kNotDirect to go through Blitz, which
    // does every check.
    static constexpr int kNotDirect = -1;

    static int DirectRead(TFileTable& t, int n, std::span<float> values) {
        if (!ValidNumber(n)) return kNotDirect;
        Slot& s = t.slots_[n];
        const std::int64_t bytes = s.directSpectrumBytes;
        // A buffer that is too small is not judged here: Blitz meets the same condition and
        // returns the proper code.
        if (bytes == 0 || bytes > static_cast<std::int64_t>(values.size_bytes())) return kNotDirect;
        DataFileStream& f = *s.file;  // a direct size is only set while the file is open
        if (f.Position() + bytes > s.limit) return kNotDirect;
        const std::span<char> to(reinterpret_cast<char*>(values.data()),
                                 static_cast<std::size_t>(bytes));
        if (f.Read(to) != bytes) return ReadFailed(t, s, 121);
        // The read has moved the position on, so the values just read begin bytes before it.
        if (!WindowFinite(s, f.Position() - bytes, bytes))
            NullNonFiniteRead(values.first(static_cast<std::size_t>(bytes) / sizeof(float)));
        return 0;
    }

    static int DirectWrite(TFileTable& t, int n, std::span<const float> values) {
        if (!ValidNumber(n)) return kNotDirect;
        Slot& s = t.slots_[n];
        const std::int64_t bytes = s.directSpectrumBytes;
        if (bytes == 0 || bytes > static_cast<std::int64_t>(values.size_bytes())) return kNotDirect;
        DataFileStream& f = *s.file;
        if (f.Position() + bytes > s.limit) return kNotDirect;
        const std::span<const char> from(reinterpret_cast<const char*>(values.data()),
                                         static_cast<std::size_t>(bytes));
        // The bytes go out as the caller gave them. The null gate belongs to the reading side, so
        // a NaN written here is turned into the null value when it is read back.
        return f.Write(from) ? 0 : WriteFailed(t, s, 131);
    }

    // count spectra in file order: the first through Blitz (which checks everything and
    // finds whether the file can be copied straight), the rest in as few transfers as
    // the data area allows.
    static int Spectra(TFileTable& t, int n, int count, std::span<float> in,
                       std::span<const float> out, bool writing) {
        const int fail = writing ? 131 : 121;
        if (!ValidNumber(n) || count < 0) return fail;
        const std::int64_t lz = t.slots_[n].entry.lz;
        const std::size_t room = writing ? out.size() : in.size();
        // Both factors are below 2^31 and not negative, so their 64-bit product cannot wrap. The
        // buffer must hold all the spectra before the first one is moved.
        if (lz < 1 || static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(lz) > room)
            return fail;
        const auto at = [lz](int i) { return static_cast<std::size_t>(i) * static_cast<std::size_t>(lz); };
        int done = 0;
        while (done < count) {
            Slot& s = t.slots_[n];
            const std::int64_t bytes = s.directSpectrumBytes;
            if (bytes != 0) {
                // How many whole spectra remain in the data area. With ten asked for and six left,
                // six are moved at once; the next turn finds no room and goes to Blitz, which
                // returns the failure. Spectra moved before that stay moved, and the position
                // stays behind them.
                const std::int64_t fit = (s.limit - s.file->Position()) / bytes;
                const int many = static_cast<int>(std::min<std::int64_t>(count - done, std::max<std::int64_t>(fit, 0)));
                if (many > 0) {
                    const std::size_t size = static_cast<std::size_t>(many) * static_cast<std::size_t>(bytes);
                    bool ok;
                    if (writing) {
                        ok = s.file->Write(std::span<const char>(
                            reinterpret_cast<const char*>(out.data() + at(done)), size));
                    } else {
                        ok = s.file->Read(std::span<char>(reinterpret_cast<char*>(in.data() + at(done)),
                                                          size)) == static_cast<std::int64_t>(size);
                        if (ok) NullNonFiniteRead(in.subspan(at(done), size / sizeof(float)));
                    }
                    if (!ok) return writing ? WriteFailed(t, s, fail) : ReadFailed(t, s, fail);
                    done += many;
                    continue;
                }
            }
            // The first turn always passes here, unless an earlier call already set the direct
            // size. For a file that needs conversion the size stays 0, so each spectrum takes this
            // way, one at a time.
            const int r = writing ? Blitz(t, n, {}, out.subspan(at(done), static_cast<std::size_t>(lz)), true, 131)
                                  : Blitz(t, n, in.subspan(at(done), static_cast<std::size_t>(lz)), {}, false, 121);
            if (r != 0) return r;
            ++done;
        }
        return 0;
    }

    // count values of the block at p, handed out where they lie when they are aligned and
    // as the gate leaves them; otherwise copied into scratch, where the reader's gate makes
    // each NaN, infinity and null of another spelling kNullValue. False when scratch cannot
    // hold them.
    static bool ViewOrGatedCopy(Slot& s, const char* p, std::size_t count, std::span<float> scratch,
                                std::span<const float>& view) {
        if (reinterpret_cast<std::uintptr_t>(p) % alignof(float) == 0) {
            // The view points into the stream's own block and not into scratch, so it holds only
            // as long as that block stays where it is. It should be used before the next operation
            // on the file.
            view = std::span<const float>(reinterpret_cast<const float*>(p), count);
            const auto bytes = static_cast<std::int64_t>(count * sizeof(float));
            // The remembered window answer is tried first because it costs no pass over the
            // values. Only when it says no are these values looked at one by one, which may still
            // spare the copy.
            if (WindowFinite(s, s.file->Position() - bytes, bytes) || AllAsGated(view)) return true;
        }
        if (scratch.size() < count) return false;
        // memcpy also serves an unaligned block. The gate then works on the copy, so the stream's
        // block is not changed.
        std::memcpy(scratch.data(), p, count * sizeof(float));
        view = scratch.first(count);
        GateRead(scratch.first(count));
        return true;
    }

    static int View(TFileTable& t, int n, std::span<float> scratch, std::span<const float>& view) {
        if (ValidNumber(n)) {
            Slot& s = t.slots_[n];
            const std::int64_t bytes = s.directSpectrumBytes;
            if (bytes != 0 && s.file->Position() + bytes <= s.limit) {
                // Without a pointer the spectrum is not available in one piece, and the ordinary
                // reading path below takes over.
                if (const char* p = s.file->View(bytes)) {
                    const std::size_t count = static_cast<std::size_t>(bytes) / sizeof(float);
                    return ViewOrGatedCopy(s, p, count, scratch, view) ? 0 : 121;
                }
            }
        }
        // The same order as in KxeRead3DBlitz: the shortcut first, then the fully checked way,
        // which also supplies the code for a bad number or a closed file.
        int r = DirectRead(t, n, scratch);
        if (r == kNotDirect) r = Blitz(t, n, scratch, {}, false, 121);
        if (r == 0) view = scratch.first(static_cast<std::size_t>(t.slots_[n].entry.lz));
        return r;
    }

    // count spectra in file order for a reader that does not change them: a view into the
    // block when the file's values need no conversion and they fit in one, else read into
    // scratch as Spectra reads them.
    static int ViewSpectra(TFileTable& t, int n, int count, std::span<float> scratch,
                           std::span<const float>& view) {
        if (ValidNumber(n) && count > 0) {
            Slot& s = t.slots_[n];
            const std::int64_t bytes = s.directSpectrumBytes * count;
            const std::size_t values = static_cast<std::size_t>(bytes) / sizeof(float);
            // Scratch must hold all the values even though a view may not need it, so that the
            // copy for unaligned or gated values cannot run out of room.
            if (bytes != 0 && values <= scratch.size() && s.file->Position() + bytes <= s.limit) {
                if (const char* p = s.file->View(bytes)) return ViewOrGatedCopy(s, p, values, scratch, view) ? 0 : 121;
            }
        }
        const int r = Spectra(t, n, count, scratch, {}, false);
        if (r == 0 && count > 0)
            view = scratch.first(static_cast<std::size_t>(count) * static_cast<std::size_t>(t.slots_[n].entry.lz));
        return r;
    }

    // Row y for a reader that does not change it: a view into the block when the file's
    // values need no conversion and the row fits in one, else the row read into scratch
    // as Row reads it (codes as KxeRead2D's in both cases).
    static int ViewRow(TFileTable& t, int n, int y, int count, std::span<float> scratch,
                       std::span<const float>& view, bool clampRow) {
        if (ValidNumber(n) && count > 0 && static_cast<std::size_t>(count) <= scratch.size()) {
            Slot& s = t.slots_[n];
            const TFileEntry& e = s.entry;
            const int row = clampRow ? static_cast<int>(ClampIndex(y, e.ly)) : y;
            // The conditions repeat the checks of Row but give no code of their own: whatever does
            // not fit falls through to Row, which finds the same fault again and names it.
            if (s.file && e.format == kCurrentFormat && !NeedsSwap(e) && row >= 0 && row < e.ly &&
                count <= e.lx) {
                const std::int64_t offset = static_cast<std::int64_t>(row) * e.lx * 4;
                const std::int64_t bytes = static_cast<std::int64_t>(count) * 4;
                if (offset + bytes <= s.limit && s.file->Seek(offset)) {
                    t.currentNumber_ = n;
                    if (const char* p = s.file->View(bytes)) {
                        return ViewOrGatedCopy(s, p, static_cast<std::size_t>(count), scratch, view) ? 0 : 92;
                    }
                }
            }
        }
        // The seek above may have moved the stream already. That does no harm, because ReadValues
        // compares the position with the row's offset and seeks again when they differ.
        const int r = Row(t, n, y, count, scratch, {}, false, clampRow, 90);
        if (r == 0) view = scratch.first(static_cast<std::size_t>(count));
        return r;
    }

    // ---- probes -----------------------------------------------------------------------------

    static int Probe2D(TFileTable& t, int format, const std::string& name, ImageHeader& h,
                       std::string* comment) {
        // Probes borrow one fixed entry. If a caller has a file open there, the probe is refused
        // rather than closing it.
        Slot& s = t.slots_[kProbeFileNumber];
        if (s.file) return 241;
        Assign2D(t, kProbeFileNumber, h, comment ? *comment : std::string(), name);
        const int r = Open(t, kProbeFileNumber, format, nullptr);
        int result = 0;
        // The header passed in seldom has the right dimensions, as finding them is the purpose of
        // the call. A disagreement therefore counts as success, and the caller's header is written
        // only in the last branch.
        if (r != 0 && r != kKxeDimensionsDisagree) {
            result = r;
        } else if (s.entry.lz != 1) {
            result = 242;
        } else {
            const TFileEntry& e = s.entry;
            h.lx = e.lx;
            h.ly = e.ly;
            h.imageWord10 = e.imageWord10;
            h.imageWord11 = e.imageWord11;
            h.imageWord12 = e.imageWord12;
            h.imageWord13 = e.imageWord13;
            h.imageWord14 = e.imageWord14;
            h.ix0 = e.ix0;
            h.iy0 = e.iy0;
            h.headerValue9 = e.headerValue9;
            h.echelle = e.echelle;
            if (comment) *comment = e.CommentText();
        }
        // Runs on all paths, since a failed Open may leave its file attached, and the next probe
        // would then be refused with 241. It does no harm on an empty slot.
        Detach(t, s);
        return result;
    }

    static int Probe3D(TFileTable& t, int format, const std::string& name, CubeHeader& h,
                       std::string* comment) {
        Slot& s = t.slots_[kProbeFileNumber];
        if (s.file) return 251;
        Assign3D(t, kProbeFileNumber, h, comment ? *comment : std::string(), name);
        const int r = Open(t, kProbeFileNumber, format, nullptr);
        int result = 0;
        // Handled as in Probe2D: the file is open with its own dimensions, so a disagreement with
        // the passed header is accepted.
        if (r != 0 && r != kKxeDimensionsDisagree) {
            result = r;
        } else if (s.entry.lz < 1) {
            result = 252;
        } else {
            const TFileEntry& e = s.entry;
            h.channelFlag = e.channelFlag;
            h.lx = e.lx;
            h.ly = e.ly;
            h.lz = e.lz;
            h.echelle = e.echelle;
            h.ix0 = e.ix0;
            h.iy0 = e.iy0;
            h.headerValue9 = e.headerValue9;
            h.p = e.p;
            h.xlp = e.xlp;
            h.xlneb = e.xlneb;
            h.vr0 = e.vr0;
            h.corrv = e.corrv;
            h.xl1 = e.xl1;
            h.cubeWord17 = e.cubeWord17;
            if (comment) *comment = e.CommentText();
        }
        Detach(t, s);
        return result;
    }

    // Hands out a copy, so the caller keeps no reference into the table once the guard is gone.
    static bool GetEntry(const TFileTable& t, int n, TFileEntry& out) {
        if (!ValidNumber(n)) return false;
        out = t.slots_[n].entry;
        return true;
    }
    static int LastError(const TFileTable& t) { return t.lastError_; }
    static int LastCause(const TFileTable& t) { return t.lastCause_; }
};

TFileTable::TFileTable() { FileTableAccess::Init(*this); }
// Gives no code for a close that fails, so whoever needs to know that written data reached the
// file closes it through KxeCloseFile or KxeCloseAll first.
TFileTable::~TFileTable() = default;

using A = FileTableAccess;

int KxeInitTable(TFileTable& table) {
    const A::Guard guard(table);
    // A table owned by another thread is left as it is, and 0 is returned all the same.
    if (guard.Foreign()) return 0;
    A::Init(table);
    return 0;
}

int KxeAssign2D(TFileTable& table, int n, const ImageHeader& header, const std::string& comment,
                const std::string& name) {
    const A::Guard guard(table);
    // Returned without Fail here and in the other entry points, because Fail writes to the table,
    // which belongs to another thread at that moment. The refusal therefore does not show up in
    // KxeLastError.
    if (guard.Foreign()) return 20;
    return A::Fail(table, A::Assign2D(table, n, header, comment, name));
}

int KxeAssign3D(TFileTable& table, int n, const CubeHeader& header, const std::string& comment,
                const std::string& name) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 30;
    return A::Fail(table, A::Assign3D(table, n, header, comment, name));
}

int KxeOpenFile(TFileTable& table, int n, int format, OpenedDimensions* opened) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 41;
    return A::Fail(table, A::Open(table, n, format, opened));
}

int KxeCreateFile(TFileTable& table, int n, int format) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 52;
    return A::Fail(table, A::Create(table, n, format));
}

int KxeCloseFile(TFileTable& table, int n, bool deleteFile) {
    const A::Guard guard(table);
    // From another thread, 0 means only that the owner was asked. The request covers all the files
    // of the table and not just n, and it carries no wish to delete.
    if (guard.Foreign()) return (A::RequestClose(table), 0);
    return A::Fail(table, A::Close(table, n, deleteFile));
}

int KxeCloseAll(TFileTable& table) {
    const A::Guard guard(table);
    if (guard.Foreign()) return (A::RequestClose(table), 0);
    return A::Fail(table, A::CloseAll(table));
}

int KxeWrite2D(TFileTable& table, int n, int y, int count, std::span<const float> values,
               bool clampRow) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 82;
    return A::Fail(table, A::Row(table, n, y, count, {}, values, true, clampRow, 80));
}

int KxeRead2D(TFileTable& table, int n, int y, int count, std::span<float> values, bool clampRow) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 92;
    return A::Fail(table, A::Row(table, n, y, count, values, {}, false, clampRow, 90));
}

int KxeRead3D(TFileTable& table, int n, int x, int y, int count, std::span<float> values) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 102;
    return A::Fail(table, A::Spectrum(table, n, x, y, count, values, {}, false, 100));
}

int KxeWrite3D(TFileTable& table, int n, int x, int y, int count, std::span<const float> values) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 112;
    return A::Fail(table, A::Spectrum(table, n, x, y, count, {}, values, true, 110));
}

int KxeRead3DBlitz(TFileTable& table, int n, std::span<float> values) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 121;
    const int r = A::DirectRead(table, n, values);
    // May leave without Fail because a direct read that succeeded has noted no cause, so there is
    // nothing to clear.
    if (r == 0) return 0;
    return A::Fail(table, r != A::kNotDirect ? r : A::Blitz(table, n, values, {}, false, 121));
}

int KxeWrite3DBlitz(TFileTable& table, int n, std::span<const float> values) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 131;
    const int r = A::DirectWrite(table, n, values);
    if (r == 0) return 0;
    return A::Fail(table, r != A::kNotDirect ? r : A::Blitz(table, n, {}, values, true, 131));
}

int KxeRead3DBlitzSpectra(TFileTable& table, int n, int count, std::span<float> values) {
    A::Guard guard(table);
    if (guard.Foreign()) return 121;
    return A::Fail(table, A::Spectra(table, n, count, values, {}, false));
}

int KxeWrite3DBlitzSpectra(TFileTable& table, int n, int count, std::span<const float> values) {
    A::Guard guard(table);
    if (guard.Foreign()) return 131;
    return A::Fail(table, A::Spectra(table, n, count, {}, values, true));
}

int KxeView3DBlitz(TFileTable& table, int n, std::span<float> scratch,
                   std::span<const float>& view) {
    // The guard ends with the call but the view lives on. On a table shared under the mutex, the
    // caller must keep other operations off this file while the view is in use.
    A::Guard guard(table);
    if (guard.Foreign()) return 121;
    return A::Fail(table, A::View(table, n, scratch, view));
}

int KxeView3DBlitzSpectra(TFileTable& table, int n, int count, std::span<float> scratch,
                          std::span<const float>& view) {
    A::Guard guard(table);
    if (guard.Foreign()) return 121;
    return A::Fail(table, A::ViewSpectra(table, n, count, scratch, view));
}

int KxeView2D(TFileTable& table, int n, int y, int count, std::span<float> scratch,
              std::span<const float>& view, bool clampRow) {
    A::Guard guard(table);
    if (guard.Foreign()) return 92;
    return A::Fail(table, A::ViewRow(table, n, y, count, scratch, view, clampRow));
}

int KxeGet2DParameters(TFileTable& table, int format, const std::string& name,
                       ImageHeader& header, std::string* comment) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 241;
    return A::Fail(table, A::Probe2D(table, format, name, header, comment));
}

int KxeGet3DParameters(TFileTable& table, int format, const std::string& name,
                       CubeHeader& header, std::string* comment) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 251;
    return A::Fail(table, A::Probe3D(table, format, name, header, comment));
}

void KxeReserveTable(TFileTable& table) { A::Reserve(table); }
void KxeClaimTable(TFileTable& table) { A::Claim(table); }
void KxeReleaseTable(TFileTable& table) { A::Release(table); }
bool KxeRequestClose(TFileTable& table) { return A::RequestClose(table); }

bool KxeGetEntry(const TFileTable& table, int n, TFileEntry& entry) {
    // The table is const here, so a pending request to close is not served: an entry can still be
    // shown as open after another thread asked for the close.
    const A::Guard guard(table);
    if (guard.Foreign()) return false;
    return A::GetEntry(table, n, entry);
}

bool KxeIsOpen(const TFileTable& table, int n) {
    const A::Guard guard(table);
    if (guard.Foreign()) return false;
    TFileEntry e;
    return A::GetEntry(table, n, e) && e.open;
}

// Stays at the last failure until another one replaces it, so it means something only after a call
// that returned a code.
int KxeLastError(const TFileTable& table) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 0;
    return A::LastError(table);
}

int KxeLastSystemError(const TFileTable& table) {
    const A::Guard guard(table);
    if (guard.Foreign()) return 0;
    return A::LastCause(table);
}

std::string KxeErrorText(const TFileTable& table, int code) {
    std::string text = KxeErrorText(code);
    int cause = 0;
    {
        const A::Guard guard(table);
        // The cause is added only when the code is the table's last failure; otherwise the errno
        // of one failure would be printed with the text of another. The lock covers just this
        // lookup.
        if (!guard.Foreign() && A::LastError(table) == code) cause = A::LastCause(table);
    }
    if (cause != 0) text += std::string(" (") + std::strerror(cause) + ")";
    return text;
}

std::string KxeErrorText(int code) {
    struct Text {
        int code;
        const char* text;
    };
    static constexpr Text kTexts[] = {
        {20, "KXE20 Assign 2D : illegal internal file table number"},
        {30, "KXE30 Assign 3D : illegal internal file table number"},
        {40, "KXE40 Open file : illegal internal file table number"},
        {41, "KXE41 Open file : cannot open file"},
        {42, "KXE42 Open file : cannot get file length"},
        {43, "KXE43 Open file : cannot first close file"},
        {44, "KXE44 Open file : cannot reopen file"},
        {47, "KXE47 Open file : XYZ dimensions disagree with original ones"},
        {50, "KXE50 Create file : illegal internal file table number"},
        {51, "KXE51 Create file : cannot delete previous existing file"},
        {52, "KXE52 Create file : cannot create file"},
        {60, "KXE60 Close file : illegal internal file table number"},
        {61, "KXE61 Close file : cannot delete file as requested"},
        {62, "KXE62 Close file : cannot close file"},
        {80, "KXE80 Write 2D : illegal internal file table number"},
        {81, "KXE81 Write 2D : cannot position the file pointer"},
        {82, "KXE82 Write 2D : cannot write data"},
        {90, "KXE90 Read 2D : illegal internal file table number"},
        {91, "KXE91 Read 2D : cannot position the file pointer"},
        {92, "KXE92 Read 2D : cannot read data"},
        {99, "KXE99 Rewind : cannot position the file pointer"},
        {100, "KXE100 Read 3D : illegal internal file table number"},
        {101, "KXE101 Read 3D : cannot position the file pointer"},
        {102, "KXE102 Read 3D : cannot read data"},
        {103, "KXE103 Read 3D : file is not ordered by spectra (Z*X*Y)"},
        {110, "KXE110 Write 3D : illegal internal file table number"},
        {111, "KXE111 Write 3D : cannot position the file pointer"},
        {112, "KXE112 Write 3D : cannot write data"},
        {113, "KXE113 Write 3D : file is not ordered by spectra (Z*X*Y)"},
        {121, "KXE121 Read 3D : cannot read data"},
        {122, "KXE122 Read 3D : blitz mode impossible outside QUIRN PC formats"},
        {131, "KXE131 Write 3D : cannot write data"},
        {132, "KXE132 Write 3D : blitz mode impossible outside QUIRN PC formats"},
        {151, "KXE151 Read parameters : cannot position the file pointer"},
        {152, "KXE152 Read parameters : cannot read variables"},
        {153, "KXE153 Read parameters : dimensions incoherent with assign"},
        {154, "KXE154 Read parameters : dimensions incoherent with file length"},
        {161, "KXE161 Read parameters : cannot position the file pointer"},
        {162, "KXE162 Read parameters : cannot read comment"},
        {170, "KXE170 Read parameters : cannot close parameter file"},
        {191, "KXE191 Write parameters : cannot position the file pointer"},
        {192, "KXE192 Write parameters : cannot write variables"},
        {201, "KXE201 Write parameters : cannot position the file pointer"},
        {202, "KXE202 Write parameters : cannot write comment"},
        {232, "KXE232 Write parameters : cannot create old QUIRN parameter file %%%/%%3"},
        {233, "KXE233 Parameters : cannot open old QUIRN parameter file %%%/%%3"},
        {241, "KXE241 Get 2D parameters : last internal file number not free"},
        {242, "KXE242 Get 2D parameters : not a 2D file"},
        {251, "KXE251 Get 3D parameters : last internal file number not free"},
        {252, "KXE252 Get 3D parameters : not a 3D file"},
        {260, "KXE260 Read parameters : illegal internal file table number"},
        {270, "KXE270 Write parameters : illegal internal file table number"},
        {292, "KXE292 Get file type : cannot get file length"},
    };
    // Texts that carry the number of the companion line at fault.
    if (code == 171) return "KXE171 Read parameters : line 1 of the %%% file corrupted";
    if (code >= 175 && code <= 179)
        return "KXE175 Read parameters : line " + std::to_string(code - 174) +
               " of the %%3 file corrupted";
    if (code >= 211 && code <= 214)
        return "KXE211 Write parameters : cannot write %%% old QUIRN parameter file";
    if (code >= 215 && code <= 219)
        return "KXE215 Write parameters : cannot write %%3 old QUIRN parameter file";
    // Codes outside the ranges above and missing from the list end as a bare number, so a new code
    // still gives a text before it is entered here.
    for (const Text& t : kTexts)
        if (t.code == code) return t.text;
    return "KXE error " + std::to_string(code);
}

TFileTable& FileTableForSlot(int slot) {
    // All the tables are made at the first call, which the language makes safe between threads,
    // and they live until the program ends, so the returned reference can be kept.
    static std::array<TFileTable, kSlotFileTables> tables;
    if (slot < 0 || slot >= kSlotFileTables) throw std::out_of_range("no file table for this slot");
    return tables[static_cast<std::size_t>(slot)];
}

TFileTable& SharedFileTable() {
    static TFileTable table;
    return table;
}

}  // namespace qnw
