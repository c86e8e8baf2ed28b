#pragma once
// B08/D01 and B09: spectral smoothing of a cube (SMOOTHZ, the channel axis cyclic) and
// spatial smoothing of an image or of every channel plane of a cube (SMOOTHXY), with a
// square, Gaussian, Lorentzian, predefined or user kernel. The one smoothing dialog's
// model (the 17 x 17 grid it shows, the edits it reads back), the statement builder, the
// information writer and the two task bodies.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "cubeops/smoothing_kernels.h"
#include "nucleus/statement_language.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

// Parameter slots of the keys.
constexpr int kSquareSlot = NumberSlot("square");
constexpr int kGaussSlot = NumberSlot("gauss");
constexpr int kLorentzSlot = NumberSlot("lorentz");
constexpr int kOtherSlot = NumberSlot("other");
constexpr int kUserSlot = StringSlot("user");  // string slot

// ---- dialog model ----

// The square filter's size list: item text and half-width n (size 2n + 1). The last item,
// "type yourself", asks for the size each time the grid is refreshed.
struct SquareSizeItem {
    const char* text;
    int halfWidth;  // -1: asked
};
constexpr int kSquareItemCount = 24;
constexpr int kSquareTypeYourself = kSquareItemCount - 1;
extern const std::array<SquareSizeItem, kSquareItemCount> kSquareSizeItems;

// The grid's cell texts, [row * 17 + column]; the centre cell is row 8, column 8.
using SmoothingCells = std::array<std::string, kKernelCells>;

// What the dialog keeps from one showing to the next, and the texts of its controls.
struct SmoothingDialogState {
    int mode = kSmoothingSpatial;
    int filterKind = kFilterSquare;
    std::string inputName, outputName, userMatrixName;
    int squareItem = 0;       // index in kSquareSizeItems
    int squareHalfWidth = 1;  // n of the last square shown
    int otherItem = 0;        // predefined kernel number - 1
    int predefined = 1;
    std::string esigma = "2.0", ewidth = "2.0";  // FWHM edits as typed
    float gaussFwhm = 2.0f, lorentzFwhm = 2.0f;
    std::string typedSize;  // the one-value dialog's text ("type yourself")
    SmoothingCells cells;   // as the grid shows them (the user's own values for kind 5)
};

// Before every showing: the square of size 3, FWHMs of "2.0", no files. The mode, the
// user matrix name, the grid cells and the typed size stay.
void ResetSmoothingState(SmoothingDialogState& state);

// What a refresh of the grid found wrong.
struct SmoothingRefresh {
    bool typedSizeRefused = false;  // the one-value dialog now shows "input error"
    int cellErrors = 0;             // user cells that now show "erreur"
    bool ErrorBox() const { return typedSizeRefused || cellErrors > 0; }
};
// The refresh of the grid from the filter controls: FWHM edits read back (3.0 when empty,
// not a number or negative; rewritten "%7.4f"), the square size (typed when its item asks),
// the chosen kernel's cells, or the user's cells checked; in spectral mode the visible row
// 0 then shows the kernel's centre row (a user kernel keeps its own row 0). A refused
// typed size leaves the grid as it was.
SmoothingRefresh RefreshSmoothingCells(SmoothingDialogState& state);

// "Cell input error(s)" / "Correct them please...".
DialogRefusal CellErrorLines();

// The values the grid's cells give for the user matrix file (row 0 only in spectral
// mode): each cell read as "%f", a cell without a number repeating the value before it.
std::vector<float> UserMatrixValuesOfCells(const SmoothingCells& cells, int mode);
// The values read from a user matrix file put into their cells ("%5.3f", "0." for 0);
// in spectral mode row 8 gets the same texts as row 0.
void PutUserMatrixValues(SmoothingCells& cells, int mode, const std::vector<float>& values);

// The user matrix file of the save and load buttons: the grid's cells written, or the
// file read into them. Refusal lines ("Error writing the user matrix file" / "Error
// reading the user matrix file") or nothing.
// `title` ends the file's first line (the smoothing title of the mode when not given).
MaybeRefusal SaveUserMatrix(SmoothingDialogState& state, const std::string& path,
                            const char* title = nullptr);
MaybeRefusal LoadUserMatrix(SmoothingDialogState& state, const std::string& path);

// The output button's check: exactly "QN2" or "QN3" as the extension.
MaybeRefusal CheckSmoothingOutput(const std::string& path);

struct SmoothingValues {
    int mode = kSmoothingSpatial;
    std::string fin, fout;
    int filterKind = kFilterSquare;
    int squareSize = 3;
    float gaussFwhm = 2.0f, lorentzFwhm = 2.0f;
    int predefined = 1;
    std::string user;
    std::string maskKeys;
};
// The data files' checks of Execute (names given, no blanks), made before a user kernel
// is saved.
MaybeRefusal CheckSmoothingFiles(const SmoothingDialogState& state);
// Execute's model: the files' checks, then, for the user kernel, a matrix file name that
// a statement can carry.
DialogOutcome<SmoothingValues> ExecuteSmoothing(const SmoothingDialogState& state);

// ---- statement ----

std::string BuildSmoothingMacro(const SmoothingValues& values);

// ---- information file ----

// The filter lines of the information file (unit "pixels" for the spatial mode, else
// "channels"), each ended by a line feed.
std::vector<std::string> SmoothingModeLines(int mode, int squareSize, float gaussFwhm,
                                            float lorentzFwhm, int predefined);
void WriteSmoothingInfo(TaskBodyRuntime& body, int mode, const std::string& fin,
                        const std::string& fout, int squareSize, float gaussFwhm,
                        float lorentzFwhm, int predefined);

// ---- task bodies ----

int RunSmoothZ(TaskRun& run);
int RunSmoothXY(TaskRun& run);

}  // namespace qnw
