// H11 offscreen: every page runs once on tiny files chosen through the shared file dialogs,
// the names chosen on one page serving the next.
#include <filesystem>
#include <optional>
#include <string>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "nucleus/ui/shared_file_dialogs.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/ui/work_tools_dialog.h"

namespace qnw {
namespace {

namespace fs = std::filesystem;

// The temporary directory serves as the working directory, so files saved by one page can be
// opened by a later one and every result can be checked on disk.
class WorkToolsDialogTest : public test::DialogTest {
protected:
    void SetUp() override {
        ParameterSet set;
        set.workingDirectory = dir_.path().string();
        set.lx = 16, set.ly = 10, set.lz = 6;
        set.xil = 6.0f;
        MakeDialogs(set);
    }
    // The next shared file dialog answers `name` of the working directory.
    void Answer(const char* name, SharedFileDialog expected) {
        // The expectations run when a dialog asks for a file, not when Answer is called, so Answer
        // must precede the click. The lambda keeps only the pointer `name`, which must still be
        // valid then; string literals are.
        SetSharedFileDialogHook([this, name, expected](SharedFileDialog which,
                                                       const std::string& where) -> std::optional<std::string> {
            EXPECT_EQ(which, expected);
            EXPECT_EQ(where, dir_.path().string());
            return dir_.file(name);
        });
    }
    test::TempDir dir_;
    // Boxes accumulate over the whole test: one after the refused extension, two after the refused
    // degree.
    test::RecordingUserInterface ui_;
};

TEST_F(WorkToolsDialogTest, EveryPageRunsOnceAndSaysSo) {
    TFctWorktools& d = Made<TFctWorktools>();
    bool opened = false;
    test::WhenShown([&](QWidget* w) {
        opened = w == &d;
        w->close();
    });
    OpenMenuLine(7, 10);
    ASSERT_TRUE(opened);
    d.FormShow();
    EXPECT_TRUE(d.ProgressBar1->isHidden());
    EXPECT_EQ(d.PageControl1->currentWidget(), d.Profile);
    EXPECT_EQ(d.EditSN_1->text(), "5");
    EXPECT_EQ(d.BandEdits[17]->text(), "54");
    // One row per polynomial coefficient: degree 2 gives 3 rows, and below degree 4 gives 5 and
    // degree 0 gives 1.
    EXPECT_EQ(d.StringGrid_2->rowCount(), 3);

    // Build profiles, constant channel, without noise.
    d.RadioButtonConstant_1->setChecked(true);
    d.RadioButtonNoNoise_1->setChecked(true);
    EXPECT_TRUE(d.Efi_1->isHidden());
    EXPECT_FALSE(d.EditChannel_1->isHidden());
    EXPECT_TRUE(d.EditSN_1->isHidden());
    // A name with the wrong extension is refused with a message and leaves WorkOutputName empty;
    // the second answer is then accepted.
    Answer("cube.QN2", SharedFileDialog::SaveDialogData3D);
    d.Button1->click();
    ASSERT_EQ(ui_.boxes().size(), 1u);
    EXPECT_EQ(ui_.boxes()[0].line1, "The data output file must have .QN3 extension");
    EXPECT_TRUE(d.WorkOutputName.empty());
    Answer("cube.QN3", SharedFileDialog::SaveDialogData3D);
    d.Button1->click();
    d.EditChannel_1->setText("2");
    d.EditWidth_1->setText("1.5");
    d.EditHeight_1->setText("10");
    d.ButtonExecClick();
    EXPECT_EQ(d.LabelBar->text(), "Done...");
    EXPECT_FALSE(d.ProgressBar1->isHidden());
    EXPECT_TRUE(fs::exists(dir_.file("cube.QN3")));

    // Theo RotV: a degree out of range keeps the one before.
    d.EPoly_2->setText("12");
    // QLineEdit::setText does not emit editingFinished, so the handler is called directly.
    d.PolyDegreeChanged();
    ASSERT_EQ(ui_.boxes().size(), 2u);
    EXPECT_EQ(ui_.boxes()[1].line1, "Illegal polynomial degree value !");
    EXPECT_EQ(d.PolyDegree, 2);
    d.UpDown2->setValue(4);
    EXPECT_EQ(d.StringGrid_2->rowCount(), 5);
    d.EPoly_2->setText("0");
    d.PolyDegreeChanged();
    EXPECT_EQ(d.StringGrid_2->rowCount(), 1);
    // At degree 0 only the constant term remains, so this one cell defines the whole curve.
    d.StringGrid_2->item(0, 1)->setText("200");
    for (QLineEdit* e : {d.EXc_2, d.EYc_2, d.EMA_2}) e->setText("4");
    d.EIncli_2->setText("60");
    d.EVs_2->setText("1000");
    Answer("rot.QN2", SharedFileDialog::SaveDialogData2D);
    d.ButtonFileOut->click();
    // The label still reads "Done..." from the previous page; clearing it makes the next check
    // prove that this run finished.
    d.LabelBar->clear();
    d.BitBtn1Click();
    EXPECT_EQ(d.LabelBar->text(), "Done...");
    EXPECT_TRUE(fs::exists(dir_.file("rot.QN2")));

    // Odd/Even on the map just made.
    Answer("rot.QN2", SharedFileDialog::OpenDialogData2D3D);
    // Needs the rot.QN2 written by the previous step, so the two blocks cannot be swapped.
    d.Button5->click();
    EXPECT_EQ(d.WorkInputName, dir_.file("rot.QN2"));
    Answer("flat.QN2", SharedFileDialog::SaveDialogData2D);
    d.Button6->click();
    d.LabelBar->clear();
    d.Button7Click();
    EXPECT_EQ(d.LabelBar->text(), "Done...");
    EXPECT_EQ(d.Label37->text(), QString::fromUtf8("Termmin\xC3\xA9"));
    EXPECT_TRUE(fs::exists(dir_.file("flat.QN2")));
    EXPECT_EQ(test::ReadAll(dir_.file("pair.txt")).substr(0, 11), "i, mod8= 0 ");

    // Control_disp, its results in the working directory.
    test::WriteAll(dir_.file("rc.txt"), "i r dr V weight\n1 10 0 100 1\n2 16 0 150 1\n3 17 0 170 1\n4 21 0 90 1\n");
    Answer("rc.txt", SharedFileDialog::OpenDialogTxt);
    d.Button2->click();
    d.BitBtn4Click();
    EXPECT_EQ(d.Label_3->text(), "Done...");
    // The row at r = 10 alone forms the first group: mean 100, deviation 0. Those at 16 and 17
    // form the second: mean (150 + 170) / 2 = 160, sample deviation sqrt((100 + 100) / 1) = 14.1.
    // The row at 21 enters neither.
    EXPECT_TRUE(d.Label_r1->text().startsWith("#1 (nb1,V1,s1)= 1 100.0 / 0.0     (nb2,V2,s2)= 2 160.0 / 14.1"));
    EXPECT_TRUE(d.Label_r3->text().startsWith("#3 (,nb1V1,s1)= 0"));
    EXPECT_TRUE(fs::exists(dir_.file("contraste.txt")));
    d.Button4->click();
    EXPECT_FALSE(fs::exists(dir_.file("contraste.txt")));
    // Still the two earlier refusals: no later step raised a message.
    EXPECT_EQ(ui_.boxes().size(), 2u);

    const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        d.show();
        for (int page = 0; page < 4; ++page) {
            d.PageControl1->setCurrentIndex(page);
            // Lets Qt process the pending layout and paint events of the newly selected page
            // before it is grabbed.
            QCoreApplication::processEvents();
            d.grab().save(shots + QString("/work_tools_%1.png").arg(page));
        }
        d.hide();
    }
}

}  // namespace
}  // namespace qnw
