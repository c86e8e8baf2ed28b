#pragma once
// B10 SUB_ENTITY: a box cut out of a cube or an image, each axis sampled or binned by its
// step, written with its own parameter file into another directory. The dialog model,
// the statement, the information writer and the task body.
#include <array>
#include <string>

#include "common/parameter_set.h"
#include "nucleus/statement_language.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

// Numeric parameter slots of the keys (nbdim is shared with FILL_DUMMY).
constexpr int kSubNbdimSlot = NumberSlot("nbdim");
// x1 x2 stepx modex, y1 y2 stepy modey, z1 z2 stepz modez follow in order.
constexpr int kSubX1Slot = NumberSlot("x1");
static_assert(NumberSlot("y1") == kSubX1Slot + 4 && NumberSlot("modez") == kSubX1Slot + 11);

inline constexpr const char* kSubModeNames[2] = {"individual sampling", "binning"};

// The edits of one axis: from, to, step, and the mode box's item index.
struct SubAxisFields {
    std::string from = "1", to, step = "1";
    int mode = 1;
};
struct SubEntityFields {
    bool cube = true;  // RadioButton3D
    std::string inputName, outputName, parameterName;
    std::array<SubAxisFields, 3> axes;  // X, Y, Z
};

// What the output dimensions edits show once the edits are accepted.
struct SubEntityDims {
    int newlx = 0, newly = 0, newlz = 0;
    std::array<bool, 3> rounded{};  // "rounded to lower" shown for X, Y, Z
};
// Reads the from, to and step edits (the Z ones only for a sub-cube); the first refusal.
DialogOutcome<SubEntityDims> ValidateSubEntityEdits(const SubEntityFields& fields, int lx, int ly,
                                                    int lz);
// Whether the axis's mode box shows: only while its step is not 1.
bool SubEntityModeBoxShown(const SubAxisFields& axis);

struct SubAxis {
    int first = 1, last = 1, step = 1, mode = 0;
};
struct SubEntityValues {
    std::string fin, fout, fadp;
    int nbdim = 3;
    std::array<SubAxis, 3> axes;
};
DialogOutcome<SubEntityValues> ExecuteSubEntity(const SubEntityFields& fields, int lx, int ly,
                                                int lz);

std::string BuildSubEntityMacro(const SubEntityValues& values);

// Output length of an axis: the incomplete trailing step is dropped.
inline int SubOutputLength(const SubAxis& a) { return (a.last - a.first + 1) / a.step; }

// The parameter set that describes the output: dimensions, origin, the wavelength of its
// first channel and its interfringe, and its own parameter-file name.
ParameterSet SubEntityParameters(const ParameterSet& input, const SubEntityValues& values);

void WriteSubEntityInfo(TaskBodyRuntime& body, const SubEntityValues& values, int newlx,
                        int newly, int newlz);

int RunSubEntity(TaskRun& run);

// Writes the new parameter file (and its spare) from `set` and creates the output file
// `fout` as file n with the dimensions of `set`, never touching the shared parameter set.
// Shared by the functions whose output lives in another directory.
int WriteOtherDirectoryOutput(TaskBodyRuntime& body, const ParameterSet& set, int n, int kind,
                              const std::string& fout);

}  // namespace qnw
