#pragma once
// Interim declarations of the row routines (replaced by the real header when it lands).
#include <string>

namespace qnw {

void ResetAllTaskRows();
std::string FormatDuration(float seconds);

}  // namespace qnw
