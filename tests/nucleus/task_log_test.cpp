/*
 * Checks the text that tasks leave behind: log and book lines, the information file, the history
 * and the session log. Events are formatted from a run's fields and queued in one pending text
 * shared by the slots; a flush carries that text to the files and removes what it wrote, or keeps
 * it when the history refuses. A run may write just while it holds its slot, which the replacement
 * and abort tests exercise, the latter with a racing thread. The last tests work on the
 * process-wide task table directly, so they reset it before and after.
 */
#include "nucleus/task_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "common/error_box.h"
#include "common/parameter_file.h"
#include "nucleus/monitor_tick.h"
#include "nucleus/statement_parser.h"
#include "nucleus/task_threads.h"
#include "tests/nucleus/nucleus_test_env.h"
#include "tests/common/recording_user_interface.h"

namespace qnw {
namespace {

// The fixture is built anew for each test. The time 14:03:27 and the date in the expected texts
// come from the environment's clock, not from the real one, which is what makes exact comparison
// possible.
class TaskLogTest : public ::testing::Test {
protected:
    test::NucleusEnv env_;
};

TEST_F(TaskLogTest, EventAndBookLinesAreByteExact) {
    // Slots count from 0 and are printed from 1: slot 3 appears as 04 and slot 15 as 16. Command
    // numbers are padded to four digits, so 12 gives #0012.
    TaskEventFields task{12, 3, kPriorityLower, "14:03:27", "B01", "SUM3D2D"};
    TaskEventFields batch{40, 15, kPriorityLower, "09:05:01", "B05", "ARITHM"};
    struct Case { const char* what; std::string line; const char* expected; };
    // Each line starts with its newline and has none at the end, so it can be appended to a header
    // without one. Slot 15 is marked "Batch." in log lines but not in book lines. Some events
    // leave fields out: "started" has no keyword, the batch file events have neither number nor
    // slot, and a run-log-only event gives no log text at all.
    const Case cases[] = {
        {"ended", FormatLogEventLine(kEventEnded, task, ""),
         "\n<= #0012 [04.Lower] 14:03:27 B01 SUM3D2D Ended "},
        {"started", FormatLogEventLine(kEventStarted, task, ""),
         "\n=> #0012 [04.Lower] 14:03:27 B01 Started "},
        {"macro", FormatLogEventLine(kEventMacro, task, "SUM3D2D fin=a ;"),
         "\n   #0012 [04.Lower] 14:03:27 B01 Macro: SUM3D2D fin=a ;"},
        {"info", FormatLogEventLine(kEventInfo, task, "Correct end"),
         "\n   #0012 [04.Lower] 14:03:27 B01 SUM3D2D Info: Correct end"},
        {"runtime error", FormatLogEventLine(kEventRuntimeError, batch, ": aborted..."),
         "\n<= #0040 [16.Batch.Lower] 09:05:01 B05 ARITHM Runtime error : aborted..."},
        {"abort", FormatLogEventLine(kEventAbortedByUser, task, ""),
         "\n<= #0012 [04.Lower] 14:03:27 B01 SUM3D2D Aborted by user "},
        {"quit", FormatLogEventLine(kEventAbortingExit, task, ""),
         "\n!! #0012 [04.Lower] 14:03:27 B01 SUM3D2D Aborting exit... "},
        {"suspend", FormatLogEventLine(kEventSuspended, task, ""),
         "\n   #0012 [04.Lower] 14:03:27 B01 SUM3D2D Suspended "},
        {"resume", FormatLogEventLine(kEventResumed, batch, ""),
         "\n   #0040 [16.Batch.Lower] 09:05:01 B05 ARITHM Resumed "},
        {"book batch start", FormatBookLine(kBookStartBatchStatement, batch, "ARITHM a=1 ;"),
         "\n#0040 [16.Lower] 09:05:01 B05 Starting function\nMacro :  ARITHM a=1 ;"},
        {"session end", FormatLogEventLine(kEventSessionEnd, task, "bye"),
         "\nEND  14:03:27 Session terminated bye"},
        {"batch start", FormatLogEventLine(kEventBatchStart, task, "/w/m.QNM"),
         "\n==> Starting batch file /w/m.QNM"},
        {"batch end", FormatLogEventLine(kEventBatchEnd, task, "/w/m.QNM"),
         "\n<== Ending batch file /w/m.QNM"},
        {"batch user abort", FormatLogEventLine(kEventBatchUserAbort, task, "/w/m.QNM"),
         "\n<== User aborting batch file /w/m.QNM"},
        {"batch error", FormatLogEventLine(kEventBatchError, task, "/w/m.QNM"),
         "\n<== Batch aborted on error. Batch file /w/m.QNM"},
        {"run log only", FormatLogEventLine(kEventRunLogOnly, task, "x"), ""},
        {"book info", FormatBookLine(kBookInfo, task, "boucle 3"),
         "\n#0012 [04.Lower] 14:03:27 B01 boucle 3"},
        {"book start", FormatBookLine(kBookStartTask, task, "SUM3D2D ;"),
         "\n#0012 [04.Lower] 14:03:27 B01 Starting function\nMacro :  SUM3D2D ;"},
        {"book end", FormatBookLine(kBookEndTask, task, ""),
         "\n#0012 [04.Lower] 14:03:27 B01 Ending function  "},
        {"batch book end", FormatBookLine(kBookEndBatchStatement, batch, "ignored"),
         "\n#0040 [16.Lower] 09:05:01 B05 Ending function  ARITHM"},
        {"book runtime error", FormatBookLine(kBookRuntimeError, task, "ignored"),
         "\n#0012 [04.Lower] 14:03:27 B01 Runtime error, aborted... SUM3D2D"},
        {"book batch error", FormatBookLine(kBookBatchError, batch, "why"),
         "\n#0040 [16.Lower] 09:05:01 B05 Batch aborted on error... why"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, c.expected) << c.what;
}

TEST_F(TaskLogTest, ASlotsEndingIsQueuedWithItsFields) {
    // The expected line is put together from the run itself: slot 3 gives 04, and the number,
    // keyword and menu code are those set below.
    auto run = env_.Attach(3, "SUM3D2D fin=a.QN3 fout=b.QN2 ;");
    run->CommandNumber = 12;
    run->SetKeyword("SUM3D2D");
    run->SetMenuCode("B01");
    LogEvent(*run, "", kEventEnded);
    EXPECT_EQ(PendingLogText(), "\n<= #0012 [04.Lower] 14:03:27 B01 SUM3D2D Ended ");
    EXPECT_EQ(RunLogChanged(), 1);

    // An aborted run leaves no Ended line; the tool slot logs nothing at all.
    ClearPendingLog();
    // The flag alone silences the "Ended" line. The run is still attached to its slot, so this is
    // a different rule from the one for replaced runs.
    run->AbortFlag = kRunAbortedByUser;
    LogEvent(*run, "", kEventEnded);
    LogEvent(kToolSlot, "x", kEventInfo);
    LogEvent(kToolSlot, "x", kEventBatchStart);
    EXPECT_EQ(PendingLogText(), "");
}

// A thread may still hold a run after its slot has gone to the next statement. Its late lines must
// not land in files that now belong to the new run.
TEST_F(TaskLogTest, ARunItsSlotNoLongerHoldsWritesNothing) {
    auto old_run = env_.Attach(6, "DUMMY ;");
    old_run->CommandNumber = 3;
    OpenTaskBook(*old_run);
    // Attaching to slot 6 again displaces the old run, though the test's shared pointer keeps it
    // alive.
    auto new_run = env_.Attach(6, "MINMAX ;");
    AppendTaskBookInfo(*old_run, "late line");
    LogEvent(*old_run, "late", kEventInfo);
    // The text is dropped, but the result is 0: for the late run this is not an error.
    EXPECT_EQ(WriteInformationText(*old_run, "late"), 0);
    // Just the header from the time when the old run was current: command 3, and slot 6 counted
    // from 1.
    EXPECT_EQ(test::ReadAll(TaskBookPath(6)), "DADEVu  Command 0003  Task 07");
    EXPECT_EQ(PendingLogText(), "");
    EXPECT_FALSE(std::filesystem::exists(TaskInfoPath(6)));
}

TEST_F(TaskLogTest, NothingARunWritesLandsAfterItsAbortLine) {
    // A writer logs as fast as it can while the main thread aborts its run: a line that
    // passed the "still current" test just before the abort must not be queued after
    // the abort line.
    for (int round = 0; round < 200; ++round) {
        // Starts each round with an empty queue, so the abort line found below is this round's.
        ClearPendingLog();
        auto run = env_.Attach(4, "DUMMY ;");
        run->SetKeyword("DUMMY");
        std::atomic<bool> started{false};
        std::thread writer([&] {
            // At some 50 characters a line, 120 lines come to about 6000, below the nearly 10000
            // at which queueing would write the text out and take the abort line from the queue
            // before it is read.
            for (int i = 0; i < 120; ++i) {
                LogEvent(*run, "w", kEventInfo);
                started = true;
            }
        });
        while (!started.load()) std::this_thread::yield();
        // The wait above puts the abort after the writer's first line, so it falls among the
        // writer's calls or just after them rather than before they begin.
        ASSERT_TRUE(AbortCurrentRun(4));
        writer.join();
        // Read after the join, so a line queued late by the writer would be in the text. The
        // search for writer lines then starts at the abort line; those before it are legitimate.
        const std::string text = PendingLogText();
        const std::size_t abort_line = text.find(" Aborted by user");
        ASSERT_NE(abort_line, std::string::npos) << "round " << round;
        ASSERT_EQ(text.find(" Info: w", abort_line), std::string::npos) << "round " << round;
    }
    ResetTaskThreads();
}

TEST_F(TaskLogTest, ALineThatDoesNotFitWritesWhatWaitsOutFirst) {
    // Statements that end faster than the tick must not lose their lines.
    EXPECT_TRUE(QueuePendingLog(std::string(9990, 'a')));
    // 9990 + 20 = 10010 characters do not fit together. The first text goes to the history, and
    // the second then waits alone.
    EXPECT_TRUE(QueuePendingLog(std::string(20, 'b')));
    EXPECT_EQ(PendingLogText(), std::string(20, 'b'));
    EXPECT_EQ(test::ReadAll(CurrentParameters().historyFileName), std::string(9990, 'a'));
}

// The other side of the overflow rule: when the text cannot be written out, the queue grows past
// its usual size rather than lose a line.
TEST_F(TaskLogTest, AHistoryThatRefusesTheTextKeepsItAndIsReportedOnce) {
    test::RecordingUserInterface ui;
    // The folders no/such do not exist, so each attempt to write the history fails.
    ModifyCurrentParameters([&](ParameterSet& s) { s.historyFileName = env_.dir_.file("no/such/obs.QNL"); });
    EXPECT_TRUE(QueuePendingLog(std::string(9990, 'a')));
    EXPECT_TRUE(QueuePendingLog(std::string(20, 'b')));  // kept though nothing could be written
    // 9990 + 20: both texts are still there.
    EXPECT_EQ(PendingLogLength(), 10010u);
    EXPECT_FALSE(FlushPendingLog());
    EXPECT_FALSE(FlushPendingLog());
    // The failed attempts in a row give one box, so the user is not interrupted at every tick.
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].line1, "Error writing the history file .QNL");
    // Unlike the box, this stays as a lasting mark that a write of the history has failed.
    EXPECT_TRUE(HistoryWriteEverFailed());
}

// A history that cannot be written (its folder deleted): the text is tried again at every
// tick, the session log takes each line once however many ticks fail, and the box comes
// once per failure, naming the cause.
TEST_F(TaskLogTest, ARefusedHistoryIsRetriedEachTickWithEachLineLoggedOnce) {
    test::RecordingUserInterface ui;
    const std::string folder = env_.dir_.file("gone");
    // The folder is not created yet, so the history fails while the session log, in the
    // environment's own folder, can be written.
    ModifyCurrentParameters([&](ParameterSet& s) { s.historyFileName = folder + "/obs.QNL"; });
    test::WriteAll(SessionLogPath(), "header");
    QueuePendingLog("\n=> #0011 Started");
    // The first failed flush still puts the line in the session log. The other 25 must remember
    // that it is there and not add it again.
    for (int tick = 0; tick < 26; ++tick) EXPECT_FALSE(FlushPendingLog());
    // Queued behind text that the log already has but the history has not: the next flush must log
    // this part alone.
    QueuePendingLog("\n<= #0011 Ended");
    EXPECT_FALSE(FlushPendingLog());
    EXPECT_EQ(test::ReadAll(SessionLogPath()), "header\n=> #0011 Started\n<= #0011 Ended");
    // 27 failed flushes, one box.
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].line1, "Error writing the history file .QNL");
    EXPECT_EQ(ui.boxes()[0].line2, "The working folder does not exist any more");

    // The folder is back: the history takes the whole text at the next tick, the log
    // nothing more.
    std::filesystem::create_directory(folder);
    // Nothing was removed from the queue by the failures, so the history now receives both lines
    // in their order. The log is already up to date and must not change.
    EXPECT_TRUE(FlushPendingLog());
    EXPECT_EQ(test::ReadAll(folder + "/obs.QNL"), "\n=> #0011 Started\n<= #0011 Ended");
    EXPECT_EQ(test::ReadAll(SessionLogPath()), "header\n=> #0011 Started\n<= #0011 Ended");
    EXPECT_EQ(PendingLogLength(), 0u);

    // A new failure is a new box; a line queued after it still goes to the log once.
    std::filesystem::remove_all(folder);
    QueuePendingLog("\nlater");
    EXPECT_FALSE(FlushPendingLog());
    EXPECT_FALSE(FlushPendingLog());
    // The success in between ended the first failure, so this one gets a box of its own; its
    // second failed flush adds none.
    EXPECT_EQ(ui.boxes().size(), 2u);
    EXPECT_EQ(test::ReadAll(SessionLogPath()), "header\n=> #0011 Started\n<= #0011 Ended\nlater");
}

