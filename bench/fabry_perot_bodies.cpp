// The Fabry-Perot bodies on 512 x 512 x 48 cubes, run by QNwT1 in command-line batch mode:
// PHASE on a ring calibration cube, CORRECT_SEEING of the seeing alone with and without
// interpolation, CONVOLZ and DECONVOLZ by a Gaussian of FWHM 3 channels, MONORV on a
// wavelength cube, and SUM3D2D and EXTRACT3D2D beside them as the plainest readers.
//
// Each iteration copies the statement's input in 4 MiB blocks, then runs, program after
// program, the empty macro and the statement twice: first with its outputs removed
// beforehand (new names), then again over them. "body_x_copy" is the median over the
// iterations of (statement - empty macro) / copy for new names: how many copies of the
// cube the body costs, the program's start and end left out, the copy taken in the same
// iteration. "replacing_x_copy" is the same for the second run, whose outputs replace
// older files and so reach the disk before their renames: what that costs on this disk.
// The disk is synced, untimed, before every timed run and copy, and the programs take
// turns at going first, so that no run pays for another's writing.
//
// QNwT1 is looked for beside this program. Other builds run side by side with it, in the
// same iterations, when QNW_BENCH_ALSO names them: label=path[,label=path...], a path being
// that build's QNwT1; their figures are "<label>_body_x_copy" and
// "<label>_replacing_x_copy". Each program writes its outputs in a folder of its own named
// after its label ("this" for the one beside), so with QNW_BENCH_KEEP set the outputs of
// two builds can be compared file by file.
//   QNW_BENCH_ALSO=old=/path/to/old/build/bin/QNwT1 QNW_BENCH_KEEP=1 build/bin/bench_fabry_perot_bodies
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/batch_run.h"
#include "common/file_table.h"
#include "tests/support/fabry_perot_generator.h"

