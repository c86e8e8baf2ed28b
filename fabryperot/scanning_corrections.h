#pragma once
// The corrections that carry a phase map measured on the calibration line over to the
// object's scan: the shift between the calibration line (brought to the order of
// channel 1) and channel 1, and the change of scanning wavelength (xlbeta for the
// calibration, xlbneb for the object) about the middle of the scan.
#include <optional>
#include <string>

#include "common/parameter_set.h"

namespace qnw {

struct ScanningCorrections {
    float lamc = 0.0f;     // the calibration line at the order of channel 1, Angstrom
    float shift = 0.0f;    // channels
    float sc = 0.0f;       // the corrected centre phase
    float diff = 0.0f;     // channels the scan change moves the centre phase
    float lamt = 0.0f;     // Angstrom
    float vrApp = 0.0f;    // km/s, channel 1 seen from xlneb
    float shiftRv = 0.0f;  // km/s

    float scanRatio = 1.0f;  // xlbeta / xlbneb
    int lz = 0;
    // Whether the centre phase was measured: without it no whole period moves the map,
    // since nothing says where the centre phase stands in the scan.
    bool centreMeasured = true;

    // A parabolic phase moved to the object's scan; maxcorr takes the whole channels the
    // scan change alone moved it.
    float Correct(float v, float& maxcorr) const;
    // The velocity of the calibration line at a pixel of rough phase `rough` through the
    // corrected phase, less that of the centre; null for a null rough phase.
    float CalibrationVelocity(const ParameterSet& set, float rough, float corrected) const;
};

// Three error lines when the inputs give no correction.
struct ScanningProblem {
    std::string message, value, hint;
};

// Checks what the corrections divide by: the interfringe of `set` (derived values
// already computed), the calibration wavelength and the reference wavelengths. Empty
// message when they can be computed.
ScanningProblem CheckScanningInputs(const ParameterSet& set, float lmbdCal);

// Checks the calibration line's order, pPf x xlp / lmbdCal rounded, against the int range
// the corrections count it in. Empty message when it fits.
ScanningProblem CheckCalibrationOrder(const ParameterSet& set, int pPf, float lmbdCal);

// The corrections for order pPf at the calibration wavelength lmbdCal and the centre
// phase pc, from a set whose derived values are computed and that CheckScanningInputs
// accepted. Without a measured centre phase (no pc) the scan change must move no phase
// (CentreFree): the centre's difference is then 0 whatever the centre phase.
ScanningCorrections ComputeScanningCorrections(const ParameterSet& set, int pPf, float lmbdCal,
                                               std::optional<float> pc);

// Whether the corrections leave the centre phase out: the calibration and the object were
// scanned at the same wavelength, so the scan change moves no phase.
bool CentreFree(const ParameterSet& set);

}  // namespace qnw
