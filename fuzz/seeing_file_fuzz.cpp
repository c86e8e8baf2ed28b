// A QNS seeing file read for the lz of the first byte (the rest is the file), as the seeing
// correction reads it: never more records than channels, the three columns of one length,
// and the records kept, written again as SEEING writes them (with its caption line), read
// back the same.
#include <string>

#include "common/column_reader.h"
#include "fabryperot/seeing_ops.h"
#include "fuzz/fuzz_support.h"

using namespace qnw;

namespace {

std::string Written(const QnsColumns& c, int records) {
    std::string text;
    for (int k = 0; k < records; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        text += QnsLine(c.dx[i], c.dy[i], c.seeing[i], k + 1);
    }
    return text + kQnsCaption;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int lz = data[0] == 255 ? 0 : data[0];
    const std::string path = fuzz::ScratchFile("seeing.QNS");
    fuzz::WriteScratchFile(path, fuzz::AsText(data + 1, size - 1));
    QnsColumns columns;
    int records = -1;
    const int result = ReadQnsFile(path, lz, columns, records);
    fuzz::Require(result >= 0 && result <= 4 && result != 1, "a known result for a file that opens");
    fuzz::Require(records >= 0 && records <= lz, "no more records than channels");
    const std::size_t n = static_cast<std::size_t>(records);
    fuzz::Require(columns.dx.size() == n && columns.dy.size() == n && columns.seeing.size() == n,
                  "three columns of every record");

    if (records == 0) return 0;  // an empty file holds no record to write
    const std::string text = Written(columns, records);
    const std::string again = fuzz::ScratchFile("again.QNS");
    fuzz::WriteScratchFile(again, text);
    QnsColumns back;
    int backRecords = -1;
    const int backResult = ReadQnsFile(again, lz, back, backRecords);
    // The caption ends the reading: as the end of the file, or as the first line that is
    // no record.
    fuzz::Require((backResult == kColumnsRead || backResult == kColumnsBadField) && backRecords == records,
                  "a written file reads up to its caption");
    fuzz::Require(Written(back, backRecords) == text, "the same records");
    return 0;
}
