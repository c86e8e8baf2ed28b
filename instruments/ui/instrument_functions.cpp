// One row per function: its statement keyword, its task body and its dialog. A new
// function adds its row here and nothing anywhere else in the layer.
#include "instruments/ui/instrument_functions.h"

#include <span>

#include "nucleus/ui/function_table.h"

namespace qnw {

bool RegisterInstrumentFunctions() {
    static const FunctionRow* const rows = nullptr;  // no function of this layer yet
    return RegisterFunctionRows(std::span<const FunctionRow>(rows, 0));
}

}  // namespace qnw
