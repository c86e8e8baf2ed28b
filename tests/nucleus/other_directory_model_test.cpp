/*
 * Drives the model of the window that picks an output directory, then a data file and a parameter
 * file in it, and checks what each step shows, stores or refuses. A directory enters through the
 * create path or the chooser, which makes the data part visible; a data file with a good extension
 * then brings up the parameter button, and the return button checks all the pieces. Scripted
 * prompts stand in for the file dialogs and a recorder for the error boxes, so the tests run
 * without a screen. The last test loads a history file for the log book and checks its text and
 * label.
 */
#include "nucleus/other_directory_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/user_interface.h"
#include "nucleus/log_book_model.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Keeps the first two lines of each error box joined by "|" and drops the third, so a box with an
// empty second line is recorded with a trailing "|".
class BoxRecorder : public UserInterface {
public:
    void GeneralErrorBox(const std::string& l1, const std::string& l2,
                         const std::string&) override {
        boxes.push_back(l1 + "|" + l2);
    }
    void OneLineWarning(const std::string&) override {}
    bool OpenDocument(const std::string&) override { return true; }
    std::vector<std::string> boxes;
};

// Answers both save dialogs with preset paths; an optional left unset plays a dialog closed
// without a choice.
class ScriptedSaves : public OtherDirectoryPrompts {
public:
    std::optional<std::string> data, parameters;
    // Copies taken at the moment of the call. The model puts its own dialog state back afterwards,
    // so the directory the user was really offered can be checked only here.
    FileDialogState dataDialog, parameterDialog;
    std::optional<std::string> ChooseDataFileToSave(const FileDialogState& s) override {
        dataDialog = s;
        return data;
    }
    std::optional<std::string> ChooseParameterFileToSave(const FileDialogState& s) override {
        parameterDialog = s;
        return parameters;
    }
};

class OtherDirectoryModelTest : public ::testing::Test {
protected:
    // The working directory must exist and the recorder must be installed before FormShow, which
    // takes the directory as the one shown to the user.
    void SetUp() override {
        SetUserInterface(&ui_);
        work_ = dir_.file("work");
        std::filesystem::create_directory(work_);
        model_.FormShow(work_);
    }
    // The interface is held by pointer, so it is detached before ui_ is destroyed with the
    // fixture.
    void TearDown() override { SetUserInterface(nullptr); }
    // Creates `name` under the temporary directory through the window's create path.
    bool Create(const std::string& path) {
        // The click comes first because it fills editNew with the working directory; a path set
        // before it would be overwritten.
        model_.ButtonCreateClick();
        model_.editNew = path;
        return model_.ButtonValidClick();
    }

    test::TempDir dir_;
    std::string work_;
    BoxRecorder ui_;
    ScriptedSaves saves_;
    OtherDirectoryModel model_;
};

TEST_F(OtherDirectoryModelTest, ShowingOffersOnlyCreateOpenReturnAndAbort) {
    EXPECT_EQ(model_.editPresent, work_);
    EXPECT_TRUE(model_.editNew.empty());
    EXPECT_TRUE(model_.createVisible && model_.openVisible && model_.returnVisible &&
                model_.abortVisible);
    EXPECT_FALSE(model_.chooserVisible || model_.validVisible || model_.dataPartVisible ||
                 model_.parameterPartVisible);
    // The edit stays locked until the create button is pressed, so a path can't be typed without
    // going through validation.
    EXPECT_TRUE(model_.editNewReadOnly);
}

TEST_F(OtherDirectoryModelTest, CreatedDirectoryThenFilesMakeASuccessfulReturn) {
    model_.ButtonCreateClick();
    // The working directory is offered as a starting text to edit. Left as it is, it would be
    // refused on return, since input and output directories must differ.
    EXPECT_EQ(model_.editNew, work_);
    EXPECT_FALSE(model_.editNewReadOnly);
    EXPECT_FALSE(model_.returnVisible);
    std::string out = dir_.file("sub");
    ASSERT_TRUE(Create(out));
    EXPECT_TRUE(std::filesystem::is_directory(out));
    EXPECT_TRUE(model_.dataPartVisible);
    // The parameter button waits for an accepted data file, which forces the order directory, data
    // file, parameter file.
    EXPECT_FALSE(model_.parameterButtonVisible);

    saves_.data = out + "/cube.QN3";
    model_.ButtonOutputDataClick(saves_);
    // The dialog opened in the new directory although the model's own state, checked on the next
    // line, is already back at the working directory.
    EXPECT_EQ(saves_.dataDialog.initialDir, out);
    EXPECT_EQ(model_.dataSaveDialog.initialDir, work_);  // back home afterwards
    // The edits show bare file names, while the full paths are kept in outputDataFileName and
    // outputParameterFileName, checked after the return.
    EXPECT_EQ(model_.editOutputData, "cube.QN3");
    EXPECT_TRUE(model_.parameterButtonVisible);

    saves_.parameters = out + "/sub.QNP";
    model_.ButtonADPClick(saves_);
    EXPECT_EQ(saves_.parameterDialog.initialDir, out);
    EXPECT_TRUE(saves_.parameterDialog.fileName.empty());
    EXPECT_EQ(model_.editOutputADP, "sub.QNP");

    EXPECT_TRUE(model_.ButtonReturnClick());
    // 0 marks an accepted return; a refused one leaves 1.
    EXPECT_EQ(model_.dialogResult, 0);
    EXPECT_EQ(model_.outputDataFileName, out + "/cube.QN3");
    EXPECT_EQ(model_.outputParameterFileName, out + "/sub.QNP");
    EXPECT_EQ(model_.outputDataDirectory, out);
    EXPECT_EQ(model_.outputParameterDirectory, out);
    EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(OtherDirectoryModelTest, ADirectoryThatCannotBeCreatedIsReportedAndForgotten) {
    // Neither "missing" nor "missing/parent" exists, and the create path makes no parent
    // directories, so the creation fails.
    std::string bad = dir_.file("missing/parent/sub");
    EXPECT_FALSE(Create(bad));
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0], "Impossible to create this directory|" + bad);
    // The failed path is erased and the create button comes back, so the user starts again from
    // the first step and no later step can use a directory that does not exist.
    EXPECT_TRUE(model_.editNew.empty());
    EXPECT_TRUE(model_.createVisible);
    EXPECT_FALSE(model_.validVisible);
    // Without a directory the data file cannot be chosen.
    model_.ButtonOutputDataClick(saves_);
    EXPECT_EQ(ui_.boxes.back(),
              "The output directory is not defined|Open or create the output directory first");
}

