#pragma once
// What a dialog model's Execute refused, for tests that compare refusals line by line.
#include <variant>

#include "nucleus/function_dialog_model.h"

namespace qnw::test {

// The refusal of the outcome; an accepted one reads as the refusal "(accepted)", so that a
// test expecting a refusal shows plainly that none came.
template <typename Values>
DialogRefusal RefusalOf(const DialogOutcome<Values>& outcome) {
    return std::holds_alternative<DialogRefusal>(outcome) ? std::get<DialogRefusal>(outcome)
                                                          : DialogRefusal{"(accepted)", "", ""};
}

}  // namespace qnw::test
