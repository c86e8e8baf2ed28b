#pragma once
// A small lens-array observation through a scanning etalon, for the PYTHEAS wavelength
// cube: three lenses of 4 rows at 2 A per pixel, a calibration cube showing two lamp lines
// 33 columns apart, a night cube showing one line at 6583.45 A, and the QNH coefficient
// file that places the lenses.
#include <string>
#include <vector>

namespace qnw::test {

struct PytheasObservation {
    static constexpr int kLx = 80, kLy = 24, kLz = 24;
    std::string qnh;                        // the coefficient file's bytes
    std::vector<float> calibration, night;  // spectrum by spectrum
};

PytheasObservation MakePytheasObservation();

}  // namespace qnw::test
