/*
 * Builds the coefficient bytes and both cubes in one pass from the same lens corners and the same
 * dispersion of 0.5 column per angstrom, so the positions the bytes describe are those of the
 * light in the cubes. A voxel is the product of Line, which spreads a wavelength along the
 * columns, and Etalon, which weights it by channel.
 */
#include "tests/support/pytheas_observation.h"

#include <bit>
#include <cmath>
#include <numbers>

#include "tests/support/data_files.h"

namespace qnw::test {

namespace {

constexpr float kLampLines[2] = {6532.882f, 6598.953f};
constexpr double kNightLine = 6583.45;

// QNH values are little-endian floats.
void Put(std::string& bytes, float v) { bytes += FloatBytes(v, std::endian::native != std::endian::little); }

// The etalon's transmission of a wavelength in a channel of the scan.
double Etalon(double lambda, int channel) {
    // At 6562.78 the interference order goes from 793 at channel 0 to 793 + 23/24 at channel 23,
    // so the scan covers one order without repeating its first channel.
    const double gap = 6562.78 * (793.0 + channel / 24.0);
    const double s = std::sin(std::numbers::pi * gap / lambda);
    return 1.0 / (1.0 + std::pow(24.0 / std::numbers::pi, 2.0) * s * s);
}

double Line(int x, double p0, double lambda) {
    return 100.0 * std::exp(-0.5 * std::pow((x - p0 - (lambda - kLampLines[0]) * 0.5) / 0.8, 2.0));
}

}  // namespace

PytheasObservation MakePytheasObservation() {
    using O = PytheasObservation;
    PytheasObservation o;
    const float boxes[3][2] = {{4, 2}, {10, 9}, {16, 16}};
    for (float v : {3.0f, 0.0f, 40.0f, 12.0f, 1.0f, 1.0f, 2.0f, 6.0f}) Put(o.qnh, v);
    for (float l : kLampLines) Put(o.qnh, l);
    o.calibration.assign(static_cast<std::size_t>(O::kLx) * O::kLy * O::kLz, 0.0f);
    o.night.assign(o.calibration.size(), 0.0f);
    for (const auto& b : boxes) {
        const float p0 = b[0] + 17.3f;
        // The last four values must agree with Line: p0 - 3266.441 + 0.5 * 6532.882 gives p0 back.
        for (float v : {b[0], b[0] + 60, b[1], b[1] + 3, b[0] + 30, b[1] + 1.5f, p0, 0.0f, -6532.882f * 0.5f, 0.5f})
            Put(o.qnh, v);
        // The lenses' rows (2-5, 9-12, 16-19) never overlap, so plain assignment loses no light;
        // rows between them stay zero.
        for (int y = static_cast<int>(b[1]); y <= static_cast<int>(b[1]) + 3; ++y)
            for (int x = 0; x < O::kLx; ++x)
                for (int c = 0; c < O::kLz; ++c) {
                    const std::size_t at = (static_cast<std::size_t>(y) * O::kLx + x) * O::kLz + c;
                    double lamp = 0.0;
                    for (float l : kLampLines) lamp += Line(x, p0, l) * Etalon(l, c);
                    o.calibration[at] = static_cast<float>(lamp);
                    o.night[at] = static_cast<float>(Line(x, p0, kNightLine) * Etalon(kNightLine, c));
                }
    }
    return o;
}

}  // namespace qnw::test
