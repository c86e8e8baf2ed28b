#pragma once
// The checks every function dialog makes before it composes its statement, as pure
// functions: each gives the lines of the general error box that refuse the field, or
// nothing when the field is good. A dialog model chains them in its own order and its
// window shows the first refusal; nothing here touches a window.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "nucleus/key_domains.h"

namespace qnw {

// The three lines of the general error box that refuse a dialog's fields.
struct DialogRefusal {
    std::string line1, line2, line3;
    bool operator==(const DialogRefusal&) const = default;
};
using MaybeRefusal = std::optional<DialogRefusal>;

// The outcome of a dialog model's Execute: the refusal, or the validated values.
template <typename Values>
using DialogOutcome = std::variant<DialogRefusal, Values>;

// A refusal without lines: the user chose to go back to the dialog (a window of its own
// asked), so the dialog stays open and no error box is shown.
inline DialogRefusal SilentRefusal() { return {}; }
inline bool IsSilentRefusal(const DialogRefusal& r) {
    return r.line1.empty() && r.line2.empty() && r.line3.empty();
}

// The refusals most dialogs share.
inline constexpr const char* kNamesNotKnown = "Input or output data file is not known";
inline constexpr const char* kInputNotKnown = "Input data file is not known";
inline constexpr const char* kOutputExtensionQN2QN3 =
    "The data output file must have .QN2 or .QN3 extension";

// Room in which the dialogs show a chosen path.
constexpr std::size_t kShownPathRoom = 70;
// A chosen path as its dialog shows it.
std::string ShownPath(const std::string& path);

// Every name must be given, else `message` alone.
MaybeRefusal RequireNames(std::initializer_list<const std::string*> names, const char* message);
// Each name in turn through the blank test: the first one refused gives
// "SPACES are not allowed in file or directory names !" and the name.
MaybeRefusal RefuseBlankNames(std::initializer_list<const std::string*> names);
// The extension of a chosen output file compared, without regard to case, with the
// required one: "The data output file must have .%s extension" and the shown path.
MaybeRefusal CheckOutputExtension(const std::string& path, const char* required);
// The same compared exactly (the Fabry-Perot dialogs want upper case), refused with the
// dialog's own `message` and the shown path.
MaybeRefusal CheckExactOutputExtension(const std::string& path, const char* required,
                                       const char* message);
// An edit reads as a statement's value does: the whole text (blanks about it aside) one
// finite decimal number ("12", "-0.5", "1e3", "2."), never "4x0", "3abc", "nan" or "".
// An integer edit keeps the statement's truncation toward zero ("2.7" is 2) and refuses a
// value beyond the int range; a real edit refuses a value beyond the float range, and a
// fraction too small for a float reads as 0. False when the edit gives no such value.
bool ReadIntField(const std::string& text, int& value);
bool ReadFloatField(const std::string& text, float& value);
// A field that gives a statement key its value: read whole, then held to that key's
// domain (its range or closed set, odd or non-zero where the domain says so; bounds that
// follow the input's sizes take them from `extents`), as the statement check holds the
// key. `refusal` is the dialog's own lines for the field. A key whose row depends on
// another key's value takes that value from `others`; given the others, a key whose row
// does not hold for them (pc_mono under the slope algorithm) is not held to it.
MaybeRefusal ReadKeyField(std::string_view keyword, std::string_view key, const std::string& text,
                          const InputExtents& extents, const DialogRefusal& refusal, int& value,
                          const OtherKeyValue& others = {});
MaybeRefusal ReadKeyField(std::string_view keyword, std::string_view key, const std::string& text,
                          const InputExtents& extents, const DialogRefusal& refusal, float& value,
                          const OtherKeyValue& others = {});
// The same for a value the dialog has read already.
MaybeRefusal CheckKeyValue(std::string_view keyword, std::string_view key, double value,
                           const InputExtents& extents, const DialogRefusal& refusal,
                           const OtherKeyValue& others = {});
// The same refused with the domain's own lines ("Illegal value of the parameter ..." or
// the body's where the table gives them).
MaybeRefusal CheckKeyValue(std::string_view keyword, std::string_view key, double value,
                           const InputExtents& extents, const OtherKeyValue& others = {});
// The limits such a field has: its key's domain for the input (-inf / +inf where the
// domain has no bound), for the windows and the tests.
DomainLimits KeyFieldLimits(std::string_view keyword, std::string_view key, const InputExtents& extents,
                            const OtherKeyValue& others = {});

// The same as a dialog check: `message` alone when the edit cannot be read.
MaybeRefusal ReadFloatEdit(const std::string& text, const char* message, float& value);
// An integer edit that must hold a channel 1..lz; `message` alone when it does not.
MaybeRefusal ReadChannelField(const std::string& text, int lz, const char* message, int& value);

// The first refusal of a chain of checks run in order (later checks are not run).
template <typename... Checks>
MaybeRefusal FirstRefusal(Checks&&... checks) {
    MaybeRefusal refusal;
    ((refusal ? void() : void(refusal = checks())), ...);
    return refusal;
}

}  // namespace qnw
