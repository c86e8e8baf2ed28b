// F01 offscreen: the first showing, the geometry panel, a refused field, the statement
// Execute leaves, the settings file read back at the next showing, and the statement
// run on a synthetic lens array.
#include <algorithm>
#include <optional>
#include <string>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "instruments/ui/tiger_positions_dialog.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_body.h"
#include "nucleus/task_data_files.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/lens_array_images.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::Click;
using test::WhenShown;

using TigerDialog = test::DialogTest;

constexpr int kTabF = 5;

TEST_F(TigerDialog, ExecutesToItsStatementAndFindsTheLensArray) {
    test::NucleusEnv env;
    const std::string dir = env.dir_.path().string();
    ParameterSet set = CurrentParameters();
    set.lx = 256, set.ly = 192, set.lz = 1;
    MakeDialogs(set);
    const test::LensArrayImage im = test::MakeLensArrayImage();
    test::WriteImageFile(env.dir_.file("cont.QN2"), im.lx, im.ly, im.values);
    SetSharedFileDialogHook([&](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        if (which == SharedFileDialog::OpenDialogData2D) return env.dir_.file("cont.QN2");
        if (which == SharedFileDialog::SaveDialogTxt) return env.dir_.file("lenses.txt");
        return std::nullopt;
    });

    test::RecordingUserInterface ui;
    std::string refusal;
    const Executed run = ExecuteMenuLine(kTabF, 0, [&](QWidget* w) {
        auto* d = static_cast<TFctTigre*>(w);
        // A first showing: empty edits, "1" in both centres, the geometry off, the
        // default outputs of the working directory.
        EXPECT_EQ(d->EditSeuil->text(), "");
        EXPECT_EQ(d->EditLong->text(), "");
        EXPECT_EQ(d->EditX->text(), "1");
        EXPECT_EQ(d->EditY->text(), "1");
        EXPECT_FALSE(d->CheckBoxGeo->isChecked());
        EXPECT_FALSE(d->PanelGeo->isVisible());
        EXPECT_FALSE(d->ImageGeo->isVisible());
        EXPECT_EQ(d->Efcont->text(), "");
        EXPECT_EQ(d->Efpos->text().toStdString(), ShownPath(dir + "/TIGER_pos.TXT"));
        EXPECT_EQ(d->Efelimin->text().toStdString(), ShownPath(dir + "/TIGER_eliminated.QN2"));

        d->ButtonFileIn->click();
        d->Button1->click();
        d->EditSeuil->setText("50");
        d->EditLong->setText("20");
        d->EditWidth->setText("5");
        d->EditLmini->setText("10");
        d->EditWmini->setText("1");
        d->CheckBoxGeo->setChecked(true);
        EXPECT_TRUE(d->PanelGeo->isVisible());
        EXPECT_TRUE(d->ImageGeo->isVisible());
        // The window made room for the panel: nothing of it is squeezed.
        EXPECT_GE(d->ImageGeo->height(), d->ImageGeo->sizeHint().height());
        EXPECT_GE(d->Memo1->height(), d->Memo1->sizeHint().height());
        EXPECT_EQ(d->ComboBoxLens->currentText(), "hexagonal");
        d->EditX->setText("121");
        d->EditY->setText("97.25");
        d->EditDxH->setText("24");
        d->EditDyH->setText("0.5");
        d->EditDxV->setText("8");
        Click(w, "ButtonExec");  // DY2 still empty
        for (const auto& box : ui.boxes()) refusal += box.line1 + "|" + box.line2 + "|";
        EXPECT_TRUE(d->isVisible());
        d->EditDyV->setText("6");
        const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
        QCoreApplication::processEvents();
        if (!shots.isEmpty()) d->grab().save(shots + "/f01_tiger_positions.png");
    });
    EXPECT_EQ(refusal, "Error in DY2 input field|(must be positive non zero)|");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.caption, "F01 QNw TIGER spectra extraction");
    const std::string expected =
        "TIGER_POS fcont=" + dir + "/cont.QN2 fverif=" + dir + "/TIGER_extracted.QN2 fpos=" + dir +
        "/lenses.txt fverif2=" + dir + "/TIGER_selected.QN2 felimin=" + dir +
        "/TIGER_eliminated.QN2 threshold=50            length=20 width=5 lmini=10 wmini=1 "
        "yc=97.250 xc=121.000 dxh=24.000 dyh=0.500 dxv=8.000 dyv=6.000 mode=0 geo=1 ;";
    // The keys the other runs of the lens array use, but for the threshold's padding.
    EXPECT_NE(expected.find(test::LensArrayExtractionKeys(im).substr(std::string(" threshold=50").size())),
              std::string::npos);
    EXPECT_EQ(run.statement, expected);

    // The next showing starts from the settings file Execute wrote.
    WhenShown([&](QWidget* w) {
        auto* d = static_cast<TFctTigre*>(w);
        EXPECT_EQ(d->EditSeuil->text(), "50           ");
        EXPECT_EQ(d->EditWidth->text(), "5");
        EXPECT_EQ(d->EditY->text(), "97.25");
        EXPECT_EQ(d->EditDxV->text(), "8.00");
        EXPECT_TRUE(d->CheckBoxGeo->isChecked());
        EXPECT_TRUE(d->PanelGeo->isVisible());
        EXPECT_EQ(d->Efcont->text().toStdString(), ShownPath(dir + "/cont.QN2"));
        EXPECT_EQ(d->Efpos->text().toStdString(), ShownPath(dir + "/lenses.txt"));
        Click(w, "ButtonAbort");
    });
    EXPECT_EQ(OpenMenuLine(kTabF, 0), 1);

    // The statement, run as the workbench runs it, finds every lens once.
    RegisterTaskBody("TIGER_POS", RunTigerPos);
    TaskRunPtr task = env.Attach(0, run.statement);
    ASSERT_EQ(ParseTaskStatement(*task), 0);
    EXPECT_EQ(RunTaskStatement(*task), 0) << task->ErrorLines().ErrorMessage;
    EXPECT_EQ(CloseRunFiles(*task), 0);
    EXPECT_EQ(test::ReadAll(env.dir_.file("lenses.txt")), test::LensArrayPositions(im));
}

}  // namespace
}  // namespace qnw
