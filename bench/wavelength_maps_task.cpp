// LAMBDA and MONORV on a generated 512 x 512 x 48 cube, run by QNwT1 in command-line batch
// mode, against a copy in 4 MiB blocks of the cube's bytes (counters: bench/batch_run.h). Each
// reads the cube once; LAMBDA writes a cube, MONORV four images.
//   build/bin/bench_wavelength_maps_task      (QNwT1 is looked for beside this program)
#include <fstream>
#include <string>

#include "bench/batch_run.h"
#include "tests/support/fabry_perot_generator.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 512, kLy = 512, kLz = 48;

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "wavelength_maps", kLx, kLy, kLz);
    qnw::test::FabryPerotScene scene;
    scene.lx = kLx, scene.ly = kLy, scene.lz = kLz;
    scene.rings = {256.3f, 255.8f, 3.0f, 0.0004f};
    scene.lines.push_back({800.0f, 1.5f, [](int x, int) { return 20.0f + 0.01f * x; }, {}});
    WriteSceneCube("in.QN3", scene);
    const std::vector<float> phase = scene.PhaseImage(false);
    WriteBenchImage("ph.QN2", kLx, kLy, [&phase](int y, std::span<float> row) {
        const auto first = phase.begin() + static_cast<std::ptrdiff_t>(y) * kLx;
        std::copy(first, first + kLx, row.begin());
    });

    const std::string w = b.work.string() + "/";
    std::ofstream(b.work / "lambda.QNM")
        << "LAMBDA fin=" << w << "in.QN3 ph_prb=" << w << "ph.QN2 fout=" << w << "out.QN3 ;\n";
    std::ofstream(b.work / "monorv.QNM")
        << "MONORV fin=" << w << "in.QN3 fmono=" << w << "m.QN2 fcont=" << w << "c.QN2 frv=" << w
        << "v.QN2 fwidths=" << w << "w.QN2 mode_emiss=0 algorithm=1 chg_chnls=2 mode_cont=2 ;\n";
    MeasureCopy("in.QN3");
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void BM_LambdaBatch(benchmark::State& state) { RunMacro(state, "lambda.QNM"); }
void BM_MonoRVBatch(benchmark::State& state) { RunMacro(state, "monorv.QNM"); }

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LambdaBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonoRVBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
