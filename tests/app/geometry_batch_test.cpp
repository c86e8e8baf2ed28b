// B11 in command-line batch mode: one macro with a statement of each operation, run by QNwT1.
#include <gtest/gtest.h>

#include <string>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

// Concatenates the bytes of the floats in order, so an expected pixel run can be compared with a
// file's leading bytes, 4 per value.
std::string Values(std::initializer_list<float> values) {
    std::string bytes;
    for (float v : values) bytes += FloatBytes(v);
    return bytes;
}

TEST(GeometryBatch, MacroOfTheFourOperationsRunsToItsEnd) {
    BatchWork work(3, 3, 2);
    WriteImageFile(work.File("i.QN2"), 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The ramp runs 0 to 17 with the channel varying fastest, so the first row's spectra are
    // (0,1), (2,3) and (4,5).
    WriteCubeFile(work.File("c.QN3"), 3, 3, 2, Ramp(18), true);
    // Both lines pair points that differ by +1 in x and 0 in y, which describes a pure shift.
    WriteAll(work.File("pts.txt"), "1 1 2 1\n3 3 4 3\n");
    const std::string d = work.Dir();
    // A failing statement would end the batch with another code, so the outputs are read only
    // after all four have run.
    ASSERT_EQ(work.RunMacro(
                  "GEOMETRY oper=0 fin=" + d + "c.QN3 fout=" + d + "s.QN3 shiftX=0.000000 "
                  "shiftY=1.000000 shiftZ=1.000000 subst=-1            ;\n" +
                  "GEOMETRY oper=1 fin=" + d + "i.QN2 fout=" + d + "v.QN2 inversX=1 inversY=0 "
                  "inversZ=0 ;\n" +
                  "GEOMETRY oper=2 fin=" + d + "i.QN2 fout=" + d + "r.QN2 shiftX=0.000000 "
                  "shiftY=0.000000 shiftZ=0.000000 angle=180.000000 xc=2 yc=2 scale=1.000000 "
                  "subst=-1            ;\n" +
                  "GEOMETRY oper=3 fin=" + d + "i.QN2 fout=" + d + "p.QN2 fsuper=" + d +
                  "pts.txt subst=0             ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    // Down one row, and each spectrum turned one channel round.
    EXPECT_EQ(ReadAll(work.File("s.QN3")).substr(0, 48),
              Values({-1, -1, -1, -1, -1, -1, 1, 0, 3, 2, 5, 4}));
    // Each row is reversed while the rows keep their order: 1 2 3 becomes 3 2 1.
    EXPECT_EQ(ReadAll(work.File("v.QN2")).substr(0, 36), Values({3, 2, 1, 6, 5, 4, 9, 8, 7}));
    // A half turn about the central pixel (2,2) swaps (1,1) with (3,3); no pixel comes from
    // outside, so -1 never appears.
    EXPECT_EQ(ReadAll(work.File("r.QN2")).substr(0, 36), Values({9, 8, 7, 6, 5, 4, 3, 2, 1}));
    // The reference points lie one column further right.
    EXPECT_EQ(ReadAll(work.File("p.QN2")).substr(0, 36), Values({0, 1, 2, 0, 4, 5, 0, 7, 8}));
}

}  // namespace
}  // namespace qnw::test
