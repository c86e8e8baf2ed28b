// The photometry tasks in command-line batch mode: QNX files and control bitmaps written
// by QNwT1 running a macro, then applied to the cube by the channel correction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"

namespace qnw::test {
namespace {

constexpr int kLx = 12, kLy = 10, kLz = 8;
constexpr std::size_t kValues = std::size_t(kLx) * kLy * kLz;

// The channels' responses, which the corrections must undo.
double Response(int k) { return 1.0 + 0.1 * std::sin(2.0 * M_PI * k / kLz); }

// A sky line whose channel moves with the pixel's phase (x / 2), seen through the responses.
std::vector<float> Sky() {
    std::vector<float> cube;
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x)
            for (int k = 0; k < kLz; ++k) {
                const double d = std::remainder(k - 2.0 - 0.5 * x, static_cast<double>(kLz));
                cube.push_back(static_cast<float>(Response(k) * (100.0 + 500.0 * std::exp(-d * d / 2.0))));
            }
    return cube;
}

void WriteSky(const BatchWork& work) {
    std::vector<float> phase;
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x) phase.push_back(0.5f * static_cast<float>(x));
    WriteCubeFile(work.File("raw.QN3"), kLx, kLy, kLz, Sky());
    WriteImageFile(work.File("Phas_prb.QN2"), kLx, kLy, phase);
    WriteAll(work.File("sky.QNZ"), "1 1 12 10\r\n");
}

int Lines(const std::string& text) {
    int n = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
    return n;
}

// The A and B columns of a QNX file, a line a channel.
void ReadQnx(const std::string& text, std::vector<double>& a, std::vector<double>& b) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        double va = 0, vb = 0;
        if (std::sscanf(line.c_str(), "%lf %lf", &va, &vb) != 2) continue;
        a.push_back(va);
        b.push_back(vb);
    }
}

// The values of a current-format cube, in file order.
std::vector<float> CubeValues(const std::string& path) {
    const std::string bytes = ReadAll(path);
    std::vector<float> v(kValues);
    if (bytes.size() < kValues * sizeof(float)) return {};
    std::memcpy(v.data(), bytes.data(), kValues * sizeof(float));
    return v;
}

// The channel correction applied the file's lines: New = A x Old + B, channel by channel.
void ExpectCorrected(const std::vector<float>& corrected, const std::vector<double>& a,
                     const std::vector<double>& b) {
    const std::vector<float> raw = Sky();
    ASSERT_EQ(corrected.size(), raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::size_t k = i % kLz;
        const double want = a[k] * raw[i] + b[k];
        ASSERT_NEAR(corrected[i], want, 1e-5 * std::fabs(want) + 1e-4) << "value " << i;
    }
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
    const std::string qnx = ReadAll(work.File("coh.QNX"));
    EXPECT_EQ(Lines(qnx), kLz);
    std::vector<double> a, b;
    ReadQnx(qnx, a, b);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(kLz)) << qnx;
    for (int k = 0; k < kLz; ++k) {
        EXPECT_NE(qnx.find("!channel #" + std::to_string(k + 1) + " : A and B for Y=AX+B\r\n"), std::string::npos)
            << qnx;
        EXPECT_TRUE(a[std::size_t(k)] > 0.5 && a[std::size_t(k)] < 2.0) << k << "\n" << qnx;
    }
    EXPECT_EQ(ReadAll(work.File("COH_0000.BMP")).substr(0, 2), "BM");
    EXPECT_EQ(ReadAll(work.File("COH_0008.BMP")).substr(0, 2), "BM");
    ExpectCorrected(CubeValues(work.File("coh.QN3")), a, b);
}

TEST_F(PhotometryBatch, RoughPhotomThenTheChannelCorrection) {
    ASSERT_EQ(work.RunMacro("ROUGH_PHOTOM fin=" + d + "raw.QN3 fzones=" + d + "sky.QNZ fphotom=" + d +
                            "rough.QNX mode_ref=0 fbmp=" + d + "rough.BMP bkgd=0          "
                            "min=-3.1E+38   max=3.1E+38    ;\n"
                            "PHOTOM_CHNL fin=" + d + "raw.QN3 fout=" + d + "rough.QN3 fphotom=" + d + "rough.QNX ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    const std::string qnx = ReadAll(work.File("rough.QNX"));
    EXPECT_EQ(Lines(qnx), kLz);
    std::vector<double> a, b;
    ReadQnx(qnx, a, b);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(kLz)) << qnx;
    // Each channel brought down to the weakest sum of the zone (the whole image).
    std::vector<double> sums(kLz, 0.0);
    const std::vector<float> raw = Sky();
    for (std::size_t i = 0; i < raw.size(); ++i) sums[i % kLz] += raw[i];
    const double weakest = *std::min_element(sums.begin(), sums.end());
    for (int k = 0; k < kLz; ++k) {
        EXPECT_NEAR(a[std::size_t(k)], weakest / sums[std::size_t(k)], 2e-6) << k;
        EXPECT_EQ(b[std::size_t(k)], 0.0) << k;
    }
    EXPECT_EQ(ReadAll(work.File("rough.BMP")).substr(0, 2), "BM");
    ExpectCorrected(CubeValues(work.File("rough.QN3")), a, b);
}

}  // namespace
}  // namespace qnw::test
