// E01's acquisition-log dialog offscreen: chosen, scanned, edited through its cycle and box
// dialogs and computed, it writes the channel file and leads on to the options dialog;
// Return and a close by the window frame run nothing.
#include <filesystem>
#include <optional>
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QRadioButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "instruments/qna_table_ops.h"
#include "instruments/ui/instrument_functions.h"
#include "instruments/ui/qna_table_dialogs.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/photon_observation.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::Click;
using test::WhenModal;
using test::WhenShown;

// Each test gets a generated observation of 3 channels by 2 cycles in a temporary directory, with
// one file left out, so the dialog has both filled boxes and an empty one to handle.
class QnaTableDialog : public test::DialogTest {
protected:
    void SetUp() override {
        test::PhotonObservationPlan plan;
        plan.lx = plan.ly = 8;
        plan.channels = 3;
        plan.cycles = 2;
        plan.framesPerFile = 2;
        // The pair is cycle first, then channel: the dialog later reports this file as channel 1
        // of cycle 2.
        plan.missingFiles = {{2, 1}};
        obs_ = test::GeneratePhotonObservation(dir_.path().string(), plan);
        ASSERT_TRUE(RegisterInstrumentFunctions());
        ParameterSet set;
        set.workingDirectory = dir_.path().string();
        MakeDialogs(set);
        // The lambda reads obs_ when it is called, not when it is set, so it needs this fixture
        // alive. Kinds other than the QNT open dialog get no name.
        SetSharedFileDialogHook([this](SharedFileDialog which, const std::string&)
                                    -> std::optional<std::string> {
            if (which != SharedFileDialog::OpenDialogQNT) return std::nullopt;
            return obs_.logPath;
        });
        // The options dialog stands in for itself: it ends with a statement.
        RegisterFunctionDialog("TFctQNA2", [this](int) {
            // The count shows whether the chain got this far. The result 0 set below is what
            // OpenMenuLine hands back then, against 1 when the user leaves the first dialog.
            ++optionsShown_;
            TaskWide().SetCommandBuffer("INTEGR_QNA ;");
            TaskWide().DialogResult = 0;
        });
    }
    void TearDown() override {
        // The registered lambda holds this fixture's address, so it is taken out before the
        // fixture is destroyed; left in the registry, it could run on a dangling pointer.
        RegisterFunctionDialog("TFctQNA2", nullptr);
        DialogTest::TearDown();
    }

    static QString Cell(TFctQNA1* d, int row, int column) {
        QTableWidgetItem* item = d->StringGridChannels->item(row, column);
        return item ? item->text() : QString("<none>");
    }

    test::TempDir dir_;
    test::PhotonObservation obs_;
    int optionsShown_ = 0;
};

