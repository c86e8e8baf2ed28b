#include "nucleus/function_dialog_model.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <cstdio>
#include <string_view>

#include "common/decimal_number.h"
#include "common/error_box.h"
#include "common/text_utils.h"
#include "nucleus/statement_language.h"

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

namespace {

// The text of a field as a statement would carry it: the blanks about it are no part of
// the value (a statement's blanks separate keys), the rest must be one decimal number.
std::string_view FieldNumberText(const std::string& text) {
    std::string_view t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
    return t;
}

// The whole text one finite decimal number, read in double: a value beyond the float
// range is refused here and left to the caller's range otherwise; a fraction too small
// reads as 0, as a statement reads it, however it is spelled.
bool ReadFieldNumber(const std::string& text, double& value) {
    const std::string_view t = FieldNumberText(text);
    float syntax = 0.0f;
    if (!ReadWholeStatementNumber(t, syntax)) return false;
    double number = 0.0;
    if (ReadDecimal(t, number) != DecimalRead::kValue) return false;
    value = number;
    return true;
}

}  // namespace

bool ReadIntField(const std::string& text, int& value) {
    // A whole key keeps the statement's truncation toward zero ("2.7" is 2); a value
    // beyond the int range is refused.
    double number = 0.0;
    if (!ReadFieldNumber(text, number)) return false;
    const double whole = std::trunc(number);
    if (whole < -2147483648.0 || whole > 2147483647.0) return false;
    value = static_cast<int>(whole);
    return true;
}

bool ReadFloatField(const std::string& text, float& value) {
    double number = 0.0;
    if (!ReadFieldNumber(text, number)) return false;
    const float f = static_cast<float>(number);
    if (!std::isfinite(f)) return false;
    value = f;
    return true;
}

namespace {

// Inside the key's domain; a key the keyword does not read, or whose row holds only for
// other values of the keys it follows, has none to hold it to.
bool InKeyDomain(std::string_view keyword, std::string_view key, double value, const InputExtents& extents,
                 const OtherKeyValue& others) {
    const KeyDomain* domain = FindKeyDomain(keyword, key, others);
    if (domain == nullptr || (others && !ConditionHolds(*domain, others))) return true;
    return InDomain(*domain, value, extents);
}

}  // namespace

MaybeRefusal ReadKeyField(std::string_view keyword, std::string_view key, const std::string& text,
                          const InputExtents& extents, const DialogRefusal& refusal, int& value,
                          const OtherKeyValue& others) {
    int read = 0;
    if (!ReadIntField(text, read) || !InKeyDomain(keyword, key, read, extents, others)) return refusal;
    value = read;
    return std::nullopt;
}

MaybeRefusal ReadKeyField(std::string_view keyword, std::string_view key, const std::string& text,
                          const InputExtents& extents, const DialogRefusal& refusal, float& value,
                          const OtherKeyValue& others) {
    float read = 0.0f;
    if (!ReadFloatField(text, read) || !InKeyDomain(keyword, key, read, extents, others)) return refusal;
    value = read;
    return std::nullopt;
}

MaybeRefusal CheckKeyValue(std::string_view keyword, std::string_view key, double value,
                           const InputExtents& extents, const DialogRefusal& refusal, const OtherKeyValue& others) {
    if (!InKeyDomain(keyword, key, value, extents, others)) return refusal;
    return std::nullopt;
}

MaybeRefusal CheckKeyValue(std::string_view keyword, std::string_view key, double value,
                           const InputExtents& extents, const OtherKeyValue& others) {
    const KeyDomain* domain = FindKeyDomain(keyword, key, others);
    if (domain == nullptr || !ConditionHolds(*domain, others)) return std::nullopt;
    const std::optional<DomainRefusal> r = RefuseValue(*domain, value, extents, others);
    if (!r) return std::nullopt;
    return DialogRefusal{r->message, r->shown, r->hint};
}

DomainLimits KeyFieldLimits(std::string_view keyword, std::string_view key, const InputExtents& extents,
                            const OtherKeyValue& others) {
    const KeyDomain* domain = FindKeyDomain(keyword, key, others);
    if (domain == nullptr) {
        const double inf = std::numeric_limits<double>::infinity();
        return DomainLimits{-inf, inf, false, false};
    }
    return ResolveLimits(*domain, extents);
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