namespace {

using namespace qnw::bench;
namespace fs = std::filesystem;
constexpr int kLx = 512, kLy = 512, kLz = 48;

struct Program {
    std::string label;
    fs::path path;
};

std::vector<Program>& Programs() {
    static std::vector<Program> programs;
    return programs;
}

void FindPrograms() {
    BatchBench& b = TheBatchBench();
    Programs().push_back({"this", b.program});
    if (const char* also = std::getenv("QNW_BENCH_ALSO")) {
        std::string list = also;
        std::size_t start = 0;
        while (start < list.size()) {
            std::size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            const std::string item = list.substr(start, end - start);
            const std::size_t eq = item.find('=');
            if (eq != std::string::npos) Programs().push_back({item.substr(0, eq), item.substr(eq + 1)});
            start = end + 1;
        }
    }
    for (const Program& p : Programs()) fs::create_directories(b.work / p.label);
}

// The statement's macro for one program: every output name starts with "@", which becomes
// the program's own output folder.
void WriteMacro(const std::string& name, const std::string& text) {
    BatchBench& b = TheBatchBench();
    for (const Program& p : Programs()) {
        std::string own = text;
        const std::string folder = (b.work / p.label).string() + "/";
        for (std::size_t at = own.find('@'); at != std::string::npos; at = own.find('@', at + folder.size()))
            own.replace(at, 1, folder);
        std::ofstream(b.work / p.label / name) << own;
    }
}

void Prepare(const char* argv0) {
    BatchBench& b = PrepareBatchBench(argv0, "fabry_perot_bodies", kLx, kLy, kLz);
    FindPrograms();
    const std::string w = b.work.string() + "/";

    {  // Rings whose quarter-scan edges lie well inside the image.
        qnw::test::FabryPerotScene scene;
        scene.lx = kLx, scene.ly = kLy, scene.lz = kLz;
        scene.rings = {256.4f, 255.7f, 3.0f, 0.0005f};
        scene.lines.push_back({1000.0f, 2.1f, {}, {}});
        WriteSceneCube("cal.QN3", scene);
        WriteMacro("phase.QNM",
                   "PHASE fin=" + w + "cal.QN3 ph_bru=@bru.QN2 ph_prb=@prb.QN2 cal_rv=@rv.QN2 "
                   "cal_sum=@sum.QN2 xl1=6562.78 xc=257 yc=257 ellipt=1 center=0 p_pf=793 "
                   "lmbd_p=6562.78 lmbd_cal=6598.95 lmbd_scancal=6598.95 lmbd_obj=6562.78 "
                   "lmbd_scanobj=6562.78 minangle=0 maxangle=360 minradius=0 maxradius=99999 "
                   "elliptCCD=0 algorithm=1 chg_chnls=2 ;\n");
    }
    {  // Seeing from 3 to 5 pixels over the channels, brought to 5, under a parabolic phase.
        WriteBenchCube("seeing.QN3", kLx, kLy, kLz, [](int x, int y, std::span<float> s) {
            for (std::size_t k = 0; k < s.size(); ++k) s[k] = float((x * 7 + y * 3 + int(k) * 11) % 101);
        });
        WriteBenchImage("seeing_ph.QN2", kLx, kLy, [](int y, std::span<float> row) {
            for (int x = 0; x < kLx; ++x)
                row[std::size_t(x)] = 2.0f + 1.0e-5f * float((x - 256) * (x - 256) + (y - 256) * (y - 256));
        });
        std::ofstream qns(b.work / "s.QNS", std::ios::binary);
        for (int k = 0; k < kLz; ++k)
            qns << 0.7 * std::sin(k * 0.4) << " " << 0.5 * std::cos(k * 0.3) << " "
                << 3.0 + 2.0 * k / (kLz - 1) << " " << k + 1 << "\r\n";
        qns << "DADEVu seeing file : dx, dy, seeing, channel#";  // where the readers stop
        for (int interp : {0, 1})
            WriteMacro("seeing" + std::to_string(interp) + ".QNM",
                       "CORRECT_SEEING fin=" + w + "seeing.QN3 fout=@seeing" + std::to_string(interp) +
                           ".QN3 fseeing=" + w + "s.QNS ph_prb=" + w +
                           "seeing_ph.QN2 oper=1 seeing_max=5 interp=" + std::to_string(interp) + " ;\n");
    }
    {  // A line at a centre moving over the field, on a level.
        WriteBenchCube("lines.QN3", kLx, kLy, kLz, [](int x, int y, std::span<float> s) {
            const float centre = static_cast<float>(10 + (y * kLx + x) % 29);
            for (std::size_t k = 0; k < s.size(); ++k) {
                const float d = (static_cast<float>(k) - centre) / 3.0f;
                s[k] = 20.0f + 100.0f * std::exp(-2.77f * d * d);
            }
        });
        WriteMacro("convol.QNM", "CONVOLZ fin=" + w + "lines.QN3 fout=@conv.QN3 mode=0 gauss=3 ;\n");
        WriteMacro("deconvol.QNM", "DECONVOLZ fin=" + w + "lines.QN3 fout=@deconv.QN3 mode=0 gauss=3 ;\n");
        WriteMacro("sum.QNM", "SUM3D2D fin=" + w + "lines.QN3 fout=@sum3d.QN2 ;\n");
        WriteMacro("extract.QNM", "EXTRACT3D2D fin=" + w + "lines.QN3 fout=@ch.QN2 chnl=24 ;\n");
    }
    {  // A wavelength cube: one line whose velocity grows with x, with its phase map.
        qnw::test::FabryPerotScene scene;
        scene.lx = kLx, scene.ly = kLy, scene.lz = kLz;
        scene.rings = {256.3f, 255.8f, 3.0f, 0.0004f};
        scene.lines.push_back({800.0f, 1.5f, [](int x, int) { return 20.0f + 0.01f * x; }, {}});
        WriteSceneCube("wl.QN3", scene);
        const std::vector<float> phase = scene.PhaseImage(false);
        WriteBenchImage("wl_ph.QN2", kLx, kLy, [&phase](int y, std::span<float> row) {
            const auto first = phase.begin() + static_cast<std::ptrdiff_t>(y) * kLx;
            std::copy(first, first + kLx, row.begin());
        });
        WriteMacro("monorv.QNM", "MONORV fin=" + w + "wl.QN3 fmono=@m.QN2 fcont=@c.QN2 frv=@v.QN2 "
                                 "fwidths=@w.QN2 mode_emiss=0 algorithm=1 chg_chnls=2 mode_cont=2 ;\n");
    }
    for (const Program& p : Programs()) std::ofstream(b.work / p.label / "empty.QNM") << "\n";
}

double RunOnce(const Program& p, const std::string& macro) {
    BatchBench& b = TheBatchBench();
    // What the runs before wrote goes to the disk first, untimed: else each run pays for
    // the writing of whichever ran before it.
    ::sync();
    return TimeCommand("QNW_SETTINGS_DIR='" + b.settings.string() +
                       "' QNW_FAST_CLOCK=1 QT_QPA_PLATFORM=offscreen '" + p.path.string() + "' " +
                       b.work.string() + " obs.QNP " + p.label + "/" + macro + " >/dev/null 2>&1");
}

// Removes what the program's runs wrote in its folder (everything but its macros).
void RemoveOutputs(const Program& p) {
    for (const auto& e : fs::directory_iterator(TheBatchBench().work / p.label))
        if (e.path().extension() != ".QNM") fs::remove(e.path());
}

// One benchmark: the statement of `macro` held against a copy of `input`, for every program.
void StatementBenchmark(benchmark::State& state, const std::string& input, const std::string& macro) {
    BatchBench& b = TheBatchBench();
    const std::string from = (b.work / input).string(), to = (b.work / "copy.bin").string();
    std::vector<std::vector<double>> ratios(Programs().size()), replacing(Programs().size());
    std::vector<double> copies;
    std::size_t first = 0;
    for (auto _ : state) {
        ::sync();
        const double copy = BlockCopySeconds(from, to);
        copies.push_back(copy);
        double own = 0;
        // The programs take turns at going first.
        for (std::size_t turn = 0; turn < Programs().size(); ++turn) {
            const std::size_t i = (first + turn) % Programs().size();
            const double empty = RunOnce(Programs()[i], "empty.QNM");
            RemoveOutputs(Programs()[i]);
            const double run = RunOnce(Programs()[i], macro);
            const double again = RunOnce(Programs()[i], macro);
            ratios[i].push_back(std::max(0.0, run - empty) / copy);
            replacing[i].push_back(std::max(0.0, again - empty) / copy);
            if (i == 0) own = run;
        }
        first = (first + 1) % Programs().size();
        state.SetIterationTime(own);
    }
    state.counters["copy_s"] = Median(copies);
    for (std::size_t i = 0; i < Programs().size(); ++i) {
        const std::string label = i == 0 ? std::string() : Programs()[i].label + "_";
        state.counters[label + "body_x_copy"] = Median(ratios[i]);
        state.counters[label + "replacing_x_copy"] = Median(replacing[i]);
    }
}

void RegisterAll() {
    const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> statements = {
        {"Phase", {"cal.QN3", "phase.QNM"}},
        {"CorrectSeeingOper1Interp1", {"seeing.QN3", "seeing1.QNM"}},
        {"CorrectSeeingOper1Interp0", {"seeing.QN3", "seeing0.QNM"}},
        {"ConvolZGauss3", {"lines.QN3", "convol.QNM"}},
        {"DeconvolZGauss3", {"lines.QN3", "deconvol.QNM"}},
        {"MonoRV", {"wl.QN3", "monorv.QNM"}},
        {"Sum3D2D", {"lines.QN3", "sum.QNM"}},
        {"Extract3D2D", {"lines.QN3", "extract.QNM"}},
    };
    for (const auto& [name, files] : statements) {
        const auto [input, macro] = files;
        benchmark::RegisterBenchmark(("BM_" + name).c_str(),
                                     [input, macro](benchmark::State& s) { StatementBenchmark(s, input, macro); })
            ->UseManualTime()
            ->Iterations(9)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Prepare(argv[0]);
    RegisterAll();
    return RunBatchBenchmarks(argc, argv);
}
