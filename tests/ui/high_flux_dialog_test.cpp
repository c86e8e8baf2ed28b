// E02 offscreen: the first showing, the labels the kind relabels, the output extension the
// kind asks for, a refused field, and the statement Execute leaves.
#include <optional>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "instruments/ui/high_flux_dialog.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

using test::Click;

using HighFluxDialog = test::DialogTest;

constexpr int kTabE = 4;

TEST_F(HighFluxDialog, ExecutesToItsStatement) {
    ParameterSet set = CurrentParameters();
    set.lx = 512, set.ly = 512, set.lz = 24;
    MakeDialogs(set);
    std::string output = "/obs/out.QN2";
    // The output name is captured by reference, so assigning it between two clicks changes what
    // the save dialog answers. A dialog not listed here returns no name.
    SetSharedFileDialogHook([&](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        switch (which) {
        case SharedFileDialog::OpenDialogData2D: return std::string("/obs/sum.QN2");
        case SharedFileDialog::OpenDialogData3D: return std::string("/obs/cube.QN3");
        case SharedFileDialog::SaveDialogData3D: return output;
        default: return std::nullopt;
        }
    });
    test::RecordingUserInterface ui;
    std::string refusals;
    // The only Execute in this script is refused; the one that succeeds comes after it returns, so
    // the fields must be left valid at its end.
    const Executed run = ExecuteMenuLine(kTabE, 1, [&](QWidget* w) {
        auto* d = static_cast<TFctIPCSCorr*>(w);
        EXPECT_TRUE(d->RadioButton3D->isChecked());
        EXPECT_EQ(d->LabelFi->text(), "Input 3D file to correct");
        EXPECT_EQ(d->LabelFo->text(), "Output corrected 3D file");
        EXPECT_EQ(d->LabelRecom->text(), "8 or 512 recommended");
        EXPECT_EQ(d->EditLs->text(), "8");
        EXPECT_EQ(d->EditA->text(), "0.3");
        EXPECT_EQ(d->EditB->text(), "0.7");
        // setChecked emits toggled but not clicked, so the labels have to follow the button's
        // state and not just a mouse click.
        d->RadioButton2D->setChecked(true);
        EXPECT_EQ(d->LabelFi->text(), "Input 2D file to correct");
        EXPECT_EQ(d->LabelFo->text(), "Output corrected 2D file");
        // Back to 3D before any file is chosen: the hook names an output only for the 3D save
        // dialog, and the statement expects nbdim=3.
        d->RadioButton3D->setChecked(true);

        d->Button5->click();
        d->Button6->click();
        d->Button1->click();  // a QN2 for a cube: refused, nothing kept
        EXPECT_EQ(d->Efo->text(), "");
        output = "/obs/out.qn3";
        d->Button1->click();
        EXPECT_EQ(d->Efr->text(), "/obs/sum.QN2");
        EXPECT_EQ(d->Efi->text(), "/obs/cube.QN3");
        // With the minimum still at 0.3, a maximum of 0.2 breaks min < max and Execute must refuse
        // it.
        d->EditB->setText("0.2");
        Click(w, "ButtonExec");
        EXPECT_TRUE(d->isVisible());
        d->EditB->setText("0.7");
        // Joined after both refusals, two lines per box, so the comparison below checks their
        // texts, their order and that there were no others up to here.
        for (const auto& box : ui.boxes()) refusals += box.line1 + "|" + box.line2 + "|";
        const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
        QCoreApplication::processEvents();
        if (!shots.isEmpty()) d->grab().save(shots + "/e02_high_flux.png");
    });
    EXPECT_EQ(refusals,
              "The data output file must have .QN3 extension|/obs/out.QN2|"
              "Invalid MIN/MAX values|MIM must be < MAX !|");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.caption, "E02 QNw Specific IPCS high flux correction");
    // ls and min are untouched defaults: 0.3 in the field is written with five decimals as
    // 0.30000.
    EXPECT_EQ(run.statement, "SPEC_HIGH_FLUX fref=/obs/sum.QN2 fin=/obs/cube.QN3 fout=/obs/out.qn3 "
                             "nbdim=3 ls=8 min=0.30000 max=0.70000 ;");
}

}  // namespace
}  // namespace qnw
