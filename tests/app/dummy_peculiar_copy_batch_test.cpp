// H03, H05 and H13 in command-line batch mode: one macro run by QNwT1, so the three bodies are
// registered on the batch path too.
#include <gtest/gtest.h>

#include <string>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

TEST(DummyPeculiarCopyBatch, MacroOfTheThreeStatementsRunsToItsEnd) {
    BatchWork work(1, 1, 4);
    WriteCubeFile(work.File("ref.QN3"), 1, 1, 4, {1, 2, 3, 4}, false, "reference");
    const std::string d = work.Dir();
    ASSERT_EQ(work.RunMacro("FILL_DUMMY fout=" + d + "d.QN3 nbdim=3 value=2.5           ;\n" +
                            "PECULIAR_CORR fin=" + d + "ref.QN3 fout=" + d + "p.QN3 oper=0 ;\n" +
                            "COPYPAR fin=" + d + "ref.QN3 fout=" + d + "d.QN3 oper=2 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    const std::string dummy = ReadAll(work.File("d.QN3"));
    ASSERT_EQ(dummy.size(), 16u + 256u);
    EXPECT_EQ(dummy.substr(0, 16), FloatBytes(2.5f) + FloatBytes(2.5f) + FloatBytes(2.5f) +
                                       FloatBytes(2.5f));
    EXPECT_EQ(dummy.substr(16 + 128, 9), "reference");
    // h = 2: channels 2 and 3 take 3 and 4, channel 4 the mean of 1 and 4.
    EXPECT_EQ(ReadAll(work.File("p.QN3")).substr(0, 16),
              FloatBytes(1) + FloatBytes(3) + FloatBytes(4) + FloatBytes(2.5f));
}

}  // namespace
}  // namespace qnw::test
