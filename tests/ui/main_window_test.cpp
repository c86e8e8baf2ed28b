#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "common/error_box.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "common/session.h"
#include "common/user_interface.h"
#include "nucleus/clock.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/monitor_tick.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_log.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_table.h"
#include "nucleus/task_threads.h"
#include "nucleus/termination_signals.h"
#include "nucleus/ui/application.h"
#include "nucleus/ui/main_window.h"
#include "nucleus/ui/qt_task_view.h"
#include "nucleus/ui/abort_request.h"
#include "nucleus/ui/runtime_error_window.h"
#include "nucleus/ui/small_dialogs.h"
#include "nucleus/parameters_dialog_model.h"
#include "nucleus/ui/parameters_dialog.h"
#include "nucleus/ui/splash.h"
#include "nucleus/ui/start_dialog.h"
#include "nucleus/ui/task_info_window.h"
#include "nucleus/ui/task_manager.h"
#include "tests/support/gated_clock.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

class QuietUi : public UserInterface {
public:
    void GeneralErrorBox(const std::string& line1, const std::string&, const std::string&) override {
        boxes.push_back(line1);
    }
    void OneLineWarning(const std::string& t) override { warnings.push_back(t); }
    bool OpenDocument(const std::string&) override { return true; }
    std::vector<std::string> warnings;
    std::vector<std::string> boxes;
};

class WorkbenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ParameterSet set;
        set.workingDirectory = dir.path().string();
        set.parameterFileName = dir.file("obs.QNP");
        set.historyFileName = dir.file("obs.QNL");
        SetCurrentParameters(set);
        SetCommandLineBatch(false);
        ResetTaskTable();
        ClearFunctionDialogs();
        SetUserInterface(&ui);
        bench = std::make_unique<Workbench>("");
        bench->endProcess = [this](int code) { ended = code; };
        bench->View().confirmAbort = [](int, const std::string&, const std::string&) {
            return true;
        };
    }
    void TearDown() override {
        // Every task thread ends before the clock, the windows and the table it uses go;
        // an aborted run still finishes its current sleep.
        clock.Open(true);
        for (int i = 0; i < 400 && !RunningOrSuspendedSlots().empty(); ++i) {
            for (int s : RunningOrSuspendedSlots()) RequestAbort(s);
            Tick();
        }
        WaitForTaskThreads();
        bench.reset();
        SetClock(nullptr);
        SetUserInterface(nullptr);
        ResetTaskTable();
        SetCurrentParameters(ParameterSet());
    }
    void Tick() {
        RefreshTasks();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QCoreApplication::processEvents();
    }
    // Ticks until the row's status reads `status` (bounded; no timing is asserted).
    bool TickUntil(int slot, const QString& status, int maxTicks = 2000) {
        for (int i = 0; i < maxTicks; ++i) {
            Tick();
            if (bench->Manager().RowOf(slot).Status->text() == status) return true;
        }
        return false;
    }
    void ExecuteMenuLine(int tab, int item) {
        TBase& main = bench->Main();
        main.PageControl1->setCurrentIndex(tab);
        main.ListBoxMenu[tab]->setCurrentRow(item);
        main.ButtonExec->click();
    }

    test::TempDir dir;
    // Installed by the tests that run tasks; open (instant sleeps) unless a test holds
    // its task running.
    test::GatedClock clock;
    QuietUi ui;
    std::unique_ptr<Workbench> bench;
    int ended = -1;
};

TEST_F(WorkbenchTest, MainWindowHasEightTabsAnd58CodedLines) {
    TBase& main = bench->Main();
    ASSERT_EQ(main.PageControl1->count(), 8);
    const QStringList tabs = {"General", "2D/3D operations", "Tarvel", "Profiles",
                              "IPCS", "Tiger", "Pytheas", "Miscell."};
    int lines = 0;
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(main.PageControl1->tabText(t), tabs[t]);
        QListWidget* list = main.ListBoxMenu[t];
        for (int i = 0; i < list->count(); ++i) {
            const QString code = QString("%1%2").arg(QChar('A' + t)).arg(i + 1, 2, 10, QChar('0'));
            EXPECT_TRUE(list->item(i)->text().startsWith(code + "  ")) << list->item(i)->text().toStdString();
            ++lines;
        }
    }
    EXPECT_EQ(lines, 58);
    EXPECT_EQ(main.ButtonExec->text(), "E&xecute a function");
    EXPECT_EQ(main.ButtonQuit->text(), "&Quit the program");
    EXPECT_TRUE(main.RichEditRunLog->toPlainText().startsWith(
        "This log book is presently empty because you just begin this session."));
}

