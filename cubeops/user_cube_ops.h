#pragma once
// C10 USER_CUBE: every spectrum of a cube resampled onto a channel scale of the user's
// choice (number of channels, first wavelength, step), cyclically within the input's
// interfringe, written with its own parameter file into another directory.
#include <span>
#include <string>

#include "common/parameter_set.h"
#include "nucleus/statement_language.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

constexpr int kNbChannelsSlot = NumberSlot("nb_channels");
constexpr int kLambda1Slot = NumberSlot("lambda1");
constexpr int kDeltaLambdaSlot = NumberSlot("delta_lambda");

// The radial velocity of a wavelength: (l - xlneb) / xlneb * clight + corrv; 0 without a
// reference wavelength.
float UserCubeVelocity(const ParameterSet& set, float lambda);

struct UserCubeFields {
    std::string inputName, outputName, parameterName;
    bool velocity = false;  // RadioButtonVR
    std::string editNb, editL1, editL1c, editV1, editV1c;
};
// The fields at FormShow, from the current parameter set ("%.2f", "%d").
UserCubeFields UserCubeDefaults(const ParameterSet& set);

struct UserCubeScale {
    int channels = 0;
    float lambda1 = 0, dlambda = 0, v1 = 0, dv = 0;
};
// Reads the number of channels and the scale of the checked mode; the other mode's pair
// is derived from it.
DialogOutcome<UserCubeScale> ValidateUserCubeEdits(const UserCubeFields& fields,
                                                   const ParameterSet& set);
// After a change of the number of channels: the interfringe spread over n channels
// (dlambda, dv), 0 without an order p1.
std::pair<float, float> SpreadUserCubeChannels(const ParameterSet& set, int channels);

struct UserCubeValues {
    std::string fin, fout, fadp;
    int channels = 0;
    float lambda1 = 0, dlambda = 0;
};
DialogOutcome<UserCubeValues> ExecuteUserCube(const UserCubeFields& fields,
                                              const ParameterSet& set);

std::string BuildUserCubeMacro(const UserCubeValues& values);

// The parameter set that describes the output cube.
ParameterSet UserCubeParameters(const ParameterSet& input, const UserCubeValues& values);

// One spectrum resampled: output channel k lies at lambda1 + k * dlambda, interpolated
// linearly between its two neighbouring input channels, cyclically over the interfringe
// (xl1, xil) of the input.
void ResampleUserSpectrum(std::span<const float> in, float xl1, float xil, float lambda1,
                          float dlambda, std::span<float> out);

void WriteUserCubeInfo(TaskBodyRuntime& body, const UserCubeValues& values);

int RunUserCube(TaskRun& run);

}  // namespace qnw
