// A macro of PHASE as its dialog writes it, then OLDPHASE, run by QNwT1 in command-line
// batch mode; the old-format phase is read back through the data-file library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/file_table.h"
#include "common/parameter_file.h"
#include "fabryperot/old_phase_ops.h"
#include "fabryperot/phase_dialog_model.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/task_data_files.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/fabry_perot_generator.h"

namespace qnw::test {
namespace {

constexpr int kLx = 40, kLy = 32, kLz = 24;

// Opens the file in slot 0 of its own table and copies it row by row into a row-major vector. The
// checks don't stop the function, so after a failed open or read the caller still gets a full-size
// vector, with zeros where nothing was read.
std::vector<float> ReadImageBack(const ParameterSet& set, const std::string& path) {
    TFileTable table;
    int kind = 0;
    std::string shown, text;
    std::vector<float> values(static_cast<std::size_t>(kLx * kLy));
    EXPECT_EQ(OpenDataFile(table, set, 0, path, kind, shown, text), 0) << path << " " << text;
    EXPECT_EQ(kind, 2) << path;
    // Row y fills kLx elements from y * kLx on: row 2 goes to elements 80 to 119.
    for (int y = 0; y < kLy; ++y)
        EXPECT_EQ(KxeRead2D(table, 0, y, kLx,
                            std::span<float>(values).subspan(static_cast<std::size_t>(y * kLx), kLx), true),
                  0);
    KxeCloseAll(table);
    return values;
}

TEST(OldPhaseBatch, DialogsPhaseStatementThenTheOldPhase) {
    BatchWork work(kLx, kLy, kLz);
    ParameterSet set;
    set.lx = kLx, set.ly = kLy, set.lz = kLz;
    set.p = 609;
    set.xl1 = 6554.0f;
    set.xleta = set.xlbeta = 6598.95f;
    // The same set goes into the parameter file, the dialog's values and the reading back, so all
    // three agree on the sizes.
    WriteAll(work.File("obs.QNP"), FormatParameterFile(set));

    FabryPerotScene scene;
    scene.lx = kLx, scene.ly = kLy, scene.lz = kLz;
    scene.rings = {20.3f, 15.6f, 5.0f, 0.04f};
    scene.lines.push_back({});
    WriteCubeFile(work.File("cal.QN3"), kLx, kLy, kLz, scene.Cube());

    const std::string d = work.Dir();
    PhaseValues phase;
    phase.fin = d + "cal.QN3";
    phase.outputs = {d + "Phas_bru.QN2", d + "Phas_prb.QN2", d + "RV_cal.QN2", d + "Sum_cal.QN2"};
    phase.set = set;
    phase.set.xc = 21.0f;
    phase.set.yc = 17.0f;
    phase.set.ellipt = 1.0f;
    phase.set.mode_e = 0;
    // OLDPHASE reads the Phas_prb.QN2 that PHASE writes, so its statement must come second in the
    // macro.
    const std::string oldPhase = BuildOldPhaseMacro({d + "Phas_prb.QN2", d + "Phas_org.NQ2"});
    ASSERT_EQ(work.RunMacro(BuildPhaseMacro(phase) + "\r\n" + oldPhase + "\r\n"), kBatchExitEndOfFile)
        << work.ErrorOutput();

    const std::vector<float> parabolic = ReadImageBack(set, work.File("Phas_prb.QN2"));
    const std::vector<float> old = ReadImageBack(set, work.File("Phas_org.NQ2"));
    for (std::size_t i = 0; i < old.size(); ++i) {
        // The tolerance alone would let 2400.2 pass for an expected 2399.9; the two bounds below
        // catch that.
        ASSERT_NEAR(old[i], OldPhaseValue(parabolic[i], kLz), 0.5f) << i;
        ASSERT_GE(old[i], 0.0f) << i;
        ASSERT_LT(old[i], 2400.0f) << i;
    }
    const std::string history = ReadAll(work.File("obs.QNL"));
    // First and last match differ only when the text occurs at least twice, once per statement;
    // with one match or none the two are equal and the check fails.
    EXPECT_NE(history.find("Correct end"), history.rfind("Correct end")) << history;
}

}  // namespace
}  // namespace qnw::test
