// B10 and C10 dialogs offscreen: opened from their menu lines, they show their captions,
// refresh their output dimensions or scales, and leave their statements in the buffer.
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "cubeops/ui/sub_entity_dialogs.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

class SubEntityDialogs : public test::DialogTest {
protected:
    // The dialog is reached through its menu line, and `fill` works on it before it is executed.
    // The callbacks below never press Execute themselves, so they must leave every field in a
    // state the dialog accepts, or the result is not 0. The statement is returned and the caption
    // goes out by reference, both taken from the same run.
    std::string Open(int tab, int item, std::function<void(QWidget*)> fill, QString& caption) {
        const Executed run = ExecuteMenuLine(tab, item, fill);
        EXPECT_EQ(run.result, 0);
        caption = QString::fromStdString(run.caption);
        return run.statement;
    }
};

TEST_F(SubEntityDialogs, SubCubeAndUserCubeWriteTheirStatements) {
    ParameterSet set;
    set.lx = 10; set.ly = 8; set.lz = 6;
    set.xl1 = 6560.0f; set.xil = 6.0f; set.xikms = 270.0f; set.p1 = 800;
    MakeDialogs(set);
    // Every shared file dialog gets the same answer here, whichever one asks. That serves the
    // input cube; the output and parameter names are therefore written straight into `Fields`
    // further down.
    SetSharedFileDialogHook([](SharedFileDialog, const std::string&) -> std::optional<std::string> {
        return "/obs/cube.QN3";
    });
    test::RecordingUserInterface ui;

    QString caption;
    const std::string sub = Open(1, 9, [](QWidget* w) {
        auto* d = static_cast<TFctSub*>(w);
        d->ButtonFileIn->click();
        d->Fields.outputName = "/other/sub.QN3";
        d->Fields.parameterName = "/other/sub.QNP";
        d->Edits[0][1]->setText("10");
        d->Edits[0][2]->setText("3");
        // In Qt, setText emits textChanged but not textEdited, which is kept for typing by the
        // user. The signal is emitted by hand so that the dialog reacts as to a typed step:
        // Execute gives way to the update button until the dimensions are refreshed.
        emit d->Edits[0][2]->textEdited("3");
        EXPECT_FALSE(d->ButtonActu->isHidden());
        EXPECT_TRUE(d->ButtonExec->isHidden());
        EXPECT_FALSE(d->ComboBoxes[0]->isHidden());
        d->ComboBoxes[0]->setCurrentIndex(0);
        d->ButtonActu->click();
        // Pixels 1 to 10 are ten pixels, and 10 / 3 gives 3 whole steps with one pixel left over;
        // the inexact division goes with the rounding label being shown.
        EXPECT_EQ(d->EditDims[0]->text(), "3");
        EXPECT_FALSE(d->LabelRounds[0]->isHidden());
        EXPECT_FALSE(d->ButtonExec->isHidden());
    }, caption);
    EXPECT_EQ(caption.toStdString(), "B10 QNw sub cubes or images");
    EXPECT_EQ(sub,
              "SUB_ENTITY fin=/obs/cube.QN3 fout=/other/sub.QN3 fadp=/other/sub.QNP nbdim=3 x1=1 "
              "x2=10 stepx=3 modex=0 y1=1 y2=8 stepy=1 modey=1 z1=1 z2=6 stepz=1 modez=1 ;");

    const std::string user = Open(2, 9, [](QWidget* w) {
        auto* d = static_cast<TFctUserCubes*>(w);
        EXPECT_EQ(d->EditL1c->text(), "1.00");
        d->ButtonFileIn->click();
        d->Fields.outputName = "/other/u.QN3";
        d->Fields.parameterName = "/other/u.QNP";
        d->EditNb->setText("8");
        emit d->EditNb->textEdited("8");
        // The quotient is 1.025, which has no exact binary form; the nearest value lies just below
        // it, so two decimals give 1.02 and not 1.03.
        EXPECT_EQ(d->EditL1c->text(), "1.02");  // 6560 / 800 / 8
        // Set after the proposal, so the statement must carry 0.75 and not the computed 1.02.
        d->EditL1c->setText("0.75");
    }, caption);
    EXPECT_EQ(caption.toStdString(), "C10 QNw Create user cubes");
    EXPECT_EQ(user,
              "USER_CUBE fin=/obs/cube.QN3 fout=/other/u.QN3 fadp=/other/u.QNP nb_channels=8 "
              "lambda1=6560.00 delta_lambda=0.75       ;");
}

TEST_F(SubEntityDialogs, SubCubeWidgetsAreFoundByTheirNames) {
    MakeDialogs();
    auto& d = Made<TFctSub>();
    const char* axes[3] = {"X", "Y", "Z"};
    const char* ends[3] = {"1", "2", "s"};
    const char* sizes[3] = {"Editlx", "Editly", "Editlz"};
    for (int k = 0; k < 3; ++k) {
        for (int e = 0; e < 3; ++e) {
            // For k = 0 and e = 2 the name is "EditXs", which must be the very widget held in
            // Edits[0][2]. findChild returns null for an unknown name, so a missing or swapped
            // object name fails the pointer comparison.
            const QString name = QString("Edit%1%2").arg(axes[k], ends[e]);
            EXPECT_EQ(d.findChild<QLineEdit*>(name), d.Edits[k][e]) << name.toStdString();
        }
        EXPECT_EQ(d.findChild<QComboBox*>(QString("ComboBox") + axes[k]), d.ComboBoxes[k]) << axes[k];
        EXPECT_EQ(d.findChild<QLabel*>(QString("LabelRound") + axes[k]), d.LabelRounds[k]) << axes[k];
        EXPECT_EQ(d.findChild<QLineEdit*>(sizes[k]), d.EditDims[k]) << sizes[k];
    }
    EXPECT_EQ(d.findChild<QRadioButton*>("RadioButton3D"), d.RadioButton3D);
    EXPECT_EQ(d.findChild<QRadioButton*>("RadioButton2D"), d.RadioButton2D);
    EXPECT_EQ(d.findChild<QLineEdit*>("Efi"), d.Efi);
    EXPECT_EQ(d.findChild<QLineEdit*>("EfQNP"), d.EfQNP);
    EXPECT_EQ(d.findChild<QPushButton*>("ButtonActu"), d.ButtonActu);
}

}  // namespace
}  // namespace qnw
