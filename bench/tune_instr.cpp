// TUNE_INSTR on fifteen 512 x 512 exposures, run by QNwT1 in command-line batch mode:
// FITS floats with a horizontal cut and with a box of the whole image (262144 values sorted
// per file), and photon-event files of a million events each (4 bytes per event) with a
// cut. The copy each is compared with is that of its fifteen files' bytes (in one file).
//   build/bin/bench_tune_instr      (QNwT1 is looked for beside this program)
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/batch_run.h"

namespace {

namespace fs = std::filesystem;
using namespace qnw::bench;
constexpr int kSize = 512;
constexpr int kFiles = 15;
constexpr int kEvents = 1000000;

std::string Card(const std::string& key, const std::string& value) {
    std::string card = key;
    card.resize(8, ' ');
    if (!value.empty()) card += "= " + std::string(20 - value.size(), ' ') + value;
    card.resize(80, ' ');
    return card;
}

// A spot of the width on a floor of small values, as big-endian floats after one block.
std::string FitsBytes(double fwhm) {
    std::string bytes = Card("SIMPLE", "T") + Card("BITPIX", "-32") + Card("NAXIS", "2") +
                        Card("NAXIS1", std::to_string(kSize)) + Card("NAXIS2", std::to_string(kSize)) +
                        Card("END", "");
    bytes.resize(2880, ' ');
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double r2 = (x - 256.0) * (x - 256.0) + (y - 256.0) * (y - 256.0);
            const float v = static_cast<float>(1000.0 * std::exp(-4.0 * std::log(2.0) * r2 / (fwhm * fwhm)) +
                                               (x * 7 + y * 13) % 10);
            const std::uint32_t w = std::bit_cast<std::uint32_t>(v);
            for (int b = 3; b >= 0; --b) bytes += static_cast<char>((w >> (8 * b)) & 0xFF);
        }
    return bytes;
}

std::string EventBytes(int seed) {
    std::string bytes;
    bytes.reserve(std::size_t(kEvents) * 4);
    std::uint32_t s = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
    for (int i = 0; i < kEvents; ++i) {
        s = s * 1664525u + 1013904223u;
        const unsigned y = (s >> 8) % kSize, x = (s >> 20) % kSize;
        bytes += {static_cast<char>(y & 0xFF), static_cast<char>(y >> 8), static_cast<char>(x & 0xFF),
                  static_cast<char>(x >> 8)};
    }
    return bytes;
}

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "tune", kSize, kSize, 2);
    std::ofstream allFits(b.work / "all.FITS", std::ios::binary), allQna(b.work / "all.QNA", std::ios::binary);
    std::string fits, qna;
    for (int k = 0; k < kFiles; ++k) {
        const std::string n = std::to_string(k + 1);
        const std::string image = FitsBytes(3.0 + std::abs(k - 6)), events = EventBytes(k);
        std::ofstream(b.work / ("f" + n + ".FITS"), std::ios::binary) << image;
        std::ofstream(b.work / ("e" + n + ".QNA"), std::ios::binary) << events;
        allFits << image;
        allQna << events;
        fits += " f" + n + "=" + (b.work / ("f" + n + ".FITS")).string();
        qna += " f" + n + "=" + (b.work / ("e" + n + ".QNA")).string();
    }
    std::ofstream(b.work / "fits_cut.QNM")
        << "TUNE_INSTR format=4 mode=0 line1=240 line2=272 col1=1 col2=512" << fits << " ;\n";
    std::ofstream(b.work / "fits_box.QNM")
        << "TUNE_INSTR format=4 mode=2 line1=1 line2=512 col1=1 col2=512" << fits << " ;\n";
    std::ofstream(b.work / "qna_cut.QNM")
        << "TUNE_INSTR format=1 mode=0 line1=1 line2=512 col1=1 col2=512" << qna << " ;\n";
}

void BM_EmptyMacroBatch(benchmark::State& state) { RunMacro(state, "empty.QNM"); }
void BM_FitsCutBatch(benchmark::State& state) {
    MeasureCopy("all.FITS");
    RunMacro(state, "fits_cut.QNM");
}
void BM_FitsBoxBatch(benchmark::State& state) {
    MeasureCopy("all.FITS");
    RunMacro(state, "fits_box.QNM");
}
void BM_QnaCutBatch(benchmark::State& state) {
    MeasureCopy("all.QNA");
    RunMacro(state, "qna_cut.QNM");
}

BENCHMARK(BM_EmptyMacroBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitsCutBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FitsBoxBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QnaCutBatch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    return RunBatchBenchmarks(argc, argv);
}
