// The E01 acquisition-log scan and channel-by-cycle table on generated observations: what the
// scan finds in the log and the directory, what the cycle and box operations make of the
// table, and the channel file Compute writes.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "instruments/qna_table_ops.h"
#include "tests/support/dialog_outcome.h"
#include "tests/support/photon_observation.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::PhotonObservation;
using test::PhotonObservationPlan;
using test::TempDir;

// Only the image size, the counts and the frames per file are set here; the other members keep the
// plan's defaults. Callers add notes, missing files or a short last cycle to the returned copy
// before they generate the observation.
PhotonObservationPlan SmallPlan(int channels, int cycles) {
    PhotonObservationPlan plan;
    plan.lx = plan.ly = 8;
    plan.channels = channels;
    plan.cycles = cycles;
    plan.framesPerFile = 2;
    return plan;
}

// Cycles and channels count from 1. Each cell is preceded by one blank even when its text is
// empty, so an absent first channel gives two blanks, as in "2*:  2 3", and an absent last one
// leaves a trailing blank, as in "2*: 1 2 ". The expected strings depend on those blanks.
std::vector<std::string> Rows(const QnaTableModel& m) {
    std::vector<std::string> rows;
    for (int k = 1; k <= m.Cycles(); ++k) {
        std::string row = m.RowLabel(k) + ":";
        for (int c = 1; c <= m.Channels(); ++c) row += ' ' + m.CellText(k, c);
        rows.push_back(row);
    }
    return rows;
}

