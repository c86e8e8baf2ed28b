// SEEING on two generated cubes and MIX_SEEING of the two seeing files, in command-line
// batch mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"

namespace qnw::test {
namespace {

constexpr int kLx = 32, kLy = 32, kLz = 3;

// A star of FWHM 4 at (15 + shift, 15) on a flat background, in every channel.
std::vector<float> StarCube(float shift) {
    std::vector<float> cube;
    const double sigma = 4.0 / 2.3548200450309493;
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x)
            for (int k = 0; k < kLz; ++k) {
                const double ex = x - 15.0 - shift - 0.5 * k, ey = y - 15.0;
                cube.push_back(float(5.0 + 500.0 * std::exp(-(ex * ex + ey * ey) / (2 * sigma * sigma))));
            }
    return cube;
}

TEST(SeeingBatch, TwoMeasuresMerged) {
    BatchWork work(kLx, kLy, kLz);
    WriteCubeFile(work.File("a.QN3"), kLx, kLy, kLz, StarCube(1.0f));
    WriteCubeFile(work.File("b.QN3"), kLx, kLy, kLz, StarCube(-1.0f));
    const std::string d = work.Dir();
    ASSERT_EQ(work.RunMacro("SEEING fin=" + d + "a.QN3 fseeing=" + d + "a.QNS fbmp=" + d +
                            "a.BMP xc=16 yc=16 box=21 ;\n"
                            "SEEING fin=" + d + "b.QN3 fseeing=" + d + "b.QNS fbmp=" + d +
                            "b.BMP xc=16 yc=16 box=21 ;\n"
                            "MIX_SEEING f1=" + d + "a.QNS fact1=1.000000 f2=" + d +
                            "b.QNS fact2=1.000000 fseeing=" + d + "m.QNS fbmp=" + d + "m.BMP ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    // The shifts +1 and -1 cancel: the merged file keeps the channels' common drift.
    const std::string merged = ReadAll(work.File("m.QNS"));
    float dx[kLz] = {}, dy = 0, seeing = 0;
    int channel = 0;
    std::size_t at = 0;
    for (int k = 0; k < kLz; ++k) {
        ASSERT_EQ(std::sscanf(merged.c_str() + at, "%f %f %f %d", &dx[k], &dy, &seeing, &channel), 4)
            << merged;
        EXPECT_EQ(channel, k + 1);
        EXPECT_NEAR(dx[k], -0.5f * k, 0.02f) << k;
        EXPECT_NEAR(seeing, 4.0f, 0.8f) << k;  // pixel counting on a small star
        at = merged.find("\r\n", at) + 2;
    }
    EXPECT_EQ(merged.substr(at), "DADEVu seeing file : dx, dy, seeing, channel#");
    EXPECT_EQ(ReadAll(work.File("m.BMP")).substr(0, 2), "BM");
}

// Both measures merged, and the cube moved by the merged displacements: its star ends at
// the box centre, 15 + the common drift of channel 0 (0).
TEST(SeeingBatch, MeasureMergeAndCorrect) {
    BatchWork work(kLx, kLy, kLz);
    WriteCubeFile(work.File("a.QN3"), kLx, kLy, kLz, StarCube(0.0f));
    WriteImageFile(work.File("ph.QN2"), kLx, kLy, std::vector<float>(kLx * kLy, 0.0f));
    const std::string d = work.Dir();
    ASSERT_EQ(work.RunMacro("SEEING fin=" + d + "a.QN3 fseeing=" + d + "a.QNS fbmp=" + d +
                            "a.BMP xc=16 yc=16 box=21 ;\n"
                            "MIX_SEEING f1=" + d + "a.QNS fact1=1.000000 fseeing=" + d + "m.QNS fbmp=" + d +
                            "m.BMP ;\n"
                            "CORRECT_SEEING fin=" + d + "a.QN3 fout=" + d + "c.QN3 fseeing=" + d +
                            "m.QNS ph_prb=" + d + "ph.QN2 oper=2 seeing_max=1000          interp=1 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    const std::string bytes = ReadAll(work.File("c.QN3"));
    ASSERT_GE(bytes.size(), sizeof(float) * kLx * kLy * kLz);
    const std::vector<float> centred = StarCube(0.0f);
    auto value = [&](int x, int y, int k) {
        float v = 0.0f;
        std::memcpy(&v, bytes.data() + std::size_t((y * kLx + x) * kLz + k) * sizeof v, sizeof v);
        return v;
    };
    // Channel k's star was 0.5 k to the right: moved back onto channel 0's.
    for (int k = 0; k < kLz; ++k)
        for (int x = 13; x <= 17; ++x)
            EXPECT_NEAR(value(x, 15, k), centred[std::size_t((15 * kLx + x) * kLz)], 0.05f * centred[std::size_t((15 * kLx + 15) * kLz)])
                << x << "," << k;
}

}  // namespace
}  // namespace qnw::test
