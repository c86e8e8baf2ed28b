// The C12 dialog offscreen: defaults at each showing, a refusal, the statement with the
// rough profile, and the interactive profile through the editor into the QN1 file.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fabryperot/profile_file.h"
#include "fabryperot/ui/continuum_dialog.h"
#include "fabryperot/ui/profile_editor.h"
#include "tests/support/zone_profile_dialog_test.h"

namespace qnw {
namespace {

constexpr int kLx = 6, kLy = 4, kLz = 4;

class ContinuumDialog : public test::ZoneProfileDialogTest {
protected:
    void SetUp() override { MakeZoneDialogs(kLx, kLy, kLz); }
};

TEST_F(ContinuumDialog, DefaultsRefusalAndRoughProfileStatement) {
    const Executed run = ExecuteMenuLine(2, 11, [this](QWidget* w) {
        auto* d = static_cast<TFctSubstCont*>(w);
        EXPECT_EQ(d->EfBMP->text().toStdString(), F("Scont.BMP"));
        EXPECT_EQ(d->EfTXT->text().toStdString(), F("Scont.TXT"));
        EXPECT_EQ(d->EditPix->text().toStdString(), "1");
        EXPECT_EQ(d->EditReject->text().toStdString(), "3");
        EXPECT_EQ(d->ComboBoxOut->currentText().toStdString(), "Yes");
        EXPECT_TRUE(d->RadioButtonOHInteractive->isChecked());
        EXPECT_TRUE(d->ProgressBar1->isHidden());
        test::ChooseZoneFiles(d);
        d->EditPix->setText("4");
        test::Click(d, "ButtonExec");
        // ASSERT leaves only this callback, before boxes()[0] is read from an empty list; the
        // checks after the run still execute.
        ASSERT_EQ(ui_.boxes().size(), 1u);
        EXPECT_EQ(ui_.boxes()[0].line1, "Invalid smoothing pixel value");
        EXPECT_EQ(ui_.boxes()[0].line2, "must be odd (1,3,5,7,...) and positive");
        // The refusal leaves the dialog open, so the 4 can be replaced, and the statement carries
        // pix=3.
        d->EditPix->setText("3");
        // Index 0 ends as mode=0; the default Yes gives mode=1 in the other test.
        d->ComboBoxOut->setCurrentIndex(0);
        d->RadioButtonOHGlobal->setChecked(true);
        EXPECT_TRUE(d->RowInteractive->isHidden());
        if (const char* shots = std::getenv("QNW_SCREENSHOT_DIR"))
            d->grab().save(QString::fromStdString(std::string(shots) + "/TFctSubstCont.png"));
    });
    EXPECT_EQ(run.caption, "C12 QNw continuum substraction");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.statement, "SUBSTCONT fin=" + F("in.QN3") + " fout=" + F("out.QN3") + " fzones=" + F("z.QNZ") +
                                 " fbmp=" + F("Scont.BMP") + " ftxt=" + F("Scont.TXT") +
                                 " mode_ref=0 mode_prof=0 pix=3 reject=3 mode=0 ;");
}

TEST_F(ContinuumDialog, InteractiveProfileGoesThroughTheEditor) {
    WriteZoneInputs(kLx, kLy, {1, 3, 5, 7}, "1 1 2 4\n");
    std::string title, code;
    // The editor opens while ExecuteMenuLine is still running, so this handler must be waiting
    // before that call.
    test::WhenModal("TDetailProfil", [&](QWidget* w) {
        auto* e = static_cast<TDetailProfil*>(w);
        title = e->LabelTitre->text().toStdString();
        code = e->LabelCode->text().toStdString();
        // The second channel goes from 3 to 10; the other three values must reach the file
        // unchanged.
        e->Model.working[1] = 10.0f;
        e->Button6->click();
    });
    const Executed run = ExecuteMenuLine(2, 11, [](QWidget* w) {
        auto* d = static_cast<TFctSubstCont*>(w);
        test::ChooseZoneFiles(d);
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(title, "QNwT1 continuum substraction profile");
    EXPECT_EQ(code, "C12");
    // Only the tail is compared. Here fprof stands between mode_prof and pix, where the rough
    // profile's statement has no such key.
    EXPECT_NE(run.statement.find(" mode_prof=1 fprof=" + F("PROFCONT.QN1") + " pix=1 reject=3 mode=1 ;"),
              std::string::npos)
        << run.statement;
    std::vector<float> written;
    int taken = 0;
    ASSERT_TRUE(ReadProfileFile(F("PROFCONT.QN1"), kLz, written, taken));
    EXPECT_EQ(written, (std::vector<float>{1, 10, 5, 7}));
}

}  // namespace
}  // namespace qnw
