// G01 in command-line batch mode: the macro leaves the wavelength cube with its own
// parameter file and spare, the verification image and the verification text.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/parameter_file.h"
#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

// The test builds a lamp cube and a night cube from one model, a Gaussian along the columns times
// the Etalon response along the channels, and a coefficient file that describes the same geometry.
// One macro run turns them into a wavelength cube, whose parameters, sizes and verification text
// are then checked. The boxes, the dispersion of 0.5 column per angstrom and the expected text
// depend on each other and must change together.
constexpr int kLx = 80, kLy = 24, kLz = 24;
constexpr float kLines[2] = {6532.882f, 6598.953f};

// QNH values are little-endian floats.
void Put(std::string& bytes, float v) { bytes += FloatBytes(v, std::endian::native != std::endian::little); }

// Peaks at 1 where gap / lambda is a whole number. At 6562.78 that is channel 0 (order 793), and
// 24 channels scan one order. The response falls to half about one channel from the peak.
double Etalon(double lambda, int channel) {
    const double gap = 6562.78 * (793.0 + channel / 24.0);
    const double s = std::sin(M_PI * gap / lambda);
    return 1.0 / (1.0 + std::pow(24.0 / M_PI, 2.0) * s * s);
}

TEST(PytheasCubeBatch, MacroWritesTheCubeWithItsParameterFile) {
    BatchWork work(kLx, kLy, kLz);
    // Three lenses of 4 rows at 2 A per pixel, the two lamp lines 33 columns apart.
    const float boxes[3][2] = {{4, 2}, {10, 9}, {16, 16}};
    std::string qnh;
    // The order of the Put calls is the file's layout: eight values, the two lamp lines, then ten
    // values for each lens, 40 floats in all.
    for (float v : {3.0f, 0.0f, 40.0f, 12.0f, 1.0f, 1.0f, 2.0f, 6.0f}) Put(qnh, v);
    for (float w : kLines) Put(qnh, w);
    std::vector<float> calib(static_cast<std::size_t>(kLx) * kLy * kLz, 0.0f), night(calib.size(), 0.0f);
    for (const auto& b : boxes) {
        // Column of the first lamp line: 21.3 in the first lens, with the second line at about
        // 54.3, both inside its box from 4 to 64.
        const float p0 = b[0] + 17.3f;
        for (float v : {b[0], b[0] + 60, b[1], b[1] + 3, b[0] + 30, b[1] + 1.5f, p0, 0.0f, -6532.882f * 0.5f, 0.5f})
            Put(qnh, v);
        for (int y = static_cast<int>(b[1]); y <= static_cast<int>(b[1]) + 3; ++y)
            for (int x = 0; x < kLx; ++x)
                for (int c = 0; c < kLz; ++c) {
                    // The channel runs fastest, then x, then y: y = 2, x = 5, c = 3 gives (2 * 80
                    // + 5) * 24 + 3 = 3963.
                    const std::size_t at = (static_cast<std::size_t>(y) * kLx + x) * kLz + c;
                    for (float w : kLines)
                        calib[at] += static_cast<float>(100.0 * std::exp(-0.5 * std::pow((x - p0 - (w - kLines[0]) * 0.5) / 0.8, 2.0)) *
                                                        Etalon(w, c));
                    // A single line at the macro's wlref, placed by the same dispersion: 25.3
                    // columns right of p0.
                    night[at] = static_cast<float>(100.0 * std::exp(-0.5 * std::pow((x - p0 - (6583.45 - kLines[0]) * 0.5) / 0.8, 2.0)) *
                                                   Etalon(6583.45, c));
                }
    }
    WriteAll(work.File("coef.QNH"), qnh);
    WriteCubeFile(work.File("calib.QN3"), kLx, kLy, kLz, calib);
    WriteCubeFile(work.File("night.QN3"), kLx, kLy, kLz, night);
    std::filesystem::create_directories(work.File("out"));
    const std::string d = work.Dir();
    const std::string macro = "PYTHEAS_CUBE fcalib=" + d + "calib.QN3 fin=" + d +
                              "night.QN3 p_pf=793 lmbd_p=6562.780 lmbd_scanobj=6562.780 mode_order=0 integ=1 "
                              "xl1=6570.0000 xl2=6600.0000 stepz=0.1250 wlref=6583.450 fout=" + d +
                              "out/cube.QN3 fadp=" + d + "out/cube.QNP fpytheas=" + d + "coef.QNH fverif=" + d +
                              "out/PYTHEAS_zero_wl.QN2 fverif2=" + d + "out/PYTHEAS_zero_wl.TXT ;\n";
    ASSERT_EQ(work.RunMacro(macro), kBatchExitEndOfFile) << work.ErrorOutput();

    ParameterSet out;
    out.parameterFileName = work.File("out/cube.QNP");
    ASSERT_EQ(ReadParameterFile(out), 0);
    EXPECT_EQ(out.lx, kLx);
    EXPECT_EQ(out.ly, kLy);
    // From 6570 to 6600 in steps of 0.125 is 240 steps, and both ends count.
    EXPECT_EQ(out.lz, 241);
    EXPECT_EQ(out.modefp, 2);
    EXPECT_FLOAT_EQ(out.xlneb, 6583.45f);
    EXPECT_TRUE(std::filesystem::exists(work.File("out/cube.QNQ")));
    // Four bytes a float, 1,850,880 bytes; a longer file also passes.
    EXPECT_GE(std::filesystem::file_size(work.File("out/cube.QN3")), std::uintmax_t{4} * kLx * kLy * 241);
    EXPECT_GE(std::filesystem::file_size(work.File("out/PYTHEAS_zero_wl.QN2")), std::uintmax_t{4} * kLx * kLy);
    // Box corners appear counted from one: 4, 2, 64, 5 becomes 5 3 65 6. Etalon peaks for the
    // first lamp line near c = 8.86, or 9.86 counted from one, close to the expected 9.863.
    EXPECT_EQ(ReadAll(work.File("out/PYTHEAS_zero_wl.TXT")),
              "Zero wavelength verification file :\n(numlens, ix1+1, iy1, ix2, iy2, channel)"
              "\n1 5 3 65 6 9.863\n2 11 10 71 13 9.863\n3 17 17 77 20 9.863");
    ParameterSet working;
    working.parameterFileName = work.File("obs.QNP");
    ASSERT_EQ(ReadParameterFile(working), 0);
    // The working set must keep its 24 channels and not take over the 241 of the new cube.
    EXPECT_EQ(working.lz, kLz);
}

}  // namespace
}  // namespace qnw::test
