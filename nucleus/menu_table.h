#pragma once
// The coded function menu of the main window: eight tabs (A..H), 58 lines. A line is
// shown as its code, two blanks and the function's title ("B01  Total sum 3D --> 2D").
#include <string>
#include <vector>

namespace qnw {

constexpr int kMenuTabCount = 8;
constexpr int kMenuLineCount = 58;

struct MenuLine {
    std::string code;   // "B01"
    std::string title;  // "Total sum 3D --> 2D"
    std::string Text() const { return code + "  " + title; }
};

// Caption of tab 0..7 ("General" .. "Miscell."); "" out of range.
std::string MenuTabCaption(int tab);
// Lines of tab 0..7, in menu order; empty out of range.
const std::vector<MenuLine>& MenuTabLines(int tab);
// The code of a selection: the tab letter and item + 1 in two digits; "" when the
// selection names no line (item < 0 or beyond the tab's list).
std::string MenuCodeOf(int tab, int item);

}  // namespace qnw
