// The smoothing dialog offscreen: B08, D01 and B09 open it in their modes, with their
// captions, and it leaves SMOOTHZ or SMOOTHXY statements in the command buffer.
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "cubeops/ui/kernel_controls.h"
#include "cubeops/ui/smoothing_dialog.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "nucleus/ui/small_dialogs.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

using test::WhenShown;

using SmoothingDialog = test::DialogTest;

// The cases share one dialog object, so switching from spatial to spectral smoothing on it is
// tested too.
TEST_F(SmoothingDialog, OpensInTheModeOfItsMenuLineAndWritesItsStatement) {
    test::RecordingUserInterface ui;
    MakeDialogs();
    TFctSmoothing& d = Made<TFctSmoothing>();
    // This takes the place of the modal value dialog, which would otherwise wait for a user. Set
    // once, it serves the "yourself" square in the last case.
    d.Kernel->ShowValueDialog = [](TGetValuef& v) { v.Edit1->setText("10"); };
    SetSharedFileDialogHook([](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        switch (which) {
            case SharedFileDialog::OpenDialogData3D: return "/obs/cube.QN3";
            case SharedFileDialog::OpenDialogData2D3D: return "/obs/img.QN2";
            case SharedFileDialog::SaveDialogData3D: return "/obs/smooth.qn3";  // refused: lower case
            default: return "/obs/out.QN2";
        }
    });
    struct Case {
        int tab, item;
        const char* caption;
        std::function<void(TFctSmoothing&)> fill;
        const char* statement;
    };
    const Case cases[] = {
        {1, 8, "B09 QNw spatial smoothing",
         [](TFctSmoothing& w) {
             EXPECT_EQ(w.LabelQnwT1->text().toStdString(), "B09");
             // Button4 picks the input and Button5 the output. The spatial mode asks for the 2D/3D
             // kinds and gets .QN2 names, while the spectral mode asks for cubes.
             w.Button4->click();
             w.Button5->click();
         },
         "SMOOTHXY fin=/obs/img.QN2 fout=/obs/out.QN2 square=3 ;"},
        {1, 7, "B08 QNw spectral smoothing",
         [](TFctSmoothing& w) {
             EXPECT_EQ(w.Label2->text().toStdString(), "3D spectral smoothing");
             // Spectral smoothing works along one axis, so the second row of the kernel grid is
             // hidden.
             EXPECT_TRUE(w.StringGrid1->isRowHidden(1));
             w.Button4->click();
             w.Button5->click();  // the lower-case extension is not taken
             EXPECT_TRUE(w.Efo->text().isEmpty());
             w.ComboBoxOther->setCurrentIndex(1);
             // Qt emits activated for a user's choice but not for setCurrentIndex, so the test
             // sends it itself to make the dialog load the kernel. Index 1 ends up as other=2 in
             // the statement.
             emit w.ComboBoxOther->activated(1);  // "Smooth +"
             EXPECT_TRUE(w.RadioButton5pix->isChecked());
             EXPECT_EQ(w.StringGrid1->item(0, 8)->text().toStdString(), "  44.");
             EXPECT_EQ(w.StringGrid1->item(0, 5)->text().toStdString(), "0.");
             // The hook offers just the refused lower-case name for cubes, so a valid one is put
             // straight into the dialog's state; without it Execute would be refused.
             w.State.outputName = "/obs/smooth.QN3";
         },
         "SMOOTHZ fin=/obs/cube.QN3 fout=/obs/smooth.QN3 other=2 ;"},
        {3, 0, "B08 QNw spectral smoothing",
         [](TFctSmoothing& w) {
             w.Button4->click();
             w.State.outputName = "/obs/smooth.QN3";
             w.ComboBoxSquare->setCurrentIndex(kSquareTypeYourself);
             // The answer 10 is not passed on unchanged: the statement is expected to carry
             // square=9.
             emit w.ComboBoxSquare->activated(kSquareTypeYourself);  // answered with 10
         },
         "SMOOTHZ fin=/obs/cube.QN3 fout=/obs/smooth.QN3 square=9 ;"},
    };
    for (const Case& c : cases) {
        // The small lambda turns the QWidget pointer into the dialog reference that fill expects.
        const Executed run = ExecuteMenuLine(c.tab, c.item, [&c](QWidget* w) { c.fill(static_cast<TFctSmoothing&>(*w)); });
        EXPECT_EQ(run.result, 0) << c.caption;
        EXPECT_EQ(run.caption, c.caption);
        EXPECT_EQ(run.statement, c.statement);
    }
    // The first message must be the refused extension from the second case; the check for an empty
    // list comes first because front() on one is undefined.
    ASSERT_FALSE(ui.boxes().empty());
    EXPECT_EQ(ui.boxes().front().line1, "The data output file must have .QN2 or .QN3 extension");

    // Reopened, the dialog starts again from the square of size 3 and no files: Execute
    // is refused and Abort leaves nothing to run.
    TaskWide().MenuTab = 1;
    TaskWide().MenuItem = 8;
    bool stillOpen = false;
    WhenShown([&](QWidget* w) {
        auto& s = static_cast<TFctSmoothing&>(*w);
        EXPECT_TRUE(s.RadioButtonSquare->isChecked());
        // Index 0 is the square of size 3, the choice behind square=3 in the first case.
        EXPECT_EQ(s.ComboBoxSquare->currentIndex(), 0);
        s.ButtonExec->click();
        // Visibility is noted before Abort closes the window, since by the time OpenFunctionDialog
        // returns it could no longer tell whether Execute had been refused.
        stillOpen = s.isVisible();
        s.ButtonAbort->click();
    });
    EXPECT_EQ(OpenFunctionDialog(), 1);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(ui.boxes().back().line1, "Input or output data file is not known");
}

}  // namespace
}  // namespace qnw
