#pragma once
// C02: the wavelength cube (LAMBDA). Every pixel's spectrum of interferograms is moved
// along the channels by the pixel's phase, so that channel k holds the same wavelength
// across the field. The dialog model, the statement builder, the information writer and
// the task body.
#include <string>

#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

inline constexpr const char* kLambdaPhaseDefault = "Phas_prb.QN2";
inline constexpr const char* kLambdaOutputExtensionText =
    "The data output file must have .QN3 extension";

struct LambdaFields {
    std::string inputName, phaseName, outputName;  // full names
};
struct LambdaValues {
    std::string fin, phPrb, fout;
};

// A fresh showing: no input or output, the parabolic phase of the working directory.
LambdaFields LambdaDefaultFields(const std::string& workingDirectory);
// The output button's check: QN3 exactly.
MaybeRefusal CheckLambdaOutput(const std::string& path);
DialogOutcome<LambdaValues> ExecuteLambda(const LambdaFields& fields);
std::string BuildLambdaMacro(const LambdaValues& values);

void WriteLambdaInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& phase,
                     const std::string& fout);
int RunLambda(TaskRun& run);

}  // namespace qnw
