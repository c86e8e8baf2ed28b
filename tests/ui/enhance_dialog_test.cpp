// The B16 dialog offscreen: opened from its menu line with its defaults, it leaves its
// statement; a refused output name or limit keeps it open.
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "cubeops/ui/enhance_dialog.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

using test::WhenShown;
using EnhanceDialog = test::DialogTest;

TEST_F(EnhanceDialog, OpensWithItsDefaultsAndWritesItsStatement) {
    ParameterSet set;
    set.lx = 512;
    set.ly = 512;
    MakeDialogs(set);
    std::string output = "/obs/out.QN3";
    // Output names come from a variable held by reference, so the same button can be given a
    // refused name first and a good one later.
    SetSharedFileDialogHook([&output](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        return which == SharedFileDialog::OpenDialogData2D ? std::string("/obs/in.QN2") : output;
    });
    test::RecordingUserInterface ui;
    std::string refusals, defaults;
    bool stillOpen = false;
    WhenShown([&](QWidget* w) {
        auto* d = static_cast<TFctImageEnhancement*>(w);
        EXPECT_EQ(d->windowTitle().toStdString(), "B16 QNw 2D image enhancement");
        // Read before anything is typed; the text is compared only after the dialog has closed.
        for (QLineEdit* e : {d->Ex1, d->Ey1, d->Ex2, d->Ey2, d->Ex0, d->Ey0, d->Eback, d->Efwhm})
            defaults += e->text().toStdString() + " ";
        EXPECT_FALSE(d->CheckBoxMask->isChecked());
        d->ButtonFileIn->click();
        d->ButtonFileOut->click();  // a QN3: not taken
        EXPECT_TRUE(d->Efo->text().isEmpty());
        output = "/obs/out.QN2";
        d->ButtonFileOut->click();
        // A limit of 0 is refused and 1, typed further down, is taken, so positions count from 1.
        d->Ex1->setText("0");
        test::Click(w, "ButtonExec");
        // Both results are taken between the two Executes, since the second one closes the dialog
        // and ends OpenMenuLine.
        stillOpen = d->isVisible();
        for (const auto& box : ui.boxes()) refusals += box.line1 + "|";
        if (const QString dir = qEnvironmentVariable("QNW_SCREENSHOT_DIR"); !dir.isEmpty())
            d->grab().save(dir + "/enhance.png");
        d->Ex1->setText("1");
        // Zero is a legal width and goes into the statement as sigma=0.
        d->Efwhm->setText("0");
        test::Click(w, "ButtonExec");
    });
    // Items count from 0, so 15 is the line of B16.
    EXPECT_EQ(OpenMenuLine(1, 15), 0);
    EXPECT_EQ(defaults, "453 21 480 54 467 34 32.5 2.5 ");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(refusals, std::string(kEnhanceOutputQn2) + "|" + kEnhanceBoxInvalid + "|");
    // Each number is filled with blanks to 14 columns: 480 takes 3 and 11 blanks, 32.5 takes 4 and
    // 10. File names are not padded.
    EXPECT_EQ(TaskWide().CommandBuffer(),
              "2D_ENHANCE fin=/obs/in.QN2 fout=/obs/out.QN2 x1=1             y1=21            "
              "x2=480           y2=54            x0=467           y0=34            bkgd=32.5          "
              "sigma=0             ;");
}

}  // namespace
}  // namespace qnw
