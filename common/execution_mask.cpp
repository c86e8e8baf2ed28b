#include "common/execution_mask.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "common/c_locale.h"
#include "common/decimal_number.h"
#include "common/file_table.h"
#include "common/numerics.h"
#include "common/text_utils.h"

namespace qnw {
namespace {

constexpr std::size_t kImageNameRoom = 100;

std::string FormatInt(int32_t value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d", value);
    return buffer;
}

std::string FormatFloat(float value) {
    ScopedCLocale c;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%15.7G", static_cast<double>(value));
    return buffer;
}

std::string_view AfterBlanks(const std::string& text) {
    std::string_view t = text;
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
    return t;
}

// Reads a leading integer the way "%d" does (blanks, a sign, digits; the rest ignored).
// A number beyond the int32 range gives no value.
bool ReadInt(const std::string& text, int32_t& value) {
    std::size_t length = 0;
    int32_t v = 0;
    if (ReadWholePrefix(AfterBlanks(text), v, length) != DecimalRead::kValue) return false;
    value = v;
    return true;
}

// Reads a leading number the way "%f" does, by its value (a fraction too small for a float
// is 0). Infinities, NaN and numbers beyond the float range give no value: a bound that
// cannot be written back into a statement is no bound.
bool ReadFloat(const std::string& text, float& value) {
    std::size_t length = 0;
    float v = 0.0f;
    if (ReadDecimalPrefix(AfterBlanks(text), v, length) != DecimalRead::kValue) return false;
    value = v;
    return true;
}

// One edit of the validation: black first, the value stored when one is read, red and
// counted when none is read or the rule refuses it.
template <class T, class Rule>
void CheckEdit(MaskEdits& edits, MaskEditId id, T& target, Rule rule, int32_t& errors) {
    edits.red[id] = false;
    bool ok;
    if constexpr (std::is_same_v<T, float>) {
        ok = ReadFloat(edits.text[id], target);
    } else {
        ok = ReadInt(edits.text[id], target);
    }
    if (!ok || !rule(target)) {
        edits.red[id] = true;
        ++errors;
    }
}

void AppendKey(std::string& keys, const char* format, int32_t value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    std::string key(buffer);
    RemoveBlanks(key, 1);
    keys += key;
}

void AppendKey(std::string& keys, const char* format, float value) {
    ScopedCLocale c;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value));
    std::string key(buffer);
    RemoveBlanks(key, 1);
    keys += key;
}

}  // namespace

void ResetMaskSettings(MaskSettings& settings, int32_t lx, int32_t ly, int32_t lz) {
    settings = MaskSettings{};
    settings.innerX2 = lx;
    settings.innerY2 = ly;
    settings.k2 = lz;
}

void FillMaskEdits(const MaskSettings& s, int32_t group, MaskEdits& edits) {
    auto put = [&edits](MaskEditId id, std::string text) {
        edits.text[id] = std::move(text);
        edits.red[id] = false;
    };
    if (group == 0) {
        put(kEIx1, FormatInt(s.innerX1));
        put(kEIy1, FormatInt(s.innerY1));
        put(kEIx2, FormatInt(s.innerX2));
        put(kEIy2, FormatInt(s.innerY2));
    }
    if (group == 0 || group == 1) {
        edits.excludedEnabled = s.exclude;
        put(kEEx1, FormatInt(s.excludedX1));
        put(kEEy1, FormatInt(s.excludedY1));
        put(kEEx2, FormatInt(s.excludedX2));
        put(kEEy2, FormatInt(s.excludedY2));
    }
    if (group == 0) {
        put(kEIval1, FormatFloat(s.v1));
        put(kEIval2, FormatFloat(s.v2));
        put(kEIk1, FormatInt(s.k1));
        put(kEIk2, FormatInt(s.k2));
    }
    if (group == 0 || group == 2) {
        edits.imageEnabled = s.useImage;
        put(kEF2D, AbbreviateText(s.imageName, kImageNameRoom));
        put(kEIfileval1, FormatFloat(s.imageV1));
        put(kEIfileval2, FormatFloat(s.imageV2));
    }
    edits.stayOpen = false;
}

