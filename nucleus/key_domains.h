#pragma once
// The domain of every numeric key of every keyword: whether the key is whole or real, the
// range or closed set of values its body can run with, the keys it requires once another
// key takes a value, and the default a statement that leaves it out takes where there is
// one. The table is the one place that says so: the statement check reads it before a
// task starts, a body's request step reads it for the limits that follow from its input
// (a centre within the image, channels within the cube), the dialogs take their fields'
// limits from it, and the help pages list it. The tests walk every row: its bounds, the
// values just past them, its requirements and defaults, and the help page that lists it.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qnw {

class TaskRun;
struct ParameterSet;

enum class ValueKind {
    kWhole,    // read as a number and truncated toward zero (oper=0.5 runs as 0)
    kRounded,  // read as a number and rounded to the nearest integer
    kReal,
};

// What a bound is measured from: a fixed number, or a size of the run's input.
enum class BoundBase { kNone, kFixed, kLx, kLy, kLz };

struct DomainBound {
    BoundBase base = BoundBase::kNone;
    double value = 0.0;  // the number, or what is added to the size (lx - 1: kLx, -1)
    bool open = false;   // the bound itself is outside the domain (a real above 0)
};

struct KeyDomain {
    const char* keyword = "";
    const char* key = "";
    ValueKind kind = ValueKind::kReal;
    DomainBound low;
    DomainBound high;
    // A closed set of values, blank-separated ("0 1 2"); "" when the key has a range.
    const char* set = "";
    // "key=v" or "key=v1|v2": the row holds only while that other key of the statement
    // takes one of those values; "" always.
    const char* when = "";
    // The statement must give the key (while `when` holds). Keys the operation always
    // requires are named by the operation table; this flag is for the others.
    bool requiredWhen = false;
    // The value a statement that leaves the key out runs with, where one is stated
    // (a number, or a size of the input: SUM3D2D's last is lz); base kNone: the key keeps
    // its preset.
    DomainBound defaultValue;
    // Further rules a range cannot say: the value must be odd (a box centred on a pixel),
    // or must not be 0 (a step that is divided by).
    bool odd = false;
    bool nonZero = false;
    // The value must not be a null (-3.0E38 or below): a factor, weight or level that a
    // body measures with, which a null would take part in as a number.
    bool notNull = false;
    // A parameter-file field's row that holds only where a body uses the field in its
    // running mode (the order p, the interfringe derived from it); false: always.
    bool whereUsed = false;
    // The body's own refusal lines where users know them; nullptr gives "Illegal value of
    // the parameter \"key\"", "key=value" and what the key takes. In the second and third
    // lines, {lx}, {ly} and {lz} stand for the input's sizes, {name} for the value of the
    // statement's key name and {name:%.5f} for it in that format.
    const char* message = nullptr;
    const char* shown = nullptr;
    const char* hint = nullptr;
};

// The sizes the input-dependent bounds follow; 0 where not known.
struct InputExtents {
    int lx = 0;
    int ly = 0;
    int lz = 0;
};

// A domain's bounds for the given input, for a dialog's field limits: -inf / +inf where
// there is none (or where a size it follows is not known). A closed set has its lowest
// and highest values as bounds.
struct DomainLimits {
    double low = 0.0;
    double high = 0.0;
    bool lowOpen = false;
    bool highOpen = false;
};

// The three lines of a refused value.
struct DomainRefusal {
    std::string message;
    std::string shown;
    std::string hint;
};

// Every row, grouped by keyword in the operation table's order.
std::span<const KeyDomain> KeyDomains();
// The rows of one keyword, in table order (empty for an unknown keyword). A key whose
// domain follows another key (CORRECT's from1 within the lines, the columns or the
// channels as oper says) has one row per case.
std::vector<const KeyDomain*> KeyDomainsOf(std::string_view keyword);
// The value another key of the same statement or dialog takes, if known.
using OtherKeyValue = std::function<std::optional<double>(std::string_view key)>;
// The row of a keyword's key whose condition holds for the other keys' values (the first
// row of the key when `others` is empty or a value it asks is not known), or nullptr when
// the keyword does not read that key.
const KeyDomain* FindKeyDomain(std::string_view keyword, std::string_view key,
                               const OtherKeyValue& others = {});
