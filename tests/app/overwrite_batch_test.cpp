// QNwT1 in command-line batch mode with statements whose output names a file the run
// reads or must keep (an input of its own, by any spelling; another output of the same
// statement; the working parameter file or its spare; the running macro), a folder, a
// device or a pipe where a file is expected, or a run that fails after its text outputs
// were computed. Each is a runtime error that leaves the working directory exactly as it
// was: every file byte for byte and with its mode, and no file more. The same statement
// with an unrelated name runs to its end, so each refusal is the name's doing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/support/lens_array_lamp.h"
#include "tests/support/photon_observation.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

namespace fs = std::filesystem;

// The test looks for these texts as whole lines of the error output, so each must agree with the
// program's message to the letter.
constexpr const char* kAlsoInput = "The output file is also an input file of the task";
constexpr const char* kTwoOutputs = "Two output files of the task have the same name";
constexpr const char* kInputNotRegular = "The input file is not a regular file";
constexpr const char* kOutputNotRegular = "The output file is not a regular file";
// Unlike the four above, this is no refusal of a name: the run gets as far as writing the bitmap
// and fails there.
constexpr const char* kBitmapNotWritten = "Error writing the BMP control file";

// What a directory holds: per relative name its kind, mode and bytes (a link's target).
// The history, which every run extends, the macro the test writes and the program's
// error output are left out.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    // Keys are paths relative to the directory, so files in subfolders are covered too, and two
    // snapshots of one directory can be compared name by name.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        // Only these names at the top of the directory are skipped; a file of the same name in a
        // subfolder is still recorded.
        if (name == "obs.QNL" || name == "m.QNM" || name == "err.txt") continue;
        struct stat st {};
        // lstat describes a link itself. With stat, a link replaced by a plain copy of its target
        // would look unchanged.
        EXPECT_EQ(::lstat(e.path().c_str(), &st), 0) << name;
        // The mode holds the file type as well as the permissions, so a pipe or folder turned into
        // a regular file shows as a change.
        std::string what = std::to_string(st.st_mode) + " ";
        // Pipes and folders are recorded by mode alone. Reading a pipe that nobody writes to would
        // block the test.
        if (S_ISLNK(st.st_mode)) what += fs::read_symlink(e.path()).string();
        else if (S_ISREG(st.st_mode)) what += ReadAll(e.path().string());
        files[name] = what;
    }
    return files;
}

// The names whose entries differ between two snapshots.
std::string Differences(const std::map<std::string, std::string>& before,
                        const std::map<std::string, std::string>& after) {
    // One pass over the old snapshot finds what is gone or changed, a second over the new one
    // finds what was added. An empty result means the two are equal.
    std::string out;
    for (const auto& [name, what] : before) {
        const auto it = after.find(name);
        if (it == after.end()) out += "gone: " + name + "\n";
        else if (it->second != what) out += "changed: " + name + "\n";
    }
    for (const auto& [name, what] : after)
        if (!before.count(name)) out += "new: " + name + "\n";
    return out;
}

// A statement in which "@" stands for the file under test: `clash` in the refused run,
// and in the control run `fresh` (each further "@" a name of its own) unless given.
struct Case {
    std::string statement;
    std::string clash;
    const char* firstLine;  // the refusal's first error line, "" for the failure's own
    // Given where a name made up from the clash's extension would not do: an input that must
    // exist, such as p.QNX, an output below out/, or another extension.
    std::string fresh = "";
};

// The first "@" takes the first name, the second the next, and the last name serves for any
// further ones. So "ph_bru=@ ph_prb=@" with the single name twin.QN2 gives both outputs that name,
// while two names keep them apart. The list must not be empty, since size() - 1 would then wrap
// round.
std::string Replace(std::string statement, const std::vector<std::string>& names) {
    std::size_t k = 0;
    for (std::size_t at = statement.find('@'); at != std::string::npos; at = statement.find('@', at)) {
        const std::string& name = names[std::min(k++, names.size() - 1)];
        statement.replace(at, 1, name);
        // The search goes on behind the inserted name, so an "@" inside a name is not replaced
        // again.
        at += name.size();
    }
    return statement;
}

// One working directory, its inputs, and the statements run in it.
struct World {
    // The sizes go to BatchWork, then make fills the directory, and only then is cases called with
    // the directory's path, which ends in a slash. The order matters: a world may need what its
    // make produced to build its statements.
    const char* name;
    int lx, ly, lz;
    std::function<void(BatchWork&)> make;
    std::function<std::vector<Case>(const std::string& d)> cases;
};

// Gives the extension with its dot, or nothing. A dot before the last slash belongs to a folder:
// "./add.QN2" gives ".QN2", and "/dev/zero" gives "". Control names made with it keep the file
// type of the name they stand in for.
std::string Extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : name.substr(dot);
}

// A failed assertion here leaves only this helper, not the test; the test asks HasFatalFailure
// after make for that reason.
void MakeFifo(const BatchWork& work, const std::string& name) {
    ASSERT_EQ(::mkfifo(work.File(name).c_str(), 0644), 0) << name;
}

// A few photon events in the four-byte layout.
std::string EventFile() {
    std::string bytes;
    // The first argument runs through 3, 4, 5, 6 twice, so eight events fall on four different
    // values.
    for (int i = 0; i < 8; ++i) bytes += QnaEventBytes(3 + i % 4, 2, 4);
    return bytes;
}

// Writes one CRLF-ended line per channel, numbered from 1. Callers pass the channel count of the
// cube the table goes with: 5 in one world, 24 in another.
std::string Qnx(int lz) {
    std::string qnx;
    for (int k = 0; k < lz; ++k) qnx += "2.5 -100.0  !channel #" + std::to_string(k + 1) + "\r\n";
    return qnx;
}

