// B12/D02, B13/D03 and B14 dialogs offscreen: opened from their menu lines, they show their
// captions and leave their statements in the command buffer.
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "cubeops/ui/sigma_continuum_correct_dialogs.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

using test::WhenShown;

using SigmaContinuumCorrectDialogs = test::DialogTest;

// A table of menu lines is run through one set of dialogs, then B14 is opened again by hand. Since
// the dialogs are made once, what one showing leaves behind can reach the next, and the order of
// the cases matters.
TEST_F(SigmaContinuumCorrectDialogs, EachOpensFromItsMenuLinesAndWritesItsStatement) {
    ParameterSet set;
    set.lz = 24;
    MakeDialogs(set);
    // The names are plain text and no such files are created. B14 asks for the 2D/3D kinds and so
    // gets .QN2 names; the output of the sigma and continuum dialogs falls to the default.
    SetSharedFileDialogHook([](SharedFileDialog which, const std::string&)
                                -> std::optional<std::string> {
        switch (which) {
            case SharedFileDialog::OpenDialogData3D: return "/obs/scan.QN3";
            case SharedFileDialog::OpenDialogData2D3D: return "/obs/img.QN2";
            case SharedFileDialog::SaveDialogData2D3D: return "/obs/fixed.QN2";
            default: return "/obs/out.QN3";
        }
    });
    test::RecordingUserInterface ui;
    // fill checks the defaults and then sets the controls; the statement is compared as a whole,
    // padding blanks included.
    struct Case {
        int tab, item;
        const char* caption;
        std::function<void(QWidget*)> fill;
        const char* statement;
    };
    const Case cases[] = {
        {1, 11, "B12 QNw sigma elimination",
         [](QWidget* w) {
             auto* d = static_cast<TFctSigma*>(w);
             EXPECT_EQ(d->EditA->text().toStdString(), "3.");
             EXPECT_EQ(d->EditIter->text().toStdString(), "2");
             EXPECT_TRUE(d->RadioButtonPlus->isChecked());
             EXPECT_TRUE(d->RadioButtonDerivee->isChecked());
             d->ButtonFileIn->click();
             d->ButtonFileOut->click();
             // The spin box drives the iteration count: 3 here becomes iter=3. oper=0 and deriv=1
             // come from the radio buttons left at their defaults.
             d->UpDown1->setValue(3);
             d->EditA->setText("4");
         },
         "SIGMA fin=/obs/scan.QN3 fout=/obs/out.QN3 oper=0 deriv=1 sigma=4             iter=3 ;"},
        {3, 1, "B12 QNw sigma elimination",
         [](QWidget* w) {
             auto* d = static_cast<TFctSigma*>(w);
             EXPECT_EQ(d->LabelQnwT1->text().toStdString(), "B12");
             // The first case left 3 iterations and a sigma of 4. Finding 2 here, and sigma=3 in
             // the statement, shows that the dialog goes back to its defaults at a new showing.
             EXPECT_EQ(d->EditIter->text().toStdString(), "2");
             d->ButtonFileIn->click();
             d->ButtonFileOut->click();
             d->RadioButtonMoinsPlus->setChecked(true);
             d->RadioButtonNormal->setChecked(true);
         },
         "SIGMA fin=/obs/scan.QN3 fout=/obs/out.QN3 oper=2 deriv=0 sigma=3             iter=2 ;"},
        {1, 12, "B13 QNw continuum",
         [](QWidget* w) {
             auto* d = static_cast<TFctContinuum*>(w);
             EXPECT_TRUE(d->RadioButtonMean3->isChecked());
             EXPECT_EQ(d->EditN->text().toStdString(), "1");
             d->ButtonFileIn->click();
             d->ButtonFileOut->click();
             // This choice gives oper=3 and is the one that adds n= to the statement; the next
             // continuum case, with the default Mean3, has oper=0 and no n. The checked absorption
             // box is written as mode_emiss=1.
             d->RadioButtonN->setChecked(true);
             d->EditN->setText("3");
             d->CheckBoxAbsorption->setChecked(true);
         },
         "SUBSTR_CONT fin=/obs/scan.QN3 fout=/obs/out.QN3 oper=3 n=3 mode_emiss=1 ;"},
        {3, 2, "B13 QNw continuum",
         [](QWidget* w) {
             auto* d = static_cast<TFctContinuum*>(w);
             // The previous continuum case checked this box, so a cleared one proves the reset.
             EXPECT_FALSE(d->CheckBoxAbsorption->isChecked());
             d->ButtonFileIn->click();
             d->ButtonFileOut->click();
         },
         "SUBSTR_CONT fin=/obs/scan.QN3 fout=/obs/out.QN3 oper=0 mode_emiss=0 ;"},
        {1, 13, "B14 QNw correct wrong data",
         [](QWidget* w) {
             auto* d = static_cast<TFctCorrect*>(w);
             EXPECT_TRUE(d->RadioButtonLines->isChecked());
             EXPECT_EQ(d->StringGrid1->horizontalHeaderItem(0)->text().toStdString(), "from");
             d->ButtonFileIn->click();
             d->ButtonFileOut->click();
             d->RadioButtonColumns->setChecked(true);
             // Grid rows count from 0 but the keywords from 1, so row 1 yields from2=3 to2=6. Row
             // 0 is left alone and adds no keywords.
             d->StringGrid1->item(1, 0)->setText("3");
             d->StringGrid1->item(1, 1)->setText("6");
         },
         "CORRECT fin=/obs/img.QN2 fout=/obs/fixed.QN2 oper=1 from2=3 to2=6 ;"},
    };
    for (const Case& c : cases) {
        const Executed run = ExecuteMenuLine(c.tab, c.item, c.fill);
        EXPECT_EQ(run.result, 0) << c.caption;
        EXPECT_EQ(run.caption, c.caption);
        EXPECT_EQ(run.statement, c.statement);
    }
    // Besides proving the five runs silent, this makes sure that the messages gathered at the end
    // come from the refused run alone.
    EXPECT_TRUE(ui.boxes().empty());

    // B14: the zone cells are kept from one showing to the next; an empty array refuses.
    TaskWide().MenuTab = 1;
    // The menu line is set by hand because this showing must end in Abort, not in a statement.
    TaskWide().MenuItem = 13;
    std::string lines;
    WhenShown([&](QWidget* w) {
        auto* d = static_cast<TFctCorrect*>(w);
        EXPECT_EQ(d->StringGrid1->item(1, 0)->text().toStdString(), "3");
        d->ButtonFileIn->click();
        d->ButtonFileOut->click();
        // The cells still hold 3 and 6 from the last case, so both must be emptied before the
        // array counts as empty.
        d->StringGrid1->item(1, 0)->setText("");
        d->StringGrid1->item(1, 1)->setText("");
        d->findChild<QPushButton*>("ButtonExec")->click();
        // A refused Execute keeps the dialog open, so Abort is needed to end the showing; it gives
        // the result 1 checked below.
        EXPECT_TRUE(d->isVisible());
        d->findChild<QPushButton*>("ButtonAbort")->click();
    });
    EXPECT_EQ(OpenFunctionDialog(), 1);
    // Joining the messages checks their text and their number in one comparison.
    for (const auto& box : ui.boxes()) lines += box.line1 + "|";
    EXPECT_EQ(lines, "The correction array is empty !|");
}

}  // namespace
}  // namespace qnw
