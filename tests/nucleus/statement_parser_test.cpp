/*
 * Drives whole statements through ParseTaskStatement and, in several tests, on to
 * RunTaskStatement. Parsing finds the keyword, fills the run's string and number slots, checks the
 * keys, takes the next command number and writes the start lines; running then calls the body
 * registered for the keyword, so it needs a parsed run. Results are read back from the run's
 * fields, the recorded parameter file writes, the pending log and the task's book and info files.
 * Command numbers are shared by all slots, which is why the expected numbers depend on how many
 * statements a test has parsed before.
 */
#include "nucleus/statement_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "nucleus/dummy_task.h"
#include "nucleus/statement_language.h"
#include "tests/nucleus/nucleus_test_env.h"

namespace qnw {
namespace {

// The framework builds a new fixture for each test, and with it a new env_. The expected texts
// rely on its starting state: the first numbered statement gets 12 and the clock reads 14:03:27.
class StatementParserTest : public ::testing::Test {
protected:
    test::NucleusEnv env_;
};

TEST_F(StatementParserTest, StatementsFillTheParameterSlots) {
    // Only the slots and keys a case lists are checked, so an empty list claims nothing. The
    // keyword, the menu code and the three error lines are compared in each case, and there ""
    // means the text must be empty.
    struct Case {
        const char* statement;
        int result;
        const char* keyword;
        const char* menuCode;
        std::vector<std::pair<int, std::string>> strings;  // string slot, text
        std::vector<std::pair<int, float>> values;         // numeric slot, value
        std::vector<std::string> present;                  // keys given
        std::vector<std::string> absent;                   // keys not given
        const char* error1;
        const char* error2;
        const char* error3;
    };
    // Plain results are 0 for ready, 1 for an unknown keyword, 2 for a missing required key and 3
    // for no keyword. Keys are read even after an unknown keyword, whose name is kept to 16
    // characters: SOMETHING_LONGER_THAN_16 becomes SOMETHING_LONGER. When a key is repeated the
    // last value wins, so fin=a fin=b leaves b. A key counts as present even if its value is
    // refused, as b=x shows.
    const Case cases[] = {
        {"SUM3D2D fin=a.QN3 fout=b.QN2 ;", 0, "SUM3D2D", "B01", {{0, "a.QN3"}, {1, "b.QN2"}},
         {{71, -99999.0f}, {72, -99999.0f}}, {"fin", "fout"}, {"first"}, "", "", ""},
        {"SUM3D2D,fin=a.QN3,fout=b.QN2;", 0, "SUM3D2D", "B01", {{0, "a.QN3"}, {1, "b.QN2"}},
         {}, {"fin", "fout"}, {}, "", "", ""},
        {"ARITHM fin=a.QN2 fout=c.QN2 oper=3 a=2.5E1 b=-.5 ;", 0, "ARITHM", "B05", {},
         {{6, 3.0f}, {7, 25.0f}, {8, -0.5f}}, {"oper", "a", "b"}, {}, "", "", ""},
        // A number key takes only a whole finite number: never a silent 0.
        {"ARITHM fin=a.QN2 fout=c.QN2 oper=3 a=2.5E1 b=x ;", kParseBadNumber, "ARITHM", "B05",
         {}, {}, {"b"}, {}, "The value of \"b\" is not a finite number", "ARITHM",
         "b=x : give a number such as 12 or -0.5"},
        // The first fault in the order of the words is the one named, before a missing key.
        {"ARITHM fin=a.QN2 oper=nan a=inf ;", kParseBadNumber, "ARITHM", "B05", {}, {}, {}, {},
         "The value of \"oper\" is not a finite number", "ARITHM",
         "oper=nan : give a number such as 12 or -0.5"},
        // A word without "=" is refused and the keys after it are still read: it is most
        // often a blank inside a name.
        {"ARITHM fin=a.QN2 dummy fout=b.QN2 ;", kParseStrayWord, "ARITHM", "B05",
         {{0, "a.QN2"}, {1, "b.QN2"}}, {}, {"fin", "fout"}, {},
         "The word \"dummy\" after \"fin\" has no \"=\"", "ARITHM",
         "A name holds no blank: every key is written key=value"},
        {"MINMAX x fin=a.QN2 ;", kParseStrayWord, "MINMAX", "B04", {}, {}, {"fin"}, {},
         "The word \"x\" after \"MINMAX\" has no \"=\"", "MINMAX",
         "A name holds no blank: every key is written key=value"},
        // An unknown key's value is not read, whatever it holds.
        {"MINMAX fin=a.QN2 colour=red ;", 0, "MINMAX", "B04", {{0, "a.QN2"}}, {}, {"fin"}, {},
         "", "", ""},
        {"ARITHM FIN=a.QN2 fout=b oper=1 a=1 ;", 2, "ARITHM", "B05", {{0, ""}}, {}, {"fout"},
         {"fin"}, "Syntax macro error task 1", "ARITHM", "parameter \"fin\" is missing"},
        {"MINMAX ;", 0, "MINMAX", "B04", {{0, ""}}, {}, {}, {"fin"}, "", "", ""},
        // Keys a task body cannot run without are required even where the list of the
        // keyword's keys once left them out.
        {"INTEGR_QNA fin=a.QNT fout=b.QN3 norm=1 reman=0 rempix=0 parasit=1 sigma_parasit=5 ;", 2,
         "INTEGR_QNA", "E01", {}, {}, {"sigma_parasit"}, {"ftmp"}, "Syntax macro error task 1",
         "INTEGR_QNA", "parameter \"ftmp\" is missing"},
        {"SPEC_HIGH_FLUX fref=r.QN2 fin=a.QN3 fout=b.QN3 nbdim=3 ls=8 min=0.3 ;", 2,
         "SPEC_HIGH_FLUX", "E02", {}, {}, {"min"}, {"max"}, "Syntax macro error task 1",
         "SPEC_HIGH_FLUX", "parameter \"max\" is missing"},
        {"ARITHM2 fin1=a oper=1 a=1 b=0 ;", 2, "ARITHM2", "B06", {}, {}, {"fin1"}, {"fout"},
         "Syntax macro error task 1", "ARITHM2", "parameter \"fout\" is missing"},
        {"//comment ;", 1, "//comment", "", {}, {}, {}, {}, 
         "The following operation code of the macro is incorrect...", "//comment",
         "The batch will abort..."},
        {";", 3, "", "", {}, {}, {}, {}, "impossible to find the operation code of the macro...",
         "", "The batch will abort..."},
        {"SOMETHING_LONGER_THAN_16 fin=a ;", 1, "SOMETHING_LONGER", "", {}, {}, {"fin"}, {},
         "The following operation code of the macro is incorrect...", "SOMETHING_LONGER",
         "The batch will abort..."},
        {"SMOOTHZ fin=a fin=b maskc_k1=3 fact2=0.5 maskf=m.QN2 ;", 0, "SMOOTHZ", "B08",
         {{0, "b"}, {8, "m.QN2"}}, {{249, 3.0f}, {250, 24.0f}, {50, 0.5f}, {49, -99999.0f}},
         {"fin", "maskc_k1", "fact2", "maskf"}, {"maskc_k2"}, "", "", ""},
        {"DUMMY\r \nfin=x ;", 0, "DUMMY", "H01", {{0, "x"}}, {}, {"fin"}, {}, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        // Slot 0 appears as task 1 in the error texts, since users see slots counted from 1.
        auto run = env_.Attach(0, c.statement);
        EXPECT_EQ(ParseTaskStatement(*run), c.result);
        EXPECT_EQ(run->Keyword(), c.keyword);
        EXPECT_EQ(run->MenuCode(), c.menuCode);
        for (const auto& [slot, text] : c.strings) EXPECT_EQ(run->ParamStrings[slot], text);
        for (const auto& [slot, value] : c.values) EXPECT_FLOAT_EQ(run->ParamValues[slot], value);
        // KeyPresent goes by the key's index and ParamStrings by its slot. For maskf that means
        // KeyPresent[253] but ParamStrings[8], so mixing the two would look at another key.
        for (const auto& key : c.present) EXPECT_EQ(run->KeyPresent[FindKey(key)], 1) << key;
        for (const auto& key : c.absent) EXPECT_EQ(run->KeyPresent[FindKey(key)], 0) << key;
        const TaskErrorLines e = run->ErrorLines();
        EXPECT_EQ(e.ErrorMessage, c.error1);
        EXPECT_EQ(e.ErrorFile, c.error2);
        EXPECT_EQ(e.ErrorHint, c.error3);
    }
}

TEST_F(StatementParserTest, ANameLongerThanItsSlotIsRefusedNeverCut) {
    // Cut, it would name another file than the one written.
    auto fits = env_.Attach(4, "COPYPAR fin=" + std::string(255, 'p') + " fout=o oper=1 ;");
    EXPECT_EQ(ParseTaskStatement(*fits), 0);
    EXPECT_EQ(fits->ParamStrings[0], std::string(255, 'p'));
    auto run = env_.Attach(5, "COPYPAR fin=i fout=" + std::string(272, 'o') + " oper=0 ;");
    EXPECT_EQ(ParseTaskStatement(*run), kParseValueTooLong);
    const TaskErrorLines e = run->ErrorLines();
    EXPECT_EQ(e.ErrorMessage, "The value of \"fout\" is longer than 255 characters");
    EXPECT_EQ(e.ErrorFile, "COPYPAR");
}

TEST_F(StatementParserTest, CommandNumbersFollowAndTheParameterFileHoldsEach) {
    auto a = env_.Attach(0, "MINMAX ;");
    auto b = env_.Attach(1, "MINMAX ;");
    ParseTaskStatement(*a);
    ParseTaskStatement(*b);
    EXPECT_EQ(a->CommandNumber.load(), 12);
    EXPECT_EQ(b->CommandNumber.load(), 13);
    // Each start writes its number twice, the file as 1 and its spare as 2, and both writes for 12
    // come before those for 13.
    const std::vector<std::pair<int, int>> expected = {{12, 1}, {12, 2}, {13, 1}, {13, 2}};
    EXPECT_EQ(env_.Writes(), expected);
}

TEST_F(StatementParserTest, ACommentRunsAsNothingAndTakesNoNumber) {
    // The marker has to stand as a word of its own. The table above has //comment, without a
    // blank, refused as an unknown keyword.
    auto run = env_.Attach(0, "// a note about what follows ;");
    EXPECT_EQ(ParseTaskStatement(*run), 0);
    EXPECT_EQ(run->MenuCode(), "//");
    EXPECT_EQ(run->Description(), "Comment line");
    EXPECT_EQ(RunTaskStatement(*run), 0);
    // The counter still stands at 11, one below the first number handed out, so a comment leaves
    // no gap in the numbering.
    EXPECT_EQ(CurrentParameters().numcom, 11);
    // Its words are free text: neither a number key's value nor a bare word is checked.
    auto free = env_.Attach(1, "// oper=abc then a=inf ;");
    EXPECT_EQ(ParseTaskStatement(*free), 0);
}

TEST_F(StatementParserTest, BatchModeWritesNoParameterFile) {
    // The flag has to be set before parsing, because the parameter file is written while the
    // statement starts. The number still advances to 12 in memory.
    SetCommandLineBatch(true);
    auto run = env_.Attach(kBatchSlot, "MINMAX ;");
    ParseTaskStatement(*run);
    EXPECT_EQ(run->CommandNumber.load(), 12);
    EXPECT_TRUE(env_.Writes().empty());
}

TEST_F(StatementParserTest, StatementsStartingTogetherGetDistinctNumbers) {
    constexpr int kThreads = 8, kEach = 25;
    std::vector<std::thread> threads;
    // One vector per thread, all created before the threads start, lets each thread append without
    // a lock.
    std::vector<std::vector<int>> numbers(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                TaskRun run(t, "// x ;");  // detached: writes no book and no log
                TaskRun real(t, "MINMAX ;");
                ParseTaskStatement(real);
                numbers[t].push_back(real.CommandNumber.load());
                ParseTaskStatement(run);
            }
        });
    }
    // The joins come before any reading of numbers or writes, and the checks stay on the main
    // thread.
    for (auto& th : threads) th.join();
    std::set<int> all;
    for (const auto& v : numbers) all.insert(v.begin(), v.end());
    // 8 threads of 25 statements must give 200 different numbers; two starts that read the counter
    // before either raised it would make the set smaller.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    // Each number's file and spare were written together, never torn by another start.
    const auto writes = env_.Writes();
    // Taking a number and writing its two copies has to be one step under a lock. If another start
    // slipped in between, a pair here would hold two numbers or show the copies out of order.
    ASSERT_EQ(writes.size() % 2, 0u);
    for (std::size_t i = 0; i < writes.size(); i += 2) {
        EXPECT_EQ(writes[i].second, 1);
        EXPECT_EQ(writes[i + 1].second, 2);
        EXPECT_EQ(writes[i].first, writes[i + 1].first);
    }
}

