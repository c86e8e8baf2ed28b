// B11 dialog offscreen: its menu line, caption and defaults, the groups each radio button
// shows, the output's extension check, a refused field, the help page and the statement.
#include <optional>
#include <string>

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "cubeops/ui/geometry_dialog.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

using test::WhenShown;

using GeometryDialog = test::DialogTest;

// Which groups show, as S(hift) I(nversion) R(otation) C(oordinates) N (substitution).
std::string Shown(const TFctRotat& d) {
    std::string s;
    // isHidden tells whether the group itself was hidden, whereas isVisible would also be false
    // while the dialog around it is not on screen. The letters are added in a fixed order, so
    // layouts can be compared as plain strings.
    if (!d.GroupShift->isHidden()) s += 'S';
    if (!d.GroupInversion->isHidden()) s += 'I';
    if (!d.GroupRotation->isHidden()) s += 'R';
    if (!d.GroupCoordinates->isHidden()) s += 'C';
    if (!d.GroupSubst->isHidden()) s += 'N';
    return s;
}

// The script given to WhenShown mostly gathers strings while the dialog is up; they are compared
// once OpenMenuLine has returned. The locals it captures by reference must therefore outlive that
// call.
TEST_F(GeometryDialog, OpensFromItsMenuLineAndWritesItsStatement) {
    ParameterSet set;
    // The sizes differ so that the two default centres can be told apart: 257 and 151 are 512/2+1
    // and 300/2+1.
    set.lx = 512;
    set.ly = 300;
    MakeDialogs(set);
    int saves = 0;
    SetSharedFileDialogHook([&saves](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        // The first save request gets a refused extension, each later one a good name in lower
        // case, which the dialog must accept and keep as typed.
        if (which == SharedFileDialog::SaveDialogData2D3D) return ++saves == 1 ? "/obs/out.txt" : "/obs/out.qn3";
        if (which == SharedFileDialog::OpenDialogTxt) return "/obs/pts.txt";
        return "/obs/in.QN3";
    });
    test::RecordingUserInterface ui;
    std::string seen, layouts;
    bool stillOpen = false;
    const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    WhenShown([&](QWidget* w) {
        auto* d = static_cast<TFctRotat*>(w);
        seen = w->windowTitle().toStdString() + "|" + d->EditXc->text().toStdString() + "|" +
               d->EditYc->text().toStdString() + "|" + d->EditSubst->text().toStdString() + "|" +
               (d->RadioButtonShift->isChecked() ? "shift" : "?");
        layouts = Shown(*d);
        if (!shots.isEmpty()) d->grab().save(shots + "/b11_shift.png");
        d->ButtonFileIn->click();
        d->ButtonFileOut->click();  // .txt: refused, not kept
        d->ButtonFileOut->click();
        d->EditX->setText("2.5");
        d->RadioButtonSuper->click();
        layouts += "," + Shown(*d);
        d->ButtonExec->click();  // no coordinates file yet
        // The refused Execute must leave the dialog open, or the remaining steps would act on a
        // closed one.
        stillOpen = d->isVisible();
        d->ButtonFileSuper->click();
        d->RadioButtonInvers->click();
        layouts += "," + Shown(*d);
        d->CheckBoxYI->click();
        d->RadioButtonShift->click();
        // Entered again after the mode changes, so shiftX=2.500000 in the statement does not
        // depend on what they do to the field.
        d->EditX->setText("2.5");
        d->RadioButtonComplex->click();
        layouts += "," + Shown(*d);
        if (!shots.isEmpty()) d->grab().save(shots + "/b11_rotation.png");
        // Angle and centre X are typed, while centre Y keeps its default: 151.000000 in the field
        // becomes yc=151 in the statement.
        d->EditA->setText("15");
        d->EditXc->setText("257");
        d->ButtonHelp->click();
        d->ButtonExec->click();
    });
    // Tab and line count from 0, so (1, 10) is B11. The result is 0 after Execute and 1 after
    // Abort, as the second opening shows.
    EXPECT_EQ(OpenMenuLine(1, 10), 0);
    EXPECT_EQ(seen, "B11 QNw translation, rotation, scaling|257.000000|151.000000|-3.1E+38|shift");
    // One entry each for the opening, Super, Invers and Complex; the return to Shift in between is
    // not recorded.
    EXPECT_EQ(layouts, "SN,CN,I,SRN");
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(ui.boxes().size(), 2u);
    EXPECT_EQ(ui.boxes()[0].line1, "The data output file must have a .QN3 or .QN2 extension");
    EXPECT_EQ(ui.boxes()[1].line1, "ASCII input file is not known");
    ASSERT_EQ(ui.documents().size(), 1u);
    EXPECT_NE(ui.documents()[0].find("/help/qnwt1b11.htm"), std::string::npos);
    EXPECT_EQ(TaskWide().CommandBuffer(),
              "GEOMETRY oper=2 fin=/obs/in.QN3 fout=/obs/out.qn3 shiftX=2.500000 shiftY=0.000000 "
              "shiftZ=0.000000 angle=15.000000 xc=257 yc=151 scale=1.000000 subst=-3.1E+38      ;");

    // Opened again: back to the shift mode and its defaults, whatever was left.
    std::string again;
    // The first pass left 15 in the angle and the Y box ticked, so "0." and "-" can only come from
    // a reset.
    WhenShown([&](QWidget* w) {
        auto* d = static_cast<TFctRotat*>(w);
        again = Shown(*d) + "|" + d->EditA->text().toStdString() + "|" + d->Efs->text().toStdString() +
                "|" + (d->CheckBoxYI->isChecked() ? "Y" : "-");
        test::Click(w, "ButtonAbort");
    });
    EXPECT_EQ(OpenMenuLine(1, 10), 1);
    EXPECT_EQ(again, "SN|0.||-");
}

}  // namespace
}  // namespace qnw