// Before a parameter file is chosen there is no working folder, and no session file is
// written anywhere, least of all where the program was started.
TEST_F(TaskLogTest, WithoutAWorkingFolderNoSessionFileIsWritten) {
    // The process is moved to an empty folder, so a file name built without a folder would show up
    // there and be caught.
    test::TempDir startedIn;
    std::error_code ec;
    // A test before may have left the process in a folder since removed.
    std::filesystem::path before = std::filesystem::current_path(ec);
    // current_path can fail when the present folder is gone; the temporary folder then serves as
    // the place to return to.
    if (ec) before = std::filesystem::temp_directory_path();
    std::filesystem::current_path(startedIn.path());
    // A default parameter set names no parameter file, and the three paths below are then empty
    // instead of bare file names.
    ModifyCurrentParameters([](ParameterSet& s) { s = ParameterSet(); });
    EXPECT_EQ(SessionLogPath(), "");
    EXPECT_EQ(TaskBookPath(0), "");
    EXPECT_EQ(TaskInfoPath(0), "");
    {
        test::RecordingUserInterface ui;
        SetCommandLineBatch(true);  // the box goes to stderr, nothing waits
        // From here each function that writes a session file is called in turn; with empty paths
        // none of them may create anything.
        StartSessionLog();
        SetCommandLineBatch(false);
        auto run = env_.Attach(0, "DUMMY ;");
        OpenTaskBook(*run);
        AppendTaskBookInfo(*run, "a line");
        WriteInformationText(*run, "info");
        FlushPendingLog();
    }
    // The answer is taken while the process is still in the folder and checked after it has moved
    // back, so the change of folder is undone first.
    const bool empty = std::filesystem::is_empty(startedIn.path());
    std::filesystem::current_path(before, ec);
    EXPECT_TRUE(empty);
}