TEST_F(StatementParserTest, StartedAndMacroLinesCarryTheStatementsOwnMenuCode) {
    auto first = env_.Attach(2, "MINMAX fin=a.QN2 ;");
    ParseTaskStatement(*first);
    // Dropping the first statement's lines leaves only the second's to compare. A menu code kept
    // from the first would show as B04 in place of B01.
    ClearPendingLog();
    auto second = env_.Attach(2, "SUM3D2D fin=a.QN3 fout=b.QN2 ;");
    ParseTaskStatement(*second);
    EXPECT_EQ(PendingLogText(),
              "\n=> #0013 [03.Lower] 14:03:27 B01 Started "
              "\n   #0013 [03.Lower] 14:03:27 B01 Macro: SUM3D2D fin=a.QN3 fout=b.QN2 ;");
    // The book holds nothing of command 0012, so each start on a slot begins its book anew,
    // whereas the log gathers lines until it is cleared. Slot 2 is written as 03.
    EXPECT_EQ(test::ReadAll(TaskBookPath(2)),
              "DADEVu  Command 0013  Task 03"
              "\n#0013 [03.Lower] 14:03:27 B01 Starting function\nMacro :  "
              "SUM3D2D fin=a.QN3 fout=b.QN2 ;");
}

TEST_F(StatementParserTest, AKeywordWithoutItsBodyFailsAsARuntimeError) {
    auto run = env_.Attach(5, "SUM3D2D fin=a.QN3 fout=b.QN2 ;");
    ASSERT_EQ(ParseTaskStatement(*run), 0);
    // Parsing accepts any keyword in the operation table, whether or not it has a body; the lack
    // shows only here, as result 1 with the error lines filled.
    EXPECT_EQ(RunTaskStatement(*run), 1);
    const TaskErrorLines e = run->ErrorLines();
    EXPECT_EQ(e.ErrorMessage, "This function is not available in this version");
    EXPECT_EQ(e.ErrorFile, "SUM3D2D");
    EXPECT_FALSE(e.ErrorHint.empty());

    int calls = 0;
    // The run is not parsed again: its slots survive the failed attempt, so the body registered
    // now still finds a.QN3 in string slot 0.
    EXPECT_TRUE(RegisterTaskBody("SUM3D2D", [&](TaskRun& r) {
        ++calls;
        EXPECT_EQ(r.ParamStrings[0], "a.QN3");
        return 0;
    }));
    EXPECT_EQ(RunTaskStatement(*run), 0);
    EXPECT_EQ(calls, 1);
    // Registration is refused for a word outside the operation table, since no statement with that
    // keyword could be parsed.
    EXPECT_FALSE(RegisterTaskBody("NOT_A_KEYWORD", [](TaskRun&) { return 0; }));
}

