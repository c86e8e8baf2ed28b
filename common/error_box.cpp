#include "common/error_box.h"

#include <cstdio>
#include <mutex>

#include "common/session.h"
#include "common/text_utils.h"
#include "common/user_interface.h"

namespace qnw {
namespace {
constexpr std::size_t kErrorLineRoom = 98;
std::mutex g_mutex;
std::function<void(const std::string&)> g_batch_hook;
GeneralErrorLines g_last;
}  // namespace

void ShowGeneralError(const std::string& line1, const std::string& line2,
                      const std::string& line3) {
    GeneralErrorLines lines{AbbreviateText(line1, kErrorLineRoom),
                            AbbreviateText(line2, kErrorLineRoom),
                            AbbreviateText(line3, kErrorLineRoom)};
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_last = lines;
        hook = g_batch_hook;
    }
    if (IsCommandLineBatch()) {
        std::fprintf(stderr, "%s\n%s\n%s\n", lines.line1.c_str(), lines.line2.c_str(),
                     lines.line3.c_str());
        std::fflush(stderr);
        if (hook) hook(lines.line1 + " / " + lines.line2 + " / " + lines.line3);
        return;
    }
    // No lock is held here: the windows serialise callers of other threads themselves,
    // and a lock taken by the main thread while a task thread's box waits for the main
    // thread would never be released.
    Ui().GeneralErrorBox(lines.line1, lines.line2, lines.line3);
}

void SetBatchErrorLogHook(std::function<void(const std::string& text)> hook) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_batch_hook = std::move(hook);
}

GeneralErrorLines LastGeneralError() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_last;
}

int32_t RejectBlanksInName(const std::string& name) {
    // Statements separate tokens at these bytes (and drop tabs), so such a name would
    // reach the task as another name.
    if (!NameHasForbiddenBytes(name)) return 0;
    ShowGeneralError(kBlanksInNameText, name, "");
    return 1;
}

bool NameHasForbiddenBytes(const std::string& name) {
    return name.find_first_of(" ,;\t\r\n") != std::string::npos;
}

}  // namespace qnw
