// F02 offscreen: the first showing, a wavelength list loaded and edited, the output cube
// chosen through the other-directory window (abandoned, refused, taken), and Execute's
// statement with the files it keeps.
#include <optional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "instruments/ui/tiger_cube_dialog.h"
#include "tests/common/recording_user_interface.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/support/cube_output_choice.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::Click;
using test::WhenModal;

using TigerCubeDialog = test::DialogTest;

// Menu tabs count from zero, so F, the sixth letter, is 5.
constexpr int kTabF = 5;

TEST_F(TigerCubeDialog, LoadsAListTakesItsOutputsAndExecutes) {
    test::NucleusEnv env;
    const std::string dir = env.dir_.path().string();
    ParameterSet set = CurrentParameters();
    // The automatic origin is the middle of the image: 128 / 2 = 64 and 96 / 2 = 48, which the
    // check box text and the hidden edit both show.
    set.lx = 128, set.ly = 96, set.lz = 1;
    MakeDialogs(set);
    test::WriteAll(env.dir_.file("neon.txt"), "6143.062\n6266.495\n6402.246\n6598.953\n6929.467\n");
    // Both image buttons ask through the same shared dialog, so the count tells them apart: the
    // first request gets lamp.QN2 and the second night.QN2. Button1 must therefore be clicked
    // before Button4, or calibration and input trade places in the statement.
    int opened = 0;
    SetSharedFileDialogHook([&](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        if (which == SharedFileDialog::OpenDialogTxt) return env.dir_.file("neon.txt");
        if (which == SharedFileDialog::OpenDialogData2D)
            return env.dir_.file(opened++ == 0 ? "lamp.QN2" : "night.QN2");
        return std::nullopt;
    });
    const std::string out = dir + "/out";

    test::RecordingUserInterface ui;
    std::string boxes;
    const Executed run = ExecuteMenuLine(kTabF, 1, [&](QWidget* w) {
        auto* d = static_cast<TFctTigre2*>(w);
        EXPECT_EQ(d->CheckBoxOrigin->text(), "automatic origin (Xo=64  Yo=48)");
        EXPECT_TRUE(d->CheckBoxOrigin->isChecked());
        EXPECT_FALSE(d->EditXorg->isVisible());
        EXPECT_EQ(d->EditXorg->text(), "64");
        EXPECT_EQ(d->EditExtLeft->text(), "0");
        EXPECT_EQ(d->EditEcart->text(), "3.");
        EXPECT_EQ(d->EditPoly->text(), "1");
        EXPECT_EQ(d->EditNumero->text(), "0");
        EXPECT_EQ(d->EditHeight->text(), "0");
        EXPECT_EQ(d->ComboBoxSense->currentText(), "increasing");
        EXPECT_EQ(d->StringGrid1->rowCount(), 255);

        d->ButtonLoad->click();
        EXPECT_EQ(d->StringGrid1->item(0, 1)->text(), "6143.062");
        EXPECT_EQ(d->StringGrid1->item(4, 1)->text(), "6929.467");
        EXPECT_EQ(d->EditPoly->text(), "1");  // a loaded list proposes nothing
        // Editing a cell does propose a degree, unlike loading: six wavelengths give 3, and
        // clearing the sixth leaves five, which give 2. That 2 is the degree in the statement.
        d->StringGrid1->item(5, 1)->setText("7032.413");
        EXPECT_EQ(d->EditPoly->text(), "3");
        d->StringGrid1->item(5, 1)->setText("");
        EXPECT_EQ(d->EditPoly->text(), "2");

        d->Button1->click();
        d->Button4->click();
        // Goes through the other-directory window, where a name without the .QN3 extension is
        // refused before the final one is taken. The second verification file then follows the
        // chosen directory.
        test::ChooseCubeOutput(d, out);
        EXPECT_EQ(d->Efverif2->text().toStdString(), ShownPath(out + "/verif_calib.QN3"));
        // The recorded boxes are not cleared between this reading and the next, so the extension
        // message appears twice in the expected text although it was shown once.
        for (const auto& box : ui.boxes()) boxes += box.line1 + "|";

        d->EditSeuil->setText("20");
        d->EditDist->setText("10");
        d->EditL->setText("1");
        d->EditTilt->setText("0");
        d->EditXl1->setText("6400");
        d->EditXl2->setText("6700");
        // A zero step is the deliberate mistake: the click on Execute must be refused with the
        // dialog still open. The step is set to 5 afterwards so that the final Execute goes
        // through.
        d->EditXlstep->setText("0");
        d->Exlneb->setText("6562.78");
        d->CheckBoxOrigin->setChecked(false);
        EXPECT_TRUE(d->EditXorg->isVisible());
        // Only the x origin is changed, so the statement has xc=60.500 beside the untouched
        // yc=48.000.
        d->EditXorg->setText("60.5");
        Click(w, "ButtonExec");
        EXPECT_TRUE(d->isVisible());
        for (const auto& box : ui.boxes()) boxes += box.line1 + "|";
        d->EditXlstep->setText("5");
        const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
        // Pending events are handled first so that the picture shows the dialog's current state.
        // Nothing is saved unless the environment variable names a directory.
        QCoreApplication::processEvents();
        if (!shots.isEmpty()) d->grab().save(shots + "/f02_tiger_cube.png");
    });
    EXPECT_EQ(boxes, "The data output file must have .QN3 extension|"
                     "The data output file must have .QN3 extension|Illegal WAVELENGTH STEP|");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.caption, "F02 QNw TIGER creation of wavelength cube");
    EXPECT_EQ(run.statement,
              "TIGER_CUBE fcalib=" + dir + "/lamp.QN2 fpos=" + dir + "/TIGER_pos.TXT fwl=" + dir +
                  "/TIGER_wl.tmp fverif=" + dir + "/TIGER_measured_calib.QN2 fin=" + dir +
                  "/night.QN2 threshold=20            height=0 mode=0 degree=2 x1=0 x2=0 "
                  "sigma=3             xc=60.500 yc=48.000 wlref=6562.780 mode_ref=1 space=1.00000 "
                  "angle=0.000 xl1=6400.0000 xl2=6700.0000 stepz=5.0000 lens=10.00000 n=0 fout=" +
                  out + "/cube.QN3 fadp=" + out + "/cube.QNP fpytheas=" + dir +
                  "/PYTHEAS_coefficients.QNH fverif2=" + out + "/verif_calib.QN3 ;");
    // The wavelengths pass through single precision, whose values near 6266 lie 2^-11, about
    // 0.000488, apart; 6266.495 therefore comes out as 6266.495117. The cleared sixth row leaves
    // no line.
    EXPECT_EQ(test::ReadAll(env.dir_.file("TIGER_wl.tmp")),
              "6143.062012\n6266.495117\n6402.246094\n6598.953125\n6929.466797\n");  // as floats

    // The next showing starts from the settings Execute kept; the degree stays as read.
    WhenModal(nullptr, [&](QWidget* w) {
        auto* d = static_cast<TFctTigre2*>(w);
        EXPECT_FALSE(d->CheckBoxOrigin->isChecked());
        EXPECT_EQ(d->EditXorg->text(), "60.50");
        EXPECT_EQ(d->EditXl2->text(), "6700.00");
        EXPECT_EQ(d->Efo->text().toStdString(), ShownPath(out + "/cube.QN3"));
        EXPECT_EQ(d->StringGrid1->item(4, 1)->text(), "6929.467");
        d->StringGrid1->item(5, 1)->setText("7032.413");
        EXPECT_EQ(d->EditPoly->text(), "2");
        Click(w, "ButtonAbort");
    });
    // An abandoned dialog gives 1, where the executed one gave 0.
    EXPECT_EQ(OpenMenuLine(kTabF, 1), 1);
}

}  // namespace
}  // namespace qnw
