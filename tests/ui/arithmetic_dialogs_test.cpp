// B05-B07 dialogs offscreen: opened from their menu lines, they show their captions and
// defaults and leave their statements in the command buffer; the B06 list loads the
// constants of the chosen operation; a refused field keeps the dialog open.
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "cubeops/ui/arithmetic_dialogs.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

using test::WhenShown;

using test::Click;

using ArithmeticDialogs = test::DialogTest;

// Each row of the table drives one dialog through the same steps: note the untouched fields, fill
// it in, execute, then compare the result, the caption and the statement.
TEST_F(ArithmeticDialogs, EachOpensFromItsMenuLineAndWritesItsStatement) {
    MakeDialogs();
    // Each kind of file question gets its own answer, so the path in a statement tells which one a
    // button asked: fin=/obs/any.QN3 can only come from OpenDialogData2D3D, and fin2=/obs/img.QN2
    // only from OpenDialogData2D.
    SetSharedFileDialogHook([](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        switch (which) {
            case SharedFileDialog::OpenDialogData3D: return "/obs/cube.QN3";
            case SharedFileDialog::OpenDialogData2D: return "/obs/img.QN2";
            case SharedFileDialog::OpenDialogData2D3D: return "/obs/any.QN3";
            default: return "/obs/out.qn3";
        }
    });
    struct Case {
        int item;
        const char* caption;
        // The last part is empty when the dialog has no EditC, hence "1.|0.|" for B05.
        const char* defaults;  // A|B|C as FormShow leaves them
        std::function<void(QWidget*)> fill;
        const char* statement;
    };
    const Case cases[] = {
        {4, "B05 QNw arithm", "1.|0.|",
         [](QWidget* w) {
             auto* d = static_cast<TFctArithm*>(w);
             d->ButtonFileIn->click();
             d->ButtonFileOut->click();
             d->ListBox1->setCurrentRow(3);
             d->Button2->click();
         },
         "ARITHM fin=/obs/any.QN3 fout=/obs/out.qn3 oper=3 a=-3.1E+38      b=0             ;"},
        {5, "B06 QNw arithm2", "1.|1.|0.",
         [](QWidget* w) {
             auto* d = static_cast<TFctArithm2*>(w);
             d->ButtonFileIn->click();
             d->Button1->click();
             d->ButtonFileOut->click();
             // The constants come from the row change itself. Going on to row 4 must keep them, so
             // the statement carries oper=4 with a=-1000, while ButtonBmax replaces the loaded b
             // of 1000 by 3.1E+38.
             d->ListBox1->setCurrentRow(8);  // loads -1000, 1000, 0
             EXPECT_EQ(d->EditA->text().toStdString(), "-1000.000000");
             d->ListBox1->setCurrentRow(4);  // changes nothing
             d->ButtonBmax->click();
         },
         "ARITHM2 fin1=/obs/any.QN3 fin2=/obs/any.QN3 fout=/obs/out.qn3 oper=4 a=-1000         "
         "b=3.1E+38       c=0             ;"},
        {6, "B07 QNw Arithm 3D-2D", "1.|0.|0.",
         [](QWidget* w) {
             auto* d = static_cast<TFctArithm32*>(w);
             d->ButtonFileIn->click();
             d->Button1->click();
             d->ButtonFileOut->click();
             d->ButtonCmin->click();
             // Only a is typed here. b keeps its default 0 and the list its first row, which gives
             // oper=0.
             d->EditA->setText("0");
         },
         "ARITHM3 fin1=/obs/cube.QN3 fin2=/obs/img.QN2 fout=/obs/out.qn3 oper=0 a=0             "
         "b=0             c=-3.1E+38      ;"},
    };
    for (const Case& c : cases) {
        std::string defaults;
        // Starts at -1, so the check for row 0 also fails if the callback never ran.
        int row = -1;
        const Executed run = ExecuteMenuLine(1, c.item, [&](QWidget* w) {
            // The defaults and the row have to be read before c.fill, which overwrites them.
            for (const char* edit : {"EditA", "EditB", "EditC"}) {
                if (auto* e = w->findChild<QLineEdit*>(edit)) defaults += e->text().toStdString();
                if (std::string(edit) != "EditC") defaults += "|";
            }
            row = w->findChild<QListWidget*>("ListBox1")->currentRow();
            c.fill(w);
        });
        EXPECT_EQ(run.result, 0) << c.caption;
        EXPECT_EQ(run.caption, c.caption);
        EXPECT_EQ(defaults, c.defaults) << c.caption;
        EXPECT_EQ(row, 0) << c.caption;
        // The comparison is exact, so the blanks that pad each constant count too.
        EXPECT_EQ(run.statement, c.statement);
    }

    // B07: an output that is not a QN3 is not taken, a bad value keeps the dialog open,
    // and Abort leaves nothing to run.
    SetSharedFileDialogHook([](SharedFileDialog, const std::string&) -> std::optional<std::string> {
        return "/obs/x.QN2";
    });
    test::RecordingUserInterface ui;
    TaskWide().MenuItem = 6;
    std::string refusals;
    bool stillOpen = false;
    // Set up before OpenFunctionDialog, which returns only once the dialog is closed.
    WhenShown([&](QWidget* w) {
        auto* d = static_cast<TFctArithm32*>(w);
        d->ButtonFileIn->click();
        d->Button1->click();
        d->ButtonFileOut->click();
        EXPECT_TRUE(d->Efo->text().isEmpty());
        // The refused name left the output empty. Setting the field directly gets Execute past the
        // file check, so that the value of B is what it refuses.
        d->Fields.outputName = "/obs/o.QN3";
        d->EditB->setText("x");
        Click(w, "ButtonExec");
        // Read after Execute and before Abort, so the text holds both refusals in the order they
        // were made.
        for (const auto& box : ui.boxes()) refusals += box.line1 + "|";
        stillOpen = d->isVisible();
        Click(w, "ButtonAbort");
    });
    // An abandoned dialog returns 1, an executed one 0 as in the loop above.
    EXPECT_EQ(OpenFunctionDialog(), 1);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(refusals, "The data output file must have a .QN3 extension|Invalid \"B\" value|");
}

}  // namespace
}  // namespace qnw
