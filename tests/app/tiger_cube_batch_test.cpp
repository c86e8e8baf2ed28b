// F01 then F02 in command-line batch mode: the macro leaves the wavelength cube with its
// own parameter file and spare (nothing else describes a file of another directory), the
// verification files and the QNH file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/parameter_file.h"
#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/lens_array_lamp.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

TEST(TigerCubeBatch, MacroWritesTheCubeWithItsParameterFile) {
    const LensSpectraImages im = MakeLensSpectra();
    const int lx = im.options.lx, ly = im.options.ly;
    BatchWork work(lx, ly, 1);
    WriteImageFile(work.File("cont.QN2"), lx, ly, im.continuum);
    WriteImageFile(work.File("lamp.QN2"), lx, ly, im.calibration);
    WriteImageFile(work.File("night.QN2"), lx, ly, im.observation);
    WriteAll(work.File("neon.txt"), NeonWavelengthList());
    std::filesystem::create_directories(work.File("out"));
    const std::string d = work.Dir();
    const std::string macro =
        "TIGER_POS fcont=" + d + "cont.QN2 fverif=" + d + "e.QN2 fpos=" + d + "pos.TXT fverif2=" + d +
        "s.QN2 felimin=" + d + "x.QN2 threshold=50 length=60 width=5 lmini=10 wmini=1 yc=0 xc=0 "
        "dxh=0 dyh=0 dxv=0 dyv=0 mode=0 geo=0 ;\n"
        "TIGER_CUBE fcalib=" + d + "lamp.QN2 fpos=" + d + "pos.TXT fwl=" + d + "neon.txt fverif=" + d +
        "verif.QN2 fin=" + d + "night.QN2 threshold=20 height=1 mode=0 degree=1 x1=0 x2=0 sigma=3 "
        "xc=0 yc=0 wlref=6562.78 mode_ref=0 space=1 angle=0 xl1=6400 xl2=6700 stepz=5 lens=15.2 n=0 "
        "fout=" + d + "out/cube.QN3 fadp=" + d + "out/cube.QNP fpytheas=" + d + "coef.QNH fverif2=" + d +
        "out/verif_calib.QN3 ;\n";
    ASSERT_EQ(work.RunMacro(macro), kBatchExitEndOfFile) << work.ErrorOutput();

    ParameterSet out;
    out.parameterFileName = work.File("out/cube.QNP");
    ASSERT_EQ(ReadParameterFile(out), 0);
    EXPECT_EQ(out.lx, lx);
    EXPECT_EQ(out.ly, ly);
    EXPECT_EQ(out.lz, 61);
    EXPECT_EQ(out.modefp, 2);
    EXPECT_EQ(out.xil, 305.0f);
    EXPECT_EQ(out.xlneb, 6562.78f);
    EXPECT_TRUE(std::filesystem::exists(work.File("out/cube.QNQ")));
    EXPECT_TRUE(std::filesystem::exists(work.File("verif.QN2")));
    // The cube and its verification cube open with that parameter file; the QNH holds
    // every spectrum's record.
    for (const char* cube : {"out/cube.QN3", "out/verif_calib.QN3"})
        EXPECT_GE(std::filesystem::file_size(work.File(cube)), std::uintmax_t{4} * lx * ly * 61) << cube;
    EXPECT_EQ(std::filesystem::file_size(work.File("coef.QNH")),
              32u + 4u * 5u + 4u * im.spectra.size() * 10u);
    // The working directory's own parameter file keeps the working dimensions.
    ParameterSet working;
    working.parameterFileName = work.File("obs.QNP");
    ASSERT_EQ(ReadParameterFile(working), 0);
    EXPECT_EQ(working.lx, lx);
    EXPECT_EQ(working.lz, 1);
}

}  // namespace
}  // namespace qnw::test
