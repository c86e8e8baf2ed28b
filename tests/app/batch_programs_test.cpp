// QNwT1 in command-line batch mode and QNwT0, run as programs on a temporary working
// directory. QNW_FAST_CLOCK=1 makes the DUMMY task's twenty one-second sleeps return
// at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/global_batch.h"
#include "tests/app/run_program.h"
#include "tests/support/temp_dir.h"

namespace qnw::test {
namespace {

int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class BatchPrograms : public ::testing::Test {
protected:
    BatchPrograms() {
        ParameterSet set;
        WriteAll(work_.file("obs.QNP"), FormatParameterFile(set));
        WriteAll(work_.file("good.QNM"), "DUMMY;\n\n// between the two;\n\nDUMMY;\n\n");
        WriteAll(work_.file("bad.QNM"), "DUMMY;\n\nNOSUCHOP a=1;\n\nDUMMY;\n\n");
    }

    // Runs a program with the settings directory and the fast clock; its exit code.
    int Run(const std::string& program, const std::string& arguments, std::string* out = nullptr) {
        const std::string output = work_.file("stdout.txt");
        const int code = RunProgram(program, arguments, settings_.path().string(), output,
                                    work_.file("stderr.txt"));
        if (out) *out = ReadAll(output);
        return code;
    }

    std::string Dir() const { return work_.path().string(); }
    std::string History() const { return ReadAll(work_.file("obs.QNL")); }

    TempDir work_, settings_;
};

TEST_F(BatchPrograms, AHeadlessRunPrintsOnlyItsOwnLines) {
    // Without a runtime directory Qt makes one and says so; that is not the run's news.
    const std::string err = work_.file("stderr.txt");
    ASSERT_EQ(RunProgram("QNwT1", Dir() + " obs.QNP good.QNM", settings_.path().string(),
                         work_.file("stdout.txt"), err, "XDG_RUNTIME_DIR="),
              kBatchExitEndOfFile);
    EXPECT_EQ(ReadAll(err).find("XDG_RUNTIME_DIR"), std::string::npos) << ReadAll(err);
    EXPECT_EQ(ReadAll(err).find("QStandardPaths"), std::string::npos) << ReadAll(err);
}

TEST_F(BatchPrograms, MacroOfTwoDummiesAndACommentRunsToItsEnd) {
    ASSERT_EQ(Run("QNwT1", Dir() + " obs.QNP good.QNM"), kBatchExitEndOfFile);
    const std::string qnl = History();
    EXPECT_EQ(CountOf(qnl, "\n==> Starting batch file " + work_.file("good.QNM")), 1) << qnl;
    EXPECT_EQ(CountOf(qnl, "\n<== Ending batch file " + work_.file("good.QNM")), 1) << qnl;
    // Three statements ran in slot 15: two tasks and the comment.
    EXPECT_EQ(CountOf(qnl, "\n=> #"), 3) << qnl;
    EXPECT_EQ(CountOf(qnl, "H01 DUMMY Ended"), 2) << qnl;
    EXPECT_EQ(CountOf(qnl, "boucle 19"), 2) << qnl;
    // The start line comes before the tasks, the end line after them.
    EXPECT_LT(qnl.find("==> Starting batch"), qnl.find("=> #")) << qnl;
    EXPECT_GT(qnl.find("<== Ending batch"), qnl.rfind(" Ended")) << qnl;

    // The macro's book went with the run; the history keeps its lines.
    EXPECT_FALSE(std::filesystem::exists(work_.file("__book15.tmp")));
    EXPECT_EQ(CountOf(qnl, "H01 Macro: DUMMY;"), 2) << qnl;
}

TEST_F(BatchPrograms, UnknownKeywordStopsTheMacroWithTheRuntimeErrorCode) {
    ASSERT_EQ(Run("QNwT1", Dir() + "," + "obs.QNP,bad.QNM"), kBatchExitRuntimeError);
    const std::string qnl = History();
    EXPECT_EQ(CountOf(qnl, " Ended"), 1) << qnl;  // the first DUMMY only
    EXPECT_EQ(CountOf(qnl, "NOSUCHOP Runtime error : aborted..."), 1) << qnl;
    EXPECT_EQ(CountOf(qnl, "\n<== Batch aborted on error. Batch file " + work_.file("bad.QNM")), 1)
        << qnl;
    EXPECT_EQ(CountOf(qnl, "<== Ending batch file"), 0) << qnl;
    EXPECT_NE(qnl.find("The following operation code of the macro is incorrect..."), std::string::npos)
        << qnl;
}

TEST_F(BatchPrograms, EachFailureHasItsOwnExitCode) {
    WriteAll(work_.file("broken.QNP"), "not a parameter file\n");
    EXPECT_EQ(Run("QNwT1", Dir() + " broken.QNP good.QNM"), kBatchExitParameterFile);
    // A whole line that is not whole names its field and its value, as the line spells it.
    std::string whole = ReadAll(work_.file("obs.QNP"));
    whole.replace(whole.find("   512       lx"), 15, " 400.5       lx");
    WriteAll(work_.file("half.QNP"), whole);
    WriteAll(work_.file("half.QNQ"), whole);
    EXPECT_EQ(Run("QNwT1", Dir() + " half.QNP good.QNM"), kBatchExitParameterFile);
    EXPECT_NE(ReadAll(work_.file("stderr.txt"))
                  .find("Error reading the parameter file\n" + work_.file("half.QNP") +
                        "\nLine 2: lx=400.5 is not a whole number\n"),
              std::string::npos)
        << ReadAll(work_.file("stderr.txt"));
    EXPECT_EQ(Run("QNwT1", Dir() + " obs.QNP missing.QNM"), kBatchExitMacroFile);
    EXPECT_EQ(Run("QNwT1", Dir() + " obs.QNP"), kBatchExitUsage);
    EXPECT_NE(History().find("<== User aborting batch file " + work_.file("missing.QNM")),
              std::string::npos);
    WriteAll(settings_.file("qnw_qnb.tmp"), "QNB abort requested");
    EXPECT_EQ(Run("QNwT1", Dir() + " obs.QNP good.QNM"), kBatchExitGlobalStop);
    EXPECT_EQ(CountOf(History(), "=> #"), 0);
}

// A macro or parameter file given whole (from the root) is used as it stands, wherever it
// lies, as a QNwT0 list gives it; the history goes beside the parameter file.
TEST_F(BatchPrograms, NamesGivenWholeAreUsedAsTheyStand) {
    TempDir elsewhere;
    WriteAll(elsewhere.file("M.QNM"), "DUMMY;\n");
    WriteAll(elsewhere.file("P.QNP"), ReadAll(work_.file("obs.QNP")));
    const struct Case {
        const char* what;
        std::string parameterFile, macroFile, history;
    } cases[] = {
        {"the macro", "obs.QNP", elsewhere.file("M.QNM"), work_.file("obs.QNL")},
        {"the parameter file", elsewhere.file("P.QNP"), "good.QNM", elsewhere.file("P.QNL")},
        {"both", elsewhere.file("P.QNP"), elsewhere.file("M.QNM"), elsewhere.file("P.QNL")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(c.history);
        EXPECT_EQ(Run("QNwT1", Dir() + " " + c.parameterFile + " " + c.macroFile), kBatchExitEndOfFile)
            << ReadAll(work_.file("stderr.txt"));
        const std::string macro = c.macroFile[0] == '/' ? c.macroFile : work_.file(c.macroFile);
        const std::string qnl = ReadAll(c.history);
        EXPECT_EQ(CountOf(qnl, "\n<== Ending batch file " + macro), 1) << qnl;
    }
}

TEST_F(BatchPrograms, GlobalBatchGoesOnAfterAFailedMacroAndClearsAStaleMarker) {
    WriteAll(settings_.file("qnw_qnb.tmp"), "QNB abort requested");
    WriteAll(work_.file("run.QNB"), "# two macros\n\n" + Dir() + " obs.QNP bad.QNM\n" + Dir() +
                                        ",obs.QNP,good.QNM\n");
    std::string out;
    EXPECT_EQ(Run("QNwT0", work_.file("run.QNB"), &out), kGlobalExitSomeFailed) << out;
    EXPECT_NE(out.find("line 3: " + Dir() + " obs.QNP bad.QNM: runtime error"), std::string::npos) << out;
    EXPECT_NE(out.find("line 4: " + Dir() + " obs.QNP good.QNM: done"), std::string::npos) << out;
    EXPECT_EQ(CountOf(History(), "<== Ending batch file"), 1);
    // Each macro's run took its session files (books, information, log) away.
    std::string left;
    for (const auto& e : std::filesystem::directory_iterator(Dir()))
        if (e.path().filename().string().rfind("__", 0) == 0) left += e.path().filename().string() + " ";
    EXPECT_EQ(left, "");
}

TEST_F(BatchPrograms, StopWritesTheMarkerAndTheNextRunStopsAtIt) {
    std::string out;
    ASSERT_EQ(Run("QNwT0", "--stop", &out), kGlobalExitAllDone) << out;
    EXPECT_EQ(ReadAll(settings_.file("qnw_qnb.tmp")), "QNB abort requested");
    EXPECT_EQ(Run("QNwT1", Dir() + " obs.QNP good.QNM"), kBatchExitGlobalStop);
}

// `QNwT0 --stop` given while a QNB file runs, as a user gives it from another terminal.
// QNwT0 runs the QNwT1 beside it: a copy of QNwT0 gets a stand-in there that runs the real
// QNwT1 and asks for the stop on the second line, after its macro or before it.
TEST_F(BatchPrograms, AStopDuringAQnbLineEndsTheRunBeforeTheNextLine) {
    const std::string real = QNW_TEST_BIN_DIR;
    struct Case {
        const char* what;
        const char* standIn;  // what the second line's QNwT1 does
        const char* secondOutcome;
        int macrosEnded;
        bool skippedLinesNamed;  // QNwT0 saw the stop itself, before line 3
    };
    const Case cases[] = {
        {"the stop comes as the line's macro ends",
         "'REAL/QNwT1' \"$@\"; code=$?; 'REAL/QNwT0' --stop >/dev/null; exit $code", "done", 2, true},
        // QNwT1 ends on the stop with its own code, and QNwT0 with it.
        {"the stop comes before the line's first statement",
         "'REAL/QNwT0' --stop >/dev/null; exec 'REAL/QNwT1' \"$@\"", "global stop requested", 1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir bin;
        std::filesystem::copy_file(real + "/QNwT0", bin.file("QNwT0"));
        std::string standIn = c.standIn;
        for (std::size_t at = standIn.find("REAL"); at != std::string::npos; at = standIn.find("REAL"))
            standIn.replace(at, 4, real);
        WriteAll(bin.file("QNwT1"), "#!/bin/sh\n[ \"$3\" = second.QNM ] || exec '" + real +
                                        "/QNwT1' \"$@\"\n" + standIn + "\n");
        ASSERT_EQ(::chmod(bin.file("QNwT1").c_str(), 0755), 0);
        for (const char* macro : {"first.QNM", "second.QNM", "third.QNM"}) WriteAll(work_.file(macro), "DUMMY;\n");
        std::filesystem::remove(work_.file("obs.QNL"));
        WriteAll(work_.file("run.QNB"), Dir() + " obs.QNP first.QNM\n" + Dir() + " obs.QNP second.QNM\n" + Dir() +
                                            " obs.QNP third.QNM\n");
        const std::string command = "QNW_SETTINGS_DIR='" + settings_.path().string() +
                                    "' QNW_FAST_CLOCK=1 QT_QPA_PLATFORM=offscreen '" + bin.file("QNwT0") + "' '" +
                                    work_.file("run.QNB") + "' >'" + work_.file("stdout.txt") + "' 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        const std::string out = ReadAll(work_.file("stdout.txt"));
        EXPECT_EQ(WEXITSTATUS(status), kGlobalExitStopped) << out;
        EXPECT_NE(out.find("line 1: " + Dir() + " obs.QNP first.QNM: done"), std::string::npos) << out;
        EXPECT_NE(out.find("line 2: " + Dir() + " obs.QNP second.QNM: " + c.secondOutcome), std::string::npos)
            << out;
        EXPECT_EQ(out.find("Global stop requested: line 3 and those after it are not run") != std::string::npos,
                  c.skippedLinesNamed)
            << out;
        EXPECT_EQ(out.find("third.QNM"), std::string::npos) << out;
        const std::string qnl = History();
        EXPECT_EQ(CountOf(qnl, "<== Ending batch file"), c.macrosEnded) << qnl;
        EXPECT_EQ(qnl.find("third.QNM"), std::string::npos) << qnl;
    }
}

}  // namespace
}  // namespace qnw::test
