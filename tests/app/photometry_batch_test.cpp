// The photometry tasks in command-line batch mode: QNX files and control bitmaps written
// by QNwT1 running a macro, then applied to the cube by the channel correction.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"

namespace qnw::test {
namespace {

constexpr int kLx = 12, kLy = 10, kLz = 8;

// A sky line whose channel moves with the pixel's phase (x / 2).
void WriteSky(const BatchWork& work) {
    std::vector<float> cube, phase;
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x) {
            phase.push_back(0.5f * static_cast<float>(x));
            for (int k = 0; k < kLz; ++k) {
                const double d = std::remainder(k - 2.0 - 0.5 * x, static_cast<double>(kLz));
                cube.push_back(static_cast<float>(100.0 + 500.0 * std::exp(-d * d / 2.0)));
            }
        }
    WriteCubeFile(work.File("raw.QN3"), kLx, kLy, kLz, cube);
    WriteImageFile(work.File("Phas_prb.QN2"), kLx, kLy, phase);
    WriteAll(work.File("sky.QNZ"), "1 1 12 10\r\n");
}

int Lines(const std::string& text) {
    int n = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
    return n;
}

// A working directory holding the sky cube, its phase map and the zone file.
class PhotometryBatch : public ::testing::Test {
protected:
    void SetUp() override { WriteSky(work); }

    BatchWork work{kLx, kLy, kLz};
    const std::string d = work.Dir();
};

TEST_F(PhotometryBatch, CorrelOHThenTheChannelCorrection) {
    ASSERT_EQ(work.RunMacro("CORREL_OH fin=" + d + "raw.QN3 ph_prb=" + d + "Phas_prb.QN2 fzones=" + d +
                            "sky.QNZ fphotom=" + d + "coh.QNX mode_ref=0 control_bmp=1 bkgd=0.15       "
                            "high=0.9        beam=3 phase_corr=0 ;\n"
                            "PHOTOM_CHNL fin=" + d + "raw.QN3 fout=" + d + "coh.QN3 fphotom=" + d + "coh.QNX ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_EQ(Lines(ReadAll(work.File("coh.QNX"))), kLz);
    EXPECT_EQ(ReadAll(work.File("COH_0000.BMP")).substr(0, 2), "BM");
    EXPECT_EQ(ReadAll(work.File("COH_0008.BMP")).substr(0, 2), "BM");
    EXPECT_EQ(ReadAll(work.File("coh.QN3")).size(), ReadAll(work.File("raw.QN3")).size());
}

TEST_F(PhotometryBatch, RoughPhotomThenTheChannelCorrection) {
    ASSERT_EQ(work.RunMacro("ROUGH_PHOTOM fin=" + d + "raw.QN3 fzones=" + d + "sky.QNZ fphotom=" + d +
                            "rough.QNX mode_ref=0 fbmp=" + d + "rough.BMP bkgd=0          "
                            "min=-3.1E+38   max=3.1E+38    ;\n"
                            "PHOTOM_CHNL fin=" + d + "raw.QN3 fout=" + d + "rough.QN3 fphotom=" + d + "rough.QNX ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_EQ(Lines(ReadAll(work.File("rough.QNX"))), kLz);
    EXPECT_EQ(ReadAll(work.File("rough.BMP")).substr(0, 2), "BM");
    EXPECT_EQ(ReadAll(work.File("rough.QN3")).size(), ReadAll(work.File("raw.QN3")).size());
}

}  // namespace
}  // namespace qnw::test
