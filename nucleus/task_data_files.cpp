#include "nucleus/task_data_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/file_replacement.h"
#include "common/file_table.h"
#include "common/parameter_file.h"
#include "common/session.h"
#include "nucleus/global_batch.h"
#include "nucleus/key_domains.h"
#include "nucleus/macro_replay.h"
#include "nucleus/statement_files.h"
#include "nucleus/statement_language.h"
#include "nucleus/system_refusal.h"
#include "nucleus/task_log.h"
#include "nucleus/task_rows.h"
#include "nucleus/termination_signals.h"

namespace qnw {
namespace {

std::string SystemErrorText(int error) { return std::strerror(error); }

ImageHeader ImageHeaderOf(const ParameterSet& set, bool forCreation) {
    ImageHeader h;
    h.lx = set.lx;
    h.ly = set.ly;
    h.echelle = set.echelle;
    h.ix0 = set.ix0;
    h.iy0 = set.iy0;
    h.headerValue9 = 1.0f;
    if (forCreation) {
        h.imageWord10 = 0, h.imageWord11 = 0.0f, h.imageWord12 = 1.0f, h.imageWord13 = 1000000;
        h.imageWord14 = 0;
    } else {
        h.imageWord10 = 1, h.imageWord11 = 0.0f, h.imageWord12 = 1.0f, h.imageWord13 = 10;
        h.imageWord14 = 1;
    }
    return h;
}

CubeHeader CubeHeaderOf(const ParameterSet& set) {
    CubeHeader h;
    h.channelFlag = 0;
    h.lx = set.lx;
    h.ly = set.ly;
    h.lz = set.lz;
    h.echelle = set.echelle;
    h.ix0 = set.ix0;
    h.iy0 = set.iy0;
    h.headerValue9 = 1.0f;
    h.p = static_cast<float>(set.p);
    h.xlp = set.xlp;
    h.xlneb = set.xlneb;
    h.vr0 = set.vr0;
    h.corrv = set.corrv;
    h.xl1 = set.xl1;
    h.xil = set.xil;
    return h;
}

int Assign(TFileTable& table, const ParameterSet& set, int n, int kind, const std::string& name,
           bool forCreation) {
    if (kind == kDataKindCube) return KxeAssign3D(table, n, CubeHeaderOf(set), "", name);
    return KxeAssign2D(table, n, ImageHeaderOf(set, forCreation), "", name);
}

// The disk space of a data file the run is about to create, from the dimensions and the
// format it will have; 1 (the run's lines stored) when the disk cannot hold it beside the
// run's others.
bool ClaimDataFileSpace(TaskRun& run, const std::string& fileName, int kind, int format) {
    // What a killed run left in the folder goes before the free space is measured (a
    // declared output's folder is swept already; a scratch file is declared nowhere).
    run.Names.SweepFolderOf(fileName);
    const ParameterSet& p = run.Parameters;
    const std::optional<BudgetRefusal> refusal = run.Budget.ClaimDisk(
        fileName, DataFileBytes(kind, p.lx, p.ly, p.lz, format == kOldFormat));
    if (!refusal) return false;
    run.SetFinalErrorLines(refusal->message, refusal->file, refusal->hint);
    return true;
}

int Create(TaskRun& run, int n, int kind, const std::string& fileName, std::string& outName,
           std::string& errorText, int format, bool scratch = false) {
    run.Checkpoint();
    outName = fileName;
    const bool current = format == kCurrentFormat;
    const RunOutputs::Kind outputKind = scratch   ? RunOutputs::Kind::kScratch
                                        : current ? RunOutputs::Kind::kFile
                                                  : RunOutputs::Kind::kOldFormatData;
    if (current) {
        ShowCreatingFile(run.Slot());
        const std::size_t slash = fileName.find_last_of('/');
        const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
        const std::size_t dot = base.find_last_of('.');
        const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
        const std::string ext = dot == std::string::npos ? std::string() : base.substr(dot + 1);
        AppendTaskBookInfo(run, "-> creating file \"" + stem + "." + ext + "\" ...");
    }
    // The file is written under a temporary name and takes its own at the run's correct
    // end. A name the run reads or keeps, or one that is not a regular file, is refused
    // before anything is made; a scratch file never takes its name, so it replaces nothing.
    std::string temporary;
    int created = 0;
    // An old-format file is written with its companion: one output, refused as a whole.
    if (!scratch && (DeclareRunOutput(run, fileName) != 0 ||
                     (!current && DeclareRunOutput(run, CompanionFileName(fileName, kind == kDataKindCube
                                                                                   ? kCubeKind
                                                                                   : kImageKind)) != 0))) {
        created = 51;
    } else if (ClaimDataFileSpace(run, fileName, kind, format)) {
        created = 51;
    } else {
        temporary = run.Outputs.Add(fileName, outputKind);
        if (temporary.empty()) {
            // No file's name, or the run was aborted: either is the cause the lines give.
            created = 52;
            run.LastOpen = {fileName, 0, SystemErrorText(fileName.empty() ? ENOENT : ECANCELED), true, {}};
        }
    }
    if (created == 0) {
        const int assigned = Assign(run.FileTable, run.Parameters, n, kind, temporary, true);
        if (assigned != 0) errorText = KxeErrorText(assigned);
        created = KxeCreateFile(run.FileTable, n, format);
        const int why = created != 0 ? KxeLastSystemError(run.FileTable) : 0;
        if (created != 0) {
            // The system's reason (no such folder, permission denied, no space, file too
            // large) is what the user can act on; a failure of no system call is named by
            // the file services' own words, never by a guess.
            const std::string cause = why != 0 ? SystemErrorText(why) : KxeErrorText(run.FileTable, created);
            run.Outputs.Drop(fileName);
            run.LastOpen = {fileName, 0, cause, true, {}};
        } else if (!run.Outputs.KeepCreated(temporary, outputKind)) {
            (void)KxeCloseFile(run.FileTable, n);  // aborted while it was being created
            created = 52;
            run.LastOpen = {fileName, 0, SystemErrorText(ECANCELED), true, {}};
        }
    }
    if (created != 0) errorText = KxeErrorText(run.FileTable, created);
    if (created == 0 && !scratch) run.CreatedData.emplace_back(n, fileName);
    if (current) {
        ShowFileCreated(run.Slot());
        AppendTaskBookInfo(run, "<- file created...");
    }
    return created;
}



constexpr const char* kNotRegularHint = "A folder, a device or a pipe is never read or replaced";

// The names no output of the run may take, though no body opens them: the files the
// session keeps. The working parameter file, its spare and its history; the macro the
// statement runs from, and the QNB list that started this batch; the books, information
// files and session log of every slot.
void ReserveRunNames(TaskRun& run) {
    if (!run.Names.FirstReservation()) return;
    const std::string& qnp = run.Parameters.parameterFileName;
    if (!qnp.empty()) {
        run.Names.Reserve(qnp);
        run.Names.Reserve(SpareFileName(qnp));
        run.Names.Reserve(HistoryFileName(qnp));
    }
    run.Names.Reserve(run.Parameters.historyFileName);
    if (IsCommandLineBatch() || ReplayRunning()) run.Names.Reserve(TaskWide().BatchFile());
    if (IsCommandLineBatch()) run.Names.Reserve(BatchListOfThisProcess());
    for (int slot = 0; slot < kTaskSlotCount; ++slot) {
        run.Names.Reserve(TaskBookPath(slot));
        run.Names.Reserve(TaskInfoPath(slot));
    }
    run.Names.Reserve(SessionLogPath());
}

int Refuse(TaskRun& run, RunFileNames::Refusal refusal, const std::string& name,
           const std::string& other) {
    using R = RunFileNames::Refusal;
    switch (refusal) {
        case R::kNone: return 0;
        case R::kInputNotRegular:
            run.SetFinalErrorLines("The input file is not a regular file", name, kNotRegularHint);
            break;
        case R::kOutputNotRegular:
            run.SetFinalErrorLines("The output file is not a regular file", name, kNotRegularHint);
            break;
        case R::kOutputIsInput:
            run.SetFinalErrorLines("The output file is also an input file of the task", name, other);
            break;
        case R::kTwoOutputs:
            run.SetFinalErrorLines("Two output files of the task have the same name", name, other);
            break;
    }
    return 1;
}

}  // namespace

int DeclareRunInput(TaskRun& run, const std::string& name) {
    ReserveRunNames(run);
    std::string other;
    return Refuse(run, run.Names.AddInput(name, other), name, other);
}

int DeclareRunOutput(TaskRun& run, const std::string& name) {
    ReserveRunNames(run);
    std::string other;
    return Refuse(run, run.Names.AddOutput(name, other), name, other);
}

int DeclareRunNamedInput(TaskRun& run, const std::string& name) {
    ReserveRunNames(run);
    std::string other;
    return Refuse(run, run.Names.AddNamedInput(name, other), name, other);
}

namespace {

// The value of a string key the statement gives, "" when it leaves the key out.
std::string KeyValue(const TaskRun& run, const std::string& key) {
    const int index = FindKey(key);
    if (index < 0 || run.KeyPresent[static_cast<std::size_t>(index)] == 0) return {};
    const KeyEntry& entry = KeyTable()[static_cast<std::size_t>(index)];
    return run.ParamStrings[static_cast<std::size_t>(entry.slot)];
}

}  // namespace

std::string CorrelationBitmapName(const std::string& workingDirectory, int channel) {
    char name[32];
    std::snprintf(name, sizeof name, "COH_%4.4d.BMP", channel);
    return workingDirectory + "/" + name;
}

namespace {

// CORREL_OH's control bitmaps, one for the whole and one a channel: as many as the
// parameter file's lz says, 0 when the statement asks for none.
int CorrelationBitmapCount(const TaskRun& run) {
    if (run.Keyword() != "CORREL_OH" || run.IntParam(NumberSlot("control_bmp")) != 1) return 0;
    return run.Parameters.lz < 0 ? 1 : run.Parameters.lz + 1;
}

}  // namespace

std::vector<std::string> DerivedOutputNames(const TaskRun& run) {
    std::vector<std::string> names;
    // A parameter file given the spare's own name has no other spare.
    if (const std::string fadp = KeyValue(run, "fadp"); !fadp.empty() && !SameFile(fadp, SpareFileName(fadp)))
        names.push_back(SpareFileName(fadp));
    for (int k = 0, n = CorrelationBitmapCount(run); k < n; ++k)
        names.push_back(CorrelationBitmapName(run.Parameters.workingDirectory, k));
    return names;
}

int CheckRunOutput(TaskRun& run, const std::string& name) {
    ReserveRunNames(run);
    std::string other;
    return Refuse(run, run.Names.CheckOutput(name, other), name, other);
}

namespace {

// An old-format data file is read with its companion, which the reader opens while it
// learns the file's kind: so the companions are declared before the file is looked into
// as an old-format one (both kinds', the image's and the cube's, whichever exist). A
// regular file that reads as a current-format file has none.
int DeclareOldFormatCompanions(TaskRun& run, const std::string& name, bool named) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    ImageHeader image;
    CubeHeader cube;
    if (KxeGet2DParameters(run.FileTable, kCurrentFormat, name, image) == 0 ||
        KxeGet3DParameters(run.FileTable, kCurrentFormat, name, cube) == 0)
        return 0;
    for (int kind : {kImageKind, kCubeKind}) {
        const std::string companion = CompanionFileRead(name, kind);
        if (::access(companion.c_str(), F_OK) != 0) continue;
        if ((named ? DeclareRunNamedInput(run, companion) : DeclareRunInput(run, companion)) != 0) return 1;
    }
    return 0;
}

}  // namespace

