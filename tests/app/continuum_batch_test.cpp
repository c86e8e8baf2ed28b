// SUBSTCONT with a QN1 profile in command-line batch mode, without the profile editor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"

namespace qnw::test {
namespace {

// Builds a cube whose spectra are whole multiples of one profile, adds a line of 90 to one channel
// on part of the field, and has the program subtract the continuum using that profile read from a
// text file. The output must then be zero everywhere except the line.
constexpr int kLx = 10, kLy = 8, kLz = 8;

TEST(ContinuumBatch, QnOneProfileSubtractedWithoutTheEditor) {
    BatchWork work(kLx, kLy, kLz);
    const float profile[kLz] = {4, 5, 7, 6, 5, 4, 4, 5};
    std::vector<float> cube;
    // The channel runs fastest, then x, then y. Pixels scale the profile by 1, 2 or 3, so a single
    // unscaled subtraction would leave residue.
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x)
            for (int k = 0; k < kLz; ++k) cube.push_back(float(1 + x % 3) * profile[k] + (k == 3 && x > 4 ? 90.0f : 0.0f));
    WriteCubeFile(work.File("in.QN3"), kLx, kLy, kLz, cube);
    WriteAll(work.File("z.QNZ"), "1 1 1 8\n");
    std::string qn1;
    for (int k = 0; k < kLz; ++k) {
        // Channels count from 1 in the file; int() loses nothing because the profile values are
        // whole.
        qn1 += std::to_string(k + 1) + ' ';
        qn1 += std::to_string(int(profile[k])) + '\n';
    }
    WriteAll(work.File("p.QN1"), qn1);
    const std::string d = work.Dir();
    ASSERT_EQ(work.RunMacro("SUBSTCONT fin=" + d + "in.QN3 fout=" + d + "out.QN3 fzones=" + d + "z.QNZ fbmp=" + d +
                            "Scont.BMP ftxt=" + d + "Scont.TXT mode_ref=0 mode_prof=1 fprof=" + d +
                            "p.QN1 pix=1 reject=1 mode=0 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    const std::string bytes = ReadAll(work.File("out.QN3"));
    // Guards the memcpy below from reading past a short file.
    ASSERT_GE(bytes.size(), sizeof(float) * cube.size());
    for (std::size_t i = 0; i < cube.size(); ++i) {
        float v = 0.0f;
        std::memcpy(&v, bytes.data() + i * sizeof v, sizeof v);
        // Undoes the fill order: i=43 gives k=3, x=5, where 3*6+90=108 must come out as 90.
        const int k = int(i % kLz), x = int(i / kLz) % kLx;
        ASSERT_NEAR(v, k == 3 && x > 4 ? 90.0f : 0.0f, 1e-3f) << i;
    }
    EXPECT_EQ(ReadAll(work.File("Scont.BMP")).substr(0, 2), "BM");
    EXPECT_EQ(ReadAll(work.File("Scont.TXT")).substr(0, 12), "0 32.000000\n");
}

}  // namespace
}  // namespace qnw::test