// ---- the worlds ----

World Plain() {
    // Runs the statements that need no prepared results, and varies how the clashing name is
    // spelled: absolute, relative, with "./", through "sub/..", by symbolic link and by hard link.
    return {"cubes and images", 4, 3, 5,
            [](BatchWork& w) {
                // The ramp lengths follow the sizes: 4 x 3 x 5 = 60 values for a cube and 4 x 3 =
                // 12 for an image.
                WriteCubeFile(w.File("c.QN3"), 4, 3, 5, Ramp(60, 1.0f));
                WriteCubeFile(w.File("c2.QN3"), 4, 3, 5, Ramp(60, 100.0f));
                WriteImageFile(w.File("i.QN2"), 4, 3, Ramp(12, 1.0f));
                WriteImageFile(w.File("add.QN2"), 2, 1, {5, 7});
                WriteAll(w.File("pts.txt"), "1 1 2 1\n3 3 4 3\n");
                std::string kernel;
                // The 17 weights are zero except the middle one, index 8, which is 1.
                for (int k = 0; k < 17; ++k) kernel += k == 8 ? "1\n" : "0\n";
                WriteAll(w.File("kz.txt"), kernel);
                // The folder sub must exist, or the spelling "sub/../c2.QN3" would not resolve to
                // the cube. The folder out takes the outputs that some statements name there.
                fs::create_directories(w.File("sub"));
                fs::create_directories(w.File("out"));
                // Resolving the path reveals the symbolic link's target. It does not help with the
                // hard link, which is a second name of equal rank: only the file's identity on the
                // disk, device and inode, shows that it is c.QN3.
                fs::create_symlink(w.File("c.QN3"), w.File("lc.QN3"));
                fs::create_hard_link(w.File("c.QN3"), w.File("hc.QN3"));
                WriteAll(w.File("p.QNX"), Qnx(5));
                // Nothing is ever at the other end of these pipes, so a plain open of one would
                // wait for ever; a run that failed to refuse it would hang instead of ending.
                MakeFifo(w, "pipe.QNX");
                MakeFifo(w, "pipe_out.QN3");
            },
            [](const std::string& d) -> std::vector<Case> {
                // The clash is not always with fin: a kernel, a point list, a photometry table, a
                // second operand, the parameter file, its spare and the running macro are each
                // tried as the output. The statement with the pipe as input is the one here whose
                // "@" is not an output, so its control run needs the existing p.QNX.
                return {
                    {"SUM3D2D fin=c.QN3 fout=@ ;", d + "c.QN3", kAlsoInput},
                    {"EXTRACT3D2D fin=c.QN3 fout=@ chnl=2 ;", d + "lc.QN3", kAlsoInput},
                    {"ARITHM fin=c.QN3 fout=@ oper=0 a=1 b=0 ;", d + "hc.QN3", kAlsoInput},
                    {"ARITHM2 fin1=c.QN3 fin2=c2.QN3 fout=@ oper=0 a=1 b=1 ;", d + "sub/../c2.QN3", kAlsoInput},
                    {"ARITHM3 fin1=c.QN3 fin2=i.QN2 fout=@ oper=0 a=1 b=1 ;", "i.QN2", kAlsoInput},
                    {"SMOOTHXY fin=c.QN3 fout=@ square=3 ;", d + "./c.QN3", kAlsoInput},
                    {"SMOOTHZ fin=c.QN3 fout=@ user=" + d + "kz.txt ;", "kz.txt", kAlsoInput},
                    {"SIGMA fin=c.QN3 fout=@ oper=0 deriv=1 sigma=4 iter=3 ;", "c.QN3", kAlsoInput},
                    {"CORRECT fin=i.QN2 fout=@ oper=1 from2=3 to2=4 ;", "i.QN2", kAlsoInput},
                    {"SUBSTR_CONT fin=c.QN3 fout=@ oper=0 mode_emiss=0 ;", "c.QN3", kAlsoInput},
                    {"SUB_ENTITY fin=i.QN2 fout=@ fadp=out/sub.QNP nbdim=2 x1=1 x2=2 stepx=1 modex=0 "
                     "y1=1 y2=2 stepy=1 modey=0 ;",
                     "i.QN2", kAlsoInput, "out/sub.QN2"},
                    {"SUB_ENTITY fin=i.QN2 fout=out/sub.QN2 fadp=@ nbdim=2 x1=1 x2=2 stepx=1 modex=0 "
                     "y1=1 y2=2 stepy=1 modey=0 ;",
                     d + "obs.QNP", kAlsoInput, "out/sub.QNP"},
                    {"USER_CUBE fin=c.QN3 fout=@ fadp=out/u.QNP nb_channels=4 lambda1=6562.78 "
                     "delta_lambda=0.219 ;",
                     "c.QN3", kAlsoInput, "out/u.QN3"},
                    {"USER_CUBE fin=c.QN3 fout=out/u.QN3 fadp=@ nb_channels=4 lambda1=6562.78 "
                     "delta_lambda=0.219 ;",
                     "obs.QNQ", kAlsoInput, "out/u.QNP"},
                    {"PECULIAR_CORR fin=c.QN3 fout=@ oper=0 ;", "c.QN3", kAlsoInput},
                    {"COPYPAR fin=c.QN3 fout=@ oper=2 ;", "c.QN3", kAlsoInput, "c2.QN3"},
                    {"MOSAIC fin1=i.QN2 fin2=add.QN2 fout=@ mode=0 x0=2 y0=1 lx=2 ly=1 lz=1 ;", "./add.QN2",
                     kAlsoInput},
                    {"GEOMETRY oper=3 fin=i.QN2 fout=@ fsuper=pts.txt subst=0 ;", d + "pts.txt", kAlsoInput},
                    {"PHOTOM_CHNL fin=c.QN3 fout=@ fphotom=p.QNX ;", "p.QNX", kAlsoInput},
                    // The running macro, the working parameter file's spare, and what is no
                    // regular file.
                    {"PHOTOM_CHNL fin=c.QN3 fout=@ fphotom=p.QNX ;", d + "m.QNM", kAlsoInput},
                    {"PHOTOM_CHNL fin=c.QN3 fout=ph.QN3 fphotom=@ ;", "pipe.QNX", kInputNotRegular, "p.QNX"},
                    {"SMOOTHXY fin=c.QN3 fout=@ square=3 ;", "pipe_out.QN3", kOutputNotRegular},
                };
            }};
}