int DeclareRunDataInput(TaskRun& run, const std::string& name) {
    if (DeclareRunInput(run, name) != 0) return 1;
    return DeclareOldFormatCompanions(run, name, false);
}

int DeclareStatementInput(TaskRun& run, const std::string& name) {
    if (DeclareRunNamedInput(run, name) != 0) return 1;
    return DeclareOldFormatCompanions(run, name, true);
}

int CheckStatementOutputs(TaskRun& run) {
    std::vector<std::string> names;
    if (const StatementFiles* row = FindStatementFiles(run.Keyword()))
        for (const std::string& key : StatementFileKeys(row->outputs))
            if (const std::string name = KeyValue(run, key); !name.empty()) names.push_back(name);
    // The bitmaps' names are a list the parameter file's lz sizes, kept by the run's names
    // in more than one copy: a mistyped lz is refused before the list is made.
    const double perName = 3.0 * (sizeof(std::string) + run.Parameters.workingDirectory.size() + 32.0);
    if (const std::optional<BudgetRefusal> refusal = run.Budget.ClaimMemory(
            "the control bitmaps' names", perName * CorrelationBitmapCount(run))) {
        run.SetFinalErrorLines(refusal->message, refusal->file, refusal->hint);
        return 1;
    }
    const std::vector<std::string> derived = DerivedOutputNames(run);
    names.insert(names.end(), derived.begin(), derived.end());
    std::string first, second;
    if (Refuse(run, run.Names.CheckStatementOutputs(names, first, second), first, second)) return 1;
    for (const std::string& name : derived) {
        RecordDeclaredFile("derived", name);
        if (DeclareRunOutput(run, name)) return 1;
    }
    return 0;
}

