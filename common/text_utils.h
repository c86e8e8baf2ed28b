#pragma once
// Small text and file utilities shared by the whole program.
#include <cstddef>
#include <string>
#include <string_view>

namespace qnw {

// A text for display in `room` characters: unchanged when it fits, else "..." and the
// last room-3 characters (exactly `room` characters). A room below 3 keeps the last
// `room` characters of the text.
std::string AbbreviateText(std::string_view text, std::size_t room);

}  // namespace qnw
