#pragma once
// C11: rough photometry (ROUGH_PHOTOM). The raw channels of a cube are summed over sky
// zones, within a window of accepted values and less an optional background, into one
// profile; every channel is then scaled down to the profile's weakest channel (A = min /
// profile, B = 0) in a QNX file. No phase map and no fit: the quick alternative to C05.
#include <string>
#include <vector>

#include "nucleus/function_dialog_model.h"
#include "nucleus/task_table.h"

namespace qnw {

class TaskBodyRuntime;

struct RoughPhotomValues {
    std::string fin, fzones, fphotom, fref, fbmp;
    int modeRef = 0;
    float bkgd = 0.0f, min = -3.1e38f, max = 3.1e38f;
};

struct RoughPhotomFields {
    std::string input, zones, qnx, reference, bitmap;
    std::string editBkgd = "0.", editMini = "-3.1E38", editMaxi = "+3.1E38";
    bool useReference = false;
    bool referenceFlag = false;  // set by an Execute with the box ticked, cleared by a showing
    bool suppressBackground = false;
};

DialogOutcome<RoughPhotomValues> ExecuteRoughPhotom(RoughPhotomFields& f);
std::string BuildRoughPhotomMacro(const RoughPhotomValues& v);
// The information file of the run.
void WriteRoughPhotomInfo(TaskBodyRuntime& body, const RoughPhotomValues& v);

int RunRoughPhotom(TaskRun& run);

}  // namespace qnw
