// A QNX coefficient file read as the channel correction reads it, for the lz of the first
// byte (the rest is the file): at most lz plus the spare lines, two numbers each; and the
// coefficients of lz channels, written as the photometry functions write them, read back
// the same.
#include <string>
#include <vector>

#include "common/column_reader.h"
#include "fabryperot/channel_photometry_ops.h"
#include "fabryperot/photometric_file.h"
#include "fuzz/fuzz_support.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int lz = data[0];
    const int most = lz + kPhotomSpareRecords;
    const std::string path = fuzz::ScratchFile("photom.QNX");
    fuzz::WriteScratchFile(path, fuzz::AsText(data + 1, size - 1));
    ColumnTable table;
    const int result = ReadColumnFile(path, 0, 0, 2, most, table);
    fuzz::Require(result != kColumnsCannotOpen, "an existing file opens");
    fuzz::Require(table.count >= 0 && table.count <= most, "at most the spare lines more");
    fuzz::Require(table.column[0].size() == static_cast<std::size_t>(table.count) &&
                      table.column[1].size() == static_cast<std::size_t>(table.count),
                  "A and B of every line");
    // The task refuses these; an empty file is no table of coefficients.
    if (result == kColumnsTooMany || table.count < lz || lz == 0) return 0;

    const std::vector<float> a(table.column[0].begin(), table.column[0].begin() + lz);
    const std::vector<float> b(table.column[1].begin(), table.column[1].begin() + lz);
    const std::string text = QnxTable(a, b);
    const std::string again = fuzz::ScratchFile("again.QNX");
    fuzz::WriteScratchFile(again, text);
    ColumnTable back;
    // The line break after the last line ends the reading as a short record, which the task
    // takes as the file's end.
    const int backResult = ReadColumnFile(again, 0, 0, 2, most, back);
    fuzz::Require(backResult == kColumnsShortRecord && back.count == lz, "a written file reads whole");
    const std::vector<float> a2(back.column[0].begin(), back.column[0].end());
    const std::vector<float> b2(back.column[1].begin(), back.column[1].end());
    fuzz::Require(QnxTable(a2, b2) == text, "the same coefficients");
    return 0;
}
