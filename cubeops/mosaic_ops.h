#pragma once
// B17 MOSAIC: a new image or cube made from a base mosaic on which a smaller image or
// cube is placed at a given position, either replacing the mosaic under it or
// superimposed on it with weights A and B and a transparent value. The dialog model, the
// statement builder, the value rule and the task body; there is no information file and
// no execution mask.
#include <string>

#include "nucleus/statement_language.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_table.h"

namespace qnw {

// Numeric parameter slots of the keys.
constexpr int kMosaicASlot = NumberSlot("a");
constexpr int kMosaicBSlot = NumberSlot("b");
constexpr int kMosaicCSlot = NumberSlot("c");
constexpr int kMosaicModeSlot = NumberSlot("mode");
constexpr int kMosaicX0Slot = NumberSlot("x0");
constexpr int kMosaicY0Slot = NumberSlot("y0");
constexpr int kMosaicLxSlot = NumberSlot("lx");
constexpr int kMosaicLySlot = NumberSlot("ly");
constexpr int kMosaicLzSlot = NumberSlot("lz");

// What the main window presets once into the dimension edits of the added file, which
// the dialog's own showing leaves as they are.
inline constexpr const char* kMosaicPresetLx = "512";
inline constexpr const char* kMosaicPresetLy = "512";
inline constexpr const char* kMosaicPresetLz = "32";

struct MosaicFields {
    std::string mosaicName, addedName, outputName;  // full names chosen with the file buttons
    bool replace = true;                            // RadioButtonReplace checked
    std::string editA = "0.5", editB = "0.5", editNull = "-3.1E38";
    std::string editX = "1", editY = "1";
    std::string editLx, editLy, editLz;
};
struct MosaicValues {
    std::string fin1, fin2, fout;
    int mode = 0;  // 0 replace, 1 superimpose
    float a = 0.5f, b = 0.5f, c = -3.1e38f;
    int x0 = 1, y0 = 1, lx = 0, ly = 0, lz = 0;
};
DialogOutcome<MosaicValues> ExecuteMosaic(const MosaicFields& fields);
// The dimensions a data file's trailer (or companion file) gives; lz 1 for an image.
// False when the file is no data file the library reads.
bool ReadDataFileSizes(const std::string& path, int& lx, int& ly, int& lz);

// The output button's check: QN2 or QN3.
MaybeRefusal CheckMosaicOutputExtension(const std::string& path);

// "MOSAIC fin1=.. fin2=.. fout=.. mode=.. [a= b= c=] x0= y0= lx= ly= lz= ;"
std::string BuildMosaicMacro(const MosaicValues& values);

// The placed value: mosaic m (unscaled) under added value v, with weights a, b and the
// transparent value c of mode 1, formed in double and rounded once (an overlap of two values
// near the float range keeps its mean); a result not above -3.0E38 is -3.1E38, and one
// beyond the float range an infinity, which the writer makes a counted null.
float MosaicValue(int mode, float m, float v, float a, float b, float c);
// A mosaic value outside the added file: m scaled by a in mode 1, as MosaicValue rounds it.
float MosaicScaled(int mode, float m, float a);

int RunMosaic(TaskRun& run);

}  // namespace qnw
