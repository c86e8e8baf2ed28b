// QNwT0's reading of a QNB file and its run of the lines, with a stand-in for QNwT1 (a
// small shell script) so that failures, a missing program and the stop marker can be
// played without the real one.
#include "nucleus/global_batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "nucleus/command_line_batch.h"
#include "nucleus/macro_replay.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

class GlobalBatchTest : public ::testing::Test {
protected:
    GlobalBatchTest() {
        const char* old = std::getenv("QNW_SETTINGS_DIR");
        if (old) old_settings_ = old;
        had_settings_ = old != nullptr;
        ::setenv("QNW_SETTINGS_DIR", settings_.path().string().c_str(), 1);
    }
    ~GlobalBatchTest() override {
        if (had_settings_) {
            ::setenv("QNW_SETTINGS_DIR", old_settings_.c_str(), 1);
        } else {
            ::unsetenv("QNW_SETTINGS_DIR");
        }
    }

    // A stand-in for QNwT1: records its three words, exits 3 for bad.QNM, writes the stop
    // marker for stop.QNM.
    std::string FakeQnwt1() {
        const std::string path = work_.file("fake_qnwt1.sh");
        test::WriteAll(path,
                       "#!/bin/sh\n"
                       "echo \"$1 $2 $3\" >> '" + work_.file("calls.txt") + "'\n"
                       "[ \"$3\" = bad.QNM ] && exit 3\n"
                       "[ \"$3\" = crash.QNM ] && kill -SEGV $$\n"
                       "[ \"$3\" = stop.QNM ] && printf 'QNB abort requested' > "
                       "\"$QNW_SETTINGS_DIR/qnw_qnb.tmp\"\n"
                       "exit 0\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    test::TempDir work_, settings_;
    std::string old_settings_;
    bool had_settings_ = false;
};

TEST_F(GlobalBatchTest, BlankLinesAndCommentsAreSkippedAndShortOrLongLinesReported) {
    const std::string qnb = work_.file("run.QNB");
    test::WriteAll(qnb, "\n# first comment\n   \n  # indented comment\r\nw1 p.QNP m1.QNM\r\n"
                        "only two\nw2,p.QNP,m2.QNM\nw3 p.QNP m3.QNM extra\n");
    std::vector<QnbLine> lines;
    std::vector<int> malformed;
    ASSERT_TRUE(ReadQnbFile(qnb, lines, malformed));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].lineNumber, 5);
    EXPECT_EQ(lines[0].words, "w1 p.QNP m1.QNM");
    EXPECT_EQ(lines[1].lineNumber, 7);
    EXPECT_EQ(lines[1].arguments, (std::vector<std::string>{"w2", "p.QNP", "m2.QNM"}));
    EXPECT_EQ(malformed, (std::vector<int>{6, 8}));

    // A run reports the long line skipped, as it does the short one, and runs neither.
    std::ostringstream out;
    EXPECT_EQ(RunGlobalBatch(qnb, FakeQnwt1(), out), kGlobalExitSomeFailed) << out.str();
    EXPECT_NE(out.str().find("line 8: skipped, it does not hold WORKDIR PARAM.QNP MACRO.QNM"),
              std::string::npos) << out.str();
    EXPECT_EQ(test::ReadAll(work_.file("calls.txt")), "w1 p.QNP m1.QNM\nw2 p.QNP m2.QNM\n");

    std::vector<QnbLine> none;
    EXPECT_FALSE(ReadQnbFile(work_.file("absent.QNB"), none, malformed));
}

TEST_F(GlobalBatchTest, AFailedMacroOrAMissingProgramDoesNotStopTheLinesAfterIt) {
    const std::string qnb = work_.file("run.QNB");
    test::WriteAll(qnb, "w p.QNP bad.QNM\n# between\nw p.QNP good.QNM\n");
    std::ostringstream out;
    EXPECT_EQ(RunGlobalBatch(qnb, FakeQnwt1(), out), kGlobalExitSomeFailed) << out.str();
    EXPECT_EQ(test::ReadAll(work_.file("calls.txt")), "w p.QNP bad.QNM\nw p.QNP good.QNM\n");
    EXPECT_NE(out.str().find("line 1: w p.QNP bad.QNM: " + BatchOutcomeText(kBatchExitRuntimeError)),
              std::string::npos) << out.str();
    EXPECT_NE(out.str().find("line 3: w p.QNP good.QNM: done"), std::string::npos) << out.str();

    // A QNwT1 killed by a signal is reported with the signal named.
    test::WriteAll(qnb, "w p.QNP crash.QNM\nw p.QNP good.QNM\n");
    std::ostringstream crashed;
    EXPECT_EQ(RunGlobalBatch(qnb, FakeQnwt1(), crashed), kGlobalExitSomeFailed);
    EXPECT_NE(crashed.str().find("line 1: w p.QNP crash.QNM: QNwT1 was killed by SIGSEGV"),
              std::string::npos) << crashed.str();
    EXPECT_NE(crashed.str().find("line 2: w p.QNP good.QNM: done"), std::string::npos) << crashed.str();

    test::WriteAll(qnb, "w p.QNP bad.QNM\n# between\nw p.QNP good.QNM\n");
    std::ostringstream missing;
    EXPECT_EQ(RunGlobalBatch(qnb, work_.file("no_such_program"), missing), kGlobalExitSomeFailed);
    EXPECT_NE(missing.str().find("line 3: w p.QNP good.QNM: " + BatchOutcomeText(-1)),
              std::string::npos) << missing.str();
}

TEST_F(GlobalBatchTest, TheStopMarkerEndsTheRunBeforeTheNextLine) {
    const std::string qnb = work_.file("run.QNB");
    test::WriteAll(qnb, "w p.QNP first.QNM\nw p.QNP stop.QNM\nw p.QNP never.QNM\n");
    // A marker left from an earlier stop is removed first, so the first line runs.
    ASSERT_TRUE(WriteGlobalBatchMarker());
    std::ostringstream out;
    EXPECT_EQ(RunGlobalBatch(qnb, FakeQnwt1(), out), kGlobalExitStopped) << out.str();
    EXPECT_EQ(test::ReadAll(work_.file("calls.txt")), "w p.QNP first.QNM\nw p.QNP stop.QNM\n");
    EXPECT_NE(out.str().find("line 3 and those after it are not run"), std::string::npos)
        << out.str();
}

}  // namespace
}  // namespace qnw
