// The names QNwT1 gives its own files in command-line batch mode, and the commit of a run's
// outputs: any name the file system takes is an output or an in-place input; a file named
// like a leftover of a gone process is read and kept, never made; a flush that fails after
// the renames puts every older file back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/file_replacement.h"
#include "nucleus/command_line_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/data_files.h"

namespace qnw::test {
namespace {

namespace fs = std::filesystem;

long GonePid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return static_cast<long>(pid);
}

// Every file below the folder but the run's own session files, and the names of ours.
std::map<std::string, std::string> Files(const BatchWork& work) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(work.Dir())) {
        if (!e.is_regular_file()) continue;
        const std::string name = fs::relative(e.path(), work.Dir()).string();
        if (name == "m.QNM" || name == "err.txt" || name == "obs.QNL" || name.rfind("__", 0) == 0) continue;
        files[name] = ReadAll(e.path().string());
    }
    return files;
}

std::string Preload(const std::string& settings) {
    return std::string("LD_PRELOAD='") + QNW_FAILING_WRITES + "' " + settings;
}

TEST(CommitNamesBatch, NamesOf255BytesAreOutputsAndInPlaceInputs) {
    BatchWork work(4, 4, 3);
    const std::string image(251, 'i'), cube(251, 'c'), copy(251, 'p');
    WriteImageFile(work.File("i.QN2"), 4, 4, Ramp(16, 1.0f));
    WriteCubeFile(work.File(cube + ".QN3"), 4, 4, 3, std::vector<float>(48, 0.0f));
    WriteCubeFile(work.File(copy + ".QN3"), 4, 4, 3, Ramp(48));
    WriteCubeFile(work.File("s.QN3"), 4, 4, 3, Ramp(48), false, "the reference's comment");
    const std::string copied = ReadAll(work.File(copy + ".QN3")), zeros = ReadAll(work.File(cube + ".QN3"));
    EXPECT_EQ(work.RunMacro("SUM3D2D fin=" + cube + ".QN3 fout=" + image + ".QN2 ;\n"
                            "INSERT2D3D fin=i.QN2 fout=" + cube + ".QN3 chnl=2 ;\n"
                            "COPYPAR fin=s.QN3 fout=" + copy + ".QN3 oper=2 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_TRUE(fs::exists(work.File(image + ".QN2")));
    EXPECT_NE(ReadAll(work.File(cube + ".QN3")), zeros);
    EXPECT_NE(ReadAll(work.File(copy + ".QN3")), copied);
    EXPECT_EQ(OwnFileNamesIn(work), "");
}

// A file named like a leftover of a gone process is the user's when a statement reads it:
// neither the sweep at the session's start nor the one beside an output takes it. A
// statement that would write one is refused before anything is made: the next run would
// take it for a leftover.
TEST(CommitNamesBatch, LeftoverNamesAreReadAndKeptButNeverWritten) {
    BatchWork work(4, 4, 3);
    const std::string host = HostTag(), gone = std::to_string(GonePid()), owner = OwnerTag(GonePid());
    const std::string here = ".obj.qnwtmp." + owner + ".1.QN3";
    const std::string there = "sub/.obj.qnwbak." + owner + ".2.QN3";
    fs::create_directories(work.File("sub"));
    for (const std::string& name : {here, there}) WriteCubeFile(work.File(name), 4, 4, 3, Ramp(48));
    EXPECT_EQ(work.RunMacro("SUM3D2D fin=" + here + " fout=sum.QN2 ;\n"
                            "SUM3D2D fin=" + there + " fout=sub/sum.QN2 ;\n"),
              kBatchExitEndOfFile)
        << work.ErrorOutput();
    EXPECT_TRUE(fs::exists(work.File("sum.QN2")));
    EXPECT_TRUE(fs::exists(work.File("sub/sum.QN2")));
    for (const std::string& name : {here, there}) EXPECT_TRUE(fs::exists(work.File(name))) << name;

    const auto before = Files(work);
    for (const std::string& out : {"__info00_batch." + host + "." + gone + ".tmp", "__log_batch." + host + ".1.tmp",
                                   ".o.qnwtmp." + host + "." + gone + ".1.QN2", std::string("sub/.o.qnwbak.h.1.1"),
                                   ".o.qnwrec." + host + ".1.1.QN2", ".o.qnwtmp." + owner + ".1.QN2",
                                   "sub/.o.qnwbak." + owner + ".3.-"}) {
        SCOPED_TRACE(out);
        EXPECT_EQ(work.RunMacro("SUM3D2D fin=" + here + " fout=" + out + " ;\n"), kBatchExitRuntimeError);
        EXPECT_NE(work.ErrorOutput().find("\nThe output file is also an input file of the task\n"), std::string::npos)
            << work.ErrorOutput();
        EXPECT_EQ(Files(work), before);
    }
}

// The flush of the folder (of its records before the renames), and the flush of an old-format companion
// before them: either failing fails the run and keeps every older file.
TEST(CommitNamesBatch, AFailedFlushOfTheFolderOrOfACompanionKeepsTheOlderFiles) {
    BatchWork work(48, 40, 12);
    fs::create_directories(work.File("sub"));
    WriteCubeFile(work.File("in.QN3"), 48, 40, 12, Ramp(48 * 40 * 12));
    WriteImageFile(work.File("ph.QN2"), 48, 40, Ramp(48 * 40));
    for (const char* older : {"sub/o.QN3", "sub/o.QNP", "sub/o.QNQ", "o.NQ2", "o.%%%"})
        WriteAll(work.File(older), std::string("the user's older ") + older);
    struct Case {
        const char* what;
        std::string statement, fault;
    };
    const Case cases[] = {
        {"the folder", "SUB_ENTITY fin=in.QN3 fout=sub/o.QN3 fadp=sub/o.QNP nbdim=3 x1=1 x2=40 stepx=3 modex=0 "
                       "y1=2 y2=39 stepy=4 modey=1 z1=2 z2=5 stepz=2 modez=1 ;\n",
         "QNW_FSYNC_FAIL_PATH=/sub$"},
        {"the companion", "OLDPHASE fin=ph.QN2 fout=o.NQ2 ;\n", "QNW_FSYNC_FAIL_PATH=%%%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = Files(work);
        EXPECT_EQ(work.RunMacro(c.statement, Preload(c.fault)), kBatchExitRuntimeError);
        EXPECT_NE(work.ErrorOutput().find("\nError writing the output file to the disk\n"), std::string::npos)
            << work.ErrorOutput();
        EXPECT_NE(work.ErrorOutput().find(std::string("\n") + std::strerror(EIO) + "\n"), std::string::npos)
            << work.ErrorOutput();
        EXPECT_EQ(Files(work), before);
        EXPECT_EQ(OwnFileNamesIn(work), "");
        // Without the fault the same run replaces them.
        EXPECT_EQ(work.RunMacro(c.statement), kBatchExitEndOfFile) << work.ErrorOutput();
        EXPECT_NE(Files(work), before);
    }
}

}  // namespace
}  // namespace qnw::test
