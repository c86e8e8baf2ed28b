// A parameter file (QNP) and, after a part break, its spare (QNQ): read with the
// fallback and the guard of channel 1, then written back as the program would. The
// dimensions a file gives are those of every data file a task then creates: an image and
// a cube of each format are made with them, and a writer either refuses dimensions whose
// byte counts do not fit or writes a trailer whose data area is exactly their size.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/data_file_format.h"
#include "common/file_table.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "fuzz/fuzz_support.h"

using namespace qnw;

namespace {

void CreateDataFiles(const ParameterSet& set) {
    ImageHeader image;
    image.lx = set.lx, image.ly = set.ly, image.echelle = set.echelle;
    image.ix0 = set.ix0, image.iy0 = set.iy0;
    CubeHeader cube;
    cube.lx = set.lx, cube.ly = set.ly, cube.lz = set.lz, cube.echelle = set.echelle;
    cube.ix0 = set.ix0, cube.iy0 = set.iy0, cube.p = static_cast<float>(set.p);
    cube.xlp = set.xlp, cube.xlneb = set.xlneb, cube.vr0 = set.vr0, cube.corrv = set.corrv;
    cube.xl1 = set.xl1, cube.xil = set.xil;
    static const std::string names[2][2] = {
        {fuzz::ScratchFile("made.QN2"), fuzz::ScratchFile("made.QN3")},
        {fuzz::ScratchFile("made.NQ2"), fuzz::ScratchFile("made.NQ3")}};
    for (const int format : {kCurrentFormat, kOldFormat}) {
        TFileTable table;
        const std::string& imageName = names[format == kOldFormat][0];
        const std::string& cubeName = names[format == kOldFormat][1];
        KxeAssign2D(table, 0, image, "made", imageName);
        KxeAssign3D(table, 1, cube, "made", cubeName);
        for (const int n : {0, 1}) {
            if (KxeCreateFile(table, n, format) == 0) {
                TFileEntry e;
                fuzz::Require(KxeGetEntry(table, n, e), "a created entry");
                const std::int64_t valueBytes = format == kCurrentFormat ? 4 : 2;
                const std::int64_t lx = std::max(e.lx, 0), ly = std::max(e.ly, 0);
                const std::int64_t lz = n == 0 ? 1 : std::max(e.lz, 0);
                std::int64_t bytes = 0;
                fuzz::Require(!__builtin_mul_overflow(lx * ly, lz * valueBytes, &bytes),
                              "a file made only for dimensions whose bytes can be counted");
                if (format == kCurrentFormat)
                    fuzz::Require(e.lx >= 1 && e.ly >= 1 && e.dataBytes == bytes, "a data area of its size");
            }
            (void)KxeCloseFile(table, n, true);
        }
        std::remove(imageName.c_str());
        std::remove(cubeName.c_str());
        std::remove(CompanionFileName(imageName, kImageKind).c_str());
        std::remove(CompanionFileName(cubeName, kCubeKind).c_str());
    }
}

}  // namespace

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
        CreateDataFiles(set);
    }
    return 0;
}
