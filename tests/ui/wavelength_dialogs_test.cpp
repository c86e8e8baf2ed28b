// C02 and C03 offscreen: opened from their menu lines, a refused output name, the suffix
// that renames the outputs, and the statements the dialogs leave.
#include <cstdlib>
#include <optional>
#include <string>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "fabryperot/ui/wavelength_dialogs.h"
#include "nucleus/start_dialog_model.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

using WavelengthDialogs = test::DialogTest;

// Opens the wavelength map and radial velocity dialogs, works their controls and compares the
// LAMBDA and MONORV statements they compose. A hook supplies the file names in place of the file
// dialogs, and the callbacks capture field values while a dialog is open for checking once it has
// closed. The later tests look at the dialog's state between showings, so the order of showings
// and of loading a new parameter set within a test matters.
TEST_F(WavelengthDialogs, LambdaRefusesALowerCaseOutputAndComposes) {
    MakeDialogs();
    std::string output = "/obs/out.qn3";
    // Captures output by reference, so changing the string between two clicks changes the answer:
    // first the refused .qn3, then the accepted .QN3.
    SetSharedFileDialogHook([&output](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        return which == SharedFileDialog::SaveDialogData3D ? output : "/obs/obj.QN3";
    });
    test::RecordingUserInterface ui;
    std::string phase, refusedName;
    const Executed run = ExecuteMenuLine(2, 1, [&](QWidget* w) {
        auto* d = static_cast<TFctLambda*>(w);
        if (const char* shots = std::getenv("QNW_SCREENSHOT_DIR")) d->grab().save(QString(shots) + "/c02_lambda.png");
        // Read before any button is clicked, so this name is one the dialog proposes by itself.
        phase = d->Efp->text().toStdString();
        d->ButtonFileIn->click();
        d->ButtonFileout->click();
        // Read between the two choices; after the second click the field would hold the accepted
        // name and no longer show that the refusal left it empty.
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
        // isVisibleTo asks whether the field would show with its dialog, which does not depend on
        // the dialog itself being on the screen.
        contHidden = !d->EditCont->isVisibleTo(d);
        d->ButtonFileIn->click();
        d->EditSuffix->setFocus();
        // setText would not do here: it does not emit textEdited, the signal by which a line edit
        // reports the user's typing.
        d->EditSuffix->insert("ha");  // typed, as textEdited reports
        rv = d->EVR->text().toStdString();
        d->ComboBoxEmiss->setCurrentIndex(0);
        // Selects algorithm=2, which swaps the slope field for the percentage field; the 30 typed
        // there comes out as pc_mono=30.
        d->RadioButtonSeuil->click();
        monoShown = d->EditMono->isVisibleTo(d) && !d->EditSlope->isVisibleTo(d);
        d->EditMono->setText("30");
        d->RadioButtonCont1->click();
        contShown = d->EditCont->isVisibleTo(d);
        // One step of 5 from the starting 10 gives the pc_cont=15 of the statement.
        d->UpDownCont->stepUp();  // 10 + 5
    });
    EXPECT_EQ(run.caption, "C03 QNw mono RV");
    EXPECT_TRUE(contHidden);
    EXPECT_TRUE(contShown);
    EXPECT_TRUE(monoShown);
    EXPECT_EQ(rv, "/obs/RV_ha.QN2");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.statement,
              "MONORV fin=/obs/lambda.QN3 fmono=/obs/Mono_ha.QN2 fcont=/obs/Cont_ha.QN2 frv=/obs/RV_ha.QN2 "
              "fwidths=/obs/Width_ha.QN2 mode_emiss=0 algorithm=2 pc_mono=30 mode_cont=1 pc_cont=15 ;");

    // The next showing keeps the suffix and the line type, and starts the rest afresh.
    const Executed again = ExecuteMenuLine(2, 2, [](QWidget* w) {
        // Only the input is chosen again. The suffix "ha" and mode_emiss=0 are kept, while the
        // algorithm returns to 1 with chg_chnls=2 and the continuum to mode 2, which writes no
        // pc_cont.
        static_cast<TFctMonoVR*>(w)->ButtonFileIn->click();
    });
    EXPECT_EQ(again.statement,
              "MONORV fin=/obs/lambda.QN3 fmono=/obs/Mono_ha.QN2 fcont=/obs/Cont_ha.QN2 frv=/obs/RV_ha.QN2 "
              "fwidths=/obs/Width_ha.QN2 mode_emiss=0 algorithm=1 chg_chnls=2 mode_cont=2 ;");
}

TEST_F(WavelengthDialogs, MonoRVCountsHaveUpDownArrowsFromZero) {
    MakeDialogs();
    auto& d = Made<TFctMonoVR>();
    const struct {
        const char* name;
        int step;
    } arrows[] = {{"UpDownSlope", 1}, {"UpDownMono", 5}, {"UpDownCont", 5}};
    for (const auto& a : arrows) {
        const auto* box = d.findChild<QSpinBox*>(a.name);
        // findChild gives null when no spin box has that name; the assertion ends the test there,
        // before the pointer is used.
        ASSERT_NE(box, nullptr) << a.name;
        EXPECT_EQ(box->minimum(), 0) << a.name;
        EXPECT_EQ(box->singleStep(), a.step) << a.name;
    }
    // The edit field sits inside the spin box, so typing and the arrows act on one and the same
    // value.
    EXPECT_EQ(d.EditSlope->parentWidget(), d.UpDownSlope);
}

TEST_F(WavelengthDialogs, ANewParameterSetGivesMonoRVItsFirstLineAndTheOriginalSuffix) {
    MakeDialogs();
    std::string suffix, mono;
    // Neither -1 nor 0, the two values expected below, so a callback that never ran cannot pass
    // for a dialog with no line chosen.
    int line = -2;
    const auto look = [&](QWidget* w) {
        auto* d = static_cast<TFctMonoVR*>(w);
        suffix = d->EditSuffix->text().toStdString();
        mono = d->EMono->text().toStdString();
        line = d->ComboBoxEmiss->currentIndex();
        // Aborting ends the showing, so that OpenMenuLine returns and the captured values can be
        // checked.
        d->ButtonAbort->click();
    };
    // The first showing of a session, before any new set: no suffix, no line chosen.
    test::WhenShown(look);
    OpenMenuLine(2, 2);
    EXPECT_EQ(suffix, "");
    EXPECT_EQ(line, -1);
    // Comes after the first showing on purpose: the same callback then sees the suffix go from
    // empty to "ORG" and the line from -1 to 0.
    LoadNewParameterSet();
    test::WhenShown(look);
    OpenMenuLine(2, 2);
    EXPECT_EQ(suffix, "ORG");
    EXPECT_EQ(line, 0);
    // Only the end of the name is sought, as the folder in front of it is not what this test is
    // about.
    EXPECT_NE(mono.find("Mono_ORG.QN2"), std::string::npos) << mono;
}

}  // namespace
}  // namespace qnw
