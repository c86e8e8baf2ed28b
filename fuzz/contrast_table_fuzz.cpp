// A rotation-curve table as the H11 contrast reads it: the header up to its "weight" word,
// then the records, measured in the three default rows of bands.
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/work_tools.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = fuzz::ScratchFile("table.txt");
    const std::string results = fuzz::ScratchFile("contraste.txt");
    fuzz::WriteScratchFile(input, fuzz::AsText(data, size));
    const ContrastOutcome o = MeasureContrast(DefaultContrastLimits(), input, results);
    if (o.refusal) {
        fuzz::Require(o.refusal->line2 == "Pb header TXT", "a readable table refused only for its header");
    } else {
        for (const std::string& label : o.labels) fuzz::Require(label.find("Contraste= ") != std::string::npos, "every row shown");
    }
    fuzz::RemoveScratchFile(results);
    return 0;
}
