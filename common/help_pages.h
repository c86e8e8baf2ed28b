#pragma once
// Interim declaration of the help opener (replaced by the real header when it lands).
#include <cstdint>

namespace qnw {

void OpenHelpPage(int32_t group, int32_t number);

}  // namespace qnw