int IdentifyDataFile(TFileTable& table, const std::string& fileName, std::string& outName,
                     std::string& message, int& kind, int& format) {
    outName = fileName;
    // The code's own text goes with it, so the task's third error line says why. A folder,
    // a device or a pipe is never opened: a pipe would hold the open until a writer came.
    struct stat st {};
    std::FILE* f = ::stat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode)
                       ? nullptr
                       : std::fopen(fileName.c_str(), "rb");
    if (!f) {
        message = KxeErrorText(kIdentifyCannotOpen);
        return kIdentifyCannotOpen;
    }
    const bool sized = std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) >= 1;
    if (std::fclose(f) != 0 || !sized) {
        message = KxeErrorText(kIdentifyNoLength);
        return kIdentifyNoLength;
    }

    // A trailer that cannot be read (KXE152, KXE162) is no unknown type: the read's own
    // text says so.
    int readFailure = 0;
    const auto noted = [&](int probe_format, int code) {
        if (probe_format == kCurrentFormat && (code == 152 || code == 162))
            readFailure = code;
        return code;
    };
    for (int probe_format : {kCurrentFormat, kOldFormat}) {
        ImageHeader image;
        if (noted(probe_format, KxeGet2DParameters(table, probe_format, fileName, image)) == 0) {
            kind = kDataKindImage;
            format = probe_format;
            return 0;
        }
    }
    for (int probe_format : {kCurrentFormat, kOldFormat}) {
        CubeHeader cube;
        if (noted(probe_format, KxeGet3DParameters(table, probe_format, fileName, cube)) == 0) {
            kind = kDataKindCube;
            format = probe_format;
            if (probe_format == kCurrentFormat && cube.channelFlag == 1) {
                message = "File not ordrer spectra/spectra";
                return -1;
            }
            return 0;
        }
    }
    message = readFailure != 0 ? KxeErrorText(readFailure) : "File type not recognized...";
    return 1;
}

