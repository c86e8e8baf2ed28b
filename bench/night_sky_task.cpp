// SUBSTRACT_OH with three passes on a generated 512 x 512 x 48 sky cube, run by QNwT1 in
// command-line batch mode, against a copy in 4 MiB blocks of the cube's bytes (counters:
// bench/batch_run.h). Three passes read the cube three times and write it three times.
//   build/bin/bench_night_sky_task      (QNwT1 is looked for beside this program)
#include <fstream>
#include <string>

#include "bench/batch_run.h"
#include "common/file_table.h"
#include "tests/support/fabry_perot_generator.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 512, kLy = 512, kLz = 48;

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "night_sky", kLx, kLy, kLz);
    qnw::test::FabryPerotScene scene;
    scene.lx = kLx, scene.ly = kLy, scene.lz = kLz;
    scene.continuum = 0.0f;
    scene.lines.push_back({900.0f, 1.1f, [](int, int) { return 12.0f; }, {}});
    scene.lines.push_back({300.0f, 1.1f, [](int, int) { return 31.0f; }, {}});
    WriteBenchCube("in.QN3", kLx, kLy, kLz, [&scene](int x, int y, std::span<float> s) {
        const std::vector<float> spectrum = scene.Spectrum(x, y);
        std::copy(spectrum.begin(), spectrum.end(), s.begin());
    });
    std::ofstream(b.work / "z.QNZ") << "1 1 60 512\r\n450 1 512 512\r\n";
    const std::string w = b.work.string() + "/";
    std::ofstream(b.work / "oh.QNM")
        << "SUBSTRACT_OH fin=" << w << "in.QN3 fout=" << w << "out.QN3 fzones=" << w
        << "z.QNZ fbmp=" << w << "OH.BMP ftxt=" << w
        << "OH.TXT mode_ref=0 nbpass=3 fact1=0.7 fact2=0.9 fact3=1.0 mode_cont=0 mode_prof=0 ;\n";
    MeasureCopy("in.QN3");
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void BM_NightSkyBatch(benchmark::State& state) { RunMacro(state, "oh.QNM"); }

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NightSkyBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