// Covers the convolutions, the image enhancement and the high-flux correction, where the file at
// risk may be a reference and not the main input.
World SmallCubes() {
    return {"convolutions", 8, 8, 16,
            [](BatchWork& w) {
                std::vector<float> cube(8 * 8 * 16, 1.0f), image(64, 5.0f);
                // Channels of a pixel lie next to each other, so p * 16 + 6 is the seventh channel
                // of pixel p: every spectrum is 1 with a single 9 in it.
                for (int p = 0; p < 64; ++p) cube[static_cast<std::size_t>(p * 16 + 6)] = 9.0f;
                // A peak 100 above the flat 5 with two neighbours 50 above it. It sits at index 3,
                // 3, which the 2D_ENHANCE statement, counting from 1, calls x0=4 y0=4; its bkgd=5
                // is the flat level.
                image[3 * 8 + 3] = 105.0f, image[3 * 8 + 4] = 55.0f, image[4 * 8 + 3] = 55.0f;
                WriteCubeFile(w.File("c.QN3"), 8, 8, 16, cube);
                WriteImageFile(w.File("i.QN2"), 8, 8, image);
                WriteImageFile(w.File("ref.QN2"), 8, 8, std::vector<float>(64, 2.0f));
                // DECONVOLZ needs a convolved cube as input, so the program makes cz.QN3 here,
                // before any case runs.
                ASSERT_EQ(w.RunMacro("CONVOLZ fin=c.QN3 fout=cz.QN3 mode=0 gauss=2 ;\n"), kBatchExitEndOfFile)
                    << w.ErrorOutput();
            },
            [](const std::string&) -> std::vector<Case> {
                // In the DECONVOLZ case c.QN3 is the reference named by fref while fin is cz.QN3,
                // so a check of fin alone would miss it. The same holds for ref.QN2 in the last
                // case.
                return {
                    {"CONVOLZ fin=c.QN3 fout=@ mode=0 gauss=2 ;", "c.QN3", kAlsoInput},
                    {"DECONVOLZ fin=cz.QN3 fout=@ mode=1 fref=c.QN3 center=0 ;", "c.QN3", kAlsoInput},
                    {"2D_ENHANCE fin=i.QN2 fout=@ x1=2 y1=2 x2=6 y2=6 x0=4 y0=4 bkgd=5 sigma=1.5 ;", "i.QN2",
                     kAlsoInput},
                    {"SPEC_HIGH_FLUX fref=ref.QN2 fin=c.QN3 fout=@ nbdim=3 ls=2 min=0.00000 max=1.00000 ;",
                     "ref.QN2", kAlsoInput},
                };
            }};
}

