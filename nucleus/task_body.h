#pragma once
// What every task body is built on: its names and numbers, its files opened and created
// with the error lines users know, its mask, its row and spectrum loops with progress,
// its information file and its end. A body written on this runtime holds only its own
// algorithm:
//
//   int RunSomething(TaskRun& run) {
//       TaskBodyRuntime body(run);
//       const std::string fin = body.Name(kFinSlot);
//       int kind = 0;
//       if (body.OpenInput(0, fin, kind, kOpenHint)) return 1;
//       ...
//       body.WriteInformation(text);
//       body.MarkStart();
//       if (body.ForEachRow([&](int y) { ...; return 0; })) return 1;
//       return body.Finish();
//   }
//
// Every failing helper has already stored the run's three error lines when it returns 1;
// the body only passes the 1 on (the results are [[nodiscard]], so a forgotten
// `return 1` is a warning).
//
// The data loops' null test is IsNullValue (common/usable_value.h): nulls, NaN and the
// infinities take no part. Every data transfer out of a body writes a NaN or an infinity
// as a null and counts it; Finish books the count.
//
// Outputs (data files, tables, bitmaps) are written under temporary names beside their
// targets and take their names in Finish, after every file of the run is closed: until
// then the user's older file of that name stays as it was, and a failure, an abort or a
// killed process never leaves a partial file under it. A body never closes files itself;
// Finish does, and the nucleus closes and removes what is left on every other end.
//
// Suspend and abort, as a body sees them:
// - Suspend is cooperative. A suspended run waits inside the runtime at its next
//   checkpoint: every row of ForEachRow and its kin, every row or spectrum transfer,
//   PrepareMask, Book, progress updates and ShouldStop. A body never waits anywhere else
//   and never holds a lock of its own across one of these calls.
// - Abort sets the run's flag and releases a suspended run. From then on every file
//   transfer fails (the run's files are being closed), ForEachRow and its kin stop
//   before their next row, and ShouldStop answers true. The body just returns 1: an
//   aborted run's error lines, book and log lines are never shown or written, and its
//   outputs never take their names.
// - A body that computes for long without touching a file (unwrapping a phase map,
//   resampling, transforms) asks ShouldStop() every so often (a row, a few
//   milliseconds of work) and returns 1 when it answers true.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/execution_mask.h"
#include "common/parameter_set.h"
#include "common/usable_value.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_table.h"

namespace qnw {

// String slots of the names most bodies read.
constexpr int kFinSlot = StringSlot("fin");
constexpr int kFoutSlot = StringSlot("fout");
constexpr int kFin2Slot = StringSlot("fin2");
constexpr int kFadpSlot = StringSlot("fadp");
constexpr int kFbmpSlot = StringSlot("fbmp");  // control bitmaps

// The hints bodies give when a file cannot be opened or created.
inline constexpr const char* kOpenHintDimensions =
    "Correct dimensions in QNP ? Directory name or file name correct ? File already open ?";
inline constexpr const char* kOpenHintName =
    "Is the directory name or file name correct or file already open ?";
inline constexpr const char* kCreateHint = "Is file name locked by another user or disk full ?";

// The first lines of the transfers most bodies make.
inline constexpr const char* kReadCubeMessage = "Error reading the 3D input data file";
inline constexpr const char* kReadImageMessage = "Error reading the 2D input data file";
inline constexpr const char* kWriteImageMessage = "Error writing the 2D output data file";

// The parameter-file values a body divides or sizes by, named in its request step.
enum class FileValue {
    kLx, kLy, kLz,          // the dimensions (sizes: 1 or more)
    kOrder,                 // p, the interference order at xlp (1 or more; xlp above 0)
    kInterfringe,           // xil in Angstroms (in Fabry-Perot mode derived from p, xlp, xl1)
    kInterfringeKms,        // xikms
    kObjectWavelength,      // xlneb
    kScanWavelength,        // xlbneb
    kFirstWavelength,       // xl1
    kLight,                 // clight
};

class TaskBodyRuntime {
public:
    explicit TaskBodyRuntime(TaskRun& run);
    TaskBodyRuntime(const TaskBodyRuntime&) = delete;
    TaskBodyRuntime& operator=(const TaskBodyRuntime&) = delete;

