#include "common/text_utils.h"

namespace qnw {

std::string AbbreviateText(std::string_view text, std::size_t room) {
    if (text.size() <= room) return std::string(text);
    if (room < 3) return std::string(text.substr(text.size() - room));
    return "..." + std::string(text.substr(text.size() - (room - 3)));
}

}  // namespace qnw
