// A calibration-wavelength list, as the F02 dialog loads it into its grid and as the TIGER
// cube task reads the list the dialog saved. The grid never holds more than its rows, the
// count that sizes the task's tables is the number of values it reads, and the task reads
// from the saved list exactly the wavelengths of the grid, in its order.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "instruments/lens_array_routines.h"
#include "instruments/tiger_cube.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const std::string path = fuzz::ScratchFile("lines.TXT");
    fuzz::WriteScratchFile(path, text);

    const std::vector<float> values = ScanFloatValues(text);
    fuzz::Require(CountWavelengthFile(path) == static_cast<int>(values.size()), "the count of the values read");
    const std::vector<float> ordered = OrderWavelengths(values, 1);
    fuzz::Require(ordered.size() == values.size(), "every value in the other order");

    static TigerCubeFields fields;
    fields = TigerCubeFields{};
    fuzz::Require(LoadWavelengthTable(fields, path), "an existing list loads");
    const std::size_t loaded = std::min<std::size_t>(values.size(), kWavelengthRows);
    for (std::size_t k = loaded; k < fields.grid.size(); ++k)
        fuzz::Require(fields.grid[k].empty(), "no row past the list");

    const WavelengthTableText table = FormatWavelengthTable(fields);
    const std::string saved = fuzz::ScratchFile("TIGER_wl.tmp");
    fuzz::WriteScratchFile(saved, table.text);
    const std::vector<float> task = ScanFloatValues(table.text);
    std::size_t rows = 0;
    while (rows < fields.grid.size() && !fields.grid[rows].empty()) ++rows;
    if (table.error) {
        fuzz::Require(task.size() < rows, "a cell that does not read stops the list");
        return 0;
    }
    fuzz::Require(task.size() == rows, "the task reads every row");
    fuzz::Require(CountWavelengthRows(fields) == std::max<int>(static_cast<int>(rows) - 1, 0),
                  "the rows the degree is proposed from");
    // Loaded again from the saved list, the grid is the same.
    static TigerCubeFields again;
    again = TigerCubeFields{};
    fuzz::Require(LoadWavelengthTable(again, saved), "the saved list loads");
    fuzz::Require(again.grid == fields.grid, "the same grid");
    return 0;
}