// Follows the chain PHASE, LAMBDA, MONORV and the statements around it; each case starts from
// results that make has already computed.
World FabryPerot() {
    constexpr int kLx = 80, kLy = 64, kLz = 24;
    return {"Fabry-Perot road", kLx, kLy, kLz,
            [](BatchWork& w) {
                w.WriteScannedLineParameters(kLx, kLy, kLz);
                FabryPerotScene calibration;
                calibration.lx = kLx, calibration.ly = kLy, calibration.lz = kLz;
                calibration.rings = {40.4f, 31.7f, 2.0f, 0.01f};
                calibration.lines.push_back({});
                WriteCubeFile(w.File("cal.QN3"), kLx, kLy, kLz, calibration.Cube());
                // The object is a copy of the calibration, so both have the same sizes and rings;
                // only the line's width and offset are changed.
                FabryPerotScene object = calibration;
                object.lines[0].sigma = 1.5f;
                // The offset grows along the columns, from 5 at column 0 to 7 at column 40 and
                // 8.95 at column 79.
                object.lines[0].offset = [](int x, int) { return 5.0f + 0.05f * static_cast<float>(x); };
                WriteCubeFile(w.File("obj.QN3"), kLx, kLy, kLz, object.Cube());
                WriteAll(w.File("p.QNX"), Qnx(kLz));
                // A real event file for TUNE_INSTR's control run; its refused run names /dev/zero,
                // which a reader would never reach the end of.
                WriteAll(w.File("ev.QNA"), EventFile());
                MakeFifo(w, "pipe.QN3");
                // The three statements feed each other: LAMBDA reads the prb.QN2 of PHASE, and
                // MONORV the lambda.QN3 of LAMBDA. The cases then use prb.QN2, lambda.QN3 and
                // RV_.QN2 as inputs, so a failure here must stop the test.
                ASSERT_EQ(w.RunMacro(
                              "PHASE fin=cal.QN3 ph_bru=bru.QN2 ph_prb=prb.QN2 cal_rv=rv.QN2 cal_sum=sum.QN2 "
                              "xl1=6554.0 xc=41 yc=33 ellipt=1 center=0 p_pf=609 lmbd_p=6562.78 "
                              "lmbd_cal=6598.95 lmbd_scancal=6598.95 lmbd_obj=6562.78 lmbd_scanobj=6562.78 "
                              "minangle=0 maxangle=360 minradius=0 maxradius=99999 elliptCCD=0 algorithm=1 "
                              "chg_chnls=2 ;\n"
                              "LAMBDA fin=obj.QN3 ph_prb=prb.QN2 fout=lambda.QN3 ;\n"
                              "MONORV fin=lambda.QN3 fmono=Mono_.QN2 fcont=Cont_.QN2 frv=RV_.QN2 "
                              "fwidths=Width_.QN2 mode_emiss=-1 algorithm=1 chg_chnls=2 mode_cont=2 ;\n"),
                          kBatchExitEndOfFile)
                    << w.ErrorOutput();
            },
            [](const std::string&) -> std::vector<Case> {
                // Both tails begin with a space and end the statement with " ;", so they can only
                // be appended last.
                const std::string phase =
                    " xl1=6554.0 xc=41 yc=33 ellipt=1 center=0 p_pf=609 lmbd_p=6562.78 lmbd_cal=6598.95 "
                    "lmbd_scancal=6598.95 lmbd_obj=6562.78 lmbd_scanobj=6562.78 minangle=0 maxangle=360 "
                    "minradius=0 maxradius=99999 elliptCCD=0 algorithm=1 chg_chnls=2 ;";
                const std::string maps = " mode_emiss=-1 algorithm=1 chg_chnls=2 mode_cont=2 ;";
                std::string none;
                // Fills f2 to f15 with NONE, which leaves f1 as the one file slot under test.
                for (int k = 2; k <= 15; ++k) none += " f" + std::to_string(k) + "=NONE";
                // twin.QN2 and MC.QN2 do not exist beforehand: what is refused is two outputs
                // sharing a name, not the replacing of a file. The control run gives the two
                // places different names. OLDPHASE gets its control name by hand because the
                // clash's extension, .QN2, is not the .NQ2 its output carries.
                return {
                    {"PHASE fin=cal.QN3 ph_bru=b2.QN2 ph_prb=@ cal_rv=r2.QN2 cal_sum=s2.QN2" + phase, "cal.QN3",
                     kAlsoInput},
                    {"PHASE fin=cal.QN3 ph_bru=@ ph_prb=@ cal_rv=r2.QN2 cal_sum=s2.QN2" + phase, "twin.QN2",
                     kTwoOutputs},
                    {"LAMBDA fin=obj.QN3 ph_prb=prb.QN2 fout=@ ;", "prb.QN2", kAlsoInput},
                    {"LAMBDA fin=obj.QN3 ph_prb=prb.QN2 fout=@ ;", "obs.QNP", kAlsoInput},
                    {"LAMBDA fin=@ ph_prb=prb.QN2 fout=l2.QN3 ;", "pipe.QN3", kInputNotRegular, "obj.QN3"},
                    {"MONORV fin=lambda.QN3 fmono=@ fcont=C2.QN2 frv=R2.QN2 fwidths=W2.QN2" + maps, "lambda.QN3",
                     kAlsoInput},
                    {"MONORV fin=lambda.QN3 fmono=@ fcont=@ frv=R2.QN2 fwidths=W2.QN2" + maps, "MC.QN2",
                     kTwoOutputs},
                    {"OLDPHASE fin=prb.QN2 fout=@ ;", "prb.QN2", kAlsoInput, "old.NQ2"},
                    {"CORRRV fref=RV_.QN2 fin=lambda.QN3 fout=@ xc=41 yc=33 ;", "RV_.QN2", kAlsoInput},
                    {"TUNE_INSTR format=1 mode=0 line1=1 line2=6 col1=1 col2=40 f1=@" + none + " ;", "/dev/zero",
                     kInputNotRegular, "ev.QNA"},
                };
            }};
}

// A star of FWHM 4 at (15 + shift + k/2, 15) on a flat background, channel k.
std::vector<float> StarCube(int lx, int ly, int lz) {
    // Values are appended channel by channel for each pixel, then along the columns, then the
    // rows.
    std::vector<float> cube;
    // The divisor is 2 * sqrt(2 * ln 2), the ratio of full width at half maximum to sigma for a
    // Gaussian; 4 pixels give a sigma of about 1.70.
    const double sigma = 4.0 / 2.3548200450309493;
    for (int y = 0; y < ly; ++y)
        for (int x = 0; x < lx; ++x)
            for (int k = 0; k < lz; ++k) {
                // The centre moves half a column per channel: column 15 in channel 0, column 16 in
                // channel 2. Two columns from it the star is at half height, 5 + 250 = 255.
                const double ex = x - 15.0 - 0.5 * k, ey = y - 15.0;
                cube.push_back(float(5.0 + 500.0 * std::exp(-(ex * ex + ey * ey) / (2 * sigma * sigma))));
            }
    return cube;
}

