#pragma once
// What the start dialog does, without its window: the three choices (open an existing
// parameter file, create a new one, hand over to the global batch runner) and the
// outcome the start-up acts on.
#include <functional>
#include <string>

namespace qnw {

enum class StartChoice { kOpen, kCreate, kBatch };

struct StartOutcome {
    enum Kind {
        kDone,        // a parameter set is in place
        kRepeat,      // show the start dialog again
        kEndProgram,  // the batch hand-over: this program ends
    };
    Kind kind = kDone;
    // Create: the parameters dialog must come up with the defaults.
    bool showParametersDialog = false;
    // The parameter file could not be read: show "Line %d" in the read-error dialog.
    bool showReadError = false;
    std::string readErrorLine;
};

// The global batch runner beside this program (not in the current directory).
std::string SiblingBatchProgram(const std::string& programDirectory);

// Working directory and history file of a chosen parameter file. False (and the general
// error box) when its extension is not exactly "QNP".
struct ParameterFileNames {
    std::string parameterFile, workingDirectory, historyFile;
};
bool CheckParameterFileChoice(const std::string& path, ParameterFileNames& names);

// At each showing of the start dialog: the open dialog's file name emptied, the save
// dialog's set to "no_name.QNP", the parameters dialog's update mark cleared, and the
// other dialogs' start resets run (the seeing box, the sidereal clock's site).
inline constexpr const char* kProposedParameterFileName = "no_name.QNP";
void PrepareStartDialogShowing();

// A new parameter set (Create): the defaults, and the dialogs that keep settings of the
// last observation reset with them (the maps dialog's line type and suffix, the tuning
// dialog's fields).
void LoadNewParameterSet();

// Before any choice: the defaults go into the shared parameter set; returns the last
// parameter directory (where the open dialog starts; "" when none is stored).
std::string BeginStartChoice();

// The batch hand-over: starts the runner through `startProgram` (true when it could be
// started); when it cannot, the general error box says so. The program ends either way.
StartOutcome HandOverToBatchRunner(const std::string& programDirectory,
                                   const std::function<bool(const std::string&)>& startProgram);

// Open: `path` is the chosen file, "" when the user cancelled the file dialog.
StartOutcome OpenParameterFileChoice(const std::string& path);

// Create: the common end, then the parameters dialog with the defaults.
StartOutcome CreateParameterFileChoice();

}  // namespace qnw
