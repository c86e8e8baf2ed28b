// SUBSTRACT_OH in command-line batch mode: three passes, and a profile from a QN1 file,
// without any window.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

constexpr int kLx = 12, kLy = 10, kLz = 8;

TEST(NightSkyBatch, ThreePassesAndAProfileLeaveNoTemporaryCube) {
    BatchWork work(kLx, kLy, kLz);
    const std::vector<float> sky = {0, 5, 40, 300, 40, 5, 0, 0};
    std::vector<float> cube;
    // The channels of one pixel lie together, so appending the 8-value spectrum 120 times fills
    // the cube.
    for (int i = 0; i < kLx * kLy; ++i) cube.insert(cube.end(), sky.begin(), sky.end());
    WriteCubeFile(work.File("in.QN3"), kLx, kLy, kLz, cube);
    WriteAll(work.File("z.QNZ"), "1 1 3 10\r\n");
    std::string profile;  // twice the sky, as the profile editor writes it
    for (int k = 0; k < kLz; ++k) {
        profile += std::to_string(k + 1) + ' ';
        profile += std::to_string(2.0f * sky[static_cast<std::size_t>(k)]) + '\n';
    }
    WriteAll(work.File("p.QN1"), profile);

    const std::string d = work.Dir();
    const std::string common = " fzones=" + d + "z.QNZ fbmp=" + d + "OH.BMP ftxt=" + d +
                               "OH.TXT mode_ref=0 mode_cont=0";
    // The factor 0.5 undoes the doubled profile: in channel 4, 0.5 * 600 = 300, the sky value
    // itself. The first statement ends on a factor of 1.0.
    ASSERT_EQ(work.RunMacro("SUBSTRACT_OH fin=" + d + "in.QN3 fout=" + d + "a.QN3" + common +
                            " nbpass=3 fact1=0.7 fact2=0.9 fact3=1.0 mode_prof=0 ;\n"
                            "SUBSTRACT_OH fin=" + d + "in.QN3 fout=" + d + "b.QN3" + common +
                            " nbpass=1 fact1=0.5 mode_prof=1 fprof=" + d + "p.QN1 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    for (const char* name : {"a.QN3", "b.QN3"}) {
        const std::string bytes = ReadAll(work.File(name));
        // Keeps the copies below inside the buffer: 960 floats, 3840 bytes. The file may be
        // longer.
        ASSERT_GE(bytes.size(), sizeof(float) * kLx * kLy * kLz) << name;
        for (std::size_t i = 0; i < static_cast<std::size_t>(kLx * kLy * kLz); ++i) {
            float v = 0.0f;
            std::memcpy(&v, bytes.data() + i * sizeof v, sizeof v);
            ASSERT_NEAR(v, 0.0f, 1e-3f) << name << " " << i;
        }
    }
    // Looks at names only, and not inside subdirectories.
    for (const auto& entry : std::filesystem::directory_iterator(work.File("")))
        EXPECT_EQ(entry.path().filename().string().find("scratch"), std::string::npos) << entry.path();
    EXPECT_TRUE(std::filesystem::exists(work.File("OH.BMP")));
}

}  // namespace
}  // namespace qnw::test
