/*
 * Drives the model behind the parameters window: filling the edits from a parameter set, reading
 * them back with validation, switching between the two instrument modes, saving and quitting.
 * Typed text stays in the edits until Update or ValidateParameterEdits moves it into the set
 * handed over, whereas Save and Quit take no set and work on the session's current parameters, so
 * tests install theirs with SetCurrentParameters first. Scripted prompts answer the questions and
 * count them, which lets the tests check the order of the checks as well as the outcome. The last
 * test covers the text readers and the formatter that the edits rest on.
 */
#include "nucleus/parameters_dialog_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "common/user_interface.h"
#include "nucleus/task_log.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using E = ParameterEdit;

// Shows nothing; remembers the general error boxes it was asked for.
class RecordingUi : public UserInterface {
public:
    void GeneralErrorBox(const std::string& l1, const std::string& l2,
                         const std::string& l3) override {
        boxes.push_back(l1 + "|" + l2 + "|" + l3);
    }
    void OneLineWarning(const std::string& text) override { warnings.push_back(text); }
    bool OpenDocument(const std::string&) override { return true; }
    std::vector<std::string> boxes, warnings;
};

// Answers the save and quit questions from a script and counts them.
class ScriptedPrompts : public ParametersDialogPrompts {
public:
    // Left unset, it plays a save dialog closed without a choice, which Save reports as Cancelled.
    std::optional<std::string> chosen;
    bool confirmRename = true;
    bool returnToParameters = false;
    // The counters prove which questions were reached: a refusal that comes before a question
    // leaves its counter at 0.
    int otherDirectoryShown = 0, renameAsked = 0, discardAsked = 0;
    FileDialogState lastDialog;

    std::optional<std::string> ChooseParameterFileToSave(const FileDialogState& s) override {
        lastDialog = s;
        return chosen;
    }
    void RefuseOtherDirectory() override { ++otherDirectoryShown; }
    bool ConfirmNewParameterFile() override {
        ++renameAsked;
        return confirmRename;
    }
    bool ReturnToChangedParameters() override {
        ++discardAsked;
        return returnToParameters;
    }
};

class ParametersDialogModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The current parameters are shared by the whole program, so they are kept here and put
        // back in TearDown; otherwise a set installed by one test would reach the next.
        saved_ = CurrentParameters();
        SetUserInterface(&ui_);
        model_.PrepareForShowing(set_);
    }
    void TearDown() override {
        SetUserInterface(nullptr);
        SetCurrentParameters(saved_);
    }
    // Changes the text alone, as typing does; neither the set nor its changed flag moves until the
    // model is called.
    void Type(E e, const std::string& text) { model_.edit(e).text = text; }

    RecordingUi ui_;
    ParameterSet saved_;
    ParameterSet set_;
    ParametersDialogModel model_;
};

TEST_F(ParametersDialogModelTest, FillShowsTheSetInItsFormats) {
    EXPECT_EQ(model_.edit(E::Eident).text, "Dummy object");
    EXPECT_EQ(model_.edit(E::Elx).text, "512");
    // Floats are padded on the left to nine characters with three decimals, so the blanks are part
    // of the expected text.
    EXPECT_EQ(model_.edit(E::Exlp).text, " 6562.780");
    EXPECT_EQ(model_.edit(E::Eechelle).text, "    1.000");
    EXPECT_TRUE(model_.radioPF);
    EXPECT_TRUE(model_.groupPFVisible);
}

// The interfringe shown belongs to the order at the reference wavelength: 299705 / 793 = 377.938.
// The order of channel one is the whole number nearest to 793 x 6562.78 / 6590 = 789.7, that is
// 790, and xil is then 6590 / 790, about 8.342.
TEST_F(ParametersDialogModelTest, UpdateShowsTheInterfringeOfTheOrderAtTheReference) {
    Type(E::Exlp, "6562.78");
    Type(E::Exl1, "6590");
    Type(E::Ep, "793");
    int errors = model_.Update(set_);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(model_.edit(E::Exikms).text, "  377.938");
    EXPECT_NEAR(set_.xikms, 299705.0 / 793, 1e-3);
    EXPECT_NEAR(set_.xil, 6590.0 / 790, 1e-5);
    EXPECT_EQ(set_.p1, 790);
    EXPECT_TRUE(model_.bokEnabled);
    EXPECT_FALSE(model_.remarkVisible);
    // updateMark tells that an Update has run, and validationMark is back at 0 once it has
    // finished.
    EXPECT_EQ(model_.updateMark, 1);
    EXPECT_EQ(set_.validationMark, 0);
}

