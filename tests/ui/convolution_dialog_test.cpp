// The convolution dialog offscreen: B18, D05 and B19 open it after the in-test notice, in
// their modes, and it leaves CONVOLZ, DECONVOLZ or DECONVOLXY statements; its test button
// opens the profile tester, which computes on a generated cube.
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "cubeops/fft_kit.h"
#include "cubeops/ui/convolution_dialog.h"
#include "cubeops/ui/kernel_controls.h"
#include "cubeops/ui/profile_tester_dialog.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::WhenShown;

// Plays a user in the convolution dialog and its profile tester, with the file dialogs answered by
// a hook instead of a person. Both kinds of input dialog get nextInput, so a test sets it before
// it clicks an input button, while output names are fixed. One test stops at the notice, one runs
// a table of cases and compares each statement, and one writes two small cubes and follows the
// test button through a convolution that succeeds and a deconvolution that fails. Callbacks are
// registered before the menu line opens the dialog, since they act while it is open.
class ConvolutionDialog : public test::DialogTest {
protected:
    void SetUp() override {
        ParameterSet set;
        set.workingDirectory = dir.path().string();
        set.lx = 3;
        set.ly = 2;
        set.lz = 24;
        MakeDialogs(set);
        // The hook captures the fixture and reads nextInput at the moment a file dialog would
        // open, so a later assignment changes the answer without setting the hook again.
        SetSharedFileDialogHook([this](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
            switch (which) {
                case SharedFileDialog::OpenDialogData3D:
                case SharedFileDialog::OpenDialogData2D3D:
                    return nextInput;
                case SharedFileDialog::SaveDialogTxt: return dir.file("user.txt");
                default: return dir.file("out.QN3");
            }
        });
    }
    void TearDown() override {
        // The prompt set by a test can hold references to that test's locals, so it is dropped
        // before the next test starts.
        SetNotReadyPrompt(nullptr);
        test::DialogTest::TearDown();
    }
    // Both files through their buttons, then the reference when it is asked.
    static void ChooseFiles(TFctDeconvolution& d, ConvolutionDialog& t) {
        // Button4 takes the input and Button1 the reference, and the hook cannot tell them apart.
        // The name is therefore changed between the two clicks.
        t.nextInput = t.dir.file("in.QN3");
        d.Button4->click();
        d.Button5->click();
        t.nextInput = t.dir.file("ref.QN3");
        // The group is visible only when the profile comes from a file. With the matrix, or in
        // B19, Button1 is not pressed and the statement has no fref key.
        if (d.GroupBoxFile->isVisible()) d.Button1->click();
    }

    test::TempDir dir;
    std::string nextInput;
};

TEST_F(ConvolutionDialog, TheNoticeComesFirstAndItsOkLeavesTheDialogUnopened) {
    test::RecordingUserInterface ui;
    int prompts = 0;
    // Returning 1 plays the notice's OK, which must end the menu line with 1 before the dialog is
    // shown; the other answer used here, 0, lets it open.
    SetNotReadyPrompt([&] { ++prompts; return 1; });
    bool shown = false;
    // If the dialog did open, this would abort it, so the test would fail on the shown flag
    // instead of waiting for a user.
    QPointer<QTimer> watcher = test::WhenModal("TFctDeconvolution", [&](QWidget* w) {
        shown = true;
        test::Click(w, "ButtonAbort");
    });
    EXPECT_EQ(OpenMenuLine(1, 17), 1);
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(shown);
    // The dialog never came, so the watcher is still waiting and holds a reference to the local
    // flag. Deleting it here keeps it from acting on a later test's dialog; if the timer is
    // already gone, the QPointer gives null and delete does nothing.
    delete watcher.data();
}

