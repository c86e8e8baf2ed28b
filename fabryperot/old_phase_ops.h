#pragma once
// H02: a parabolic phase image turned into the phase image of the older reduction chain
// (OLDPHASE): an old-format NQ2 of 16-bit integers holding the phase modulo lz in
// hundredths of a channel. The dialog model, the statement builder, the information
// writer and the task body.
#include <string>

#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

inline constexpr const char* kOldPhaseInputDefault = "Phas_prb.QN2";
inline constexpr const char* kOldPhaseOutputDefault = "Phas_org.NQ2";
inline constexpr const char* kOldPhaseOutputExtension = "NQ2";
inline constexpr const char* kOldPhaseExtensionText =
    "The old phase output file must have .NQ2 extension";

struct OldPhaseFields {
    std::string inputName, outputName;  // full names
};
struct OldPhaseValues {
    std::string fin, fout;
};

// The names a fresh showing proposes, in the working directory.
OldPhaseFields OldPhaseDefaultFields(const std::string& workingDirectory);
// The output button's check: NQ2 in any case, else the extension text and the shown name.
MaybeRefusal CheckOldPhaseOutput(const std::string& path);
DialogOutcome<OldPhaseValues> ExecuteOldPhase(const OldPhaseFields& fields);
std::string BuildOldPhaseMacro(const OldPhaseValues& values);

// A phase in channels as the old format holds it: brought into [0, lz) and counted in
// hundredths, so that its whole hundredth lies in 0 .. 100 lz - 1 (one that would round
// to 100 lz is 0). A null passes unchanged (the old-format writer makes it its own null);
// a value that is not finite, or an lz below 1, gives the null.
float OldPhaseValue(float phase, int lz);

void WriteOldPhaseInfo(TaskBodyRuntime& body, const std::string& fin, const std::string& fout);
int RunOldPhase(TaskRun& run);

}  // namespace qnw
