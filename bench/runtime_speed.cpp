// The task-body runtime against the machine: each body run by QNwT1 in command-line
// batch mode on one cube, timed against reading the cube's bytes (plain reads, cat) and
// copying them (in 4 MiB blocks, cp) in the same run, and the data-file library's own
// sequential pass against plain reads of the file. Every figure is a median of the rounds,
// the bodies and the copies taking turns; a batch run's time is net of the program's
// start (the median of an empty macro). A body that writes an image is held against a
// read, one that writes a cube against the block copy.
//   build/bin/bench_runtime_speed [lx ly lz [rounds]]   (default 1024 1024 64, 9)
// Not a Google Benchmark: it prints one table of ratios, the figures asked of the runtime.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/batch_run.h"
#include "common/file_table.h"

namespace {

using namespace qnw::bench;
using Clock = std::chrono::steady_clock;


double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Plain read() of the whole file through a buffer of the library's window size.
double PlainRead(const std::string& path) {
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(1 << 20);
    volatile char sink = 0;
    while (true) {
        const ssize_t r = ::read(fd, buffer.data(), buffer.size());
        if (r <= 0) break;
        sink = sink + buffer[0];
    }
    ::close(fd);
    return Seconds(start);
}

// Plain pwrite() of the file's bytes, from memory, into a new file: what writing the cube
// costs the kernel, which cp (an in-kernel copy) does not show.
double PlainWrite(const std::string& path, std::int64_t bytes) {
    std::vector<char> buffer(1 << 20, 1);
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    for (std::int64_t at = 0; at < bytes; at += static_cast<std::int64_t>(buffer.size())) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(bytes - at, static_cast<std::int64_t>(buffer.size())));
        if (::pwrite(fd, buffer.data(), n, at) < 0) break;
    }
    ::close(fd);
    const double seconds = Seconds(start);
    std::filesystem::remove(path);
    return seconds;
}

// The library's sequential pass: every spectrum viewed in file order, its first value used.
double LibraryPass(const std::string& path, int lx, int ly, int lz) {
    const auto start = Clock::now();
    qnw::TFileTable t;
    qnw::KxeReserveTable(t);  // as a run's thread holds its table
    qnw::KxeClaimTable(t);
    qnw::CubeHeader h;
    h.lx = lx, h.ly = ly, h.lz = lz;
    qnw::KxeAssign3D(t, 0, h, "", path);
    qnw::KxeOpenFile(t, 0, qnw::kCurrentFormat);
    std::vector<float> scratch(static_cast<std::size_t>(lz));
    float sink = 0.0f;
    for (long i = 0; i < static_cast<long>(lx) * ly; ++i) {
        std::span<const float> view;
        if (qnw::KxeView3DBlitz(t, 0, scratch, view) != 0) break;
        sink += view[0];
    }
    qnw::KxeReleaseTable(t);
    if (sink == -1.0f) std::puts("");
    return Seconds(start);
}

