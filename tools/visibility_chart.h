#pragma once
// The visibility chart of one object: air mass against local time over one night at a site.
#include <string>
#include <vector>

#include "tools/object_list.h"

namespace qnw {

// Reads the LT-UT edit: "" and `ltUt` set when valid, else the two error lines.
struct LtUtCheck {
    bool ok = false;
    int ltUt = 0;
    std::string line1, line2;
};
LtUtCheck CheckChartLtUt(const std::string& editTLTU);

// Decimal year of the chart date: the days of the months before (February 28) plus day - 1,
// over 365.24.
float ChartEpochOf(int day, int month, int year);

// What the chart needs of an object at the chart date and a site.
struct VisibilitySetup {
    int ChartDay = 1, ChartMonth = 1, ChartYear = 2000;
    float ObjectAlpha = 0.0f;  // hours, precessed to the chart date
    float ObjectDelta = 0.0f;  // degrees
    float SiteLongitude = 0.0f, SiteLatitude = 0.0f;
    int SiteLtUt = 0;
    float SinProduct = 0.0f, CosProduct = 0.0f;
};
VisibilitySetup PrepareVisibility(const TObjectEntry& object, int day, int month, int year,
                                  float siteLongitude, float siteLatitude, int siteLtUt);

// Air mass at a local time (hours) of the chart date, or of the day after it when
// `nextDay` (the night's hours after midnight); 99 below sin h = 0.0001.
float AirMassAt(const VisibilitySetup& setup, float localTime, bool nextDay = false);

// Local time of a column: the 16-hour chart runs from 16 h through 0 h to 8 h, the 24-hour
// chart from 12 h through 0 h to 12 h, matching their hour labels (one time rule for both
// widths).
float LocalTimeOfColumn(int x, int frameX0, float hoursPerPixel, int graphHours);
// Whether the column lies after the night's midnight (the middle of the chart): its hours
// belong to the day after the chart date.
bool ColumnAfterMidnight(int x, int frameX0, float hoursPerPixel, int graphHours);

// The chart's picture: frame, scales, labels, title and the air-mass curve in 20-pixel
// steps clipped to the frame. Its geometry as the dialog draws it.
struct ChartFrame {
    int width = 673, height = 393;
    int X0() const { return 20; }
    int Y0() const { return 40; }
    int X1() const { return width - 10; }
    int Y1() const { return height - 20; }
};

// The chart's title line.
std::string ChartTitle(const TObjectEntry& object, const VisibilitySetup& setup,
                       const std::string& siteText);

// The mouse readout "%2.2dh %2.2dmn -> ..." of a local time and an air mass.
std::string ReadoutText(float localTime, float airMass);

}  // namespace qnw
