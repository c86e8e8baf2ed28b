// One row per function: its statement keyword, its task body and its dialog. A new
// function adds its row here and nothing anywhere else in the layer.
#include "fabryperot/ui/fabry_perot_functions.h"

#include "fabryperot/night_sky_ops.h"
#include "fabryperot/phase_ops.h"
#include "fabryperot/ui/night_sky_dialog.h"
#include "nucleus/ui/function_table.h"

namespace qnw {

bool RegisterFabryPerotFunctions() {
    static const FunctionRow rows[] = {
        // Its dialog is not built yet: the statement comes from macros and batch mode.
        {"PHASE", RunPhase, nullptr},
        {"SUBSTRACT_OH", RunSubstractOH, DialogOf<TFctOH>},
    };
    return RegisterFunctionRows(rows);
}

}  // namespace qnw
