// PYTHEAS_CUBE on a 1024 x 1024 detector of about 5900 lens spectra scanned over 24
// channels, resampled on 300 channels, run by QNwT1 in command-line batch mode, against a
// copy in 4 MiB blocks of the bytes of its two input cubes (counters: bench/batch_run.h). D 2 gives an output cube of 512 x 512 x 300, D 1 one of 1024 x 1024 x 300.
//   build/bin/bench_pytheas_cube      (QNwT1 is looked for beside this program)
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_run.h"
#include "instruments/qnh_file.h"

namespace {

using namespace qnw::bench;
constexpr int kLx = 1024, kLy = 1024, kLz = 24;
constexpr float kLines[2] = {6532.882f, 6598.953f};  // 33 columns apart at 2 A per pixel
constexpr double kLine = 6583.45;
int g_lenses = 0;

double Etalon(double lambda, int channel) {
    const double gap = 6562.78 * (793.0 + channel / 24.0);
    const double s = std::sin(M_PI * gap / lambda);
    return 1.0 / (1.0 + std::pow(24.0 / M_PI, 2.0) * s * s);
}

// Lattice (44, 0) and (11, 4): spectra of 40 columns and 4 rows; the lamp's lines and the
// object's line on every row of a spectrum.
void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "pytheas_cube", kLx, kLy, kLz);
    qnw::QnhFile qnh;
    qnh.x0 = kLx / 2, qnh.y0 = kLy / 2, qnh.d = 1, qnh.degree = 1, qnh.lens = 11.7f;
    qnh.wavelengths.assign(std::begin(kLines), std::end(kLines));
    std::vector<int> lensOfPixel(static_cast<std::size_t>(kLx) * kLy, -1);
    for (int j = 0; j < 256; ++j)
        for (int i = -70; i <= 30; ++i) {
            const int x1 = 2 + 44 * i + 11 * j, y1 = 1 + 4 * j;
            if (x1 < 1 || x1 + 40 >= kLx || y1 + 3 >= kLy) continue;
            qnw::QnhRecord r;
            r.x1 = static_cast<float>(x1), r.x2 = static_cast<float>(x1 + 39);
            r.y1 = static_cast<float>(y1), r.y2 = static_cast<float>(y1 + 3);
            r.xc = x1 + 19.5f, r.yc = y1 + 1.5f;
            r.p0 = x1 + 5.0f + 0.1f * static_cast<float>((i + j) % 7);
            r.coefficients = {-kLines[0] * 0.5f, 0.5f};
            for (int y = y1; y <= y1 + 3; ++y)
                for (int x = x1; x <= x1 + 39; ++x)
                    lensOfPixel[static_cast<std::size_t>(y) * kLx + x] = static_cast<int>(qnh.records.size());
            qnh.records.push_back(r);
        }
    g_lenses = static_cast<int>(qnh.records.size());
    std::ofstream(b.work / "coef.QNH", std::ios::binary) << qnw::FormatQnhFile(qnh);
    auto gauss = [](double x) { return std::exp(-0.5 * x * x / 0.64); };
    // The etalon's transmission of each line per channel, computed once.
    std::vector<double> lamp[2], line(kLz);
    for (int k = 0; k < 2; ++k)
        for (int c = 0; c < kLz; ++c) lamp[k].push_back(Etalon(kLines[k], c));
    for (int c = 0; c < kLz; ++c) line[static_cast<std::size_t>(c)] = Etalon(kLine, c);
    WriteBenchCube("calib.QN3", kLx, kLy, kLz, [&](int x, int y, std::span<float> s) {
        const int n = lensOfPixel[static_cast<std::size_t>(y) * kLx + x];
        std::fill(s.begin(), s.end(), 0.0f);
        if (n < 0) return;
        const float p0 = qnh.records[static_cast<std::size_t>(n)].p0;
        for (int k = 0; k < 2; ++k) {
            const double g = 100.0 * gauss(x - p0 - (kLines[k] - kLines[0]) * 0.5);
            for (int c = 0; c < kLz; ++c) s[static_cast<std::size_t>(c)] += static_cast<float>(g * lamp[k][static_cast<std::size_t>(c)]);
        }
    });
    WriteBenchCube("night.QN3", kLx, kLy, kLz, [&](int x, int y, std::span<float> s) {
        const int n = lensOfPixel[static_cast<std::size_t>(y) * kLx + x];
        std::fill(s.begin(), s.end(), 0.0f);
        if (n < 0) return;
        const double g = 100.0 * gauss(x - qnh.records[static_cast<std::size_t>(n)].p0 - (kLine - kLines[0]) * 0.5);
        for (int c = 0; c < kLz; ++c) s[static_cast<std::size_t>(c)] = static_cast<float>(10.0 + g * line[static_cast<std::size_t>(c)]);
    });
    const std::string w = b.work.string() + "/";
    std::filesystem::create_directories(b.work / "out");
    auto macro = [&w](int d) {
        return "PYTHEAS_CUBE fcalib=" + w + "calib.QN3 fin=" + w + "night.QN3 p_pf=793 lmbd_p=6562.780 "
               "lmbd_scanobj=6562.780 mode_order=0 integ=1 xl1=6560.0000 xl2=6589.9000 stepz=0.1000 "
               "wlref=6583.450 fout=" + w + "out/cube" + std::to_string(d) + ".QN3 fadp=" + w + "out/cube" +
               std::to_string(d) + ".QNP fpytheas=" + w + "coef.QNH fverif=" + w + "out/zero.QN2 fverif2=" + w +
               "out/zero.TXT ;\n";
    };
    // D is the QNH file's: one coefficient file per sampling.
    std::ofstream(b.work / "d1.QNM") << macro(1);
    qnh.d = 2;
    std::ofstream(b.work / "coef2.QNH", std::ios::binary) << qnw::FormatQnhFile(qnh);
    std::string d2 = macro(2);
    d2.replace(d2.find("coef.QNH"), 8, "coef2.QNH");
    std::ofstream(b.work / "d2.QNM") << d2;
    TimeCommand("cat '" + w + "calib.QN3' '" + w + "night.QN3' > '" + w + "both.bin'");
    MeasureCopy("both.bin");
}

void RunPytheas(benchmark::State& state, const char* macro) {
    state.counters["lenses"] = g_lenses;
    RunMacro(state, macro);
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunPytheas(state, "empty.QNM"); }
void BM_PytheasCubeD2Batch(benchmark::State& state) { RunPytheas(state, "d2.QNM"); }
void BM_PytheasCubeD1Batch(benchmark::State& state) { RunPytheas(state, "d1.QNM"); }

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PytheasCubeD2Batch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PytheasCubeD1Batch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
