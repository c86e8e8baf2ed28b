#pragma once
// C01's dialog model: what the phase dialog shows when it opens, the checks of Execute in
// their order with what each stores into the parameter set and the mask's inner box, and
// the PHASE statement built from the parameter set as Execute left it.
#include <array>
#include <functional>
#include <string>

#include "common/execution_mask.h"
#include "common/parameter_set.h"
#include "nucleus/function_dialog_model.h"

namespace qnw {

inline constexpr const char* kPhaseNamesNotKnown = "Some input or output files are not known";

// The four outputs in the order of their checks and of the existing-files window.
enum PhaseOutput : int { kRoughPhase, kParabolicPhase, kVelocityTest, kCalibrationSum };
// "Phas_bru.QN2" ...: the name each output gets in the working directory.
const char* PhaseOutputDefaultName(PhaseOutput output);
// An output chosen with its button: QN2 in any case, else "The PHAS_BRU output file must
// have .QN2 extension" (PHAS_PRB, CAL_RV, SUM_CAL) and the shown name.
MaybeRefusal CheckPhaseOutput(PhaseOutput output, const std::string& path);

struct PhaseFields {
    std::string inputName;
    std::array<std::string, 4> outputs;  // full names, indexed by PhaseOutput
    std::string editXl1;
    std::string editX1, editY1, editX2, editY2;
    std::string editXc, editYc, editEllipt;
    std::string editMinAngle, editMaxAngle, editMinRadius, editMaxRadius;
    std::string editSlope = "2", editMono = "20";
    bool compute = true;       // "Compute and check coherence", else "Enforce the given values"
    bool fixedLevels = false;  // "Fixed levels", else "Slope (recommended)"
};

// The dialog's fields as a fresh showing fills them from the set.
PhaseFields PhaseDefaultFields(const ParameterSet& set);

// The read-only scanning edits: p, xlp, xleta, xlbeta, xlneb, xlbneb, vr0, corrv.
std::array<std::string, 8> PhaseScanningTexts(const ParameterSet& set);
// RoundToInt(xlbneb - xil / 2): the object's scan less half an interfringe, to the Angstrom.
float MidSpectrumWavelength(const ParameterSet& set);
// What the two Load buttons put in the channel-1 edit ("%10.3f").
std::string LoadMidText(const ParameterSet& set);
std::string LoadCalibrationText(const ParameterSet& set);
std::string MidLabelText(const ParameterSet& set);          // "Mid spectrum (%10.3f A)"
std::string CalibrationLabelText(const ParameterSet& set);  // "Calibration (%10.3f A)"
// The captions beside the two centre choices, as the CCD box reads.
const char* PhaseCheckCaption(bool ccd);
// The CCD box clicked: mode_e of the shared set changes at once.
void SetCcdRatio(bool ccd);

struct PhaseValues {
    std::string fin;
    std::array<std::string, 4> outputs;
    ParameterSet set;  // the shared set as Execute left it
    bool fixedLevels = false;
    int slope = 2, mono = 20;
    std::string maskKeys;
};

// Steps 1 and 2: every name given, then no blanks (input first).
MaybeRefusal CheckPhaseNames(const PhaseFields& fields);
// Step 3: the line of the existing-files window for each output (its shown name, or empty
// when the file does not exist).
std::array<std::string, 4> ExistingPhaseOutputs(const PhaseFields& fields);
// Steps 4 to 10 on a set and a mask setting: each value read is stored as the check that
// reads it passes, so a refusal keeps what the earlier checks stored.
DialogOutcome<PhaseValues> StorePhaseFields(const PhaseFields& fields, ParameterSet& set,
                                            MaskSettings& mask);

// Whether the user reselects names (true) when shown the existing outputs' lines.
using PhaseReselectPrompt = std::function<bool(const std::array<std::string, 4>& lines)>;
// Execute whole: steps 1 to 3, then 4 to 10 on the shared set, then its derived values and
// the parameter file (ring-centre history line, file, spare) through the locked service.
// Reselecting gives a silent refusal and leaves the set untouched.
DialogOutcome<PhaseValues> ExecutePhase(const PhaseFields& fields, MaskSettings& mask,
                                        const PhaseReselectPrompt& reselect);

// The mask keys of the setting, against the set's dimensions.
std::string PhaseMaskKeys(const MaskSettings& mask, const ParameterSet& set);

std::string BuildPhaseMacro(const PhaseValues& values);

}  // namespace qnw
