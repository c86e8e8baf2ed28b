/*
 * Drives the execution mask dialog through its edits and buttons and checks the key text it
 * builds, the fields it refuses and whether it stays open. The main fixture puts a 512 x 512 x 24
 * size into the current parameters, records error counts instead of showing them, and restores the
 * parameters afterwards. Modal windows hold up the click that opens them, so their answers are
 * armed before it. The last test reaches the mask from three function dialogs and follows the
 * command buffer, dialog result and macro flag they share.
 */
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "common/ui/exec_mask_dialog.h"
#include "cubeops/ui/channel_dialogs.h"
#include "cubeops/ui/smoothing_dialog.h"
#include "fabryperot/ui/phase_dialogs.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Runs `answer` on every modal window that opens above the mask dialog.
class ModalHandler {
public:
    // Polls every 10 ms, because the click that opens a window returns only after that window
    // closes, while timers still run inside its event loop. The mask dialog itself is passed over.
    explicit ModalHandler(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != handled_ && !qobject_cast<TExecMask*>(modal)) {
                // Marked before the answer runs, since the answer may let the timer tick again;
                // the same window is thus not answered twice in a row.
                handled_ = modal;
                answer_(modal);
            }
        });
        timer_.start(10);
    }

private:
    std::function<void(QWidget*)> answer_;
    // Only compared, never dereferenced: the window may be gone by the next tick.
    QWidget* handled_ = nullptr;
    // Declared last and so destroyed first: no tick can reach the other members after they are
    // gone.
    QTimer timer_;
};

// The dialog marks a refused edit by its text colour in the palette.
bool IsRed(const QLineEdit* edit) {
    return edit->palette().color(QPalette::Text) == QColor(Qt::red);
}

class ExecMaskDialogTest : public ::testing::Test {
protected:
    // The dialog is a member and exists before the sizes are set here, so FillMaskEdits and show
    // come after them to bring the sizes into the edits.
    void SetUp() override {
        saved_ = CurrentParameters();
        ModifyCurrentParameters([](ParameterSet& p) {
            p.lx = 512;
            p.ly = 512;
            p.lz = 24;
        });
        // Records the count instead of opening the error window, which would be modal and hold up
        // the click.
        dialog.ShowErrorCount = [this](QWidget*, int count) { counts.push_back(count); };
        dialog.FillMaskEdits(0);
        dialog.show();
    }
    void TearDown() override { SetCurrentParameters(saved_); }

    test::RecordingUserInterface ui;
    ParameterSet saved_;
    TExecMask dialog;
    std::vector<int> counts;
};

TEST_F(ExecMaskDialogTest, OpensWithItsCaptionsAndTheDefaultSetting) {
    EXPECT_EQ(dialog.windowTitle(), "QNw execution mask");
    EXPECT_EQ(dialog.LabelTitle->text(), "DADEVu mask for execution");
    EXPECT_TRUE(dialog.LabelLimits->text().contains("-3.1E38"));
    EXPECT_EQ(dialog.GroupInclude->title(), "Include the rectangular area ");
    EXPECT_EQ(dialog.GroupExclude->title(), "Exclude the rectangular area");
    EXPECT_EQ(dialog.GroupChannels->title(), "Include the channels ");
    EXPECT_EQ(dialog.GroupValues->title(), "Include the values ");
    EXPECT_EQ(dialog.Group2D->title(), "Use a 2D image mask");
    EXPECT_EQ(dialog.CheckBoxOutside->text(), "Exclude");
    EXPECT_EQ(dialog.CheckBoxNull->text(), "Include also null values");
    EXPECT_EQ(dialog.CheckBox2D->text(), "Use mask");
    EXPECT_EQ(dialog.ButtonFile->text(), "&Select 2D file");
    EXPECT_EQ(dialog.BitBtn2->text(), "OK");
    EXPECT_EQ(dialog.BitBtn1->text(), "&No mask");
    EXPECT_EQ(dialog.BitBtn3->text(), "&Help");
    EXPECT_EQ(dialog.EIx2->text(), "512");
    EXPECT_EQ(dialog.EIk2->text(), "24");
    // The number is right-aligned in 15 columns: 7 blanks and 8 characters.
    EXPECT_EQ(dialog.EIval1->text(), "       -3.1E+38");
    EXPECT_FALSE(dialog.EEx1->isEnabled());
    EXPECT_FALSE(dialog.ButtonFile->isEnabled());
    EXPECT_TRUE(dialog.EF2D->isReadOnly());
}