int IdentifyDataFile(TaskRun& run, const std::string& fileName, std::string& outName,
                     std::string& message, int& kind, int& format) {
    run.Checkpoint();
    if (DeclareRunDataInput(run, fileName) != 0) {
        outName = fileName;
        message = run.ErrorLines().ErrorMessage;
        return kIdentifyCannotOpen;
    }
    const int r = IdentifyDataFile(run.FileTable, fileName, outName, message,
                                   kind, format);
    outName = fileName;
    return r;
}

int OpenDataFile(TFileTable& table, const ParameterSet& set, int n, const std::string& fileName,
                 int& kind, std::string& outName, std::string& errorText) {
    outName = fileName;
    int format = 0;
    std::string name;
    const int identified = IdentifyDataFile(table, fileName, name, errorText, kind, format);
    if (identified != 0) return identified;
    const int assigned = Assign(table, set, n, kind, fileName, false);
    if (assigned != 0) {
        errorText = KxeErrorText(assigned);
        return assigned;
    }
    const int opened = KxeOpenFile(table, n, format);
    if (opened != 0) errorText = KxeErrorText(table, opened);
    return opened;
}

namespace {

// Why an open failed, as the run's error lines show it: nothing more than the fixed hint
// when the file could not be opened at all; the file's own dimensions against the
// parameter file's when they disagree; else the service's text.
std::string OpenFailureReason(TaskRun& run, const std::string& path, int code,
                              const std::string& text) {
    if (code == kIdentifyCannotOpen) return {};
    if (code != kKxeDimensionsDisagree) return text;
    int kind = 0, format = 0;
    std::string shown, message;
    if (IdentifyDataFile(run.FileTable, path, shown, message, kind, format) != 0) return text;
    const ParameterSet& p = run.Parameters;
    char line[160];
    if (kind == kDataKindCube) {
        CubeHeader h;
        if (KxeGet3DParameters(run.FileTable, format, path, h) != 0) return text;
        std::snprintf(line, sizeof line, "The file is %d x %d x %d, the parameter file gives %d x %d x %d",
                      h.lx, h.ly, h.lz, p.lx, p.ly, p.lz);
    } else {
        ImageHeader h;
        if (KxeGet2DParameters(run.FileTable, format, path, h) != 0) return text;
        std::snprintf(line, sizeof line, "The file is %d x %d, the parameter file gives %d x %d",
                      h.lx, h.ly, p.lx, p.ly);
    }
    return line;
}

void NoteOpen(TaskRun& run, const std::string& fileName, const std::string& path, int code,
              int kind, const std::string& text) {
    run.LastOpen.creation = false;
    run.LastOpen.name = fileName;
    run.LastOpen.kind = code == 0 ? kind : 0;
    run.LastOpen.reason = code == 0 ? std::string() : OpenFailureReason(run, path, code, text);
}

}  // namespace