// Besides clashes of names, this world has runs that compute a seeing table and then cannot write
// their bitmap.
World Seeing() {
    return {"seeing", 32, 32, 3,
            [](BatchWork& w) {
                WriteCubeFile(w.File("a.QN3"), 32, 32, 3, StarCube(32, 32, 3));
                WriteImageFile(w.File("ph.QN2"), 32, 32, std::vector<float>(32 * 32, 0.0f));
                // This older table must outlive a failed run. The cases whose bitmap cannot be
                // written name it as their text output, and the snapshot shows whether its bytes
                // are still these.
                WriteAll(w.File("old.QNS"), "an older seeing table\r\n");
                // Makes a.QNS, which MIX_SEEING and CORRECT_SEEING read in the cases below.
                ASSERT_EQ(w.RunMacro("SEEING fin=a.QN3 fseeing=a.QNS fbmp=a.BMP xc=16 yc=16 box=21 ;\n"),
                          kBatchExitEndOfFile)
                    << w.ErrorOutput();
            },
            [](const std::string& d) -> std::vector<Case> {
                // The folder nodir is never created, so a bitmap below it cannot be opened for
                // writing. The table must not be replaced before that is known.
                return {
                    {"SEEING fin=a.QN3 fseeing=@ fbmp=s.BMP xc=16 yc=16 box=21 ;", "a.QN3", kAlsoInput},
                    {"SEEING fin=a.QN3 fseeing=@ fbmp=@ xc=16 yc=16 box=21 ;", "see.BMP", kTwoOutputs},
                    {"SEEING fin=a.QN3 fseeing=old.QNS fbmp=@ xc=16 yc=16 box=21 ;", d + "nodir/x.BMP",
                     kBitmapNotWritten, "s.BMP"},
                    {"MIX_SEEING f1=a.QNS fact1=1.000000 fseeing=@ fbmp=m.BMP ;", "a.QNS", kAlsoInput},
                    {"MIX_SEEING f1=a.QNS fact1=1.000000 fseeing=old.QNS fbmp=@ ;", d + "nodir/x.BMP",
                     kBitmapNotWritten, "m.BMP"},
                    {"CORRECT_SEEING fin=a.QN3 fout=@ fseeing=a.QNS ph_prb=ph.QN2 oper=2 seeing_max=1000 "
                     "interp=1 ;",
                     "a.QNS", kAlsoInput},
                };
            }};
}

// One statement with three outputs, a cube, a bitmap and a text, each of which is pointed at an
// input in turn.
World NightSky() {
    return {"night sky", 12, 10, 8,
            [](BatchWork& w) {
                const std::vector<float> sky = {0, 5, 40, 300, 40, 5, 0, 0};
                std::vector<float> cube;
                // All 120 pixels get the same eight-channel spectrum, whose peak of 300 is in the
                // fourth channel.
                for (int i = 0; i < 12 * 10; ++i) cube.insert(cube.end(), sky.begin(), sky.end());
                WriteCubeFile(w.File("in.QN3"), 12, 10, 8, cube);
                WriteAll(w.File("z.QNZ"), "1 1 3 10\r\n");
                std::string profile;
                // One line per channel, counted from 1, with twice the sky's value: the fourth
                // reads "4 600.000000".
                for (int k = 0; k < 8; ++k) profile += std::to_string(k + 1) + " " + std::to_string(2.0f * sky[k]) + "\n";
                WriteAll(w.File("p.QN1"), profile);
                WriteAll(w.File("old.TXT"), "an older control text\n");
            },
            [](const std::string& d) -> std::vector<Case> {
                // The statement is left open, without its outputs and closing " ;", which each
                // case adds.
                const std::string oh = "SUBSTRACT_OH fin=in.QN3 fzones=z.QNZ mode_ref=0 mode_cont=0 nbpass=1 "
                                       "fact1=0.5 mode_prof=1 fprof=p.QN1";
                // The first three cases set a different output against a different input. In the
                // last, old.TXT already exists and must keep its text although the run fails only
                // at the bitmap.
                return {
                    {oh + " fout=@ fbmp=OH.BMP ftxt=OH.TXT ;", "in.QN3", kAlsoInput},
                    {oh + " fout=a.QN3 fbmp=OH.BMP ftxt=@ ;", "z.QNZ", kAlsoInput},
                    {oh + " fout=a.QN3 fbmp=@ ftxt=OH.TXT ;", "p.QN1", kAlsoInput},
                    {oh + " fout=a.QN3 fbmp=@ ftxt=@ ;", "OH.out", kTwoOutputs},
                    {oh + " fout=a.QN3 fbmp=@ ftxt=old.TXT ;", d + "nodir/x.BMP", kBitmapNotWritten, "OH.BMP"},
                };
            }};
}

// Does for SUBSTCONT what the night sky world does for SUBSTRACT_OH, with the pairs of output and
// input arranged differently.
World Continuum() {
    return {"continuum", 10, 8, 8,
            [](BatchWork& w) {
                const float profile[8] = {4, 5, 7, 6, 5, 4, 4, 5};
                std::vector<float> cube;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 10; ++x)
                        for (int k = 0; k < 8; ++k) cube.push_back(float(1 + x % 3) * profile[k]);
                WriteCubeFile(w.File("in.QN3"), 10, 8, 8, cube);
                WriteAll(w.File("z.QNZ"), "1 1 1 8\n");
                std::string qn1;
                // The profile values are whole numbers, so the cast loses nothing; the third line
                // reads "3 7".
                for (int k = 0; k < 8; ++k) qn1 += std::to_string(k + 1) + " " + std::to_string(int(profile[k])) + "\n";
                WriteAll(w.File("p.QN1"), qn1);
            },
            [](const std::string&) -> std::vector<Case> {
                const std::string cont = "SUBSTCONT fin=in.QN3 fzones=z.QNZ mode_ref=0 mode_prof=1 fprof=p.QN1 "
                                         "pix=1 reject=1 mode=0";
                return {
                    {cont + " fout=@ fbmp=S.BMP ftxt=S.TXT ;", "p.QN1", kAlsoInput},
                    {cont + " fout=out.QN3 fbmp=S.BMP ftxt=@ ;", "z.QNZ", kAlsoInput},
                    {cont + " fout=out.QN3 fbmp=@ ftxt=S.TXT ;", "in.QN3", kAlsoInput},
                };
            }};
}

