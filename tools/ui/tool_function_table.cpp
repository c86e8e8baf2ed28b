// One row per function: its statement keyword, its task body and its dialog. A new
// function adds its row here and nothing anywhere else in the layer.
#include "tools/ui/tool_function_table.h"

#include "nucleus/ui/function_table.h"
#include "tools/ui/channel_tables_dialog.h"
#include "tools/ui/copy_parameters_dialog.h"
#include "tools/ui/heliocentric_dialog.h"
#include "tools/ui/precession_dialogs.h"
#include "tools/ui/sidereal_clock_dialog.h"
#include "tools/ui/etalon_comparison_dialog.h"
#include "tools/ui/etalon_dialogs.h"
#include "tools/ui/wavelengths_dialog.h"
#include "tools/ui/work_tools_dialog.h"
#include "tools/ui/filter_dialogs.h"

namespace qnw {

bool RegisterToolFunctions() {
    static const FunctionRow rows[] = {
        {nullptr, nullptr, DialogOf<TInfosChannels>},
        // Its quit warning is made with it.
        {nullptr, nullptr, DialogOf<THeliocentric>},
        {"COPYPAR", RunCopyPar, DialogOf<TFctCopyParam>},
        // Its entry dialog, chart and site dialog are made with it.
        {nullptr, nullptr, DialogOf<TFctPrecess>},
        {nullptr, nullptr, DialogOf<TFctTS>},
        {nullptr, nullptr, DialogOf<TFctCompPF>},
        // Its constants table is made with it.
        {nullptr, nullptr, DialogOf<TFctPF>},
        {nullptr, nullptr, DialogOf<TFctWavelengths>},
        {nullptr, nullptr, DialogOf<TFctWorktools>},
        // Its question and its curves are made with it.
        {nullptr, nullptr, DialogOf<TFctFilters>},
    };
    return RegisterFunctionRows(rows);
}

}  // namespace qnw
