// CONVOLZ, DECONVOLZ and 2D_ENHANCE in command-line batch mode: one macro, run by QNwT1.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

// Runs three statements in one macro on small synthetic data and checks that the macro reaches its
// end and each output file exists. The deconvolution reads the cube the convolution has just
// written, with the original cube as reference, so their order matters.
TEST(ConvolutionBatch, MacroOfTheConvolutionsAndTheEnhancementRunsToItsEnd) {
    BatchWork work(8, 8, 16);
    std::vector<float> cube(8 * 8 * 16, 1.0f), image(64, 5.0f);
    // Every spectrum is flat at 1 with a 9 in its seventh channel.
    for (int p = 0; p < 64; ++p) cube[static_cast<std::size_t>(p * 16 + 6)] = 9.0f;
    // Index 3*8+3 is pixel (4,4) counted from 1, matching x0=4 y0=4; the surrounding level of 5
    // matches bkgd=5.
    image[3 * 8 + 3] = 105.0f, image[3 * 8 + 4] = 55.0f, image[4 * 8 + 3] = 55.0f;
    WriteCubeFile(work.File("c.QN3"), 8, 8, 16, cube);
    WriteImageFile(work.File("i.QN2"), 8, 8, image);
    const std::string d = work.Dir();
    ASSERT_EQ(work.RunMacro("CONVOLZ fin=" + d + "c.QN3 fout=" + d + "cz.QN3 mode=0 gauss=2 ;\n" +
                            "DECONVOLZ fin=" + d + "cz.QN3 fout=" + d + "dz.QN3 mode=1 fref=" + d +
                            "c.QN3 center=0 ;\n" +
                            "2D_ENHANCE fin=" + d + "i.QN2 fout=" + d + "e.QN2 x1=2 y1=2 x2=6 y2=6 "
                            "x0=4 y0=4 bkgd=5 sigma=1.5 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    for (const char* out : {"cz.QN3", "dz.QN3", "e.QN2"})
        EXPECT_TRUE(std::filesystem::exists(work.File(out))) << out;
}

}  // namespace
}  // namespace qnw::test