// "t<i>.QNM", built by appending (GCC 12 warns falsely on "t" + std::to_string(i)).
std::string MacroName(std::size_t i) {
    std::string name = "t";
    name += std::to_string(i);
    name += ".QNM";
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    const int lx = argc > 3 ? std::atoi(argv[1]) : 1024;
    const int ly = argc > 3 ? std::atoi(argv[2]) : 1024;
    const int lz = argc > 3 ? std::atoi(argv[3]) : 64;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 9;
    BatchBench& b = PrepareBatchBench(argv[0], "speed", lx, ly, lz);
    WriteBenchCube("cube.QN3", lx, ly, lz, [lx](int x, int y, std::span<float> s) {
        const int i = y * lx + x;
        for (std::size_t k = 0; k < s.size(); ++k)
            s[k] = (i + static_cast<int>(k)) % 53 == 0 ? qnw::kNullValue
                                                       : static_cast<float>(i % 997 + static_cast<int>(k));
    });
    const std::string w = b.work.string() + "/";
    const std::string cube = w + "cube.QN3";
    struct Task {
        const char* name;
        std::string statement;
        bool againstCopy;  // a cube out: held against the block copy, else a read
    };
    const std::vector<Task> tasks = {
        {"SUM3D2D", "SUM3D2D fin=" + cube + " fout=" + w + "sum.QN2 ;", false},
        {"EXTRACT3D2D", "EXTRACT3D2D fin=" + cube + " fout=" + w + "ch.QN2 chnl=" + std::to_string((lz + 1) / 2) + " ;", false},
        {"MINMAX", "MINMAX fin=" + cube + " ;", false},
        {"ARITHM oper 0", "ARITHM fin=" + cube + " fout=" + w + "ar.QN3 oper=0 a=2 b=1 ;", true},
        {"SMOOTHZ square 3", "SMOOTHZ fin=" + cube + " fout=" + w + "sz.QN3 square=3 ;", true},
        {"SMOOTHXY square 3", "SMOOTHXY fin=" + cube + " fout=" + w + "sxy.QN3 square=3 ;", true},
        {"SMOOTHXY gauss FWHM 3", "SMOOTHXY fin=" + cube + " fout=" + w + "sg.QN3 gauss=3 ;", true},
    };
    for (std::size_t i = 0; i < tasks.size(); ++i)
        std::ofstream(b.work / MacroName(i)) << tasks[i].statement << "\n";
    auto batch = [&](const std::string& macro) {
        return TimeCommand("QNW_SETTINGS_DIR='" + b.settings.string() +
                           "' QNW_FAST_CLOCK=1 QT_QPA_PLATFORM=offscreen '" + b.program.string() + "' " +
                           b.work.string() + " obs.QNP " + macro + " >/dev/null 2>&1");
    };
    const std::string cat = "cat '" + cube + "' >/dev/null";
    const std::string cp = "cp '" + cube + "' '" + w + "copy.bin'";
    // Written files go after every run, untimed: their pages are dropped unwritten, so no
    // run pays for the write-back of the one before.
    auto clean = [&] {
        for (const char* f : {"sum.QN2", "ch.QN2", "ar.QN3", "sz.QN3", "sxy.QN3", "sg.QN3", "copy.bin"})
            std::filesystem::remove(b.work / f);
    };
    TimeCommand(cat);  // the page cache warm
    std::vector<double> cats, cps, starts, reads, writes, passes, copies;
    const std::int64_t cubeBytes = static_cast<std::int64_t>(std::filesystem::file_size(cube));
    std::vector<std::vector<double>> times(tasks.size());
    for (int r = 0; r < rounds; ++r) {
        cats.push_back(TimeCommand(cat));
        cps.push_back(TimeCommand(cp));
        clean();
        starts.push_back(batch("empty.QNM"));
        reads.push_back(PlainRead(cube));
        writes.push_back(PlainWrite(w + "written.bin", cubeBytes));
        passes.push_back(LibraryPass(cube, lx, ly, lz));
        // Each round starts with another task, so no task always follows the same one;
        // a block copy comes before each.
        for (std::size_t j = 0; j < tasks.size(); ++j) {
            const std::size_t i = (j + static_cast<std::size_t>(r)) % tasks.size();
            copies.push_back(BlockCopySeconds(cube, w + "copy.bin"));
            times[i].push_back(batch(MacroName(i)));
            clean();
        }
    }
    const double catS = Median(cats), cpS = Median(cps), startS = Median(starts);
    const double mib = static_cast<double>(lx) * ly * lz * 4.0 / (1024.0 * 1024.0);
    std::printf("%d x %d x %d (%.0f MiB), medians of %d rounds\n", lx, ly, lz, mib, rounds);
    std::printf("cat %.3f s, cp %.3f s, program start %.3f s\n", catS, cpS, startS);
    const double readS = Median(reads), writeS = Median(writes), passS = Median(passes);
    const double copyS = Median(copies);
    std::printf("plain reads %.3f s, plain writes %.3f s, copies in 4 MiB blocks %.3f s\n", readS,
                writeS, copyS);
    std::printf("%-24s %9s %9s %9s %9s %9s\n", "", "time (s)", "/ read", "/ copy", "/ cat", "/ cp");
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const double t = std::max(0.0, Median(times[i]) - startS);
        std::printf("%-24s %9.3f %9.2f %9.2f %9.2f %9.2f%s\n", tasks[i].name, t, t / readS, t / copyS,
                    t / catS, t / cpS, tasks[i].againstCopy ? "   (target / copy)" : "   (target / read)");
    }
    std::printf("%-24s %9.3f   x %.2f of plain reads\n", "library sequential pass", passS, passS / readS);
    RemoveWorkUnlessKept(b.work);
    return 0;
}
