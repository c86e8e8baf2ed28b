#pragma once
// The state of the other-directory window: a function whose output has other dimensions
// than the working directory's files writes it, with a new parameter file, into another
// directory that the user opens or creates here. The calling function's dialog shows the
// window and then reads the chosen names from the public fields.
#include <optional>
#include <string>

#include "nucleus/parameters_dialog_model.h"

namespace qnw {

// The two save dialogs the window runs.
class OtherDirectoryPrompts {
public:
    virtual ~OtherDirectoryPrompts() = default;
    // The shared data save dialog (QN2 or QN3); the chosen full name or nothing.
    virtual std::optional<std::string> ChooseDataFileToSave(const FileDialogState& state) = 0;
    // The parameter-file save dialog of the parameters window.
    virtual std::optional<std::string> ChooseParameterFileToSave(const FileDialogState& state) = 0;
};

class OtherDirectoryModel {
public:
    // What the caller reads after the window closed.
    std::string outputDataFileName;
    std::string outputParameterFileName;
    std::string outputDataDirectory;
    std::string outputParameterDirectory;
    // 0 after a successful "&Return to previous menu", 1 after a refused one.
    int dialogResult = 0;

    // Widget state.
    std::string workingDirectory;    // taken when the window is shown
    std::string editPresent;         // EditPresent
    std::string editNew;             // EditNew
    bool editNewReadOnly = true;
    bool createVisible = true, openVisible = true, returnVisible = true, abortVisible = true;
    bool validVisible = false;       // ButtonValid
    bool labelValidateVisible = false;
    bool chooserVisible = false;     // the drive and directory lists with their labels and button
    std::string listDirectory;       // where DirectoryListBox1 points
    std::string labelDir2;           // LabelDir2
    bool dataPartVisible = false;    // LabelOutputData, EditOutputData, ButtonOutputData
    bool parameterPartVisible = false;  // LabelOutputADP, EditOutputADP
    bool parameterButtonVisible = false;  // ButtonADP
    std::string editOutputData;      // EditOutputData
    std::string editOutputADP;       // EditOutputADP
    FileDialogState dataSaveDialog;  // the shared data save dialog's folder

    // The window is shown over the given working directory.
    void FormShow(const std::string& workingDir);
    void ButtonCreateClick();
    // Creates the typed directory (one level); false when that failed (the error box
    // was shown and the edit emptied).
    bool ButtonValidClick();
    void ButtonOpenClick();
    void DriveChanged(const std::string& drive);
    // A click, change or double click in the directory list.
    void DirectoryPicked(const std::string& dir);
    void ButtonChooseClick();
    void ButtonOutputDataClick(OtherDirectoryPrompts& prompts);
    void ButtonADPClick(OtherDirectoryPrompts& prompts);
    // True when the window may close (dialog result 0).
    bool ButtonReturnClick();
};

// The one other-directory window state of the session (main thread only).
OtherDirectoryModel& SharedOtherDirectoryDialog();

}  // namespace qnw