TEST(QnaTableScan, CompleteShortAndMissingObservations) {
    struct Case {
        const char* name;
        // With -1 the last cycle gets its full set of channels; 2 stops it after channel 2 of 3.
        int lastCycleChannels;
        // Pairs are cycle first, then channel: {2, 1} stands for OBSA0201.QNA.
        std::set<std::pair<int, int>> missing;
        // This count and the star on a row label are separate things. A cycle cut short in the log
        // is starred and not counted, while a cycle with a missing file is starred and still
        // counted, so the third case expects 2.
        int complete;
        std::vector<std::string> rows;
        std::string anomalies;
    };
    const Case cases[] = {
        {"complete", -1, {}, 2, {"1: 1 2 3", "2: 1 2 3"}, ""},
        {"last cycle short", 2, {}, 1, {"1: 1 2 3", "2*: 1 2 "}, ""},
        {"missing file", -1, {{2, 1}}, 2, {"1: 1 2 3", "2*:  2 3"},
         "OBSA0201.QNA    [channel=1 , cycle)2]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PhotonObservationPlan plan = SmallPlan(3, 2);
        plan.lastCycleChannels = c.lastCycleChannels;
        plan.missingFiles = c.missing;
        const PhotonObservation obs = test::GeneratePhotonObservation(dir.path().string(), plan);
        QnaTableModel m;
        // A missing data file is no fault of the log: the scan returns no message for it, and the
        // file shows up on the anomalies page instead.
        EXPECT_TRUE(m.Scan(obs.logPath).empty());
        ASSERT_TRUE(m.HasTable());
        EXPECT_EQ(m.Channels(), 3);
        EXPECT_EQ(m.Cycles(), 2);
        EXPECT_EQ(m.CompleteCycles(), c.complete);
        EXPECT_EQ(Rows(m), c.rows);
        EXPECT_EQ(m.Pages().anomalies, c.anomalies);
    }
}

TEST(QnaTableScan, PagesHoldHeaderNotesAndComments) {
    TempDir dir;
    PhotonObservationPlan plan = SmallPlan(2, 1);
    plan.crlf = false;
    // The number places the note among the acquisitions. With 2 channels, 0 comes before the first
    // one and is reported as chn 000 cy 000, while 2 comes after channel 2 of cycle 1.
    plan.notes = {{0, "!!! camera cooled"}, {2, "### cloud passing over"}};
    const PhotonObservation obs = test::GeneratePhotonObservation(dir.path().string(), plan);
    QnaTableModel m;
    ASSERT_TRUE(m.Scan(obs.logPath).empty());
    // The scan passes over the first line of the log.
    EXPECT_EQ(m.Pages().information.rfind("Observer : synthetic observation\n", 0), 0u);
    EXPECT_NE(m.Pages().information.find("File names : OBSA0101.QNA\n"), std::string::npos);
    EXPECT_EQ(m.Pages().systemMessages,
              "After completing chn 000  cy 000 --> !!! camera cooled\n"
              "After completing chn 002  cy 001 --> ### cloud passing over\n");
    // The "###" note appears on both pages, the "!!!" note on the system messages page alone.
    EXPECT_EQ(m.Pages().observerComments,
              "After completing chn 002  cy 001 --> ### cloud passing over\n");
}

// The log of a 2 x 2 observation with its lines changed.
std::string WriteLog(const TempDir& dir, const std::function<void(std::vector<std::string>&)>& edit) {
    // Generating the observation first puts its data files in the directory. The edited log then
    // overwrites the generated one at the same path, so a scan meets changed lines beside
    // unchanged files.
    const PhotonObservation obs = test::GeneratePhotonObservation(dir.path().string(), SmallPlan(2, 2));
    std::vector<std::string> lines = obs.logLines;
    edit(lines);
    test::WriteQntLog(obs.logPath, lines, true);
    return obs.logPath;
}

// The key has to stand at the very start of a line. If no line begins with it the log stays as
// generated, so a misspelt key would leave a case without its fault.
void Replace(std::vector<std::string>& lines, const std::string& key, const std::string& by) {
    for (std::string& line : lines)
        if (line.rfind(key, 0) == 0) line = by;
}

TEST(QnaTableScan, FaultsOfTheLogAreReportedOncePerPassAndKeepTheTable) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::string>&)> edit;
        GeneralErrorLines message;
    };
    // The first two cases keep the key of the line and spoil its value, which gives "is wrong".
    // The last two overwrite the key as well, so the scan finds no such line and reports it as
    // absent.
    const Case cases[] = {
        {"bad data format", [](auto& l) { Replace(l, "Data format", "Data format : 3 bytes"); },
         {"Error reading the data format in the QNT file", "Line \"Data bytes\" is wrong...", ""}},
        {"bad file names", [](auto& l) { Replace(l, "File names", "File names : OBSA01.QNA"); },
         {"Error reading the data format in the QNT file", "Line \"File names\" is wrong...", ""}},
        {"no file names", [](auto& l) { Replace(l, "File names", "Observer wrote no name here"); },
         {"Error in QNT reference file", "Line  \"File names\" is absent...", ""}},
        {"no channel count", [](auto& l) { Replace(l, "Number of", "No count of channels here"); },
         {"Error in QNT reference file", "Line \"Number of channels\" is absent...", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        QnaTableModel m;
        // The sound observation gets a subdirectory of its own, since WriteLog generates files of
        // the same names in the directory above.
        std::filesystem::create_directory(dir.file("good"));
        // Its 3 channels differ from the 2 of the faulty log, so the channel count below tells
        // which of the two tables the model holds.
        const PhotonObservation good =
            test::GeneratePhotonObservation(dir.file("good"), SmallPlan(3, 1));
        ASSERT_TRUE(m.Scan(good.logPath).empty());
        const std::vector<GeneralErrorLines> messages = m.Scan(WriteLog(dir, c.edit));
        // The scan goes through the log in two passes and each reports the fault, so the same
        // message is expected twice.
        ASSERT_EQ(messages.size(), 2u);
        for (const GeneralErrorLines& got : messages) {
            EXPECT_EQ(got.line1, c.message.line1);
            EXPECT_EQ(got.line2, c.message.line2);
        }
        EXPECT_EQ(m.Channels(), 3);  // the former table stays
        EXPECT_EQ(m.QntPath(), good.logPath);
    }
    QnaTableModel m;
    const auto missing = m.Scan("/nonexistent/OBSA.QNT");
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[1].line1, "QNT log file doesn't exist !");
    EXPECT_EQ(missing[1].line2, "/nonexistent/OBSA.QNT");
    // No scan succeeded on this model before, so there is no former table to fall back on.
    EXPECT_FALSE(m.HasTable());
}

