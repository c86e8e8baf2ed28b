// The photometry dialogs offscreen: what a showing puts in place, the boxes that show or
// hide their rows, and the statements they leave.
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include <sys/resource.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "fabryperot/ui/correl_oh_dialog.h"
#include "fabryperot/ui/rough_photom_dialog.h"
#include "fabryperot/ui/finesse_dialog.h"
#include "fabryperot/profile_file.h"
#include "tests/support/fabry_perot_generator.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::WhenShown;

class PhotometryDialogs : public test::DialogTest {
protected:
    void SetUp() override {
        ParameterSet set;
        set.lx = 16;
        set.ly = 12;
        set.lz = 8;
        set.workingDirectory = dir_.path().string();
        MakeDialogs(set);
        SetSharedFileDialogHook([this](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
            switch (which) {
                case SharedFileDialog::OpenDialogData3D: return F("raw.QN3");
                case SharedFileDialog::OpenDialogData2D: return F(image_);
                case SharedFileDialog::OpenDialogZones: return F("sky.QNZ");
                case SharedFileDialog::SaveDialogPhotom: return F(qnx_);
                case SharedFileDialog::SaveDialogBmp: return F(bmp_);
                case SharedFileDialog::SaveDialogQN1: return F(qn1_);
                default: return std::nullopt;
            }
        });
    }
    std::string F(const std::string& name) const { return dir_.file(name); }
    static void Shot(QWidget* w, const char* name) {
        if (const char* shots = std::getenv("QNW_SCREENSHOT_DIR"))
            w->grab().save(QString::fromStdString(std::string(shots) + "/" + name + ".png"));
    }

    test::TempDir dir_;
    std::string image_ = "Phas_prb.QN2", qnx_ = "coef.QNX", bmp_ = "rough.BMP", qn1_ = "finesse.QN1";
    test::RecordingUserInterface ui_;
};

