// A QN2/QN3 file (either byte order) opened as an image and as a cube through its
// trailer, then read the way tasks read.
#include <string>

#include "common/file_table.h"
#include "fuzz/fuzz_support.h"

using namespace qnw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::ScratchFile("case.QN3");
    fuzz::WriteScratchFile(path, fuzz::AsText(data, size));
    TFileTable table;
    KxeAssign2D(table, 0, ImageHeader{}, "", path);
    KxeAssign3D(table, 1, CubeHeader{}, "", path);
    for (int n : {0, 1}) {
        OpenedDimensions opened;
        const int r = KxeOpenFile(table, n, kCurrentFormat, &opened);
        if (r == 0 || r == kKxeDimensionsDisagree) fuzz::ReadSomeValues(table, n);
        KxeCloseFile(table, n);
    }
    return 0;
}
