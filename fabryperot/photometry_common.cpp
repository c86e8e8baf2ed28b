/*
 * Prepares a photometry run: it checks the names given, opens the cube and, when weighted, the
 * reference, then reads the zones and spreads them over the field as one zone index per pixel. The
 * steps that touch files return 0 to go on and 1 on failure. MapPhotometryZones works on a ZoneSet
 * already filled by ReadPhotometryZones, so that a pixel's zone is then a table lookup instead of
 * a search through the zones.
 */
#include "fabryperot/photometry_common.h"

#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"

namespace qnw {

std::string PhotometryZoneLine(const Zone& z) {
    const bool empty = z.x1 < 0.0f;
    // x1 is printed as it stands: x1 = -5 shows -5.000000 beside three bounds of -1.000000.
    const double y1 = empty ? -1.0 : z.y1, x2 = empty ? -1.0 : z.x2, y2 = empty ? -1.0 : z.y2;
    return Format("Zone#%d  x1=%f y1=%f x2=%f y2=%f", z.record, static_cast<double>(z.x1), y1, x2, y2);
}

bool ZoneBoundsHold(const Zone& z, int x, int y) {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // Both ends count as inside: cx1 = 2.5 and cx2 = 4 hold columns 3 and 4.
    return z.cx1 <= fx && fx <= z.cx2 && z.cy1 <= fy && fy <= z.cy2;
}

int PhotometryZoneMap::LastRow() const {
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
        if (!zones.CoversRow(y)) continue;
        for (int x = 0; x < lx; ++x) {
            const int z = zones.FirstHolding(x, y);
            map.zoneOf[static_cast<std::size_t>(y) * lx + x] = z;
            if (z >= 0) map.rowUsed[static_cast<std::size_t>(y)] = 1;
        }
    }
    return map;
}

MaybeRefusal CheckPhotometryNames(std::initializer_list<const std::string*> names, bool ticked,
                                  bool& flag, const std::string& reference) {
    if (const MaybeRefusal r = FirstRefusal([&] { return RequireNames(names, kNamesNotKnown); },
                                            [&] { return RefuseBlankNames(names); }))
        return r;
    // The flag is set here but not cleared: once raised, it still demands the reference on a later
    // call with the box unticked.
    if (ticked) flag = true;
    if (!flag) return std::nullopt;
    if (reference.empty()) return DialogRefusal{"Photometric reference file is not known", "", ""};
    return RefuseBlankNames({&reference});
}

MaybeRefusal CheckQnxOutputName(const std::string& path) { return CheckOutputExtension(path, "QNX"); }

int OpenPhotometryInputs(TaskBodyRuntime& body, const std::string& cube, bool weighted,
                         const std::string& reference) {
    std::string shown, text;
    int kind = 0;
    if (OpenDataFile(body.Run(), kPhotometryCubeFile, cube, kind, shown, text) != 0 || kind != kDataKindCube)
        return body.Fail("Error opening the input 3D data file", cube, kOpenHintName);
    if (weighted && (OpenDataFile(body.Run(), kPhotometryReferenceFile, reference, kind, shown, text) != 0 || kind != kDataKindImage))
        return body.Fail("Error opening the input 2D reference file", reference, kOpenHintName);
    return 0;
}

int ReadPhotometryZones(TaskBodyRuntime& body, const std::string& qnx, const std::string& zoneFile,
                        ZoneSet& zones) {
    // The empty table goes out before the zones are read, so a zone file that fails to read leaves
    // a QNX file without coefficients.
    if (body.DeclareInput(zoneFile) || body.WriteOutputFile(qnx, "", kQnxWriteMessage)) return 1;
    ZoneReadError error;
    if (!zones.Read(zoneFile, error)) return body.Fail(error.message, error.file, error.hint);
    for (const Zone& zone : zones.Zones()) body.Book(PhotometryZoneLine(zone));
    return 0;
}

}  // namespace qnw