TEST_F(StatementParserTest, DummyRunsEndToEndOnTheFakeClock) {
    auto run = env_.Attach(3, "DUMMY ;");
    std::vector<float> progress;
    run->SetCheckpointHook([&](TaskRun& r) { progress.push_back(r.Progress.load()); });
    // These overloads take the slot number and reach the run attached there, so run sees the
    // results.
    ASSERT_EQ(ParseTaskStatement(3), 0);
    EXPECT_EQ(RunTaskStatement(3), 0);

    EXPECT_EQ(env_.clock_.TotalSlept(), std::chrono::seconds(20));
    // 0.95 is 19 / 20: progress stays at the value of the last of the twenty steps and is not
    // raised to 1 at the end.
    EXPECT_FLOAT_EQ(run->Progress.load(), 0.95f);
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(test::ReadAll(TaskInfoPath(3)), "dummy function");

    std::string book = "DADEVu  Command 0012  Task 04"
                       "\n#0012 [04.Lower] 14:03:27 H01 Starting function\nMacro :  DUMMY ;";
    std::string log = "\n=> #0012 [04.Lower] 14:03:27 H01 Started "
                      "\n   #0012 [04.Lower] 14:03:27 H01 Macro: DUMMY ;";
    // Each step writes its line and then sleeps one second on the fake clock, so line i carries
    // second 27 + i. The last is boucle 19 at 14:03:46, and one more sleep puts the Ended line at
    // 14:03:47. The seconds stay below 60, so the minute can be fixed text.
    for (int i = 0; i < 20; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "14:03:%2.2d", 27 + i);
        book += "\n#0012 [04.Lower] " + std::string(time) + " H01 boucle " + std::to_string(i);
        log += "\n   #0012 [04.Lower] " + std::string(time) + " H01 DUMMY Info: boucle " +
               std::to_string(i);
    }
    // The Ended line goes to the log alone; the book stops at the last step.
    log += "\n<= #0012 [04.Lower] 14:03:47 H01 DUMMY Ended ";
    EXPECT_EQ(test::ReadAll(TaskBookPath(3)), book);
    EXPECT_EQ(PendingLogText(), log);
}

TEST_F(StatementParserTest, AnAbortedDummyReturnsWithoutItsEndedLine) {
    auto run = env_.Attach(1, "DUMMY ;");
    int seconds = 0;
    run->SetCheckpointHook([&](TaskRun& r) {
        if (env_.clock_.TotalSlept() >= std::chrono::seconds(5) && seconds++ == 0)
            r.AbortFlag.store(kRunAbortedByUser);
    });
    ASSERT_EQ(ParseTaskStatement(*run), 0);
    // An aborted run also returns 0, so the result can't tell a caller that the task was cut
    // short; here the missing Ended line does.
    EXPECT_EQ(RunTaskStatement(*run), 0);
    // Exactly five seconds shows that no further sleep follows once the flag is set.
    EXPECT_EQ(env_.clock_.TotalSlept(), std::chrono::seconds(5));
    const std::string log = PendingLogText();
    EXPECT_NE(log.find("boucle 4"), std::string::npos);
    EXPECT_EQ(log.find("boucle 5"), std::string::npos);
    EXPECT_EQ(log.find("Ended"), std::string::npos);
}

}  // namespace
}  // namespace qnw
