#include "nucleus/task_data_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/file_replacement.h"
#include "common/file_table.h"
#include "common/parameter_file.h"
#include "nucleus/task_log.h"
#include "nucleus/task_rows.h"

namespace qnw {
namespace {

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

int Create(TaskRun& run, int n, int kind, const std::string& fileName, std::string& outName,
           std::string& errorText, int format) {
    run.Checkpoint();
    outName = fileName;
    const bool current = format == kCurrentFormat;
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
    // end. A directory of that name could never be replaced: refused now, as before.
    struct stat st {};
    std::string temporary;
    int created = 0;
    if (::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        created = 51;
    } else {
        temporary = run.Outputs.Add(fileName, current ? RunOutputs::Kind::kFile
                                                      : RunOutputs::Kind::kOldFormatData);
        if (temporary.empty()) created = 52;  // no file's name, or the run was aborted
    }
    if (created == 0) {
        const int assigned = Assign(run.FileTable, run.Parameters, n, kind, temporary, true);
        if (assigned != 0) errorText = KxeErrorText(assigned);
        created = KxeCreateFile(run.FileTable, n, format);
        if (created != 0) {
            run.Outputs.Drop(fileName);
        } else if (!run.Outputs.KeepCreated(temporary, current ? RunOutputs::Kind::kFile
                                                                : RunOutputs::Kind::kOldFormatData)) {
            (void)KxeCloseFile(run.FileTable, n);  // aborted while it was being created
            created = 52;
        }
    }
    if (created != 0) errorText = KxeErrorText(created);
    if (current) {
        ShowFileCreated(run.Slot());
        AppendTaskBookInfo(run, "<- file created...");
    }
    return created;
}

// A name the run has pending as an output is opened under its temporary: a body that
// reads back what it wrote sees its own file, never the older one.
std::string RunFileName(const TaskRun& run, const std::string& fileName) {
    const std::string pending = run.Outputs.PendingFor(fileName);
    return pending.empty() ? fileName : pending;
}

std::string SystemErrorText(int error) { return std::strerror(error); }

}  // namespace

int IdentifyDataFile(TFileTable& table, const std::string& fileName, std::string& outName,
                     std::string& message, int& kind, int& format) {
    outName = fileName;
    // The code's own text goes with it, so the task's third error line says why.
    std::FILE* f = std::fopen(fileName.c_str(), "rb");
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
    const int r = IdentifyDataFile(run.FileTable, RunFileName(run, fileName), outName, message,
                                   kind, format);
    outName = fileName;
    return r;
}

int OpenDataFile(TFileTable& table, const ParameterSet& set, int n, const std::string& fileName,
                 int& kind, std::string& outName, std::string& errorText) {
    outName = fileName;
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0 && !(st.st_mode & S_IWUSR)) {
        (void)::chmod(fileName.c_str(), st.st_mode | S_IWUSR);
    }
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
    if (opened != 0) errorText = KxeErrorText(opened);
    return opened;
}

int OpenDataFile(TaskRun& run, int n, const std::string& fileName, int& kind,
                 std::string& outName, std::string& errorText) {
    run.Checkpoint();
    const int r = OpenDataFile(run.FileTable, run.Parameters, n, RunFileName(run, fileName), kind,
                               outName, errorText);
    outName = fileName;
    return r;
}

int OpenDataFileForUpdate(TaskRun& run, int n, const std::string& fileName, int& kind,
                          std::string& outName, std::string& errorText) {
    run.Checkpoint();
    outName = fileName;
    if (!run.Outputs.PendingFor(fileName).empty())
        return OpenDataFile(run, n, fileName, kind, outName, errorText);
    // What is not a data file is refused before anything is copied.
    int format = 0;
    std::string name;
    if (const int r = IdentifyDataFile(run.FileTable, fileName, name, errorText, kind, format))
        return r;
    // The copy replaces the file itself, not a link to it.
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(fileName, ec);
    const std::string target = ec ? fileName : real.string();
    const std::string copy = run.Outputs.Add(
        target, format == kOldFormat ? RunOutputs::Kind::kOldFormatCopy : RunOutputs::Kind::kFile);
    int error = copy.empty() ? ECANCELED : CopyFileBytes(target, copy);
    if (error == 0 && format == kOldFormat) {
        // The copy is read with the parameters of the file's own companion, whichever of
        // its two names that has; the companion itself does not change.
        const int companionKind = kind == kDataKindCube ? kCubeKind : kImageKind;
        std::string companion = CompanionFileName(target, companionKind);
        if (::access(companion.c_str(), F_OK) != 0)
            companion = FirstDotCompanionFileName(target, companionKind);
        error = CopyFileBytes(companion, CompanionFileName(copy, companionKind));
    }
    // Aborted while the copy was being made: it is gone, and so is the run.
    if (error == 0 && !run.Outputs.KeepCreated(copy, format == kOldFormat
                                                         ? RunOutputs::Kind::kOldFormatCopy
                                                         : RunOutputs::Kind::kFile))
        error = ECANCELED;
    if (error != 0) {
        run.Outputs.Drop(target);
        errorText = SystemErrorText(error);
        return kIdentifyCannotOpen;
    }
    return OpenDataFile(run.FileTable, run.Parameters, n, copy, kind, name, errorText);
}

int CreateDataFile(TaskRun& run, int n, int kind, const std::string& fileName,
                   std::string& outName, std::string& errorText) {
    return Create(run, n, kind, fileName, outName, errorText, kCurrentFormat);
}

int CreateOldFormatDataFile(TaskRun& run, int n, int kind, const std::string& fileName,
                            std::string& outName, std::string& errorText) {
    return Create(run, n, kind, fileName, outName, errorText, kOldFormat);
}

int CloseRunFiles(TaskRun& run, std::string* failedName) {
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
        }
    }
    return first;
}

int CommitRunOutputs(TaskRun& run) {
    std::string name;
    if (const int code = CloseRunFiles(run, &name)) {
        SetTaskErrorText(run, "Error closing the data files", name, KxeErrorText(code));
        return 1;
    }
    const int error = run.Outputs.Commit([&run] { return run.Aborted(); }, name);
    if (error == ECANCELED) return 1;
    if (error != 0) {
        SetTaskErrorText(run, "Error renaming the output file", name, SystemErrorText(error));
        return 1;
    }
    return 0;
}

void DiscardRunOutputs(TaskRun& run) {
    CloseRunFiles(run);
    run.Outputs.Discard();
}

int WriteRunOutputFile(TaskRun& run, const std::string& fileName, std::string_view bytes,
                       std::string& errorText) {
    run.Checkpoint();
    const std::string temporary = run.Outputs.Add(fileName, RunOutputs::Kind::kFile);
    int error = temporary.empty() ? ECANCELED : WriteFileWhole(temporary, bytes);
    // Aborted while the file was being written: it is gone, and so is the run.
    if (error == 0 && !run.Outputs.KeepCreated(temporary, RunOutputs::Kind::kFile)) error = ECANCELED;
    if (error == 0) return 0;
    run.Outputs.Drop(fileName);
    errorText = SystemErrorText(error);
    return 1;
}

int WriteRunParameterFile(TaskRun& run, const ParameterSet& set, std::string& errorText) {
    const std::string text = FormatParameterFile(set);
    if (WriteRunOutputFile(run, set.parameterFileName, text, errorText) != 0) return 1;
    return WriteRunOutputFile(run, SpareFileName(set.parameterFileName), text, errorText);
}

std::string RunScratchFile(TaskRun& run, const std::string& name) {
    return run.Outputs.Add(name, RunOutputs::Kind::kScratch);
}

}  // namespace qnw
