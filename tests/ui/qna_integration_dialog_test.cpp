// E01 offscreen from end to end: the acquisition-log window scans a generated observation
// and writes its channel file, the options window refuses what it must and composes the
// statement, and the statement runs to its correct end.
#include <optional>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "common/ui/widget_helpers.h"
#include "instruments/ui/qna_integration_dialog.h"
#include "instruments/ui/qna_table_dialogs.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/photon_observation.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::Click;
using test::WhenModal;
using test::WhenShown;

using QnaIntegrationDialog = test::DialogTest;

TEST_F(QnaIntegrationDialog, RunsFromTheLogWindowThroughTheOptionsToTheCorrectEnd) {
    test::NucleusEnv env;
    const std::string dir = env.dir_.path().string();
    test::PhotonObservationPlan plan;
    plan.lx = plan.ly = 8;
    plan.channels = 3;
    plan.framesPerFile = 20;
    const test::PhotonObservation obs = test::GeneratePhotonObservation(dir, plan);
    ParameterSet set = CurrentParameters();
    set.lx = 8, set.ly = 8, set.lz = 3;
    MakeDialogs(set);
    std::string output = dir + "/sum.QN2";
    SetSharedFileDialogHook([&](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        if (which == SharedFileDialog::OpenDialogQNT) return obs.logPath;
        if (which == SharedFileDialog::SaveDialogData3D) return output;
        return std::nullopt;
    });

    test::RecordingUserInterface ui;
    std::string caption, refusals;
    WhenShown([&](QWidget* w) {
        auto* table = static_cast<TFctQNA1*>(w);
        table->ButtonFileIn->click();
        table->BitBtnScan->click();
        table->BitBtnChoose->click();
        WhenModal("TFctQNA2", [&](QWidget* q) {
            auto* d = static_cast<TFctQNA2*>(q);
            caption = d->windowTitle().toStdString();
            EXPECT_EQ(d->Efi->text().toStdString(), ShownPath(obs.logPath));
            EXPECT_EQ(d->Eft->text().toStdString(), ShownPath(dir + "/qnw_temp_1.tmp"));
            EXPECT_EQ(d->Efo->text(), "");
            EXPECT_TRUE(d->CheckBoxTime->isChecked());
            EXPECT_TRUE(d->CheckBoxParasites->isChecked());
            EXPECT_EQ(d->EditP->text(), "5");
            EXPECT_TRUE(d->EditP->isVisible());
            EXPECT_FALSE(d->CheckBoxReman->isChecked());
            EXPECT_FALSE(d->ComboBoxReman->isVisible());

            Click(d, "ButtonExec");             // no output yet
            d->ButtonFileout->click();          // not a QN3
            for (const auto& box : ui.boxes()) refusals += box.line1 + "|" + box.line2 + "|";
            EXPECT_EQ(d->Efo->text(), "");
            output = dir + "/sum.qn3";
            d->ButtonFileout->click();
            EXPECT_EQ(d->Efo->text().toStdString(), ShownPath(output));
            d->CheckBoxReman->setChecked(true);
            EXPECT_TRUE(d->ComboBoxReman->isVisible());
            d->ComboBoxReman->setCurrentIndex(1);
            d->UpDownP->setValue(4);
            EXPECT_EQ(d->EditP->text(), "4");
            d->CheckBoxParasites->setChecked(false);
            EXPECT_FALSE(d->EditP->isVisible());
            d->CheckBoxParasites->setChecked(true);
            const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
            QCoreApplication::processEvents();
            if (!shots.isEmpty()) {
                FitWindowToScreen(d);  // as the workbench does at every showing
                QCoreApplication::processEvents();
                d->grab().save(shots + "/e01_qna2_options.png");
            }
            Click(d, "ButtonExec");
        });
        table->BitBtnContinue->click();
    });
    EXPECT_EQ(OpenMenuLine(4, 0), 0);
    EXPECT_EQ(caption, "E01 QNw integration of QNA files");
    EXPECT_EQ(refusals, "Input or output data file is not known||The data output file must have .QN3 extension|" +
                            ShownPath(dir + "/sum.QN2") + "|");
    const std::string statement = TaskWide().CommandBuffer();
    EXPECT_EQ(statement, "INTEGR_QNA fin=" + obs.logPath + " fout=" + output + " ftmp=" + dir +
                             "/qnw_temp_1.tmp norm=1 reman=1 rempix=1 parasit=1 sigma_parasit=4 ;");

    TaskRunPtr task = env.Attach(0, statement);
    ASSERT_EQ(ParseTaskStatement(*task), 0);
    EXPECT_EQ(RunTaskStatement(*task), 0) << task->ErrorLines().ErrorMessage << " / "
                                          << task->ErrorLines().ErrorFile;
    EXPECT_EQ(CloseRunFiles(*task), 0);
    EXPECT_NE(test::ReadAll(TaskBookPath(0)).find("Correct end"), std::string::npos);
}

}  // namespace
}  // namespace qnw