TEST(QnaTableScan, AcquisitionLinesOutsideTheTableAreIgnoredAndListed) {
    TempDir dir;
    const std::string log = WriteLog(dir, [](std::vector<std::string>& l) {
        // The new lines go in before the closing "End of" line, so they follow the regular
        // acquisitions but still stand inside the log.
        const auto end = std::find_if(l.begin(), l.end(), [](const std::string& s) {
            return s.rfind("End of", 0) == 0;
        });
        // The arguments are channel, then cycle, while the file name puts the cycle first: 7, 1
        // becomes OBSA0107.QNA. The three lines try a channel above the table, cycle 0, and
        // channel 0 together with a cycle above the table.
        l.insert(end, {test::QntAcquisitionLine("OBSA", 7, 1, 2),
                       test::QntAcquisitionLine("OBSA", 1, 0, 2),
                       test::QntAcquisitionLine("OBSA", 0, 9, 2)});
    });
    QnaTableModel m;
    ASSERT_TRUE(m.Scan(log).empty());
    EXPECT_EQ(m.Cycles(), 2);
    // The ignored lines neither enlarge the table nor disturb the count of complete cycles.
    EXPECT_EQ(m.CompleteCycles(), 2);
    EXPECT_EQ(Rows(m), (std::vector<std::string>{"1: 1 2", "2: 1 2"}));
    EXPECT_EQ(m.Pages().anomalies,
              "OBSA0107.QNA    [channel=7 , cycle=1]  ignored : no such box in the table\n"
              "OBSA0001.QNA    [channel=1 , cycle=0]  ignored : no such box in the table\n"
              "OBSA0900.QNA    [channel=0 , cycle=9]  ignored : no such box in the table\n");
}

// 3 channels x 2 cycles, the file of cycle 2, channel 1 missing.
PhotonObservation ObservationMissingOneFile(const TempDir& dir) {
    PhotonObservationPlan plan = SmallPlan(3, 2);
    plan.missingFiles = {{2, 1}};
    return test::GeneratePhotonObservation(dir.path().string(), plan);
}

TEST(QnaTableCycles, SelectLeavesAbsentBoxesAbsentUnselectMakesThemUnused) {
    TempDir dir;
    QnaTableModel m;
    ASSERT_TRUE(m.Scan(ObservationMissingOneFile(dir).logPath).empty());
    // -1 unselects the whole cycle and 1 selects it. Unselecting also reaches the absent box,
    // which then shows as (1) like its neighbours. The model must still remember that its file is
    // missing, because selecting the cycle again has to bring the empty cell back.
    m.SetCycle(2, -1);
    EXPECT_EQ(Rows(m)[1], "(2)*: (1) (2) (3)");
    // Unselected, the box without its file is still no file to select or to replace with.
    EXPECT_EQ(test::RefusalOf(m.OperateOnBox(2, 1, {BoxOperation::kSelect, "", ""})).line1,
              "This channel doesn't exist : it cannot be selected !");
    EXPECT_EQ(test::RefusalOf(m.OperateOnBox(1, 1, {BoxOperation::kReplace, "1", "2"})).line1,
              "The channel supposed to replace doesn't exist !");
    m.SetCycle(2, 1);
    EXPECT_EQ(Rows(m)[1], "2*:  2 3");
    m.SetCycle(3, -1);  // no such cycle: nothing changes
    EXPECT_EQ(Rows(m)[1], "2*:  2 3");

    // The second argument is the number of cycles, so 3 is out of range here. A leading blank is
    // accepted.
    EXPECT_EQ(ReadCycleChoice(" 2", 2), 2);
    for (const char* bad : {"", "x", "0", "3", "-1"}) EXPECT_FALSE(ReadCycleChoice(bad, 2)) << bad;
}

