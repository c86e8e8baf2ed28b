#pragma once
// Synthetic scanning Fabry-Perot cubes with known answers, for the tests of the
// Fabry-Perot chain (phase map, wavelength cube, line maps, night-sky lines, seeing).
//
// A scene is a set of interference rings, which give every pixel its phase, and emission
// lines placed at a number of channels from that phase. A calibration cube is one line at
// offset 0; an object cube adds lines whose offset follows a velocity field, and
// night-sky lines at a fixed wavelength:
//
//   FabryPerotScene scene{80, 64, 24};
//   scene.rings = {40.4f, 31.7f, 2.0f, 0.01f};          // phase 2.0 + 0.01 r^2
//   scene.lines.push_back({});                           // the calibration line
//   WriteCube(F("cal.QN3"), scene.Cube());
//
//   EmissionLine halpha;                                 // an object line at v(x, y)
//   halpha.offset = [&](int x, int y) {
//       return WavelengthOffset(set, VelocityWavelength(set, v(x, y)));
//   };
//
// Pixels count from 0, channels from 0; a line's position wraps modulo lz.
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "common/parameter_set.h"

namespace qnw::test {

// The phase (channel from 0) of pixel (x, y): phase0 + a r^2, with r the distance from
// (x0, y0) where distances along y are divided by stretchY (the rings' extent along y
// over their extent along x, what the parameter set calls ellipt).
struct Rings {
    float x0 = 0.0f, y0 = 0.0f;
    float phase0 = 0.0f;
    float a = 0.0f;
    float stretchY = 1.0f;

    // Not wrapped: continuous across the rings, as a parabolic phase map is.
    float Phase(int x, int y) const;
    // Brought into [0, lz).
    float WrappedPhase(int x, int y, int lz) const;
};

// A line as the etalon shows it: a Gaussian of `sigma` channels, `height` high, repeated
// every lz channels, centred `offset(x, y)` channels after the pixel's phase (0 when
// offset is empty) and scaled by `scale(x, y)` (1 when empty).
struct EmissionLine {
    float height = 1000.0f;
    float sigma = 1.06f;
    std::function<float(int x, int y)> offset;
    std::function<float(int x, int y)> scale;
};

struct FabryPerotScene {
    int lx = 0, ly = 0, lz = 0;
    Rings rings;
    float continuum = 100.0f;
    std::vector<EmissionLine> lines;
    std::vector<std::pair<int, int>> nullPixels;  // every channel null
    std::vector<std::pair<int, int>> flatPixels;  // every channel at the continuum

    // The cube spectrum by spectrum in file order (lx ly lz values).
    std::vector<float> Cube() const;
    // The spectrum of one pixel.
    std::vector<float> Spectrum(int x, int y) const;
    // The rings' phase of every pixel, row by row, wrapped into [0, lz) (wrapped = true)
    // or continuous.
    std::vector<float> PhaseImage(bool wrapped = true) const;
};

// Adds a periodised Gaussian of `height` and `sigma` centred at `position` to the
// spectrum (its size is the period).
void AddPeriodicGaussian(std::span<float> spectrum, float position, float height, float sigma);

// Channels after a pixel's phase at which light of `lambda` shows, through the scan of
// the set (xl1, lz and the interfringe derived from p, xlp and xl1).
float WavelengthOffset(const ParameterSet& set, float lambda);
// The wavelength at which the object's line (xlneb at zero velocity) shows at radial
// velocity `velocity` (km/s): the inverse of the set's velocity conversion (clight, corrv).
float VelocityWavelength(const ParameterSet& set, float velocity);

// The distance of a wrapped value from a target modulo `period` (in [0, period / 2]).
float CyclicDistance(float value, float target, float period);

}  // namespace qnw::test