    TaskRun& Run() { return run_; }
    // Whether Masked can leave any value alone: a body skips its mask pass when not.
    bool Masking() const { return masking_; }
    int Lx() const { return lx_; }
    int Ly() const { return ly_; }
    int Lz() const { return lz_; }

    // ---- parameters ----
    std::string Name(int stringSlot) const;
    // An integer key, truncated toward zero.
    int Int(int slot) const;
    // False for the keys the parser presets to "not given" and that the statement left out.
    bool Given(int slot) const;
    // An integer key or its default when the statement left it out.
    int IntOr(int slot, int fallback) const { return Given(slot) ? Int(slot) : fallback; }

    // ---- failure ----
    // Stores the three error lines; always 1, so a body can `return body.Fail(...)`.
    [[nodiscard]] int Fail(const std::string& message, const std::string& file, const std::string& hint);
    // A 1-based channel key that must lie in 1..lz; 1 (after failing with `message`, the
    // key and the range) when it does not.
    [[nodiscard]] int RequireChannel(const char* key, int channel, const char* message);

    // ---- statement values ----
    // Checked before any file is opened or anything is allocated: each fails with
    // "Illegal value of the parameter \"key\"", "key=value" and what the key takes.
    // A key of a closed set of values; 1 (after failing) when value is none of them.
    [[nodiscard]] int RequireOneOf(const char* key, int value, std::initializer_list<int> allowed);
    // A size, a count or a width that must lie in low..high; 1 (after failing) when not.
    [[nodiscard]] int RequireWithin(const char* key, double value, double low, double high);
    // A size or a width that must be `low` or more.
    [[nodiscard]] int RequireAtLeast(const char* key, double value, double low);
    // The keys whose domains follow the input (a centre within the image, channels within
    // the cube), against the run's sizes or the input's own: the request step's check,
    // before any output exists. 1 (after failing with the key's lines) when one is outside.
    [[nodiscard]] int RequireInputDomains();
    [[nodiscard]] int RequireInputDomains(int lx, int ly, int lz);
    // A buffer that a statement or parameter-file value sizes, declared before it is made:
    // 1 (after failing with `what`, the size and the room) when the run's declared buffers
    // would take more than half of the memory the process may use.
    [[nodiscard]] int RequireMemory(const char* what, double bytes);

    // The parameter-file values the body divides or sizes by in its running mode, checked
    // before any file is opened or anything is allocated: each fails with "Illegal value
    // in the parameter file", "name=value" and what it must be.
    [[nodiscard]] int RequireFileValues(std::initializer_list<FileValue> values);

    // ---- files ----
    // Opens an input as internal file n. On failure: "Error opening the input data file",
    // the name, and the hint (or, when the hint is empty, the service's own text).
    // With wantKind 2 or 3 a file of the other kind fails with wrongKind / the name / "".
    [[nodiscard]] int OpenInput(int n, const std::string& name, int& kind, const std::string& hint,
                  int wantKind = 0, const std::string& wrongKind = "");
    // Creates an output of the kind as internal file n ("Error creating the output data
    // file", the name, the hint).
    [[nodiscard]] int CreateOutput(int n, int kind, const std::string& name, const std::string& hint = kCreateHint);
    // Opens a data file the task changes in place as internal file n; arguments and
    // failures as OpenInput's. The task works on a copy that replaces the file in Finish
    // (whatever the file's mode: the copy is writable). From the copy to that rename the
    // task holds the file's edit lock: another task or process changing it in place waits
    // (until its Abort), and a file changed meanwhile by a writer without the lock is not
    // replaced. A copy that cannot be made gives the system's reason as the third line.
    [[nodiscard]] int OpenInPlace(int n, const std::string& name, int& kind, const std::string& hint,
                                  int wantKind = 0, const std::string& wrongKind = "");
    // A text or bitmap output (a table, a positions file, the control graphic's bitmap)
    // written whole now and put in place by Finish; on failure: message, the name, the
    // system's reason.
    [[nodiscard]] int WriteOutputFile(const std::string& name, std::string_view bytes,
                                      const std::string& message);
    // A text or binary input that is no data file (a table, a list of wavelengths, a
    // positions or coefficient file, a log of events): declared to the run, so that no
    // output of the run replaces it, then read whole. On failure: the check's own lines,
    // or message, the name and the hint when the name reaches no file (the system's
    // reason for any other failure, or when the hint is empty).
    [[nodiscard]] int ReadInputFile(const std::string& name, std::string& bytes,
                                    const std::string& message, const std::string& hint = "");
    // Declares an input that a reader of its own then opens (the column reader, a photon
    // or profile file): 0, or 1 with the check's lines when the run may not read it.
    [[nodiscard]] int DeclareInput(const std::string& name);
    // Declares a file the run reads because another names it, whether or not this run
    // opens it (every event file a log lists, every table a key gives, weighted or not):
    // no output of the run may take its name. It is not opened and need not exist; 0, or
    // 1 with the check's lines when it names an output.
    [[nodiscard]] int DeclareNamedInput(const std::string& name);
    // A scratch file's name beside `name`, unique to this run and removed whatever the
    // run's end.
    std::string ScratchFile(const std::string& name);

