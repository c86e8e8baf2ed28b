// E02 in command-line batch mode: the body is registered on the batch path and corrects a
// cube from its reference.
#include <gtest/gtest.h>

#include <string>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

TEST(HighFluxBatch, MacroCorrectsACubeFromItsReference) {
    BatchWork work(2, 1, 2);
    WriteImageFile(work.File("ref.QN2"), 2, 1, {3, 1});
    WriteCubeFile(work.File("in.QN3"), 2, 1, 2, {3, 6, 1, 2});
    const std::string d = work.Dir();
    ASSERT_EQ(work.RunMacro("SPEC_HIGH_FLUX fref=" + d + "ref.QN2 fin=" + d + "in.QN3 fout=" + d +
                            "out.QN3 nbdim=3 ls=2 min=0.00000 max=1.00000 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    // Factors 1.5 and 0.5.
    EXPECT_EQ(ReadAll(work.File("out.QN3")).substr(0, 16),
              FloatBytes(2) + FloatBytes(4) + FloatBytes(2) + FloatBytes(4));
}

}  // namespace
}  // namespace qnw::test