TEST(QnaTableBoxes, SelectUnselectAndReplace) {
    // The constructor takes channels first, whereas At and ApplyBoxOperation take the cycle first.
    // The codes lie cycle after cycle: with 3 channels, cycle 2, channel 1 is index 3. A code of 0
    // means absent, -1 unselected, -2 replaced, and a positive value is the number of times the
    // box counts.
    BoxTable t(3, 2);
    t.codes = {1, 1, 1, 0, -1, 1};  // cycle 2: channel 1 absent, channel 2 unselected
    // The table is captured by reference, so each accepted operation changes what the following
    // ones meet. The order of the steps below matters.
    const auto apply = [&t](int k, int c, BoxOperation op, std::string ch = "", std::string cy = "") {
        return ApplyBoxOperation(t, k, c, {op, std::move(ch), std::move(cy)});
    };
    struct Refused {
        BoxOperation op;
        int k, c;
        const char *channel, *cycle, *line1;
    };
    // The last three replacements fail on an absent box, on a channel beyond the third, and on a
    // box offered as its own replacement.
    const Refused refusals[] = {
        {BoxOperation::kSelect, 2, 1, "", "", "This channel doesn't exist : it cannot be selected !"},
        {BoxOperation::kReplace, 2, 1, "x", "1", "Channel input field is not correct"},
        {BoxOperation::kReplace, 2, 1, "1", "", "Cycle input field is not correct"},
        {BoxOperation::kReplace, 1, 1, "1", "2", "The channel supposed to replace doesn't exist !"},
        {BoxOperation::kReplace, 1, 1, "4", "1", "The channel supposed to replace doesn't exist !"},
        {BoxOperation::kReplace, 1, 1, "1", "1", "The channel supposed to replace doesn't exist !"},
    };
    for (const Refused& r : refusals) {
        EXPECT_EQ(test::RefusalOf(apply(r.k, r.c, r.op, r.channel, r.cycle)).line1, r.line1);
        // A refused operation must leave the whole table as it was.
        EXPECT_EQ(t.codes, (std::vector<int>{1, 1, 1, 0, -1, 1}));
    }
    // Replacing twice with one box counts it three times.
    auto change = apply(2, 1, BoxOperation::kReplace, "1", "1");
    ASSERT_TRUE(std::holds_alternative<BoxChange>(change));
    EXPECT_EQ(std::get<BoxChange>(change).replacingCycle, 1);
    ASSERT_TRUE(std::holds_alternative<BoxChange>(apply(1, 2, BoxOperation::kReplace, "1", "1")));
    EXPECT_EQ(BoxCellText(t.At(1, 1), 1), "+3");
    EXPECT_EQ(t.At(2, 1), kBoxReplaced);
    // A replaced box cannot replace.
    EXPECT_EQ(test::RefusalOf(apply(1, 3, BoxOperation::kReplace, "1", "2")).line1,
              "The replacing channel has been replaced itself !");
    // An unselected replacing box counts once, for the box it replaces.
    ASSERT_TRUE(std::holds_alternative<BoxChange>(apply(2, 3, BoxOperation::kReplace, "2", "2")));
    // The unselected box goes from -1 straight to 1. Simply adding one would give 0, the code of
    // an absent box.
    EXPECT_EQ(t.At(2, 2), 1);
    EXPECT_EQ(t.At(2, 3), kBoxReplaced);
    ASSERT_TRUE(std::holds_alternative<BoxChange>(apply(1, 3, BoxOperation::kUnselect)));
    ASSERT_TRUE(std::holds_alternative<BoxChange>(apply(1, 3, BoxOperation::kSelect)));
    // Box (1,1) counts for itself and for the two boxes it replaced, hence 3. Box (1,3) went to -1
    // and back to 1, so unselecting and selecting cancel out.
    EXPECT_EQ(t.codes, (std::vector<int>{3, -2, 1, -2, 1, -2}));

    // The proposal follows the code of the box: an absent one cannot be selected, so replacing it
    // is offered, and the other two codes are offered their opposite.
    EXPECT_EQ(DefaultBoxOperation(0), BoxOperation::kReplace);
    EXPECT_EQ(DefaultBoxOperation(-1), BoxOperation::kSelect);
    EXPECT_EQ(DefaultBoxOperation(1), BoxOperation::kUnselect);
}

TEST(QnaTableCompute, RefusesAnAbsentBoxThenWritesTheChannelFile) {
    TempDir dir;
    QnaTableModel m;
    ASSERT_TRUE(m.Scan(ObservationMissingOneFile(dir).logPath).empty());
    // Two complete cycles are not enough for Compute, which goes by the box codes and refuses a 0.
    EXPECT_EQ(m.CompleteCycles(), 2);
    EXPECT_EQ(m.RowLabel(2), "2*");
    const std::string file = CreateChannelFile(dir.path().string());
    const MaybeRefusal refused = m.Compute(file);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, (DialogRefusal{"Empty box !",
                                       "Look to the box channel=1 cycle=2     [flag=0]", ""}));
    EXPECT_EQ(test::ReadAll(file), "");

    // Unselecting turns the code of the absent box from 0 to -1, which Compute accepts.
    ASSERT_TRUE(std::holds_alternative<BoxChange>(
        m.OperateOnBox(2, 1, {BoxOperation::kUnselect, "", ""})));
    EXPECT_FALSE(m.Compute(file));
    // The file holds the number of channels, the number of cycles, then one code per line, cycle
    // after cycle. The -1 is the fourth code: cycle 2, channel 1.
    EXPECT_EQ(test::ReadAll(file), "3\n2\n1\n1\n1\n-1\n1\n1\n");

    // Selecting the cycle again leaves the absent box absent: Compute names it.
    m.SetCycle(2, 1);
    ASSERT_TRUE(m.Compute(file));
    EXPECT_EQ(m.Compute(file)->line2, "Look to the box channel=1 cycle=2     [flag=0]");
    // A model that has scanned nothing is refused with a message of its own, before any box is
    // looked at.
    EXPECT_EQ(QnaTableModel{}.Compute(file)->line1, "No QNA file to integrate !");
}

}  // namespace
}  // namespace qnw
