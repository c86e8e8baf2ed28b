// The H11 work tools on 512 x 512 images and 512 x 512 x 48 cubes, against a plain copy of
// the cube's bytes: a profile cube from a channel map (a centre per pixel) and from one
// channel, a rotation map, and the odd/even column pattern.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/file_table.h"
#include "tools/work_tools.h"

namespace {

constexpr int kLx = 512, kLy = 512, kLz = 48;

// Scratch directory shared by the benchmarks. The constructor writes only the channel map; the
// cube, image and copy are paths that the benchmarks fill as they run.
struct Files {
    std::filesystem::path dir;
    qnw::ParameterSet set;
    std::string map, cube, image, copy;

    Files() {
        // The process id keeps two runs at the same time out of each other's directory.
        dir = std::filesystem::temp_directory_path() / ("qnw_bench_work_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        set.lx = kLx, set.ly = kLy, set.lz = kLz;
        set.xil = 8.0f;
        set.workingDirectory = dir.string();
        map = (dir / "map.QN2").string();
        cube = (dir / "cube.QN3").string();
        image = (dir / "image.QN2").string();
        copy = (dir / "copy.QN3").string();
        qnw::TFileTable t;
        qnw::ImageHeader h;
        h.lx = kLx, h.ly = kLy;
        // Slot 0 is assigned, created, written row by row and closed here, so the map is complete
        // on disk before a benchmark passes its path to a tool.
        qnw::KxeAssign2D(t, 0, h, "bench", map);
        if (qnw::KxeCreateFile(t, 0, qnw::kCurrentFormat) != 0) std::abort();
        std::vector<float> row(kLx);
        for (int y = 0; y < kLy; ++y) {
            // Centres run within 24 - 20 = 4 and 24 + 20 = 44, so each stays inside the 48
            // channels.
            for (int x = 0; x < kLx; ++x) row[x] = 24.0f + 20.0f * std::sin(0.01f * x + 0.02f * y);
            qnw::KxeWrite2D(t, 0, y, kLx, row);
        }
        if (qnw::KxeCloseFile(t, 0) != 0) std::abort();
    }
    ~Files() {
        // The error_code overload reports a failed removal without throwing, which in a destructor
        // would end the process.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Built on the first call and removed at normal exit. Benchmarks call this before their timing
// loop, so writing the map is not measured.
Files& TheFiles() {
    static Files files;
    return files;
}

// A refusal ends the process, so the time of a failed run is never reported.
void Check(const qnw::MaybeRefusal& r) {
    if (r) std::abort();
}

qnw::ProfileFields Fields(qnw::ReferenceMode mode) {
    qnw::ProfileFields f;
    f.mode = mode;
    f.channel = "12.5", f.width = '3', f.height = "100", f.sn = '5', f.stackz = '2';
    return f;
}

void BM_ProfilesFromChannelMap(benchmark::State& state) {
    Files& f = TheFiles();
    int draw = 0;
    // The draws are a fixed sequence starting again from 0 in each benchmark: with n = 100 the
    // first three are 19, 38 and 57.
    for (auto _ : state)
        Check(qnw::BuildProfiles(Fields(qnw::ReferenceMode::kChannels), f.map, f.cube, f.set,
                                 [&draw](int n) { return (draw += 7919) % n; }));
}

void BM_ProfilesOnOneChannel(benchmark::State& state) {
    Files& f = TheFiles();
    int draw = 0;
    for (auto _ : state)
        Check(qnw::BuildProfiles(Fields(qnw::ReferenceMode::kConstant), "", f.cube, f.set,
                                 [&draw](int n) { return (draw += 7919) % n; }));
}

void BM_CopyCube(benchmark::State& state) {
    Files& f = TheFiles();
    // This benchmark is registered first, so the cube is normally missing and is built here,
    // outside the timed loop.
    if (!std::filesystem::exists(f.cube))
        Check(qnw::BuildProfiles(Fields(qnw::ReferenceMode::kConstant), "", f.cube, f.set, [](int) { return 0; }));
    // From the second iteration on the target exists, and without overwrite_existing copy_file
    // would throw.
    for (auto _ : state)
        std::filesystem::copy_file(f.cube, f.copy, std::filesystem::copy_options::overwrite_existing);
}

void BM_RotationMap(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state)
        Check(qnw::BuildRotationMap({"256", "256", "30", "60", "1000", {"0", "5", "-0.01"}}, f.image, f.set));
}

void BM_OddEven(benchmark::State& state) {
    Files& f = TheFiles();
    for (auto _ : state)
        Check(qnw::MeasureOddEvenColumns(f.map, (f.dir / "flat.QN2").string(), (f.dir / "pair.txt").string(), f.set));
}

BENCHMARK(BM_CopyCube)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfilesFromChannelMap)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfilesOnOneChannel)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotationMap)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OddEven)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
