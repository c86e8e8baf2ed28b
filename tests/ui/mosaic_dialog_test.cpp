// B17 dialog offscreen: the start-up preset of the added file's dimensions, the caption
// and defaults, the two layouts, a refused field and the statement.
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "cubeops/ui/mosaic_dialog.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

using test::WhenShown;

using MosaicDialog = test::DialogTest;

// The filling lambda runs while OpenFunctionDialog is open, so it stores what it sees in locals
// that are checked once the call has returned 0.
TEST_F(MosaicDialog, OpensFromItsMenuLineAndWritesItsStatement) {
    MakeDialogs();
    RunStartupPresets();
    // Requests other than the save dialog get the input path, so both input buttons receive the
    // same file; that is why fin1 and fin2 are equal in the expected statement.
    SetSharedFileDialogHook([](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        if (which == SharedFileDialog::SaveDialogData2D3D) return "/obs/out.qn3";
        return "/obs/in.QN3";
    });
    test::RecordingUserInterface ui;
    TaskWide().MenuTab = 1;
    TaskWide().MenuItem = 16;
    TaskWide().SetCommandBuffer("");
    std::string seen;
    bool stillOpen = false, panelShown = false, panelHiddenAtFirst = false;
    WhenShown([&](QWidget* w) {
        auto* d = static_cast<TFctMosaic*>(w);
        // Seven texts are joined with bars so that one comparison covers them all, the preset 512,
        // 512 and 32 included.
        seen = w->windowTitle().toStdString() + "|" + d->Editlx->text().toStdString() + "|" +
               d->Editly->text().toStdString() + "|" + d->Editlz->text().toStdString() + "|" +
               d->EditX->text().toStdString() + "|" + d->EditA->text().toStdString() + "|" +
               d->EditNull->text().toStdString();
        panelHiddenAtFirst = d->SuperimposePanel->isHidden() && !d->ReplaceRules->isHidden();
        d->ButtonFileIn->click();
        d->ButtonFileMono->click();
        d->Button1->click();
        d->RadioButtonSuperimpose->click();
        panelShown = !d->SuperimposePanel->isHidden() && d->ReplaceRules->isHidden();
        // A text that is no number makes Execute raise a box and leave the dialog open. The
        // visibility is noted before the second click, which closes it.
        d->EditB->setText("x");
        d->ButtonExec->click();
        stillOpen = d->isVisible();
        d->EditB->setText("2");
        d->EditX->setText("-9");
        d->ButtonExec->click();
    });
    EXPECT_EQ(OpenFunctionDialog(), 0);
    EXPECT_EQ(seen, "B17 QNw mosaic|512|512|32|1|0.5|-3.1E38");
    EXPECT_TRUE(panelHiddenAtFirst);
    EXPECT_TRUE(panelShown);
    EXPECT_TRUE(stillOpen);
    ASSERT_FALSE(ui.boxes().empty());
    EXPECT_EQ(ui.boxes().front().line1, "Invalid \"B\" value");
    // The superimpose layout gives mode=1, and -3.1E38 comes back as -3.1E+38. Blanks fill the
    // values of a, b and c to 14 characters before the next key.
    EXPECT_EQ(TaskWide().CommandBuffer(),
              "MOSAIC fin1=/obs/in.QN3 fin2=/obs/in.QN3 fout=/obs/out.qn3 mode=1 a=0.5           "
              "b=2             c=-3.1E+38      x0=-9 y0=1 lx=512 ly=512 lz=32 ;");
}

}  // namespace
}  // namespace qnw
