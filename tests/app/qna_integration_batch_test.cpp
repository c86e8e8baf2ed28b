// E01's integration in command-line batch mode: the macro run by QNwT1 integrates a
// generated observation into the photon counts the generator wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/photon_observation.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

TEST(QnaIntegrationBatch, MacroIntegratesTheChosenFiles) {
    BatchWork work(32, 32, 4);
    std::filesystem::create_directories(work.File("obs"));
    PhotonObservationPlan plan;
    plan.framesPerFile = 50;
    const PhotonObservation obs = GeneratePhotonObservation(work.File("obs"), plan);
    // Every box selected but channel 3 of cycle 2.
    WriteAll(work.File("qnw_temp_1.tmp"), "4\n2\n1\n1\n1\n1\n1\n1\n-1\n1\n");
    ASSERT_EQ(work.RunMacro("INTEGR_QNA fin=" + obs.logPath + " fout=sum.QN3 ftmp=qnw_temp_1.tmp "
                            "norm=0 reman=0 rempix=0 parasit=0 sigma_parasit=5 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();

    PhotonObservation cycleOne = obs;
    std::erase_if(cycleOne.files, [](const GeneratedQnaFile& g) { return g.cycle != 1; });
    std::string want;
    for (std::size_t p = 0; p < 32 * 32; ++p)
        for (int ch = 1; ch <= 4; ++ch)
            want += FloatBytes(static_cast<float>((ch == 3 ? cycleOne : obs).Counts(ch)[p]));
    EXPECT_EQ(ReadAll(work.File("sum.QN3")).substr(0, want.size()), want);
}

}  // namespace
}  // namespace qnw::test
