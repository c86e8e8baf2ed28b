#pragma once
// H11: the work tools that make and check test data. Each computation runs in the main
// thread on a run of the tool slot (16), whose data files are closed however it ends and
// whose output takes its name only when the computation ends well, so a failure leaves
// the user's older file as it was.
//
// - Build profiles: a cube of Gaussian profiles centred on the velocities (or channels) of
//   a 2D map, or on one channel, with optional noise and channel stacking.
// - Rotation map: the velocity map of an inclined disc with a polynomial rotation curve.
// - Contrast: how far the mean velocity of a bump band of a rotation-curve table stands
//   out from the two bands around it ("contraste.txt").
// - Odd/even: the response of the 8 columns of each 8-column block ("pair.txt"), and the
//   image divided by it.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "nucleus/function_dialog_model.h"

namespace qnw {

// An integer 0 .. n - 1, as random(n) draws it; the dialog seeds from the clock, the tests
// give a fixed sequence.
using RandomDraw = std::function<int(int n)>;

// What a tool shows while it runs: the slot's progress (0..1, once a row) and its status
// texts.
struct WorkFeedback {
    std::function<void(float fraction)> progress;
    std::function<void(const std::string& text)> status;
};

// ---- Build profiles ----

enum class ReferenceMode { kVelocities = 1, kChannels = 2, kConstant = 3 };

struct ProfileFields {
    ReferenceMode mode = ReferenceMode::kVelocities;
    std::string channel;       // 1-based, fractional (constant mode)
    std::string width;         // FWHM, channels
    std::string height;        // peak value
    bool noisy = true;
    std::string sn = "5";
    std::string stackz = "1";  // z stack size
};

// The cube `output` (set's lx, ly, lz) from the 2D `input` (modes 1 and 2). nullopt when
// done, else the lines of the general error box.
MaybeRefusal BuildProfiles(const ProfileFields& fields, const std::string& input,
                           const std::string& output, const ParameterSet& set,
                           const RandomDraw& random, const WorkFeedback& feedback = {});

// ---- Rotation map ----

constexpr int kMaxPolyDegree = 9;

// Reads a degree edit: empty gives 0; false ("Illegal polynomial degree value !") for a
// text that is not an integer 0 .. 9, `degree` then unchanged.
bool ReadPolyDegree(const std::string& text, int& degree);

// Sky-plane polar coordinates (r, t: radians) to those of the disc plane of inclination
// cos i; tp in [0, 2 pi).
void DeprojectPolar(float r, float t, float cosI, float& rp, float& tp);

struct RotationFields {
    std::string xc, yc, ma, incli, vs;
    std::vector<std::string> coefficients;  // a0 .. a(degree)
};

MaybeRefusal BuildRotationMap(const RotationFields& fields, const std::string& output,
                              const ParameterSet& set, const WorkFeedback& feedback = {});

// ---- Contrast ----

constexpr int kContrastRows = 3;
// Band limits r1a .. r1f, r2a .. r2f, r3a .. r3f.
using ContrastLimits = std::array<std::string, 18>;
ContrastLimits DefaultContrastLimits();

struct ContrastOutcome {
    MaybeRefusal refusal;
    std::array<std::string, kContrastRows> labels;  // filled once measured
    std::string appendError;                        // the results file could not be written
};

// Measures the three rows of bands on the table `input` and appends the results to
// `resultsFile` (appended only when the measure is complete).
ContrastOutcome MeasureContrast(const ContrastLimits& limits, const std::string& input,
                                const std::string& resultsFile, const WorkFeedback& feedback = {});

// ---- Odd/even ----

// Writes `output` (the input divided by its column responses) and `pairFile`.
MaybeRefusal MeasureOddEvenColumns(const std::string& input, const std::string& output,
                                   const std::string& pairFile, const ParameterSet& set,
                                   const WorkFeedback& feedback = {});

// Where the two result tables go: the working directory.
std::string WorkResultsFile(const ParameterSet& set, const char* name);

}  // namespace qnw
