// The QNwT0 window's model: a QNB read, edited and written back with its comments, the
// checks of each line's names, and a run driven by a stand-in launcher.
#include "nucleus/global_batch_editor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "nucleus/command_line_batch.h"
#include "nucleus/macro_replay.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Exercises the editing model, the check of a line's names and the run of the lines, without a
// window or the real QNwT1. Documents are written to a temporary work folder, loaded, edited by
// macro index and saved, then compared as text. The run takes a launcher function in place of the
// program. The stop marker lives in the settings folder, so the fixture points QNW_SETTINGS_DIR at
// a temporary one and puts the old value back afterwards.
class QnbEditor : public ::testing::Test {
protected:
    QnbEditor() {
        const char* old = std::getenv("QNW_SETTINGS_DIR");
        // Kept apart from the text so that the destructor can tell a variable that was unset from
        // one that was set but empty.
        had_ = old != nullptr;
        // Copied before setenv replaces the variable, since the pointer from getenv may not stay
        // valid after that.
        if (old) old_ = old;
        ::setenv("QNW_SETTINGS_DIR", settings_.path().string().c_str(), 1);
    }
    ~QnbEditor() override {
        if (had_) ::setenv("QNW_SETTINGS_DIR", old_.c_str(), 1);
        else ::unsetenv("QNW_SETTINGS_DIR");
    }
    test::TempDir work_, settings_;
    std::string old_;
    bool had_ = false;
};

TEST_F(QnbEditor, CommentsBlankLinesAndLineEndsAreKeptThroughAnEdit) {
    for (const char* end : {"\n", "\r\n"}) {
        const std::string e = end;
        const std::string path = work_.file("night.QNB");
        // The second macro line is written with commas. The saved text has blanks in their place,
        // while the comments, the blank line and the line ends come back unchanged.
        test::WriteAll(path, "# calibration first" + e + "/d/n1 n1.QNP calib.QNM" + e + e +
                                 "/d/n1, n1.QNP, reduce.QNM" + e + "# the end" + e);
        QnbDocument doc;
        ASSERT_TRUE(doc.Load(path));
        ASSERT_EQ(doc.MacroCount(), 2);
        EXPECT_EQ(doc.Macro(1).macroFile, "reduce.QNM");
        // Indexes count macro lines only, so moving 1 up by one exchanges it with macro 0 across
        // the blank line, which stays between them.
        EXPECT_TRUE(doc.MoveMacro(1, -1));
        EXPECT_TRUE(doc.AddMacro("/d/n2", "n2.QNP", "reduce.QNM"));
        EXPECT_TRUE(doc.Modified());
        ASSERT_TRUE(doc.Save(path));
        // Comments stay where they stood; the new line comes after the last macro line.
        EXPECT_EQ(test::ReadAll(path), "# calibration first" + e + "/d/n1 n1.QNP reduce.QNM" + e + e +
                                           "/d/n1 n1.QNP calib.QNM" + e + "/d/n2 n2.QNP reduce.QNM" +
                                           e + "# the end" + e);
        // The order is now reduce, calib, then the added line; without the first, calib moves down
        // to index 0.
        doc.RemoveMacro(0);
        EXPECT_EQ(doc.MacroCount(), 2);
        EXPECT_EQ(doc.Macro(0).macroFile, "calib.QNM");
    }
}

TEST_F(QnbEditor, NamesWithBlanksOrMissingAreRefused) {
    QnbDocument doc;
    EXPECT_FALSE(doc.AddMacro("/my data", "n1.QNP", "m.QNM"));
    EXPECT_EQ(doc.CheckNames("/my data", "n1.QNP", "m.QNM")[0],
              "SPACES are not allowed in file or directory names !");
    EXPECT_FALSE(doc.AddMacro("/d", "", "m.QNM"));
    // A refused AddMacro leaves no partial line behind.
    EXPECT_EQ(doc.MacroCount(), 0);
    EXPECT_FALSE(doc.Load(work_.file("absent.QNB")));
}

TEST_F(QnbEditor, EachNameIsLookedForWhereQnwt1WillLook) {
    test::WriteAll(work_.file("n1.QNP"), "x");
    QnbEntry line;
    line.macro = true;
    line.workdir = work_.path().string();
    line.parameterFile = "n1.QNP";
    line.macroFile = "reduce.QNM";
    QnbLineCheck c = CheckQnbLine(line);
    EXPECT_TRUE(c.workdir);
    EXPECT_TRUE(c.parameterFile);
    EXPECT_FALSE(c.macroFile);
    // The file named here exists but is no QNM, so the check looks for the file and does not judge
    // its extension.
    line.macroFile = work_.file("n1.QNP");  // an absolute name is taken as it is
    EXPECT_TRUE(CheckQnbLine(line).AllThere());
    line.workdir = work_.file("nowhere");
    EXPECT_FALSE(CheckQnbLine(line).workdir);
}

TEST_F(QnbEditor, ARunGoesLineByLineAndAStopLeavesTheRestWaiting) {
    std::vector<std::string> seen;
    // Stands in for starting QNwT1: words[2] is the macro's name, and the returned exit code
    // decides the state of the row.
    QnbRun run([&](const std::vector<std::string>& words) {
        seen.push_back(words[2]);
        if (words[2] == "bad.QNM") return kBatchExitRuntimeError;
        if (words[2] == "stop.QNM") WriteGlobalBatchMarker();  // QNwT0 --stop meanwhile
        return kBatchExitEndOfFile;
    });
    // The folder and files named here need not exist, as the launcher only looks at the words.
    auto line = [](const char* macro) {
        QnbEntry e;
        e.macro = true;
        e.workdir = "/d";
        e.parameterFile = "n.QNP";
        e.macroFile = macro;
        return e;
    };
    WriteGlobalBatchMarker();  // a stale marker does not stop a new run
    ASSERT_TRUE(run.Start({line("a.QNM"), line("bad.QNM"), line("stop.QNM"), line("later.QNM")}));
    run.Wait();
    EXPECT_FALSE(run.Running());
    // Read only once Wait() has returned. bad.QNM fails without ending the run, and stop.QNM
    // finishes as done although the marker appears while it runs; only later.QNM is not launched.
    EXPECT_EQ(seen, (std::vector<std::string>{"a.QNM", "bad.QNM", "stop.QNM"}));
    const std::vector<QnbRowStatus> rows = run.Rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].state, QnbRowState::kDone);
    EXPECT_EQ(rows[1].state, QnbRowState::kFailed);
    EXPECT_EQ(rows[1].text, "runtime error (see the QNL history file)");
    EXPECT_EQ(rows[2].state, QnbRowState::kDone);
    EXPECT_EQ(rows[3].state, QnbRowState::kWaiting);
    // stop.QNM wrote the marker during the run, so it is cleared here.
    RemoveGlobalBatchMarker();
}

}  // namespace
}  // namespace qnw
