#pragma once
// The spectral axis of a scanning Fabry-Perot cube in physical units. One interfringe
// (xil in Angstrom, xikms in km/s) spans the lz channels of the scan, so positions and
// velocities are only known modulo one interfringe.
#include "common/parameter_set.h"

namespace qnw {

// Wavelength of channel position z (from 0, may be fractional): xl1 + (z / lz) * xil.
// NaN when lz is not positive.
float ChannelToWavelength(const ParameterSet& params, float z);

// Wavelength of the channel difference a - b brought by whole scans into [0, lz + 1)
// (a difference between lz and lz + 1 stays as it is). NaN when the difference is not
// finite or lz is not positive.
float PhaseToWavelength(const ParameterSet& params, float a, float b);

// Radial velocity (km/s) of a wavelength, relative to xlneb and corrected by corrv,
// folded to within half an interfringe (xikms) of the reference. NaN when xlneb is 0;
// unfolded when the fold is impossible (see FoldVelocity).
float WavelengthToVelocity(const ParameterSet& params, float lambda, float reference);

// Moves the velocity by whole interfringes until it lies within half an interfringe of
// the reference (exactly half away does not move). Returns false and leaves the velocity
// unchanged when that cannot be done: a non-finite value or interfringe, an interfringe of
// 0 or less, or one too small to make a step at the velocity's magnitude.
bool FoldVelocity(float& velocity, float reference, float interfringe);

// In Fabry-Perot mode (modefp 1) recomputes p1 = RoundToInt(p * xlp / xl1),
// xil = xl1 / p1 and xikms = (clight / xl1) * xil; other modes are left alone. When xl1
// is 0 or the order p1 comes out 0 there is no interfringe: xil and xikms become 0 (and p1
// 0 when it cannot be computed) and the result is false.
bool UpdateDerivedParameters(ParameterSet& params);

}  // namespace qnw
