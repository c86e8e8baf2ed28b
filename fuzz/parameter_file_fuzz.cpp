// A parameter file (QNP) and, after a part break, its spare (QNQ): read with the
// fallback and the guard of channel 1, then written back as the program would.
#include <string>

#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "fuzz/fuzz_support.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Parts parts = fuzz::SplitParts(fuzz::AsText(data, size));
    const std::string qnp = fuzz::ScratchFile("obs.QNP");
    fuzz::WriteScratchFile(qnp, parts.first);
    if (parts.split) {
        fuzz::WriteScratchFile(SpareFileName(qnp), parts.second);
    } else {
        fuzz::RemoveScratchFile(SpareFileName(qnp));
    }
    static const bool quiet = [] {
        fuzz::ResetNucleusForCase();  // the guard's message box goes nowhere
        return true;
    }();
    (void)quiet;

    ParameterSet set;
    set.parameterFileName = qnp;
    set.historyFileName = HistoryFileName(qnp);
    const int result = ReadParameterFile(set);
    fuzz::Require(result == 0 || result == 1, "a known read result");
    if (result == 0) {
        FormatParameterFile(set);
        FormatParameterHistory(set);
        FormatRingCentreHistory(set);
    }
    return 0;
}