TEST_F(TaskLogTest, TheFlushRemovesOnlyWhatItWrote) {
    QueuePendingLog("\nfirst");
    const std::string written = PendingLogText();
    QueuePendingLog("\nqueued while writing");
    // The length is that of the copy taken before the second line was queued. Removing that many
    // characters from the front leaves what arrived in the meantime.
    ConsumePendingLog(written.size());
    EXPECT_EQ(PendingLogText(), "\nqueued while writing");
}

TEST_F(TaskLogTest, ConcurrentWritersAndAFlushLoseNoLine) {
    // One-digit thread numbers keep a line from being the beginning of another, as "\nL1" would be
    // of "\nL10", so counting by search is exact. The 6 x 200 lines of 3 characters make 3600 in
    // all, too few to make the queue write itself out.
    constexpr int kThreads = 6, kLines = 200;
    std::string flushed;
    std::atomic<bool> done{false};
    // Copies, then removes as many characters as it copied; lines added between the two steps stay
    // for the next turn. This relies on a single consumer: two could copy the same text and then
    // remove twice its length.
    std::thread flusher([&] {
        while (!done.load()) {
            const std::string text = PendingLogText();
            flushed += text;
            ConsumePendingLog(text.size());
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                while (!QueuePendingLog("\nL" + std::to_string(t))) std::this_thread::yield();
            }
        });
    }
    for (auto& w : writers) w.join();
    // Set after the writers are joined. The flusher may stop with text still waiting, which the
    // test collects itself once that thread has ended.
    done = true;
    flusher.join();
    flushed += PendingLogText();
    for (int t = 0; t < kThreads; ++t) {
        const std::string line = "\nL" + std::to_string(t);
        std::size_t count = 0;
        for (std::size_t p = flushed.find(line); p != std::string::npos; p = flushed.find(line, p + 1))
            ++count;
        EXPECT_EQ(count, static_cast<std::size_t>(kLines)) << t;
    }
}