TEST_F(OtherDirectoryModelTest, OpeningAnExistingDirectoryThroughTheChooser) {
    std::string out = dir_.file("existing");
    std::filesystem::create_directory(out);
    model_.ButtonOpenClick();
    EXPECT_TRUE(model_.chooserVisible);
    EXPECT_FALSE(model_.returnVisible);
    // Picking shows the directory in the label; the choose button then takes it into editNew and
    // closes the chooser.
    model_.DirectoryPicked(out);
    EXPECT_EQ(model_.labelDir2, out);
    model_.ButtonChooseClick();
    EXPECT_FALSE(model_.chooserVisible);
    EXPECT_EQ(model_.editNew, out);
    EXPECT_TRUE(model_.dataPartVisible);
}

TEST_F(OtherDirectoryModelTest, WrongExtensionsKeepNothing) {
    ASSERT_TRUE(Create(dir_.file("sub")));
    // .QN1 is a refused data extension. The refusal must leave the stored name empty and the
    // parameter button hidden, as if nothing had been chosen.
    saves_.data = dir_.file("sub/sub.QN1");
    model_.ButtonOutputDataClick(saves_);
    EXPECT_EQ(ui_.boxes.back(), "The data output file must have .QN2 or .QN3 extension|" +
                                    *saves_.data);
    EXPECT_TRUE(model_.outputDataFileName.empty());
    EXPECT_FALSE(model_.parameterButtonVisible);

    // The suffix comparison heeds case: ".qnp" is refused where ".QNP" is accepted.
    saves_.parameters = dir_.file("sub/sub.qnp");
    model_.ButtonADPClick(saves_);
    EXPECT_EQ(ui_.boxes.back(),
              "The parameters output file must have .QNP extension|" + *saves_.parameters);
    EXPECT_TRUE(model_.outputParameterFileName.empty());
}

// The checks run in order: directory empty, directory equal to the input one, data name, parameter
// name. The first row has all three pieces missing and still reports the directory. The text
// "(null)" counts as empty, and a trailing slash does not make the working directory a different
// one.
TEST_F(OtherDirectoryModelTest, ReturnRefusesEachMissingPiece) {
    struct Case {
        std::string editNew, data, adp, box;
        // When the two directories are the same the typed path stays for correction; the other
        // refusals clear it, even when it was the file name that was missing.
        bool keepsDirectory;
    };
    std::string out = dir_.file("out");
    const Case cases[] = {
        {"", "", "", "Output directory is empty", false},
        {"(null)", "", "", "Output directory is empty", false},
        {work_, "a.QN2", "a.QNP", "Input and output directories are the same", true},
        {work_ + "/", "a.QN2", "a.QNP", "Input and output directories are the same", true},
        {out, "", "a.QNP", "Output data file name is empty", false},
        {out, "a.QN2", "", "Output QNP parameters file name is empty", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box + " " + c.editNew);
        // One model serves all the cases, so the three edits are set afresh each time to keep a
        // cleared or leftover value from deciding the next case.
        model_.editNew = c.editNew;
        model_.editOutputData = c.data;
        model_.editOutputADP = c.adp;
        EXPECT_FALSE(model_.ButtonReturnClick());
        EXPECT_EQ(model_.dialogResult, 1);
        EXPECT_EQ(ui_.boxes.back(), c.box + "|");
        EXPECT_EQ(model_.editNew, c.keepsDirectory ? c.editNew : "");
    }
}

TEST(LogBook, ShowsTheWholeHistoryWithItsAbbreviatedName) {
    test::TempDir dir;
    std::string name = dir.file("obs.QNL");
    // The text mixes both line endings and has no final one. Loading turns "\r\n" into "\n", keeps
    // the leading blank line and adds nothing at the end.
    test::WriteAll(name, "\nRun 1\r\nParams : mode= spectro\nRun 2");
    LogBookContent book = LoadLogBook(name);
    EXPECT_TRUE(book.readable);
    EXPECT_EQ(book.text, "\nRun 1\nParams : mode= spectro\nRun 2");
    EXPECT_EQ(book.label, "Global logbook file is " + name);

    // The name has 1 + 119 = 120 characters. The label keeps its last 97, from position 120 - 97 =
    // 23, behind "...", which makes 100 in all. The label is built even though the file can't be
    // read.
    std::string longName = "/" + std::string(119, 'h');
    LogBookContent missing = LoadLogBook(longName);
    EXPECT_FALSE(missing.readable);
    EXPECT_EQ(missing.label, "Global logbook file is ..." + longName.substr(120 - 97));
}

}  // namespace
}  // namespace qnw
