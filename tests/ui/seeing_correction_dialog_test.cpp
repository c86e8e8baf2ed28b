// The C08 dialog offscreen: its defaults, the table a chosen QNS file fills, a short file
// refused with the name kept, and the statement of Execute.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "common/parameter_set.h"
#include "fabryperot/seeing_ops.h"
#include "fabryperot/ui/seeing_correction_dialog.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

class SeeingCorrectionDialog : public test::DialogTest {
protected:
    // With lz = 3 a QNS file has to hold three channels, which is what separates the two files
    // written below.
    void SetUp() override {
        ParameterSet set;
        set.lx = 8;
        set.ly = 6;
        set.lz = 3;
        set.workingDirectory = dir_.path().string();
        MakeDialogs(set);
        // qns_ is read at each call, so a test switches the file offered to the dialog by
        // assigning qns_ before it clicks the button.
        SetSharedFileDialogHook([this](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
            switch (which) {
                case SharedFileDialog::OpenDialogData3D: return F("in.QN3");
                case SharedFileDialog::SaveDialogData3D: return F("out.qn3");
                case SharedFileDialog::OpenDialogSeeing: return F(qns_);
                default: return std::nullopt;
            }
        });
        // The largest value, 3.75, is put in the middle line so that a maximum taken from the
        // first or last channel would be noticed. The stream is a temporary, so the file is closed
        // and complete at the end of the statement.
        std::ofstream(F("s.QNS"), std::ios::binary)
            << QnsLine(0, 0, 2.5f, 1) + QnsLine(0, 0, 3.75f, 2) + QnsLine(0, 0, 3.0f, 3) + kQnsCaption;
        std::ofstream(F("short.QNS"), std::ios::binary) << QnsLine(0, 0, 2.5f, 1) + kQnsCaption;
    }
    std::string F(const std::string& name) const { return dir_.file(name); }

    test::TempDir dir_;
    std::string qns_ = "s.QNS";
    test::RecordingUserInterface ui_;
};

TEST_F(SeeingCorrectionDialog, ChosenFileFillsTheTableAndSetsTheMaximum) {
    const Executed done = ExecuteMenuLine(2, 7, [this](QWidget* w) {
        auto* d = static_cast<TFctCorrSeeing*>(w);
        EXPECT_EQ(d->EmaxS->text().toStdString(), "1000.");
        EXPECT_EQ(d->LabelSeeingMax->text().toStdString(), "Waiting for input QNS file name");
        EXPECT_EQ(d->Fields.phaseName, F("Phas_prb.QN2"));
        EXPECT_TRUE(d->CheckBoxInterp->isChecked());
        EXPECT_TRUE(d->RadioButtonSeeingDisplacement->isChecked());
        qns_ = "short.QNS";
        d->Button1->click();
        // One channel is found where the cube has three. The refusal leaves the table without
        // rows, though the name stays in Fields.
        ASSERT_EQ(ui_.boxes().size(), 1u);
        EXPECT_EQ(ui_.boxes()[0].line1, "The ASCII QNS file holds 1 channels, not 3");
        EXPECT_EQ(d->Fields.qnsName, F("short.QNS"));  // kept all the same
        EXPECT_EQ(d->StringGrid1->rowCount(), 0);
        qns_ = "s.QNS";
        d->Button1->click();
        ASSERT_EQ(d->StringGrid1->rowCount(), 3);
        // The table numbers channels from 0 while the label below counts from 1: row 1 reads "1"
        // here and is "chnl #2" there.
        EXPECT_EQ(d->StringGrid1->item(1, 0)->text().toStdString(), "1");
        EXPECT_EQ(d->StringGrid1->item(1, 1)->text().toStdString(), "   3.750");
        EXPECT_EQ(d->LabelSeeingMax->text().toStdString(), "Seeing max :    3.750 pixels at chnl #2");
        // Loading a file overwrites the default limit of 1000. with the maximum found, and this
        // becomes seeing_max in the statement.
        EXPECT_EQ(d->EmaxS->text().toStdString(), "   3.750");
        d->ButtonFileIn->click();
        d->ButtonFileOut->click();
        d->RadioButtonSeeing->setChecked(true);
        d->CheckBoxInterp->setChecked(false);
        // The picture is saved just when the variable is set, so an ordinary run writes none.
        if (const char* shots = std::getenv("QNW_SCREENSHOT_DIR"))
            d->grab().save(QString::fromStdString(std::string(shots) + "/TFctCorrSeeing.png"));
    });
    EXPECT_EQ(done.caption, "C08 QNw seeing correction");
    EXPECT_EQ(done.result, 0);
    // oper=1 comes from RadioButtonSeeing, and interp=1 is expected with CheckBoxInterp cleared,
    // so the number is not simply the checked state. The blanks after 3.75 are part of the
    // comparison.
    EXPECT_EQ(done.statement, "CORRECT_SEEING fin=" + F("in.QN3") + " fout=" + F("out.qn3") + " fseeing=" +
                                  F("s.QNS") + " ph_prb=" + F("Phas_prb.QN2") +
                                  " oper=1 seeing_max=3.75          interp=1 ;");
}

}  // namespace
}  // namespace qnw
