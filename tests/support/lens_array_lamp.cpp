/*
 * Places spectrum boxes on a lattice that can be rotated and paints three images from the same
 * boxes. MakeLensSpectra collects the boxes that fit, sorts them, drops those too close to an
 * earlier one, and only then paints, so an index into im.spectra means the same box in the
 * options, the images and the positions text. LensSpectrum::Column gives the centre of each
 * painted line, and Gauss its profile.
 */
#include "tests/support/lens_array_lamp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace qnw::test {
namespace {

constexpr float kBoxLength = 48;  // columns of a box: 6100 .. 7060 A at 20 A a pixel

// A Gaussian line of unit peak sampled at the pixel centres.
double Gauss(double x, double centre, double fwhm) {
    // A Gaussian's full width at half maximum is about 2.355 sigma. A width of 2 gives sigma
    // 0.849, and the value one pixel from the centre is 0.5.
    const double sigma = fwhm / (2.0 * std::sqrt(2.0 * std::log(2.0)));
    return std::exp(-0.5 * std::pow((x - centre) / sigma, 2));
}

}  // namespace

float LensSpectrum::Column(float lambda, float dispersion) const {
    // With start 6100 and 20 Angstrom a pixel, 6562.78 falls 23.139 columns after the origin.
    return origin + (lambda - start) / dispersion;
}

LensSpectraImages MakeLensSpectra(const LensSpectraOptions& o) {
    LensSpectraImages im;
    im.options = o;
    const std::size_t size = static_cast<std::size_t>(o.lx) * static_cast<std::size_t>(o.ly);
    im.continuum.assign(size, 2.0f);
    im.calibration.assign(size, 0.0f);
    im.observation.assign(size, 0.0f);
    // Lattice: next lens along a row 56 columns on, the next row 6 rows down and 14 on,
    // so that no two boxes touch; turned by the angle about the centre.
    const double a = o.angle * 3.14159265358979 / 180.0;
    // A box is 48 columns long and 4 rows high, so without rotation 8 columns stay free along a
    // row and 2 rows between rows.
    const double hx = 56, hy = 0, vx = 14, vy = 6;
    const double cx = o.lx / 2.0, cy = o.ly / 2.0;
    auto turn = [&](double x, double y, double& tx, double& ty) {
        tx = cx + (x - cx) * std::cos(a) - (y - cy) * std::sin(a);
        ty = cy + (x - cx) * std::sin(a) + (y - cy) * std::cos(a);
    };
    // Rotation keeps lengths, so the unrotated vector serves for any angle: hypot(14, 6) is about
    // 15.23, less than the 56 along a row.
    im.lensSpacing = static_cast<float>(std::hypot(vx, vy));
    std::vector<LensSpectrum> spectra;
    for (int j = -30; j <= 30; ++j)
        for (int i = -10; i <= 10; ++i) {
            double x = 0, y = 0;
            turn(cx + i * hx + j * vx, cy + i * hy + j * vy, x, y);
            LensSpectrum s;
            s.peakRow = static_cast<int>(std::lround(y));
            s.x1 = static_cast<int>(std::lround(x - kBoxLength / 2));
            s.x2 = s.x1 + static_cast<int>(kBoxLength) - 1;
            // The row limits cover the whole box, peakRow - 1 to peakRow + 2, with a margin, so
            // the painting loop can index without checks.
            if (s.x1 < 2 || s.x2 > o.lx - 3 || s.peakRow < 3 || s.peakRow + 4 > o.ly) continue;
            // Fractional origins: every spectrum samples its lines differently.
            s.origin = static_cast<float>(s.x1) + 1.0f + 0.37f * static_cast<float>((i * 7 + j * 3) % 5 + 5) / 5.0f;
            // The centre comes from the rounded box and not from the exact lattice point: x1 +
            // 23.5, and the middle of the four rows.
            s.xc = static_cast<float>(s.x1 + s.x2) * 0.5f;
            s.yc = static_cast<float>(s.peakRow) + 0.5f;
            s.start = o.lambdaStart;
            spectra.push_back(s);
        }
    // Sorting has to come before the overlap pass, which keeps the earlier box of a clashing pair,
    // and it fixes the indices that missingLine and movedLine refer to.
    std::sort(spectra.begin(), spectra.end(), [](const LensSpectrum& p, const LensSpectrum& q) {
        return p.peakRow != q.peakRow ? p.peakRow < q.peakRow : p.x1 < q.x1;
    });
    // Boxes that would share rows and columns with an earlier one are left out.
    for (const LensSpectrum& s : spectra) {
        // Two boxes may stay if their peak rows differ by 6 or more, or if at least 4 free columns
        // lie between them.
        bool clear = true;
        for (const LensSpectrum& t : im.spectra)
            if (std::abs(t.peakRow - s.peakRow) < 6 && s.x1 <= t.x2 + 4 && t.x1 <= s.x2 + 4) clear = false;
        if (clear) im.spectra.push_back(s);
    }

    // The heights repeat after five lines, so a longer list of lines can be passed.
    const float amplitudes[5] = {800, 1000, 600, 900, 700};
    const std::vector<float> lines = o.lines.empty() ? std::vector<float>(std::begin(kNeonLines), std::end(kNeonLines))
                                                     : o.lines;
    for (std::size_t k = 0; k < im.spectra.size(); ++k) {
        const LensSpectrum& s = im.spectra[k];
        for (int y = s.peakRow - 1; y <= s.peakRow + 2; ++y)
            for (int x = s.x1; x <= s.x2; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(o.lx) +
                                       static_cast<std::size_t>(x);
                // Continuum and lamp fill three rows and leave the box's fourth at its background;
                // the observation fills all four.
                if (y <= s.peakRow + 1) im.continuum[at] = y == s.peakRow ? 1000.0f : 400.0f;
                double lamp = 0;
                for (std::size_t l = 0; l < lines.size(); ++l) {
                    // k counts the spectra that were kept, so the default of -1 matches none. The
                    // l == 1 test drops the second line of the list.
                    if (static_cast<int>(k) == o.missingLine && l == 1) continue;
                    double centre = s.Column(lines[l], o.dispersion);
                    if (static_cast<int>(k) == o.movedLine && static_cast<int>(l) == o.movedIndex) centre += o.movedBy;
                    lamp += amplitudes[l % 5] * Gauss(x, centre, o.fwhm);
                }
                if (y <= s.peakRow + 1) im.calibration[at] = static_cast<float>(lamp);
                // The observation uses s.Column directly, so a line moved or missing in the lamp
                // image has no effect here.
                im.observation[at] = static_cast<float>(
                    LensSpectraImages::kContinuum + 500.0 * Gauss(x, s.Column(kHalpha, o.dispersion), o.fwhm));
            }
    }
    return im;
}

std::string LensSpectraPositions(const LensSpectraImages& im) {
    std::string text;
    char line[64];
    for (const LensSpectrum& s : im.spectra) {
        // Both columns are inclusive and 1-based. The bare peakRow is the 1-based number of the
        // row above the peak: x1 = 20, x2 = 67 and peakRow = 10 give "21 10 68 13".
        std::snprintf(line, sizeof line, "%d %d %d %d\n", s.x1 + 1, s.peakRow, s.x2 + 1, s.peakRow + 3);
        text += line;
    }
    return text;
}

std::string NeonWavelengthList() {
    std::string text;
    char line[32];
    // The list holds the five neon lines even when the options asked for others.
    for (float w : kNeonLines) {
        std::snprintf(line, sizeof line, "%.3f\n", static_cast<double>(w));
        text += line;
    }
    return text;
}

}  // namespace qnw::test
