#pragma once
// What the parameters window (A01) holds besides the parameter set itself: the texts of
// its edits, which of them are red, enabled or shown, its buttons' states and the two
// parameter-file dialogs' names and folders. The checks, the Update, the instrument-mode
// switch and the save decisions live here so that they run without a display; the
// window only copies this state into its widgets and back.
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "common/parameter_set.h"

namespace qnw {

// The edits of the window, in the order the checks visit them (identification first).
enum class ParameterEdit : int {
    Eident,
    Elx, Ely, Elz,
    Eix0, Eiy0, Eiz0,
    Ep,
    Exlp,
    Exleta, Exlbeta,
    Exlneb, Exlbneb,
    Exil, Exl1,
    Exikms,
    Evr0, Ecorrv,
    Eechelle,
};
constexpr std::size_t kParameterEditCount = 19;
// The widget name of an edit ("Elx" ...).
const char* ParameterEditName(ParameterEdit edit);

struct ParameterEditView {
    std::string text;
    bool red = false;      // the last check found no value or a broken rule
    bool enabled = true;   // Exil and Exl1 are locked in Fabry-Perot mode
};

// A file dialog's remembered state (the open and save dialogs of parameter files are
// shared with the start and other-directory dialogs).
struct FileDialogState {
    std::string fileName;
    std::string initialDir;
};

// What the save and quit actions must ask the user. The window answers with its modal
// dialogs; tests answer with a script.
class ParametersDialogPrompts {
public:
    virtual ~ParametersDialogPrompts() = default;
    // The parameter-file save dialog, started in `state.initialDir` with
    // `state.fileName` proposed; the chosen full name, or nothing when cancelled.
    virtual std::optional<std::string> ChooseParameterFileToSave(const FileDialogState& state) = 0;
    // The refusal to write a new parameter file in another directory.
    virtual void RefuseOtherDirectory() = 0;
    // The warning that a new parameter file also renames the history and restarts the
    // command numbers; true to go on ("Confirm change"), false to cancel the save.
    virtual bool ConfirmNewParameterFile() = 0;
    // The question before unapplied changes are thrown away; true to return to the
    // parameters ("No, return to parameters"), false to discard them.
    virtual bool ReturnToChangedParameters() = 0;
};

enum class SaveOutcome {
    Cancelled,  // the user cancelled the file choice or the renaming
    Refused,    // another directory, a wrong suffix or a write that failed
    Saved,      // written; the window closes
};

enum class QuitOutcome {
    Stay,        // the user went back to the changed parameters
    Close,       // the window closes
    EndProgram,  // no parameter file exists yet: the program ends
};

class ParametersDialogModel {
public:
    ParametersDialogModel();

    std::array<ParameterEditView, kParameterEditCount> edits;
    std::string efile;                 // Efile: the parameter file name, abbreviated
    bool radioPF = true;               // RadioButtonPF ticked, else RadioButtonSP
    bool groupPFVisible = true;        // GroupPF, the object-scan label and Exlbneb
    bool memoPFVisible = true;         // MemoPF
    bool bokEnabled = false;           // BOK ("&Save on QNP file")
    bool remarkVisible = false;        // Remark
    int discardAnswer = 0;             // last answer of the discard question: 1 return, 0 discard
    int updateMark = 0;                // 1 after an Update in this showing
    FileDialogState openDialogQNP;
    FileDialogState saveDialogQNP;

    ParameterEditView& edit(ParameterEdit e) { return edits[static_cast<std::size_t>(e)]; }
    const ParameterEditView& edit(ParameterEdit e) const {
        return edits[static_cast<std::size_t>(e)];
    }

    // The window is shown: nothing changed yet, saving needs an Update first.
    void FormShow(ParameterSet& set);
    // The set into the edits, in the window's display formats.
    void FillParameterEdits(ParameterSet& set);
    // The edits into the set; returns the number of edits that gave no value or broke
    // their rule (each turns red). Every value read is stored, good or bad.
    int ValidateParameterEdits(ParameterSet& set);
    // Enabling and derived values for the set's instrument mode.
    void UpdateModeEdits(ParameterSet& set);
    // A user edit of any field but the scale and the km/s interfringe.
    void MarkParametersChanged(ParameterSet& set);
    // "&Update values": applies the edits; returns the error count to show (0: none).
    int Update(ParameterSet& set);
    // The Fabry-Perot (1) or spectrograph (2) choice; the typed values are kept.
    void SwitchMode(ParameterSet& set, int modefp);
    // Before each showing (menu line A01, creating a parameter file): the mode's
    // derived values, then the edits, each step twice as the callers always did.
    void PrepareForShowing(ParameterSet& set);
    // What the defaults bring to the window: Fabry-Perot ticked, saving enabled, no remark.
    void ResetForDefaults();

    // "&Save on QNP file", on the session's shared parameter set.
    SaveOutcome Save(ParametersDialogPrompts& prompts);
    // "&Quit without saving", on the session's shared parameter set.
    QuitOutcome Quit(ParametersDialogPrompts& prompts);
};

// The one parameters window state of the session (main thread only), read by the start
// and other-directory dialogs for the parameter-file dialogs' names and folders.
ParametersDialogModel& SharedParametersDialog();

// The texts the window reads numbers from, whole, as every dialog field reads
// (ReadIntField, ReadFloatField), in every locale.
std::optional<int32_t> ReadEditInt(const std::string& text);
std::optional<float> ReadEditFloat(const std::string& text);
// printf "%<width>.<precision>f" of a value, in every locale.
std::string FormatFixed(double value, int width, int precision);

}  // namespace qnw
