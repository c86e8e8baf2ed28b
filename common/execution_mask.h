#pragma once
// The execution mask: which pixels, channels and values a task works on.
//
// The user keeps one mask setting (edited in the mask dialog); function dialogs write it
// into their statement as keys (BuildMaskKeys); the parser puts the keys into the run's
// parameter slots 241..255 and string slot 8; the task body turns those slots into a
// TaskMaskValues (TaskMaskValuesFromSlots) and asks its own TTaskMask, pixel by pixel,
// whether to leave the pixel alone. Coordinates in settings, keys and task masks count
// from 1; the pixel test takes 0-based x, y and channel.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/parameter_set.h"

namespace qnw {

class TFileTable;

// A lower value bound below this includes the null values.
constexpr float kNullsIncludedThreshold = -3.15e38f;
// The lower bound the "Include also null values" box stores.
constexpr float kNullsIncluded = -3.2e38f;
// Bounds beyond these are "no limit" when deciding whether a value range is a default.
constexpr float kOpenLowerBound = -3.09e38f;
constexpr float kOpenUpperBound = 3.09e38f;

// The one current mask setting, as the mask dialog edits it. Changed in the main thread
// only.
struct MaskSettings {
    int32_t innerX1 = 1, innerX2 = 512, innerY1 = 1, innerY2 = 512;  // bounds included
    int32_t excludedX1 = 1, excludedX2 = 1, excludedY1 = 1, excludedY2 = 1;  // excluded
    int32_t k1 = 1, k2 = 24;  // channels kept; k2 < k1 keeps k1..lz and 1..k2
    float v1 = kNullValue, v2 = kNoUpperLimit;  // v1 below -3.15E38: nulls kept too
    float imageV1 = kNullValue, imageV2 = kNoUpperLimit;
    std::string imageName;  // full name of the 2D mask image (QN2 or NQ2)
    bool exclude = false;   // the Exclude box: the excluded rectangle is used
    bool useImage = false;  // the Use mask box: the mask image is used
};

// The edits of the mask dialog as plain text, with their colour and enabling.
enum MaskEditId : int {
    kEIx1, kEIy1, kEIx2, kEIy2,
    kEEx1, kEEy1, kEEx2, kEEy2,
    kEIk1, kEIk2,
    kEIval1, kEIval2,
    kEF2D,
    kEIfileval1, kEIfileval2,
    kMaskEditCount
};

struct MaskEdits {
    std::array<std::string, kMaskEditCount> text;
    std::array<bool, kMaskEditCount> red{};  // the edit shows its text in red
    bool includeNulls = false;               // the "Include also null values" box
    bool excludedEnabled = false;            // the excluded rectangle's edits and labels
    bool imageEnabled = false;               // the mask image's edits, labels and button
    bool stayOpen = false;  // set by a validation that found errors, cleared by a fill
};

// Resets the setting: inner 1..lx x 1..ly, excluded 1,1,1,1, channels 1..lz, both value
// ranges open, no image; unticks Exclude and Use mask.
void ResetMaskSettings(MaskSettings& settings, int32_t lx, int32_t ly, int32_t lz);

// Puts the setting into the edits: group 0 all, 1 the excluded rectangle (and its
// enabling), 2 the mask image (and its enabling). Written edits turn black and the
// stay-open mark is cleared.
void FillMaskEdits(const MaskSettings& settings, int32_t group, MaskEdits& edits);

// Reads the edits into the setting, checking each (a value read is stored whatever the
// outcome; a missing or refused value turns its edit red). Returns the number of errors.
// Does not set the stay-open mark: the dialog does that when it shows the count.
int32_t ValidateMaskEdits(MaskEdits& edits, MaskSettings& settings, int32_t lx, int32_t ly,
                          int32_t lz);

// The statement keys of the setting (leading blank, no inner blanks), empty for the
// default setting. Keys equal to their default are left out.
std::string BuildMaskKeys(const MaskSettings& settings, int32_t lx, int32_t ly, int32_t lz);

// What one task's mask is made of, as the parser left it in the run's slots.
struct TaskMaskValues {
    int32_t innerX1 = 1, innerY1 = 1, innerX2 = 512, innerY2 = 512;
    int32_t excludedX1 = 0, excludedY1 = 0, excludedX2 = 0, excludedY2 = 0;  // x1 0: none
    int32_t k1 = 1, k2 = 24;
    float v1 = kNullValue, v2 = kNoUpperLimit;
    float imageV1 = kNullValue, imageV2 = kNoUpperLimit;
    std::string imageName;  // empty: no mask image
};

constexpr int kMaskFirstSlot = 241;  // maski_x1; the mask keys fill 241..255
constexpr int kMaskImageStringSlot = 8;

// Converts a run's 256 numeric parameter slots and its string slot 8 (maskf): slots
// 241..250 rounded to the nearest integer, 251, 252, 254, 255 as they are.
TaskMaskValues TaskMaskValuesFromSlots(std::span<const float, 256> slots,
                                       const std::string& maskImageName);

// The three lines a task fails with.
struct MaskErrorLines {
    std::string message, file, hint;
};

// One task's mask, owned by the task run: its own copy of the values, its own mask-image
// entry and row buffer, so tasks never share anything here. Used by one thread.
class TTaskMask {
public:
    enum Mode : int32_t { kNoMask = 0, kComputed = 1, kComputedAndImage = 2 };

    TTaskMask();
    ~TTaskMask();  // closes the mask image
    TTaskMask(const TTaskMask&) = delete;
    TTaskMask& operator=(const TTaskMask&) = delete;

    // Before the data loop. lx, ly, lz are the task's parameter-set dimensions. Returns 0,
    // or 1 when the mask image cannot be opened (the task must then fail with Error()).
    int32_t PrepareTaskMask(const TaskMaskValues& values, int32_t lx, int32_t ly, int32_t lz);

    // 0: process the pixel; 1: leave it alone. x, y and channel count from 0; channel -1
    // for an image. Once the mask has failed (a mask-image row that cannot be read) every
    // pixel is left alone and Failed() is true: the task must stop and fail with Error().
    int32_t IsPixelMaskedOut(float value, int32_t x, int32_t y, int32_t channel);

    // Closes the mask image and frees the row buffer; the mode stays as it was. Safe to
    // call more than once.
    void CloseTaskMask();

    int32_t ModeValue() const { return mode_; }
    const TaskMaskValues& Values() const { return values_; }
    bool Failed() const { return failed_; }
    const MaskErrorLines& Error() const { return error_; }

private:
    bool PixelKeptByImage(int32_t x, int32_t y);
    void Fail(std::string message, std::string file, std::string hint);

    int32_t mode_ = kNoMask;
    int32_t lx_ = 0, ly_ = 0, lz_ = 0;
    TaskMaskValues values_;
    std::unique_ptr<TFileTable> table_;  // the mask image's own entry
    bool imageOpen_ = false;
    std::vector<float> row_;
    int32_t rowInBuffer_ = -1;  // row y held by row_, -1 none
    bool failed_ = false;
    MaskErrorLines error_;
};

}  // namespace qnw
