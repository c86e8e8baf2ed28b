#include "nucleus/function_dialog_model.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>
#include <cstdio>

#include "common/error_box.h"
#include "common/text_utils.h"

namespace qnw {

std::string ShownPath(const std::string& path) { return AbbreviateText(path, kShownPathRoom); }

MaybeRefusal RequireNames(std::initializer_list<const std::string*> names, const char* message) {
    for (const std::string* name : names) {
        if (name->empty()) return DialogRefusal{message, "", ""};
    }
    return std::nullopt;
}

MaybeRefusal RefuseBlankNames(std::initializer_list<const std::string*> names) {
    for (const std::string* name : names) {
        if (NameHasForbiddenBytes(*name)) return DialogRefusal{kBlanksInNameText, *name, ""};
    }
    return std::nullopt;
}

MaybeRefusal CheckOutputExtension(const std::string& path, const char* required) {
    std::string directory, base, extension;
    SplitPath(path, directory, base, extension);
    std::string wanted = required;
    bool same = extension.size() == wanted.size();
    for (std::size_t i = 0; same && i < wanted.size(); ++i) {
        same = std::toupper(static_cast<unsigned char>(extension[i])) ==
               std::toupper(static_cast<unsigned char>(wanted[i]));
    }
    if (same) return std::nullopt;
    char line[96];
    std::snprintf(line, sizeof line, "The data output file must have .%s extension", required);
    return DialogRefusal{line, ShownPath(path), ""};
}

MaybeRefusal CheckExactOutputExtension(const std::string& path, const char* required,
                                       const char* message) {
    std::string directory, base, extension;
    SplitPath(path, directory, base, extension);
    if (extension == required) return std::nullopt;
    return DialogRefusal{message, ShownPath(path), ""};
}

bool ReadIntField(const std::string& text, int& value) {
    // As "%d" reads, but a number beyond the int range is refused rather than left to
    // the library (scanf's overflow is undefined).
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long magnitude = 0;
    std::size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > 2147483648LL) return false;
    }
    if (digits == 0) return false;
    const long long signedValue = negative ? -magnitude : magnitude;
    if (signedValue > 2147483647LL) return false;
    value = static_cast<int>(signedValue);
    return true;
}

bool ReadFloatField(const std::string& text, float& value) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const char* begin = text.data() + i;
    const char* end = text.data() + text.size();
    bool negative = false;
    if (begin < end && (*begin == '+' || *begin == '-')) negative = *begin++ == '-';
    if (begin == end || *begin == '+' || *begin == '-') return false;
    float magnitude = 0.0f;
    const auto [next, ec] = std::from_chars(begin, end, magnitude);
    if (ec != std::errc() || next == begin || !std::isfinite(magnitude)) return false;
    value = negative ? -magnitude : magnitude;
    return true;
}

MaybeRefusal ReadChannelField(const std::string& text, int lz, const char* message, int& value) {
    int channel = 0;
    if (!ReadIntField(text, channel) || channel < 1 || channel > lz) {
        return DialogRefusal{message, "", ""};
    }
    value = channel;
    return std::nullopt;
}

MaybeRefusal ReadFloatEdit(const std::string& text, const char* message, float& value) {
    if (!ReadFloatField(text, value)) return DialogRefusal{message, "", ""};
    return std::nullopt;
}

}  // namespace qnw
