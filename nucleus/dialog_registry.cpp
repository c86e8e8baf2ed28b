/*
 * Turns the selected menu line into a running dialog: a fixed table maps the menu code to a form
 * name and mode, and a process-wide registry filled at run time maps the form name to a callable.
 * One mutex guards the registry; callables are copied out under it and run after it is released,
 * so a dialog, prompt or reset may itself use the registry. The outcome travels through
 * TaskWide().DialogResult, which OpenFunctionDialog turns into its return value.
 */
#include "nucleus/dialog_registry.h"

#include <map>
#include <mutex>

#include "common/user_interface.h"
#include "nucleus/menu_table.h"
#include "nucleus/task_table.h"

namespace qnw {
namespace {

// The fields are touched only with the mutex held. The resets array is indexed by the enum's
// value, so a new DialogResetMoment needs a fourth slot.
struct Registry {
    std::mutex mutex;
    std::map<std::string, FunctionDialog> dialogs;
    // The dialogs' resets by moment (DialogResetMoment), each by its owner's form name.
    std::map<std::string, std::function<void()>> resets[3];
    std::function<int()> notReady;
};

// Built on the first call, so another file's static initializer can register before this file's
// own statics would exist.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

// Gives a copy, empty when the name is unknown; the copy stays callable even if the entry is
// replaced or cleared while its dialog is open.
FunctionDialog FindDialog(const std::string& name) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.dialogs.find(name);
    return it == r.dialogs.end() ? FunctionDialog{} : it->second;
}

int Nothing() {
    TaskWide().DialogResult = 0;
    return 1;
}

}  // namespace

FunctionDialogTarget FunctionDialogOf(const std::string& code) {
    struct Row {
        const char* code;
        const char* dialog;
        int mode;
        bool dialogOnly;
        bool notReadyFirst;
    };
    // Codes may share a form and differ only by mode: B08 and D01 both open TFctSmoothing in mode
    // 1, B09 opens it in mode 2. The last two columns are dialogOnly and notReadyFirst.
    static const Row rows[] = {
        {"A01", "TPar", 0, true, false},
        {"A02", "TInfosChannels", 0, true, false},
        {"A03", "THeliocentric", 0, true, false},
        {"B01", "TFctSum", 0, false, false},
        {"B02", "TFctExtract", 0, false, false},
        {"B03", "TFctInsert", 0, false, false},
        {"B04", "TFctMinmax", 0, false, false},
        {"B05", "TFctArithm", 0, false, false},
        {"B06", "TFctArithm2", 0, false, false},
        {"B07", "TFctArithm32", 0, false, false},
        {"B08", "TFctSmoothing", 1, false, false},
        {"B09", "TFctSmoothing", 2, false, false},
        {"B10", "TFctSub", 0, false, false},
        {"B11", "TFctRotat", 0, false, false},
        {"B12", "TFctSigma", 0, false, false},
        {"B13", "TFctContinuum", 0, false, false},
        {"B14", "TFctCorrect", 0, false, false},
        {"B15", "TFctPhotom", 0, false, false},
        {"B16", "TFctImageEnhancement", 0, false, false},
        {"B17", "TFctMosaic", 0, false, false},
        {"B18", "TFctDeconvolution", 1, false, true},
        {"B19", "TFctDeconvolution", 2, false, true},
        {"C01", "TFctPhase", 0, false, false},
        {"C02", "TFctLambda", 0, false, false},
        {"C03", "TFctMonoVR", 0, false, false},
        {"C04", "TFctOH", 0, false, false},
        {"C05", "TFctCorrelOH", 0, false, false},
        {"C06", "TFctSeeing", 0, false, false},
        {"C07", "TFctMixQNS", 0, false, false},
        {"C08", "TFctCorrSeeing", 0, false, false},
        {"C09", "TFctFinesse", 0, true, false},
        {"C10", "TFctUserCubes", 0, false, false},
        {"C11", "TFctRoughPhotom", 0, false, false},
        {"C12", "TFctSubstCont", 0, false, false},
        {"C13", "TFctCorrVR", 0, false, false},
        {"D01", "TFctSmoothing", 1, false, false},
        {"D02", "TFctSigma", 0, false, false},
        {"D03", "TFctContinuum", 0, false, false},
        {"D04", "TFctCorrVR", 0, false, false},
        {"D05", "TFctDeconvolution", 1, false, true},
        // E01: the acquisition-log dialog, then the options (its "then" below).
        {"E01", "TFctQNA1", 0, false, false},
        {"E02", "TFctIPCSCorr", 0, false, false},
        {"F01", "TFctTigre", 0, false, false},
        {"F02", "TFctTigre2", 0, false, false},
        {"G01", "TFctPytheas", 0, false, false},
        {"H02", "TFctPhaseOld", 0, false, false},
        {"H03", "TFctFillDummy", 0, false, false},
        {"H04", "TFctTune", 0, false, false},
        {"H05", "TFctDoderudu", 0, false, false},
        {"H06", "TFctPrecess", 0, true, false},
        {"H07", "TFctTS", 0, true, false},
        {"H08", "TFctFilters", 0, true, false},
        {"H09", "TFctPF", 0, true, false},
        {"H10", "TFctWavelengths", 0, true, false},
        {"H11", "TFctWorktools", 0, true, false},
        {"H12", "TFctCompPF", 0, true, false},
        {"H13", "TFctCopyParam", 0, false, false},
    };
    for (const Row& row : rows) {
        if (code == row.code) {
            FunctionDialogTarget target{row.dialog, row.mode, row.dialogOnly, row.notReadyFirst, ""};
            if (code == "E01") target.then = "TFctQNA2";
            return target;
        }
    }
    return {};
}

