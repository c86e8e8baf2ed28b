#pragma once
// Zone files (QNZ): the rectangles of the field in which the functions of the
// Fabry-Perot chain measure the sky or the continuum. One reader serves them all, so
// that a file accepted by one function is accepted by the others: x1 y1 x2 y2 a line,
// pixels counted from 1, at most 100 zones, a line of four 0 or four -999 is no zone.
//
// Two membership rules exist. The sky and continuum subtractions ask whether some zone
// holds a pixel (a pixel in two zones counts once). The photometric functions ask which
// zone holds it first, because each zone bounds its own beam there; they keep a zone
// with a negative x1 in their lists and counts but let it hold no pixel.
// A zone whose x1 is -990 or less is a disabled line: it is never listed, counted or
// tested.
#include <string>
#include <vector>

namespace qnw {

constexpr int kMostZones = 100;

struct Zone {
    int record = 0;                          // its line among the zones read, from 1
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;    // as read, pixels from 1, put in order
    float cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0; // the same counted from 0
};

struct ZoneReadError {
    std::string message, file, hint;
};

class ZoneSet {
public:
    // Reads the file. False with the error lines when it cannot be opened, when it holds
    // more than 100 zones or no zone line at all, or when a line is not four numbers (the
    // third line names it): nothing is read past such a line. A corner that is a null in
    // any spelling (below -3.0E38, NaN, an infinity, beyond the float range) is read as the
    // program's null, so a spelling changes nothing. The line break
    // after the last zone, and blank lines at the end, are the file's normal end.
    bool Read(const std::string& path, ZoneReadError& error);

    // The zones that take part (x1 above -990), in file order.
    const std::vector<Zone>& Zones() const { return zones_; }
    int Count() const { return static_cast<int>(zones_.size()); }

    // The book line of a zone: "Zone #%d  x1=%.2f y1=%.2f x2=%.2f y2=%.2f" (values as read).
    static std::string ListingLine(const Zone& zone);

    // Pixels counted from 0. Sky rule: some zone holds the pixel.
    bool Holds(int x, int y) const;
    // True when some zone reaches row y (a row no zone reaches needs no reading).
    bool CoversRow(int y) const;
    // Photometric rule: the index in Zones() of the first zone holding the pixel,
    // skipping zones whose x1 as read is negative; -1 when none does.
    int FirstHolding(int x, int y) const;

private:
    std::vector<Zone> zones_;
};

}  // namespace qnw
