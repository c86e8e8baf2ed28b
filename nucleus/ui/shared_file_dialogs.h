#pragma once
// The file dialogs the main window holds for every function dialog: one name per
// dialog, each with its filter, opened in the working directory. A function dialog
// asks for a file with one call and gets the chosen path, or nothing on cancel.
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace qnw {

enum class SharedFileDialog {
    OpenDialogData2D3D, SaveDialogData2D3D,
    OpenDialogData2D, SaveDialogData2D,
    OpenDialogData3D, SaveDialogData3D,
    OpenDialogTxt, SaveDialogTxt,
    OpenDialogMacro, SaveDialogMacro,
    OpenDialogQNT,
    OpenDialogZones,
    OpenDialogPhotom, SaveDialogPhotom,
    SaveDialogBmp,
    OpenDialogSeeing, SaveDialogSeeing,
    SaveDialogQN1,
    OpenDialogQNA,
    OpenDialogFITS,
    OpenDialogQNR, SaveDialogQNR,
    OpenDialogPytheas, SaveDialogPytheas,
};

struct SharedFileDialogInfo {
    const char* name;     // "OpenDialogMacro"
    bool save;            // a save dialog (asks before overwriting)
    std::string filter;   // Qt filter text, "all files (*.*)" included where offered
};
SharedFileDialogInfo SharedFileDialogOf(SharedFileDialog which);

// Runs the dialog modally, opened in the working directory of the current parameter
// set (or `initialDir` when given), and returns the chosen path; nothing on cancel.
std::optional<std::string> RunSharedFileDialog(SharedFileDialog which, QWidget* parent,
                                               const std::string& initialDir = "");

// Tests answer in place of the dialog: the hook gets the dialog and the directory it
// would open in, and returns the chosen name (or nothing for cancel). Empty: the real
// dialog.
using SharedFileDialogHook =
    std::function<std::optional<std::string>(SharedFileDialog which, const std::string& dir)>;
void SetSharedFileDialogHook(SharedFileDialogHook hook);

}  // namespace qnw
