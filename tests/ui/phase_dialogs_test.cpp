// C01 and H02 offscreen: opened from their menu lines with their captions, driven to
// their statements; the CCD box, the measurement choice, a refused output name and the
// existing-outputs window as a user meets them.
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "fabryperot/ui/phase_dialogs.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/ui/small_dialogs.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using PhaseDialogs = test::DialogTest;

void AnswerFiles(std::string input, std::string output) {
    SetSharedFileDialogHook([input, output](SharedFileDialog which, const std::string&)
                                -> std::optional<std::string> {
        return which == SharedFileDialog::SaveDialogData2D ? output : input;
    });
}

TEST_F(PhaseDialogs, PhaseDialogComposesItsStatementFromTheSet) {
    ParameterSet set;
    set.xlbneb = 6563.0f;
    set.xil = 10.74426f;
    set.mode_e = 0;
    MakeDialogs(set);
    AnswerFiles("/obs/cal.QN3", "/obs/bad.txt");
    test::RecordingUserInterface ui;
    std::string mid, captions, caption2, refused, rough;
    bool monoHidden = false, monoShown = false, negativeRefused = false;
    QSpinBox* slopeArrows = nullptr;
    QSpinBox* monoArrows = nullptr;
    const Executed run = ExecuteMenuLine(2, 0, [&](QWidget* w) {
        auto* d = static_cast<TFctPhase*>(w);
        // A picture of the dialog as it opens, for a person to look at.
        if (const char* shots = std::getenv("QNW_SCREENSHOT_DIR"))
            d->grab().save(QString(shots) + "/c01_phase.png");
        mid = d->Exl1->text().toStdString();
        captions = d->LabelCheck1->text().toStdString();
        monoHidden = !d->EditMono->isVisibleTo(d);
        slopeArrows = d->findChild<QSpinBox*>("UpDownSlope");
        monoArrows = d->findChild<QSpinBox*>("UpDownMono");
        // The edits are the up-down controls' own: typing keeps to counts from 0.
        d->EditSlope->selectAll();
        QTest::keyClicks(d->EditSlope, "-3");
        negativeRefused = d->EditSlope->text().toStdString().find('-') == std::string::npos;
        d->ButtonFileIn->click();
        d->ButtonFilePhaseBru->click();  // a .txt name is refused, the former one stays
        for (const auto& box : ui.boxes()) refused += box.line1;
        rough = d->Erough->text().toStdString();
        d->Exc->setText("256.567");
        d->CheckBoxEllipticity->click();
        caption2 = d->LabelCheck2->text().toStdString();
        d->RadioButtonSeuil->click();
        monoShown = d->EditMono->isVisibleTo(d) && !d->EditSlope->isVisibleTo(d);
        d->UpDownMono->stepUp();  // 20 + 5
    });
    ASSERT_NE(slopeArrows, nullptr);
    ASSERT_NE(monoArrows, nullptr);
    EXPECT_EQ(slopeArrows->minimum(), 0);
    EXPECT_EQ(slopeArrows->singleStep(), 1);
    EXPECT_EQ(monoArrows->minimum(), 0);
    EXPECT_EQ(monoArrows->singleStep(), 5);
    EXPECT_TRUE(negativeRefused);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.caption, "C01 QNw phase");
    EXPECT_EQ(mid, "  6558.000");
    EXPECT_EQ(captions, "of center and ellipticity");
    EXPECT_EQ(caption2, "of center");
    EXPECT_TRUE(monoHidden);
    EXPECT_TRUE(monoShown);
    EXPECT_EQ(refused, "The PHAS_BRU output file must have .QN2 extension");
    EXPECT_EQ(rough, "/obs/Phas_bru.QN2");
    EXPECT_EQ(CurrentParameters().mode_e, 1);
    EXPECT_EQ(run.statement,
              "PHASE fin=/obs/cal.QN3 ph_bru=/obs/Phas_bru.QN2 ph_prb=/obs/Phas_prb.QN2"
              " cal_sum=/obs/Sum_cal.QN2 cal_rv=/obs/RV_cal.QN2 xl1=6558.000000 xc=256.57 yc=0.00"
              " ellipt=0.00 center=0 elliptCCD=1 p_pf=793 lmbd_p=6562.780 lmbd_cal=6598.953"
              " lmbd_scancal=6598.953 lmbd_obj=6562.780 lmbd_scanobj=6563.000 minangle=0.000"
              " maxangle=360.000 minradius=0.000 maxradius=99999.000 algorithm=2 pc_mono=25 ;");
}

TEST_F(PhaseDialogs, ReselectingAnExistingOutputKeepsTheDialogOpen) {
    test::TempDir dir;
    ParameterSet set;
    set.workingDirectory = dir.path().string();
    MakeDialogs(set);
    std::ofstream(dir.file("Phas_prb.QN2")) << "x";
    AnswerFiles(dir.file("cal.QN3"), "");
    test::RecordingUserInterface ui;
    std::string line2;
    bool stillOpen = false;
    TaskWide().MenuTab = 2;
    TaskWide().MenuItem = 0;
    test::WhenShown([&](QWidget* w) {
        auto* d = static_cast<TFctPhase*>(w);
        d->ButtonFileIn->click();
        d->Exc->setText("77");
        test::WhenModal("TFilesExist", [&](QWidget* box) {
            line2 = static_cast<TFilesExist*>(box)->Label2->text().toStdString();
            static_cast<TFilesExist*>(box)->BitBtnReselect->click();
        });
        test::Click(w, "ButtonExec");
        stillOpen = d->isVisible();
        test::Click(w, "ButtonAbort");
    });
    EXPECT_EQ(OpenFunctionDialog(), 1);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(line2, ShownPath(dir.file("Phas_prb.QN2")));
    EXPECT_TRUE(ui.boxes().empty());
    EXPECT_NE(CurrentParameters().xc, 77.0f);
}

TEST_F(PhaseDialogs, OldPhaseDialogProposesItsNamesAndChecksTheExtension) {
    MakeDialogs();
    AnswerFiles("/obs/prb.QN2", "/obs/old.QN2");
    test::RecordingUserInterface ui;
    std::string shownIn, shownOut;
    const Executed run = ExecuteMenuLine(7, 1, [&](QWidget* w) {
        auto* d = static_cast<TFctPhaseOld*>(w);
        if (const char* shots = std::getenv("QNW_SCREENSHOT_DIR"))
            d->grab().save(QString(shots) + "/h02_old_phase.png");
        shownIn = d->Efi->text().toStdString();
        d->ButtonFileOut->click();  // refused: not NQ2
        shownOut = d->Efo->text().toStdString();
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.caption, "H02 QNw translate phase");
    EXPECT_EQ(shownIn, "/obs/Phas_prb.QN2");
    EXPECT_EQ(shownOut, "/obs/Phas_org.NQ2");
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].line1, "The old phase output file must have .NQ2 extension");
    EXPECT_EQ(run.statement, "OLDPHASE fin=/obs/Phas_prb.QN2 fout=/obs/Phas_org.NQ2 ;");
}

}  // namespace
}  // namespace qnw
