/*
 * Checks how the general error box and the name check behave, by way of the boxes that reach a
 * recording interface. ShowGeneralError cuts long lines and keeps them for LastGeneralError,
 * whether they are shown or, in batch mode, handed to a log hook. The batch flag and the hook
 * outlive a single test, so the fixture resets both.
 */
#include "common/error_box.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/session.h"
#include "tests/common/recording_user_interface.h"

namespace qnw {
namespace {

class ErrorBoxTest : public ::testing::Test {
protected:
    // The batch test installs a hook that captures a local vector by reference; left in place, it
    // would write to a dead object on a later batch error.
    void TearDown() override {
        SetCommandLineBatch(false);
        SetBatchErrorLogHook(nullptr);
    }
    test::RecordingUserInterface ui;
};

TEST_F(ErrorBoxTest, LinesAreCutTo98CharactersKeepingTheirTail) {
    const std::string fits(98, 'a');
    // The cut drops six characters, the X and five b's: "..." plus the last 95 (92 b's and END)
    // makes 98.
    const std::string tooLong = "X" + std::string(97, 'b') + "END";  // 101 characters
    ShowGeneralError(fits, tooLong, "");
    ASSERT_EQ(ui.boxes().size(), 1u);
    const auto box = ui.boxes()[0];
    EXPECT_EQ(box.line1, fits);
    EXPECT_EQ(box.line2, "..." + tooLong.substr(tooLong.size() - 95));
    EXPECT_EQ(box.line2.size(), 98u);
    EXPECT_EQ(box.line3, "");
    EXPECT_EQ(LastGeneralError().line2, box.line2);
}

TEST_F(ErrorBoxTest, ThreeEmptyLinesStillShowTheBox) {
    ShowGeneralError("", "", "");
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].line1, "");
}

TEST_F(ErrorBoxTest, BatchModeShowsNothingButKeepsAndLogsTheLines) {
    std::vector<std::string> logged;
    SetBatchErrorLogHook([&](const std::string& text) { logged.push_back(text); });
    SetCommandLineBatch(true);
    ShowGeneralError("first", "second", std::string(120, 'z'));
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_EQ(LastGeneralError().line1, "first");
    EXPECT_EQ(LastGeneralError().line3.size(), 98u);
    // All three lines arrive in a single hook call.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("first"), std::string::npos);
    EXPECT_NE(logged[0].find("second"), std::string::npos);
}

TEST_F(ErrorBoxTest, BoxesFromSeveralThreadsAllReachTheInterface) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([i] { ShowGeneralError("task", std::to_string(i), ""); });
    // Joining first makes the count final; the order of the boxes is left open and not checked.
    for (auto& t : threads) t.join();
    EXPECT_EQ(ui.boxes().size(), 8u);
}

TEST_F(ErrorBoxTest, NamesThatTheStatementWouldSplitAreRefused) {
    const std::vector<std::string> refused = {"a b",   "name ", " name", "a,b",  "a;b",
                                              "a\tb",  "a\rb",  "a\nb",  "dir/x y.QN2"};
    // Boxes pile up over the loop, so back() belongs to the current name and the final count
    // proves one box per refusal.
    for (const std::string& name : refused) {
        EXPECT_EQ(RejectBlanksInName(name), 1) << name;
        ASSERT_FALSE(ui.boxes().empty()) << name;
        const auto box = ui.boxes().back();
        EXPECT_EQ(box.line1, "SPACES are not allowed in file or directory names !");
        EXPECT_EQ(box.line2, name);
        EXPECT_EQ(box.line3, "");
    }
    EXPECT_EQ(ui.boxes().size(), refused.size());
}

TEST_F(ErrorBoxTest, OrdinaryAndEmptyNamesPassSilently) {
    for (const std::string name : {"", "cube.QN3", "/home/obs/run_1/Phas-prb.QN2"})
        EXPECT_EQ(RejectBlanksInName(name), 0) << name;
    EXPECT_TRUE(ui.boxes().empty());
}

}  // namespace
}  // namespace qnw