// Under the splash every form is made once in the start-up order: other layers get the
// names this one does not make, the bar ends full.
TEST_F(WorkbenchTest, FormsAreMadeInTheStartUpOrderUnderTheSplash) {
    bench.reset();
    TSplashForm splash;
    std::vector<std::string> others;
    std::vector<int> progressSeen;
    QObject::connect(splash.ProgressBar1, &QProgressBar::valueChanged,
                     [&](int v) { progressSeen.push_back(v); });
    int barAtSum = -1;
    bench = std::make_unique<Workbench>("", &splash, [&](const std::string& form) {
        others.push_back(form);
        if (form == "TFctSum") barAtSum = splash.ProgressBar1->value();  // the 27th form
    });
    bench->endProcess = [this](int code) { ended = code; };
    ASSERT_FALSE(others.empty());
    EXPECT_EQ(others.front(), "TDetailProfil");
    EXPECT_EQ(others.back(), "TTestProfile");
    for (const char* own : {"TBase", "TTaskManager", "TDebut", "TPar", "TFctNotReady"})
        EXPECT_EQ(std::count(others.begin(), others.end(), own), 0) << own;
    EXPECT_EQ(std::count(others.begin(), others.end(), "TFctSum"), 1);
    EXPECT_EQ(barAtSum, 20);
    EXPECT_EQ(progressSeen, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 95, 100}));
}

TEST_F(WorkbenchTest, ExecuteWithoutSelectionStartsNothing) {
    bench->StartSession();
    bench->Main().PageControl1->setCurrentIndex(7);
    bench->Main().ListBoxMenu[7]->clearSelection();
    bench->Main().ButtonExec->click();
    EXPECT_TRUE(RunningOrSuspendedSlots().empty());
    EXPECT_TRUE(ui.warnings.empty());
    ExecuteMenuLine(2, 0);  // C01: its dialog comes in a later step
    EXPECT_EQ(ui.warnings.size(), 1u);
    EXPECT_TRUE(RunningOrSuspendedSlots().empty());
}

TEST_F(WorkbenchTest, H01FromTheMenuRunsToItsEndAndItsRowShowsDone) {
    clock.Open(true);
    SetClock(&clock);
    bench->StartSession();
    ExecuteMenuLine(7, 0);
    ASSERT_TRUE(TickUntil(0, "terminated"));
    const auto& row = bench->Manager().RowOf(0);
    EXPECT_EQ(row.Name->text(), "Dummy operation");
    EXPECT_EQ(row.Pourcent->text(), "100 %");
    EXPECT_TRUE(row.Param->isEnabled());
    EXPECT_FALSE(row.Suspend->isEnabled());
    EXPECT_FALSE(row.Abort->isEnabled());
}

TEST_F(WorkbenchTest, SuspendResumeAndAbortActOnTheRunningTask) {
    SetClock(&clock);  // closed: the task waits in its first sleep
    bench->StartSession();
    ExecuteMenuLine(7, 0);
    ASSERT_TRUE(TickUntil(0, "   running  "));
    const auto& row = bench->Manager().RowOf(0);
    ASSERT_TRUE(row.Suspend->isEnabled());
    row.Suspend->click();
    ASSERT_TRUE(TickUntil(0, "suspended"));
    EXPECT_EQ(TaskSlot(0).State.load(), kTaskSuspended);
    EXPECT_TRUE(row.Resume->isEnabled());
    EXPECT_FALSE(row.Suspend->isEnabled());
    row.Resume->click();
    ASSERT_TRUE(TickUntil(0, "   running  "));
    // The manager's buttons book their lines as the Infos window's do.
    const std::string log = test::ReadAll(dir.file("obs.QNL")) + PendingLogText();
    EXPECT_NE(log.find(" Suspended"), std::string::npos) << log;
    EXPECT_NE(log.find(" Resumed"), std::string::npos) << log;
    row.Abort->click();
    ASSERT_TRUE(TickUntil(0, "      idle"));
    EXPECT_EQ(TaskSlot(0).State.load(), kTaskFree);
    EXPECT_FALSE(row.Param->isEnabled());
}

