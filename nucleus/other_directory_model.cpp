/*
 * Tracks which parts of the other-directory window are shown and collects the output directory,
 * the data file name and the parameter file name. FormShow resets the window, Create then Valid or
 * Open then Choose put a directory in editNew, and the two file clicks ask the caller's prompts
 * for names. editNew ties the steps together: the data file click and ButtonReturnClick both
 * refuse an empty one. The parameter save dialog's state belongs to the shared parameters dialog,
 * so its folder is borrowed here and set to the working directory afterwards.
 */
#include "nucleus/other_directory_model.h"

#include <filesystem>
#include <system_error>

#include "common/error_box.h"
#include "common/text_utils.h"

namespace qnw {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileNameRoom = 70;

// A name taken from an edit: "(null)" is what an unset name used to read as.
bool IsEmptyName(const std::string& text) { return text.empty() || text == "(null)"; }

// Two spellings of one directory ("/obs" and "/obs/", or a link to it) are the same.
bool SameDirectory(const std::string& a, const std::string& b) {
    std::error_code ec;
    // The file system can compare only paths that exist; when one is missing, or the comparison
    // fails, the spellings decide below.
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    auto normal = [](const std::string& p) {
        // Works on the text alone: "/obs/./n1/" becomes "/obs/n1/" and then "/obs/n1". The size
        // test keeps the root "/" from becoming empty.
        std::string n = fs::path(p).lexically_normal().string();
        while (n.size() > 1 && n.back() == '/') n.pop_back();
        return n;
    };
    return normal(a) == normal(b);
}

}  // namespace

void OtherDirectoryModel::FormShow(const std::string& workingDir) {
    workingDirectory = workingDir;
    labelDir2.clear();
    editNew.clear();
    // With both file edits emptied, ButtonReturnClick refuses until new files are chosen, so
    // output names left from an earlier showing cannot pass for new ones.
    editOutputData.clear();
    editOutputADP.clear();
    listDirectory = workingDir;
    editPresent = AbbreviateText(workingDir, kFileNameRoom);
    createVisible = openVisible = returnVisible = abortVisible = true;
    chooserVisible = false;
    validVisible = labelValidateVisible = false;
    dataPartVisible = parameterPartVisible = parameterButtonVisible = false;
    editNewReadOnly = true;
}

void OtherDirectoryModel::ButtonCreateClick() {
    editNew = workingDirectory;
    editNewReadOnly = false;
    validVisible = labelValidateVisible = true;
    createVisible = openVisible = returnVisible = abortVisible = false;
    dataPartVisible = parameterPartVisible = parameterButtonVisible = false;
}

bool OtherDirectoryModel::ButtonValidClick() {
    labelValidateVisible = false;
    editNewReadOnly = true;
    std::error_code ec;
    // One level only, and not one that is there already: the user asked for a new one.
    bool created = !IsEmptyName(editNew) && fs::create_directory(editNew, ec) && !ec;
    if (!created) {
        ShowGeneralError("Impossible to create this directory", editNew, "");
        // An empty edit makes ButtonOutputDataClick and ButtonReturnClick refuse, so a directory
        // that was not created cannot be used as the output directory.
        editNew.clear();
    }
    createVisible = openVisible = returnVisible = abortVisible = true;
    validVisible = false;
    if (created) {
        dataSaveDialog.initialDir = editNew;
        SharedParametersDialog().saveDialogQNP.initialDir = editNew;
    }
    dataPartVisible = true;
    parameterPartVisible = true;
    return created;
}

void OtherDirectoryModel::ButtonOpenClick() {
    chooserVisible = true;
    createVisible = openVisible = returnVisible = abortVisible = false;
    dataPartVisible = false;
}

void OtherDirectoryModel::DriveChanged(const std::string& drive) { listDirectory = drive; }

void OtherDirectoryModel::DirectoryPicked(const std::string& dir) {
    listDirectory = dir;
    // A pick counts at once, before ButtonChooseClick. DriveChanged moves only listDirectory, so
    // editNew keeps its old value until a pick or the Choose button.
    editNew = dir;
    labelDir2 = dir;
}

void OtherDirectoryModel::ButtonChooseClick() {
    chooserVisible = false;
    // Taken from the list, not from the last pick, so choosing right after a change of drive gives
    // the drive itself.
    editNew = listDirectory;
    createVisible = openVisible = returnVisible = abortVisible = true;
    dataPartVisible = true;
}

void OtherDirectoryModel::ButtonOutputDataClick(OtherDirectoryPrompts& prompts) {
    dataSaveDialog.initialDir = editNew;
    if (IsEmptyName(editNew)) {
        ShowGeneralError("The output directory is not defined",
                         "Open or create the output directory first", "");
    } else if (std::optional<std::string> chosen = prompts.ChooseDataFileToSave(dataSaveDialog)) {
        std::string dir, base, ext;
        SplitPath(*chosen, dir, base, ext);
        outputDataDirectory = dir;
        if (ext != "QN2" && ext != "QN3") {
            ShowGeneralError("The data output file must have .QN2 or .QN3 extension",
                             AbbreviateText(*chosen, kFileNameRoom), "");
        } else {
            outputDataFileName = *chosen;
            editOutputData = AbbreviateText(base + "." + ext, kFileNameRoom);
            parameterPartVisible = parameterButtonVisible = true;
        }
    }
    // Reached after a cancelled or refused choice too, so the next use of this dialog starts in
    // the working directory.
    dataSaveDialog.initialDir = workingDirectory;
}

void OtherDirectoryModel::ButtonADPClick(OtherDirectoryPrompts& prompts) {
    FileDialogState& qnp = SharedParametersDialog().saveDialogQNP;
    qnp.fileName.clear();
    // ButtonOutputDataClick stored this directory, so the parameter file is proposed beside the
    // data file.
    qnp.initialDir = outputDataDirectory;
    if (std::optional<std::string> chosen = prompts.ChooseParameterFileToSave(qnp)) {
        std::string dir, base, ext;
        SplitPath(*chosen, dir, base, ext);
        outputParameterDirectory = dir;
        if (ext != "QNP") {
            ShowGeneralError("The parameters output file must have .QNP extension",
                             AbbreviateText(*chosen, kFileNameRoom), "");
        } else {
            outputParameterFileName = *chosen;
            editOutputADP = AbbreviateText(base + "." + ext, kFileNameRoom);
        }
    }
    qnp.initialDir = workingDirectory;
}

bool OtherDirectoryModel::ButtonReturnClick() {
    dialogResult = 0;
    // The first check that fails gives the message, and a null refusal means that all of them
    // passed.
    const char* refusal = nullptr;
    bool forgetDirectory = true;
    if (IsEmptyName(editNew)) {
        refusal = "Output directory is empty";
    } else if (SameDirectory(editNew, workingDirectory)) {
        refusal = "Input and output directories are the same";
        forgetDirectory = false;
    } else if (IsEmptyName(editOutputData)) {
        refusal = "Output data file name is empty";
    } else if (IsEmptyName(editOutputADP)) {
        refusal = "Output QNP parameters file name is empty";
    }
    if (refusal == nullptr) return true;
    // After a missing file name the directory has to be chosen again as well; only the
    // same-directory refusal leaves it in the edit for correction.
    if (forgetDirectory) editNew.clear();
    ShowGeneralError(refusal, "", "");
    dialogResult = 1;
    return false;
}

OtherDirectoryModel& SharedOtherDirectoryDialog() {
    static OtherDirectoryModel model;
    return model;
}

}  // namespace qnw
