#pragma once
// H04: tuning (focusing) the instrument from a sequence of up to fifteen exposures of a
// line or spot source taken with different settings. Each exposure gets one width in
// pixels: the full width at half maximum of a horizontal or vertical cross-section, or the
// diameter of the bright part of a box. The cross-sections and the widths are drawn on the
// control graphic, which names the exposure with the smallest width. The exposures are
// photon-event files (QNA, three layouts), images of the workbench (QN2, NQ2) or FITS
// images, all of the working set's lx x ly.
//
// The dialog model (fields in, refusal or values out), the statement builder, the
// measures and the task body TUNE_INSTR. It writes no data file and no information file.
#include <array>
#include <functional>
#include <span>
#include <string>

#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kTuneFileCount = 15;

constexpr int kTuneFormatSlot = NumberSlot("format");
constexpr int kTuneModeSlot = NumberSlot("mode");
constexpr int kTuneLine1Slot = NumberSlot("line1");
constexpr int kTuneLine2Slot = NumberSlot("line2");
constexpr int kTuneCol1Slot = NumberSlot("col1");
constexpr int kTuneCol2Slot = NumberSlot("col2");
// The string slots of f1 .. f15, in file order.
inline constexpr std::array<int, kTuneFileCount> kTuneFileSlots = {
    StringSlot("f1"),  StringSlot("f2"),  StringSlot("f3"),  StringSlot("f4"),
    StringSlot("f5"),  StringSlot("f6"),  StringSlot("f7"),  StringSlot("f8"),
    StringSlot("f9"),  StringSlot("f10"), StringSlot("f11"), StringSlot("f12"),
    StringSlot("f13"), StringSlot("f14"), StringSlot("f15")};

// The input formats, as the dialog's list offers them (the index is `format`).
inline constexpr std::array<const char*, 5> kTuneFormatItems = {
    "QNA photon counting (2 bytes/photon) 256x256",
    "QNA photon counting (4 bytes/photon) Other dimensions",
    "QNA photon counting (8 bytes/photon) Other dimensions + frame counting",
    "QN2 or NQ2 integrated images",
    "FITS integrated images",
};
constexpr int kTuneFormatQN2 = 3;
constexpr int kTuneFormatFits = 4;

// The measures: 0 horizontal cross-section, 1 vertical cross-section, 2 box.
constexpr int kTuneModeHorizontal = 0;
constexpr int kTuneModeVertical = 1;
constexpr int kTuneModeBox = 2;

// The width of a cross-section that could not be measured.
constexpr float kTuneNoWidth = -9999.0f;

// ---- dialog model ----

// Which of the main window's open dialogs a file button runs for the format.
enum class TuneFileKind { kQna, kData2D, kFits };
TuneFileKind TuneFileKindOf(int format);

struct TuneFields {
    int format = 0;  // the list's index
    int mode = kTuneModeHorizontal;
    std::array<std::string, kTuneFileCount> names;  // the names as chosen (full paths)
    std::array<std::string, kTuneFileCount> shown;  // what the file edits show; empty: NONE
    // The edits of each mode: Line, to line, Starting column, Ending column (H);
    // Column, to column, Starting line, Ending line (V); X1, Y1, X2, Y2 (B).
    std::array<std::string, 4> editH, editV, editB;
};

// File k (0-based) chosen: its name kept and shown. The first file also fills in the rest
// of a sequence named like PREF0101.QNA: each PREF01kk of the same directory and extension
// that `exists` finds (k = 2..15) is chosen too, and the edit of every other is emptied.
void ChooseTuneFile(TuneFields& fields, int k, const std::string& path,
                    const std::function<bool(const std::string&)>& exists);
// File k left out of the statement (it then carries NONE).
void SuppressTuneFile(TuneFields& fields, int k);

struct TuneValues {
    int format = 0, mode = 0;
    int line1 = 1, line2 = 1, col1 = 1, col2 = 1;  // counted from 1
    std::array<std::string, kTuneFileCount> files;  // "" for a file left out
};
DialogOutcome<TuneValues> ExecuteTune(const TuneFields& fields, int lx, int ly);
std::string BuildTuneInstrMacro(const TuneValues& values);

// ---- measures ----

// The box's width: the diameter of a disc of as many pixels as lie at or above the level
// halfway between the third smallest and the largest value. The values are sorted in
// place; values that are not usable (nulls, infinities, NaN) take no part. kTuneNoWidth
// with fewer than three usable values.
float TuneBoxWidth(std::span<float> values);
// The full width at half maximum of a cross-section (a cyclic profile) measured around
// the first maximum of first..last (0-based), the half level lying halfway between that
// range's minimum and maximum. Null points take no part (the width bridges them);
// kTuneNoWidth when a side never falls to the level or no point holds a value.
float TuneProfileWidth(std::span<const float> profile, int first, int last);

// ---- task body ----

int RunTuneInstr(TaskRun& run);

}  // namespace qnw
