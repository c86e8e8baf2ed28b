// A data file of unknown kind as a task meets it: probed as QN2, NQ2, QN3 and NQ3 (the
// old formats with their companion file), opened from the parameter set, then read.
// Input: the data file, then optionally a part break and the companion's text.
#include <string>

#include "common/file_table.h"
#include "common/parameter_set.h"
#include "fuzz/fuzz_support.h"
#include "nucleus/task_data_files.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Parts parts = fuzz::SplitParts(fuzz::AsText(data, size));
    const std::string path = fuzz::ScratchFile("case.NQ3");
    fuzz::WriteScratchFile(path, parts.first);
    for (int kind : {kImageKind, kCubeKind}) {
        const std::string companion = CompanionFileName(path, kind);
        if (parts.split) {
            fuzz::WriteScratchFile(companion, parts.second);
        } else {
            fuzz::RemoveScratchFile(companion);
        }
    }

    TFileTable table;
    std::string outName, message;
    int kind = 0, format = 0;
    const int identified = IdentifyDataFile(table, path, outName, message, kind, format);
    fuzz::Require(!KxeIsOpen(table, kProbeFileNumber), "a probe leaves its entry closed");
    for (int probeFormat : {kCurrentFormat, kOldFormat}) {
        ImageHeader image;
        CubeHeader cube;
        std::string comment;
        KxeGet2DParameters(table, probeFormat, path, image, &comment);
        KxeGet3DParameters(table, probeFormat, path, cube, &comment);
        fuzz::Require(comment.size() <= kCommentBytes, "a comment fits its field");
    }
    if (identified != 0) return 0;

    ParameterSet set;
    set.lx = set.ly = set.lz = 2;
    std::string errorText;
    const int opened = OpenDataFile(table, set, 0, path, kind, outName, errorText);
    if (opened == 0 || opened == kKxeDimensionsDisagree) fuzz::ReadSomeValues(table, 0);
    KxeCloseAll(table);
    return 0;
}
