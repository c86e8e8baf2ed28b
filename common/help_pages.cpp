#include "common/help_pages.h"

#include <cstdio>
#include <cstdlib>

#include "common/error_box.h"
#include "common/session.h"
#include "common/user_interface.h"

namespace qnw {
namespace {

// Function numbers that have a page, per menu group (1 A .. 8 H). Tab D reuses the
// pages of the functions it reaches, and H01 has none.
struct NumberRange {
    int32_t group, first, last;
};
constexpr NumberRange kFunctionPages[] = {
    {1, 1, 3}, {2, 1, 19}, {3, 1, 13}, {5, 1, 2}, {6, 1, 2}, {7, 1, 1}, {8, 2, 11},
};

}  // namespace

std::string HelpPageName(int32_t group, int32_t number) {
    if (group == 0 && number == 0) return "qnwt1.htm";
    if (group == 99) {
        if (number == 0) return "qnwt1_ma.htm";
        if (number == 1) return "qnwt1_ba.htm";
        return {};
    }
    if (group < 1 || group > 8) return {};
    const char tab = static_cast<char>('a' + group - 1);
    if (number == 0) return std::string("qnwt1_") + tab + ".htm";
    // The work tools of H11 have three pages of their own, and H12 and H13 were named apart.
    if (group == 8 && (number == 12 || number == 13 || number == 111 || number == 112 || number == 113))
        return "qnwth" + std::to_string(number) + ".htm";
    for (const NumberRange& range : kFunctionPages) {
        if (range.group != group || number < range.first || number > range.last) continue;
        char name[32];
        if (number < 10)
            std::snprintf(name, sizeof name, "qnwt1_%c%d.htm", tab, static_cast<int>(number));
        else
            std::snprintf(name, sizeof name, "qnwt1%c%02d.htm", tab, static_cast<int>(number));
        return name;
    }
    return {};
}

std::string HelpPagePath(const std::string& page) {
    return ProgramDirectory() + "/help/" + page;
}

void OpenHelpPage(int32_t group, int32_t number) {
    const std::string page = HelpPageName(group, number);
    if (page.empty()) return;
    OpenHelpFile(page);
}

void OpenHelpFile(const std::string& page) {
    if (Ui().OpenDocument(HelpPagePath(page))) return;
    const char* browser = std::getenv("BROWSER");
    const std::string viewer = (browser && *browser) ? std::string(browser) : "$BROWSER";
    // The page asked for is the one to open by hand.
    ShowGeneralError("Impossible to get the HELP", "No " + viewer + " HTML browser !",
                     "Use you favorite browser on " + HelpPagePath(page));
}

}  // namespace qnw