TEST_F(ParametersDialogModelTest, AnEditWithoutValueTurnsRedCountsAndStillAllowsSaving) {
    Type(E::Elx, "abc");
    int errors = model_.Update(set_);
    // Text that can't be read as a number is counted, but it blocks nothing: the old value stays
    // in the set and saving remains possible.
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(model_.edit(E::Elx).red);
    EXPECT_EQ(model_.edit(E::Elx).text, "abc");  // not refilled over the user's text
    EXPECT_EQ(set_.lx, 512);                      // nothing read, nothing stored
    EXPECT_TRUE(model_.bokEnabled);
    // Update leaves the mark at 0 even with an error, whereas ValidateParameterEdits called alone
    // leaves it at 1, as the table of rules below checks.
    EXPECT_EQ(set_.validationMark, 0);
    // Corrected, the next Update clears the red.
    Type(E::Elx, "256");
    EXPECT_EQ(model_.Update(set_), 0);
    EXPECT_FALSE(model_.edit(E::Elx).red);
    EXPECT_EQ(set_.lx, 256);
}

// Each row spoils or fills one edit of an otherwise valid set, so the count can be 0 or 1 and the
// red edit must be the one typed in. Blanks around a number and a leading sign are accepted;
// trailing letters, an empty text and values under an edit's lower limit are not.
TEST_F(ParametersDialogModelTest, EachRuleCountsItsOwnEdit) {
    struct Case {
        E edit;
        const char* text;
        // The mode decides whether some edits count: the same bad Exlbneb is an error in mode 1
        // and none in mode 2.
        int modefp;
        int errors;
    };
    const Case cases[] = {
        {E::Elx, "0", 1, 1},         {E::Eiz0, "-3", 1, 1},      {E::Ep, "12abc", 1, 1},
        {E::Elx, "4x0", 1, 1},       {E::Ep, " 12 ", 1, 0},
        {E::Ep, "", 1, 1},           {E::Exlp, "0.99", 1, 1},    {E::Exleta, " +6598.9", 1, 0},
        {E::Exl1, "0.5", 1, 1},      {E::Exil, "x", 2, 1},       {E::Evr0, "-512.5", 1, 0},
        {E::Ecorrv, "", 1, 1},       {E::Eechelle, "0", 1, 1},   {E::Eechelle, "0.25", 1, 0},
        {E::Exlbneb, "abc", 1, 1},   {E::Exlbneb, "abc", 2, 0},  {E::Exlbneb, "0", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(ParameterEditName(c.edit)) + " '" + c.text + "'");
        // A new set and model for each row, so that no red mark or stored value carries over.
        ParameterSet set;
        set.modefp = c.modefp;
        set.xil = 8.0f;  // a spectrograph's length is typed, never derived
        ParametersDialogModel model;
        model.PrepareForShowing(set);
        model.edit(c.edit).text = c.text;
        EXPECT_EQ(model.ValidateParameterEdits(set), c.errors);
        EXPECT_EQ(model.edit(c.edit).red, c.errors != 0);
        EXPECT_EQ(set.validationMark, c.errors != 0 ? 1 : 0);
    }
}

TEST_F(ParametersDialogModelTest, BadValuesAreStoredAndABadObjectScanFollowsTheLineInSpectrography) {
    // Unlike "abc", "0" reads as a number: it is counted as an error and still stored in lx.
    Type(E::Elx, "0");
    Type(E::Exlbneb, "bad");
    // In mode 2 xlbneb takes the value of xlneb, so the unreadable text in its own edit is ignored
    // and the one error comes from Elx.
    Type(E::Exlneb, "4861.3");
    set_.modefp = 2;
    EXPECT_EQ(model_.ValidateParameterEdits(set_), 1);
    EXPECT_EQ(set_.lx, 0);
    EXPECT_FLOAT_EQ(set_.xlbneb, 4861.3f);
}