TEST_F(ExecMaskDialogTest, OkStoresTheEditsAndTheKeysFollow) {
    dialog.EIx1->setText("2");
    dialog.EIy1->setText("3");
    dialog.EIval1->setText("-5");
    dialog.BitBtn2->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.DialogResult(), 0);
    EXPECT_TRUE(counts.empty());
    // A group left alone gives no keys, so maskc is absent here, while a changed group writes all
    // its limits, the untouched x2=512 included.
    EXPECT_EQ(dialog.BuildMaskKeys(),
              " maski_x1=2 maski_x2=512 maski_y1=3 maski_y2=512 maskv_v1=-5 maskv_v2=3.1E+38");
    EXPECT_EQ(dialog.KeyText, dialog.BuildMaskKeys());
}

TEST_F(ExecMaskDialogTest, ErrorsShowTheCountAndKeepTheDialogOpenUntilASecondOk) {
    dialog.EIx1->setText("20");
    dialog.EIx2->setText("10");
    dialog.BitBtn2->click();
    // 20 to 10 runs backwards: it counts as one error, and the mark goes on the upper limit, not
    // on the lower.
    EXPECT_EQ(counts, std::vector<int>{1});
    EXPECT_TRUE(IsRed(dialog.EIx2));
    EXPECT_FALSE(IsRed(dialog.EIx1));
    EXPECT_EQ(dialog.DialogResult(), 1);
    EXPECT_TRUE(dialog.isVisible());

    dialog.EIx2->setText("30");
    dialog.BitBtn2->click();  // mended: clears the stay-open mark
    EXPECT_FALSE(IsRed(dialog.EIx2));
    EXPECT_TRUE(dialog.isVisible());
    dialog.BitBtn2->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Settings.innerX2, 30);
}

TEST_F(ExecMaskDialogTest, TheDefaultErrorCountWindowShowsTheCount) {
    // Takes the default function back from a fresh dialog, as SetUp replaced it in this one.
    dialog.ShowErrorCount = TExecMask(nullptr).ShowErrorCount;
    std::string shown;
    ModalHandler handler([&](QWidget* modal) {
        if (auto* label = modal->findChild<QLabel*>("NbErrors")) shown = label->text().toStdString();
        if (auto* ok = modal->findChild<QPushButton*>("BitBtn1")) ok->click();
    });
    // With lz = 24 both limits are outside 1 to 24, so each counts: 2 errors.
    dialog.EIk1->setText("0");
    dialog.EIk2->setText("25");
    dialog.BitBtn2->click();
    EXPECT_EQ(shown, "2");
}

