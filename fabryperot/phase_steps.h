#pragma once
// The steps of the PHASE body after its files are open, each on the run's shared state.
// Every step returns 0 to go on, or 1 once it has stored the run's error lines.
#include "common/parameter_set.h"
#include "fabryperot/phase_law.h"
#include "fabryperot/phase_ops.h"
#include "nucleus/task_body.h"

namespace qnw {

// Internal file numbers: the string slots of the names.
constexpr int kPhaseCubeFile = kFinSlot;
constexpr int kRoughFile = kPhBruSlot;
constexpr int kParabolicFile = kPhPrbSlot;
constexpr int kVelocityFile = kCalRvSlot;
constexpr int kSumFile = kCalSumSlot;

inline constexpr const char* kRereadRoughMessage = "Error re-reading the 2D input rough phase file";
inline constexpr const char* kRereadParabolicMessage =
    "Error re-reading the 2D input parabolic phase file";
inline constexpr const char* kWriteParabolicMessage = "Error writing the PHAS_PRB output data file";

struct PhaseState {
    PhaseState(TaskBodyRuntime& runtime, const PhaseSettings& settings, const ParameterSet& parameters)
        : body(runtime), s(settings), set(parameters) {}

    TaskBodyRuntime& body;
    const PhaseSettings& s;
    ParameterSet set;  // the run's parameters with the derived Fabry-Perot values

    // Ring centre (pixels from 0) and Y/X ratio, from step 3 on.
    float x = 0.0f, y = 0.0f, e = 1.0f;
    // Radius range and bin count, from step 3b on.
    float rmin = 0.0f, rmax = 0.0f;
    int bins = 0;
    // From step 4 on.
    CentrePhase centre;
    int sense = 1;
    float maxcorr = -3.1e30f;

    int lx() const { return body.Lx(); }
    int ly() const { return body.Ly(); }
    int lz() const { return body.Lz(); }
    // The progress of row y of a step: start + span y / ly, set for every row but the
    // first. True when the run was aborted.
    [[nodiscard]] bool RowStart(int y, float start, float span);
    // Fails with the mask's lines when the mask image could not be read during a row.
    [[nodiscard]] int MaskFailure();
};

[[nodiscard]] int RoughPhaseStep(PhaseState& st);   // step 2
[[nodiscard]] int RingCentreStep(PhaseState& st);   // step 3
[[nodiscard]] int RadiusRangeStep(PhaseState& st);  // step 3b
// Steps 4 to 8, with the book line of the largest scan correction.
[[nodiscard]] int ParabolicPhaseSteps(PhaseState& st);

}  // namespace qnw
