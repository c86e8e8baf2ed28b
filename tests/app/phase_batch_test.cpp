// PHASE in command-line batch mode: a macro of one statement run by QNwT1 on a generated
// calibration cube.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/file_table.h"
#include "common/parameter_file.h"
#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

// Runs one PHASE macro on a synthetic cube whose phases can be computed independently, then checks
// what the run left in the working directory. The parameter file and the cube must be written
// before the macro runs, since every later check reads files from that same directory. The checks
// cover image sizes, one phase value, the step history and the untouched parameter file.
constexpr int kLx = 40, kLy = 32, kLz = 24;

TEST(PhaseBatch, MacroWritesTheFourImagesAndBooksEveryStep) {
    BatchWork work(kLx, kLy, kLz);
    ParameterSet set;
    set.lx = kLx, set.ly = kLy, set.lz = kLz;
    set.p = 609;
    set.xl1 = 6554.0f;
    // Kept in memory so that the file can be compared byte for byte after the run.
    const std::string qnp = FormatParameterFile(set);
    WriteAll(work.File("obs.QNP"), qnp);

    FabryPerotScene scene;
    scene.lx = kLx, scene.ly = kLy, scene.lz = kLz;
    scene.rings = {20.3f, 15.6f, 5.0f, 0.04f};
    scene.lines.push_back({});
    WriteCubeFile(work.File("cal.QN3"), kLx, kLy, kLz, scene.Cube());

    // Joined directly to the file names below, so it has to end with a separator.
    const std::string d = work.Dir();
    ASSERT_EQ(work.RunMacro("PHASE fin=" + d + "cal.QN3 ph_bru=" + d + "bru.QN2 ph_prb=" + d +
                            "prb.QN2 cal_rv=" + d + "rv.QN2 cal_sum=" + d +
                            "sum.QN2 xl1=6554.0 xc=21 yc=17 ellipt=1 center=0 p_pf=609 "
                            "lmbd_p=6562.78 lmbd_cal=6598.95 lmbd_scancal=6598.95 "
                            "lmbd_obj=6562.78 lmbd_scanobj=6562.78 minangle=0 maxangle=360 "
                            "minradius=0 maxradius=99999 elliptCCD=0 algorithm=1 chg_chnls=2 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();

    for (const char* name : {"bru.QN2", "prb.QN2", "rv.QN2", "sum.QN2"}) {
        // A fresh table and header per image, so values from the previous one cannot satisfy the
        // checks.
        TFileTable t;
        ImageHeader h;
        EXPECT_EQ(KxeGet2DParameters(t, kCurrentFormat, work.File(name), h), 0) << name;
        EXPECT_EQ(h.lx, kLx) << name;
        EXPECT_EQ(h.ly, kLy) << name;
    }
    // The rough phase of the first pixel, and the calibration channels' sum.
    float first = 0.0f;
    const std::string rough = ReadAll(work.File("bru.QN2"));
    std::memcpy(&first, rough.data(), sizeof first);
    // Phases wrap at kLz = 24: 23.998 and 0.003 are 0.005 apart, not 23.995.
    EXPECT_LT(CyclicDistance(first, scene.rings.WrappedPhase(0, 0, kLz), kLz), 0.01f);

    const std::string history = ReadAll(work.File("obs.QNL"));
    // The " : " after the number keeps step 1 from matching a step 10.
    for (int step = 1; step <= 8; ++step)
        EXPECT_NE(history.find("Beginning step " + std::to_string(step) + " : "), std::string::npos)
            << step << "\n" << history;
    EXPECT_NE(history.find("Correct end"), std::string::npos) << history;
    // In batch mode the centre stays in the session's parameter set: no file changes.
    EXPECT_EQ(ReadAll(work.File("obs.QNP")), qnp);
}

}  // namespace
}  // namespace qnw::test