int32_t ValidateMaskEdits(MaskEdits& edits, MaskSettings& s, int32_t lx, int32_t ly,
                          int32_t lz) {
    int32_t errors = 0;
    auto in = [](int32_t lo, int32_t hi) { return [lo, hi](int32_t v) { return v >= lo && v <= hi; }; };
    auto any = [](float) { return true; };

    CheckEdit(edits, kEIx1, s.innerX1, in(1, lx), errors);
    CheckEdit(edits, kEIy1, s.innerY1, in(1, ly), errors);
    CheckEdit(edits, kEIx2, s.innerX2, [&](int32_t v) { return in(1, lx)(v) && v >= s.innerX1; }, errors);
    CheckEdit(edits, kEIy2, s.innerY2, [&](int32_t v) { return in(1, ly)(v) && v >= s.innerY1; }, errors);
    // The excluded rectangle is checked even while the Exclude box is clear, so that
    // ticking it later never brings in a rectangle nobody checked.
    CheckEdit(edits, kEEx1, s.excludedX1, in(1, lx), errors);
    CheckEdit(edits, kEEy1, s.excludedY1, in(1, ly), errors);
    CheckEdit(edits, kEEx2, s.excludedX2, [&](int32_t v) { return in(1, lx)(v) && v >= s.excludedX1; }, errors);
    CheckEdit(edits, kEEy2, s.excludedY2, [&](int32_t v) { return in(1, ly)(v) && v >= s.excludedY1; }, errors);
    CheckEdit(edits, kEIk1, s.k1, in(1, lz), errors);
    CheckEdit(edits, kEIk2, s.k2, in(1, lz), errors);
    CheckEdit(edits, kEIval1, s.v1, any, errors);
    CheckEdit(edits, kEIval2, s.v2, [&](float v) { return v >= s.v1; }, errors);
    if (edits.includeNulls) s.v1 = kNullsIncluded;

    // The name comes from the setting, which holds it whole: the edit shows it cut to
    // its room and would give back a name that does not exist.
    edits.red[kEF2D] = false;
    if (s.imageName == "(null)") s.imageName.clear();
    if (s.useImage && s.imageName.empty()) {
        edits.text[kEF2D] = "invalid";
        edits.red[kEF2D] = true;
        ++errors;
    }
    CheckEdit(edits, kEIfileval1, s.imageV1, any, errors);
    CheckEdit(edits, kEIfileval2, s.imageV2, [&](float v) { return v >= s.imageV1; }, errors);
    return errors;
}

std::string BuildMaskKeys(const MaskSettings& s, int32_t lx, int32_t ly, int32_t lz) {
    std::string keys;
    if (!(s.innerX1 == 1 && s.innerY1 == 1 && s.innerX2 == lx && s.innerY2 == ly)) {
        AppendKey(keys, " maski_x1=%d", s.innerX1);
        AppendKey(keys, " maski_x2=%d", s.innerX2);
        AppendKey(keys, " maski_y1=%d", s.innerY1);
        AppendKey(keys, " maski_y2=%d", s.innerY2);
    }
    if (s.exclude) {
        AppendKey(keys, " maske_x1=%d", s.excludedX1);
        AppendKey(keys, " maske_x2=%d", s.excludedX2);
        AppendKey(keys, " maske_y1=%d", s.excludedY1);
        AppendKey(keys, " maske_y2=%d", s.excludedY2);
    }
    if (!(s.k1 == 1 && s.k2 == lz)) {
        AppendKey(keys, " maskc_k1=%d", s.k1);
        AppendKey(keys, " maskc_k2=%d", s.k2);
    }
    // An open range needs no key, but "include the nulls" does: without it the task's
    // preset lower bound masks the nulls out as soon as any other key makes a mask.
    const bool openRange = s.v1 <= kOpenLowerBound && s.v1 >= kNullsIncludedThreshold &&
                           s.v2 >= kOpenUpperBound;
    if (!openRange) {
        AppendKey(keys, " maskv_v1=%15.7G", s.v1);
        AppendKey(keys, " maskv_v2=%15.7G", s.v2);
    }
    // A ticked box without a name (a dialog closed without OK) has no image to name.
    if (s.useImage && !s.imageName.empty()) {
        std::string key = " maskf=" + s.imageName;
        RemoveBlanks(key, 1);
        keys += key;
        AppendKey(keys, " maskf_v1=%15.7G", s.imageV1);
        AppendKey(keys, " maskf_v2=%15.7G", s.imageV2);
    }
    return keys;
}

TaskMaskValues TaskMaskValuesFromSlots(std::span<const float, 256> slots,
                                       const std::string& maskImageName) {
    TaskMaskValues m;
    int32_t* ints[] = {&m.innerX1,    &m.innerY1,    &m.innerX2,    &m.innerY2,
                       &m.excludedX1, &m.excludedY1, &m.excludedX2, &m.excludedY2,
                       &m.k1,         &m.k2};
    for (int i = 0; i < 10; ++i) *ints[i] = RoundToInt(slots[static_cast<std::size_t>(kMaskFirstSlot + i)]);
    m.v1 = slots[251];
    m.v2 = slots[252];
    m.imageV1 = slots[254];
    m.imageV2 = slots[255];
    m.imageName = maskImageName;
    return m;
}

TTaskMask::TTaskMask() = default;

