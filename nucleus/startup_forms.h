#pragma once
// The order in which the workbench makes its forms at start-up, one instance each, and
// the splash's progress along the way.
#include <functional>
#include <string>
#include <vector>

namespace qnw {

// Every form of the program by its name, first made first.
const std::vector<std::string>& StartupFormOrder();

// The splash's value once `made` forms of the order exist, or -1 when that count moves
// nothing: 0 before the first, 10 .. 90 after each group of nine, 95 after the next
// nine and 100 after the last three.
int StartupProgress(int made);

// Walks the order: `make` gets each name in turn (it makes the form when this program
// has it) and `progress` every value the bar takes, 0 first and 100 last.
void MakeStartupForms(const std::function<void(const std::string& form)>& make,
                      const std::function<void(int value)>& progress);

}  // namespace qnw