TEST_F(QnaTableDialog, ChooseScanUnselectAndComputeLeadToTheOptions) {
    test::RecordingUserInterface ui;
    std::string caption;
    // The handler is set up first and runs while OpenMenuLine below shows the dialog, so the
    // locals it captures by reference are still alive.
    WhenShown([&](QWidget* w) {
        auto* d = static_cast<TFctQNA1*>(w);
        caption = d->windowTitle().toStdString();
        EXPECT_EQ(d->LabelDoIt->text(), "Please, choose input QNT file");
        d->ButtonFileIn->click();
        // The dialog leads the user step by step: once a log is chosen, the scan button takes the
        // place of the file button.
        EXPECT_TRUE(d->BitBtnScan->isVisibleTo(d));
        EXPECT_FALSE(d->ButtonFileIn->isVisibleTo(d));
        d->BitBtnScan->click();
        // The file check came after the log was read, and said so.
        EXPECT_EQ(d->LabelWait->text(), "Wait : checking QNA files...");
        EXPECT_FALSE(d->LabelWait->isVisibleTo(d));
        EXPECT_EQ(d->LabelCan->text(), "Nb of channels = 3");
        EXPECT_EQ(d->LabelComplet->text(), "Nb of cycles = 2");
        EXPECT_EQ(d->PageControlOverview->currentWidget(), d->TabObserver);
        EXPECT_EQ(d->RichEdit4->toPlainText(), "OBSA0201.QNA    [channel=1 , cycle)2]\n");
        EXPECT_EQ(Cell(d, 0, 3), "3");
        // Row 0 holds the channel numbers and column 0 the cycle numbers, so box (2, 1) is cycle
        // 2, channel 1. The star stands on the cycle that lacks a file.
        EXPECT_EQ(Cell(d, 2, 0), "2*");
        EXPECT_EQ(Cell(d, 2, 1), "");
        EXPECT_EQ(Cell(d, 2, 2), "2");
        d->BitBtnChoose->click();
        EXPECT_EQ(d->PageControlOverview->currentWidget(), d->TabChannels);
        // Qt reads a single & in a tab title as a shortcut mark, so the doubled one is needed to
        // display one ampersand.
        EXPECT_EQ(d->PageControlOverview->tabText(5), "Channels && cycles observed");
        ASSERT_TRUE(d->BitBtnContinue->isVisibleTo(d));

        d->BitBtnContinue->click();  // the missing file's box is refused
        // A failed ASSERT returns from this lambda alone, not from the test; here it keeps the
        // index 0 below from reading an empty list.
        ASSERT_EQ(ui.boxes().size(), 1u);
        EXPECT_EQ(ui.boxes()[0].line1, "Empty box !");
        EXPECT_EQ(ui.boxes()[0].line2, "Look to the box channel=1 cycle=2     [flag=0]");

        // A cycle outside the table is asked again; then cycle 1 is unselected.
        WhenModal("TFctQNA3", [](QWidget* q) {
            auto* c = static_cast<TFctQNA3*>(q);
            c->EditCycle->setText("3");
            Click(c, "BitBtnOK");
            EXPECT_EQ(c->EditCycle->text(), "??");
            EXPECT_TRUE(c->isVisible());
            c->EditCycle->setText("1");
            Click(c, "BitBtnOK");
        });
        d->ButtonSelectCycle->click();
        // Parentheses mark what is unselected, on the cycle's own label as well as on its boxes.
        EXPECT_EQ(Cell(d, 1, 0), "(1)");
        EXPECT_EQ(Cell(d, 1, 2), "(2)");

        // The absent box, offered for replacement, is unselected instead.
        WhenModal("TFctQNA4", [](QWidget* q) {
            auto* b = static_cast<TFctQNA4*>(q);
            EXPECT_EQ(b->Label1->text(), "Operation for channel #1 at cycle #2");
            EXPECT_TRUE(b->RadioButtonReplace->isChecked());
            // The cycle field belongs to the replacement choice and is hidden as soon as Unselect
            // is picked.
            EXPECT_TRUE(b->EditCycle->isVisibleTo(b));
            b->RadioButtonUnselect->setChecked(true);
            EXPECT_FALSE(b->EditCycle->isVisibleTo(b));
            Click(b, "BitBtn1");
        });
        // The signal is emitted directly in place of a mouse click; row 2, column 1 is the box of
        // the missing file.
        emit d->StringGridChannels->cellClicked(2, 1);
        EXPECT_EQ(Cell(d, 2, 1), "(1)");

        // Channel 2 of cycle 2 counts for channel 3 as well.
        WhenModal("TFctQNA4", [](QWidget* q) {
            auto* b = static_cast<TFctQNA4*>(q);
            b->RadioButtonReplace->setChecked(true);
            b->EditChannel->setText("2");
            b->EditCycle->setText("2");
            Click(b, "BitBtn1");
        });
        emit d->StringGridChannels->cellClicked(2, 3);
        // A replacement changes two boxes: the replaced one shows R, and the one that stands in
        // for it gets a plus sign because it now counts twice.
        EXPECT_EQ(Cell(d, 2, 3), "R");
        EXPECT_EQ(Cell(d, 2, 2), "+2");
        d->BitBtnContinue->click();
    });
    EXPECT_EQ(OpenMenuLine(4, 0), 0);
    EXPECT_EQ(caption, "E01 QNw integration of QNA files");
    EXPECT_EQ(optionsShown_, 1);
    EXPECT_EQ(TaskWide().CommandBuffer(), "INTEGR_QNA ;");
    const QnaChoice choice = LastQnaChoice();
    EXPECT_EQ(choice.qntPath, obs_.logPath);
    EXPECT_EQ(choice.channelFile, dir_.file("qnw_temp_1.tmp"));
    // The numbers are 3 channels, 2 cycles, then one flag per box, cycle by cycle. Cycle 1 is
    // wholly unselected: -1 -1 -1. In cycle 2, channel 1 is unselected (-1), channel 2 counts
    // twice (2) and channel 3 is replaced (-2).
    EXPECT_EQ(test::ReadAll(choice.channelFile), "3\n2\n-1\n-1\n-1\n-1\n2\n-2\n");
    EXPECT_FALSE(Made<TFctQNA1>().Model().HasTable());  // released
}

TEST_F(QnaTableDialog, ReturnAndTheWindowFrameRunNothing) {
    // Both passes run on the same fixture and the same dialog object, so the second also shows
    // that nothing is left over from the first.
    for (const bool frame : {false, true}) {
        SCOPED_TRACE(frame ? "frame" : "Return");
        WhenShown([frame](QWidget* w) {
            auto* d = static_cast<TFctQNA1*>(w);
            d->ButtonFileIn->click();
            d->BitBtnScan->click();
            if (frame) d->close();
            else d->BitBtnReturn->click();
        });
        EXPECT_EQ(OpenMenuLine(4, 0), 1);
        EXPECT_EQ(optionsShown_, 0);
        EXPECT_EQ(TaskWide().CommandBuffer(), "");
        // The scan had loaded a table, so this checks that leaving the dialog releases it, not
        // just that none was ever read.
        EXPECT_FALSE(Made<TFctQNA1>().Model().HasTable());
    }
    // Each showing made its own channel file, and took it away when it ran nothing.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("qnw_temp_1.tmp")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("qnw_temp_2.tmp")));
}

}  // namespace
}  // namespace qnw
