// A zone file (QNZ): records of four numbers, put in order, empty records dropped or
// kept as the first byte says; the rest is the file.
#include <string>

#include "common/column_reader.h"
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
        // NaN corners cannot be ordered; every other zone must be.
        const float x1 = table.column[0][i], y1 = table.column[1][i];
        const float x2 = table.column[2][i], y2 = table.column[3][i];
        fuzz::Require(!(x1 > x2) && !(y1 > y2), "a zone's corners are in order");
    }
    return 0;
}