// Whether a row's condition holds for the other keys' values (true without one; a value
// that is not known counts as 0, the preset).
bool ConditionHolds(const KeyDomain& domain, const OtherKeyValue& others);
// Whether the operation table requires the keyword's key in every statement.
bool AlwaysRequired(std::string_view keyword, std::string_view key);
// The values of a closed set (empty for a range).
std::vector<double> DomainSet(const KeyDomain& domain);
// Whether the domain's bounds follow the input's sizes.
bool DependsOnInput(const KeyDomain& domain);

// A bound or a default for the given input: std::nullopt for none, or for a size that is
// not known.
std::optional<double> ResolveBound(const DomainBound& bound, const InputExtents& extents);
DomainLimits ResolveLimits(const KeyDomain& domain, const InputExtents& extents);
// The value as the body takes it: truncated toward zero for a whole key (never held
// within the integers: a value beyond them is judged as it is).
double TakenValue(const KeyDomain& domain, double value);
// Whether a statement value lies in the domain: finite, and once taken, within the range
// or one of the set, and for a whole key within the int range. Bounds that follow an
// unknown size are not looked at.
bool InDomain(const KeyDomain& domain, double value, const InputExtents& extents);
// The refusal of a value outside the domain (std::nullopt inside it): the row's own lines,
// else "Illegal value of the parameter \"key\"", "key=value" and what the key takes. A
// whole value beyond the int range is shown as `spelling` (the statement's text) when
// given; a value that is no finite number in words ("xlneb=not a number", "corrv=beyond
// the float range"), never as "inf" or "nan".
std::optional<DomainRefusal> RefuseValue(const KeyDomain& domain, double value,
                                         const InputExtents& extents,
                                         const OtherKeyValue& others = {},
                                         std::string_view spelling = {});
// What the key takes, in words, for the refusal's third line and the help pages:
// "whole, 0 or 1", "real, 0 to 1", "whole, 1 to lx", "real, above 0", "real".
std::string DescribeDomain(const KeyDomain& domain);
// The condition and the default in words ("when nbpass=2, required", "default 2"),
// "" when neither.
std::string DescribeDomainRule(const KeyDomain& domain);

// The help page's block that lists a keyword's numeric keys with their domains, between
// the markers "<!-- key domains: KEYWORD -->" and "<!-- /key domains -->".
std::string KeyDomainsHtml(std::string_view keyword);

// ---- the parameter file's fields ----
// The fields of the parameter file have rows of their own, under the keyword
// kParameterFileRows, the field's name as the key. Every field the file stores as given is
// a finite number and lx, ly and lz are 1 or more: checked whenever a run takes the
// parameter set, before anything is created. The rows marked `whereUsed` (the order p,
// the wavelengths and the interfringe a body divides by) hold only where a body uses the
// field in its running mode: a p of 0 is no fault for a run that reads no order.
inline constexpr const char* kParameterFileRows = "QNP";
std::span<const KeyDomain> ParameterFieldDomains();
// The field's where-used row when `used` and it has one, else its row that always holds;
// nullptr for a field without a row.
const KeyDomain* FindParameterFieldDomain(std::string_view field, bool used = false);
// The value of a field named as its row names it; std::nullopt for an unknown name.
std::optional<double> ParameterFieldValue(const ParameterSet& set, std::string_view field);
// Sets a field named as its row names it (a whole field truncated); false for an unknown
// name. For the tools and tests that build a parameter set field by field.
bool SetParameterFieldValue(ParameterSet& set, std::string_view field, double value);
// The first field of the set that breaks a row that always holds, in the file's order:
// "Illegal value in the parameter file", "xlneb=nan" and what the field takes.
std::optional<DomainRefusal> CheckParameterFields(const ParameterSet& set);
// One field against the row a body that uses it holds it to (as CheckParameterFields).
std::optional<DomainRefusal> RefuseParameterField(const ParameterSet& set, std::string_view field);

// The statement check, run by the parser once the keyword and its always-required keys
// are known: a key with a stated default that the statement leaves out takes it, every
// key required under a condition must be given, and every value the body will run with
// (given or preset) must lie in its domain. Bounds that follow the input are left to the
// body's request step. std::nullopt, or the three lines naming the key.
std::optional<DomainRefusal> CheckStatementDomains(TaskRun& run);
// The body's request step: the rows of the run's keyword whose bounds follow the input,
// against the input's sizes. 0, or 1 with the three error lines.
[[nodiscard]] int CheckInputDomains(TaskRun& run, const InputExtents& extents);

}  // namespace qnw
