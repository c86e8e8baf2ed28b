// G01 offscreen: the first showing, the files chosen (the output cube through the
// other-directory window: abandoned, refused, taken), Execute's refusal and statement,
// and the next showing from the settings file Execute kept.
#include <optional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "instruments/ui/pytheas_cube_dialog.h"
#include "tests/common/recording_user_interface.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/support/cube_output_choice.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::Click;
using test::WhenModal;

using PytheasCubeDialog = test::DialogTest;

constexpr int kTabG = 6;

TEST_F(PytheasCubeDialog, ChoosesItsFilesAndExecutes) {
    test::NucleusEnv env;
    const std::string dir = env.dir_.path().string();
    ParameterSet set = CurrentParameters();
    set.lx = 80, set.ly = 24, set.lz = 24;
    MakeDialogs(set);
    int opened = 0;
    SetSharedFileDialogHook([&](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        if (which == SharedFileDialog::OpenDialogData3D)
            return env.dir_.file(opened++ == 0 ? "calib.QN3" : "night.QN3");
        return std::nullopt;
    });
    const std::string out = dir + "/out";

    test::RecordingUserInterface ui;
    std::string boxes;
    const Executed run = ExecuteMenuLine(kTabG, 0, [&](QWidget* w) {
        auto* d = static_cast<TFctPytheas*>(w);
        EXPECT_EQ(d->Efpytheas->text().toStdString(), ShownPath(dir + "/PYTHEAS_coefficients.QNH"));
        EXPECT_TRUE(d->CheckBoxSpot->isChecked());
        EXPECT_FALSE(d->CheckBoxOrder->isChecked());
        EXPECT_EQ(d->Ep->text(), "");
        Click(w, "ButtonExec");
        EXPECT_TRUE(d->isVisible());
        d->Button1->click();
        d->Button4->click();
        test::ChooseCubeOutput(d, out);
        EXPECT_EQ(d->EfVerif->text().toStdString(), ShownPath(out + "/PYTHEAS_zero_wl.QN2"));
        EXPECT_EQ(d->EfVerif2->text().toStdString(), ShownPath(out + "/PYTHEAS_zero_wl.TXT"));
        d->Ep->setText("793");
        d->Exlp->setText("6562.78");
        d->Exlbneb->setText("6562.78");
        d->Exlneb->setText("6583.45");
        d->EditXl1->setText("6570");
        d->EditXl2->setText("6600");
        d->EditXlstep->setText("0.125");
        d->CheckBoxOrder->setChecked(true);
        d->CheckBoxSpot->setChecked(false);
        for (const auto& box : ui.boxes()) boxes += box.line1 + "|";
        const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
        QCoreApplication::processEvents();
        if (!shots.isEmpty()) {
            d->resize(760, 900);
            QCoreApplication::processEvents();
            d->grab().save(shots + "/g01_pytheas_cube.png");
        }
    });
    for (const auto& warning : ui.warnings()) ADD_FAILURE() << warning;
    EXPECT_EQ(boxes, "Error in INTERFERENCE ORDER input field|The data output file must have .QN3 extension|");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.caption, "G01 QNw PYTHEAS creation of wavelength cube");
    EXPECT_EQ(run.statement,
              "PYTHEAS_CUBE fcalib=" + dir + "/calib.QN3 fin=" + dir +
                  "/night.QN3 p_pf=793 lmbd_p=6562.780 lmbd_scanobj=6562.780 mode_order=1 integ=0 "
                  "xl1=6570.0000 xl2=6600.0000 stepz=0.1250 wlref=6583.450 fout=" + out + "/cube.QN3 fadp=" +
                  out + "/cube.QNP fpytheas=" + dir + "/PYTHEAS_coefficients.QNH fverif=" + out +
                  "/PYTHEAS_zero_wl.QN2 fverif2=" + out + "/PYTHEAS_zero_wl.TXT ;");

    WhenModal(nullptr, [&](QWidget* w) {
        auto* d = static_cast<TFctPytheas*>(w);
        EXPECT_EQ(d->Exlp->text(), "6562.78      ");
        EXPECT_EQ(d->Exlneb->text(), "6583.450");
        EXPECT_EQ(d->EditXlstep->text(), "0.12");
        EXPECT_FALSE(d->CheckBoxSpot->isChecked());
        EXPECT_TRUE(d->CheckBoxOrder->isChecked());
        EXPECT_EQ(d->Efo->text().toStdString(), ShownPath(out + "/cube.QN3"));
        Click(w, "ButtonAbort");
    });
    EXPECT_EQ(OpenMenuLine(kTabG, 0), 1);
}

}  // namespace
}  // namespace qnw