    // Reads and writes with the error lines of a failed transfer (message, name, KXE text).
    [[nodiscard]] int ReadRow(int n, int y, std::span<float> row, const std::string& name, const char* message);
    [[nodiscard]] int WriteRow(int n, int y, std::span<const float> row, const std::string& name,
                 const char* message);
    // Row y (scratch.size() values) for a body that only reads it: `view` points into the
    // library's block, or into scratch when the file's values need converting. Valid
    // until the next transfer of the run.
    [[nodiscard]] int ViewRow(int n, int y, std::span<float> scratch, std::span<const float>& view,
                              const std::string& name, const char* message);
    [[nodiscard]] int ReadSpectrum(int n, int x, int y, std::span<float> spectrum, const std::string& name,
                     const char* message);
    [[nodiscard]] int WriteSpectrum(int n, int x, int y, std::span<const float> spectrum,
                      const std::string& name, const char* message);
    [[nodiscard]] int ReadNextSpectrum(int n, std::span<float> spectrum, const std::string& name,
                         const char* message);
    [[nodiscard]] int WriteNextSpectrum(int n, std::span<const float> spectrum, const std::string& name,
                          const char* message);
    // The next values.size() / lz spectra in file order, in one call (a row of a cube).
    [[nodiscard]] int ReadNextSpectra(int n, std::span<float> values, const std::string& name,
                                      const char* message);
    [[nodiscard]] int WriteNextSpectra(int n, std::span<const float> values,
                                       const std::string& name, const char* message);
    // The next spectrum for a body that only reads it: `view` points into the library's
    // block, or into scratch (lz values) when the file's values need converting. Valid
    // until the next transfer of the run.
    [[nodiscard]] int ViewNextSpectrum(int n, std::span<float> scratch, std::span<const float>& view,
                                       const std::string& name, const char* message);
    // The next scratch.size() / lz spectra (a row of a cube) the same way, in one call.
    [[nodiscard]] int ViewNextSpectra(int n, std::span<float> scratch, std::span<const float>& view,
                                      const std::string& name, const char* message);

    // ---- suspend and abort ----
    // Passes the checkpoint (waits here while the run is suspended) and answers whether
    // the run was aborted, in which case the body returns 1 at once.
    [[nodiscard]] bool ShouldStop();

    // ---- mask ----
    // Prepares the run's own mask from its statement keys. 1 (failed with the mask's
    // lines) when the mask image cannot be opened. The mask closes when the runtime goes.
    [[nodiscard]] int PrepareMask();
    // 1: leave the pixel alone. Without a prepared mask, or with one that masks nothing,
    // nothing is masked and no call is made per pixel.
    int Masked(float value, int x, int y, int channel) {
        return masking_ ? mask_.IsPixelMaskedOut(value, x, y, channel) : 0;
    }
    const TTaskMask& Mask() const { return mask_; }

