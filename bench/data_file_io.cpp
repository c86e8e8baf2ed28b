// Reading then writing a 512 x 512 x 48 cube spectrum by spectrum through the internal file
// table, against moving the same bytes with plain fread/fwrite in large blocks.
// LibraryOverPlain gives the ratio of the two.

#include "common/file_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kLx = 512, kLy = 512, kLz = 48;

// The constructor writes the input cube through the library itself, and the destructor removes the
// whole directory. The process id in the directory's name keeps two benchmark processes running at
// once apart.
struct Files {
    std::filesystem::path dir;
    std::string input, output;

    Files() {
        dir = std::filesystem::temp_directory_path() /
              ("qnw_bench_io_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        input = (dir / "in.QN3").string();
        output = (dir / "out.QN3").string();
        qnw::TFileTable t;
        qnw::CubeHeader h;
        h.lx = kLx;
        h.ly = kLy;
        h.lz = kLz;
        qnw::KxeAssign3D(t, 0, h, "bench", input);
        // Without a complete input no timing would mean anything, so a failed creation or close
        // ends the program here.
        if (qnw::KxeCreateFile(t, 0, qnw::kCurrentFormat) != 0) std::abort();
        std::vector<float> s(kLz);
        // Spectrum p holds p % 1000 + k: for p = 1002, channel 3 gets 2 + 3 = 5.
        for (int p = 0; p < kLx * kLy; ++p) {
            for (int k = 0; k < kLz; ++k) s[k] = static_cast<float>(p % 1000 + k);
            qnw::KxeWrite3DBlitz(t, 0, s);
        }
        if (qnw::KxeCloseFile(t, 0) != 0) std::abort();
    }
    ~Files() {
        // The error_code overload reports a failure instead of throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The first call writes the input cube, so each benchmark calls this before its timed loop; later
// calls reuse the same files.
Files& TheFiles() {
    static Files files;
    return files;
}

qnw::CubeHeader Header() {
    qnw::CubeHeader h;
    h.lx = kLx;
    h.ly = kLy;
    h.lz = kLz;
    return h;
}

// One pass of each, as the benchmarks below time them.
bool LibraryPass(const Files& f, std::vector<float>& s) {
    qnw::TFileTable t;
    // Slot 0 of the table is the input, slot 1 the output.
    qnw::KxeAssign3D(t, 0, Header(), "", f.input);
    if (qnw::KxeOpenFile(t, 0, qnw::kCurrentFormat) != 0) return false;
    qnw::KxeAssign3D(t, 1, Header(), "", f.output);
    if (qnw::KxeCreateFile(t, 1, qnw::kCurrentFormat) != 0) return false;
    // These calls take no x or y: the 262144 spectra follow one another in file order.
    for (int p = 0; p < kLx * kLy; ++p)
        if (qnw::KxeRead3DBlitz(t, 0, s) != 0 || qnw::KxeWrite3DBlitz(t, 1, s) != 0) return false;
    // Closing belongs to the pass, so its time and its failure both count.
    return qnw::KxeCloseAll(t) == 0;
}

bool PlainPass(const Files& f, std::vector<char>& block) {
    // Like the library's creation, start from a new file rather than truncating one.
    ::unlink(f.output.c_str());
    std::FILE* in = std::fopen(f.input.c_str(), "rb");
    std::FILE* out = std::fopen(f.output.c_str(), "wb");
    bool ok = in && out;
    std::size_t n = 0;
    // The last block may be shorter: only the n bytes read are written, and a read of 0 ends the
    // loop. If either open failed, ok is already false and neither stream is touched.
    while (ok && (n = std::fread(block.data(), 1, block.size(), in)) > 0)
        ok = std::fwrite(block.data(), 1, n, out) == n;
    if (in) std::fclose(in);
    // fclose flushes what stdio still buffers, so a failed write may show only here.
    if (out && std::fclose(out) != 0) ok = false;
    return ok;
}

void LibrarySequential(benchmark::State& state) {
    Files& f = TheFiles();
    std::vector<float> s(kLz);
    for (auto _ : state)
        if (!LibraryPass(f, s)) state.SkipWithError("transfer");
    // Read and write both count: 2 x 512 x 512 x 48 values of 4 bytes are 100663296 bytes an
    // iteration.
    state.SetBytesProcessed(state.iterations() * 2LL * kLx * kLy * kLz * 4);
}

// The same transfer as LibrarySequential, but naming x and y in every call. With x innermost the
// spectra still come in file order, so the difference between the two is the cost of positioned
// calls, not of scattered access.
void LibraryPositioned(benchmark::State& state) {
    Files& f = TheFiles();
    std::vector<float> s(kLz);
    for (auto _ : state) {
        qnw::TFileTable t;
        qnw::KxeAssign3D(t, 0, Header(), "", f.input);
        if (qnw::KxeOpenFile(t, 0, qnw::kCurrentFormat) != 0) state.SkipWithError("open");
        qnw::KxeAssign3D(t, 1, Header(), "", f.output);
        if (qnw::KxeCreateFile(t, 1, qnw::kCurrentFormat) != 0) state.SkipWithError("create");
        for (int y = 0; y < kLy; ++y)
            for (int x = 0; x < kLx; ++x)
                if (qnw::KxeRead3D(t, 0, x, y, kLz, s) != 0 ||
                    qnw::KxeWrite3D(t, 1, x, y, kLz, s) != 0)
                    state.SkipWithError("transfer");
        if (qnw::KxeCloseAll(t) != 0) state.SkipWithError("close");
    }
    state.SetBytesProcessed(state.iterations() * 2LL * kLx * kLy * kLz * 4);
}

void PlainBlocks(benchmark::State& state) {
    Files& f = TheFiles();
    // Allocated once, outside the timed loop, like the spectrum buffer of the library benchmarks.
    std::vector<char> block(4 << 20);
    for (auto _ : state)
        if (!PlainPass(f, block)) state.SkipWithError("transfer");
    state.SetBytesProcessed(state.iterations() * 2LL * kLx * kLy * kLz * 4);
}

// The two passes in turn, so that a shared, busy machine slows both alike: the counter
// "ratio" is the median over iterations of library time / plain time.
void LibraryOverPlain(benchmark::State& state) {
    Files& f = TheFiles();
    std::vector<float> s(kLz);
    std::vector<char> block(4 << 20);
    std::vector<double> ratios;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!PlainPass(f, block)) state.SkipWithError("plain");
        const auto t1 = Clock::now();
        if (!LibraryPass(f, s)) state.SkipWithError("library");
        const auto t2 = Clock::now();
        // A library pass of 0.3 s after a plain one of 0.2 s gives 1.5; above 1 the library is the
        // slower.
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count() /
                         std::chrono::duration<double>(t1 - t0).count());
    }
    if (!ratios.empty()) {
        // Only the middle element needs its sorted place. With an even count it is the upper of
        // the two middle ones: of 4 ratios, the third smallest.
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        state.counters["ratio"] = ratios[ratios.size() / 2];
    }
}

}  // namespace

// Wall-clock time, because waiting for the disk does not show in CPU time.
BENCHMARK(PlainBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(LibrarySequential)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(LibraryPositioned)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
// Each iteration runs both passes, so it gets twice the minimum time of the others.
BENCHMARK(LibraryOverPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

BENCHMARK_MAIN();