TEST_F(PhotometryDialogs, CorrelOHShowsItsDefaultsAndComposes) {
    test::WriteAll(F("Phas_prb.QN2"), "x");
    WhenShown([this](QWidget* w) {
        auto* d = static_cast<TFctCorrelOH*>(w);
        EXPECT_EQ(d->windowTitle().toStdString(), "C05 QNw OH photometry");
        EXPECT_EQ(d->Efp->text().toStdString(), ShownPath(F("Phas_prb.QN2")));
        EXPECT_EQ(d->Efb->text().toStdString(), ShownPath(F("COH_nnnn.BMP")));
        EXPECT_TRUE(d->Efb->isHidden());
        EXPECT_TRUE(d->RowRef->isHidden());
        EXPECT_EQ(d->ComboBoxLxy->currentText().toStdString(), "5x5 pixels");
        EXPECT_EQ(d->EditLimit1->text().toStdString(), "0.15");
        EXPECT_EQ(d->EditLimit2->text().toStdString(), "0.90");
        d->CheckBoxBMP->setChecked(true);
        d->CheckBoxRef->setChecked(true);
        EXPECT_FALSE(d->Efb->isHidden());
        EXPECT_FALSE(d->RowRef->isHidden());
        Shot(d, "TFctCorrelOH");
        qnx_ = "coef.QN2";
        d->ButtonFileOut->click();
        EXPECT_EQ(ui_.boxes().back().line1, "The data output file must have .QNX extension");
        EXPECT_TRUE(d->Efx->text().isEmpty());
        test::Click(d, "ButtonAbort");
    });
    EXPECT_EQ(OpenMenuLine(2, 4), 1);

    qnx_ = "coef.QNX";
    const Executed run = ExecuteMenuLine(2, 4, [this](QWidget* w) {
        auto* d = static_cast<TFctCorrelOH*>(w);
        EXPECT_TRUE(d->Efx->text().isEmpty());  // names emptied at every showing
        d->ButtonFileIn->click();
        d->ButtonFileQNZ->click();
        d->ButtonFileOut->click();
        d->ComboBoxLxy->setCurrentIndex(1);
        d->CheckBoxDecal->setChecked(true);
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.statement, "CORREL_OH fin=" + F("raw.QN3") + " ph_prb=" + F("Phas_prb.QN2") +
                                 " fzones=" + F("sky.QNZ") + " fphotom=" + F("coef.QNX") +
                                 " mode_ref=0 control_bmp=0 bkgd=0.15       high=0.9        beam=3"
                                 " phase_corr=1 ;");
    // The micro-phase choice stays for the next showing; the beam does not.
    WhenShown([](QWidget* w) {
        auto* d = static_cast<TFctCorrelOH*>(w);
        EXPECT_TRUE(d->CheckBoxDecal->isChecked());
        EXPECT_EQ(d->ComboBoxLxy->currentIndex(), 2);
        test::Click(d, "ButtonAbort");
    });
    EXPECT_EQ(OpenMenuLine(2, 4), 1);
}

TEST_F(PhotometryDialogs, RoughPhotomShowsItsDefaultsAndComposes) {
    const Executed run = ExecuteMenuLine(2, 10, [this](QWidget* w) {
        auto* d = static_cast<TFctRoughPhotom*>(w);
        EXPECT_EQ(d->windowTitle().toStdString(), "C11 QNw rough photometry");
        EXPECT_EQ(d->EditBkgd->text().toStdString(), "0.");
        EXPECT_EQ(d->EditMini->text().toStdString(), "-3.1E38");
        EXPECT_EQ(d->EditMaxi->text().toStdString(), "+3.1E38");
        EXPECT_TRUE(d->RadioButtonNobk->isChecked());
        EXPECT_TRUE(d->RowBkgd->isHidden());
        EXPECT_TRUE(d->RowRef->isHidden());
        d->RadioButtonBk->setChecked(true);
        EXPECT_FALSE(d->RowBkgd->isHidden());
        d->EditBkgd->setText("5");
        d->CheckBoxRef->setChecked(true);
        image_ = "ref.QN2";
        d->ButtonFileRef->click();
        d->ButtonFileIn->click();
        d->ButtonFileQNZ->click();
        d->ButtonFileOut->click();
        d->Button1->click();
        Shot(d, "TFctRoughPhotom");
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.statement, "ROUGH_PHOTOM fin=" + F("raw.QN3") + " fzones=" + F("sky.QNZ") + " fphotom=" +
                                 F("coef.QNX") + " mode_ref=1 fref=" + F("ref.QN2") + " fbmp=" + F("rough.BMP") +
                                 " bkgd=5          min=-3.1E+38   max=3.1E+38    ;");
}

TEST_F(PhotometryDialogs, FinesseComputesAndDrawsOnACalibrationCube) {
    // 16 x 12 x 8: lines of FWHM 2 channels at whole phases, finesse 4.
    std::vector<float> cube, phase;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            std::vector<float> s(8, 5.0f);
            test::AddPeriodicGaussian(s, static_cast<float>((x + y) % 8), 500.0f, 2.0f / 2.354820045f);
            cube.insert(cube.end(), s.begin(), s.end());
            phase.push_back(static_cast<float>((x + y) % 8));
        }
    test::WriteCubeFile(F("raw.QN3"), 16, 12, 8, cube);
    test::WriteImageFile(F("Phas_prb.QN2"), 16, 12, phase);
    std::string refused, finesse;
    bool graphDrawn = false, graphWide = false, enabled = false;
    WhenShown([&](QWidget* w) {
        auto* d = static_cast<TFctFinesse*>(w);
        EXPECT_EQ(d->windowTitle().toStdString(), "C09 QNw Finesse");
        EXPECT_EQ(d->Efp->text().toStdString(), F("Phas_prb.QN2"));
        EXPECT_EQ(d->EditX1->text().toStdString(), "6");
        EXPECT_EQ(d->EditY2->text().toStdString(), "7");
        EXPECT_FALSE(d->ButtonQN1->isEnabled());
        EXPECT_TRUE(d->LabelFinesse->isHidden());
        d->EditX2->setText("17");
        d->ButtonExec->click();
        refused = ui_.boxes().empty() ? "" : ui_.boxes().back().line1 + "/" + ui_.boxes().back().line2;
        d->EditX2->setText("16");
        d->EditX1->setText("1");
        d->EditY1->setText("1");
        d->EditY2->setText("12");
        d->ButtonFileIn->click();
        d->ButtonExec->click();
        finesse = d->LabelFinesse->text().toStdString();
        const QImage g = d->Graph;
        for (int x = 0; x < g.width() && !graphDrawn; ++x)
            graphDrawn = g.pixel(x, 100) != qRgb(255, 255, 255) && g.pixel(x, 100) != 0xffffffff;
        // The 8 channels spread over the whole width: the last one's step reaches the
        // right-hand columns of the plot.
        for (int y = 0; y < TFctFinesse::kGraphHeight - 70 && !graphWide; ++y)
            graphWide = g.pixel(250, y) != qRgb(255, 255, 255);
        enabled = d->ButtonQN1->isEnabled() && d->ButtonSaveBMP->isEnabled() && d->ButtonQuit->isEnabled();
        EXPECT_TRUE(d->ProgressBar1->isHidden());
        d->ButtonQN1->click();
        d->ButtonSaveBMP->click();
        // A disk that fills: both saves fail, say so, and leave the older files whole.
        test::WriteAll(F("old.QN1"), "old");
        test::WriteAll(F("old.BMP"), "old");
        const std::string qn1 = std::exchange(qn1_, "old.QN1"), bmp = std::exchange(bmp_, "old.BMP");
        const std::size_t boxes = ui_.boxes().size();
        struct rlimit saved {};
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        auto* previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 32;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        d->ButtonQN1->click();
        d->ButtonSaveBMP->click();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        qn1_ = qn1;
        bmp_ = bmp;
        std::string said;
        for (std::size_t i = boxes; i < ui_.boxes().size(); ++i) said += ui_.boxes()[i].line1 + "/";
        EXPECT_EQ(said, "Impossible to create the output QN1 file/Impossible to create the output BMP file/");
        EXPECT_EQ(test::ReadAll(F("old.QN1")), "old");
        EXPECT_EQ(test::ReadAll(F("old.BMP")), "old");
        Shot(d, "TFctFinesse");
        d->ButtonQuit->click();
    });
    EXPECT_EQ(OpenMenuLine(2, 8), 1);
    EXPECT_TRUE(TaskWide().CommandBuffer().empty());
    EXPECT_EQ(refused, "Zone coordinate out of range/X2");
    EXPECT_EQ(finesse, "Finesse= 4.00");
    EXPECT_TRUE(graphDrawn);
    EXPECT_TRUE(graphWide);
    EXPECT_TRUE(enabled);
    std::vector<float> profile;
    int taken = 0;
    EXPECT_TRUE(ReadProfileFile(F("finesse.QN1"), 8, profile, taken));
    EXPECT_EQ(test::ReadAll(F("rough.BMP")).substr(0, 2), "BM");
}

}  // namespace
}  // namespace qnw
