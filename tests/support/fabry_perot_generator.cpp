/*
 * Builds test spectra, cubes and phase images from a ring geometry and a list of lines, and
 * computes the wavelength and distance values a test compares with. Spectrum takes a pixel's
 * unwrapped phase, adds each line's offset, wraps the sum into one period and adds a periodic
 * Gaussian there; Cube strings these spectra together. Wrap is the shared modulo step, also behind
 * WrappedPhase and CyclicDistance.
 */
#include "tests/support/fabry_perot_generator.h"

#include <algorithm>
#include <cmath>

#include "common/fabry_perot.h"

namespace qnw::test {
namespace {

bool Listed(const std::vector<std::pair<int, int>>& pixels, int x, int y) {
    return std::find(pixels.begin(), pixels.end(), std::make_pair(x, y)) != pixels.end();
}

// fmod keeps the sign of v, so a negative remainder is lifted by one period: Wrap(-1, 24) gives
// 23. A tiny negative remainder can round to exactly period when lifted, and the last test turns
// that into 0.
double Wrap(double v, double period) {
    double w = std::fmod(v, period);
    if (w < 0.0) w += period;
    return w >= period ? 0.0 : w;
}

}  // namespace

float Rings::Phase(int x, int y) const {
    const double dx = x - static_cast<double>(x0);
    const double dy = (y - static_cast<double>(y0)) / stretchY;
    return static_cast<float>(phase0 + a * (dx * dx + dy * dy));
}

float Rings::WrappedPhase(int x, int y, int lz) const {
    return static_cast<float>(Wrap(Phase(x, y), lz));
}

void AddPeriodicGaussian(std::span<float> spectrum, float position, float height, float sigma) {
    const int n = static_cast<int>(spectrum.size());
    if (n == 0 || sigma <= 0.0f) return;
    // Enough periods on each side that the tails left out are below a float's resolution.
    const int periods = 2 + static_cast<int>(std::ceil(10.0 * sigma / n));
    for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        // With n = 24 and sigma = 1.06, periods is 3, so seven copies of the peak are summed for
        // each channel.
        for (int m = -periods; m <= periods; ++m) {
            const double d = k - static_cast<double>(position) + static_cast<double>(m) * n;
            sum += std::exp(-d * d / (2.0 * sigma * sigma));
        }
        spectrum[static_cast<std::size_t>(k)] += static_cast<float>(height * sum);
    }
}

std::vector<float> FabryPerotScene::Spectrum(int x, int y) const {
    std::vector<float> s(static_cast<std::size_t>(lz), continuum);
    // The null list is tested first, so a pixel in both lists comes out null.
    if (Listed(nullPixels, x, y)) return std::vector<float>(s.size(), kNullValue);
    if (Listed(flatPixels, x, y)) return s;
    const float phase = rings.Phase(x, y);
    for (const EmissionLine& line : lines) {
        // Calling an empty std::function throws, hence the fallbacks to 0 and 1.
        const float offset = line.offset ? line.offset(x, y) : 0.0f;
        const float scale = line.scale ? line.scale(x, y) : 1.0f;
        const float at = static_cast<float>(Wrap(static_cast<double>(phase) + offset, lz));
        AddPeriodicGaussian(s, at, line.height * scale, line.sigma);
    }
    return s;
}

std::vector<float> FabryPerotScene::Cube() const {
    std::vector<float> cube;
    cube.reserve(static_cast<std::size_t>(lx) * ly * lz);
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x) {
            const std::vector<float> s = Spectrum(x, y);
            // Channels run fastest, then x, then y: channel z of pixel (x, y) lands at (y * lx +
            // x) * lz + z.
            cube.insert(cube.end(), s.begin(), s.end());
        }
    return cube;
}

std::vector<float> FabryPerotScene::PhaseImage(bool wrapped) const {
    std::vector<float> image;
    image.reserve(static_cast<std::size_t>(lx) * ly);
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x)
            image.push_back(wrapped ? rings.WrappedPhase(x, y, lz) : rings.Phase(x, y));
    return image;
}

float WavelengthOffset(const ParameterSet& set, float lambda) {
    // The derived values are refreshed on a copy, which leaves the caller's set as it was. The
    // result is not wrapped; Spectrum does that after adding the phase.
    ParameterSet derived = set;
    UpdateDerivedParameters(derived);
    return static_cast<float>((static_cast<double>(lambda) - derived.xl1) / derived.xil * derived.lz);
}

float VelocityWavelength(const ParameterSet& set, float velocity) {
    return static_cast<float>(set.xlneb *
                              (1.0 + (static_cast<double>(velocity) - set.corrv) / set.clight));
}

float CyclicDistance(float value, float target, float period) {
    // The shorter way round is taken: value 23 and target 1 with period 24 give d = 22, and the
    // distance is 2.
    const double d = Wrap(static_cast<double>(value) - target, period);
    return static_cast<float>(std::min(d, period - d));
}

}  // namespace qnw::test