    // ---- loops ----
    // Calls rowBody(y) for y = 0..ly-1, setting the progress y/ly before every row but the
    // first; stops at the first row that returns non-zero, and fails with the mask's lines
    // when the mask image could not be read during a row. Before each row it passes the
    // checkpoint and stops (1) once the run is aborted.
    [[nodiscard]] int ForEachRow(const std::function<int(int y)>& rowBody);
    // Row by row over a cube in file order: the next spectrum of file n is handed to
    // pixel(x, y, values) for every x, then rowEnd(y) runs. The values are a view into
    // the library's block where they need no conversion, else read into `spectrum`
    // (lz values): the pixel step reads its argument, never `spectrum` itself. A read
    // fails with readMessage, the name and the KXE text. The pixel step is a template so
    // that it compiles into the loop: it runs once per spectrum.
    template <typename Pixel, typename RowEnd>
    [[nodiscard]] int ForEachSpectrum(int n, const std::string& name, const char* readMessage,
                        std::span<float> spectrum, Pixel&& pixel, RowEnd&& rowEnd) {
        return ForEachRow([&](int y) {
            std::span<const float> values;
            for (int x = 0; x < lx_; ++x) {
                if (ViewNextSpectrum(n, spectrum, values, name, readMessage) != 0) return 1;
                pixel(x, y, values);
            }
            return rowEnd(y);
        });
    }
    template <typename Pixel>
    [[nodiscard]] int ForEachSpectrum(int n, const std::string& name, const char* readMessage,
                        std::span<float> spectrum, Pixel&& pixel) {
        return ForEachSpectrum(n, name, readMessage, spectrum, std::forward<Pixel>(pixel),
                               [](int) { return 0; });
    }

    // A cube reduced to an image, one value per spectrum: cube `in` is read a row of
    // spectra at a time in file order, value(x, y, spectrum) fills the image row, and
    // every row is written as row y of image `out` (kReadCubeMessage / kWriteImageMessage
    // on failure). Memory: one row of the cube and one of the image. A row moves in one
    // transfer: a spectrum at a time, the bookkeeping of each transfer cost as much as the
    // reading itself.
    template <typename Value>
    [[nodiscard]] int CubeToImage(int in, const std::string& inName, int out, const std::string& outName,
                    Value&& value) {
        const std::size_t lz = static_cast<std::size_t>(lz_);
        return CubeRowsToImage(in, inName, out, outName,
                               [&](int y, std::span<const float> spectra, std::span<float> row) {
                                   for (int x = 0; x < lx_; ++x) {
                                       const std::size_t i = static_cast<std::size_t>(x);
                                       row[i] = value(x, y, spectra.subspan(i * lz, lz));
                                   }
                               });
    }
    // The same a row at a time, for a body that works on several spectra at once:
    // rowValues(y, spectra, row) fills the image row from the row's lx spectra (lx x lz
    // values, one spectrum after the other).
    template <typename RowValues>
    [[nodiscard]] int CubeRowsToImage(int in, const std::string& inName, int out, const std::string& outName,
                                      RowValues&& rowValues) {
        std::vector<float> row(static_cast<std::size_t>(lx_));
        std::vector<float> spectra(row.size() * static_cast<std::size_t>(lz_));
        // Read into a buffer of one row rather than viewed in the library's larger block:
        // the row read straight into it is still in the processor's cache when the gate
        // and the body go over it.
        return ForEachRow([&](int y) {
            if (ReadNextSpectra(in, spectra, inName, kReadCubeMessage) != 0) return 1;
            rowValues(y, std::span<const float>(spectra), std::span<float>(row));
            return WriteRow(out, y, row, outName, kWriteImageMessage);
        });
    }

    // ---- information file, start and end ----
    // Writes the information file anew: "=> title <=\n" then each line as given (each
    // with its own "\n"). A file that cannot be written does not stop the task: the book
    // says so.
    void WriteInformation(const std::string& title, const std::vector<std::string>& lines);
    void MarkStart();
    void Book(const std::string& text);

