// TIGER_CUBE on a 1024 x 1024 detector of about 5000 lens spectra, resampled on 200
// channels, run by QNwT1 in command-line batch mode, against a copy in 4 MiB blocks of the
// bytes of its two input images. "x_copy" is the run's time over the copy's;
// "body_x_copy" takes the program's own start and end (the empty macro's best time) off.
// D 2 gives two output cubes of 512 x 512 x 200, D 1 two of 1024 x 1024 x 200.
//   build/bin/bench_tiger_cube      (QNwT1 is looked for beside this program)
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_run.h"
#include "common/file_table.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 1024, kLy = 1024;
constexpr float kLines[5] = {6143.062f, 6266.495f, 6402.246f, 6598.953f, 6929.467f};
constexpr double kDispersion = 24.0;  // Angstrom per pixel: 6100 .. 7060 in 40 columns
int g_spectra = 0;

double Gauss(double x, double centre) {
    const double sigma = 2.0 / 2.3548;
    return std::exp(-0.5 * std::pow((x - centre) / sigma, 2));
}

void WriteImage(const std::string& name, const std::vector<float>& v) {
    qnw::TFileTable t;
    qnw::ImageHeader h;
    h.lx = kLx, h.ly = kLy;
    qnw::KxeAssign2D(t, 0, h, "", (TheBatchBench().work / name).string());
    qnw::KxeCreateFile(t, 0, qnw::kCurrentFormat);
    for (int y = 0; y < kLy; ++y)
        qnw::KxeWrite2D(t, 0, y, kLx, std::span<const float>(v.data() + static_cast<std::size_t>(y) * kLx, kLx),
                        true);
    qnw::KxeCloseAll(t);
}

// Lattice (44, 0) and (11, 4): spectra of 40 columns and 4 rows, the lamp's lines on their
// middle three rows, a flat continuum and one emission line in the observation.
void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "tiger_cube", kLx, kLy, 1);
    const std::size_t size = static_cast<std::size_t>(kLx) * kLy;
    std::vector<float> lamp(size, 0.0f), night(size, 0.0f);
    std::string positions;
    for (int j = 0; j < 260; ++j)
        for (int i = -70; i <= 30; ++i) {
            const double x = 2 + 44.0 * i + 11.0 * j;
            const int x1 = static_cast<int>(std::lround(x)), peak = 2 + 4 * j;
            if (x1 < 1 || x1 + 40 >= kLx || peak + 2 >= kLy) continue;
            const double origin = x1 + 1 + 0.1 * ((i + j) % 7);
            for (int y = peak - 1; y <= peak + 2; ++y)
                for (int c = x1; c < x1 + 40; ++c) {
                    double l = 0;
                    for (float w : kLines) l += 800.0 * Gauss(c, origin + (w - 6100.0) / kDispersion);
                    const std::size_t at = static_cast<std::size_t>(y) * kLx + c;
                    if (y <= peak + 1) lamp[at] = static_cast<float>(l);
                    night[at] = static_cast<float>(100.0 + 500.0 * Gauss(c, origin + (6562.78 - 6100.0) / kDispersion));
                }
            positions += std::to_string(x1 + 1) + " " + std::to_string(peak) + " " + std::to_string(x1 + 40) +
                         " " + std::to_string(peak + 3) + "\n";
            ++g_spectra;
        }
    WriteImage("lamp.QN2", lamp);
    WriteImage("night.QN2", night);
    const std::string w = b.work.string() + "/";
    std::ofstream(b.work / "pos.TXT") << positions;
    std::ofstream(b.work / "neon.txt") << "6143.062\n6266.495\n6402.246\n6598.953\n6929.467\n";
    std::filesystem::create_directories(b.work / "out");
    auto macro = [&w](const char* space) {
        return "TIGER_CUBE fcalib=" + w + "lamp.QN2 fpos=" + w + "pos.TXT fwl=" + w + "neon.txt fverif=" + w +
               "verif.QN2 fin=" + w + "night.QN2 threshold=20 height=1 mode=0 degree=1 x1=0 x2=0 sigma=3 "
               "xc=0 yc=0 wlref=6562.78 mode_ref=0 space=" + space + " angle=0 xl1=6400 xl2=6698.5 "
               "stepz=1.5 lens=11.7 n=0 fout=" + w + "out/cube.QN3 fadp=" + w + "out/cube.QNP fpytheas=" + w +
               "coef.QNH fverif2=" + w + "out/verif_calib.QN3 ;\n";
    };
    std::ofstream(b.work / "d2.QNM") << macro("2");
    std::ofstream(b.work / "d1.QNM") << macro("1");
    // The copy the runs are measured against: the two images' bytes, once.
    TimeCommand("cat '" + w + "lamp.QN2' '" + w + "night.QN2' > '" + w + "both.bin'");
    MeasureCopy("both.bin");
}

void RunTiger(benchmark::State& state, const char* macro) {
    state.counters["spectra"] = g_spectra;
    RunMacro(state, macro);
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunTiger(state, "empty.QNM"); }
void BM_TigerCubeD2Batch(benchmark::State& state) { RunTiger(state, "d2.QNM"); }
void BM_TigerCubeD1Batch(benchmark::State& state) { RunTiger(state, "d1.QNM"); }

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TigerCubeD2Batch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TigerCubeD1Batch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
