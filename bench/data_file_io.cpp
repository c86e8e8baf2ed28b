// Reading then writing a 512 x 512 x 48 cube spectrum by spectrum through the internal file
// table, against moving the same bytes with plain fread/fwrite in large blocks.

#include "common/file_table.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kLx = 512, kLy = 512, kLz = 48;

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
        if (qnw::KxeCreateFile(t, 0, qnw::kCurrentFormat) != 0) std::abort();
        std::vector<float> s(kLz);
        for (int p = 0; p < kLx * kLy; ++p) {
            for (int k = 0; k < kLz; ++k) s[k] = static_cast<float>(p % 1000 + k);
            qnw::KxeWrite3DBlitz(t, 0, s);
        }
        if (qnw::KxeCloseFile(t, 0) != 0) std::abort();
    }
    ~Files() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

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

void LibrarySequential(benchmark::State& state) {
    Files& f = TheFiles();
    std::vector<float> s(kLz);
    for (auto _ : state) {
        qnw::TFileTable t;
        qnw::KxeAssign3D(t, 0, Header(), "", f.input);
        if (qnw::KxeOpenFile(t, 0, qnw::kCurrentFormat) != 0) state.SkipWithError("open");
        qnw::KxeAssign3D(t, 1, Header(), "", f.output);
        if (qnw::KxeCreateFile(t, 1, qnw::kCurrentFormat) != 0) state.SkipWithError("create");
        for (int p = 0; p < kLx * kLy; ++p) {
            if (qnw::KxeRead3DBlitz(t, 0, s) != 0 || qnw::KxeWrite3DBlitz(t, 1, s) != 0) {
                state.SkipWithError("transfer");
                break;
            }
        }
        if (qnw::KxeCloseAll(t) != 0) state.SkipWithError("close");
    }
    state.SetBytesProcessed(state.iterations() * 2LL * kLx * kLy * kLz * 4);
}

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
    std::vector<char> block(4 << 20);
    for (auto _ : state) {
        // Like the library's creation, start from a new file rather than truncating one.
        ::unlink(f.output.c_str());
        std::FILE* in = std::fopen(f.input.c_str(), "rb");
        std::FILE* out = std::fopen(f.output.c_str(), "wb");
        if (!in || !out) state.SkipWithError("open");
        std::size_t n = 0;
        while ((n = std::fread(block.data(), 1, block.size(), in)) > 0)
            if (std::fwrite(block.data(), 1, n, out) != n) state.SkipWithError("write");
        std::fclose(in);
        if (std::fclose(out) != 0) state.SkipWithError("close");
    }
    state.SetBytesProcessed(state.iterations() * 2LL * kLx * kLy * kLz * 4);
}

}  // namespace

BENCHMARK(PlainBlocks)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(LibrarySequential)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(LibraryPositioned)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
