#pragma once
// B16 2D_ENHANCE: an image whose point-spread function is not Gaussian (a core and a
// halo, a tail) is given the Gaussian PSF of a chosen FWHM. The user boxes one star, the
// reference PSF; the kernel that turns that PSF into the Gaussian is found by a
// regularised division of their spectra, and the whole image is convolved with it.
// The dialog's model, its statement and the task body.
#include <functional>
#include <string>
#include <vector>

#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kEnhanceX1Slot = NumberSlot("x1");
constexpr int kEnhanceY1Slot = NumberSlot("y1");
constexpr int kEnhanceX2Slot = NumberSlot("x2");
constexpr int kEnhanceY2Slot = NumberSlot("y2");
constexpr int kEnhanceX0Slot = NumberSlot("x0");
constexpr int kEnhanceY0Slot = NumberSlot("y0");
constexpr int kEnhanceBkgdSlot = NumberSlot("bkgd");
constexpr int kEnhanceSigmaSlot = NumberSlot("sigma");

inline constexpr const char* kEnhanceBoxInvalid = "Invalid x1,y1,x2 or y2 value";
inline constexpr const char* kEnhanceBoxInvalid2 = "or x2<x1 or y2<y1";
inline constexpr const char* kEnhanceCentreInvalid = "Invalid x0 or y0 value or outside the x1,y1,x2,y2 box";
inline constexpr const char* kEnhanceBackgroundInvalid = "Invalid background value";
inline constexpr const char* kEnhanceWidthInvalid = "Invalid width value";
inline constexpr const char* kEnhanceWidthInvalid2 = "or HWFM must be > or = 0.";
inline constexpr const char* kEnhanceOutputQn2 = "The data output file must have a QN2 extension";

// The dialog's fields as typed, at their defaults.
struct EnhanceFields {
    std::string inputName, outputName;
    std::string editX1 = "453", editY1 = "21", editX2 = "480", editY2 = "54";
    std::string editX0 = "467", editY0 = "34";
    std::string editBack = "32.5", editFwhm = "2.5";
};

struct EnhanceValues {
    std::string fin, fout;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x0 = 0, y0 = 0;  // counted from 1
    float bkgd = 0, sigma = 0;
    std::string maskKeys;
};

// The output button's check: the extension "QN2", whatever its case.
MaybeRefusal CheckEnhanceOutput(const std::string& path);
// Execute's checks in order on an image of lx x ly pixels (limits count from 1).
DialogOutcome<EnhanceValues> ExecuteEnhance(const EnhanceFields& fields, int lx, int ly);
std::string Build2DEnhanceMacro(const EnhanceValues& values);

// ---- the enhancement ----

// The box (rows y1..y2, columns x1..x2, counted from 0) and what to make of it.
struct EnhanceBox {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, x0 = 0, y0 = 0;
    float bkgd = 0.0f, fwhm = 0.0f;
};

// Codes of EnhanceImage.
constexpr int kEnhanceOk = 0;
constexpr int kEnhanceNoFlux = 1;      // nothing of the box stands above the background
constexpr int kEnhanceNoMemory = 2;
constexpr int kEnhanceStopped = 3;     // `stop` answered true
constexpr int kEnhancePsfNull = 4;     // a pixel of the box is null: the PSF is not measured there

// out := the lx x ly image convolved with the kernel that turns the box's PSF into the
// Gaussian. Blank pixels take the background in the computation and keep their input.
// `stop` is asked between the passes of the transforms.
int EnhanceImage(const std::vector<float>& image, int lx, int ly, const EnhanceBox& box,
                 std::vector<float>& out, const std::function<bool()>& stop = {});

int Run2DEnhance(TaskRun& run);

}  // namespace qnw