TEST_F(TaskLogTest, BooksHaveTheirHeadersAndTheBatchBookLasts) {
    TaskWide().SetBatchFile("/w/night.QNM");
    // Starts the batch book with the header naming the batch file, so the file has to be set
    // before. The statements that follow add to this one book.
    OpenTaskBook(-1);
    auto run = env_.Attach(kBatchSlot, "MINMAX ;");
    run->CommandNumber = 7;
    run->SetMenuCode("B04");
    run->SetKeyword("MINMAX");
    AppendTaskBookLine(*run, "MINMAX ;", kBookStartBatchStatement);
    // For an ordinary slot, opening starts a book with a command header; for the batch slot it
    // must leave the lines of earlier statements alone.
    OpenTaskBook(kBatchSlot);  // keeps the lines
    AppendTaskBookLine(*run, "MINMAX ;", kBookEndBatchStatement);
    run->AbortFlag = kRunAbortedByUser;
    AppendTaskBookLine(*run, "MINMAX ;", kBookEndBatchStatement);  // no end line once aborted
    // One header, one start and one end line: the second end line came after the abort flag and
    // was dropped.
    EXPECT_EQ(test::ReadAll(TaskBookPath(kBatchSlot)),
              "DADEVu  Macro Batch Execution from file : /w/night.QNM"
              "\n#0007 [16.Lower] 14:03:27 B04 Starting function\nMacro :  MINMAX ;"
              "\n#0007 [16.Lower] 14:03:27 B04 Ending function  MINMAX");
}