// The centre is half of each size in whole numbers, so 101 gives 50 and not 50.5; the case 101 x
// 64 shows that the two axes are halved separately.
TEST_F(ParametersDialogModelTest, FirstUpdatePutsTheRingCentreAtTheImageCentre) {
    struct Case {
        const char* lx;
        const char* ly;
        float xc, yc;
    };
    for (const Case& c : {Case{"512", "512", 256, 256}, Case{"101", "101", 50, 50},
                          Case{"101", "64", 50, 32}}) {
        ParameterSet set;
        ParametersDialogModel model;
        model.PrepareForShowing(set);
        model.edit(E::Elx).text = c.lx;
        model.edit(E::Ely).text = c.ly;
        model.Update(set);
        EXPECT_FLOAT_EQ(set.xc, c.xc);
        EXPECT_FLOAT_EQ(set.yc, c.yc);
        EXPECT_FLOAT_EQ(set.ellipt, 1.0f);
        EXPECT_EQ(set.mode_c, 0);
        EXPECT_EQ(set.mode_e, 1);
    }
    // A centre already found is kept.
    ParameterSet set;
    // Non-zero coordinates are taken as a centre already found, which a default set does not have.
    set.xc = 240.5f;
    set.yc = 250.0f;
    ParametersDialogModel model;
    model.PrepareForShowing(set);
    model.Update(set);
    EXPECT_FLOAT_EQ(set.xc, 240.5f);
}

TEST_F(ParametersDialogModelTest, ModeEditsLockTheChannelOneWavelengthInFabryPerotOnly) {
    model_.UpdateModeEdits(set_);
    // In mode 1 these two edits are locked because xil is computed from a wavelength and its
    // order; in mode 2 it is typed, so they open.
    EXPECT_FALSE(model_.edit(E::Exil).enabled);
    EXPECT_FALSE(model_.edit(E::Exl1).enabled);
    EXPECT_TRUE(model_.memoPFVisible);
    EXPECT_EQ(model_.edit(E::Exil).text, "   8.2758884");  // 6562.78f / 793 by %12.7f

    set_.modefp = 2;
    set_.xil = 50.0f;
    model_.UpdateModeEdits(set_);
    EXPECT_TRUE(model_.edit(E::Exil).enabled);
    EXPECT_FALSE(model_.memoPFVisible);
    // In mode 2 the interfringe comes from the typed xil: 299705 / 6562.78 x 50, about 2283.4.
    EXPECT_NEAR(set_.xikms, 299705.0 / 6562.78 * 50.0, 1e-2);

    // Nothing typed may stop the program: no order, no channel-1 wavelength.
    set_.modefp = 1;
    // With no channel-one wavelength xil falls back to 10, and with order 0 xikms falls back to
    // 1000, which avoids a zero xil and a division by zero.
    set_.xl1 = 0.0f;
    model_.UpdateModeEdits(set_);
    EXPECT_FLOAT_EQ(set_.xil, 10.0f);
    set_.p = 0;
    model_.UpdateModeEdits(set_);
    EXPECT_FLOAT_EQ(set_.xikms, 1000.0f);
}

TEST_F(ParametersDialogModelTest, ChangingTheModeKeepsTheTypedValuesAndMarksTheChange) {
    model_.FormShow(set_);
    // The leading blanks are there to be lost: the switch trims the text to "300" but otherwise
    // keeps what was typed, even "nothing", which is not a number.
    Type(E::Elx, "  300");
    Type(E::Exlneb, "4861.333");
    Type(E::Exlbneb, "nothing");
    Type(E::Eident, "NGC 1234");
    model_.SwitchMode(set_, 2);
    EXPECT_EQ(set_.modefp, 2);
    EXPECT_FALSE(model_.radioPF);
    EXPECT_FALSE(model_.groupPFVisible);
    EXPECT_TRUE(model_.edit(E::Exl1).enabled);
    EXPECT_EQ(model_.edit(E::Elx).text, "300");
    EXPECT_EQ(model_.edit(E::Exlneb).text, "4861.333");
    EXPECT_EQ(model_.edit(E::Exlbneb).text, "nothing");
    EXPECT_EQ(model_.edit(E::Eident).text, "NGC 1234");
    EXPECT_EQ(set_.lx, 512);  // the set changes only by Update
    // The mode is the one value the switch writes at once, so it marks the set as changed. Saving
    // is then disabled and the remark shown until an Update brings the set in line with the edits.
    EXPECT_EQ(set_.changedFlag, 1);
    EXPECT_TRUE(model_.remarkVisible);
    EXPECT_FALSE(model_.bokEnabled);

    model_.SwitchMode(set_, 1);
    EXPECT_TRUE(model_.groupPFVisible);
    EXPECT_FALSE(model_.edit(E::Exl1).enabled);
}

