/*
 * Gives task bodies their common steps: checking parameters, opening and creating files, moving
 * rows and spectra, preparing the mask and ending the run. The steps that can fail return 0 or 1,
 * and the failures found here go through Fail, which chooses the error lines. Rows and spectra on
 * their way to a file pass Writable or WritableRow, which replace non-finite values and record
 * whether an output received a usable one. Finish weighs that record and the counts booked through
 * Found before it commits the outputs, so it has to come after the last write and the last count.
 */
#include "nucleus/task_body.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/file_replacement.h"
#include "common/file_table.h"
#include "nucleus/key_domains.h"
#include "nucleus/statement_files.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_log.h"

namespace qnw {

// Formats in two passes: the first measures the text, the second fills a buffer of that length
// plus one for the closing NUL, so long names are not cut. An empty result or a formatting error
// both give an empty string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up the argument list it is given, so it works on a copy and leaves
    // args for the second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    va_end(args);
    return text;
}

// The format must take exactly one double. The text is cut at 63 characters, which a plain "%f" of
// a very large value would exceed.
std::string ValueText(const char* format, double value) {
    if (std::isnan(value)) return "not a number";
    if (std::isinf(value)) return "beyond the float range";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// lx_, ly_ and lz_ come from the parameter set as it stands here, so the dimensions must be in
// place before the runtime is built; the channel checks, the row loop and the mask rely on them.
TaskBodyRuntime::TaskBodyRuntime(TaskRun& run)
    : run_(run), lx_(run.Parameters.lx), ly_(run.Parameters.ly), lz_(run.Parameters.lz) {}

// An index outside the string slots gives an empty name instead of reading past the array.
std::string TaskBodyRuntime::Name(int stringSlot) const {
    if (stringSlot < 0 || stringSlot >= kStringSlotCount) return {};
    return run_.ParamStrings[static_cast<std::size_t>(stringSlot)];
}

int TaskBodyRuntime::Int(int slot) const { return run_.IntParam(slot); }

// A slot counts as given when it holds anything but the kKeyNotGiven mark, so a value of 0 is
// given. An index out of range is not.
bool TaskBodyRuntime::Given(int slot) const {
    if (slot < 0 || slot >= kParamSlotCount) return false;
    return run_.ParamValues[static_cast<std::size_t>(slot)] != kKeyNotGiven;
}

int TaskBodyRuntime::Fail(const std::string& message, const std::string& file,
                          const std::string& hint) {
    // A fixed hint about a data file whose open failed for a known reason (dimensions
    // that disagree with the parameter file, a file of no known kind, a truncated file),
    // or that opened as the other kind, gives way to that reason.
    const TaskRun::OpenAttempt& open = run_.LastOpen;
    // A creation that failed with a known reason replaces both the file and the hint of the
    // caller. The file may be named as it was opened or by the name it stands for; the lines show
    // open.name in either case.
    if (open.creation && !file.empty() && !open.reason.empty() &&
        (file == open.name || file == open.standsFor))
        return SetTaskErrorText(run_, message, open.name, open.reason), 1;
    // Only the two general open hints give way; a hint the body worded for its own case stays. The
    // names must match too, so that the last open does not explain a failure about another file.
    if ((hint == kOpenHintName || hint == kOpenHintDimensions) && !file.empty() &&
        file == open.name) {
        // A recorded reason comes before the kind: without one the file did open, and the kind it
        // turned out to have is the explanation.
        if (!open.reason.empty()) return SetTaskErrorText(run_, message, file, open.reason), 1;
        if (open.kind == kDataKindCube)
            return SetTaskErrorText(run_, message, file, "The file is 3D (a cube)"), 1;
        if (open.kind == kDataKindImage)
            return SetTaskErrorText(run_, message, file, "The file is 2D (an image)"), 1;
    }
    SetTaskErrorText(run_, message, file, hint);
    return 1;
}

int TaskBodyRuntime::RequireChannel(const char* key, int channel, const char* message) {
    // With lz_ = 64, channels 1 and 64 pass while 0 and 65 are refused; with lz_ = 0 no channel
    // passes.
    if (channel >= 1 && channel <= lz_) return 0;
    return Fail(message, Format("%s=%d", key, channel),
                Format("Channels are numbered from 1 to %d", lz_));
}

namespace {
std::string IllegalValue(const char* key) {
    return Format("Illegal value of the parameter \"%s\"", key);
}
// A statement number as the user wrote it: integers whole, others to a float's precision;
// a value that is no finite number in words.
std::string NumberText(double v) {
    if (!std::isfinite(v)) return ValueText("%g", v);
    // Below 1e15 a double holds whole numbers exactly, so 3 shows as "3" and not "3.000000". Seven
    // digits hide the noise of a widened float: 0.1f becomes 0.10000000149 as a double and still
    // shows as "0.1".
    return v == std::floor(v) && std::fabs(v) < 1e15 ? Format("%.0f", v) : Format("%.7g", v);
}
}  // namespace

// The list for the hint is built while the value is being looked for, and is dropped on a match.
int TaskBodyRuntime::RequireOneOf(const char* key, int value, std::initializer_list<int> allowed) {
    std::string list;
    std::size_t i = 0;
    for (const int a : allowed) {
        if (a == value) return 0;
        // The last separator is a word: for 0, 1 and 2 the hint ends in "must be 0, 1 or 2".
        if (i > 0) list += i + 1 == allowed.size() ? " or " : ", ";
        list += std::to_string(a);
        ++i;
    }
    return Fail(IllegalValue(key), Format("%s=%d", key, value),
                Format("\"%s\" must be %s", key, list.c_str()));
}

int TaskBodyRuntime::RequireWithin(const char* key, double value, double low, double high) {
    // Both ends are allowed. A NaN fails either comparison, so it is refused here and shown as
    // "not a number".
    if (value >= low && value <= high) return 0;
    return Fail(IllegalValue(key), Format("%s=%s", key, NumberText(value).c_str()),
                Format("\"%s\" must lie between %s and %s", key, NumberText(low).c_str(),
                       NumberText(high).c_str()));
}

int TaskBodyRuntime::RequireAtLeast(const char* key, double value, double low) {
    // Written as the passing case so that NaN, which compares false, falls through to the refusal.
    // Positive infinity passes, as there is no upper limit.
    if (value >= low) return 0;
    return Fail(IllegalValue(key), Format("%s=%s", key, NumberText(value).c_str()),
                Format("\"%s\" must be %s or more", key, NumberText(low).c_str()));
}

int TaskBodyRuntime::RequireInputDomains() { return RequireInputDomains(lx_, ly_, lz_); }

// For a body whose input has other dimensions than the parameter file; the overload above passes
// the run's own.
int TaskBodyRuntime::RequireInputDomains(int lx, int ly, int lz) {
    return CheckInputDomains(run_, InputExtents{lx, ly, lz});
}

// The claim is entered in the run's budget, so it belongs before the allocation it covers. A
// refusal brings its own three lines, which are passed on through Fail.
int TaskBodyRuntime::RequireMemory(const char* what, double bytes) {
    const std::optional<BudgetRefusal> refusal = run_.Budget.ClaimMemory(what, bytes);
    return refusal ? Fail(refusal->message, refusal->file, refusal->hint) : 0;
}

// Checks the values in the order listed and stops at the first bad one, so the error lines name a
// single field. Each body lists only what it uses, and an odd value elsewhere in the parameter
// file does not stop it.
int TaskBodyRuntime::RequireFileValues(std::initializer_list<FileValue> values) {
    const ParameterSet& p = run_.Parameters;
    // Each field against the row a body that uses it holds it to.
    const auto field = [&](const char* name) {
        const std::optional<DomainRefusal> r = RefuseParameterField(p, name);
        return r ? Fail(r->message, r->shown, r->hint) : 0;
    };
    for (const FileValue v : values) {
        int failed = 0;
        switch (v) {
            case FileValue::kLx: failed = field("lx"); break;
            case FileValue::kLy: failed = field("ly"); break;
            case FileValue::kLz: failed = field("lz"); break;
            // The || stops at the first refusal: when p is bad, xlp is not looked at and cannot
            // overwrite the error lines.
            case FileValue::kOrder: failed = field("p") || field("xlp"); break;
            case FileValue::kInterfringe:
                // In Fabry-Perot mode the interfringe follows from the order: name the value
                // the user typed, not the one derived from it.
                if (p.modefp == 1)
                    failed = field("p") || field("xlp") || field("xl1") ||
                             (p.p1 == 0 ? Fail("Illegal value in the parameter file",
                                               Format("p=%d  xlp=%s  xl1=%s", p.p, NumberText(p.xlp).c_str(),
                                                      NumberText(p.xl1).c_str()),
                                               "They give no interference order at the first channel")
                                        : 0);
                // Checked in both modes, but after the typed values, so their refusal keeps its
                // place in the error lines.
                if (!failed) failed = field("xil");
                break;
            case FileValue::kInterfringeKms: failed = field("xikms"); break;
            case FileValue::kObjectWavelength: failed = field("xlneb"); break;
            case FileValue::kScanWavelength: failed = field("xlbneb"); break;
            case FileValue::kFirstWavelength: failed = field("xl1"); break;
            case FileValue::kLight: failed = field("clight"); break;
        }
        if (failed) return 1;
    }
    return 0;
}

int TaskBodyRuntime::OpenInput(int n, const std::string& name, int& kind, const std::string& hint,
                               int wantKind, const std::string& wrongKind) {
    return OpenChecked(false, n, name, kind, hint, wantKind, wrongKind);
}

int TaskBodyRuntime::OpenInPlace(int n, const std::string& name, int& kind,
                                 const std::string& hint, int wantKind,
                                 const std::string& wrongKind) {
    return OpenChecked(true, n, name, kind, hint, wantKind, wrongKind);
}

// Shared by OpenInput and OpenInPlace, which differ only in whether the file is opened for update.
int TaskBodyRuntime::OpenChecked(bool inPlace, int n, const std::string& name, int& kind,
                                 const std::string& hint, int wantKind,
                                 const std::string& wrongKind) {
    std::string shown, text;
    kind = 0;
    const int opened = inPlace ? OpenDataFileForUpdate(run_, n, name, kind, shown, text)
                               : OpenDataFile(run_, n, name, kind, shown, text);
    if (opened != 0) {
        // An empty hint lets the opener's own text through; Fail may still put a more exact reason
        // in its place.
        return Fail("Error opening the input data file", name, hint.empty() ? text : hint);
    }
    // A wantKind of 0 accepts either kind. Otherwise the file has opened, and the mismatch is
    // reported in the caller's words.
    if (wantKind != 0 && kind != wantKind) return Fail(wrongKind, name, "");
    return 0;
}

// The caller's hint is what the user sees unless run_.LastOpen holds a reason for this creation,
// which Fail then prefers.
int TaskBodyRuntime::CreateOutput(int n, int kind, const std::string& name,
                                  const std::string& hint) {
    std::string shown, text;
    if (CreateDataFile(run_, n, kind, name, shown, text) != 0) {
        return Fail("Error creating the output data file", name, hint);
    }
    return 0;
}

int TaskBodyRuntime::WriteOutputFile(const std::string& name, std::string_view bytes,
                                     const std::string& message) {
    std::string text;
    if (WriteRunOutputFile(run_, name, bytes, text) != 0) return Fail(message, name, text);
    return 0;
}

int TaskBodyRuntime::DeclareInput(const std::string& name) { return DeclareRunInput(run_, name); }

int TaskBodyRuntime::DeclareNamedInput(const std::string& name) {
    return DeclareRunNamedInput(run_, name);
}

// Declares the file as an input of the run before reading it, and returns 1 at once when that is
// refused. The bytes are cleared first, so such a refusal leaves no content of an earlier read
// behind.
int TaskBodyRuntime::ReadInputFile(const std::string& name, std::string& bytes,
                                   const std::string& message, const std::string& hint) {
    bytes.clear();
    if (DeclareRunInput(run_, name) != 0) return 1;
    run_.Checkpoint();
    // The reader returns 0 or an errno number, which is kept to choose the hint below.
    if (const int error = ReadFileWhole(name, bytes)) {
        // A name that reaches no file gets the caller's hint; any other failure its cause.
        const bool unreached = error == ENOENT || error == EACCES || error == ENOTDIR;
        return Fail(message, name, unreached && !hint.empty() ? hint : std::string(std::strerror(error)));
    }
    return 0;
}

std::string TaskBodyRuntime::ScratchFile(const std::string& name) {
    return RunScratchFile(run_, name);
}

// Finite input is returned as it came, with no copy. Otherwise the values are copied into
// writable_ and nulled there, leaving the caller's array untouched; the returned span then lasts
// only until the next call that has something to replace.
std::span<const float> TaskBodyRuntime::Writable(std::span<const float> values) {
    if (AllFinite(values)) return values;
    writable_.assign(values.begin(), values.end());
    nonFiniteWritten_ += static_cast<long long>(NullNonFinite(writable_));
    return writable_;
}

// For spectra and other writes without a row number. One usable value settles the question for
// file n for the rest of the run, because no record is kept that a later write could take back.
std::span<const float> TaskBodyRuntime::Writable(int n, std::span<const float> values) {
    // Once a usable value reached a file by any other way than a numbered row, it is not
    // looked at again.
    if (n >= 0 && n < kUsableTracked && !rowLedgers_[static_cast<std::size_t>(n)].usableElsewhere) {
        RowLedger& ledger = rowLedgers_[static_cast<std::size_t>(n)];
        ledger.usableElsewhere = std::any_of(values.begin(), values.end(), IsUsableValue);
        usableWritten_[static_cast<std::size_t>(n)] = ledger.usableElsewhere || ledger.usableRows > 0;
    }
    return Writable(values);
}

// A body may write the same row more than once, so the ledger holds what each row contains now,
// not the sum of all writes. Both the usable mark and the non-finite count of a row are replaced
// when it is written again.
std::span<const float> TaskBodyRuntime::WritableRow(int n, int y, std::span<const float> values) {
    // A file beyond the tracked ones or a negative row has no ledger entry, and takes the way
    // without row numbers.
    if (n < 0 || n >= kUsableTracked || y < 0) return Writable(n, values);
    RowLedger& ledger = rowLedgers_[static_cast<std::size_t>(n)];
    const std::size_t row = static_cast<std::size_t>(y);
    // Grows to the highest row seen. The new entries are 0, meaning not written yet; 1 is a row
    // without a usable value and 2 a row with one.
    if (row >= ledger.state.size()) ledger.state.resize(row + 1, 0);
    // Per row, not per value: the look for a usable value stops at the first.
    const std::uint8_t state = std::any_of(values.begin(), values.end(), IsUsableValue) ? 2 : 1;
    // Moves by the change in this row alone: +1 when it gains its first usable value, -1 when a
    // usable row is overwritten by an empty one, 0 when nothing changes.
    ledger.usableRows += (state == 2) - (ledger.state[row] == 2);
    ledger.state[row] = state;
    usableWritten_[static_cast<std::size_t>(n)] = ledger.usableElsewhere || ledger.usableRows > 0;
    // Writable adds to the common total, so the share of this row is the difference across the
    // call.
    const long long before = nonFiniteWritten_;
    const std::span<const float> writable = Writable(values);
    const long long counted = nonFiniteWritten_ - before;
    // The second list is created only once a row of this file had something replaced. From then on
    // clean rows pass below too, since they may overwrite a row that was counted.
    if (counted == 0 && ledger.nonFinite.empty()) return writable;  // the usual row: nothing to replace
    if (row >= ledger.nonFinite.size()) ledger.nonFinite.resize(std::max(ledger.state.size(), row + 1), 0);
    // Example: a row written with 5 non-finite values and again with 2 takes the total from 5 to 7
    // in Writable, then back to 2 here, and 2 is stored for the row.
    nonFiniteWritten_ -= ledger.nonFinite[row];  // what the row held before this write
    ledger.nonFinite[row] = static_cast<std::uint32_t>(counted);
    return writable;
}

// The length of the span decides how many values are asked for, so the caller sizes it to the row.
// A refusal is worded from the file table's own error text.
int TaskBodyRuntime::ReadRow(int n, int y, std::span<float> row, const std::string& name,
                             const char* message) {
    run_.Checkpoint();
    const int code = KxeRead2D(run_.FileTable, n, y, static_cast<int>(row.size()), row, true);
    return code == 0 ? 0 : Fail(message, name, KxeErrorText(run_.FileTable, code));
}

int TaskBodyRuntime::ViewRow(int n, int y, std::span<float> scratch, std::span<const float>& view,
                             const std::string& name, const char* message) {
    run_.Checkpoint();
    const int code = KxeView2D(run_.FileTable, n, y, static_cast<int>(scratch.size()), scratch, view, true);
    return code == 0 ? 0 : Fail(message, name, KxeErrorText(run_.FileTable, code));
}

int TaskBodyRuntime::WriteRow(int n, int y, std::span<const float> row, const std::string& name,
                              const char* message) {
    run_.Checkpoint();
    // WritableRow runs before the transfer as one of its arguments, so the ledger already counts
    // this row if the write then fails.
    const int code = KxeWrite2D(run_.FileTable, n, y, static_cast<int>(row.size()), WritableRow(n, y, row), true);
    return code == 0 ? 0 : Fail(message, name, KxeErrorText(run_.FileTable, code));
}

// The spectrum transfers run once per pixel: they pass the gate only while a suspend
// waits (one load otherwise); their rows take the full checkpoint.
int TaskBodyRuntime::ReadSpectrum(int n, int x, int y, std::span<float> spectrum,
                                  const std::string& name, const char* message) {
    run_.CheckpointIfHeld();
    const int code =
        KxeRead3D(run_.FileTable, n, x, y, static_cast<int>(spectrum.size()), spectrum);
    return code == 0 ? 0 : Fail(message, name, KxeErrorText(run_.FileTable, code));
}

// Values go through the file-wide record rather than a per-row one: writing the same pixel twice
// adds its replaced values to the total twice.
int TaskBodyRuntime::WriteSpectrum(int n, int x, int y, std::span<const float> spectrum,
                                   const std::string& name, const char* message) {
    run_.CheckpointIfHeld();
    const int code =
        KxeWrite3D(run_.FileTable, n, x, y, static_cast<int>(spectrum.size()), Writable(n, spectrum));
    return code == 0 ? 0 : Fail(message, name, KxeErrorText(run_.FileTable, code));
}

// Takes no pixel position: the file table moves on by itself, so the order of the calls decides
// which spectrum is meant.
int TaskBodyRuntime::ReadNextSpectrum(int n, std::span<float> spectrum, const std::string& name,
                                      const char* message) {
    run_.CheckpointIfHeld();
    const int code = KxeRead3DBlitz(run_.FileTable, n, spectrum);
    return code == 0 ? 0 : Fail(message, name, KxeErrorText(run_.FileTable, code));
}

int TaskBodyRuntime::WriteNextSpectrum(int n, std::span<const float> spectrum,
                                       const std::string& name, const char* message) {
    run_.CheckpointIfHeld();
    const int code = KxeWrite3DBlitz(run_.FileTable, n, Writable(n, spectrum));
    return code == 0 ? 0 : Fail(message, name, KxeErrorText(run_.FileTable, code));
}

int TaskBodyRuntime::ReadNextSpectra(int n, std::span<float> values, const std::string& name,
                                     const char* message) {
    run_.CheckpointIfHeld();
    // Counts whole spectra only: with lz_ = 40 and 100 values the count is 2. The test on lz_
    // keeps the division from meeting a zero.
    const int count = lz_ > 0 ? static_cast<int>(values.size() / static_cast<std::size_t>(lz_)) : 0;
    const int code = KxeRead3DBlitzSpectra(run_.FileTable, n, count, values);
    return code == 0 ? 0 : Fail(message, name, KxeErrorText(run_.FileTable, code));
}

int TaskBodyRuntime::WriteNextSpectra(int n, std::span<const float> values,
                                      const std::string& name, const char* message) {
    run_.CheckpointIfHeld();
    // The count comes from the span's size, so a buffer that is only partly filled must be passed
    // as a shorter span.
    const int count = lz_ > 0 ? static_cast<int>(values.size() / static_cast<std::size_t>(lz_)) : 0;
    const int code = KxeWrite3DBlitzSpectra(run_.FileTable, n, count, Writable(n, values));
    return code == 0 ? 0 : Fail(message, name, KxeErrorText(run_.FileTable, code));
}

// The spectrum is handed back through view, with scratch offered as room for it; callers read
// view, not scratch.
int TaskBodyRuntime::ViewNextSpectrum(int n, std::span<float> scratch,
                                      std::span<const float>& view, const std::string& name,
                                      const char* message) {
    run_.CheckpointIfHeld();
    const int code = KxeView3DBlitz(run_.FileTable, n, scratch, view);
    return code == 0 ? 0 : Fail(message, name, KxeErrorText(run_.FileTable, code));
}

int TaskBodyRuntime::ViewNextSpectra(int n, std::span<float> scratch, std::span<const float>& view,
                                     const std::string& name, const char* message) {
    run_.CheckpointIfHeld();
    const int count = lz_ > 0 ? static_cast<int>(scratch.size() / static_cast<std::size_t>(lz_)) : 0;
    const int code = KxeView3DBlitzSpectra(run_.FileTable, n, count, scratch, view);
    return code == 0 ? 0 : Fail(message, name, KxeErrorText(code));
}

// Reads the mask settings of the statement, completes the box from the dimensions and prepares the
// mask for them. It runs before ForEachRow, which looks for mask failures only once this has been
// called.
int TaskBodyRuntime::PrepareMask() {
    run_.Checkpoint();  // the mask image is a data file too
    TaskMaskValues values =
        TaskMaskValuesFromSlots(std::span<const float, 256>(run_.ParamValues),
                                run_.ParamStrings[kMaskImageStringSlot]);
    // The default box ends at the last column, row and channel; a float slot cannot hold
    // every such number (2^24 + 1 is not a float), so a box the statement did not give
    // takes them from the dimensions themselves.
    auto given = [&](const char* key) {
        const int index = FindKey(key);
        return index >= 0 && run_.KeyPresent[static_cast<std::size_t>(index)] != 0;
    };
    if (!given("maski_x2")) values.innerX2 = lx_;
    if (!given("maski_y2")) values.innerY2 = ly_;
    if (!given("maskc_k2")) values.k2 = lz_;
    // A box the statement gives keeps every digit of it, rounded as the slot's float is
    // (a half toward zero): the statement check refused one beyond the int range.
    int32_t* const box[] = {&values.innerX1,    &values.innerY1,    &values.innerX2,    &values.innerY2,
                            &values.excludedX1, &values.excludedY1, &values.excludedX2, &values.excludedY2,
                            &values.k1,         &values.k2};
    // The box pointers, the mask entries of the key table and the mask slots are walked by one
    // index, so all three must keep the same order; a new key in the middle of one would shift the
    // others.
    for (int i = 0; i < 10; ++i) {
        if (run_.KeyPresent[static_cast<std::size_t>(kFirstMaskKeyEntry + i)] == 0) continue;
        const double v = run_.ParamNumber(kMaskFirstSlot + i);
        const double whole = std::trunc(v);
        // Example: 2.5 stays 2, 2.6 becomes 3 and -2.6 becomes -3. The comparison is strict, which
        // is what sends an exact half toward zero.
        const double rounded = std::fabs(v - whole) > 0.5 ? whole + (v > 0.0 ? 1.0 : -1.0) : whole;
        // Converting a double outside the int32 range is undefined in C++, so such a value, or a
        // NaN, leaves the member as it was.
        if (rounded >= -2147483648.0 && rounded <= 2147483647.0) *box[i] = static_cast<int32_t>(rounded);
    }
    maskPrepared_ = true;
    // The image is declared before the mask is prepared, so that a refusal comes before the
    // preparation starts.
    if (DeclareRunInput(run_, values.imageName) != 0) return 1;
    const int failed = mask_.PrepareTaskMask(values, lx_, ly_, lz_);
    masking_ = mask_.ModeValue() != TTaskMask::kNoMask;
    if (failed != 0) {
        const MaskErrorLines& e = mask_.Error();
        return Fail(e.message, e.file, e.hint);
    }
    return 0;
}

// The checkpoint comes first because the task can be held there; an abort that arrives meanwhile
// is then seen at once.
bool TaskBodyRuntime::ShouldStop() {
    run_.Checkpoint();
    return run_.Aborted();
}

// Calls rowBody for rows 0 to ly_ - 1 and stops at the first failure or abort. An abort returns 1
// without setting error lines, and a failing body has to set its own. With no rows it returns 0.
int TaskBodyRuntime::ForEachRow(const std::function<int(int y)>& rowBody) {
    for (int y = 0; y < ly_; ++y) {
        // Progress counts finished rows: at y = 50 of 200 it is 0.25. The end value of 1 is not
        // set here.
        if (y > 0) run_.SetProgress(static_cast<float>(y) / static_cast<float>(ly_));
        if (ShouldStop()) return 1;
        if (rowBody(y) != 0) return 1;
        // A mask failure during the row is picked up here even when the body returned 0, so no
        // further row is computed with that mask.
        if (maskPrepared_ && mask_.Failed()) {
            const MaskErrorLines& e = mask_.Error();
            return Fail(e.message, e.file, e.hint);
        }
    }
    return 0;
}

// Each line must bring its own line break, as none is added. A failed write is only noted in the
// book and does not fail the task.
void TaskBodyRuntime::WriteInformation(const std::string& title,
                                       const std::vector<std::string>& lines) {
    std::string text = "=> " + title + " <=\n";
    for (const std::string& line : lines) text += line;
    if (WriteInformationText(run_, text) != 0) {
        AppendTaskBookInfo(run_, "The information file could not be written");
    }
}

void TaskBodyRuntime::MarkStart() { MarkTaskStart(run_); }

void TaskBodyRuntime::Book(const std::string& text) { AppendTaskBookInfo(run_, text); }

// Announces that the task counts something, with the words for the case that nothing is found.
// After this call, Finish requires at least one Found or Unmeasured.
void TaskBodyRuntime::Measures(const std::string& what, const std::string& file,
                               const std::string& hint) {
    measures_ = true;
    foundWhat_ = what;
    foundFile_ = file;
    foundHint_ = hint;
}

// A count of 0 still records that the body looked, which JudgeFound tells apart from never having
// counted. Negative counts add nothing.
void TaskBodyRuntime::Found(long long count) {
    foundBooked_ = true;
    if (count > 0) found_ += count;
}

void TaskBodyRuntime::Unmeasured(const std::string& text) {
    foundBooked_ = true;  // looked at, and nothing found there
    AppendTaskBookInfo(run_, text);
}

// Decides whether the run has a result, first by the counts and then by the outputs. Measures
// followed by Found(0) and Found(3) passes with 3; Found(0) alone fails as nothing found; no call
// at all fails as not counted.
int TaskBodyRuntime::JudgeFound() {
    if (measures_ && !foundBooked_) {
        return Fail("The task did not count what it measured", run_.Keyword(),
                    "Its results cannot be trusted: please report it");
    }
    if (measures_ && found_ == 0) {
        return Fail("Nothing found: no " + foundWhat_, foundFile_, foundHint_);
    }
    // From here on the created files are judged, and only for a task that asked for it.
    if (!requireUsableOutput_) return 0;
    const auto& created = run_.CreatedData;
    const auto holdsValues = [this](const std::pair<int, std::string>& output) {
        const int n = output.first;
        // A file beyond the tracked ones is not judged.
        return n < 0 || n >= kUsableTracked || usableWritten_[static_cast<std::size_t>(n)];
    };
    const auto noValue = [this](const std::string& name) {
        return Fail("Nothing found: no usable value in the output data file", name,
                    "Does the input hold usable values ?");
    };
    // The cube or map the function exists to make is its result on its own: a control or
    // verification image beside it that holds values does not make up for an empty one.
    const std::string mainName = MainOutputName(run_);
    // The main output is looked up by name among the files created. If it has no name or was not
    // created through this list, the outputs are judged together below.
    const auto made = std::find_if(created.begin(), created.end(), [&](const auto& output) {
        return !mainName.empty() && output.second == mainName;
    });
    if (made != created.end()) return holdsValues(*made) ? 0 : noValue(made->second);
    // Without a main output, one file holding a value is enough. When none does, the first one
    // created is named.
    if (!created.empty() && std::none_of(created.begin(), created.end(), holdsValues))
        return noValue(created.front().second);
    return 0;
}

// Judging comes before the commit, so a run without a result fails while its outputs are still
// uncommitted. "Correct end" and the end event follow the commit, so neither is written for a run
// whose commit failed.
int TaskBodyRuntime::Finish(const std::string& afterEnd) {
    if (JudgeFound() != 0) return 1;
    if (CommitRunOutputs(run_) != 0) return 1;
    if (nonFiniteWritten_ > 0) {
        AppendTaskBookInfo(run_, Format("Non-finite values written as null: %lld", nonFiniteWritten_));
    }
    AppendTaskBookInfo(run_, "Correct end");
    if (!afterEnd.empty()) AppendTaskBookInfo(run_, afterEnd);
    LogEvent(run_, "", kEventEnded);
    return 0;
}

}  // namespace qnw