TEST_F(TaskLogTest, ErrorLinesAreCutToTheirFieldsAndCopiedToTheBook) {
    auto run = env_.Attach(0, "SUM3D2D ;");
    run->CommandNumber = 5;
    run->SetMenuCode("B01");
    run->SetKeyword("SUM3D2D");
    // Each text is longer than its field: 100 and 90 characters are cut to 79, and the path of 6 +
    // 300 characters to 255.
    SetTaskErrorText(*run, std::string(100, 'm'), "/data/" + std::string(300, 'f'),
                     std::string(90, 'h'));
    const TaskErrorLines e = run->ErrorLines();
    EXPECT_EQ(e.ErrorMessage, std::string(79, 'm'));
    EXPECT_EQ(e.ErrorFile.size(), 255u);
    EXPECT_EQ(e.ErrorHint, std::string(79, 'h'));
    // The path is shortened once more on its way to the book, to 70 characters with its end kept:
    // "..." and the last 67. The stored field keeps its 255. No book was opened, so the file
    // starts directly with these lines.
    WriteTaskErrorText(*run);
    EXPECT_EQ(test::ReadAll(TaskBookPath(0)),
              "\n#0005 [01.Lower] 14:03:27 B01 " + std::string(79, 'm') +
                  "\n#0005 [01.Lower] 14:03:27 B01 ..." + std::string(67, 'f') +
                  "\n#0005 [01.Lower] 14:03:27 B01 " + std::string(79, 'h'));
    // The error lines also go to the log, as Info events, with the same shortened path.
    EXPECT_NE(PendingLogText().find("SUM3D2D Info: ..." + std::string(67, 'f')),
              std::string::npos);
}

TEST_F(TaskLogTest, ParameterChangesFromDialogsGoToTheLog) {
    // With -1 there is no run whose book could take the line, so it becomes a log line with its
    // own prefix and no task fields.
    AppendTaskBookInfo(-1, "xc=256");
    EXPECT_EQ(PendingLogText(), "\n*** Parameters modified : xc=256");
}

