#pragma once
// C13 and D04: the profiles of a wavelength cube shifted along the channels by the velocity
// map (CORRRV), so that a line moving with the object lands in every pixel at the channel
// it has in one reference pixel. The dialog model, the statement builder, the shift and the
// task body.
#include <string>

#include "common/parameter_set.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_table.h"

namespace qnw {

inline constexpr const char* kCorrRVOutputExtensionText =
    "The data output file must have a .QN3 extension";

struct CorrRVFields {
    std::string referenceName, inputName, outputName;  // full names
    std::string editX, editY;
};
struct CorrRVValues {
    std::string fref, fin, fout;
    int xc = 1, yc = 1;      // the reference pixel, from 1
    std::string maskKeys;    // carried, not applied
};

// The output button's check: QN3 exactly.
MaybeRefusal CheckCorrRVOutput(const std::string& path);
DialogOutcome<CorrRVValues> ExecuteCorrRV(const CorrRVFields& fields, int lx, int ly);
std::string BuildCorrRVMacro(const CorrRVValues& values);

// The shift in channels of a pixel of velocity v against the reference velocity v0: the
// difference turned into a fraction of the free spectral range at the line's wavelength
// (p, xlp, xlneb, clight of the set) times lz. A spectrum moved by it puts the line of v
// where the line of v0 is. Not finite when the difference is not, or reaches the speed
// of light either way (no wavelength belongs to it).
double VelocityShift(const ParameterSet& set, float v, float v0, int lz);

int RunCorrRV(TaskRun& run);

}  // namespace qnw
