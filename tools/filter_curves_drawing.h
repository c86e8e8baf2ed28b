#pragma once
// The filter curves' picture, drawn without a window: the frame with its transmission and
// wavelength scales, the Gaussian passbands of the filters that pass the object's line,
// their legend boxes, the night-sky spectrum below and the title. Text needs a
// QGuiApplication.
#include <QImage>
#include <QRect>
#include <string>
#include <vector>

#include "tools/filter_curves.h"

namespace qnw {

struct FilterPlotFrame {
    int width = 609, height = 497;
    int X0() const { return 30; }
    int Y0() const { return 50; }
    int X1() const { return width - 10; }
    int Y1() const { return height - 100; }
    int SkyTop() const { return height - 80; }
    int SkyBottom() const { return height - 5; }
};

struct FilterLegend {
    QRect box;             // bounds included
    std::size_t filter;    // index in the list
};

struct FilterPlot {
    QImage image;
    std::vector<FilterLegend> legends;  // in drawing order: box k is legends[k]
    int best = -1;                      // index of the best filter, -1 when none is considered
    float bestTransmission = 0.0f;
    std::string bestName;  // the best filter's identification when it got a box
};

// The legend box k: 28 x 12, left to right, wrapping to the next line.
QRect FilterLegendBox(int k, const FilterPlotFrame& frame = {});

// The sampling step of the curves for a range.
float FilterSamplingStep(float xmin, float xmax);

// The whole picture: the settings' range, temperature, mean inclination, selected
// wavelength, cut and filter choice; hidden[k] hides curve and leader of box k.
FilterPlot DrawFilterPlot(const std::vector<InterferenceFilter>& filters,
                          const FilterCurveSettings& settings, const std::vector<bool>& hidden,
                          const std::vector<NightSkyLine>& nightSky,
                          const FilterPlotFrame& frame = {});

// The legend box under a picture point, -1 when none.
int FilterLegendAt(const FilterPlot& plot, int x, int y);

}  // namespace qnw
