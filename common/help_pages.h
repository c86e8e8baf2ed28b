#pragma once
// The HTML help pages of the menu functions, kept in the help folder beside the program.
#include <cstdint>
#include <string>

namespace qnw {

// The page of a menu group (1 to 8 for the tabs A to H, 0 the main page, 99 the
// execution mask and the macros) and function number (0 for a tab's own page); empty
// when the pair has no page.
std::string HelpPageName(int32_t group, int32_t number);

// Full name of a page in the help folder: ProgramDirectory() + "/help/" + page.
std::string HelpPagePath(const std::string& page);

// Opens the page of the pair through the user interface (the desktop's handler, then the
// $BROWSER viewer, then a help window of the program's own). A pair without a page does
// nothing. When nothing could show the page the general error box says so and names the
// page to open by hand.
void OpenHelpPage(int32_t group, int32_t number);
// The same for a page named directly (QNwT0's own page).
void OpenHelpFile(const std::string& page);

}  // namespace qnw
