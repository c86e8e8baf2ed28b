#pragma once
// What the log book window shows: the observation's history file, read whole at the
// moment of showing.
#include <string>

namespace qnw {

struct LogBookContent {
    std::string label;  // "Global logbook file is ..." with the path cut to 100 characters
    std::string text;   // the file's text, line ends made "\n"; empty when it cannot be read
    bool readable = false;
};

LogBookContent LoadLogBook(const std::string& historyFileName);

}  // namespace qnw
