/*
 * Turns a text file of rectangle corners into a list of zones and tells whether pixels or rows
 * fall in them. Read fills the list only after its checks on the file have passed, so a failed
 * read leaves the set empty. Each zone keeps its corners twice, from 1 for listing and from 0 for
 * the pixel tests, which scan the list in file order.
 */
#include "common/zone_file.h"

#include <cstdio>
#include <cstring>

#include "common/column_reader.h"
#include "common/number_lines.h"

namespace qnw {
namespace {

constexpr float kDisabledZone = -990.0f;

// Bounds are included: corners 10 and 20 as read become 9 and 19 and hold the 11 pixels 9 to 19.
bool Inside(const Zone& z, int x, int y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return z.cx1 <= fx && fx <= z.cx2 && z.cy1 <= fy && fy <= z.cy2;
}

}  // namespace

bool ZoneSet::Read(const std::string& path, ZoneReadError& error) {
    zones_.clear();
    ColumnTable table;
    // A corner written as a null, in any spelling (NaN, an infinity, beyond the float
    // range), reads as the program's null, which lies below -990 and so disables its zone
    // wherever the ordering of the corners puts it first: no spelling ends otherwise.
    const int result = ReadColumnFile(path, 1, 1, 4, kMostZones, table, 0, 0xFu);
    if (result == kColumnsCannotOpen) {
        error = {"Error opening the ASCII zones coordinates file", path,
                 "Is the directory name or file name correct or file already open ?"};
        return false;
    }
    if (table.readError != 0) {
        error = {"Error reading the ASCII zones coordinates file", path, std::strerror(table.readError)};
        return false;
    }
    if (result == kColumnsTooMany) {
        error = {"More than 100 zones in the ASCII coordinates file", path, ""};
        return false;
    }
    // A short record with blankEnd set passes here: it is the normal end once a zone line has been
    // counted, and the next test refuses it when none has.
    if (result == kColumnsBadField || (result == kColumnsShortRecord && !table.blankEnd)) {
        error = {"Error reading the ASCII zones coordinates file", path, NumberLineHint(table.line, 4)};
        return false;
    }
    if (result == kColumnsShortRecord && table.count == 0) {
        error = {"Error reading the ASCII zones coordinates file", path, ""};
        return false;
    }
    for (int i = 0; i < table.count; ++i) {
        const auto at = [&](int k) { return table.column[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)]; };
        if (!(at(0) > kDisabledZone)) continue;
        Zone z;
        // Disabled lines use up their numbers: if the first record is disabled, the second is
        // listed as #2 though its index is 0.
        z.record = i + 1;
        z.x1 = at(0);
        z.y1 = at(1);
        z.x2 = at(2);
        z.y2 = at(3);
        z.cx1 = z.x1 - 1.0f;
        z.cy1 = z.y1 - 1.0f;
        z.cx2 = z.x2 - 1.0f;
        z.cy2 = z.y2 - 1.0f;
        zones_.push_back(z);
    }
    return true;
}

std::string ZoneSet::ListingLine(const Zone& z) {
    char text[160];
    std::snprintf(text, sizeof text, "Zone #%d  x1=%.2f y1=%.2f x2=%.2f y2=%.2f", z.record,
                  static_cast<double>(z.x1), static_cast<double>(z.y1), static_cast<double>(z.x2),
                  static_cast<double>(z.y2));
    return text;
}

bool ZoneSet::Holds(int x, int y) const {
    for (const Zone& z : zones_)
        if (Inside(z, x, y)) return true;
    return false;
}

bool ZoneSet::CoversRow(int y) const {
    const float fy = static_cast<float>(y);
    for (const Zone& z : zones_)
        if (z.cy1 <= fy && fy <= z.cy2) return true;
    return false;
}

int ZoneSet::FirstHolding(int x, int y) const {
    // The index counts the skipped zones too, so it can be used directly in Zones().
    for (std::size_t i = 0; i < zones_.size(); ++i)
        if (zones_[i].x1 >= 0.0f && Inside(zones_[i], x, y)) return static_cast<int>(i);
    return -1;
}

}  // namespace qnw