TEST_F(ConvolutionDialog, OpensFromItsThreeMenuLinesAndWritesTheirStatements) {
    test::RecordingUserInterface ui;
    SetNotReadyPrompt([] { return 0; });  // the notice passed by
    const std::string in = dir.file("in.QN3"), out = dir.file("out.QN3"), ref = dir.file("ref.QN3");
    struct Case {
        int tab, item;
        const char* caption;
        std::function<void(TFctDeconvolution&)> fill;
        std::string statement;
    };
    // The order counts: the first case leaves the first message box, and the first and last ask
    // for help, which gives the two pages checked after the loop. The second case turns the centre
    // option on, and the third checks that a new opening has it off again.
    const Case cases[] = {
        {1, 17, "B18 QNw spectral convolution/deconvolution",
         [this](TFctDeconvolution& w) {
             EXPECT_EQ(w.LabelQnwT1->text().toStdString(), "B18");
             w.ButtonHelp->click();
             EXPECT_TRUE(w.RadioButtonFile->isChecked());
             EXPECT_TRUE(w.GroupBoxFile->isVisible());
             EXPECT_FALSE(w.GroupBoxFilter->isVisible());
             // Execute without the reference is refused and the dialog stays.
             nextInput = dir.file("in.QN3");
             // Input and output are given and the reference is not, so the refusal can only
             // concern the reference. Its text is checked after the loop as the first box.
             w.Button4->click();
             w.Button5->click();
             w.ButtonExec->click();
             EXPECT_TRUE(w.isVisible());
             ChooseFiles(w, *this);
         },
         "DECONVOLZ fin=" + in + " fout=" + out + " mode=1 fref=" + ref + " center=0 ;"},
        {1, 17, "B18 QNw spectral convolution/deconvolution",
         [this](TFctDeconvolution& w) {
             ChooseFiles(w, *this);
             w.CheckBoxNoCenter->click();
         },
         "DECONVOLZ fin=" + in + " fout=" + out + " mode=1 fref=" + ref + " center=1 ;"},
        {3, 4, "B18 QNw spectral convolution/deconvolution",
         [this](TFctDeconvolution& w) {
             EXPECT_FALSE(w.CheckBoxNoCenter->isChecked());
             w.RadioButtonMatrix->click();
             EXPECT_TRUE(w.GroupBoxFilter->isVisible());
             EXPECT_FALSE(w.GroupBoxFile->isVisible());
             // The kernel's captions follow the chosen direction, so they are read after the
             // switch to convolution.
             w.RadioButtonConv->click();
             w.Kernel->ButtonUpdate->click();
             EXPECT_EQ(w.Kernel->RadioButtonUser->text().toStdString(), "User convolution");
             EXPECT_EQ(w.Kernel->RadioButton5pix->text().toStdString(), "Convolution 5 pix");
             EXPECT_EQ(w.LabelRadio->text().toStdString(), "Convolution mode");
             // This value ends as gauss=2, the kernel's key in the statement.
             w.Kernel->Esigma->setText("2");
             w.Kernel->RadioButtonGauss->click();
             ChooseFiles(w, *this);
         },
         "CONVOLZ fin=" + in + " fout=" + out + " mode=0 gauss=2 ;"},
        {1, 18, "B19 QNw spatial convolution/deconvolution",
         [this](TFctDeconvolution& w) {
             EXPECT_EQ(w.LabelQnwT1->text().toStdString(), "B19");
             w.ButtonHelp->click();
             EXPECT_FALSE(w.RadioButtonFile->isVisible());
             EXPECT_FALSE(w.GroupBoxFile->isVisible());
             EXPECT_FALSE(w.Kernel->StringGrid1->isRowHidden(5));
             // The kernel is left as it opens, so the statement shows the default, square=3.
             w.RadioButtonDeconv->click();
             ChooseFiles(w, *this);
         },
         "DECONVOLXY fin=" + in + " fout=" + out + " mode=0 square=3 ;"},
    };
    for (const Case& c : cases) {
        const Executed run = ExecuteMenuLine(c.tab, c.item, [&c](QWidget* w) {
            c.fill(static_cast<TFctDeconvolution&>(*w));
        });
        EXPECT_EQ(run.result, 0) << c.statement;
        EXPECT_EQ(run.caption, c.caption);
        EXPECT_EQ(run.statement, c.statement);
    }
    // Stops before front() is called on an empty list.
    ASSERT_FALSE(ui.boxes().empty());
    EXPECT_EQ(ui.boxes().front().line1, "Input 3D reference profile data file is not known");
    const std::vector<std::string> pages = ui.documents();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[0].ends_with("/help/qnwt1b18.htm")) << pages[0];
    EXPECT_TRUE(pages[1].ends_with("/help/qnwt1b19.htm")) << pages[1];
}

