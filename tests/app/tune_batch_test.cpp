// H04 in command-line batch mode: one statement with a single file and fourteen NONE, one
// with fifteen FITS images, run by QNwT1 from one macro.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/exposure_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

constexpr int kLx = 40, kLy = 6;

// A vertical line on column 20 whose full width at half maximum is `fwhm` pixels.
std::vector<float> Line(double fwhm) {
    std::vector<float> v(kLx * kLy);
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x)
            v[std::size_t(y * kLx + x)] = static_cast<float>(
                std::round(300.0 * std::exp(-4.0 * std::log(2.0) * (x - 20) * (x - 20) / (fwhm * fwhm))));
    return v;
}

TEST(TuneBatch, OneFileAndFifteenFitsImagesAreMeasured) {
    BatchWork work(kLx, kLy, 2);
    const std::string d = work.Dir();
    WriteImageFile(work.File("one.QN2"), kLx, kLy, Line(2.0));
    std::string fifteen;
    for (int k = 0; k < 15; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "SCAN01%2.2d.FITS", k + 1);
        WriteAll(work.File(name), FitsImageBytes(k % 2 ? 32 : -32, kLx, kLy, Line(2.0 + 0.5 * std::abs(k - 6))));
        fifteen += " f" + std::to_string(k + 1) + "=" + d + name;
    }
    std::string none;
    for (int k = 2; k <= 15; ++k) none += " f" + std::to_string(k) + "=NONE";
    ASSERT_EQ(work.RunMacro("TUNE_INSTR format=3 mode=0 line1=1 line2=6 col1=1 col2=40 f1=" + d +
                            "one.QN2" + none + " ;\n" +
                            "TUNE_INSTR format=4 mode=2 line1=1 line2=6 col1=15 col2=25" +
                            fifteen + " ;\n" +
                            "TUNE_INSTR format=4 mode=0 line1=2 line2=5 col1=1 col2=40" +
                            fifteen + " ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    const std::string qnl = ReadAll(work.File("obs.QNL"));
    // The FITS #01 is 5 pixels wide: this is the single QN2 file's measure.
    EXPECT_NE(qnl.find("reading file one.QN2"), std::string::npos) << qnl;
    EXPECT_NE(qnl.find("measure #01 = 2.00"), std::string::npos);
    EXPECT_NE(qnl.find("reading file SCAN0115.FITS"), std::string::npos);
    EXPECT_NE(qnl.find("measure #07 = 2.00"), std::string::npos);
    EXPECT_NE(qnl.find("Look to the display control window for the results."), std::string::npos);
}

}  // namespace
}  // namespace qnw::test
