// Pictures of the workbench's windows for a human to look at after a change: every function
// dialog as its menu line opens it, the main windows, and a few dialogs in the middle of
// their work. Run by scripts/screenshots.sh, which names the folder the pictures go to
// (QNW_SCREENSHOT_DIR); under a real display server the fonts are the users' ones.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QWidget>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "common/session.h"
#include "common/ui/widget_helpers.h"
#include "common/user_interface.h"
#include "fabryperot/ui/tune_dialog.h"
#include "instruments/ui/instrument_functions.h"
#include "instruments/ui/qna_table_dialogs.h"
#include "nucleus/clock.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/menu_table.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_table.h"
#include "nucleus/task_threads.h"
#include "nucleus/ui/abort_request.h"
#include "nucleus/ui/application.h"
#include "nucleus/ui/main_window.h"
#include "nucleus/ui/qt_task_view.h"
#include "nucleus/ui/runtime_error_window.h"
#include "nucleus/ui/task_info_window.h"
#include "nucleus/ui/task_manager.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/photon_observation.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// The path carries no final slash, so callers join names with "/". It is not empty while tests
// run, because main stops first when the variable is unset.
QString OutputDir() { return qEnvironmentVariable("QNW_SCREENSHOT_DIR"); }

class MenuDialogs : public test::DialogTest {};

// Every function dialog as the menu opens it and the workbench sizes it.
TEST_F(MenuDialogs, EveryMenuLine) {
    const QString out = OutputDir();
    const QString workDir = QDir::tempPath() + "/qnw_dialog_shots";
    QDir().mkpath(workDir);
    ParameterSet set;
    set.workingDirectory = workDir.toStdString();
    MakeDialogs(set);
    // The catalogues are put beside the programs, this one included.
    const std::string programDir = ProgramDirectory();
    SetProgramDirectory(QCoreApplication::applicationDirPath().toStdString());
    for (int tab = 0; tab < kMenuTabCount; ++tab) {
        const auto& lines = MenuTabLines(tab);
        for (int item = 0; item < static_cast<int>(lines.size()); ++item) {
            // Each picture is named after the code of its menu line, so the next run overwrites it
            // as long as the code stays the same.
            const QString name = out + "/" + QString::fromStdString(lines[item].code) + ".png";
            // Armed before OpenMenuLine, because the watcher acts from a timer while the dialog's
            // modal loop is running. With no name given it takes the first modal window, and
            // closing that window lets OpenMenuLine return.
            QPointer<QTimer> watcher = test::WhenModal(nullptr, [name](QWidget* dialog) {
                FitWindowToScreen(dialog);  // as the workbench does at every showing
                // The new size reaches the layouts and child widgets through queued events, so
                // several rounds run before the picture is taken.
                for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
                dialog->grab().save(name);
                dialog->close();
            });
            OpenMenuLine(tab, item);
            // The pointer is null once the timer has been deleted. A watcher still waiting here,
            // because the line opened no modal window, would act on the next line's dialog and
            // save it under this line's name. A second deleteLater on a timer already due for
            // deletion does no harm.
            if (watcher) watcher->deleteLater();
            // A line may also leave a window open that is not modal; it is closed here so that it
            // does not stay up through the following lines.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible()) top->close();
        }
    }
    // The program directory is shared by the whole process, so the value read before the loop is
    // put back for the tests that follow.
    SetProgramDirectory(programDir);
}

// Answers every message at once without a window, so that no box waits for a person during the
// run. OpenDocument reports success though it opens nothing.
class QuietUi : public UserInterface {
public:
    void GeneralErrorBox(const std::string&, const std::string&, const std::string&) override {}
    void OneLineWarning(const std::string&) override {}
    bool OpenDocument(const std::string&) override { return true; }
};

