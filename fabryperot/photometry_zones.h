#pragma once
// The zones as the photometry functions use them: a pixel belongs to the first zone that
// holds it (that zone alone bounds its beam), a zone whose x1 is negative is listed and
// counted but holds no pixel.
#include <string>
#include <vector>

#include "common/zone_file.h"

namespace qnw {

// The zone's book line, "Zone#%d  x1=%f y1=%f x2=%f y2=%f": a zone without pixels shows
// -1 for its other bounds.
std::string PhotometryZoneLine(const Zone& zone);

// True when the zone's bounds (counted from 0) hold the pixel.
bool ZoneBoundsHold(const Zone& zone, int x, int y);

// Which zone holds each pixel of the field first (-1 none), and the rows that hold any.
struct PhotometryZoneMap {
    int lx = 0;
    std::vector<int> zoneOf;
    std::vector<char> rowUsed;
    int Zone(int x, int y) const { return zoneOf[static_cast<std::size_t>(y) * lx + x]; }
    bool RowUsed(int y) const { return rowUsed[static_cast<std::size_t>(y)] != 0; }
    int LastRow() const;  // -1 when no row holds a zone pixel
};
PhotometryZoneMap MapPhotometryZones(const ZoneSet& zones, int lx, int ly);

}  // namespace qnw
