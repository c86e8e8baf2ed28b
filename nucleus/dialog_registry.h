#pragma once
// The one road from a menu line to its function's dialog. Each line names a dialog (by
// its form name) and a mode; the layers that build the dialogs register them here, so
// the nucleus never includes a function's window. A line whose dialog is not registered
// yet tells the user so and starts nothing.
#include <functional>
#include <string>

namespace qnw {

// What a menu line opens.
struct FunctionDialogTarget {
    std::string dialog;       // form name ("TFctSmoothing"); "" for H01 and no line
    int mode = 0;             // 1 spectral, 2 spatial for the shared dialogs; else 0
    bool dialogOnly = false;  // computes inside its dialog: never leaves a statement
    bool notReadyFirst = false;  // the "in test" notice comes before the dialog
    // A second dialog shown once the first ended with DialogResult 0 (E01's options after
    // its acquisition-log dialog); "" for none.
    std::string then;
};

// The target of a menu code ("B08"); an empty dialog name for H01 and unknown codes.
FunctionDialogTarget FunctionDialogOf(const std::string& code);

// A function dialog: shows itself modally in the given mode and follows the dialog
// contract (DialogResult 0 with the statement in the command buffer, else 1). Dialog-only
// functions do their whole work inside it.
using FunctionDialog = std::function<void(int mode)>;
void RegisterFunctionDialog(const std::string& name, FunctionDialog dialog);
bool IsFunctionDialogRegistered(const std::string& name);
// Shows a registered dialog from inside another (the parameters dialog from a function's
// own button), leaving the menu selection and the dialog contract's result as they were.
// False when no dialog is registered under the name.
bool ShowRegisteredDialog(const std::string& name, int mode = 0);
// Forgets every registration (tests).
void ClearFunctionDialogs();

// What a dialog's own showing does not reset but the main window's first showing sets
// once (the mosaic dialog's dimensions). Registered by the dialog's owner under its form
// name (nullptr forgets it); the main window runs every preset in form-name order.
void RegisterStartupPreset(const std::string& name, std::function<void()> preset);
void RunStartupPresets();
// The same for the other moments at which dialogs reset what they keep: each showing of
// the start dialog (the seeing dialog's box, the sidereal clock's site), and each new
// parameter set made from the defaults (the maps dialog's line and suffix, the tuning
// dialog).
enum class DialogResetMoment { kStartup, kStartDialogShowing, kDefaultParameters };
void RegisterDialogReset(DialogResetMoment moment, const std::string& name,
                         std::function<void()> reset);
void RunDialogResets(DialogResetMoment moment);

// The "function in test" notice shown before some dialogs: returns 1 when the user
// declined (the dialog is then not opened), 0 to open it. Until a window is set, the
// dialog opens.
void SetNotReadyPrompt(std::function<int()> prompt);

// The statement of the H01 dummy task, put in the command buffer without a dialog.
inline constexpr const char* kDummyStatement = "DUMMY ;";

// The notice of a line whose dialog is not built yet.
std::string NotAvailableText(const std::string& code);

// Opens the dialog of the line selected by TaskWide().MenuTab and MenuItem. 0 when a
// statement waits in the command buffer (run or record it), 1 when there is nothing to
// run; whenever it returns 1 it sets DialogResult to 0.
int OpenFunctionDialog();

}  // namespace qnw