TEST_F(ParametersDialogModelTest, AnUpdateKeepsTheChangedFlagSoQuittingStillAsks) {
    model_.FormShow(set_);
    Type(E::Elx, "256");
    model_.MarkParametersChanged(set_);
    model_.Update(set_);
    EXPECT_EQ(set_.changedFlag, 1);
    // Quit reads the current parameters, so the changed set must be installed first. The working
    // directory must not be empty either, or Quit would end the program without asking, as the
    // next test shows.
    set_.workingDirectory = "/obs";
    SetCurrentParameters(set_);
    ScriptedPrompts prompts;
    prompts.returnToParameters = true;
    EXPECT_EQ(model_.Quit(prompts), QuitOutcome::Stay);
    // The answer to the discard question is kept in the model: 1 when the user chose to go back to
    // the parameters.
    EXPECT_EQ(model_.discardAnswer, 1);
    prompts.returnToParameters = false;
    EXPECT_EQ(model_.Quit(prompts), QuitOutcome::Close);
    EXPECT_EQ(prompts.discardAsked, 2);
}

TEST_F(ParametersDialogModelTest, QuittingBeforeAnyParameterFileEndsTheProgram) {
    // An empty working directory means that no parameter file was ever opened, so there is no
    // window to go back to and nothing to ask about.
    set_.workingDirectory.clear();
    SetCurrentParameters(set_);
    ScriptedPrompts prompts;
    EXPECT_EQ(model_.Quit(prompts), QuitOutcome::EndProgram);
    EXPECT_EQ(prompts.discardAsked, 0);
}

class ParametersSaveTest : public ParametersDialogModelTest {
protected:
    void SetUp() override {
        // The base fixture runs first: it keeps the old current parameters before the set below
        // replaces them.
        ParametersDialogModelTest::SetUp();
        ::setenv("QNW_SETTINGS_DIR", dir_.file("settings").c_str(), 1);
        set_.workingDirectory = dir_.path().string();
        set_.parameterFileName = dir_.file("obs.QNP");
        set_.historyFileName = dir_.file("obs.QNL");
        // A number other than 0 makes a restart of the numbering visible, and the changed flag
        // starts at 1 so that a successful save can be seen to clear it.
        set_.numcom = 41;
        set_.changedFlag = 1;
        SetCurrentParameters(set_);
        // The dialog state starts from the file already open, and Save passes its directory on to
        // the prompt.
        model_.openDialogQNP = {set_.parameterFileName, set_.workingDirectory};
    }
    void TearDown() override {
        ::unsetenv("QNW_SETTINGS_DIR");
        // The base part comes last and puts back the current parameters kept in its SetUp.
        ParametersDialogModelTest::TearDown();
    }
    test::TempDir dir_;
    ScriptedPrompts prompts_;
};

TEST_F(ParametersSaveTest, SavingUnderTheSameNameKeepsTheCommandNumbers) {
    prompts_.chosen = set_.parameterFileName;
    EXPECT_EQ(model_.Save(prompts_), SaveOutcome::Saved);
    EXPECT_EQ(prompts_.lastDialog.initialDir, set_.workingDirectory);
    // The name is the one already in use, so no rename question is asked and the numbering goes on
    // from 41.
    EXPECT_EQ(prompts_.renameAsked, 0);
    ParameterSet now = CurrentParameters();
    EXPECT_EQ(now.numcom, 41);
    EXPECT_EQ(now.changedFlag, 0);
    std::string qnp = test::ReadAll(dir_.file("obs.QNP"));
    EXPECT_NE(qnp.find("    41       numcom"), std::string::npos);
    // A save writes three files: the .QNP, a .QNQ with the same content, and a parameter entry in
    // the .QNL history.
    EXPECT_EQ(test::ReadAll(dir_.file("obs.QNQ")), qnp);
    EXPECT_NE(test::ReadAll(dir_.file("obs.QNL")).find("\nParams : identification = "),
              std::string::npos);
}

