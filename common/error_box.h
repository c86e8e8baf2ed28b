#pragma once
// The general error box: every error a user must read goes through these three lines.
#include <cstdint>
#include <functional>
#include <string>

namespace qnw {

// Cuts each line to 98 characters and shows the box through the installed user
// interface, waiting for OK. In command-line batch mode nothing waits: the lines go to
// stderr and to the batch log hook instead.
void ShowGeneralError(const std::string& line1, const std::string& line2,
                      const std::string& line3);

// Where the lines of a general error go in command-line batch mode, besides stderr
// (the nucleus points this at the session log). Empty: stderr only.
void SetBatchErrorLogHook(std::function<void(const std::string& text)> hook);

// The three lines the box was last given (the box keeps them until the next call).
struct GeneralErrorLines {
    std::string line1, line2, line3;
};
GeneralErrorLines LastGeneralError();

// Refuses a file or directory name that the statement tokenizer would split or change:
// one holding a blank, a comma, a ';', a tab, a carriage return or a line feed. Shows
// the error box and returns 1; returns 0 without output for any other name (the empty
// name included). Callers stop the action on 1.
int32_t RejectBlanksInName(const std::string& name);
// The same test without the box: true when RejectBlanksInName would refuse the name.
bool NameHasForbiddenBytes(const std::string& name);
inline constexpr const char* kBlanksInNameText =
    "SPACES are not allowed in file or directory names !";

}  // namespace qnw
