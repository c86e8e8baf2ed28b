/*
 * Computes once, from the observation's parameters, the shift and scale that carry calibration
 * phases to the object's scan, then applies them pixel by pixel. The two checks come first,
 * because the computation divides by what they test and does not test it again. Correct then moves
 * a phase, and CalibrationVelocity turns the moved phase into a velocity relative to the centre.
 */
#include "fabryperot/scanning_corrections.h"

#include <algorithm>
#include <cmath>

#include "common/fabry_perot.h"
#include "common/numerics.h"
#include "nucleus/task_body.h"

namespace qnw {

// Scales about the middle of the scan, then shifts. With lz=100 and a ratio of 1.1, phase 80
// becomes 88 - 5 = 83 while 50 stays 50. maxcorr is a running maximum, here at least 3, that the
// caller must initialise.
float ScanningCorrections::Correct(float v, float& maxcorr) const {
    const float half = static_cast<float>(lz) / 2.0f;
    float moved = v * scanRatio + half * (1.0f - scanRatio);
    maxcorr = std::max(maxcorr, std::fabs(std::trunc(moved - v)));
    moved += shift;
    // The same whole scan for every pixel, so that the centre phase stays in 0 .. lz.
    if (centreMeasured && sc < 0.0f) moved += static_cast<float>(lz);
    if (centreMeasured && sc > static_cast<float>(lz)) moved -= static_cast<float>(lz);
    return moved;
}

float ScanningCorrections::CalibrationVelocity(const ParameterSet& set, float rough,
                                               float corrected) const {
    if (!IsUsableValue(rough)) return kNullValue;
    return WavelengthToVelocity(set, PhaseToWavelength(set, rough, corrected), vrApp) - shiftRv;
}

ScanningProblem CheckScanningInputs(const ParameterSet& set, float lmbdCal) {
    const char* hint = "Correct the parameters of the observation";
    // Written as a negated comparison so that a NaN interfringe is refused too.
    if (!(set.xil > 0.0f) || !std::isfinite(set.xil) || set.p1 == 0 || set.lz < 1)
        return {"No interfringe: the order at channel 1 cannot be computed",
                Format("p=%d  xlp=%.3f  xl1=%.3f", set.p, set.xlp, set.xl1), hint};
    if (!(std::fabs(lmbdCal) > 0.0f) || !std::isfinite(lmbdCal))
        return {"Invalid calibration line wavelength", Format("lmbd_cal=%f", lmbdCal),
                "Give the wavelength of the calibration line"};
    if (set.xlbneb == 0.0f || set.xlneb == 0.0f || set.xlneb + set.xl1 == 0.0f)
        return {"Invalid reference wavelengths in the parameters",
                Format("xlneb=%.3f  xlbneb=%.3f", set.xlneb, set.xlbneb), hint};
    return {};
}

namespace {

// The calibration line's order: the order pPf at xlp carried to lmbdCal.
double CalibrationOrder(const ParameterSet& set, int pPf, float lmbdCal) {
    return static_cast<double>(pPf) * set.xlp / lmbdCal;
}

}  // namespace

ScanningProblem CheckCalibrationOrder(const ParameterSet& set, int pPf, float lmbdCal) {
    const double order = CalibrationOrder(set, pPf, lmbdCal);
    // Below this bound the nearest whole order is at most 2147483647; a NaN order fails the
    // comparison and is refused.
    if (std::fabs(order) < 2147483647.5) return {};
    return {"Invalid interference order: the calibration line's order is too large",
            Format("p_pf=%d  xlp=%.3f  lmbd_cal=%.3f  order=%.0f", pPf, double(set.xlp), double(lmbdCal), order),
            "p_pf x xlp / lmbd_cal must stay below 2147483648"};
}

bool CentreFree(const ParameterSet& set) { return set.xlbeta == set.xlbneb; }

ScanningCorrections ComputeScanningCorrections(const ParameterSet& set, int pPf, float lmbdCal,
                                               std::optional<float> measuredPc) {
    ScanningCorrections c;
    c.lz = set.lz;
    c.centreMeasured = measuredPc.has_value();
    const double pc = measuredPc.value_or(0.0f);
    const double lz = set.lz;
    const double xil = set.xil;
    // The whole order nearest, a half going toward 0, in double: an order of nine digits
    // keeps its last one.
    const double order = CalibrationOrder(set, pPf, lmbdCal);
    const double whole = std::trunc(order);
    // An order of 1234.5 gives 1234, 1234.6 gives 1235 and -7.6 gives -8.
    const double ncal = std::fabs(order - whole) <= 0.5 ? whole : whole + (order > 0.0 ? 1.0 : -1.0);
    double lamc = ncal * lmbdCal / set.p1;
    // With xl1=6560 and xil=8, a line at 6565 is brought to 6557; for lz=40 the shift is then 15
    // channels instead of -25.
    if (lamc - set.xl1 > xil / 2.0) lamc -= xil;
    c.lamc = static_cast<float>(lamc);
    c.shift = static_cast<float>((set.xl1 - lamc) / xil * lz);
    c.scanRatio = set.xlbeta / set.xlbneb;
    const double ratio = c.scanRatio;
    // The same scaling as in Correct, so the centre moves as the pixels do; diff is taken before
    // the shift is added.
    const double sc = pc * ratio + lz / 2.0 * (1.0 - ratio);
    c.diff = static_cast<float>(sc - pc);
    c.sc = static_cast<float>(sc + c.shift);
    c.lamt = static_cast<float>(c.diff * xil / lz + lamc);
    c.vrApp = static_cast<float>((static_cast<double>(set.xl1) - set.xlneb) /
                                 ((static_cast<double>(set.xlneb) + set.xl1) / 2.0) * set.clight);
    // Needs lamt and vrApp already set; CalibrationVelocity subtracts this value, which puts the
    // centre at zero velocity.
    c.shiftRv = WavelengthToVelocity(set, c.lamt, c.vrApp);
    return c;
}

}  // namespace qnw