TEST_F(TaskLogTest, InformationFileFrameLinesUpTheColons) {
    auto run = env_.Attach(2, "SUM3D2D ;");
    // Labels are padded to the longest: "2D output file" has 14 characters, so "3D input file"
    // with 13 gets one space more before its colon.
    ASSERT_EQ(WriteInformationFile(*run, "Sum of all the channels of a cube",
                                   {{"3D input file", "obj.QN3"}, {"2D output file", "sum.QN2"}}),
              0);
    EXPECT_EQ(test::ReadAll(TaskInfoPath(2)),
              "=> Sum of all the channels of a cube <=\n"
              "-> 3D input file  : obj.QN3\n"
              "-> 2D output file : sum.QN2\n");
}

// File names use the slot as it is, padded to two digits: slot 3 has __book03.tmp, though its
// lines print 04.
TEST_F(TaskLogTest, FileNamesAndDeleteTempFiles) {
    const std::string dir = env_.dir_.path().string() + "/";
    EXPECT_EQ(SessionLogPath(), dir + "__log.tmp");
    EXPECT_EQ(TaskBookPath(3), dir + "__book03.tmp");
    EXPECT_EQ(TaskInfoPath(16), dir + "__info16.tmp");
    test::WriteAll(TaskBookPath(0), "x");
    test::WriteAll(TaskBookPath(16), "x");
    test::WriteAll(TaskInfoPath(9), "x");
    test::WriteAll(SessionLogPath(), "x");
    test::WriteAll(env_.dir_.file("obs.QNL"), "keep");
    // Removes the session's temporary files, from the first slot to the last; the history is the
    // user's record and stays.
    DeleteTempFiles();  // the missing ones are no error
    EXPECT_FALSE(std::filesystem::exists(TaskBookPath(0)));
    EXPECT_FALSE(std::filesystem::exists(TaskBookPath(16)));
    EXPECT_FALSE(std::filesystem::exists(TaskInfoPath(9)));
    EXPECT_FALSE(std::filesystem::exists(SessionLogPath()));
    EXPECT_TRUE(std::filesystem::exists(env_.dir_.file("obs.QNL")));
}

TEST_F(TaskLogTest, SessionStartWritesLogHeaderBannerAndParameterFile) {
    test::WriteAll(env_.dir_.file("obs.QNL"), "older sessions");
    // Text left from before the session must be discarded, not written under the new banner: the
    // history expected below does not contain it.
    QueuePendingLog("\nstale");
    SetRunLogChanged(1);
    EXPECT_EQ(StartSessionLog(), 0);
    EXPECT_EQ(test::ReadAll(SessionLogPath()),
              "DADEVu QNwT1 program Version 2002B. Parameter file: " + env_.dir_.file("obs.QNP"));
    // The banner is added after the older sessions; the history is not started afresh.
    EXPECT_EQ(test::ReadAll(env_.dir_.file("obs.QNL")),
              "older sessions\n\n" + std::string(66, '=') + std::string(8, ' ') +
                  "\nNew session QNwT1 version 2002B 09/03/2024   14:03:27");
    EXPECT_EQ(PendingLogLength(), 0u);
    EXPECT_EQ(RunLogChanged(), 0);
    // The order of the recorded writes matters too, since the two lists are compared element by
    // element.
    const std::vector<std::pair<int, int>> writes = {{11, 0}, {11, 2}};
    EXPECT_EQ(env_.Writes(), writes);
}

TEST_F(TaskLogTest, SessionStartReportsAHistoryItCannotWrite) {
    test::RecordingUserInterface ui;
    ModifyCurrentParameters([&](ParameterSet& s) { s.historyFileName = env_.dir_.file("no/such/obs.QNL"); });
    SetCommandLineBatch(true);  // the box goes to stderr, nothing waits
    std::vector<std::string> labels;
    // Collects the label texts, which lets the test check that a failed start still sets the
    // label, and sets it once.
    SetHistoryLabelHook([&](const std::string& text) { labels.push_back(text); });
    EXPECT_EQ(StartSessionLog(), 1);
    // The hook refers to the local vector, so it is taken away before that goes out of scope.
    SetHistoryLabelHook(nullptr);
    EXPECT_EQ(LastGeneralError().line1, "Error writing the history file .QNL");
    // After the history failure the start must not go on to the writes recorded in a successful
    // one.
    EXPECT_TRUE(env_.Writes().empty());
    // The task manager still names the history, as after a session start that worked.
    EXPECT_EQ(labels, std::vector<std::string>{HistoryFileLabelText(env_.dir_.file("no/such/obs.QNL"))});
}

