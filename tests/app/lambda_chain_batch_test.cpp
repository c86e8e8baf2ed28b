// The Fabry-Perot road in command-line batch mode: a calibration cube and an object cube
// with a known velocity field, PHASE, LAMBDA and MONORV in one macro, the same two
// statements as their dialogs compose them giving the same bytes, then the profiles
// shifted by the velocity map (CORRRV) and corrected channel by channel (PHOTOM_CHNL).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/fabry_perot.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"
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

// Where the line of a spectrum lies (channel from 0): the phase of its first Fourier
// term, which a continuum does not move.
double LinePosition(const float* s, int lz) {
    double re = 0.0, im = 0.0;
    for (int k = 0; k < lz; ++k) {
        const double a = 2.0 * M_PI * k / lz;
        re += s[k] * std::cos(a);
        im += s[k] * std::sin(a);
    }
    const double at = std::atan2(im, re) * lz / (2.0 * M_PI);
    return at < 0.0 ? at + lz : at;
}

std::vector<float> Floats(const std::string& bytes, std::size_t n) {
    std::vector<float> v(n);
    std::memcpy(v.data(), bytes.data(), n * sizeof(float));
    return v;
}

TEST(LambdaChainBatch, PhaseLambdaMonoRVRecoverTheVelocityField) {
    BatchWork work(kLx, kLy, kLz);
    ParameterSet set = work.WriteScannedLineParameters(kLx, kLy, kLz);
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
        BuildMonoRVMacro(std::get<MonoRVValues>(ExecuteMonoRV(maps, {}))) + "\n" +
        "CORRRV fref=RV_.QN2 fin=lambda.QN3 fout=shifted.QN3 xc=41 yc=33 ;\n"
        "PHOTOM_CHNL fin=shifted.QN3 fout=photom.QN3 fphotom=p.QNX ;\n";
    std::string qnx;
    for (int k = 0; k < kLz; ++k) qnx += "2.5 -100.0  !channel #" + std::to_string(k + 1) + " : A and B for Y=AX+B\r\n";
    WriteAll(work.File("p.QNX"), qnx);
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

    // Every line where the reference pixel's is.
    const std::size_t values = static_cast<std::size_t>(kLx) * kLy * kLz;
    const std::vector<float> shifted = Floats(ReadAll(work.File("shifted.QN3")), values);
    const double reference = LinePosition(&shifted[(32 * kLx + 40) * kLz], kLz);
    double worst = 0.0;
    for (std::size_t p = 0; p < values / kLz; ++p)
        worst = std::max(worst, static_cast<double>(
                                    CyclicDistance(static_cast<float>(LinePosition(&shifted[p * kLz], kLz)),
                                                   static_cast<float>(reference), kLz)));
    EXPECT_LT(worst, 0.1);

    const std::vector<float> photom = Floats(ReadAll(work.File("photom.QN3")), values);
    // A x value + B, formed in double and rounded once.
    for (std::size_t i = 0; i < values; ++i)
        ASSERT_EQ(photom[i], static_cast<float>(static_cast<double>(shifted[i]) * 2.5 - 100.0)) << i;
}

}  // namespace
}  // namespace qnw::test