int OpenDataFile(TaskRun& run, int n, const std::string& fileName, int& kind,
                 std::string& outName, std::string& errorText) {
    run.Checkpoint();
    if (DeclareRunDataInput(run, fileName) != 0) {
        outName = fileName;
        errorText = run.ErrorLines().ErrorMessage;
        return kIdentifyCannotOpen;
    }
    const std::string path = fileName;
    const int r = OpenDataFile(run.FileTable, run.Parameters, n, path, kind, outName, errorText);
    outName = fileName;
    NoteOpen(run, fileName, path, r, kind, errorText);
    return r;
}

namespace {

// Waits for the edit lock of the file an in-place change replaces: another task or
// process editing it finishes (its copy renamed over the file or gone) before this one
// copies it. The run's abort ends the wait. 0 with the lock in `fd`, or an errno.
int WaitForEditLock(TaskRun& run, const std::string& target, int& fd) {
    for (;;) {
        const int error = TryLockForEdit(target, fd);
        if (error != EWOULDBLOCK) return error;
        run.Checkpoint();
        if (run.Aborted()) return ECANCELED;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Makes a copy that the task can write, whatever the mode of the file it replaces.
int MakeWritable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if ((st.st_mode & (S_IRUSR | S_IWUSR)) == (S_IRUSR | S_IWUSR)) return 0;
    return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
}

int OpenCopyForUpdate(TaskRun& run, int n, const std::string& fileName, int& kind,
                      std::string& outName, std::string& errorText, std::string& cause) {
    outName = fileName;
    if (const std::string pending = run.Outputs.PendingFor(fileName); !pending.empty()) {
        std::string name;
        return OpenDataFile(run.FileTable, run.Parameters, n, pending, kind, name, errorText);
    }
    if (DeclareRunOutput(run, fileName) != 0) {
        errorText = run.ErrorLines().ErrorMessage;
        return kIdentifyCannotOpen;
    }
    // The companion an old-format file is read with stays as it is: an input of the run.
    if (DeclareOldFormatCompanions(run, fileName, false) != 0) {
        errorText = run.ErrorLines().ErrorMessage;
        return kIdentifyCannotOpen;
    }
    // What is not a data file is refused before anything is copied.
    int format = 0;
    std::string name;
    if (const int r = IdentifyDataFile(run.FileTable, fileName, name, errorText, kind, format))
        return r;
    // The copy replaces the file itself, not a link to it.
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(fileName, ec);
    const std::string target = ec ? fileName : real.string();
    // The working copy takes as much room as the file beside it.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (const std::optional<BudgetRefusal> refusal =
                run.Budget.ClaimDisk(target, static_cast<double>(st.st_size))) {
            run.SetFinalErrorLines(refusal->message, fileName, refusal->hint);
            errorText = refusal->hint;
            return kIdentifyCannotOpen;
        }
    }
    const RunOutputs::Kind outputKind =
        format == kOldFormat ? RunOutputs::Kind::kOldFormatCopy : RunOutputs::Kind::kFile;
    // From the copy to its rename the file is ours alone: two edits of one file, by two
    // tasks or two processes, follow each other, and neither loses the other's change.
    int lockFd = -1;
    int error = WaitForEditLock(run, target, lockFd);
    std::string copy;
    if (error == 0) {
        copy = run.Outputs.AddEdit(target, outputKind, lockFd);
        if (copy.empty()) error = ECANCELED;
    }
    if (error == 0) error = CopyFileBytes(target, copy);
    if (error == 0) error = MakeWritable(copy);
    if (error == 0 && format == kOldFormat) {
        // The copy is read with the parameters of the file's own companion, whichever of
        // its two names that has; the companion itself does not change.
        const int companionKind = kind == kDataKindCube ? kCubeKind : kImageKind;
        std::string companion = CompanionFileName(target, companionKind);
        if (::access(companion.c_str(), F_OK) != 0)
            companion = FirstDotCompanionFileName(target, companionKind);
        const std::string companionCopy = CompanionFileName(copy, companionKind);
        error = CopyFileBytes(companion, companionCopy);
        if (error == 0) error = MakeWritable(companionCopy);
    }
    // Aborted while the copy was being made: it is gone, and so is the run.
    if (error == 0 && !run.Outputs.KeepCreated(copy, outputKind)) error = ECANCELED;
    if (error != 0) {
        if (!copy.empty()) run.Outputs.Drop(target);
        errorText = SystemErrorText(error);
        cause = errorText;
        return kIdentifyCannotOpen;
    }
    return OpenDataFile(run.FileTable, run.Parameters, n, copy, kind, name, errorText);
}

}  // namespace

