#pragma once
// What the photometry functions (C05, C11) share: their zones, where a pixel belongs to
// the first zone that holds it (that zone alone bounds its beam) and a zone whose x1 is
// negative is listed and counted but holds no pixel; the names their dialogs check; the
// inputs their bodies open.
#include <initializer_list>
#include <string>
#include <vector>

#include "common/zone_file.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/statement_language.h"

namespace qnw {

class TaskBodyRuntime;

// The keys both statements carry, and the internal files both bodies open.
constexpr int kPhotometryZonesSlot = StringSlot("fzones");
constexpr int kPhotometryQnxSlot = StringSlot("fphotom");
constexpr int kPhotometryReferenceSlot = StringSlot("fref");
constexpr int kPhotometryModeRefSlot = NumberSlot("mode_ref");
constexpr int kPhotometryBkgdSlot = NumberSlot("bkgd");
constexpr int kPhotometryCubeFile = 0;
constexpr int kPhotometryReferenceFile = 3;

// The names every one of `names` must have, without blanks, then the reference: a ticked
// box sets `flag` for the rest of the showing, and with the flag the reference must be
// named, without blanks.
MaybeRefusal CheckPhotometryNames(std::initializer_list<const std::string*> names, bool ticked,
                                  bool& flag, const std::string& reference);

// The QNX file's extension, any case: "The data output file must have .QNX extension".
MaybeRefusal CheckQnxOutputName(const std::string& path);

// Opens the raw cube as file 0 and, when weighted, the reference as file 3. 1 on failure.
[[nodiscard]] int OpenPhotometryInputs(TaskBodyRuntime& body, const std::string& cube, bool weighted,
                                       const std::string& reference);
// Puts an empty QNX table in place of the coefficients to come (a name that cannot be
// written fails before any computation), reads the zones and books them. 1 on failure.
[[nodiscard]] int ReadPhotometryZones(TaskBodyRuntime& body, const std::string& qnx,
                                      const std::string& zoneFile, ZoneSet& zones);
// The first line of a QNX file that cannot be written.
inline constexpr const char* kQnxWriteMessage = "Error creating the output QNX file of photometric parameters";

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
