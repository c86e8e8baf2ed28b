#pragma once
// The profile tester of the convolution dialog: the spectrum of one pixel convolved or
// deconvolved by the instrumental profile, then the result put through the inverse
// operation, as four curves to draw. It reads the cubes in the main thread through the
// file table of the slot that never runs a task, and closes them on every path.
#include <optional>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "cubeops/convolution_ops.h"
#include "nucleus/function_dialog_model.h"

namespace qnw {

// The tester's edits, as typed.
struct ProfileTestFields {
    std::string editX, editY, editFirst = "1", editLast;
};

// What the convolution dialog hands over.
struct ProfileTestSetup {
    int sign = -1;               // +1 convolution, -1 deconvolution
    bool fromFile = false;       // the profile is the reference cube's spectrum
    std::string inputName, referenceName;
    ProfileFilter filter;        // the dialog's kernel otherwise
};

struct ProfileTestPoint {
    int x = 0, y = 0;            // 1-based pixel
    int first = 0, last = 0;     // graph channels
};

// The edits checked in order: X in 1..lx, Y in 1..ly, the first channel in 1..lz, the last
// up to lz, and above the first.
DialogOutcome<ProfileTestPoint> CheckProfileTestFields(const ProfileTestFields& fields, int lx,
                                                       int ly, int lz);

// The four curves, each on N = NextPowerOfTwo(lz) positions: the spectrum repeated
// around its peak, the profile around its own, and both results in the spectrum's frame
// (the operation is circular over lz, so its results repeat with the spectrum).
struct ProfileTestCurves {
    int n = 0, positions = 0;
    std::vector<float> input, profile, first, second;
    int firstCode = 0, secondCode = 0;  // of the operation and of its inverse
};

struct ProfileTestOutcome {
    std::optional<DialogRefusal> refusal;
    ProfileTestCurves curves;
};

// The whole computation of "Compute and display".
ProfileTestOutcome RunProfileTest(const ProfileTestSetup& setup, const ProfileTestFields& fields,
                                  const ParameterSet& set);

}  // namespace qnw