TTaskMask::~TTaskMask() { CloseTaskMask(); }

void TTaskMask::Fail(std::string message, std::string file, std::string hint) {
    failed_ = true;
    error_ = {std::move(message), std::move(file), std::move(hint)};
}

int32_t TTaskMask::PrepareTaskMask(const TaskMaskValues& values, int32_t lx, int32_t ly,
                                   int32_t lz) {
    CloseTaskMask();
    failed_ = false;
    error_ = {};
    mode_ = kNoMask;
    values_ = values;
    lx_ = lx;
    ly_ = ly;
    lz_ = lz;
    const TaskMaskValues& v = values_;
    const bool allDefault = v.innerX1 == 1 && v.innerY1 == 1 && v.innerX2 == lx &&
                            v.innerY2 == ly && v.excludedX1 == 0 && v.excludedY1 == 0 &&
                            v.excludedX2 == 0 && v.excludedY2 == 0 && v.k1 == 1 &&
                            v.k2 == lz && v.v1 < kOpenLowerBound && v.v2 > kOpenUpperBound &&
                            v.imageName.empty();
    if (!allDefault) mode_ = kComputed;
    if (v.imageName.empty()) return 0;

    mode_ = kComputedAndImage;
    if (!table_) table_ = std::make_unique<TFileTable>();
    ImageHeader header;
    header.lx = lx;
    header.ly = ly;
    int code = KxeAssign2D(*table_, kMaskFileNumber, header, "", v.imageName);
    int oldCode = code;
    if (code == 0) {
        code = KxeOpenFile(*table_, kMaskFileNumber, kCurrentFormat);
        if (code != 0) {
            // An image of other dimensions stays open after its refusal.
            KxeCloseFile(*table_, kMaskFileNumber);
            oldCode = KxeOpenFile(*table_, kMaskFileNumber, kOldFormat);
            if (oldCode != 0) KxeCloseFile(*table_, kMaskFileNumber);
        } else {
            oldCode = 0;
        }
    }
    if (code != 0 && oldCode != 0) {
        // Report the attempt in the format the name announces.
        std::string directory, base, extension;
        SplitPath(v.imageName, directory, base, extension);
        const bool oldName = extension == "NQ2" || extension == "NQ3";
        Fail("Impossible to open the mask file", KxeErrorText(oldName ? oldCode : code),
             v.imageName);
        return 1;
    }
    imageOpen_ = true;
    row_.assign(static_cast<std::size_t>(lx > 0 ? lx : 0), 0.0f);
    rowInBuffer_ = -1;
    return 0;
}

bool TTaskMask::PixelKeptByImage(int32_t x, int32_t y) {
    if (!imageOpen_ || x < 0 || x >= lx_) return false;
    if (y != rowInBuffer_) {
        rowInBuffer_ = -1;
        const int code = KxeRead2D(*table_, kMaskFileNumber, y, lx_, row_, true);
        if (code != 0) {
            Fail("Error reading the mask file", "Line " + std::to_string(y), "");
            return false;
        }
        rowInBuffer_ = y;
    }
    const float m = row_[static_cast<std::size_t>(x)];
    return values_.imageV1 <= m && m <= values_.imageV2;
}

int32_t TTaskMask::IsPixelMaskedOut(float value, int32_t x, int32_t y, int32_t channel) {
    if (mode_ == kNoMask) return 0;
    if (failed_) return 1;
    const TaskMaskValues& v = values_;
    const int32_t X = x + 1, Y = y + 1, K = channel + 1;
    if (X < v.innerX1 || X > v.innerX2 || Y < v.innerY1 || Y > v.innerY2) return 1;
    if (v.excludedX1 != 0 && X >= v.excludedX1 && X <= v.excludedX2 && Y >= v.excludedY1 &&
        Y <= v.excludedY2)
        return 1;
    if (channel >= 0 && !(v.k1 == 1 && v.k2 == lz_)) {
        if (v.k2 < v.k1) {
            if (K > v.k2 && K < v.k1) return 1;
        } else if (K < v.k1 || K > v.k2) {
            return 1;
        }
    }
    if (IsNull(value) || !std::isfinite(value)) {  // NaN and infinities count as nulls
        if (!(v.v1 < kNullsIncludedThreshold)) return 1;
    } else if (!(v.v1 <= value && value <= v.v2)) {
        return 1;
    }
    if (mode_ == kComputedAndImage && !PixelKeptByImage(x, y)) return 1;
    return 0;
}

void TTaskMask::CloseTaskMask() {
    if (imageOpen_ && table_) KxeCloseFile(*table_, kMaskFileNumber);
    imageOpen_ = false;
    rowInBuffer_ = -1;
    row_.clear();
    row_.shrink_to_fit();
}

}  // namespace qnw
