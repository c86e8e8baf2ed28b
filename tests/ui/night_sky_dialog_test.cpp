// C04's dialog and the profile editor offscreen: defaults, pass factors, the checks of
// Execute, the interactive profile measured in the zones and corrected in the editor.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "fabryperot/profile_file.h"
#include "fabryperot/ui/night_sky_dialog.h"
#include "fabryperot/ui/profile_editor.h"
#include "nucleus/task_table.h"
#include "tests/support/zone_profile_dialog_test.h"

namespace qnw {
namespace {

using test::WhenShown;

// Kept small so that results can be worked out by hand: a zone two columns wide over all kLy rows
// holds 2 x 6 = 12 pixels.
constexpr int kLx = 8, kLy = 6, kLz = 5;

class NightSkyDialog : public test::ZoneProfileDialogTest {
protected:
    void SetUp() override { MakeZoneDialogs(kLx, kLy, kLz); }

    TFctOH& Dialog() { return Made<TFctOH>(); }
};

// Drives the controls without executing. Each pass count replaces the factor texts with its own
// presets: 1. for one pass, 0.8 and 1. for two, 0.7, 0.9 and 1. for three, the last factor staying
// at 1.
TEST_F(NightSkyDialog, DefaultsAndPassFactors) {
    WhenShown([this](QWidget* w) {
        auto* d = static_cast<TFctOH*>(w);
        EXPECT_EQ(d->windowTitle().toStdString(), "C04 QNw night sky substraction");
        EXPECT_EQ(d->EfBMP->text().toStdString(), F("OH.BMP"));
        EXPECT_EQ(d->EfTXT->text().toStdString(), F("OH.TXT"));
        EXPECT_EQ(d->EfInteractive->text().toStdString(), F("PROFILOH.QN1"));
        EXPECT_EQ(d->EditPass->text().toStdString(), "1");
        EXPECT_EQ(d->EditF1->text().toStdString(), "1.");
        EXPECT_TRUE(d->EditF2->isHidden());
        EXPECT_TRUE(d->EditCont->isHidden());
        EXPECT_TRUE(d->RowRef->isHidden());
        EXPECT_TRUE(d->ProgressBar1->isHidden());
        EXPECT_TRUE(d->RadioButtonCont1->isChecked());
        EXPECT_TRUE(d->RadioButtonOHInteractive->isChecked());
        // The new value must reach the factor fields at once through the spin box's signal, since
        // the texts are read on the next lines with no event loop turn between.
        d->UpDownPass->setValue(2);
        EXPECT_EQ(d->EditF1->text().toStdString(), "0.8");
        EXPECT_EQ(d->EditF2->text().toStdString(), "1.");
        EXPECT_FALSE(d->EditF2->isHidden());
        EXPECT_TRUE(d->EditF3->isHidden());
        d->UpDownPass->setValue(3);
        EXPECT_EQ(d->EditF1->text().toStdString(), "0.7");
        EXPECT_EQ(d->EditF2->text().toStdString(), "0.9");
        EXPECT_EQ(d->EditF3->text().toStdString(), "1.");
        d->RadioButtonCont3->setChecked(true);
        EXPECT_FALSE(d->EditCont->isHidden());
        d->CheckBoxRef->setChecked(true);
        EXPECT_FALSE(d->RowRef->isHidden());
        // getenv returns null when the variable is unset, so an ordinary run writes no picture.
        if (const char* shots = std::getenv("QNW_SCREENSHOT_DIR"))
            d->grab().save(QString::fromStdString(std::string(shots) + "/TFctOH.png"));
        // The dialog has to be closed from inside the callback, or OpenMenuLine would not return;
        // leaving by this button gives the result 1.
        test::Click(d, "ButtonAbort");
    });
    EXPECT_EQ(OpenMenuLine(2, 3), 1);
}

TEST_F(NightSkyDialog, ExecuteChecksInOrder) {
    // Apart from the first, which leaves the dialog as opened, each case chooses the files and
    // then spoils one entry, so the message tells which check stopped Execute. Factor 2 is refused
    // although the pass count is untouched and its field is hidden with one pass.
    struct Case {
        std::function<void(TFctOH*)> fill;
        const char* line1;
    } cases[] = {
        {[](TFctOH*) {}, "Input or output data file is not known"},
        {[](TFctOH* d) {
             test::ChooseZoneFiles(d);
             d->EditF2->setText("x");
         },
         "Invalid factor #2 value"},
        {[](TFctOH* d) {
             test::ChooseZoneFiles(d);
             d->EditF1->setText("0.8x");  // read whole, as the statement's fact1 would be
         },
         "Invalid factor #1 value"},
        {[](TFctOH* d) {
             test::ChooseZoneFiles(d);
             d->EditCont->setText("");
         },
         "Invalid continuum value"},
        {[](TFctOH* d) {
             test::ChooseZoneFiles(d);
             d->CheckBoxRef->setChecked(true);
         },
         "Photometric reference file is not known"},
    };
    for (const Case& c : cases) {
        WhenShown([&c](QWidget* w) {
            auto* d = static_cast<TFctOH*>(w);
            c.fill(d);
            // A refused Execute leaves the dialog open, so the abort click is what ends it and
            // yields the 1 expected below.
            test::Click(d, "ButtonExec");
            test::Click(d, "ButtonAbort");
        });
        EXPECT_EQ(OpenMenuLine(2, 3), 1);
        // Stops the test before back() is called on an empty list, which would be undefined.
        ASSERT_FALSE(ui_.boxes().empty());
        EXPECT_EQ(ui_.boxes().back().line1, c.line1);
    }
}

// Two passes put fact1 and fact2 in the statement with six decimals, 0.8 becoming 0.800000, and no
// fact3. The second continuum button is written as mode_cont=1, and the global profile as
// mode_prof=0 with no fprof.
TEST_F(NightSkyDialog, GlobalProfileStatement) {
    // The callback only makes the choices; the click on Execute is left to ExecuteMenuLine, which
    // hands back the dialog's result together with the statement.
    const Executed run = ExecuteMenuLine(2, 3, [](QWidget* w) {
        auto* d = static_cast<TFctOH*>(w);
        test::ChooseZoneFiles(d);
        d->UpDownPass->setValue(2);
        d->RadioButtonCont2->setChecked(true);
        d->RadioButtonOHGlobal->setChecked(true);
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.statement, "SUBSTRACT_OH fin=" + F("in.QN3") + " fout=" + F("out.QN3") +
                                 " fzones=" + F("z.QNZ") + " fbmp=" + F("OH.BMP") + " ftxt=" +
                                 F("OH.TXT") + " mode_ref=0 nbpass=2 fact1=0.800000 fact2=1.000000" +
                                 " mode_cont=1 cont=0.000000 mode_prof=0 ;");
}

TEST_F(NightSkyDialog, InteractiveProfileGoesThroughTheEditor) {
    // Every pixel holds 1 2 3 4 5; the zone covers the first two columns.
    WriteZoneInputs(kLx, kLy, {1, 2, 3, 4, 5}, "1 1 2 6\r\n");
    std::string pixels;
    bool rangeRefused = false;
    // Registered before the menu line is run, because the editor opens while Execute is still
    // being handled and blocks it until one of its buttons is clicked.
    test::WhenModal("TDetailProfil", [&](QWidget* w) {
        auto* e = static_cast<TDetailProfil*>(w);
        pixels = e->LabelPix->text().toStdString();
        EXPECT_EQ(e->windowTitle().toStdString(), "C04b Detail profile");
        EXPECT_EQ(e->LabelTitre->text().toStdString(), "QNwT1 night sky (OH) substraction profile");
        // The largest of the five profile values, 5, right-aligned in ten characters.
        EXPECT_EQ(e->EditGraphMaxi->text().toStdString(), "         5");
        // A first channel above the last, 5 to 3, must be refused with a box. The full range 1 to
        // 5 is then typed back before the editor is left.
        e->EditK1->setText("5");
        e->EditK2->setText("3");
        e->Button9->click();
        rangeRefused = !ui_.boxes().empty() && ui_.boxes().back().line1 == "Illegal graph channel limit...";
        e->EditK1->setText("1");
        e->EditK2->setText("5");
        // The index counts from zero, so this changes channel 3: the measured 1 2 3 4 5 becomes 1
        // 2 30 4 5, which is what the file must hold at the end.
        e->Model.working[2] = 30.0f;  // as if dragged
        if (const char* shots = std::getenv("QNW_SCREENSHOT_DIR"))
            e->grab().save(QString::fromStdString(std::string(shots) + "/TDetailProfil.png"));
        // Leaves the editor with the corrected profile accepted; Execute then goes on to write the
        // statement.
        e->Button6->click();
    });
    const Executed run = ExecuteMenuLine(2, 3, [](QWidget* w) {
        auto* d = static_cast<TFctOH*>(w);
        test::ChooseZoneFiles(d);
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(pixels, "Nb zones: 1          Nb pixels: 12");
    EXPECT_TRUE(rangeRefused);
    // The closing " ;" in the searched text also pins fprof as the last parameter of the
    // statement.
    EXPECT_NE(run.statement.find(" mode_prof=1 fprof=" + F("PROFILOH.QN1") + " ;"), std::string::npos);
    std::vector<float> written;
    int taken = 0;
    // Reads the file back from disk, so the check covers what was really written and not just the
    // editor's model.
    ASSERT_TRUE(ReadProfileFile(F("PROFILOH.QN1"), kLz, written, taken));
    EXPECT_EQ(written, (std::vector<float>{1, 2, 30, 4, 5}));
}

TEST_F(NightSkyDialog, AbortedEditorKeepsTheDialogOpen) {
    WriteZoneInputs(kLx, kLy, std::vector<float>(kLz, 1.0f), "1 1 2 6\r\n");
    bool stayedOpen = false;
    test::WhenModal("TDetailProfil", [&](QWidget* w) {
        // Set up before the editor's abort click, because the main dialog becomes the active modal
        // window again as soon as the editor closes. This inner callback both proves that it is
        // still open and closes it, without which OpenMenuLine would not return.
        test::WhenModal("TFctOH", [&](QWidget* d) {
            stayedOpen = true;
            test::Click(d, "ButtonAbort");
        });
        static_cast<TDetailProfil*>(w)->Button2->click();
    });
    WhenShown([](QWidget* w) {
        auto* d = static_cast<TFctOH*>(w);
        test::ChooseZoneFiles(d);
        test::Click(d, "ButtonExec");
    });
    EXPECT_EQ(OpenMenuLine(2, 3), 1);
    EXPECT_TRUE(stayedOpen);
    // Giving up in the editor is no error, so no box may appear.
    EXPECT_TRUE(ui_.boxes().empty());
}

}  // namespace
}  // namespace qnw