// Here the output at risk is mostly a photometry table, set against the zone file and the phase
// image.
World Photometry() {
    return {"photometry", 12, 10, 8,
            [](BatchWork& w) {
                std::vector<float> cube, phase;
                for (int y = 0; y < 10; ++y)
                    for (int x = 0; x < 12; ++x) {
                        // The phase rises by half a channel per column, the same shift the line
                        // gets in the cube below, so the image and the cube fit each other.
                        phase.push_back(0.5f * static_cast<float>(x));
                        for (int k = 0; k < 8; ++k) {
                            // remainder wraps the distance to the line into -4 to 4, so a line
                            // near the last channel goes on in the first. In column 11 the line is
                            // at 7.5; channel 0 is -7.5 away, which becomes 0.5, and its value is
                            // about 541.
                            const double e = std::remainder(k - 2.0 - 0.5 * x, 8.0);
                            cube.push_back(static_cast<float>(100.0 + 500.0 * std::exp(-e * e / 2.0)));
                        }
                    }
                WriteCubeFile(w.File("raw.QN3"), 12, 10, 8, cube);
                WriteImageFile(w.File("Phas_prb.QN2"), 12, 10, phase);
                WriteAll(w.File("sky.QNZ"), "1 1 12 10\r\n");
            },
            [](const std::string&) -> std::vector<Case> {
                const std::string correl = "CORREL_OH fin=raw.QN3 ph_prb=Phas_prb.QN2 fzones=sky.QNZ mode_ref=0 "
                                           "control_bmp=0 bkgd=0.15 high=0.9 beam=3 phase_corr=0";
                const std::string rough = "ROUGH_PHOTOM fin=raw.QN3 fzones=sky.QNZ mode_ref=0 bkgd=0 "
                                          "min=-3.1E+38 max=3.1E+38";
                // Both statements write fphotom, but only ROUGH_PHOTOM writes a bitmap as well, so
                // the case of two equal outputs is possible for it alone.
                return {
                    {correl + " fphotom=@ ;", "sky.QNZ", kAlsoInput},
                    {correl + " fphotom=@ ;", "Phas_prb.QN2", kAlsoInput},
                    {rough + " fphotom=@ fbmp=r.BMP ;", "sky.QNZ", kAlsoInput},
                    {rough + " fphotom=r.QNX fbmp=@ ;", "raw.QN3", kAlsoInput},
                    {rough + " fphotom=@ fbmp=@ ;", "r.out", kTwoOutputs},
                };
            }};
}

World PhotonCounting() {
    // make and cases both hold this pointer. make fills the observation when the world is set up,
    // and cases reads the paths from it afterwards; called the other way round, cases would take
    // the front of an empty list.
    auto obs = std::make_shared<PhotonObservation>();
    return {"photon counting", 32, 32, 4,
            [obs](BatchWork& w) {
                fs::create_directories(w.File("obs"));
                PhotonObservationPlan plan;
                plan.framesPerFile = 5;
                *obs = GeneratePhotonObservation(w.File("obs"), plan);
                // The first case takes files.front(), so an empty list has to stop the test here.
                ASSERT_FALSE(obs->files.empty());
                WriteAll(w.File("qnw_temp_1.tmp"), "4\n2\n1\n1\n1\n1\n1\n1\n1\n1\n");
            },
            [obs](const std::string&) -> std::vector<Case> {
                // The statement names the log and the ftmp file, but none of the photon files.
                const std::string integr = "INTEGR_QNA fin=" + obs->logPath +
                                           " ftmp=qnw_temp_1.tmp norm=0 reman=0 rempix=0 parasit=0 "
                                           "sigma_parasit=5 fout=@ ;";
                // In the first case the output is a photon file that the statement itself does not
                // mention, so comparing the names in the statement would not find the clash.
                return {
                    {integr, obs->files.front().path, kAlsoInput, "sum.QN3"},
                    {integr, obs->logPath, kAlsoInput, "sum.QN3"},
                    {integr, "qnw_temp_1.tmp", kAlsoInput, "sum.QN3"},
                };
            }};
}

World LensArray() {
    // Being static, the images are made once and outlive this function, so the functions below use
    // them without a capture. The sizes are ordinary locals and must be captured by value.
    static const LensSpectraImages im = MakeLensSpectra();
    const int lx = im.options.lx, ly = im.options.ly;
    return {"lens array", lx, ly, 1,
            [lx, ly](BatchWork& w) {
                WriteImageFile(w.File("cont.QN2"), lx, ly, im.continuum);
                WriteImageFile(w.File("lamp.QN2"), lx, ly, im.calibration);
                WriteImageFile(w.File("night.QN2"), lx, ly, im.observation);
                WriteAll(w.File("neon.txt"), NeonWavelengthList());
                fs::create_directories(w.File("out"));
                // TIGER_CUBE reads the spectrum positions from pos.TXT, so TIGER_POS has to
                // produce that file before the cases run.
                ASSERT_EQ(w.RunMacro("TIGER_POS fcont=cont.QN2 fverif=e.QN2 fpos=pos.TXT fverif2=s.QN2 "
                                     "felimin=x.QN2 threshold=50 length=60 width=5 lmini=10 wmini=1 yc=0 xc=0 "
                                     "dxh=0 dyh=0 dxv=0 dyv=0 mode=0 geo=0 ;\n"),
                          kBatchExitEndOfFile)
                    << w.ErrorOutput();
            },
            [](const std::string&) -> std::vector<Case> {
                const std::string pos = " threshold=50 length=60 width=5 lmini=10 wmini=1 yc=0 xc=0 dxh=0 dyh=0 "
                                        "dxv=0 dyv=0 mode=0 geo=0 ;";
                const std::string cube = "TIGER_CUBE fcalib=lamp.QN2 fpos=pos.TXT fwl=neon.txt fin=night.QN2 "
                                         "threshold=20 height=1 mode=0 degree=1 x1=0 x2=0 sigma=3 xc=0 yc=0 "
                                         "wlref=6562.78 mode_ref=0 space=1 angle=0 xl1=6400 xl2=6700 stepz=5 "
                                         "lens=15.2 n=0";
                // TIGER_CUBE has five outputs, and each meets a different file it must not
                // replace: the lamp, the positions, the observation, the wavelength list and the
                // working parameter file.
                return {
                    {"TIGER_POS fcont=cont.QN2 fverif=e.QN2 fpos=@ fverif2=s.QN2 felimin=x.QN2" + pos, "cont.QN2",
                     kAlsoInput},
                    {"TIGER_POS fcont=cont.QN2 fverif=@ fpos=p2.TXT fverif2=s.QN2 felimin=x.QN2" + pos, "cont.QN2",
                     kAlsoInput},
                    {cube + " fverif=v.QN2 fout=@ fadp=out/c.QNP fpytheas=c.QNH fverif2=out/vc.QN3 ;", "./lamp.QN2",
                     kAlsoInput, "out/c.QN3"},
                    {cube + " fverif=v.QN2 fout=out/c.QN3 fadp=out/c.QNP fpytheas=@ fverif2=out/vc.QN3 ;",
                     "pos.TXT", kAlsoInput, "c.QNH"},
                    {cube + " fverif=@ fout=out/c.QN3 fadp=out/c.QNP fpytheas=c.QNH fverif2=out/vc.QN3 ;",
                     "night.QN2", kAlsoInput, "v.QN2"},
                    {cube + " fverif=v.QN2 fout=out/c.QN3 fadp=out/c.QNP fpytheas=c.QNH fverif2=@ ;", "neon.txt",
                     kAlsoInput, "out/vc.QN3"},
                    {cube + " fverif=v.QN2 fout=out/c.QN3 fadp=@ fpytheas=c.QNH fverif2=out/vc.QN3 ;", "obs.QNP",
                     kAlsoInput, "out/c.QNP"},
                };
            }};
}

