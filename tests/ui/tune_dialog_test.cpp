// The H04 dialog offscreen: opened from its menu line it starts with empty files, each
// format opens its own dialog, the first file fills in its sequence, the field colours
// follow the mode, a refused bound keeps it open, and the statement names every file.
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "fabryperot/ui/tune_dialog.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/start_dialog_model.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::WhenShown;

// Fills in the instrument tuning dialog and checks the TUNE_INSTR statement it composes, and what
// its fields hold after a refusal, a restart of the session or a new parameter set. File choices
// go through a hook that takes its answers from a queue, so a test lists the names in the order
// its clicks will ask for them. The hook also records which dialog was asked for and in which
// folder. ExecuteMenuLine runs the given callback and then executes, returning 0; a dialog left by
// ButtonAbort gives 1.
class TuneDialog : public test::DialogTest {
protected:
    void SetUp() override {
        ParameterSet set;
        set.lx = 64;
        set.ly = 32;
        set.workingDirectory = dir_.path().string();
        MakeDialogs(set);
        SetSharedFileDialogHook([this](SharedFileDialog which, const std::string& where)
                                    -> std::optional<std::string> {
            // Recorded before the answer is looked up, so cancelled choices appear in asked_ too.
            asked_.push_back(which);
            openedIn_ = where;
            if (answers_.empty()) return std::nullopt;
            // Copied before the erase, which would leave a reference to the front element
            // dangling.
            const std::string next = answers_.front();
            answers_.erase(answers_.begin());
            // An empty entry is used up and cancels this one choice; the entries behind it still
            // serve later clicks.
            if (next.empty()) return std::nullopt;
            return next;
        });
    }
    std::string F(const std::string& name) const { return dir_.file(name); }

    test::TempDir dir_;
    std::vector<std::string> answers_;  // the next names chosen; "" or none left: cancel
    std::vector<SharedFileDialog> asked_;
    std::string openedIn_;
};

std::string Text(QLineEdit* edit) { return edit->text().toStdString(); }

