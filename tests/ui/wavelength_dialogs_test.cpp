// C02 and C03 offscreen: opened from their menu lines, a refused output name, the suffix
// that renames the outputs, and the statements the dialogs leave.
#include <cstdlib>
#include <optional>
#include <string>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "fabryperot/ui/wavelength_dialogs.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

using WavelengthDialogs = test::DialogTest;

TEST_F(WavelengthDialogs, LambdaRefusesALowerCaseOutputAndComposes) {
    MakeDialogs();
    std::string output = "/obs/out.qn3";
    SetSharedFileDialogHook([&output](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        return which == SharedFileDialog::SaveDialogData3D ? output : "/obs/obj.QN3";
    });
    test::RecordingUserInterface ui;
    std::string phase, refusedName;
    const Executed run = ExecuteMenuLine(2, 1, [&](QWidget* w) {
        auto* d = static_cast<TFctLambda*>(w);
        if (const char* shots = std::getenv("QNW_SCREENSHOT_DIR")) d->grab().save(QString(shots) + "/c02_lambda.png");
        phase = d->Efp->text().toStdString();
        d->ButtonFileIn->click();
        d->ButtonFileout->click();
        refusedName = d->Efo->text().toStdString();
        output = "/obs/out.QN3";
        d->ButtonFileout->click();
    });
    EXPECT_EQ(run.caption, "C02 QNw wavelength maps");
    EXPECT_EQ(phase, "/obs/Phas_prb.QN2");
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].line1, "The data output file must have .QN3 extension");
    EXPECT_EQ(refusedName, "");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.statement, "LAMBDA fin=/obs/obj.QN3 ph_prb=/obs/Phas_prb.QN2 fout=/obs/out.QN3 ;");
}

TEST_F(WavelengthDialogs, MonoRVSuffixChoicesAndStatement) {
    MakeDialogs();
    SetSharedFileDialogHook([](SharedFileDialog, const std::string&) -> std::optional<std::string> {
        return "/obs/lambda.QN3";
    });
    bool contHidden = false, contShown = false, monoShown = false;
    std::string rv;
    const Executed run = ExecuteMenuLine(2, 2, [&](QWidget* w) {
        auto* d = static_cast<TFctMonoVR*>(w);
        if (const char* shots = std::getenv("QNW_SCREENSHOT_DIR")) d->grab().save(QString(shots) + "/c03_monorv.png");
        contHidden = d->EditCont->isHidden();
        d->ButtonFileIn->click();
        d->EditSuffix->setFocus();
        d->EditSuffix->insert("ha");  // typed, as textEdited reports
        rv = d->EVR->text().toStdString();
        d->ComboBoxEmiss->setCurrentIndex(0);
        d->RadioButtonSeuil->click();
        monoShown = !d->EditMono->isHidden() && d->EditSlope->isHidden();
        d->EditMono->setText("30");
        d->RadioButtonCont1->click();
        contShown = !d->EditCont->isHidden();
    });
    EXPECT_EQ(run.caption, "C03 QNw mono RV");
    EXPECT_TRUE(contHidden);
    EXPECT_TRUE(contShown);
    EXPECT_TRUE(monoShown);
    EXPECT_EQ(rv, "/obs/RV_ha.QN2");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.statement,
              "MONORV fin=/obs/lambda.QN3 fmono=/obs/Mono_ha.QN2 fcont=/obs/Cont_ha.QN2 frv=/obs/RV_ha.QN2 "
              "fwidths=/obs/Width_ha.QN2 mode_emiss=0 algorithm=2 pc_mono=30 mode_cont=1 pc_cont=10 ;");

    // The next showing keeps the suffix and the line type, and starts the rest afresh.
    const Executed again = ExecuteMenuLine(2, 2, [](QWidget* w) {
        static_cast<TFctMonoVR*>(w)->ButtonFileIn->click();
    });
    EXPECT_EQ(again.statement,
              "MONORV fin=/obs/lambda.QN3 fmono=/obs/Mono_ha.QN2 fcont=/obs/Cont_ha.QN2 frv=/obs/RV_ha.QN2 "
              "fwidths=/obs/Width_ha.QN2 mode_emiss=0 algorithm=1 chg_chnls=2 mode_cont=2 ;");
}

}  // namespace
}  // namespace qnw
