#pragma once
// The visibility chart's picture, drawn without a window: the frame, the air-mass and hour
// scales, the title and the air-mass curve of one object over one night.
#include <QImage>
#include <string>

#include "tools/visibility_chart.h"

namespace qnw {

struct ChartPicture {
    QImage image;          // 673 x 393 as the dialog shows it
    bool visible = false;  // false: no segment was drawn (" This object is not visible ! ")
};

// A white picture of the chart's size.
QImage BlankChart(const ChartFrame& frame = {});

// Draws the whole chart for the setup over graphHours (16 or 24), titled `title`.
ChartPicture DrawVisibilityChart(const VisibilitySetup& setup, int graphHours,
                                 const std::string& title, const ChartFrame& frame = {});

// The air mass under a picture point, or a negative value outside the frame; `timeOut`
// gets its local time.
float ChartAirMassAt(const VisibilitySetup& setup, int graphHours, int x, int y, float& timeOut,
                     const ChartFrame& frame = {});

}  // namespace qnw