TEST_F(ExecMaskDialogTest, BoxesEnableTheirGroupsAndTheImageIsChosenByTheOpenDialog) {
    dialog.CheckBoxOutside->click();
    EXPECT_TRUE(dialog.EEx1->isEnabled());
    dialog.CheckBox2D->click();
    EXPECT_TRUE(dialog.ButtonFile->isEnabled());

    // Ticked "Use mask" without an image is refused.
    dialog.BitBtn2->click();
    EXPECT_EQ(dialog.EF2D->text(), "invalid");
    EXPECT_TRUE(IsRed(dialog.EF2D));

    test::TempDir dir;
    const std::string name = dir.file("mask.QN2");
    test::WriteAll(name, std::string(300, '\0'));
    // fileNameEdit is the object name Qt gives to the name field of its own file dialog, so this
    // needs Qt's dialog and not the platform's.
    ModalHandler handler([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(files, nullptr);
        auto* edit = files->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromStdString(name));
        // done is protected in QFileDialog but public in QDialog; through the base the call still
        // reaches the override.
        static_cast<QDialog*>(files)->done(QDialog::Accepted);
    });
    dialog.ButtonFile->click();
    EXPECT_EQ(dialog.Settings.imageName, name);
    EXPECT_EQ(dialog.EF2D->text().toStdString(), name);
    EXPECT_FALSE(IsRed(dialog.EF2D));

    dialog.EEx1->setText("5");
    dialog.EEx2->setText("6");
    dialog.EIfileval1->setText("1");
    dialog.BitBtn2->click();
    dialog.BitBtn2->click();  // the earlier refusal left the stay-open mark
    EXPECT_FALSE(dialog.isVisible());
    // The y limits were not typed and keep 1; maskf_v2 likewise keeps its upper default. The
    // untouched include group writes nothing.
    EXPECT_EQ(dialog.BuildMaskKeys(), " maske_x1=5 maske_x2=6 maske_y1=1 maske_y2=1 maskf=" + name +
                                          " maskf_v1=1 maskf_v2=3.1E+38");
}

TEST_F(ExecMaskDialogTest, IncludeAlsoNullValuesIsWrittenAndUntickedAtEachShow) {
    dialog.CheckBoxNull->setChecked(true);
    dialog.BitBtn2->click();
    // Ticking the box lowers the lower value limit from -3.1E+38 to -3.2E+38, which is enough to
    // write the maskv pair though no edit was touched.
    EXPECT_EQ(dialog.BuildMaskKeys(), " maskv_v1=-3.2E+38 maskv_v2=3.1E+38");
    dialog.show();
    EXPECT_FALSE(dialog.CheckBoxNull->isChecked());
}

TEST_F(ExecMaskDialogTest, NoMaskResetsAndCloses) {
    // Channel limits may run backwards, 19 to 6, unlike the x limits, and are written in that
    // order.
    dialog.EIk1->setText("19");
    dialog.EIk2->setText("6");
    dialog.CheckBoxOutside->click();
    dialog.BitBtn2->click();
    ASSERT_EQ(dialog.BuildMaskKeys(), " maske_x1=1 maske_x2=1 maske_y1=1 maske_y2=1 maskc_k1=19 maskc_k2=6");
    dialog.show();
    // No mask puts the stored settings back to their defaults, so no key is left.
    dialog.BitBtn1->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.CheckBoxOutside->isChecked());
    EXPECT_EQ(dialog.BuildMaskKeys(), "");
}

TEST_F(ExecMaskDialogTest, HelpOpensTheMaskPage) {
    dialog.BitBtn3->click();
    ASSERT_EQ(ui.documents().size(), 1u);
    EXPECT_NE(ui.documents()[0].find("qnwt1_ma.htm"), std::string::npos);
}

using MaskAskedByAFunction = test::DialogTest;

