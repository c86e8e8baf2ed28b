// A numeric text table read with every combination of the reader's options: the first
// byte picks columns (0..7, so also refused ones) and the empty-record check, the second
// the most records kept; the rest is the file.
#include <string>

#include "common/column_reader.h"
#include "fuzz/fuzz_support.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int columns = data[0] & 7;
    const int check = (data[0] >> 3) & 1;
    const int most = data[1] == 255 ? 1 << 30 : data[1];
    const std::string path = fuzz::ScratchFile("case.QNX");
    fuzz::WriteScratchFile(path, fuzz::AsText(data + 2, size - 2));
    ColumnTable table;
    const int result = ReadColumnFile(path, 0, check, columns, most, table);
    fuzz::Require(result >= kColumnsRead && result <= kColumnsTooMany, "a known result");
    fuzz::Require(table.count >= 0 && table.count <= most, "no more records than asked");
    for (int k = 0; k < 5; ++k) {
        const std::size_t expected = k < columns ? static_cast<std::size_t>(table.count) : 0;
        if (columns >= 1 && columns <= 5)
            fuzz::Require(table.column[k].size() == expected, "every column holds every record");
    }
    return 0;
}
