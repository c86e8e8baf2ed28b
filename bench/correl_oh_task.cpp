// CORREL_OH with a 5 x 5 beam on a generated 512 x 512 x 48 raw sky cube seen through
// rings, zones covering a quarter of the field, run by QNwT1 in command-line batch mode,
// against a copy in 4 MiB blocks of the cube's bytes (counters: bench/batch_run.h). Both runs
// with and without the micro phase correction.
//   build/bin/bench_correl_oh_task      (QNwT1 is looked for beside this program)
#include <fstream>
#include <string>

#include "bench/batch_run.h"
#include "common/file_table.h"
#include "tests/support/data_files.h"
#include "tests/support/fabry_perot_generator.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 512, kLy = 512, kLz = 48;

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "correl_oh", kLx, kLy, kLz);
    qnw::test::FabryPerotScene scene;
    scene.lx = kLx, scene.ly = kLy, scene.lz = kLz;
    scene.continuum = 50.0f;
    scene.rings = {256.3f, 255.7f, 0.4f, 0.0004f};
    scene.lines.push_back({900.0f, 1.6f, [](int, int) { return 12.0f; }, {}});
    scene.lines.push_back({300.0f, 1.6f, [](int, int) { return 31.0f; }, {}});
    WriteBenchCube("raw.QN3", kLx, kLy, kLz, [&scene](int x, int y, std::span<float> s) {
        const std::vector<float> spectrum = scene.Spectrum(x, y);
        std::copy(spectrum.begin(), spectrum.end(), s.begin());
    });
    qnw::test::WriteImageFile((b.work / "Phas_prb.QN2").string(), kLx, kLy, scene.PhaseImage(false));
    // Four bands of 512 x 32 rows: a quarter of the field.
    std::ofstream(b.work / "z.QNZ") << "1 1 512 32\r\n1 161 512 192\r\n1 321 512 352\r\n1 481 512 512\r\n";
    const std::string w = b.work.string() + "/";
    for (int corr = 0; corr < 2; ++corr)
        std::ofstream(b.work / (corr ? "coh_corr.QNM" : "coh.QNM"))
            << "CORREL_OH fin=" << w << "raw.QN3 ph_prb=" << w << "Phas_prb.QN2 fzones=" << w
            << "z.QNZ fphotom=" << w << "c.QNX mode_ref=0 control_bmp=0 bkgd=0.15 high=0.9 beam=5"
            << " phase_corr=" << corr << " ;\n";
    MeasureCopy("raw.QN3");
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void BM_CorrelOHBatch(benchmark::State& state) { RunMacro(state, "coh.QNM"); }
void BM_CorrelOHMicroPhaseBatch(benchmark::State& state) { RunMacro(state, "coh_corr.QNM"); }

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrelOHBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrelOHMicroPhaseBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
