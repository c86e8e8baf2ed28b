/*
 * Holds a fixed list of form names and walks it once, handing each name to one callback and
 * passing the bar's steps to another. Progress is worked out from the count of forms made, not
 * from time, so the length of the list and the numbers in StartupProgress belong together.
 */
#include "nucleus/startup_forms.h"

namespace qnw {

// Built at the first call and shared afterwards, so the reference stays good for later callers.
// The list holds 93 names.
const std::vector<std::string>& StartupFormOrder() {
    static const std::vector<std::string> order = {
        "TBase", "TDetailProfil", "TFctFillDummy", "TFctPhotom", "TFctSeeing",
        "TFctMixQNS", "TFctArithm2", "TWarningScreen", "TFctCorrelOH", "TDialogDisplayControl",
        "TImageControl", "TFctRotat", "TFctOH", "TFctArithm32", "TFctSigma",
        "TFctCorrect", "TFctQNA2", "TFctLambda", "TFctMonoVR", "TFilesExist",
        "TFctPhaseOld", "TTaskManager", "TDebut", "TNothread", "TPar",
        "TFctPhase", "TFctSum", "TFctMinmax", "TErreurParam", "TErrorReadParams",
        "TExecMask", "TFctSmoothing", "TErreurGenerale", "TGetValuef", "TInfos",
        "TAbortRequest", "TRuntimeError", "TQNPOtherPath", "TQNPWarning", "TQuit",
        "TTermination", "TQNwWarning", "TEditMacroFile", "TTemporarlyHelp", "TEndProgram",
        "TInsist", "TFctExtract", "TFctInsert", "TMacroRecord", "TFctArithm",
        "TFctCorrSeeing", "TInfosChannels", "TFctContinuum", "THeliocentric", "TWarningHeliocentric",
        "TFctFinesse", "TFctUserCubes", "TFctSub", "TParametersChanged", "TFctTune",
        "TFctDoderudu", "TFctImageEnhancement", "TFctRoughPhotom", "TFctPrecess", "TFctFilters",
        "TVisibility", "TFctOtherDirectory", "TNewSite", "TFctTS", "TQuestionFiltre",
        "TFilterCurve", "TConstanteQuuensgate", "TFctPF", "TFctWavelengths", "TFctMosaic",
        "TLogBook", "TFctDeconvolution", "TAbortQNBRequest", "TFctSubstCont", "TFctTigre",
        "TFctTigre2", "TFctPytheas", "TFctWorktools", "TFctQNA1", "TFctQNA3",
        "TFctQNA4", "TFctIPCSCorr", "TFctCopyParam", "TFctCorrVR", "TNewPrecess",
        "TFctCompPF", "TTestProfile", "TFctNotReady",
    };
    return order;
}

int StartupProgress(int made) {
    const int total = static_cast<int>(StartupFormOrder().size());
    if (made == 0) return 0;
    // Tested before the fixed steps, so that a list cut to 90 or 81 names would still end at 100.
    if (made == total) return 100;
    if (made == 90) return 95;
    // 27 forms made give 27 / 9 * 10 = 30; 28 give -1.
    if (made <= 81 && made % 9 == 0) return made / 9 * 10;
    return -1;
}

void MakeStartupForms(const std::function<void(const std::string& form)>& make,
                      const std::function<void(int value)>& progress) {
    progress(StartupProgress(0));
    int made = 0;
    for (const std::string& form : StartupFormOrder()) {
        make(form);
        // Counted once `make` has returned, so the bar never runs ahead of the forms.
        if (const int value = StartupProgress(++made); value >= 0) progress(value);
    }
}

}  // namespace qnw