TEST_F(ParametersSaveTest, SavingRecomputesTheInterfringeOfChannelOne) {
    Type(ParameterEdit::Exlp, "6562.78");
    Type(ParameterEdit::Ep, "793");
    ParameterSet set = CurrentParameters();
    // xl1 goes straight into the set, so PrepareForShowing must run again to put 6590 in the edits
    // before Update reads them.
    set.xl1 = 6590.0f;
    model_.PrepareForShowing(set);
    model_.Update(set);
    EXPECT_NEAR(set.xikms, 377.938, 1e-3);
    SetCurrentParameters(set);
    prompts_.chosen = set.parameterFileName;
    ASSERT_EQ(model_.Save(prompts_), SaveOutcome::Saved);
    // Update left the interfringe of order 793, about 377.94. Save replaces it with that of
    // channel one, whose order is 790, so the value in the session differs before and after a
    // save.
    EXPECT_NEAR(CurrentParameters().xikms, 299705.0 / 790, 1e-2);  // about 379.37
}

TEST_F(ParametersSaveTest, AFailedWriteIsReportedAndKeepsTheWindowOpen) {
    // The name and the working directory move together, so the path is not refused as another
    // directory and the save gets as far as the write, which fails because "gone" was never
    // created.
    ModifyCurrentParameters([&](ParameterSet& s) {
        s.parameterFileName = dir_.file("gone/obs.QNP");
        s.workingDirectory = dir_.file("gone");
    });
    prompts_.chosen = dir_.file("gone/obs.QNP");
    EXPECT_EQ(model_.Save(prompts_), SaveOutcome::Refused);
    // The folder is gone: the box says so, not that the disk may be full.
    ASSERT_FALSE(ui_.boxes.empty());
    EXPECT_EQ(ui_.boxes.back(), "Error writing the parameter file .QNP|" + dir_.file("gone/obs.QNP") +
                                    "|The working folder does not exist any more");
    // A failed write leaves the changed flag set, so quitting would still ask before the edits are
    // lost.
    EXPECT_EQ(CurrentParameters().changedFlag, 1);
}

TEST_F(ParametersSaveTest, ANewNameInTheSameDirectoryAsksThenRestartsTheNumbering) {
    // The log is given the header of the old name and one numbered line, to check that a rename
    // rewrites the header and leaves the line below it alone.
    test::WriteAll(SessionLogPath(), SessionLogHeader(set_.parameterFileName) + "\n=> #0040 line");
    prompts_.chosen = dir_.file("second.QNP");
    EXPECT_EQ(model_.Save(prompts_), SaveOutcome::Saved);
    EXPECT_EQ(prompts_.renameAsked, 1);
    ParameterSet now = CurrentParameters();
    // A new parameter file starts its own command numbers, so 41 becomes 0, and the history name
    // follows the new stem.
    EXPECT_EQ(now.numcom, 0);
    EXPECT_EQ(now.parameterFileName, dir_.file("second.QNP"));
    EXPECT_EQ(now.historyFileName, dir_.file("second.QNL"));
    EXPECT_EQ(now.workingDirectory, dir_.path().string());
    EXPECT_EQ(model_.openDialogQNP.fileName, dir_.file("second.QNP"));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("second.QNP")));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("second.QNQ")));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("second.QNL")));
    // The fixture never wrote obs.QNP; the save must not create it under the old name on the way
    // to the new one.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("obs.QNP")));
    // The session goes on under the new name: the log's header names it, its lines stay.
    EXPECT_EQ(test::ReadAll(SessionLogPath()), SessionLogHeader(dir_.file("second.QNP")) + "\n=> #0040 line");
}