// Escape and the close box of the mask dialog give up the Execute or the Store that asked
// for it: the function's dialog stays open with nothing to run or to record, as after a
// refused field, and its next Execute or Store asks for the mask again. The dialogs reach
// the mask dialog by three roads: the shared composition (B02), their own (B09), and the
// phase dialog's, which keeps the setting it shows.
TEST_F(MaskAskedByAFunction, EscapeOrTheCloseBoxGivesUpTheStatementAndTheDialogStaysOpen) {
    test::RecordingUserInterface ui;
    ParameterSet set;
    set.lx = 64;
    set.ly = 64;
    set.lz = 24;
    MakeDialogs(set);
    SetSharedFileDialogHook([](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        switch (which) {
            case SharedFileDialog::OpenDialogData3D: return "/obs/obj.QN3";
            case SharedFileDialog::OpenDialogData2D3D: return "/obs/img.QN2";
            default: return "/obs/mk.QN2";
        }
    });
    // keyword is what the statement must begin with. For the first two lines it ends in
    // maski_x1=2, which also checks that the mask keys follow directly on the dialog's own.
    struct Line {
        int tab, item;
        const char* keyword;
        std::function<void(QWidget*)> fill;
    };
    const Line lines[] = {
        {1, 1, "EXTRACT3D2D fin=/obs/obj.QN3 fout=/obs/mk.QN2 chnl=1 maski_x1=2",
         [](QWidget* w) {
             auto* d = static_cast<TFctExtract*>(w);
             d->ButtonFileIn->click();
             d->ButtonFileOut->click();
             d->EditChannel->setText("1");
             d->CheckBoxMask->setChecked(true);
         }},
        {1, 8, "SMOOTHXY fin=/obs/img.QN2 fout=/obs/mk.QN2 square=3 maski_x1=2",
         [](QWidget* w) {
             auto* d = static_cast<TFctSmoothing*>(w);
             d->Button4->click();
             d->Button5->click();
             d->CheckBoxMask->setChecked(true);
         }},
        {2, 0, "PHASE fin=/obs/obj.QN3",
         [](QWidget* w) {
             auto* d = static_cast<TFctPhase*>(w);
             d->ButtonFileIn->click();
             d->CheckBoxMask->setChecked(true);
         }},
    };
    const std::function<void(QWidget*)> leaveBy[] = {
        [](QWidget* mask) { QTest::keyClick(mask, Qt::Key_Escape); },
        [](QWidget* mask) { mask->close(); },
    };
    for (const Line& line : lines) {
        for (int way = 0; way < 2; ++way) {
            for (const char* button : {"ButtonExec", "ButtonStore"}) {
                SCOPED_TRACE(std::string(line.keyword) + (way == 0 ? " Escape " : " close box ") + button);
                bool maskAsked = false, stillOpen = false;
                // Neither unset nor -1 is an expected value, so a callback that never ran cannot
                // pass.
                std::string leftInBuffer = "unset";
                int dialogResult = -1;
                test::WhenShown([&](QWidget* dialog) {
                    line.fill(dialog);
                    // Armed before the click below, which returns only when the mask dialog has
                    // closed; what follows it reads the state just after giving up.
                    test::WhenModal("TExecMask", [&](QWidget* mask) {
                        maskAsked = true;
                        leaveBy[way](mask);
                    });
                    test::Click(dialog, button);
                    stillOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
                    // Read here because the second click fills the buffer again.
                    leftInBuffer = TaskWide().CommandBuffer();
                    dialogResult = TaskWide().DialogResult.load();
                    // Asked again, the mask is set and the statement goes with it.
                    test::WhenModal("TExecMask", [](QWidget* mask) {
                        auto* m = static_cast<TExecMask*>(mask);
                        m->EIx1->setText("2");
                        m->BitBtn2->click();
                    });
                    test::Click(dialog, button);
                    // A dialog still open here would keep OpenMenuLine from returning.
                    if (dialog->isVisible()) test::Click(dialog, "ButtonAbort");
                });
                const int result = OpenMenuLine(line.tab, line.item);
                EXPECT_TRUE(maskAsked);
                EXPECT_TRUE(stillOpen);
                EXPECT_EQ(leftInBuffer, "");
                EXPECT_EQ(dialogResult, 1);  // closed now, the dialog would run nothing
                EXPECT_EQ(result, 0);
                const std::string statement = TaskWide().CommandBuffer();
                // rfind from position 0 can match only there, so this tests the beginning.
                EXPECT_EQ(statement.rfind(line.keyword, 0), 0u) << statement;
                // Only x1 was typed; the other limits come from lx = ly = 64.
                EXPECT_NE(statement.find(" maski_x1=2 maski_x2=64 maski_y1=1 maski_y2=64"), std::string::npos)
                    << statement;
                // The buttons leave the same statement and differ in this flag: 1 for Store, 0 for
                // Execute.
                EXPECT_EQ(TaskWide().StoreInMacro.load(), std::string(button) == "ButtonStore" ? 1 : 0);
            }
        }
    }
    // Giving up the mask is not an error and shows no box.
    EXPECT_TRUE(ui.boxes().empty());
}

}  // namespace
}  // namespace qnw