int OpenDataFileForUpdate(TaskRun& run, int n, const std::string& fileName, int& kind,
                          std::string& outName, std::string& errorText) {
    run.Checkpoint();
    std::string cause;
    const int r = OpenCopyForUpdate(run, n, fileName, kind, outName, errorText, cause);
    NoteOpen(run, fileName, fileName, r, kind, errorText);
    // The working copy could not be made: the system's reason says why, not a guess.
    if (!cause.empty()) run.LastOpen.reason = cause;
    return r;
}

int CreateDataFile(TaskRun& run, int n, int kind, const std::string& fileName,
                   std::string& outName, std::string& errorText) {
    return Create(run, n, kind, fileName, outName, errorText, kCurrentFormat);
}

int CreateOldFormatDataFile(TaskRun& run, int n, int kind, const std::string& fileName,
                            std::string& outName, std::string& errorText) {
    return Create(run, n, kind, fileName, outName, errorText, kOldFormat);
}

int CreateScratchDataFile(TaskRun& run, int n, int kind, const std::string& fileName,
                          std::string& outName, std::string& errorText) {
    return Create(run, n, kind, fileName, outName, errorText, kCurrentFormat, true);
}

int CloseRunFiles(TaskRun& run, std::string* failedName, std::string* failedText) {
    // While the run's thread owns its table (an abort from the window), its files close
    // at that thread's next access: never under a transfer in progress.
    if (KxeRequestClose(run.FileTable)) return 0;
    // Every file is closed even after one fails, so none stays open behind the report.
    int first = 0;
    for (int n = 0; n < kFileTableEntries; ++n) {
        TFileEntry entry;
        if (!KxeGetEntry(run.FileTable, n, entry) || !entry.open) continue;
        const int code = KxeCloseFile(run.FileTable, n);
        if (code != 0 && first == 0) {
            first = code;
            if (failedName) *failedName = run.Outputs.TargetOf(entry.name);
            if (failedText) *failedText = KxeErrorText(run.FileTable, code);
        }
    }
    return first;
}