// The rows follow the order of the checks in Save. A path in another directory is refused before
// any question; a new name in the same directory is then confirmed; the suffix is checked last, so
// "second.qnp" gets both the question and the error box.
TEST_F(ParametersSaveTest, RefusalsAndCancelsLeaveTheSetAlone) {
    struct Case {
        std::string chosen;
        bool confirm;
        SaveOutcome outcome;
        int otherDirectory, asked, boxes;
    };
    const Case cases[] = {
        {"/elsewhere/obs.QNP", true, SaveOutcome::Refused, 1, 0, 0},
        {dir_.file("second.QNP"), false, SaveOutcome::Cancelled, 0, 1, 0},
        // The suffix check refuses after the warning: the numbering must survive it.
        {dir_.file("second.qnp"), true, SaveOutcome::Refused, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        ScriptedPrompts prompts;
        prompts.chosen = c.chosen;
        prompts.confirmRename = c.confirm;
        ui_.boxes.clear();
        // The dialog's file name is put back for each case, so that a name chosen in one does not
        // carry over to the next.
        model_.openDialogQNP.fileName = set_.parameterFileName;
        EXPECT_EQ(model_.Save(prompts), c.outcome);
        EXPECT_EQ(prompts.otherDirectoryShown, c.otherDirectory);
        EXPECT_EQ(prompts.renameAsked, c.asked);
        ASSERT_EQ(static_cast<int>(ui_.boxes.size()), c.boxes);
        if (c.boxes) {
            EXPECT_EQ(ui_.boxes[0], "Parameter file name error|The .QNP suffix is obligatory !!|");
        }
        ParameterSet now = CurrentParameters();
        // The numbering may restart only once the save has gone through. Reset as soon as the
        // rename was confirmed, it would be lost in the third case, where the suffix is refused
        // afterwards.
        EXPECT_EQ(now.numcom, 41);
        EXPECT_EQ(now.parameterFileName, set_.parameterFileName);
        EXPECT_EQ(now.changedFlag, 1);
        EXPECT_FALSE(std::filesystem::exists(dir_.file("second.QNP")));
        EXPECT_FALSE(std::filesystem::exists(dir_.file("second.qnp")));
    }
    ScriptedPrompts cancel;  // no file chosen
    EXPECT_EQ(model_.Save(cancel), SaveOutcome::Cancelled);
}

// The readers accept a text only if all of it, apart from blanks around it, is one number that
// fits the type; otherwise they return no value, which Update counts as an error.
TEST(ParameterEditText, ReadsWholeAndFormatsLikeTheCFormats) {
    EXPECT_EQ(ReadEditInt("  42 "), 42);
    EXPECT_FALSE(ReadEditInt("  42xyz"));
    EXPECT_FALSE(ReadEditInt("4x0"));
    EXPECT_EQ(ReadEditInt("+7"), 7);
    EXPECT_EQ(ReadEditInt("-7"), -7);
    EXPECT_FALSE(ReadEditInt("abc"));
    EXPECT_FALSE(ReadEditInt(""));
    // Eleven digits exceed a 32-bit int, so the text is refused and not cut down to a wrong
    // number.
    EXPECT_FALSE(ReadEditInt("99999999999"));
    EXPECT_FALSE(ReadEditFloat(" 6562.78 A"));
    EXPECT_FLOAT_EQ(*ReadEditFloat(" 6562.78"), 6562.78f);
    EXPECT_FLOAT_EQ(*ReadEditFloat("1e3"), 1000.0f);
    EXPECT_FALSE(ReadEditFloat("."));
    // No parameter can hold them, though they read as numbers.
    for (const char* text : {"nan", "inf", "-inf", "NAN", "1e39"}) EXPECT_FALSE(ReadEditFloat(text)) << text;
    EXPECT_EQ(FormatFixed(299705.0f / 793.0f, 9, 3), "  377.938");
    // The arguments are value, width and decimals. 6562.78 has no exact float, and seven decimals
    // show the nearest one, 6562.7797852, which fills the width of 12 with no padding. Width 0 in
    // the next line means no padding at all.
    EXPECT_EQ(FormatFixed(6562.78f, 12, 7), "6562.7797852");
    EXPECT_EQ(FormatFixed(-0.5, 0, 3), "-0.500");
}

}  // namespace
}  // namespace qnw