// The names of what a folder holds, for the tests that must find it unchanged.
std::vector<std::string> Listing(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Escape and the close box end the start dialog as its Abort does: the program ends
// before any session, writing nothing, neither in the last working folder nor in the
// folder it was started from.
TEST_F(WorkbenchTest, EscapeAndTheCloseBoxOfTheStartDialogEndTheProgramWritingNothing) {
    std::error_code ec;
    std::filesystem::path before = std::filesystem::current_path(ec);
    if (ec) before = std::filesystem::temp_directory_path();
    const std::vector<std::string> working = Listing(dir.path());
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        test::TempDir startedIn;
        std::filesystem::current_path(startedIn.path());
        bench->Main().setWindowTitle("");
        QTimer::singleShot(0, [&] {
            TDebut& start = bench->Start();
            if (way == 0) QTest::keyClick(&start, Qt::Key_Escape);
            if (way == 1) start.close();
            if (way == 2) start.BitBtn3->click();  // Abort
        });
        EXPECT_FALSE(bench->StartSequence());
        EXPECT_EQ(bench->ExitCode(), 0);
        EXPECT_EQ(bench->Main().windowTitle(), "");  // no session began
        EXPECT_TRUE(std::filesystem::is_empty(startedIn.path()));
        EXPECT_EQ(Listing(dir.path()), working);
        std::filesystem::current_path(before, ec);
    }
}

// SIGTERM, SIGINT or SIGHUP while the start dialog is up ends the program as the dialog's
// Abort does: no session began, so nothing is logged or written and no box waits for an
// answer (the history may be named by an earlier pass, or not yet at all).
TEST_F(WorkbenchTest, ASignalDuringTheStartDialogWritesNothingAndShowsNoBox) {
    const std::vector<std::string> working = Listing(dir.path());
    const std::size_t pending = PendingLogLength();
    for (const bool historyNamed : {true, false}) {
        SCOPED_TRACE(historyNamed);
        if (!historyNamed) ModifyCurrentParameters([](ParameterSet& set) { set.historyFileName.clear(); });
        QTimer::singleShot(0, [&] {
            EndSessionForSignal(SIGTERM);
            bench->Start().BitBtn3->click();
        });
        EXPECT_FALSE(bench->StartSequence());
        EXPECT_EQ(ui.boxes, std::vector<std::string>{});
        EXPECT_EQ(Listing(dir.path()), working);
        EXPECT_EQ(PendingLogLength(), pending);
    }
}

class SaveAsPrompts : public ParametersDialogPrompts {
public:
    std::string chosen;
    std::optional<std::string> ChooseParameterFileToSave(const FileDialogState&) override { return chosen; }
    void RefuseOtherDirectory() override {}
    bool ConfirmNewParameterFile() override { return true; }
    bool ReturnToChangedParameters() override { return false; }
};

// A01 saved under a new name in the same folder: the session goes on under that name, in
// the main window's caption and in the session log's first line.
TEST_F(WorkbenchTest, SaveAsANewNameRenamesTheCaptionAndTheLogHeader) {
    ASSERT_EQ(WriteParameterFile(CurrentParameters(), kWriteParametersOnly), 0);
    bench->StartSession();
    EXPECT_EQ(bench->Main().windowTitle(), "QNwT1 [obs]");
    SaveAsPrompts prompts;
    prompts.chosen = dir.file("night2.QNP");
    TPar& par = bench->Parameters();
    par.setPrompts(&prompts);
    QTimer::singleShot(0, [&] {
        par.Bupdate->click();
        par.BOK->click();
    });
    ExecuteMenuLine(0, 0);  // A01
    par.setPrompts(nullptr);
    EXPECT_EQ(CurrentParameters().parameterFileName, dir.file("night2.QNP"));
    EXPECT_EQ(bench->Main().windowTitle(), "QNwT1 [night2]");
    const std::string log = test::ReadAll(SessionLogPath());
    EXPECT_EQ(log.substr(0, log.find('\n')), SessionLogHeader(dir.file("night2.QNP")));
}

TEST_F(WorkbenchTest, QuitWithoutTasksAsksNothingAndEnds) {
    bench->StartSession();
    bench->Main().ButtonQuit->click();
    EXPECT_EQ(ended, 0);
}

