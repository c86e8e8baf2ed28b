// F01 in command-line batch mode: the macro run by QNwT1 writes the same positions file
// as the dialog's statement in the workbench.
#include <gtest/gtest.h>

#include <string>

#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/lens_array_images.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

TEST(TigerBatch, MacroFindsEveryLensOfTheArray) {
    const LensArrayImage im = MakeLensArrayImage();
    BatchWork work(im.lx, im.ly, 1);
    WriteImageFile(work.File("cont.QN2"), im.lx, im.ly, im.values);
    WriteAll(work.File("TIGER_pos.TXT"), "an older file\n");
    const std::string d = work.Dir();
    ASSERT_EQ(work.RunMacro("TIGER_POS fcont=" + d + "cont.QN2 fverif=" + d + "v.QN2 fpos=" + d +
                            "TIGER_pos.TXT fverif2=" + d + "v2.QN2 felimin=" + d + "e.QN2" +
                            LensArrayExtractionKeys(im) + " ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_EQ(ReadAll(work.File("TIGER_pos.TXT")), LensArrayPositions(im));
}

}  // namespace
}  // namespace qnw::test
