#pragma once
// C12: the continuum subtraction from areas (SUBSTCONT). A continuum profile is summed
// over the pixels of the zones of a QNZ file (or taken from a QN1 profile the user redrew
// in the profile editor) and taken off every pixel, scaled by a robust mean of the ratios
// between the pixel's smoothed spectrum and the profile.
#include <span>
#include <string>
#include <vector>

#include "fabryperot/night_sky_ops.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kContModeSlot = NumberSlot("mode");
constexpr int kContPixSlot = NumberSlot("pix");
constexpr int kContRejectSlot = NumberSlot("reject");

// Takes a base level off the non-null values in place: mode 1 their smallest, mode 2 the
// mean of their three smallest (of those there are when fewer); any other mode, or no
// value, leaves the spectrum as it is. Nulls stay null. The level and each difference are
// formed in double and rounded once.
void SubtractBaseLevel(std::span<float> values, int mode);

// The scale of the profile in a pixel: the mean of the ratios sorted ascending, `reject`
// left out at each end. False when too few ratios remain (fewer than 2 reject + 1). The
// ratios and their mean are kept in double: a scale is no value written.
bool RobustRatioMean(std::vector<double>& ratios, long long reject, double& mean);

// ---- dialog model and statement ----

struct SubstContFields {
    std::string input, output, zones, bmp, txt, qn1;
    std::string editPix = "1", editReject = "3";
    int modeOut = 1;          // "Out of continuum": 0 "No", 1 "Yes"
    bool interactive = true;  // build and correct the profile in the editor
};
struct SubstContValues {
    std::string fin, fout, fzones, fbmp, ftxt, fprof;
    int modeRef = 0;
    int modeProf = 0;
    int pix = 1, reject = 3, mode = 1;
    std::string maskKeys;
};
// The dialog's defaults in the working directory (Scont.BMP, Scont.TXT, PROFCONT.QN1).
SubstContFields SubstContDefaults(const std::string& workingDirectory);
// The checks of Execute in order; mode_prof 1 with the interactive profile (the caller
// builds it before composing the statement).
DialogOutcome<SubstContValues> ExecuteSubstCont(const SubstContFields& fields);
std::string BuildSubstContMacro(const SubstContValues& values);

// The information file's lines after its title.
std::vector<std::string> SubstContInfoLines(const SubstContValues& values);

// The text of the control file: the profile, one "%d %f" line per channel from 0.
std::string ContinuumControlText(std::span<const float> profile);

int RunSubstCont(TaskRun& run);

}  // namespace qnw