// Quit with one running and one suspended task: the confirmation, then both slots'
// " Aborting exit..." lines and the session end reach the history during the last
// ticks, and no session, book or information file is left behind.
TEST_F(WorkbenchTest, QuitWithTasksConfirmsLogsTheirAbortAndCleansUp) {
    SetClock(&clock);  // closed: the task waits in its first sleep
    bench->StartSession();  // starts the session log
    ExecuteMenuLine(7, 0);
    ExecuteMenuLine(7, 0);
    ASSERT_TRUE(TickUntil(0, "   running  "));
    ASSERT_TRUE(TickUntil(1, "   running  "));
    bench->Manager().RowOf(1).Suspend->click();
    ASSERT_TRUE(TickUntil(1, "suspended"));
    ASSERT_EQ(RunningOrSuspendedSlots().size(), 2u);

    // Cancel first: nothing happens.
    QString question;
    QTimer::singleShot(0, [&] {
        TQuit& quit = bench->QuitDialog();
        for (QLabel* l : quit.findChildren<QLabel*>()) question += l->text() + "|";
        quit.BitBtn2->click();
    });
    bench->Main().ButtonQuit->click();
    EXPECT_EQ(question, "DADEVu warning|You requested to quit but some tasks are still running !|");
    EXPECT_EQ(ended, -1);
    EXPECT_TRUE(std::filesystem::exists(SessionLogPath()));

    QTimer::singleShot(0, [&] { bench->QuitDialog().BitBtn1->click(); });
    bench->Main().ButtonQuit->click();
    EXPECT_EQ(ended, 0);
    const std::string history = test::ReadAll(dir.file("obs.QNL"));
    int aborting = 0;
    for (std::size_t at = history.find(" Aborting exit..."); at != std::string::npos;
         at = history.find(" Aborting exit...", at + 1)) {
        const std::size_t lineStart = history.rfind('\n', at) + 1;
        EXPECT_EQ(history.compare(lineStart, 2, "!!"), 0) << history.substr(lineStart, at - lineStart);
        ++aborting;
    }
    EXPECT_EQ(aborting, 2) << history;
    EXPECT_NE(history.find("Session terminated"), std::string::npos) << history;
    EXPECT_FALSE(std::filesystem::exists(SessionLogPath()));
    for (int slot = 0; slot < kTaskSlotCount; ++slot) {
        EXPECT_FALSE(std::filesystem::exists(TaskBookPath(slot))) << slot;
        EXPECT_FALSE(std::filesystem::exists(TaskInfoPath(slot))) << slot;
    }
}

TEST_F(WorkbenchTest, TaskManagerCannotBeClosedOnlyHidden) {
    bench->StartSession();
    TTaskManager& m = bench->Manager();
    EXPECT_TRUE(m.isVisible());
    m.close();
    EXPECT_TRUE(m.isVisible());
    m.ButtonTaskHide->click();
    EXPECT_FALSE(m.isVisible());
    EXPECT_EQ(bench->Main().ButtonTaskFront->text(), "Show task manager window");
    EXPECT_FALSE(bench->Main().ButtonTaskHide->isVisible());
    bench->Main().ButtonTaskFront->click();
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(bench->Main().ButtonTaskFront->text(), "Bring task manager to front");
    EXPECT_FALSE(m.BitBtnStopQNB->isVisible());
}

TEST_F(WorkbenchTest, CommandLineBatchSaysWhatItExecutes) {
    ASSERT_EQ(WriteParameterFile(CurrentParameters(), kWriteParametersOnly), 0);
    const std::filesystem::path startedIn = std::filesystem::current_path();
    bench = std::make_unique<Workbench>(dir.path().string() + " obs.QNP run.QNM");
    bench->endProcess = [this](int code) { ended = code; };
    const bool started = bench->StartSequence();
    TTaskManager& m = bench->Manager();
    const QString label = m.LabelQNB2->text();
    const bool shown = m.LabelQNB2->isVisible() && m.LabelQNB->isVisible();
    // The batch enters its working directory and arms its replay: undone for the tests after.
    SetFirstTickAction(nullptr);
    SetBatchErrorLogHook(nullptr);
    SetParameterFileWriter(nullptr);
    SetCommandLineBatch(false);
    ResetCommandLineBatch();
    std::filesystem::current_path(startedIn);
    ASSERT_TRUE(started);
    EXPECT_EQ(label.toStdString(), " Executing : " + dir.path().string() + "   obs.QNP    run.QNM");
    EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace qnw
