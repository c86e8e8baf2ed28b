// The sweep of what killed runs left, seen from the runs after them: a folder is swept
// before a run reads it or measures its free space, never of a file the macro names; a
// disk claim counts each byte once and root's reserved blocks; a create that fails says
// why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/file_replacement.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/global_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

namespace fs = std::filesystem;

// What `leave` does in a child process that then ends at once, as a run killed there would:
// the path it gives back names a file of a process that is gone.
std::string LeftBehindByAGoneProcess(const std::function<std::string()>& leave) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        const std::string name = leave();
        (void)!::write(pipe[1], name.data(), name.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string name;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) name.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return name;
}

std::string BaseOf(const std::string& path) { return fs::path(path).filename().string(); }

// A commit killed on the rename path, where the file system gives no second name: the older
// file moved to its backup name, and the output's name left empty. A later run that only
// reads that folder finds its file.
TEST(SweepAndClaimBatch, ARunReadingAFolderFindsTheFileAKilledCommitLeftUnderItsBackup) {
    BatchWork work(4, 2, 1);
    fs::create_directories(work.File("sub"));
    WriteImageFile(work.File("sub/in.QN2"), 4, 2, Ramp(8, 1.0f));
    const std::string before = ReadAll(work.File("sub/in.QN2"));
    const std::string target = work.File("sub/in.QN2");
    const std::string backup = LeftBehindByAGoneProcess([&] {
        // The rename path's first step: the record written, the older file moved to its
        // backup name, and the process killed before the new file took the name.
        CommitGroup group;
        CommitName name;
        name.from = TemporaryNameFor(target);
        name.target = target;
        name.replaces = true;
        group.names.push_back(name);
        if (WriteFileWhole(group.names[0].from, "new") != 0) return std::string();
        PlanCommitGroup(group);
        if (RecordCommitGroup(group) != 0 || ::rename(target.c_str(), group.names[0].backup.c_str()) != 0)
            return std::string();
        return group.names[0].backup;
    });
    ASSERT_FALSE(backup.empty());
    ASSERT_FALSE(fs::exists(target));
    EXPECT_EQ(work.RunMacro("ARITHM fin=sub/in.QN2 fout=out.QN2 oper=0 a=2 b=0 ;\n"), kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_EQ(ReadAll(target), before);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_TRUE(fs::exists(work.File("out.QN2")));
}

// A file the user named like a leftover of a gone process, read by the macro's second
// statement, outlives the sweep that the first statement's output makes of its folder.
TEST(SweepAndClaimBatch, AFileALaterStatementReadsOutlivesAnEarlierStatementsSweep) {
    BatchWork work(4, 2, 1);
    fs::create_directories(work.File("sub"));
    WriteImageFile(work.File("in.QN2"), 4, 2, Ramp(8, 1.0f));
    const std::string lookalike =
        LeftBehindByAGoneProcess([&] { return TemporaryNameFor(work.File("sub/obj.QN2")); });
    ASSERT_FALSE(lookalike.empty());
    WriteImageFile(lookalike, 4, 2, Ramp(8, 5.0f));
    EXPECT_EQ(work.RunMacro("ARITHM fin=in.QN2 fout=sub/first.QN2 oper=0 a=1 b=0 ;\n"
                            "ARITHM fin=sub/" + BaseOf(lookalike) + " fout=second.QN2 oper=0 a=1 b=0 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_TRUE(fs::exists(lookalike));
    EXPECT_TRUE(fs::exists(work.File("second.QN2")));
}

// The output folder sits on a small disk: what the run finds free there, with what fills it.
TEST(SweepAndClaimBatch, TheDiskClaimIsMeasuredAfterTheSweepAndCountsRootsBlocks) {
    const bool root = ::geteuid() == 0;
    const struct Case {
        const char* what;
        long long leftover;  // a gone process's temporary in the folder
        long long user;      // a file of the user's there
        long long reserved;  // blocks kept back for root
        bool runs;
    } cases[] = {
        {"a killed run's leftover fills the folder", 99000, 0, 0, true},
        {"only root's reserved blocks are free", 0, 0, 99000, root},
        {"the user's own file fills the disk", 0, 99000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BatchWork work(4, 2, 1);
        fs::create_directories(work.File("sub"));
        WriteImageFile(work.File("in.QN2"), 4, 2, Ramp(8, 1.0f));
        std::string leftover;
        if (c.leftover > 0) {
            leftover = LeftBehindByAGoneProcess([&] { return TemporaryNameFor(work.File("sub/old.QN2")); });
            ASSERT_FALSE(leftover.empty());
            WriteAll(leftover, std::string(static_cast<std::size_t>(c.leftover), 'x'));
        }
        if (c.user > 0) WriteAll(work.File("sub/mine.dat"), std::string(static_cast<std::size_t>(c.user), 'u'));
        const int exit = work.RunMacro("ARITHM fin=in.QN2 fout=sub/out.QN2 oper=0 a=1 b=0 ;\n",
                                       std::string("LD_PRELOAD='") + QNW_SMALL_DISK + "' QNW_DISK_DIR='" +
                                           work.File("sub") + "' QNW_DISK_BYTES=100000 QNW_DISK_RESERVED=" +
                                           std::to_string(c.reserved));
        EXPECT_EQ(exit, c.runs ? kBatchExitEndOfFile : kBatchExitRuntimeError) << work.ErrorOutput();
        EXPECT_EQ(fs::exists(work.File("sub/out.QN2")), c.runs);
        if (!c.runs) {
            EXPECT_NE(work.ErrorOutput().find("Not enough disk space for the output file"), std::string::npos)
                << work.ErrorOutput();
        }
        if (!leftover.empty()) {
            EXPECT_FALSE(fs::exists(leftover));
        }
    }
}

// A new parameter file, its spare and the data file it describes: three claims on one disk,
// each counted once against the space the disk had before the run made anything there.
TEST(SweepAndClaimBatch, ThreeClaimsOnOneDiskAddUpAgainstOneMeasure) {
    BatchWork work(4, 2, 1);
    fs::create_directories(work.File("sub"));
    WriteImageFile(work.File("a.QN2"), 4, 2, Ramp(8, 1.0f));
    const std::string statement =
        "SUB_ENTITY fin=a.QN2 fout=sub/s.QN2 fadp=sub/s.QNP nbdim=2 x1=1 x2=2 stepx=1 modex=0 y1=1 y2=2 "
        "stepy=1 modey=0 ;\n";
    ASSERT_EQ(work.RunMacro(statement), kBatchExitEndOfFile) << work.ErrorOutput();
    // The data file is claimed by its dimensions and a header's room; each parameter file
    // by its text.
    const long long data = 2 * 2 * 4 + 4096;
    const long long claims = data + static_cast<long long>(fs::file_size(work.File("sub/s.QNP")) +
                                                           fs::file_size(work.File("sub/s.QNQ")));
    for (const long long disk : {claims, claims - 1}) {
        SCOPED_TRACE(disk);
        for (const char* name : {"sub/s.QN2", "sub/s.QNP", "sub/s.QNQ"}) fs::remove(work.File(name));
        const int exit = work.RunMacro(statement, std::string("LD_PRELOAD='") + QNW_SMALL_DISK +
                                                      "' QNW_DISK_DIR='" + work.File("sub") +
                                                      "' QNW_DISK_BYTES=" + std::to_string(disk));
        EXPECT_EQ(exit, disk >= claims ? kBatchExitEndOfFile : kBatchExitRuntimeError) << work.ErrorOutput();
        EXPECT_EQ(fs::exists(work.File("sub/s.QNQ")), disk >= claims);
    }
}

// A name the run writes more than once (a control bitmap at every pass, a table written
// empty and then whole) holds one file at the end: the disk that holds the outputs as
// they are left holds the run, and a byte less refuses it.
TEST(SweepAndClaimBatch, ANameWrittenAgainIsClaimedOnceAtItsLastSize) {
    constexpr int kLx = 12, kLy = 10, kLz = 8;
    constexpr long long kCubeClaim = kLx * kLy * kLz * 4 + 4096;  // its values and a header's room
    const struct Case {
        const char* what;
        std::string statement;
        long long dataClaims;              // its data files, the scratch cubes beside them too
        std::vector<std::string> written;  // the other outputs, claimed by their bytes
    } cases[] = {
        {"a control bitmap drawn at each of three passes",
         "SUBSTRACT_OH fin=in.QN3 fout=sub/oh.QN3 fzones=z.QNZ fbmp=sub/oh.BMP ftxt=sub/oh.TXT mode_ref=0 "
         "mode_cont=0 nbpass=3 fact1=0.7 fact2=0.9 fact3=1.0 mode_prof=0 ;\n",
         3 * kCubeClaim, {"sub/oh.BMP", "sub/oh.TXT"}},
        {"a photometric table written empty, then whole",
         "ROUGH_PHOTOM fin=in.QN3 fzones=z.QNZ fphotom=sub/rp.QNX mode_ref=0 fbmp=sub/rp.BMP bkgd=0 "
         "min=-3.1E+38 max=3.1E+38 ;\n",
         0, {"sub/rp.QNX", "sub/rp.BMP"}},
    };
    BatchWork work(kLx, kLy, kLz);
    fs::create_directories(work.File("sub"));
    const std::vector<float> sky = {0, 5, 40, 300, 40, 5, 0, 0};
    std::vector<float> cube;
    for (int i = 0; i < kLx * kLy; ++i) cube.insert(cube.end(), sky.begin(), sky.end());
    WriteCubeFile(work.File("in.QN3"), kLx, kLy, kLz, cube);
    WriteAll(work.File("z.QNZ"), "1 1 3 10\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(work.RunMacro(c.statement), kBatchExitEndOfFile) << work.ErrorOutput();
        long long claims = c.dataClaims;
        for (const std::string& name : c.written) claims += static_cast<long long>(fs::file_size(work.File(name)));
        for (const long long disk : {claims, claims - 1}) {
            SCOPED_TRACE(disk);
            for (const auto& e : fs::directory_iterator(work.File("sub"))) fs::remove(e.path());
            const int exit = work.RunMacro(c.statement, std::string("LD_PRELOAD='") + QNW_SMALL_DISK +
                                                            "' QNW_DISK_DIR='" + work.File("sub") +
                                                            "' QNW_DISK_BYTES=" + std::to_string(disk));
            EXPECT_EQ(exit, disk >= claims ? kBatchExitEndOfFile : kBatchExitRuntimeError) << work.ErrorOutput();
            EXPECT_EQ(fs::exists(work.File(c.written.front())), disk >= claims);
        }
    }
}

// A scratch cube takes its room in the working folder, where no input or output of the run
// lies: that folder is swept of what a killed run left there since the session began
// before its free space is measured for the scratch file. The data lie on another disk (a
// memory file system), so that the scratch file is the run's first claim on the small one;
// the first statement stops in its commit while another process, killed, leaves its
// temporary in the working folder.
TEST(SweepAndClaimBatch, AScratchFilesFolderIsSweptBeforeItsClaim) {
    constexpr int kLx = 12, kLy = 10, kLz = 8;
    constexpr long long kCubeClaim = kLx * kLy * kLz * 4 + 4096;
    const fs::path data = fs::path("/dev/shm") / ("qnw_scratch_claim_" + std::to_string(::getpid()));
    BatchWork work(kLx, kLy, kLz);
    std::error_code ec;
    if (!fs::create_directory(data, ec) || ::access(data.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no memory file system to hold the data apart from the working folder";
    struct RemoveData {
        fs::path path;
        ~RemoveData() {
            std::error_code e;
            fs::remove_all(path, e);
        }
    } removeData{data};
    struct stat dataDisk {}, workDisk {};
    ASSERT_EQ(::stat(data.c_str(), &dataDisk), 0);
    ASSERT_EQ(::stat(work.Dir().c_str(), &workDisk), 0);
    if (dataDisk.st_dev == workDisk.st_dev) GTEST_SKIP() << "the memory file system is the working folder's disk";
    const std::vector<float> sky = {0, 5, 40, 300, 40, 5, 0, 0};
    std::vector<float> cube;
    for (int i = 0; i < kLx * kLy; ++i) cube.insert(cube.end(), sky.begin(), sky.end());
    const std::string d = data.string() + "/";
    WriteCubeFile(d + "in.QN3", kLx, kLy, kLz, cube);
    WriteAll(d + "z.QNZ", "1 1 3 10\r\n");
    const std::string macro = "SUM3D2D fin=" + d + "in.QN3 fout=" + d + "sum.QN2 ;\n"
                              "SUBSTRACT_OH fin=" + d + "in.QN3 fout=" + d + "oh.QN3 fzones=" + d + "z.QNZ fbmp=" +
                              d + "oh.BMP ftxt=" + d + "oh.TXT mode_ref=0 mode_cont=0 nbpass=3 fact1=0.7 "
                              "fact2=0.9 fact3=1.0 mode_prof=0 ;\n";
    // The small disk holds the session's own files (history, books) and the two scratch
    // cubes of three passes; the leftover alone fills it.
    constexpr long long kLeftover = 1 << 20;
    const pid_t run = work.StartMacro(
        macro, std::string("LD_PRELOAD='") + QNW_FAILING_WRITES + " " + QNW_SMALL_DISK + "' QNW_OWN_RENAME_PATH='" +
                   d + "' QNW_STOP_AT_RENAME=1 QNW_DISK_DIR='" + work.Dir() +
                   "' QNW_DISK_BYTES=" + std::to_string(2 * kCubeClaim + 65536));
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, WUNTRACED), run);
    ASSERT_TRUE(WIFSTOPPED(status)) << work.ErrorOutput();
    const std::string leftover =
        LeftBehindByAGoneProcess([&] { return TemporaryNameFor(work.File("old.QN3")); });
    WriteAll(leftover, std::string(static_cast<std::size_t>(kLeftover), 'x'));
    ::kill(run, SIGCONT);
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kBatchExitEndOfFile) << work.ErrorOutput();
    EXPECT_FALSE(leftover.empty() || fs::exists(leftover));
    EXPECT_TRUE(fs::exists(d + "oh.QN3"));
}

// A create that fails names the system's cause in the third line, for a data output of a
// list that QNwT0 runs as for a new parameter file's spare.
TEST(SweepAndClaimBatch, AFailedCreateNamesItsCause) {
    const struct Case {
        const char* what;
        std::string statement, faultPath, named;
    } cases[] = {
        {"the spare of a new parameter file",
         "SUB_ENTITY fin=a.QN2 fout=sub/s.QN2 fadp=sub/s.QNP nbdim=2 x1=1 x2=2 stepx=1 modex=0 y1=1 y2=2 "
         "stepy=1 modey=0 ;\n",
         ".qnwtmp.*.QNQ", "sub/s.QNQ"},
        {"a data output", "SUM3D2D fin=c.QN3 fout=s3.QN2 ;\n", ".s3.qnwtmp.", "s3.QN2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BatchWork work(4, 2, 2);
        TempDir settings;
        fs::create_directories(work.File("sub"));
        WriteImageFile(work.File("a.QN2"), 4, 2, Ramp(8, 1.0f));
        WriteCubeFile(work.File("c.QN3"), 4, 2, 2, Ramp(16, 1.0f));
        WriteAll(work.File("m.QNM"), c.statement);
        WriteAll(work.File("run.QNB"), work.Dir() + " obs.QNP m.QNM\n");
        const int exit = RunProgram("QNwT0", work.File("run.QNB"), settings.path().string(), work.File("out.txt"),
                                    work.File("err.txt"),
                                    std::string("LD_PRELOAD='") + QNW_FAILING_WRITES +
                                        "' QNW_FAULT_OP=create QNW_FAULT_PATH='" + c.faultPath + "'");
        EXPECT_NE(exit, 0);
        const std::string history = ReadAll(work.File("obs.QNL"));
        EXPECT_NE(history.find(c.named), std::string::npos) << history;
        EXPECT_NE(history.find("Permission denied"), std::string::npos) << history;
        EXPECT_EQ(history.find("Is file name locked"), std::string::npos) << history;
    }
}

}  // namespace
}  // namespace qnw::test
