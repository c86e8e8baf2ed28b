// The Fabry-Perot road in command-line batch mode: a calibration cube and an object cube
// with a known velocity field, PHASE, LAMBDA and MONORV in one macro, and the same two
// statements as their dialogs compose them giving the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/fabry_perot.h"
#include "common/parameter_file.h"
#include "fabryperot/line_maps_ops.h"
#include "fabryperot/wavelength_ops.h"
#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

constexpr int kLx = 80, kLy = 64, kLz = 24;
constexpr float kShift = -3.7487f;  // PHASE's booked "Shift correction" for these rings

float Velocity(int x) { return 80.0f * std::tanh((x - 40.4f) / 10.0f); }

std::vector<float> Floats(const std::string& bytes, std::size_t n) {
    std::vector<float> v(n);
    std::memcpy(v.data(), bytes.data(), n * sizeof(float));
    return v;
}

TEST(LambdaChainBatch, PhaseLambdaMonoRVRecoverTheVelocityField) {
    BatchWork work(kLx, kLy, kLz);
    ParameterSet set;
    set.lx = kLx, set.ly = kLy, set.lz = kLz;
    set.p = 609;
    set.xl1 = 6554.0f;
    set.xlp = set.xlneb = set.xlbneb = set.xlbeta = 6562.78f;
    WriteAll(work.File("obs.QNP"), FormatParameterFile(set));
    UpdateDerivedParameters(set);

    FabryPerotScene calibration;
    calibration.lx = kLx, calibration.ly = kLy, calibration.lz = kLz;
    calibration.rings = {40.4f, 31.7f, 2.0f, 0.01f};
    calibration.lines.push_back({});
    WriteCubeFile(work.File("cal.QN3"), kLx, kLy, kLz, calibration.Cube());

    FabryPerotScene object = calibration;
    object.lines[0].sigma = 1.5f;
    object.lines[0].offset = [&set](int x, int) {
        const float lambda = 6562.78f * (1.0f + Velocity(x) / 299705.0f);
        return kShift + (lambda - 6554.0f) / set.xil * kLz;
    };
    WriteCubeFile(work.File("obj.QN3"), kLx, kLy, kLz, object.Cube());

    const std::string d = work.Dir();
    LambdaFields lambda = LambdaDefaultFields(work.Dir() + "dialog");
    lambda.inputName = d + "obj.QN3";
    lambda.phaseName = d + "prb.QN2";
    lambda.outputName = d + "lambda_d.QN3";
    MonoRVFields maps = MonoRVDefaultFields(d.substr(0, d.size() - 1), "d");
    maps.inputName = lambda.outputName;
    const std::string macro =
        "PHASE fin=cal.QN3 ph_bru=bru.QN2 ph_prb=prb.QN2 cal_rv=rv.QN2 cal_sum=sum.QN2 xl1=6554.0 "
        "xc=41 yc=33 ellipt=1 center=0 p_pf=609 lmbd_p=6562.78 lmbd_cal=6598.95 "
        "lmbd_scancal=6598.95 lmbd_obj=6562.78 lmbd_scanobj=6562.78 minangle=0 maxangle=360 "
        "minradius=0 maxradius=99999 elliptCCD=0 algorithm=1 chg_chnls=2 ;\n"
        "LAMBDA fin=obj.QN3 ph_prb=prb.QN2 fout=lambda.QN3 ;\n"
        "MONORV fin=lambda.QN3 fmono=Mono_.QN2 fcont=Cont_.QN2 frv=RV_.QN2 fwidths=Width_.QN2 "
        "mode_emiss=-1 algorithm=1 chg_chnls=2 mode_cont=2 ;\n" +
        BuildLambdaMacro(std::get<LambdaValues>(ExecuteLambda(lambda))) + "\n" +
        BuildMonoRVMacro(std::get<MonoRVValues>(ExecuteMonoRV(maps, {}))) + "\n";
    ASSERT_EQ(work.RunMacro(macro), kBatchExitEndOfFile) << work.ErrorOutput();

    const std::string history = ReadAll(work.File("obs.QNL"));
    const std::size_t at = history.find("Shift correction :");
    ASSERT_NE(at, std::string::npos) << history;
    EXPECT_NEAR(std::strtof(history.c_str() + at + 18, nullptr), kShift, 0.001f);

    const std::vector<float> rv = Floats(ReadAll(work.File("RV_.QN2")), kLx * kLy);
    float worstInside = 0.0f, worstEdge = 0.0f;
    for (int y = 0; y < kLy; ++y)
        for (int x = 0; x < kLx; ++x) {
            const float error = std::fabs(rv[static_cast<std::size_t>(y * kLx + x)] - Velocity(x));
            // Within 3 pixels of the border the phase map's medians lack part of their window.
            const bool inside = x >= 3 && y >= 3 && x < kLx - 3 && y < kLy - 3;
            float& worst = inside ? worstInside : worstEdge;
            worst = std::max(worst, error);
        }
    EXPECT_LT(worstInside, 0.7f);
    EXPECT_LT(worstEdge, 1.4f);

    EXPECT_EQ(ReadAll(work.File("lambda_d.QN3")), ReadAll(work.File("lambda.QN3")));
    for (const char* map : {"Mono_", "Cont_", "RV_", "Width_"})
        EXPECT_EQ(ReadAll(work.File(std::string(map) + "d.QN2")), ReadAll(work.File(std::string(map) + ".QN2")))
            << map;
}

}  // namespace
}  // namespace qnw::test
