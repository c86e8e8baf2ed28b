// PHASE on a generated 512 x 512 x 48 calibration cube, run by QNwT1 in command-line batch
// mode, against a copy in 4 MiB blocks of the cube's bytes (counters: bench/batch_run.h).
//   build/bin/bench_phase_task      (QNwT1 is looked for beside this program)
#include <fstream>
#include <string>

#include "bench/batch_run.h"
#include "common/file_table.h"
#include "tests/support/fabry_perot_generator.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 512, kLy = 512, kLz = 48;

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "phase", kLx, kLy, kLz);
    // Rings whose quarter-scan edges lie well inside the image.
    qnw::test::FabryPerotScene scene;
    scene.lx = kLx, scene.ly = kLy, scene.lz = kLz;
    scene.rings = {256.4f, 255.7f, 3.0f, 0.0005f};
    scene.lines.push_back({1000.0f, 2.1f, {}, {}});
    WriteBenchCube("cal.QN3", kLx, kLy, kLz, [&scene](int x, int y, std::span<float> s) {
        const std::vector<float> spectrum = scene.Spectrum(x, y);
        std::copy(spectrum.begin(), spectrum.end(), s.begin());
    });
    const std::string w = b.work.string() + "/";
    std::ofstream(b.work / "phase.QNM")
        << "PHASE fin=" << w << "cal.QN3 ph_bru=" << w << "bru.QN2 ph_prb=" << w
        << "prb.QN2 cal_rv=" << w << "rv.QN2 cal_sum=" << w
        << "sum.QN2 xl1=6562.78 xc=257 yc=257 ellipt=1 center=0 p_pf=793 lmbd_p=6562.78 "
           "lmbd_cal=6598.95 lmbd_scancal=6598.95 lmbd_obj=6562.78 lmbd_scanobj=6562.78 "
           "minangle=0 maxangle=360 minradius=0 maxradius=99999 elliptCCD=0 algorithm=1 "
           "chg_chnls=2 ;\n";
    MeasureCopy("cal.QN3");
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void BM_PhaseBatch(benchmark::State& state) { RunMacro(state, "phase.QNM"); }

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhaseBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
