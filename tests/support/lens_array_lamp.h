#pragma once
// Synthetic images of a lens-array spectrograph with dispersed spectra: every lens of a
// lattice draws a horizontal spectrum of a few rows whose column grows by one every
// `dispersion` Angstrom from its own origin. Three images share the geometry: a
// continuum image (for the positions extraction), a calibration-lamp image showing its
// lines (the Ne I lines unless others are asked), and an observation with a flat
// continuum and one emission line.
#include <string>
#include <vector>

namespace qnw::test {

// Ne I lines of a neon lamp, Angstrom (published laboratory values).
inline constexpr float kNeonLines[5] = {6143.062f, 6266.495f, 6402.246f, 6598.953f, 6929.467f};
inline constexpr float kHalpha = 6562.78f;

struct LensSpectrum {
    int x1 = 0, x2 = 0;      // first and last column of its box (0-based)
    int peakRow = 0;         // the brightest continuum row; rows peakRow-1 .. peakRow+2 form the box
    float origin = 0;        // the fractional column of `start`
    float start = 6100;      // the wavelength at `origin`, Angstrom
    float xc = 0, yc = 0;    // the lens on the lattice (0-based)
    // The column of a wavelength in this spectrum.
    float Column(float lambda, float dispersion) const;
};

struct LensSpectraOptions {
    int lx = 192, ly = 96;
    float angle = 0;           // degrees: the lattice turned about the image centre
    float dispersion = 20;     // Angstrom per pixel
    float lambdaStart = 6100;  // the wavelength at each spectrum's origin
    std::vector<float> lines;  // the lamp's lines; empty: the five Ne I lines
    float fwhm = 2;            // pixels, of every line
    int missingLine = -1;      // this spectrum's calibration lacks its second line
    int movedLine = -1;        // this spectrum's calibration line movedIndex is movedBy pixels off
    int movedIndex = 2;
    double movedBy = 3.0;
};

struct LensSpectraImages {
    LensSpectraOptions options;
    std::vector<float> continuum, calibration, observation;  // row by row
    std::vector<LensSpectrum> spectra;  // in positions-file order (rows, then columns)
    float lensSpacing = 0;              // the shortest lattice distance
    static constexpr float kLambdaStart = 6100.0f;
    static constexpr float kContinuum = 100.0f;
};

LensSpectraImages MakeLensSpectra(const LensSpectraOptions& options = {});

// The positions file of the spectra (1-based boxes, rows peakRow-1 .. peakRow+2), as F01
// writes it for the continuum image.
std::string LensSpectraPositions(const LensSpectraImages& images);
// The wavelength list of the lamp, one value a line.
std::string NeonWavelengthList();

}  // namespace qnw::test
