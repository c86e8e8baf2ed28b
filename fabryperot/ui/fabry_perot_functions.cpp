// One row per function: its statement keyword, its task body and its dialog. A new
// function adds its row here and nothing anywhere else in the layer.
#include "fabryperot/ui/fabry_perot_functions.h"

#include "fabryperot/old_phase_ops.h"
#include "fabryperot/phase_ops.h"
#include "fabryperot/seeing_ops.h"
#include "fabryperot/ui/phase_dialogs.h"
#include "fabryperot/ui/seeing_dialogs.h"
#include "fabryperot/seeing_correction_ops.h"
#include "fabryperot/ui/seeing_correction_dialog.h"
#include "fabryperot/continuum_ops.h"
#include "fabryperot/ui/continuum_dialog.h"
#include "fabryperot/ui/tune_dialog.h"
#include "fabryperot/night_sky_ops.h"
#include "fabryperot/ui/night_sky_dialog.h"
#include "fabryperot/line_maps_ops.h"
#include "fabryperot/wavelength_ops.h"
#include "fabryperot/ui/wavelength_dialogs.h"
#include "fabryperot/channel_photometry_ops.h"
#include "fabryperot/velocity_shift_ops.h"
#include "fabryperot/ui/profile_correction_dialogs.h"
#include "fabryperot/correl_oh_ops.h"
#include "fabryperot/ui/correl_oh_dialog.h"
#include "fabryperot/rough_photom_ops.h"
#include "fabryperot/ui/rough_photom_dialog.h"
#include "fabryperot/ui/finesse_dialog.h"
#include "nucleus/ui/function_table.h"

namespace qnw {

// Adding a function means adding a row here, but a keyword is plain text to the compiler. A
// misspelt one builds cleanly and shows up at run time as a false return, so the caller has to
// test the result.
bool RegisterFabryPerotFunctions() {
    // Static storage keeps the rows alive after the function returns, so a pointer to a row stays
    // valid. DialogOf names a factory and is not called here, so registering builds no widget. The
    // last row has a null keyword and a null body because TFctFinesse computes inside its own
    // Execute click and composes no statement. It therefore registers a dialog alone.
    static const FunctionRow rows[] = {
        {"PHASE", RunPhase, DialogOf<TFctPhase>},
        {"OLDPHASE", RunOldPhase, DialogOf<TFctPhaseOld>},
        {"TUNE_INSTR", RunTuneInstr, DialogOf<TFctTune>},
        {"SEEING", RunSeeing, DialogOf<TFctSeeing>},
        {"MIX_SEEING", RunMixSeeing, DialogOf<TFctMixQNS>},
        {"CORRECT_SEEING", RunCorrectSeeing, DialogOf<TFctCorrSeeing>},
        {"SUBSTRACT_OH", RunSubstractOH, DialogOf<TFctOH>},
        {"SUBSTCONT", RunSubstCont, DialogOf<TFctSubstCont>},
        {"LAMBDA", RunLambda, DialogOf<TFctLambda>},
        {"MONORV", RunMonoRV, DialogOf<TFctMonoVR>},
        {"CORRRV", RunCorrRV, DialogOf<TFctCorrVR>},
        {"PHOTOM_CHNL", RunPhotomChnl, DialogOf<TFctPhotom>},
        {"CORREL_OH", RunCorrelOH, DialogOf<TFctCorrelOH>},
        {"ROUGH_PHOTOM", RunRoughPhotom, DialogOf<TFctRoughPhotom>},
        {nullptr, nullptr, DialogOf<TFctFinesse>},
    };
    // The registration result goes back unchanged, without a message.
    return RegisterFunctionRows(rows);
}

}  // namespace qnw