// PYTHEAS: three lenses whose lamp lines are 33 columns apart.
World Pytheas() {
    // The coefficients that a calibration would leave are written by hand here, and the lamp and
    // observation cubes are computed from the same numbers so that they agree.
    constexpr int kLx = 80, kLy = 24, kLz = 24;
    return {"Pytheas", kLx, kLy, kLz,
            [](BatchWork& w) {
                constexpr float kLines[2] = {6532.882f, 6598.953f};
                auto put = [](std::string& bytes, float v) { bytes += FloatBytes(v); };
                // Transmission of an etalon: 1 where gap over wavelength is a whole number, about
                // 0.017 midway between. Going through 24 channels adds exactly one order at
                // 6562.78, so the scan covers one period there.
                auto etalon = [](double lambda, int channel) {
                    const double s = std::sin(M_PI * 6562.78 * (793.0 + channel / 24.0) / lambda);
                    return 1.0 / (1.0 + std::pow(24.0 / M_PI, 2.0) * s * s);
                };
                // Left column and first row of each lens's box, 61 columns by 4 rows. The rows, 2
                // to 5, 9 to 12 and 16 to 19, must not overlap, since the loop below adds to the
                // lamp cube and overwrites the other.
                const float boxes[3][2] = {{4, 2}, {10, 9}, {16, 16}};
                std::string qnh;
                // The first value equals the number of boxes, so a box added above needs it
                // changed. Two wavelengths follow the eight values, then ten values per lens.
                for (float v : {3.0f, 0.0f, 40.0f, 12.0f, 1.0f, 1.0f, 2.0f, 6.0f}) put(qnh, v);
                for (float l : kLines) put(qnh, l);
                std::vector<float> calib(static_cast<std::size_t>(kLx) * kLy * kLz, 0.0f), night(calib.size(), 0.0f);
                for (const auto& b : boxes) {
                    // Column of the first lamp line: 21.3 for the first lens. The last two values
                    // of the record, -3266.441 and 0.5, give a shift of 0 at 6532.882 and of about
                    // 33 at 6598.953, as the Gaussians below use it.
                    const float p0 = b[0] + 17.3f;
                    for (float v : {b[0], b[0] + 60, b[1], b[1] + 3, b[0] + 30, b[1] + 1.5f, p0, 0.0f,
                                    -6532.882f * 0.5f, 0.5f})
                        put(qnh, v);
                    for (int y = static_cast<int>(b[1]); y <= static_cast<int>(b[1]) + 3; ++y)
                        for (int x = 0; x < kLx; ++x)
                            for (int c = 0; c < kLz; ++c) {
                                // The channel runs fastest, then the column, then the row: the
                                // next column is 24 values on, the next row 1920.
                                const std::size_t at = (static_cast<std::size_t>(y) * kLx + x) * kLz + c;
                                // Both lamp lines add to the same value, hence the sum; the
                                // observation below has a single line and is assigned. Its line at
                                // 6583.45 lies about 25.3 columns after the first lamp line.
                                for (float l : kLines)
                                    calib[at] += static_cast<float>(
                                        100.0 * std::exp(-0.5 * std::pow((x - p0 - (l - kLines[0]) * 0.5) / 0.8, 2.0)) *
                                        etalon(l, c));
                                night[at] = static_cast<float>(
                                    100.0 * std::exp(-0.5 * std::pow((x - p0 - (6583.45 - kLines[0]) * 0.5) / 0.8, 2.0)) *
                                    etalon(6583.45, c));
                            }
                }
                WriteAll(w.File("coef.QNH"), qnh);
                WriteCubeFile(w.File("calib.QN3"), kLx, kLy, kLz, calib);
                WriteCubeFile(w.File("night.QN3"), kLx, kLy, kLz, night);
                fs::create_directories(w.File("out"));
            },
            [](const std::string&) -> std::vector<Case> {
                const std::string g = "PYTHEAS_CUBE fcalib=calib.QN3 fin=night.QN3 p_pf=793 lmbd_p=6562.780 "
                                      "lmbd_scanobj=6562.780 mode_order=0 integ=1 xl1=6570.0000 xl2=6600.0000 "
                                      "stepz=0.1250 wlref=6583.450 fpytheas=coef.QNH";
                // Each of the four outputs is set in turn against the lamp cube, the observation,
                // the coefficients and the working parameter file.
                return {
                    {g + " fout=@ fadp=out/c.QNP fverif=out/z.QN2 fverif2=out/z.TXT ;", "calib.QN3", kAlsoInput,
                     "out/c.QN3"},
                    {g + " fout=out/c.QN3 fadp=out/c.QNP fverif=@ fverif2=out/z.TXT ;", "night.QN3", kAlsoInput,
                     "out/z.QN2"},
                    {g + " fout=out/c.QN3 fadp=out/c.QNP fverif=out/z.QN2 fverif2=@ ;", "coef.QNH", kAlsoInput,
                     "out/z.TXT"},
                    {g + " fout=out/c.QN3 fadp=@ fverif=out/z.QN2 fverif2=out/z.TXT ;", "obs.QNP", kAlsoInput,
                     "out/c.QNP"},
                };
            }};
}