TEST_F(ConvolutionDialog, TheTestButtonComputesOnePixelOfAGeneratedCube) {
    test::RecordingUserInterface ui;
    // The cubes hold 3 * 2 * 24 = 144 values, the 24 channels of a pixel side by side, so pixel 2
    // starts at index 48. Each pixel gets the same line, and the result does not depend on which
    // one the tester picks.
    std::vector<float> values(3 * 2 * 24, 0.0f), comb(values.size(), 0.0f);
    for (int pixel = 0; pixel < 6; ++pixel) {
        std::vector<float> line(24);
        MakeGaussProfile(line, 10.0f, 50.0f, 3.0f);
        std::copy(line.begin(), line.end(), values.begin() + pixel * 24);
        // Ones on the even channels and zeros between them give a spectrum with exact zeros. Over
        // 24 points the twelve terms cancel at frequency 1; padded with zeros to 32 points they
        // cancel at frequency 4.
        for (int k = 0; k < 24; k += 2) comb[static_cast<std::size_t>(pixel * 24 + k)] = 1.0f;
    }
    test::WriteCubeFile(dir.file("in.QN3"), 3, 2, 24, values);
    test::WriteCubeFile(dir.file("ref.QN3"), 3, 2, 24, comb);

    TFctDeconvolution& d = Made<TFctDeconvolution>();
    int shown = 0;
    // Takes the place of the tester's normal showing, and runs inside each accepted click on
    // BitBtn1. The sign in Setup tells the two visits apart: 1 is the convolution, otherwise it is
    // the deconvolution.
    d.ShowTester = [&](TTestProfile& t) {
        ++shown;
        t.show();
        // Lets the pending show events be handled before the visibility checks below.
        QApplication::processEvents();
        EXPECT_EQ(t.windowTitle().toStdString(), "QNw test profile");
        EXPECT_EQ(t.EditX->text().toStdString(), "1");  // lx / 2
        EXPECT_EQ(t.EditChnFin->text().toStdString(), "24");
        if (t.Setup.sign == 1) {
            EXPECT_EQ(t.LabelOper->text().toStdString(), "Convolution B18");
            EXPECT_EQ(t.LabelP[4]->text().toStdString(), "Inverse deconv");
            // Start and end are both 5. The end must be strictly greater, so the equal pair is
            // refused, and putting 24 back lets the computation run.
            t.EditChnDeb->setText("5");
            t.EditChnFin->setText("5");
            t.BitBtnCompute->click();
            EXPECT_EQ(ui.boxes().back().line1, "graph_channel_end must be > graph_channel_start");
            t.EditChnFin->setText("24");
            t.BitBtnCompute->click();
            // 32 is the first power of two that holds the 24 channels.
            EXPECT_EQ(t.Curves.positions, 32);
            EXPECT_EQ(t.Curves.firstCode, kFftOk);
            EXPECT_TRUE(t.Notes[3].isEmpty());
            EXPECT_TRUE(t.Image[3]->isVisible());
            EXPECT_FALSE(t.LabelMax[1]->text().isEmpty());
            t.CheckBoxScale->click();  // recomputes on the input's scale
            EXPECT_TRUE(t.LabelMax[0]->isVisible());
            if (const QString outDir = qEnvironmentVariable("QNW_SCREENSHOT_DIR"); !outDir.isEmpty())
                t.grab().save(outDir + "/profile_tester.png");
        } else {
            t.BitBtnCompute->click();
            EXPECT_EQ(t.Curves.firstCode, kFftZeroInSpectrum);
            EXPECT_EQ(t.Notes[3].toStdString(), "FFT error #1");
            for (float v : t.Curves.first) EXPECT_EQ(v, 0.0f);
        }
        t.BitBtn2->click();
    };
    WhenShown([&](QWidget* w) {
        auto& dialog = static_cast<TFctDeconvolution&>(*w);
        // This click ends in a message box and does not reach ShowTester, which is why the count
        // at the end is 2 for three clicks.
        dialog.BitBtn1->click();  // no input yet
        EXPECT_EQ(ui.boxes().back().line1, "Inputdata file is not known");
        // Convolution by a Gaussian of the uniform matrix.
        dialog.RadioButtonMatrix->click();
        dialog.RadioButtonConv->click();
        dialog.Kernel->RadioButtonGauss->click();
        // The matrix is already selected, so only input and output are chosen here; the reference
        // waits until the file mode is switched on below.
        ChooseFiles(dialog, *this);
        dialog.BitBtn1->click();
        // Deconvolution by the reference comb, whose spectrum vanishes.
        dialog.RadioButtonFile->click();
        dialog.RadioButtonDeconv->click();
        nextInput = dir.file("ref.QN3");
        dialog.Button1->click();
        dialog.BitBtn1->click();
        if (const QString outDir = qEnvironmentVariable("QNW_SCREENSHOT_DIR"); !outDir.isEmpty()) {
            dialog.grab().save(outDir + "/convolution_reference.png");
            dialog.RadioButtonMatrix->click();
            QApplication::processEvents();
            dialog.grab().save(outDir + "/convolution_matrix.png");
        }
        dialog.ButtonAbort->click();
    });
    EXPECT_EQ(OpenMenuLine(1, 17), 1);
    EXPECT_EQ(shown, 2);
}

}  // namespace
}  // namespace qnw
