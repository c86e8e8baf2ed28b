#include "nucleus/log_book_model.h"

#include <fstream>
#include <iterator>

#include "common/text_utils.h"

namespace qnw {

LogBookContent LoadLogBook(const std::string& historyFileName) {
    LogBookContent content;
    content.label = "Global logbook file is " + AbbreviateText(historyFileName, 100);
    std::ifstream in(historyFileName, std::ios::binary);
    if (!in) return content;
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    content.readable = true;
    // The history is written by several runs, some of them with CR LF line ends.
    content.text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            if (i + 1 < raw.size() && raw[i + 1] == '\n') continue;
            content.text.push_back('\n');
        } else {
            content.text.push_back(raw[i]);
        }
    }
    return content;
}

}  // namespace qnw
