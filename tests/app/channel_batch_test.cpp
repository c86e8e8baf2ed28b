// B01-B04 in command-line batch mode: one macro with the four statements, run by QNwT1.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

TEST(ChannelBatch, MacroOfTheFourStatementsRunsToItsEnd) {
    BatchWork work(2, 2, 3);
    WriteCubeFile(work.File("c.QN3"), 2, 2, 3, Ramp(12), true);
    const std::string d = work.Dir();
    ASSERT_EQ(work.RunMacro("SUM3D2D fin=" + d + "c.QN3 fout=" + d + "s.QN2 first=3 last=1 ;\n" +
                            "EXTRACT3D2D fin=" + d + "c.QN3 fout=" + d + "e.QN2 chnl=2 ;\n" +
                            "INSERT2D3D fin=" + d + "s.QN2 fout=" + d + "c.QN3 chnl=2 ;\n" +
                            "MINMAX fin=" + d + "c.QN3 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    // Sums of channels 3 and 1 at each pixel of the ramp: 0+2, 3+5, 6+8, 9+11.
    EXPECT_EQ(ReadAll(work.File("s.QN2")).substr(0, 16),
              FloatBytes(2) + FloatBytes(8) + FloatBytes(14) + FloatBytes(20));
    EXPECT_EQ(ReadAll(work.File("e.QN2")).substr(0, 16),
              FloatBytes(1) + FloatBytes(4) + FloatBytes(7) + FloatBytes(10));
    // The cube (of the other byte order) got the sums in its channel 2.
    EXPECT_EQ(ReadAll(work.File("c.QN3")).substr(0, 24),
              FloatBytes(0, true) + FloatBytes(2, true) + FloatBytes(2, true) + FloatBytes(3, true) +
                  FloatBytes(8, true) + FloatBytes(5, true));
    const std::string qnl = ReadAll(work.File("obs.QNL"));
    EXPECT_NE(qnl.find("Maxi:               20  (i=2 j=2 k=2)"), std::string::npos) << qnl;
}

}  // namespace
}  // namespace qnw::test