int CommitRunOutputs(TaskRun& run) {
    // The memory kept for this moment goes to the commit's own steps.
    ReleaseCommitReserve();
    std::string name, text;
    if (CloseRunFiles(run, &name, &text) != 0) {
        SetTaskErrorText(run, "Error closing the data files", name, text);
        return 1;
    }
    RunOutputs::Step step = RunOutputs::Step::kRename;
    std::vector<UndoNote> undone;
    const int error =
        run.Outputs.Commit([&run] { return run.Aborted(); }, name, &step, &undone, TerminationRequested);
    if (error == 0) return 0;
    if (error == ECANCELED) return 1;
    // What the undo could not put back as it was, whole, in lines of their own after the
    // three: each output that holds the new file and each backup that holds an older one
    // (the next sweep of the folder puts it back). After the cause, each output another
    // process replaced meanwhile, which keeps its file.
    std::string replaced;
    std::vector<std::string> kept;
    for (const UndoNote& note : undone) {
        switch (note.how) {
            case UndoNote::How::kTakenByAnother: {
                const std::size_t slash = note.target.find_last_of('/');
                const std::string shortName = slash == std::string::npos ? note.target : note.target.substr(slash + 1);
                replaced += (replaced.empty() ? "; another process replaced " : ", ") + shortName;
                break;
            }
            case UndoNote::How::kNotPutBack:
                kept.push_back(note.target + " holds the new file");
                kept.push_back(note.backup + " holds the older file of " + note.target);
                break;
            case UndoNote::How::kNewNameKept:
                kept.push_back(note.target + " holds the new file");
                break;
            case UndoNote::How::kOlderKept:
                kept.push_back(note.backup + " holds the older file of " + note.target);
                break;
        }
    }
    const std::string& file = name;
    switch (step) {
        case RunOutputs::Step::kChanged:
            SetTaskErrorText(run, "The file was changed by another writer during the task", file,
                             "It is left as that writer made it" + replaced);
            break;
        case RunOutputs::Step::kSync:
            SetTaskErrorText(run, "Error writing the output file to the disk", file,
                             SystemErrorText(error) + replaced);
            break;
        case RunOutputs::Step::kRename:
            SetTaskErrorText(run, "Error renaming the output file", file, SystemErrorText(error) + replaced);
            break;
    }
    run.SetErrorNotes(std::move(kept));
    return 1;
}

void DiscardRunOutputs(TaskRun& run) {
    CloseRunFiles(run);
    run.Outputs.Discard();
}

namespace {

int WriteOutput(TaskRun& run, const std::string& fileName, std::string_view bytes,
                std::string& errorText, RunOutputs::Kind kind) {
    run.Checkpoint();
    if (DeclareRunOutput(run, fileName) != 0) {
        errorText = run.ErrorLines().ErrorMessage;
        return 1;
    }
    if (const std::optional<BudgetRefusal> refusal =
            run.Budget.ClaimDisk(fileName, static_cast<double>(bytes.size()))) {
        run.SetFinalErrorLines(refusal->message, refusal->file, refusal->hint);
        errorText = refusal->hint;
        return 1;
    }
    const std::string temporary = run.Outputs.Add(fileName, kind);
    int error = temporary.empty() ? ECANCELED : WriteFileWhole(temporary, bytes);
    // Aborted while the file was being written: it is gone, and so is the run.
    if (error == 0 && !run.Outputs.KeepCreated(temporary, kind)) error = ECANCELED;
    if (error == 0) return 0;
    run.Outputs.Drop(fileName);
    errorText = SystemErrorText(error);
    run.LastOpen = {fileName, 0, errorText, true, {}};
    return 1;
}

}  // namespace

int WriteRunOutputFile(TaskRun& run, const std::string& fileName, std::string_view bytes,
                       std::string& errorText) {
    return WriteOutput(run, fileName, bytes, errorText, RunOutputs::Kind::kFile);
}

int WriteRunParameterFile(TaskRun& run, const ParameterSet& set, std::string& errorText) {
    // A new parameter file holds what the next run can take: a value that came out of the
    // run's arithmetic as no finite number is named here, never written.
    if (const std::optional<DomainRefusal> refusal = CheckParameterFields(set)) {
        run.SetFinalErrorLines("Illegal value in the new parameter file", refusal->shown, refusal->hint);
        errorText = refusal->hint;
        return 1;
    }
    const std::string text = FormatParameterFile(set);
    constexpr RunOutputs::Kind kKind = RunOutputs::Kind::kParameterFile;
    if (WriteOutput(run, set.parameterFileName, text, errorText, kKind) != 0) return 1;
    if (WriteOutput(run, SpareFileName(set.parameterFileName), text, errorText, kKind) == 0) return 0;
    // The body names the parameter file: the lines name the spare that failed, and why.
    run.LastOpen.standsFor = set.parameterFileName;
    return 1;
}

std::string RunScratchFile(TaskRun& run, const std::string& name) {
    return run.Outputs.Add(name, RunOutputs::Kind::kScratch);
}

}  // namespace qnw
