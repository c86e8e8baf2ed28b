/*
 * Turns a ZoneSet into a row-by-row table of the first zone holding each pixel, with a mark on the
 * rows in use, and formats a zone for the book.
 */
#include "fabryperot/photometry_zones.h"

#include "nucleus/task_body.h"

namespace qnw {

std::string PhotometryZoneLine(const Zone& z) {
    const bool empty = z.x1 < 0.0f;
    const double y1 = empty ? -1.0 : z.y1, x2 = empty ? -1.0 : z.x2, y2 = empty ? -1.0 : z.y2;
    return Format("Zone#%d  x1=%f y1=%f x2=%f y2=%f", z.record, static_cast<double>(z.x1), y1, x2, y2);
}

bool ZoneBoundsHold(const Zone& z, int x, int y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return z.cx1 <= fx && fx <= z.cx2 && z.cy1 <= fy && fy <= z.cy2;
}

int PhotometryZoneMap::LastRow() const {
    // Scanned from the bottom up, so the first marked row met is the last one.
    for (int y = static_cast<int>(rowUsed.size()) - 1; y >= 0; --y)
        if (rowUsed[static_cast<std::size_t>(y)]) return y;
    return -1;
}

PhotometryZoneMap MapPhotometryZones(const ZoneSet& zones, int lx, int ly) {
    PhotometryZoneMap map;
    map.lx = lx;
    map.zoneOf.assign(static_cast<std::size_t>(lx) * static_cast<std::size_t>(ly), -1);
    map.rowUsed.assign(static_cast<std::size_t>(ly), 0);
    for (int y = 0; y < ly; ++y) {
        // A row that no zone covers keeps its initial -1 and 0.
        if (!zones.CoversRow(y)) continue;
        for (int x = 0; x < lx; ++x) {
            const int z = zones.FirstHolding(x, y);
            // y is widened before the product, so a large field does not overflow int.
            map.zoneOf[static_cast<std::size_t>(y) * lx + x] = z;
            if (z >= 0) map.rowUsed[static_cast<std::size_t>(y)] = 1;
        }
    }
    return map;
}

}  // namespace qnw