// A second registration under the same name replaces the first; an empty callable counts as not
// registered.
void RegisterFunctionDialog(const std::string& name, FunctionDialog dialog) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.dialogs[name] = std::move(dialog);
}

void RegisterDialogReset(DialogResetMoment moment, const std::string& name,
                         std::function<void()> reset) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto& resets = r.resets[static_cast<int>(moment)];
    if (reset) resets[name] = std::move(reset);
    else resets.erase(name);
}

// Runs a snapshot, since a reset that registers another would deadlock on a held mutex. What it
// registers takes effect at the next run of that moment.
void RunDialogResets(DialogResetMoment moment) {
    std::map<std::string, std::function<void()>> resets;
    {
        auto& r = TheRegistry();
        std::lock_guard lock(r.mutex);
        resets = r.resets[static_cast<int>(moment)];
    }
    for (const auto& [name, reset] : resets) reset();
}

void RegisterStartupPreset(const std::string& name, std::function<void()> preset) {
    RegisterDialogReset(DialogResetMoment::kStartup, name, std::move(preset));
}

void RunStartupPresets() { RunDialogResets(DialogResetMoment::kStartup); }

bool IsFunctionDialogRegistered(const std::string& name) {
    return static_cast<bool>(FindDialog(name));
}

// The inner dialog writes the same DialogResult as the one that opened it, so the value is saved
// and put back; otherwise aborting the inner dialog could abort the outer.
bool ShowRegisteredDialog(const std::string& name, int mode) {
    FunctionDialog dialog = FindDialog(name);
    if (!dialog) return false;
    const int result = TaskWide().DialogResult.load();
    dialog(mode);
    TaskWide().DialogResult = result;
    return true;
}

void ClearFunctionDialogs() {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.dialogs.clear();
    for (auto& resets : r.resets) resets.clear();
    r.notReady = nullptr;
}

void SetNotReadyPrompt(std::function<int()> prompt) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.notReady = std::move(prompt);
}

std::string NotAvailableText(const std::string& code) {
    return "Function " + code + " is not available yet in this version of QNwT1";
}

// For B08 the flag is set to 1 and TFctSmoothing opens in mode 1; if the dialog sets the flag to
// 0, this returns 0 with its statement waiting.
int OpenFunctionDialog() {
    const std::string code = MenuCodeOf(TaskWide().MenuTab.load(), TaskWide().MenuItem.load());
    if (code.empty()) return Nothing();
    // Must precede the lookup: H01 has no row in the table.
    if (code == "H01") {
        TaskWide().SetCommandBuffer(kDummyStatement);
        return 0;
    }
    const FunctionDialogTarget target = FunctionDialogOf(code);
    FunctionDialog dialog = FindDialog(target.dialog);
    // Tested before the notice, so the user is not asked about a dialog that cannot open.
    if (!dialog) {
        Ui().OneLineWarning(NotAvailableText(code));
        return Nothing();
    }
    if (target.notReadyFirst) {
        // Copied out so that the mutex is not held while the prompt waits for an answer.
        std::function<int()> prompt;
        {
            auto& r = TheRegistry();
            std::lock_guard lock(r.mutex);
            prompt = r.notReady;
        }
        if (prompt && prompt() == 1) return Nothing();
    }
    // A dialog that is closed by its frame must count as Abort even if it forgets to
    // set the flag itself.
    TaskWide().DialogResult = 1;
    dialog(target.mode);
    // A dialogOnly line ends here whatever its result, since it leaves no statement to run.
    if (target.dialogOnly || TaskWide().DialogResult.load() != 0) return Nothing();
    if (!target.then.empty()) {
        FunctionDialog next = FindDialog(target.then);
        if (!next) {
            Ui().OneLineWarning(NotAvailableText(code));
            return Nothing();
        }
        // The first dialog left 0 here; without setting 1 again, closing the second by its frame
        // would pass for acceptance.
        TaskWide().DialogResult = 1;
        next(target.mode);
        if (TaskWide().DialogResult.load() != 0) return Nothing();
    }
    return 0;
}

}  // namespace qnw