TEST_F(TaskLogTest, MarkTaskStartStampsSecondsOfTheDay) {
    auto run = env_.Attach(0, "DUMMY ;");
    MarkTaskStart(*run);
    // 14 x 3600 + 3 x 60 + 27 = 50607 seconds since midnight, and the clock's hundredths add the
    // half second.
    EXPECT_FLOAT_EQ(run->StartTime.load(), 14 * 3600 + 3 * 60 + 27 + 0.5f);
}

TEST(TaskTable, KeywordIsCutAt16AndLeavesTheNeighbourAlone) {
    ResetTaskTable();
    AttachRun(4, std::make_shared<TaskRun>(4, "x"));
    AttachRun(5, std::make_shared<TaskRun>(5, "y"));
    // The neighbour is filled first, so a keyword of slot 4 running over its 16 characters would
    // show in slot 5.
    SetTaskKeyword(5, "NEIGHBOUR");
    SetTaskKeyword(4, "ABCDEFGHIJKLMNOPQRST");
    SetTaskDescription(4, std::string(40, 'd'));
    SetTaskMenuCode(4, "B011");
    EXPECT_EQ(GetTaskKeyword(4), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(GetTaskKeyword(5), "NEIGHBOUR");
    EXPECT_EQ(GetTaskDescription(4), std::string(32, 'd'));
    EXPECT_EQ(GetTaskMenuCode(4), "B01");
    // Slot 16 exists without a run: it reads as empty and free. It is the last one, and 17 throws
    // instead of giving a slot.
    EXPECT_EQ(GetTaskKeyword(16), "");
    EXPECT_EQ(TaskSlot(16).State.load(), kTaskFree);
    EXPECT_THROW(TaskSlot(17), std::out_of_range);
    ResetTaskTable();
}

// Attaching a run carries the strings from index 10 on over from the run it replaces, while those
// up to 9 start empty. Index 9 and index 12 stand on either side of that border.
TEST(TaskTable, AStatementKeepsTheStringSlotsTheOneBeforeLeftAboveNine) {
    ResetTaskTable();
    auto first = std::make_shared<TaskRun>(2, "a");
    first->ParamStrings[9] = "nine";
    first->ParamStrings[12] = "twelve";
    AttachRun(2, first);
    auto second = std::make_shared<TaskRun>(2, "b");
    AttachRun(2, second);
    EXPECT_EQ(second->ParamStrings[9], "");
    EXPECT_EQ(second->ParamStrings[12], "twelve");
    EXPECT_EQ(CurrentRun(2), second);
    // The first run is still alive through the test's pointer, but no longer the one its slot
    // holds.
    EXPECT_FALSE(IsCurrentRun(*first));
    ResetTaskTable();
}

TEST(TaskTable, TheErrorLockIsTakenOnceUntilReleased) {
    ResetTaskTable();
    EXPECT_TRUE(TaskWide().TryTakeErrorLock());
    EXPECT_FALSE(TaskWide().TryTakeErrorLock());
    // The thread that releases is not the one that took the lock. A std::mutex does not allow
    // that, so this lock must not be turned into one.
    std::thread other([] { TaskWide().ReleaseErrorLock(); });  // released by another thread
    other.join();
    EXPECT_TRUE(TaskWide().TryTakeErrorLock());
    ResetTaskTable();
}

TEST(FakeClock, SleepMovesTimeAcrossMidnight) {
    FakeClock clock(TimeOfDay{2023, 12, 31, 23, 59, 59, 0});
    // 23:59:59.00 plus 1.5 seconds is 00:00:00.50 of the next day, so second, minute, hour, day,
    // month and year must all carry over. The formatted time drops the hundredths.
    clock.Sleep(std::chrono::milliseconds(1500));
    const TimeOfDay t = clock.Now();
    EXPECT_EQ(t.year, 2024);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 50);
    EXPECT_EQ(FormatClockTime(t), "00:00:00");
}

}  // namespace
}  // namespace qnw
