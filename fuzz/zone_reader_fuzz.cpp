// A zone file (QNZ): records of four numbers, put in order, empty records dropped or
// kept as the first byte says; the rest is the file. The zone reader the tasks use takes
// the same file: what it accepts is zones of finite corners in order, at most a hundred.
#include <cmath>
#include <string>

#include "common/column_reader.h"
#include "common/zone_file.h"
#include "fuzz/fuzz_support.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int check = data[0] & 1;
    const int columns = (data[0] & 2) ? 5 : 4;
    const std::string path = fuzz::ScratchFile("case.QNZ");
    fuzz::WriteScratchFile(path, fuzz::AsText(data + 1, size - 1));
    ColumnTable table;
    ReadColumnFile(path, 1, check, columns, 1000, table);
    for (int k = 0; k < columns; ++k)
        fuzz::Require(table.column[k].size() == static_cast<std::size_t>(table.count),
                      "every column holds every zone");
    for (int i = 0; i < table.count; ++i) {
        const float x1 = table.column[0][i], y1 = table.column[1][i];
        const float x2 = table.column[2][i], y2 = table.column[3][i];
        fuzz::Require(std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2),
                      "a zone's corners are numbers");
        fuzz::Require(x1 <= x2 && y1 <= y2, "a zone's corners are in order");
    }
    ZoneSet zones;
    ZoneReadError error;
    if (zones.Read(path, error)) {
        fuzz::Require(zones.Count() <= kMostZones, "at most a hundred zones");
        for (const Zone& z : zones.Zones())
            fuzz::Require(std::isfinite(z.x1) && std::isfinite(z.y2) && z.x1 <= z.x2 && z.y1 <= z.y2,
                          "a zone read is finite and in order");
    } else {
        fuzz::Require(!error.message.empty() && error.file == path, "a refusal names the file");
    }
    return 0;
}