TEST_F(TuneDialog, OpensEmptyAndSendsNoneForFilesNotChosen) {
    const Executed run = ExecuteMenuLine(7, 3, [](QWidget* w) {
        auto* d = static_cast<TFctTune*>(w);
        EXPECT_EQ(d->objectName().toStdString(), "TFctTune");
        EXPECT_EQ(d->ListBoxFormat->count(), 5);
        EXPECT_EQ(d->ListBoxFormat->item(4)->text().toStdString(), "FITS integrated images");
        EXPECT_EQ(d->ListBoxFormat->currentRow(), 0);
        EXPECT_TRUE(d->RadioButtonH->isChecked());
        for (QLineEdit* e : d->Ef) EXPECT_EQ(Text(e), "");
        // The arrays count from 0 and the names from 1: Ef[14] is Ef15 and becomes f15 in the
        // statement.
        EXPECT_EQ(d->Ef[14]->objectName().toStdString(), "Ef15");
        EXPECT_EQ(d->Suppress[14]->text().toStdString(), "Suppress");
        EXPECT_EQ(d->ButtonFile[0]->text().toStdString(), "Choose  file");
        // In this mode the four fields are first line, last line, first column, last column. The
        // values stay within the 64 by 32 image set up by the fixture.
        d->EditH[0]->setText("3");
        d->EditH[1]->setText("5");
        d->EditH[2]->setText("1");
        d->EditH[3]->setText("64");
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.caption, "H04 QNw tuning the instrument");
    EXPECT_EQ(run.statement,
              "TUNE_INSTR format=0 mode=0 line1=3 line2=5 col1=1 col2=64 f1=NONE f2=NONE f3=NONE "
              "f4=NONE f5=NONE f6=NONE f7=NONE f8=NONE f9=NONE f10=NONE f11=NONE f12=NONE f13=NONE "
              "f14=NONE f15=NONE ;");
}

TEST_F(TuneDialog, EachFormatOpensItsDialogAndTheFirstFileFillsInTheSequence) {
    // Only the presence of these files matters, so their content is a single letter. PREF0103 has
    // the extension FITS and must not be taken into a QNA sequence, which leaves the third field
    // empty.
    for (const char* name : {"PREF0102.QNA", "PREF0105.QNA", "PREF0103.FITS"}) test::WriteAll(F(name), "x");
    // One answer for each ButtonFile click below, in order; the first, empty, is the cancelled
    // choice for field 10.
    answers_ = {"", F("a.QN2"), F("b.FITS"), F("PREF0101.QNA")};
    const Executed run = ExecuteMenuLine(7, 3, [this](QWidget* w) {
        auto* d = static_cast<TFctTune*>(w);
        // A cancelled choice changes nothing.
        d->ListBoxFormat->setCurrentRow(1);
        d->ButtonFile[9]->click();
        EXPECT_EQ(Text(d->Ef[9]), "");
        d->ListBoxFormat->setCurrentRow(3);
        d->ButtonFile[2]->click();   // a.QN2
        d->ListBoxFormat->setCurrentRow(4);
        d->ButtonFile[8]->click();   // b.FITS
        d->ListBoxFormat->setCurrentRow(2);
        d->ButtonFile[0]->click();   // PREF0101.QNA: fills 2 and 5, empties the rest
        EXPECT_EQ(Text(d->Ef[0]), F("PREF0101.QNA"));
        EXPECT_EQ(Text(d->Ef[1]), F("PREF0102.QNA"));
        // The number in the name decides the field, not the order of finding: 0105 lies four after
        // 0101 and lands in Ef[4], with the gaps left empty.
        EXPECT_EQ(Text(d->Ef[4]), F("PREF0105.QNA"));
        EXPECT_EQ(Text(d->Ef[2]), "");
        EXPECT_EQ(Text(d->Ef[8]), "");
        d->Suppress[4]->click();
        EXPECT_EQ(Text(d->Ef[4]), "");
        d->RadioButtonB->setChecked(true);
        // Here the order is column, line, column, line, unlike EditH: 2, 3, 40, 30 become line1=3
        // line2=30 col1=2 col2=40.
        d->EditB[0]->setText("2");
        d->EditB[1]->setText("3");
        d->EditB[2]->setText("40");
        d->EditB[3]->setText("30");
    });
    EXPECT_EQ(run.result, 0);
    // The rows chosen were 1, 3, 4 and 2, so formats 1 and 2 share the QNA dialog.
    EXPECT_EQ(asked_, (std::vector<SharedFileDialog>{
                          SharedFileDialog::OpenDialogQNA, SharedFileDialog::OpenDialogData2D,
                          SharedFileDialog::OpenDialogFITS, SharedFileDialog::OpenDialogQNA}));
    EXPECT_EQ(openedIn_, dir_.path().string());
    std::string files = " f1=" + F("PREF0101.QNA") + " f2=" + F("PREF0102.QNA");
    // f5 is NONE as well, because Suppress[4] emptied the field that the sequence had filled.
    for (int k = 3; k <= 15; ++k) files += " f" + std::to_string(k) + "=NONE";
    EXPECT_EQ(run.statement, "TUNE_INSTR format=2 mode=2 line1=3 line2=30 col1=2 col2=40" +
                                 files + " ;");
}

TEST_F(TuneDialog, ColoursFollowTheModeAndARefusedBoundKeepsTheDialogOpen) {
    test::RecordingUserInterface ui;
    // The menu position is set by hand and the dialog opened directly, since ExecuteMenuLine would
    // go on to execute, while this test needs to abort.
    TaskWide().MenuTab = 7;
    TaskWide().MenuItem = 3;
    WhenShown([](QWidget* w) {
        auto* d = static_cast<TFctTune*>(w);
        const auto base = [](QLineEdit* e) { return e->palette().color(QPalette::Base); };
        // Fields of the modes not chosen take the button colour as their background, so comparing
        // with it tells idle fields from active ones.
        const QColor face = d->palette().color(QPalette::Button);
        EXPECT_NE(base(d->EditH[0]), face);
        EXPECT_EQ(base(d->EditV[0]), face);
        EXPECT_EQ(base(d->EditB[3]), face);
        d->RadioButtonV->setChecked(true);
        EXPECT_EQ(base(d->EditH[2]), face);
        EXPECT_NE(base(d->EditV[3]), face);
        d->RadioButtonH->setChecked(true);
        // line1 = 10, line2 = 5.
        d->EditH[0]->setText("10");
        d->EditH[1]->setText("5");
        d->EditH[2]->setText("1");
        d->EditH[3]->setText("2");
        // Refused because the last line, 5, comes before the first, 10. The dialog must still be
        // open for ButtonAbort to close it.
        d->ButtonExec->click();
        EXPECT_TRUE(d->isVisible());
        d->ButtonAbort->click();
    });
    EXPECT_EQ(OpenFunctionDialog(), 1);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].line1, "Invalid \"Ending line\" value");
    EXPECT_EQ(ui.boxes()[0].line2, "");

    // The fields outlive the showing; the start of a session empties them.
    auto& dialog = Made<TFctTune>();
    EXPECT_EQ(Text(dialog.EditH[0]), "10");
    // Moved away from the defaults first; with row 0 and RadioButtonH already set, the checks
    // after the presets would pass even if nothing were reset.
    dialog.ListBoxFormat->setCurrentRow(4);
    dialog.RadioButtonB->setChecked(true);
    RunStartupPresets();
    EXPECT_EQ(Text(dialog.EditH[0]), "");
    EXPECT_EQ(dialog.ListBoxFormat->currentRow(), 0);
    EXPECT_TRUE(dialog.RadioButtonH->isChecked());
    // So does a new parameter set.
    dialog.EditH[0]->setText("10");
    // The presets have just restored row 0, so it is changed again to give the new parameter set
    // something to undo.
    dialog.ListBoxFormat->setCurrentRow(4);
    LoadNewParameterSet();
    EXPECT_EQ(Text(dialog.EditH[0]), "");
    EXPECT_EQ(dialog.ListBoxFormat->currentRow(), 0);
}

}  // namespace
}  // namespace qnw
