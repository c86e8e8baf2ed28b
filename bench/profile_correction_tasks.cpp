// CORRRV and PHOTOM_CHNL on a generated 512 x 512 x 48 cube, run by QNwT1 in command-line
// batch mode, against a copy in 4 MiB blocks of the cube's bytes (counters: bench/batch_run.h).
// Each reads the cube once and writes one.
//   build/bin/bench_profile_correction_tasks      (QNwT1 is looked for beside this program)
#include <cmath>
#include <fstream>
#include <string>

#include "bench/batch_run.h"
#include "tests/support/fabry_perot_generator.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 512, kLy = 512, kLz = 48;

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "profile_correction", kLx, kLy, kLz);
    qnw::test::FabryPerotScene scene;
    scene.lx = kLx, scene.ly = kLy, scene.lz = kLz;
    scene.lines.push_back({800.0f, 1.5f, [](int x, int) { return 20.0f + 0.01f * x; }, {}});
    WriteSceneCube("in.QN3", scene);
    WriteBenchImage("rv.QN2", kLx, kLy, [](int, std::span<float> row) {
        for (int x = 0; x < kLx; ++x) row[static_cast<std::size_t>(x)] = 80.0f * std::tanh((x - 256.0f) / 60.0f);
    });
    std::ofstream qnx(b.work / "p.QNX", std::ios::binary);
    for (int k = 0; k < kLz; ++k) qnx << "1.05 -2.0  !channel #" << k + 1 << " : A and B for Y=AX+B\r\n";
    qnx.close();

    const std::string w = b.work.string() + "/";
    std::ofstream(b.work / "corrrv.QNM") << "CORRRV fref=" << w << "rv.QN2 fin=" << w << "in.QN3 fout=" << w
                                         << "out.QN3 xc=256 yc=256 ;\n";
    std::ofstream(b.work / "photom.QNM") << "PHOTOM_CHNL fin=" << w << "in.QN3 fout=" << w << "out.QN3 fphotom="
                                         << w << "p.QNX ;\n";
    MeasureCopy("in.QN3");
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void BM_CorrRVBatch(benchmark::State& state) { RunMacro(state, "corrrv.QNM"); }
void BM_PhotomChnlBatch(benchmark::State& state) { RunMacro(state, "photom.QNM"); }

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrRVBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotomChnlBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
