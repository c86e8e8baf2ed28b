#pragma once
// H09: the catalogue of the observatory's Fabry-Perot etalons ("qnw_pf.txt"), the finesse
// that their mirror coatings give, and the numbers read out under the mouse on the plot.
//
// The catalogue is text: a line beginning "PF" names an etalon; the next three lines hold
// "p lambda_p", "lambda_min lambda_max" and "finesse_min finesse_max"; then one curve point
// "wavelength transmission" a line up to a line beginning "-----" (or the next "PF" line,
// or the end of the file). A line is read as its first 99 characters.
#include <array>
#include <string>
#include <vector>

namespace qnw {

constexpr int kMaxEtalons = 100;
constexpr int kMaxEtalonCurvePoints = 999;
constexpr int kEtalonLineLength = 99;

// With R = 1 - T: 0 when R <= 0, else pi sqrt(R) / (1 - R).
float ReflectiveFinesse(float transmission);

struct EtalonSummary {
    std::string name;   // the whole "PF" line
    int p = 0;          // interference order; 0 = unknown
    float lambdaP = 0;  // where p holds (Angstrom)
    float lambdaMin = 0, lambdaMax = 0, finesseMin = 0, finesseMax = 0;
};

struct EtalonCurvePoint {
    float wavelength = 0, transmission = 0;
};

struct EtalonRecord {
    EtalonSummary summary;
    std::vector<EtalonCurvePoint> points;  // increasing wavelength
    bool found = false;                    // the k-th "PF" line exists
};

struct EtalonCatalogue {
    bool opened = false;
    std::vector<EtalonSummary> etalons;  // list order
    bool truncated = false;              // more than kMaxEtalons in the file
};

// Every etalon of the file, each once, with its order and ranges.
EtalonCatalogue ReadEtalonNames(const std::string& path);

struct EtalonRecordRead {
    bool opened = false;
    EtalonRecord record;
    bool truncated = false;  // the curve had more than kMaxEtalonCurvePoints points
};

// The k-th etalon (from 0) with its curve; an index past the last etalon gives an empty
// record (found false).
EtalonRecordRead ReadEtalonRecord(const std::string& path, int k);

// The plot's geometry on its picture and its three scales.
struct EtalonPlot {
    int width = 729, height = 350;
    int x0 = 30, y0 = 30;
    float lambdaMin = 4000, lambdaMax = 8000, finesseMin = 0, finesseMax = 50;
    int X1() const { return width - 200; }
    int Y1() const { return height - 20; }
    float HorizontalScale() const;    // pixels per Angstrom
    float FinesseScale() const;       // pixels per unit of finesse
    float TransmissionScale() const;  // pixels per percent
};

// Reads the four scale texts in order into the plot. Returns the refusal's line (empty
// when all four are good); the values read before a refusal stay in the plot. A maximum
// not above its minimum is refused as a bad maximum: the scales would divide by zero or
// turn the plot inside out.
std::string ReadEtalonScales(const std::string& xmin, const std::string& xmax,
                             const std::string& ymin, const std::string& ymax, EtalonPlot& plot);

// The ten values of the read-out panel, as shown.
struct EtalonReadout {
    std::array<std::string, 10> values;
};

// The read-out at picture point (x, y) (-1, -1: none) for the drawn record, clight in km/s.
EtalonReadout ComputeEtalonReadout(const EtalonPlot& plot, const EtalonRecord& record, int x,
                                   int y, float clight);

}  // namespace qnw