// The main window with a running task, the task manager, and the windows a task shows.
TEST(Workbench, MainWindows) {
    const QString out = OutputDir();
    test::TempDir dir;
    ParameterSet set;
    set.workingDirectory = dir.path().string();
    set.parameterFileName = dir.file("obs.QNP");
    set.historyFileName = dir.file("obs.QNL");
    SetCurrentParameters(set);
    SetCommandLineBatch(false);
    // The task table and the dialog registry outlive a test, so whatever an earlier one left is
    // cleared before the workbench is built.
    ResetTaskTable();
    ClearFunctionDialogs();
    QuietUi ui;
    // Only the address of this local object is handed over, so it must be taken back before the
    // function ends, and after the workbench is gone.
    SetUserInterface(&ui);
    auto bench = std::make_unique<Workbench>("");
    // The workbench's way of ending the process is replaced by nothing, so that the test program
    // survives it; the next line agrees to any abort without asking.
    bench->endProcess = [](int) {};
    bench->View().confirmAbort = [](int, const std::string&, const std::string&) { return true; };
    // The wall clock: H01 takes its twenty seconds, so its row shows a running task.
    SetClock(nullptr);
    bench->Main().show();
    bench->StartSession();
    TBase& main = bench->Main();
    // Tabs and rows count from 0: tab 7, row 0 is H01, just as E01 is tab 4, row 0. Both must be
    // selected before ButtonExec is clicked.
    main.PageControl1->setCurrentIndex(7);
    main.ListBoxMenu[7]->setCurrentRow(0);
    main.ButtonExec->click();
    main.PageControl1->setCurrentIndex(1);
    // Three refreshes, each followed by 100 pauses of 10 ms, take at least three seconds, well
    // within the task's twenty, so it is still running when the pictures are taken. Events are
    // handled between the short pauses to keep the windows up to date.
    for (int i = 0; i < 3; ++i) {
        RefreshTasks();
        for (int j = 0; j < 100; ++j) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // grab renders the widget itself instead of copying the screen, so a window lying over it does
    // not spoil the picture, and the task manager needs no show() here.
    main.grab().save(out + "/main_window.png");
    bench->Manager().grab().save(out + "/task_manager.png");
    TInfos& infos = bench->Infos();
    infos.Fill(0);
    infos.show();
    QCoreApplication::processEvents();
    infos.grab().save(out + "/task_info.png");
    infos.hide();
    TRuntimeError& error = bench->RuntimeError();
    // The error is made up for the picture; no task has failed.
    error.ShowError(0, "Impossible to open the input file", dir.file("cube.QN3"),
                    "Check its name and directory", main.pos());
    QCoreApplication::processEvents();
    error.grab().save(out + "/runtime_error.png");
    error.hide();
    TAbortRequest& abort = bench->AbortRequest();
    // The labels are filled by hand because no abort has been requested yet. show() does not
    // block, so the test goes on to the picture and hides the window itself.
    abort.LabelAbort1->setText("Task #01     Command #0001");
    abort.LabelAbort2->setText("Dummy operation");
    abort.show();
    QCoreApplication::processEvents();
    abort.grab().save(out + "/abort_request.png");
    abort.hide();

    // The running task goes before the windows it uses.
    for (int i = 0; i < 400 && !RunningOrSuspendedSlots().empty(); ++i) {
        for (int s : RunningOrSuspendedSlots()) RequestAbort(s);
        RefreshTasks();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The threads must have ended before the workbench is destroyed and the task table is reset,
    // as a running task uses both.
    WaitForTaskThreads();
    bench.reset();
    SetUserInterface(nullptr);
    ResetTaskTable();
    SetCurrentParameters(ParameterSet());
}

class Dialogs : public test::DialogTest {
protected:
    // Google Test builds a new fixture for every test, so each one gets its own folder, which is
    // still there during TearDown.
    test::TempDir dir_;
};

// E01's acquisition-log dialog scanned, its channel table, and its box and cycle dialogs.
TEST_F(Dialogs, QnaTable) {
    const QString out = OutputDir();
    test::PhotonObservationPlan plan;
    plan.lx = plan.ly = 8;
    plan.channels = 3;
    plan.cycles = 2;
    plan.framesPerFile = 2;
    plan.missingFiles = {{2, 1}};
    const test::PhotonObservation obs = test::GeneratePhotonObservation(dir_.path().string(), plan);
    ASSERT_TRUE(RegisterInstrumentFunctions());
    ParameterSet set;
    set.workingDirectory = dir_.path().string();
    MakeDialogs(set);
    // Answers in place of the file windows: the QNT one gets the generated log, any other gets no
    // file.
    SetSharedFileDialogHook([&obs](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        if (which != SharedFileDialog::OpenDialogQNT) return std::nullopt;
        return obs.logPath;
    });
    // Stands in for the TFctQNA2 dialog: it shows no window, leaves a statement in the command
    // buffer and sets the result to 0, so nothing waits for a person once the first dialog
    // returns.
    RegisterFunctionDialog("TFctQNA2", [](int) {
        TaskWide().SetCommandBuffer("INTEGR_QNA ;");
        TaskWide().DialogResult = 0;
    });
    // The cast relies on the first modal window being the TFctQNA1 that OpenMenuLine(4, 0) opens
    // below. The whole sequence runs inside that dialog's modal loop.
    test::WhenShown([&out](QWidget* w) {
        auto* d = static_cast<TFctQNA1*>(w);
        d->ButtonFileIn->click();
        d->BitBtnScan->click();
        d->grab().save(out + "/e01_qna1_scanned.png");
        d->BitBtnChoose->click();
        d->grab().save(out + "/e01_qna1_table.png");
        // Armed before the signal below, whose handler does not return until the box dialog is
        // closed. The name is needed here: without it the watcher could act on the dialog already
        // open.
        test::WhenModal("TFctQNA4", [&out](QWidget* q) {
            q->grab().save(out + "/e01_qna4.png");
            test::Click(q, "BitBtn2");
        });
        // Emitted directly in place of a mouse click, with the row first: row 2, column 1.
        emit d->StringGridChannels->cellClicked(2, 1);
        test::WhenModal("TFctQNA3", [&out](QWidget* q) {
            q->grab().save(out + "/e01_qna3.png");
            test::Click(q, "BitBtnNo");
        });
        d->ButtonSelectCycle->click();
        d->BitBtnReturn->click();
    });
    OpenMenuLine(4, 0);
    RegisterFunctionDialog("TFctQNA2", nullptr);
}

// H04 with its first file chosen and its bounds typed.
TEST_F(Dialogs, Tune) {
    const QString out = OutputDir();
    ParameterSet set;
    set.lx = 64;
    set.ly = 32;
    set.workingDirectory = dir_.path().string();
    MakeDialogs(set);
    // Works as a queue: the first request gets this path, and any later one gets no file.
    std::vector<std::string> answers = {dir_.file("PREF0101.QNA")};
    SetSharedFileDialogHook([&answers](SharedFileDialog, const std::string&) -> std::optional<std::string> {
        if (answers.empty()) return std::nullopt;
        const std::string next = answers.front();
        answers.erase(answers.begin());
        return next;
    });
    test::WriteAll(dir_.file("PREF0102.QNA"), "x");
    // This is the instance MakeDialogs built. It is shown without a modal loop, so the test can
    // fill it in directly, with no watcher.
    auto& d = Made<TFctTune>();
    d.ButtonFile[0]->click();
    d.EditH[0]->setText("120");
    d.EditH[1]->setText("140");
    d.EditH[2]->setText("1");
    d.EditH[3]->setText("256");
    d.show();
    QCoreApplication::processEvents();
    d.grab().save(out + "/tune_dialog.png");
    d.hide();
}

}  // namespace
}  // namespace qnw

// Exits with 2 when no folder is named, which differs from the 1 that RUN_ALL_TESTS returns for
// failed tests.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QNW_SCREENSHOT_DIR")) {
        std::fprintf(stderr, "QNW_SCREENSHOT_DIR must name the folder the pictures go to\n");
        return 2;
    }
    // Saving a picture does not create folders, so the whole path is made first.
    QDir().mkpath(qEnvironmentVariable("QNW_SCREENSHOT_DIR"));
    // Falls back to drawing in memory only when neither a platform nor a display is set. It must
    // come before QApplication, which picks its platform plugin while it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
