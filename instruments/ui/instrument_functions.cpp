// One row per function: its statement keyword, its task body and its dialog. A new
// function adds its row here and nothing anywhere else in the layer.
#include "instruments/ui/instrument_functions.h"

#include "instruments/ui/high_flux_dialog.h"
#include "instruments/ui/qna_integration_dialog.h"
#include "instruments/ui/qna_table_dialogs.h"
#include "instruments/ui/tiger_cube_dialog.h"
#include "instruments/ui/tiger_positions_dialog.h"
#include "nucleus/ui/function_table.h"

namespace qnw {

bool RegisterInstrumentFunctions() {
    static const FunctionRow rows[] = {
        {nullptr, nullptr, DialogOf<TFctQNA1>},  // E01: its options dialog ends it
        {"INTEGR_QNA", RunIntegrQna, DialogOf<TFctQNA2>},
        {"TIGER_POS", RunTigerPos, DialogOf<TFctTigre>},
        {"TIGER_CUBE", RunTigerCube, DialogOf<TFctTigre2>},
        {"SPEC_HIGH_FLUX", RunSpecHighFlux, DialogOf<TFctIPCSCorr>},
    };
    return RegisterFunctionRows(rows);
}

}  // namespace qnw