    // ---- what the run found ----
    // A run that found nothing has no result to give: its end fails and no output takes
    // its name, whatever the body wrote. A body that measures (spectra, lenses, stars,
    // photons, fitted channels, exposures, extremes) says so once, before its work, with
    // what it counts and the second and third error lines of a run that found none of it
    // ("Nothing found: no <what>", file, hint); then it books every item its measurement
    // found with Found. A measuring body that never books is a fault of the body, and its
    // run fails as well.
    void Measures(const std::string& what, const std::string& file, const std::string& hint);
    // Adds `count` (0 or more) to what the measurement found.
    void Found(long long count = 1);
    long long FoundCount() const { return found_; }
    // An item that was looked at and could not be measured: the book names it (`text`);
    // its place in the outputs keeps the identity or null the body gives it, and the
    // others' results are untouched.
    void Unmeasured(const std::string& text);
    // An output of nulls is nobody's result: the run's main data output (the one its
    // keyword's row of nucleus/statement_files.cpp names) must hold a usable value
    // whatever the others hold; a run that did not create it must have at least one
    // usable value among the data outputs it did create. A body whose own rule pins an
    // output of nulls as the run's result (a null fill, data passed through unchanged)
    // lifts the check.
    void AllowOutputWithoutValues() { requireUsableOutput_ = false; }

    // Judges what the run found (above), then closes the run's files and puts its outputs
    // in place, then the count of non-finite values written as nulls (when there were any)
    // and "Correct end" in the book and the end event in the log; 0. 1 (error lines
    // stored, nothing booked, no output in place) when the run found nothing, a file
    // cannot be closed or an output cannot take its name. A line the body's end says
    // after "Correct end" (where to look for its results) is given as afterEnd.
    [[nodiscard]] int Finish(const std::string& afterEnd = "");

private:
    // The values as they may be written: `values` itself when all are finite, else a copy
    // in which each NaN and infinity is a null, counted in nonFiniteWritten_.
    std::span<const float> Writable(std::span<const float> values);
    // The same for internal file n, noting whether a data output it created now holds a
    // usable value.
    std::span<const float> Writable(int n, std::span<const float> values);
    // 1 (after failing with the three lines) when the run found nothing.
    [[nodiscard]] int JudgeFound();

    [[nodiscard]] int OpenChecked(bool inPlace, int n, const std::string& name, int& kind,
                                  const std::string& hint, int wantKind,
                                  const std::string& wrongKind);

    TaskRun& run_;
    int lx_, ly_, lz_;
    TTaskMask mask_;
    bool maskPrepared_ = false;
    bool masking_ = false;  // prepared and not in the mode that masks nothing
    std::vector<float> writable_;
    long long nonFiniteWritten_ = 0;
    // Measuring bodies: what they count and the lines of a run that found none.
    bool measures_ = false, foundBooked_ = false;
    long long found_ = 0;
    std::string foundWhat_, foundFile_, foundHint_;
    // Whether a usable value was written to internal file n.
    static constexpr int kUsableTracked = 64;
    std::array<bool, kUsableTracked> usableWritten_{};
    // The rows a body wrote by number into file n, each as it holds now: a row written
    // again (a mosaic's copy, then its placed image) replaces what it counted, so the
    // book counts the nulls the output holds and the output is judged as it ends.
    struct RowLedger {
        std::vector<std::uint32_t> nonFinite;  // per row; empty until one held a non-finite
        std::vector<std::uint8_t> state;       // per row: 0 not written, 1 written, 2 with a usable value
        long long usableRows = 0;
        bool usableElsewhere = false;          // a usable value written other than by row
    };
    std::array<RowLedger, kUsableTracked> rowLedgers_;
    // WriteRow's gate: the row as it may be written, its counts replacing the row's last.
    std::span<const float> WritableRow(int n, int y, std::span<const float> values);
    bool requireUsableOutput_ = true;
};

// The head of a long body's run state, the struct its steps share: the run, its runtime
// and the set's dimensions. A body whose dimensions come from its files keeps its own.
struct RunStateHead {
    RunStateHead(TaskRun& r, TaskBodyRuntime& b) : run(r), body(b), lx(b.Lx()), ly(b.Ly()), lz(b.Lz()) {}

    TaskRun& run;
    TaskBodyRuntime& body;
    const int lx, ly, lz;
};

// printf into a std::string, in the C numeric locale's sense (the program never changes it).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A value for a line users read: in the format when finite, else in words ("beyond the
// float range", "not a number"), never "inf" or "nan".
std::string ValueText(const char* format, double value);

}  // namespace qnw