TEST(OverwriteBatch, NoRunReplacesWhatItReadsKeepsOrRunsFrom) {
    // The list builds the descriptions of all worlds first; a directory is filled only when the
    // loop reaches its world.
    for (const World& world : {Plain(), SmallCubes(), FabryPerot(), Seeing(), NightSky(), Continuum(),
                               Photometry(), PhotonCounting(), LensArray(), Pytheas()}) {
        SCOPED_TRACE(world.name);
        BatchWork work(world.lx, world.ly, world.lz);
        world.make(work);
        // An assertion that fails in make only leaves make. Without this check the cases would run
        // on incomplete inputs and report misleading failures.
        if (HasFatalFailure()) return;
        // The working parameter file has a spare.
        fs::copy_file(work.File("obs.QNP"), work.File("obs.QNQ"), fs::copy_options::overwrite_existing);
        // Numbers the cases of a world, so that the control names of one case do not meet those of
        // another.
        int n = 0;
        for (const Case& c : world.cases(work.Dir())) {
            const std::string refused = Replace(c.statement, {c.clash}) + "\n";
            SCOPED_TRACE(refused);
            // Taken anew for each case, because the control runs before it have added or replaced
            // files.
            const auto before = Snapshot(work.Dir());
            EXPECT_EQ(work.RunMacro(refused), kBatchExitRuntimeError) << work.ErrorOutput();
            // The newlines on both sides make it match a whole line, not a part of a longer
            // message.
            EXPECT_NE(work.ErrorOutput().find(std::string("\n") + c.firstLine + "\n"), std::string::npos)
                << work.ErrorOutput();
            EXPECT_EQ(Differences(before, Snapshot(work.Dir())), "");
            // The snapshot leaves the macro out, so it is compared on its own; this is what tests
            // the case whose output is the running macro.
            EXPECT_EQ(ReadAll(work.File("m.QNM")), refused);
            // The control run: another name, and the statement runs to its end.
            ++n;
            std::vector<std::string> fresh;
            // Two names are enough, as no statement has more than two "@". The second case of a
            // world whose clash is twin.QN2 gets fresh2_1.QN2 and fresh2_2.QN2. A name given in
            // the case fills both places, so it suits statements with one "@" only.
            for (int k = 1; k <= 2; ++k)
                fresh.push_back(!c.fresh.empty() ? c.fresh
                                                 : "fresh" + std::to_string(n) + "_" + std::to_string(k) +
                                                       Extension(c.clash));
            // If this run failed too, the refusal above would prove nothing about the name.
            EXPECT_EQ(work.RunMacro(Replace(c.statement, fresh) + "\n"), kBatchExitEndOfFile)
                << work.ErrorOutput();
        }
    }
}

// A read-only input stays read-only; a batch run beside a workbench of the same working
// directory leaves the workbench's session files whole and takes its own away.
TEST(OverwriteBatch, AReadOnlyInputKeepsItsModeAndTheWorkbenchItsSessionFiles) {
    BatchWork work(2, 2, 3);
    WriteCubeFile(work.File("ro.QN3"), 2, 2, 3, Ramp(12));
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(work.File("ro.QN3"), readOnly);
    const std::map<std::string, std::string> workbench = {
        {"__log.tmp", "the workbench's session log\n"},
        {"__book15.tmp", "the workbench's macro book\n"},
        {"__info15.tmp", "the workbench's information\n"},
    };
    for (const auto& [name, text] : workbench) WriteAll(work.File(name), text);
    // Read before the run, so that the comparison below is with the input as it was.
    const std::string bytes = ReadAll(work.File("ro.QN3"));
    ASSERT_EQ(work.RunMacro("SUM3D2D fin=ro.QN3 fout=s.QN2 ;\nMINMAX fin=ro.QN3 ;\n"), kBatchExitEndOfFile)
        << work.ErrorOutput();
    // Compares all permission bits, so a write bit added during the run would show.
    EXPECT_EQ(fs::status(work.File("ro.QN3")).permissions() & fs::perms::all, readOnly);
    EXPECT_EQ(ReadAll(work.File("ro.QN3")), bytes);
    std::string left;
    for (const auto& e : fs::directory_iterator(work.Dir())) {
        const std::string name = e.path().filename().string();
        // rfind with position 0 matches only at the start of the name. What is collected are
        // session files that were not put there as the workbench's, so the batch run must have
        // left them.
        if (name.rfind("__", 0) == 0 && !workbench.count(name)) left += name + " ";
    }
    EXPECT_EQ(left, "");
    for (const auto& [name, text] : workbench) EXPECT_EQ(ReadAll(work.File(name)), text) << name;
}

}  // namespace
}  // namespace qnw::test
