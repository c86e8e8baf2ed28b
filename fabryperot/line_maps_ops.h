#pragma once
// C03: the line maps of a wavelength cube (MONORV). The line of every pixel is measured
// in its cyclic spectrum and four images are written: the monochromatic flux, the
// continuum, the radial velocity (km/s) and the width at half level (channels). The
// dialog model, the output names it proposes, the statement builder, the information
// writer and the task body.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "fabryperot/phase_ops.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/task_body.h"
#include "nucleus/task_table.h"

namespace qnw {

inline constexpr const char* kMonoRVOutputExtensionText =
    "The data output file must have .QN2 extension";

// The continuum modes as the statement carries them (the profile analysis has PHASE's
// two algorithms, kSlopeChange and kFixedLevels).
constexpr int kContinuumPercent = 1, kContinuumLowestThree = 2, kContinuumLowest = 3;
// What the statement takes when a key is left out, and an edit without a number gives.
constexpr int kDefaultChgChnls = 2, kDefaultPcMono = 25, kDefaultPcCont = 10;

enum MonoRVOutput { kMonoMap = 0, kContinuumMap = 1, kVelocityMap = 2, kWidthMap = 3 };

struct MonoRVFields {
    std::string inputName;
    std::string suffix;
    std::array<std::string, 4> outputs;  // in MonoRVOutput order
    int emissionIndex = -1;              // the type combo's index; -1 when none was chosen
    bool slopeChange = true;             // "Slope change", else "Fixed levels"
    std::string editSlope = "2", editMono = "25", editCont = "10";
    int modeCont = kContinuumLowestThree;
};
struct MonoRVValues {
    std::string fin;
    std::array<std::string, 4> outputs;
    int algorithm = kSlopeChange;
    int modeEmiss = -1;
    int chgChnls = kDefaultChgChnls, pcMono = kDefaultPcMono, pcCont = kDefaultPcCont;
    int modeCont = kContinuumLowestThree;
};

// The four output names from the suffix: Mono_<suffix>.QN2 and so on in the working
// directory.
void SetMonoRVDefaultNames(MonoRVFields& fields, const std::string& workingDirectory);
// A fresh showing with the suffix kept from the last one.
// The output suffix after a new parameter set (before any, the suffix is empty).
inline constexpr const char* kMonoRVNewSetSuffix = "ORG";
MonoRVFields MonoRVDefaultFields(const std::string& workingDirectory, const std::string& suffix);
// An output button's check: QN2 exactly.
MaybeRefusal CheckMonoRVOutput(const std::string& path);
// The outputs that exist already, shown shortened, "" for the others.
std::array<std::string, 4> ExistingMonoRVOutputs(const MonoRVFields& fields);

// Answers the existing-files window: true to reselect new names.
using MonoRVReselectPrompt = std::function<bool(const std::array<std::string, 4>& lines)>;
DialogOutcome<MonoRVValues> ExecuteMonoRV(const MonoRVFields& fields,
                                          const MonoRVReselectPrompt& reselect);
std::string BuildMonoRVMacro(const MonoRVValues& values);

// The information file's lines (after its title).
std::vector<std::string> MonoRVInfoLines(const MonoRVValues& values);

int RunMonoRV(TaskRun& run);

}  // namespace qnw
