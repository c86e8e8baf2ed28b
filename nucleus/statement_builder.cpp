/*
 * Formats each fragment at its exact length, appends it to the statement's text, and packs out
 * inner blanks where asked.
 */
#include "nucleus/statement_builder.h"

#include <cstdarg>
#include <vector>

namespace qnw {

void StatementBuilder::AppendFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up a va_list, so the first pass takes a copy and the second the original.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text_.append(buffer.data(), static_cast<std::size_t>(n));
    }
    va_end(args);
}

// Packs in place: " x=  5" becomes " x=5".
void StatementBuilder::RemoveBlanksFrom(std::size_t from) {
    std::size_t out = from;
    for (std::size_t i = from; i < text_.size(); ++i) {
        // The fragment's own leading blank separates it from the previous key: keep it.
        if (text_[i] != ' ' || i == from) text_[out++] = text_[i];
    }
    text_.resize(out);
}

}  // namespace qnw
