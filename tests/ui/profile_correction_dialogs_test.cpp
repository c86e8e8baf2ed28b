// C13, D04 and B15 offscreen: both menu lines of the profile shift open one dialog, its
// pixel checks as a user meets them, the hidden heliocentric box, and B15's statement.
#include <cstdlib>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "fabryperot/ui/profile_correction_dialogs.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

using ProfileCorrectionDialogs = test::DialogTest;

std::string savedName = "/obs/shifted.qn3";

std::optional<std::string> Answer(SharedFileDialog which, const std::string&) {
    switch (which) {
        case SharedFileDialog::OpenDialogData2D: return "/obs/RV.QN2";
        case SharedFileDialog::OpenDialogData3D: return "/obs/lambda.QN3";
        case SharedFileDialog::SaveDialogData3D: return savedName;
        case SharedFileDialog::OpenDialogPhotom: return "/obs/p.QNX";
        default: return std::nullopt;
    }
}

TEST_F(ProfileCorrectionDialogs, BothMenuLinesOpenTheShiftDialog) {
    ParameterSet set;
    set.lx = 40, set.ly = 30;
    MakeDialogs(set);
    SetSharedFileDialogHook(Answer);
    for (const auto& [tab, item] : {std::pair{2, 12}, std::pair{3, 3}}) {
        test::RecordingUserInterface ui;
        savedName = "/obs/shifted.qn3";
        bool corrvHidden = false;
        std::string refusedOutput;
        const Executed run = ExecuteMenuLine(tab, item, [&](QWidget* w) {
            auto* d = static_cast<TFctCorrVR*>(w);
            if (const char* shots = std::getenv("QNW_SCREENSHOT_DIR"))
                d->grab().save(QString(shots) + "/c13_corrrv.png");
            corrvHidden = d->CheckBoxCorrv->isHidden();
            d->ButtonFileIn->click();
            d->Button1->click();
            d->ButtonFileOut->click();  // lower case: refused
            refusedOutput = d->Efo->text().toStdString();
            savedName = "/obs/shifted.QN3";
            d->ButtonFileOut->click();
            for (const char* x : {"0", "41"}) {
                d->EditX->setText(x);
                d->ButtonExec->click();  // refused, the dialog stays
            }
            d->EditX->setText("40");
            d->EditY->setText("31");
            d->ButtonExec->click();
            d->EditY->setText("1");
        });
        EXPECT_EQ(run.caption, "C13 QNw profile RV correction") << tab;
        EXPECT_TRUE(corrvHidden);
        EXPECT_EQ(refusedOutput, "");
        ASSERT_EQ(ui.boxes().size(), 4u);
        EXPECT_EQ(ui.boxes()[0].line1, "The data output file must have a .QN3 extension");
        EXPECT_EQ(ui.boxes()[1].line1, "Invalid \"X\" value");
        EXPECT_EQ(ui.boxes()[2].line1, "Invalid \"X\" value");
        EXPECT_EQ(ui.boxes()[3].line1, "Invalid \"Y\" value");
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.statement, "CORRRV fref=/obs/RV.QN2 fin=/obs/lambda.QN3 fout=/obs/shifted.QN3 xc=40 yc=1 ;");
    }
}

TEST_F(ProfileCorrectionDialogs, PhotometryTakesAnyCaseAndComposes) {
    MakeDialogs();
    SetSharedFileDialogHook(Answer);
    savedName = "/obs/shifted.qn3";
    const Executed run = ExecuteMenuLine(1, 14, [](QWidget* w) {
        auto* d = static_cast<TFctPhotom*>(w);
        if (const char* shots = std::getenv("QNW_SCREENSHOT_DIR")) d->grab().save(QString(shots) + "/b15_photom.png");
        d->ButtonFileIn->click();
        d->ButtonFileOut->click();
        d->Button1->click();
    });
    EXPECT_EQ(run.caption, "B15 QNw photometric correction");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.statement, "PHOTOM_CHNL fin=/obs/lambda.QN3 fout=/obs/shifted.qn3 fphotom=/obs/p.QNX ;");
}

}  // namespace
}  // namespace qnw
