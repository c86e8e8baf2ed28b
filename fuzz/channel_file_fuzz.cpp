// The channel file that carries the E01 choice to the integration task: a table read is
// one the task can index (a code per box, each one a table can hold), and written again it
// reads back the same.
#include <string>

#include "fuzz/fuzz_support.h"
#include "instruments/photon_files.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchFile("qnw_temp_1.tmp");
    fuzz::WriteScratchFile(path, fuzz::AsText(data, size));
    BoxTable table;
    const ChannelFileRead read = ReadChannelFile(path, table);
    fuzz::Require(read != ChannelFileRead::kCannotOpen, "an existing file opens");
    if (read != ChannelFileRead::kRead) {
        fuzz::Require(table.codes.empty() && table.channels == 0 && table.cycles == 0,
                      "a refused file leaves no table");
        return 0;
    }
    fuzz::Require(table.channels >= 1 && table.cycles >= 1, "a table of boxes");
    const long long boxes = static_cast<long long>(table.channels) * table.cycles;
    fuzz::Require(table.codes.size() == static_cast<std::size_t>(boxes), "one code per box");
    long long integrations = 0;
    for (int k = 1; k <= table.cycles; ++k)
        for (int c = 1; c <= table.channels; ++c) {
            const int code = table.At(k, c);
            fuzz::Require(code >= kBoxReplaced && code <= boxes, "a code a table can hold");
            integrations += IntegrationsOf(code);
            (void)BoxCellText(code, c);
        }
    fuzz::Require(integrations >= 0, "integrations counted");

    const std::string again = fuzz::ScratchFile("qnw_temp_2.tmp");
    fuzz::Require(WriteChannelFile(again, table), "the table is written");
    BoxTable back;
    fuzz::Require(ReadChannelFile(again, back) == ChannelFileRead::kRead, "its own file reads");
    fuzz::Require(back.channels == table.channels && back.cycles == table.cycles &&
                      back.codes == table.codes,
                  "the same table");
    return 0;
}
