#include "nucleus/start_dialog_model.h"

#include "common/session.h"

#include <cstdio>
#include <filesystem>

#include "common/error_box.h"
#include "common/fabry_perot.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "common/text_utils.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/parameters_dialog_model.h"

namespace qnw {
namespace {

// A file taken over from a read-only medium must stay writable for the session; a
// refusal is no error here (the later write reports it).
void MakeReadWrite(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read |
                                     std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ec);
}

// The end shared by Open and Create: remember the directory, work inside it and derive
// the Fabry-Perot values.
void CommonEnd() {
    // The save dialog proposes the file just opened; after a Create it keeps the name
    // proposed at the showing.
    ParametersDialogModel& par = SharedParametersDialog();
    if (!par.openDialogQNP.fileName.empty()) par.saveDialogQNP.fileName = par.openDialogQNP.fileName;
    SaveParameterDirectory(CurrentParameters().parameterFileName);
    EnterWorkingDirectory(CurrentParameters().workingDirectory);
    ModifyCurrentParameters([](ParameterSet& set) { UpdateDerivedParameters(set); });
}

}  // namespace

std::string SiblingBatchProgram(const std::string& programDirectory) {
    if (programDirectory.empty()) return "QNwT0";
    if (programDirectory.back() == '/') return programDirectory + "QNwT0";
    return programDirectory + "/QNwT0";
}

bool CheckParameterFileChoice(const std::string& path, ParameterFileNames& names) {
    std::string directory, base, extension;
    SplitPath(path, directory, base, extension);
    if (extension != "QNP") {
        ShowGeneralError("Parameter file name error", "The .QNP suffix is obligatory !", "");
        return false;
    }
    names.parameterFile = path;
    names.workingDirectory = directory;
    names.historyFile = HistoryFileName(path);
    return true;
}

void LoadNewParameterSet() {
    ModifyCurrentParameters([](ParameterSet& set) { SetDefaultParameters(set); });
    RunDialogResets(DialogResetMoment::kDefaultParameters);
}

void PrepareStartDialogShowing() {
    ParametersDialogModel& par = SharedParametersDialog();
    par.openDialogQNP.fileName.clear();
    par.saveDialogQNP.fileName = kProposedParameterFileName;
    par.updateMark = 0;
    RunDialogResets(DialogResetMoment::kStartDialogShowing);
}

std::string BeginStartChoice() {
    // Only the values: an Open reads its own set next, and the dialogs keep what they
    // hold until a new set is made.
    ModifyCurrentParameters([](ParameterSet& set) { SetDefaultParameters(set); });
    return LoadParameterDirectory();
}

StartOutcome HandOverToBatchRunner(const std::string& programDirectory,
                                   const std::function<bool(const std::string&)>& startProgram) {
    if (!startProgram || !startProgram(SiblingBatchProgram(programDirectory)))
        ShowGeneralError("QNwT0 executable program not present", "Program will abort", "");
    StartOutcome out;
    out.kind = StartOutcome::kEndProgram;
    return out;
}

StartOutcome OpenParameterFileChoice(const std::string& path) {
    StartOutcome out;
    if (path.empty()) {
        out.kind = StartOutcome::kRepeat;
        return out;
    }
    MakeReadWrite(path);
    SharedParametersDialog().openDialogQNP.fileName = path;
    ParameterFileNames names;
    if (!CheckParameterFileChoice(path, names)) {
        out.kind = StartOutcome::kRepeat;
        return out;
    }
    ModifyCurrentParameters([&](ParameterSet& set) {
        set.parameterFileName = names.parameterFile;
        set.workingDirectory = names.workingDirectory;
        set.historyFileName = names.historyFile;
    });
    MakeReadWrite(names.historyFile);
    if (ReadParameterFile() != 0) {
        char line[32];
        const ParameterSet set = CurrentParameters();
        std::snprintf(line, sizeof line, "Line %d", set.errorLine);
        out.kind = StartOutcome::kRepeat;
        out.showReadError = true;
        out.readErrorLine = set.errorReason.empty() ? std::string(line)
                            : set.errorLine == 0    ? set.errorReason
                                                    : line + (": " + set.errorReason);
        return out;
    }
    CommonEnd();
    return out;
}

StartOutcome CreateParameterFileChoice() {
    CommonEnd();
    LoadNewParameterSet();
    StartOutcome out;
    out.showParametersDialog = true;
    return out;
}

}  // namespace qnw
