// A calibration-wavelength list, as the F02 dialog loads it into its grid and as the TIGER
// cube task reads it: the task reads one finite number a line or names the line that is
// not; the grid never holds more than its rows; and the task reads from the list the
// dialog saves exactly the wavelengths of the grid, in its order.
#include <cmath>
#include <string>
#include <vector>

#include "common/number_lines.h"
#include "fuzz/fuzz_support.h"
#include "instruments/tiger_cube.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const std::string path = fuzz::ScratchFile("lines.TXT");
    fuzz::WriteScratchFile(path, text);

    const NumberLines lines = ReadNumberLines(text, 1);
    for (const std::vector<double>& r : lines.records)
        fuzz::Require(r.size() == 1 && std::isfinite(r[0]), "one finite number a line");
    if (lines.badLine != 0)
        fuzz::Require(lines.records.size() == static_cast<std::size_t>(lines.badLine - 1),
                      "every line before the refused one read");

    static TigerCubeFields fields;
    fields = TigerCubeFields{};
    fuzz::Require(LoadWavelengthTable(fields, path), "an existing list loads");
    std::size_t rows = 0;
    while (rows < fields.grid.size() && !fields.grid[rows].empty()) ++rows;
    for (std::size_t k = rows; k < fields.grid.size(); ++k)
        fuzz::Require(fields.grid[k].empty(), "the grid's rows from the first");

    const WavelengthTableText table = FormatWavelengthTable(fields);
    const NumberLines task = ReadNumberLines(table.text, 1);
    fuzz::Require(task.badLine == 0, "the task reads every line the dialog saves");
    if (table.error) {
        fuzz::Require(task.records.size() < rows, "a cell that does not read stops the list");
        return 0;
    }
    fuzz::Require(task.records.size() == rows, "the task reads every row");
    for (std::size_t k = 0; k < rows; ++k) {
        float cell = 0.0f;
        fuzz::Require(ReadFloatField(fields.grid[k], cell), "a cell holds a number");
        fuzz::Require(static_cast<float>(task.records[k][0]) == cell, "the row's wavelength");
    }
    fuzz::Require(CountWavelengthRows(fields) == std::max<int>(static_cast<int>(rows) - 1, 0),
                  "the rows the degree is proposed from");
    // Loaded again from the saved list, the grid is the same.
    const std::string saved = fuzz::ScratchFile("TIGER_wl.tmp");
    fuzz::WriteScratchFile(saved, table.text);
    static TigerCubeFields again;
    again = TigerCubeFields{};
    fuzz::Require(LoadWavelengthTable(again, saved), "the saved list loads");
    fuzz::Require(again.grid == fields.grid, "the same grid");
    return 0;
}
