/*
 * Drives the workbench's windows the way a user does, by clicking their buttons while real tasks
 * run on their own threads. Each test starts from reset task, runner and replay state, with a
 * temporary directory, a recording user interface and a gated clock that decides how far tasks
 * get. Nothing moves on the window side by itself: the tests tick, which refreshes the tasks and
 * pumps Qt events, until a row or window shows what is expected. Modal windows block the click
 * that opens them, so their part of a test is queued beforehand. Tasks and replay must end before
 * the workbench and clock go.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "common/error_box.h"
#include "common/parameter_set.h"
#include "common/session.h"
#include "common/text_utils.h"
#include "common/user_interface.h"
#include "nucleus/clock.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/macro_recorder.h"
#include "nucleus/macro_replay.h"
#include "nucleus/task_log.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_table.h"
#include "nucleus/task_threads.h"
#include "nucleus/ui/abort_request.h"
#include "nucleus/ui/application.h"
#include "nucleus/ui/macro_windows.h"
#include "nucleus/ui/main_window.h"
#include "nucleus/ui/qt_task_view.h"
#include "nucleus/ui/runtime_error_window.h"
#include "nucleus/ui/shared_file_dialogs.h"
#include "nucleus/ui/task_info_window.h"
#include "nucleus/ui/task_manager.h"
#include "tests/support/gated_clock.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::GatedClock;

// Stands in for the message boxes, which would otherwise wait for a user. Only the first line of
// an error is kept, so tests can compare no more than that.
class RecordingUi : public UserInterface {
public:
    void GeneralErrorBox(const std::string& l1, const std::string&, const std::string&) override {
        errors.push_back(l1);
    }
    void OneLineWarning(const std::string& t) override { warnings.push_back(t); }
    bool OpenDocument(const std::string&) override { return true; }
    std::vector<std::string> errors, warnings;
};

class TaskWindowsTest : public ::testing::Test {
protected:
    // Task table, runner, replay, current parameters, clock and user interface are shared by the
    // whole process, so each test sets them afresh. The lambdas installed here capture `this`;
    // TearDown has to unhook the file dialog one and destroy the workbench before the fixture
    // goes.
    void SetUp() override {
        ParameterSet set;
        set.workingDirectory = dir.path().string();
        set.parameterFileName = dir.file("obs.QNP");
        set.historyFileName = dir.file("obs.QNL");
        SetCurrentParameters(set);
        SetCommandLineBatch(false);
        ResetTaskTable();
        ResetTaskRunner();
        ResetMacroReplay();
        ClearFunctionDialogs();
        ClearPendingLog();
        SetUserInterface(&ui);
        SetClock(&clock);
        bench = std::make_unique<Workbench>("");
        bench->endProcess = [this](int code) { ended = code; };
        // Aborts are confirmed without a window by default. A test that wants the real question
        // sets this to null.
        bench->View().confirmAbort = [](int, const std::string&, const std::string&) {
            return true;
        };
        // Records each request and answers with `nextFile` as it stands at that moment, so a test
        // can change the answer between two clicks. While `nextFile` is empty, no file is chosen.
        SetSharedFileDialogHook([this](SharedFileDialog which, const std::string& d) {
            asked.push_back(which);
            askedDir = d;
            return nextFile;
        });
        bench->StartSession();
    }
    // The order matters. The clock is opened first so that tasks waiting on it can reach their
    // end, and the automatic confirmation is put back because a test may have removed it, which
    // would leave a modal question nobody answers. Only after replay and task threads have
    // finished are the workbench, the clock and the user interface taken away from under them.
    void TearDown() override {
        clock.Open(true);
        bench->View().confirmAbort = [](int, const std::string&, const std::string&) {
            return true;
        };
        while (RuntimeErrorSlot() >= 0) ContinueAfterError();
        // Aborts are requested again on every pass, since a task needs some ticks to end. The
        // limit of 400 passes, at least 2 seconds of sleeping, keeps a stuck task from looping
        // here forever.
        for (int i = 0; i < 400 && !RunningOrSuspendedSlots().empty(); ++i) {
            for (int s : RunningOrSuspendedSlots()) RequestAbort(s);
            Tick();
        }
        WaitForReplay();
        WaitForTaskThreads();
        SetSharedFileDialogHook(nullptr);
        bench.reset();
        SetClock(nullptr);
        SetUserInterface(nullptr);
        ResetTaskTable();
        ResetTaskRunner();
        ResetMacroReplay();
        SetCurrentParameters(ParameterSet());
    }
    // One turn of what the running application does by timer: refresh, then deliver events. The
    // short sleep gives the task threads time to run, and the second pass delivers what they
    // posted meanwhile.
    void Tick() {
        RefreshTasks();
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QCoreApplication::processEvents();
    }
    // Ticks before it tests, so the condition is never judged on a view that has not been
    // refreshed. With 2000 ticks of 5 ms each it gives up after 10 seconds or somewhat more.
    bool TickUntil(const std::function<bool()>& done, int maxTicks = 2000) {
        for (int i = 0; i < maxTicks; ++i) {
            Tick();
            if (done()) return true;
        }
        return false;
    }
    // The text is compared exactly, so the padding blanks in the expected statuses count.
    bool RowReads(int slot, const QString& status) {
        return TickUntil([&] { return bench->Manager().RowOf(slot).Status->text() == status; });
    }
    // Runs `inside` once the next modal window's loop is up.
    static void WhenModal(std::function<void()> inside) {
        // A zero timer fires as soon as an event loop runs, and the modal window's own loop is the
        // next one if nothing pumps events in between. Call it directly before the action that
        // opens the window, never before a Tick. `inside` must close the window, or the opening
        // call does not return.
        QTimer::singleShot(0, [inside = std::move(inside)] { inside(); });
    }
    // Goes through the main window's widgets rather than StartTask, so that what Execute decides
    // on the way, such as recording into a macro, is tested too. Page index 7 is the eighth page,
    // H.
    void StartH01() {
        TBase& main = bench->Main();
        main.PageControl1->setCurrentIndex(7);
        main.ListBoxMenu[7]->setCurrentRow(0);
        main.ButtonExec->click();
    }

    test::TempDir dir;
    RecordingUi ui;
    GatedClock clock;
    std::unique_ptr<Workbench> bench;
    std::optional<std::string> nextFile;
    std::vector<SharedFileDialog> asked;
    std::string askedDir;
    // Stays -1 until the workbench asks for the process to end.
    int ended = -1;
};

TEST_F(TaskWindowsTest, InfosShowsStatementInformationAndLiveBookWithItsRequests) {
    StartH01();
    ASSERT_TRUE(RowReads(0, "   running  "));
    // The row's Infos button opens the window modally.
    QString title, statement;
    bool parametersFilled = false;
    // The texts are copied out while the window is up and checked after the click returns. Closing
    // with BitBtn1 ends the modal loop.
    WhenModal([&] {
        TInfos& infos = bench->Infos();
        title = infos.Label0->text();
        statement = infos.RichEditMacro->toPlainText();
        parametersFilled = !infos.RichEditParameters->toPlainText().trimmed().isEmpty();
        infos.BitBtn1->click();
    });
    bench->Manager().RowOf(0).Param->click();
    EXPECT_EQ(title, "DADEVu information on task #01");
    EXPECT_EQ(statement, "DUMMY ;");
    EXPECT_TRUE(parametersFilled);

    TInfos& infos = bench->Infos();
    // Filled and shown without a modal loop this time, so the test can go on ticking beside the
    // open window.
    infos.Fill(0);
    infos.show();
    EXPECT_EQ(infos.windowTitle(), "QNw task info");
    EXPECT_EQ(infos.Label3->text(), "Results (log information)");
    EXPECT_EQ(infos.AutoReload, 1);
    // The book view follows the task's new lines.
    const int lines = infos.RichEditResults->blockCount();
    // Letting the clock advance makes the task write further lines; the count taken just before is
    // what the reloaded book must exceed.
    clock.Allow(2);
    ASSERT_TRUE(TickUntil([&] {
        infos.ReloadBookIfChanged();
        return infos.RichEditResults->blockCount() > lines;
    }));
    // ...but not while the user scrolls by hand.
    infos.CheckBoxScroll->setChecked(true);
    EXPECT_EQ(infos.AutoReload, 0);
    const QString frozen = infos.RichEditResults->toPlainText();
    for (int i = 0; i < 10; ++i) {
        Tick();
        infos.ReloadBookIfChanged();
    }
    EXPECT_EQ(infos.RichEditResults->toPlainText(), frozen);
    infos.CheckBoxScroll->setChecked(false);

    infos.ButtonSuspend->click();
    // The state changes within the click itself, whereas the row's text follows only at a refresh.
    // Hence the direct check here and the polling one for the row below.
    EXPECT_EQ(TaskSlot(0).State.load(), kTaskSuspended);
    EXPECT_FALSE(infos.ButtonSuspend->isEnabled());
    EXPECT_TRUE(infos.ButtonResume->isEnabled());
    EXPECT_NE(PendingLogText().find(" Suspended"), std::string::npos) << PendingLogText();
    ASSERT_TRUE(RowReads(0, "suspended"));
    infos.ButtonResume->click();
    EXPECT_EQ(TaskSlot(0).State.load(), kTaskRunning);
    ASSERT_TRUE(RowReads(0, "   running  "));
    infos.ButtonAbort->click();
    // The window closes at once, but the task is only asked to stop; the slot becomes free when
    // the row turns idle.
    EXPECT_FALSE(infos.isVisible());
    ASSERT_TRUE(RowReads(0, "      idle"));
    EXPECT_EQ(TaskSlot(0).State.load(), kTaskFree);
}

TEST_F(TaskWindowsTest, InfosOfASlotWithoutFilesCreatesThemWithOneBlank) {
    TInfos& infos = bench->Infos();
    // No task has used this slot and the directory is new, so there is nothing to read until Fill
    // runs. Captions count slots from one: slot 0 appears as #01.
    infos.Fill(kBatchSlot);
    EXPECT_EQ(infos.Label0->text(), "QUIRN infomation on BATCH (task #16)");
    EXPECT_EQ(test::ReadAll(TaskInfoPath(kBatchSlot)), " ");
    EXPECT_EQ(infos.RichEditParameters->toPlainText(), " ");
}

TEST_F(TaskWindowsTest, AbortRequestAsksAndDontAbortGivesTheRowBack) {
    bench->View().confirmAbort = nullptr;  // the real window
    StartH01();
    ASSERT_TRUE(RowReads(0, "   running  "));
    QString caption, line1, line2;
    // Queued before the click on Abort, which does not return until the question is answered.
    // BitBtn2 declines, so the task must still be running afterwards.
    WhenModal([&] {
        TAbortRequest& w = bench->AbortRequest();
        caption = w.windowTitle();
        line1 = w.LabelAbort1->text();
        line2 = w.LabelAbort2->text();
        w.BitBtn2->click();
    });
    bench->Manager().RowOf(0).Abort->click();
    ASSERT_TRUE(RowReads(0, "   running  "));
    EXPECT_EQ(caption, "QNw abort");
    // Only the start is compared, because the command number follows it.
    EXPECT_TRUE(line1.startsWith("Task #01     Command #")) << line1.toStdString();
    EXPECT_EQ(line2, "Dummy operation");
    EXPECT_EQ(TaskSlot(0).State.load(), kTaskRunning);

    // A tick that comes while the question is up (the one-second timer) neither asks
    // again nor answers for the user.
    WhenModal([&] {
        RefreshTasks();
        bench->AbortRequest().BitBtn1->click();
    });
    bench->Manager().RowOf(0).Abort->click();
    ASSERT_TRUE(RowReads(0, "      idle"));
    EXPECT_EQ(TaskSlot(0).State.load(), kTaskFree);
}

TEST_F(TaskWindowsTest, RuntimeErrorShowsItsLinesUntilContinueAfterError) {
    // The unknown word does not stop the task from starting: it gets slot 0, and the error turns
    // up once it runs.
    ASSERT_EQ(StartTask("NOSUCHWORD ;"), 0);
    TRuntimeError& w = bench->RuntimeError();
    // The error window does not block, so the test can tick on and use the main window while it is
    // shown.
    ASSERT_TRUE(TickUntil([&] { return w.isVisible(); }));
    EXPECT_EQ(w.windowTitle(), "QNw runtime error");
    EXPECT_EQ(w.LabelError0->text(), "Runtime error task #01");
    EXPECT_FALSE(w.LabelError2->text().isEmpty());
    EXPECT_EQ(w.Label1->text(),
              "Press on the button \"Continue after error\" at right to continue");
    TBase& main = bench->Main();
    EXPECT_FALSE(main.ButtonError->isHidden());
    EXPECT_TRUE(main.ButtonExec->isHidden());
    // It stays while the user has not continued.
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(RuntimeErrorSlot(), 0);
    main.ButtonError->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(RuntimeErrorSlot(), -1);
    EXPECT_FALSE(main.ButtonExec->isHidden());
    // One more refresh after the user has continued, so that the aborted task's line is in the
    // history before the file is read.
    RefreshTasks();
    EXPECT_NE(test::ReadAll(dir.file("obs.QNL")).find(": aborted..."), std::string::npos);
}

// While it lives, every new thread asks for a stack larger than any address space, so the
// system refuses it (EAGAIN) as it does a process at its thread or memory limit.
class RefusedThreads {
public:
    // The default attributes belong to the whole process, so the old ones are saved first and
    // every thread created with defaults is affected until the destructor runs. The size is 2^50
    // bytes, or 1024 TiB. Keep the object's scope as short as possible.
    RefusedThreads() {
        ::pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        ::pthread_attr_init(&huge);
        ::pthread_attr_setstacksize(&huge, std::size_t{1} << 50);
        ::pthread_setattr_default_np(&huge);
        ::pthread_attr_destroy(&huge);
    }
    ~RefusedThreads() {
        ::pthread_setattr_default_np(&saved_);
        ::pthread_attr_destroy(&saved_);
    }
    // A copy would restore and destroy the same saved attributes a second time.
    RefusedThreads(const RefusedThreads&) = delete;
    RefusedThreads& operator=(const RefusedThreads&) = delete;

private:
    pthread_attr_t saved_;
};

// A task started from the workbench whose thread the system refuses ends at once, on the
// window's own thread, as a runtime error whose three lines name the cause; the task
// running beside it goes on, and the workbench takes the next task once the user went on.
TEST_F(TaskWindowsTest, ATaskWhoseThreadTheSystemRefusesIsARuntimeErrorNamingTheCause) {
    StartH01();
    ASSERT_TRUE(RowReads(0, "   running  "));
    int slot = -1;
    {
        // The block ends right after StartTask, so only this one thread is refused and later ones
        // start normally. The task in slot 0 already has its thread and is not touched.
        const RefusedThreads refused;
        slot = StartTask("DUMMY ;");
    }
    // A refused thread does not make StartTask fail: the task keeps slot 1, shown as #02, and
    // carries the error there.
    EXPECT_EQ(slot, 1);
    TRuntimeError& w = bench->RuntimeError();
    ASSERT_TRUE(TickUntil([&] { return w.isVisible(); }));
    EXPECT_EQ(w.LabelError0->text(), "Runtime error task #02");
    EXPECT_EQ(w.LabelError2->text(), "The system refused the task a thread");
    EXPECT_EQ(w.LabelError3->text(), "Too many threads or processes, or too little memory");
    // The system's message may be translated by the locale, so the expected text is fetched at run
    // time instead of being written out.
    EXPECT_EQ(w.LabelError4->text(), QString::fromLocal8Bit(std::strerror(EAGAIN)));
    EXPECT_EQ(TaskSlot(1).State.load(), kTaskEndedOnError);
    EXPECT_EQ(TaskSlot(0).State.load(), kTaskRunning);
    bench->Main().ButtonError->click();
    EXPECT_EQ(RuntimeErrorSlot(), -1);
    // Releases the first task, which has been held by the clock all along, so that it can run to
    // its normal end.
    clock.Open(true);
    ASSERT_TRUE(TickUntil([] { return TaskSlot(0).State.load() == kTaskDone; }));
    RefreshTasks();
    const std::string history = test::ReadAll(dir.file("obs.QNL"));
    EXPECT_NE(history.find(": aborted..."), std::string::npos) << history;
    EXPECT_NE(history.find("H01 DUMMY Ended"), std::string::npos) << history;
    // Which slot is given does not matter, only that a task is accepted again.
    EXPECT_GE(StartTask("DUMMY ;"), 0);
}

TEST_F(TaskWindowsTest, MacroButtonRefusesWhileTheBatchRunsAndItsRowCanBeAborted) {
    const std::string macro = dir.file("run.QNM");
    test::WriteAll(macro, "DUMMY ;\n\nDUMMY ;\n\n");
    nextFile = macro;
    TBase& main = bench->Main();
    main.ButtonMacro->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], SharedFileDialog::OpenDialogMacro);
    EXPECT_EQ(askedDir, dir.path().string());
    ASSERT_TRUE(RowReads(kBatchSlot, "   running  "));

    main.ButtonMacro->click();
    ASSERT_FALSE(ui.errors.empty());
    EXPECT_EQ(ui.errors.back(), "Macro task #16 is already busy");
    EXPECT_EQ(asked.size(), 1u);  // refused before any file was asked for

    bench->Manager().RowOf(kBatchSlot).Abort->click();
    // WaitForReplay blocks this thread, so the clock has to be open before it is called; otherwise
    // the replay would never get past its pause.
    clock.Open(true);  // the replay's own pause before it ends
    WaitForReplay();
    // Closed again so that the second replay is held and its row can be seen running.
    clock.Open(false);
    EXPECT_EQ(LastReplayEnding(), ReplayEnding::kUserAbort);
    ASSERT_TRUE(RowReads(kBatchSlot, "      idle"));
    // A new replay is accepted afterwards.
    ui.errors.clear();
    main.ButtonMacro->click();
    EXPECT_TRUE(ui.errors.empty());
    ASSERT_TRUE(RowReads(kBatchSlot, "   running  "));
}

TEST_F(TaskWindowsTest, StoreInMacroRecordsTheStatementAndRunsNothing) {
    const std::string macro = dir.file("rec.QNM");
    TMacroRecord& rec = bench->MacroRecord();
    QString caption, shown, labelEdit;
    bool appendBefore = true;
    std::string refused;
    // Queued before StartH01, because with StoreInMacro set the Execute click opens the recorder
    // instead of starting the task. A .txt name is tried first and must be refused, then the .QNM
    // name is taken.
    WhenModal([&] {
        caption = rec.windowTitle();
        shown = rec.RichEdit2->toPlainText();
        appendBefore = rec.ButtonAppend->isEnabled();
        nextFile = dir.file("run.txt");
        rec.ButtonFile->click();
        refused = ui.errors.empty() ? "" : ui.errors.back();
        nextFile = macro;
        rec.ButtonFile->click();
        rec.ButtonAppend->click();
        // Read while the window is open: a child of a hidden window is never visible, so the same
        // question after Quit would give an empty text.
        labelEdit = rec.LabelEdit->isVisible() ? rec.LabelEdit->text() : "";
        rec.ButtonQuit->click();
    });
    TaskWide().StoreInMacro = 1;
    StartH01();
    EXPECT_EQ(caption, "QNw macro record");
    EXPECT_EQ(shown, "DUMMY ;");
    EXPECT_FALSE(appendBefore);
    EXPECT_EQ(refused, kMacroExtensionError);
    EXPECT_EQ(labelEdit, "You can edit the macro file if needed it (and then save it !)");
    EXPECT_EQ(TaskWide().StoreInMacro.load(), 0);
    EXPECT_TRUE(RunningOrSuspendedSlots().empty());

    // A second recording appends the same statement once more.
    WhenModal([&] {
        rec.ButtonFile->click();
        shown = rec.Memo1->toPlainText();
        rec.ButtonAppend->click();
        rec.ButtonQuit->click();
    });
    // Recording cleared the flag, so it has to be set again for each statement to be recorded.
    TaskWide().StoreInMacro = 1;
    StartH01();
    EXPECT_EQ(shown, "DUMMY ;\n\n");
    EXPECT_EQ(test::ReadAll(macro), "DUMMY ;\n\nDUMMY ;\n\n");
}

TEST_F(TaskWindowsTest, EditorWarnsOnceBeforeLosingChangesAndSaves) {
    const std::string macro = dir.file("ed.QNM");
    test::WriteAll(macro, "DUMMY ;\r\n\r\n");
    nextFile = macro;
    TEditMacroFile& ed = bench->EditMacro();
    QString fileLabel, changed, stored;
    bool openAfterWarning = false;
    // The first close only warns and leaves the window open. The text is then changed once more
    // and stored, so the second close has nothing to lose and goes through.
    WhenModal([&] {
        fileLabel = ed.MacroFile->text();
        ed.Memo2->appendPlainText("// more;");
        changed = ed.Label2->text();
        ed.BitBtn2->click();
        openAfterWarning = ed.isVisible();
        ed.Memo2->appendPlainText("DUMMY ;");
        ed.BitBtn1->click();
        stored = ed.Label2->text();
        ed.BitBtn2->click();
    });
    bench->Main().ButtonEditMacro->click();
    EXPECT_EQ(ed.windowTitle(), "QNw edit macro file");
    EXPECT_EQ(fileLabel.toStdString(), "Macro file: " + AbbreviateText(macro, 35));
    EXPECT_EQ(changed, "Text changed. Save ?");
    EXPECT_TRUE(openAfterWarning);
    ASSERT_FALSE(ui.warnings.empty());
    EXPECT_EQ(ui.warnings.back(), "Changes are not saved... Close again to quit without saving.");
    EXPECT_EQ(stored, "File has been stored...");
    EXPECT_FALSE(ed.isVisible());
    // The file keeps its CR LF line ends.
    // (appending a line to the text adds a line after its last, empty one)
    EXPECT_EQ(test::ReadAll(macro), "DUMMY ;\r\n\r\n\r\n// more;\r\nDUMMY ;");
}

TEST_F(TaskWindowsTest, GlobalStopConfirmationAnswersOneOrZero) {
    TAbortQNBRequest& w = bench->AbortQNBRequest();
    EXPECT_EQ(w.windowTitle(), "QNw QNB abort");
    EXPECT_EQ(w.Label1->text(), "Global batch QNB  abort request");
    EXPECT_EQ(w.Label2->text(), "Confirm abort of the whole QNB process");
    // Ask blocks in its own loop, so the answering click is queued first. DialogResult must agree
    // with the returned answer: BitBtn2 gives 0 and BitBtn1 gives 1.
    WhenModal([&] { w.BitBtn2->click(); });
    EXPECT_FALSE(w.Ask());
    EXPECT_EQ(w.DialogResult, 0);
    WhenModal([&] { w.BitBtn1->click(); });
    EXPECT_TRUE(w.Ask());
    EXPECT_EQ(w.DialogResult, 1);
}

}  // namespace
}  // namespace qnw
