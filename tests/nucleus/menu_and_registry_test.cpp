/*
 * Checks the path from a menu position to a statement, and the start-up choices made before it. A
 * tab and item give a code such as B08, the code gives a dialog name and mode, and the dialog
 * leaves its statement and result in TaskWide(). OpenFunctionDialog returns 0 when a statement is
 * ready to run and 1 otherwise. Dialogs, prompts and program launchers are replaced by lambdas, so
 * no window or process is needed. The registries are shared by the whole process, hence the
 * clearing around tests.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/error_box.h"
#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "common/user_interface.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/menu_table.h"
#include "nucleus/start_dialog_model.h"
#include "nucleus/task_table.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Keeps what would have been shown, so tests can check both the wording and that nothing appeared.
// Each entry in boxes holds the three texts in argument order.
class RecordingUi : public UserInterface {
public:
    void GeneralErrorBox(const std::string& a, const std::string& b,
                         const std::string& c) override {
        boxes.push_back({a, b, c});
    }
    void OneLineWarning(const std::string& text) override { warnings.push_back(text); }
    bool OpenDocument(const std::string&) override { return true; }
    std::vector<std::vector<std::string>> boxes;
    std::vector<std::string> warnings;
};

TEST(MenuTable, EightTabsOf58LinesCodedByTabLetterAndPosition) {
    const std::vector<std::string> captions = {"General", "2D/3D operations", "Tarvel",
                                               "Profiles", "IPCS", "Tiger", "Pytheas",
                                               "Miscell."};
    const std::vector<int> counts = {3, 19, 13, 5, 2, 2, 1, 13};
    int total = 0;
    // A set drops duplicates, so its size equals the line total only if no code occurs twice.
    std::set<std::string> codes;
    for (int tab = 0; tab < kMenuTabCount; ++tab) {
        EXPECT_EQ(MenuTabCaption(tab), captions[tab]);
        const auto& lines = MenuTabLines(tab);
        // Stops the test on a mismatch. The counts add up to 58: 3 + 19 + 13 + 5 + 2 + 2 + 1 + 13.
        ASSERT_EQ(static_cast<int>(lines.size()), counts[tab]) << tab;
        for (int item = 0; item < static_cast<int>(lines.size()); ++item) {
            char code[16];
            // Both indexes start at zero while the printed number starts at one, padded to two
            // digits: tab 2, item 3 gives "C04".
            std::snprintf(code, sizeof code, "%c%2.2d", 'A' + tab, item + 1);
            EXPECT_EQ(lines[item].code, code);
            EXPECT_EQ(MenuCodeOf(tab, item), code);
            EXPECT_EQ(lines[item].Text().substr(0, 5), std::string(code) + "  ");
            // The first five characters are the code and two spaces, so a longer text proves the
            // caption is not empty.
            EXPECT_GT(lines[item].Text().size(), 5u);
            codes.insert(code);
            ++total;
        }
    }
    EXPECT_EQ(total, kMenuLineCount);
    EXPECT_EQ(codes.size(), 58u);
    EXPECT_EQ(MenuTabLines(1)[0].Text(), "B01  Total sum 3D --> 2D");
    EXPECT_EQ(MenuTabLines(0)[0].Text(), "A01  General parameters of the cubes");
    EXPECT_EQ(MenuCodeOf(2, 3), "C04");
    // Tab A has three lines, so item 3 is just past its end. Out-of-range positions give an empty
    // code, not a made-up "A04".
    EXPECT_EQ(MenuCodeOf(0, 3), "");
    EXPECT_EQ(MenuCodeOf(0, -1), "");
    EXPECT_EQ(MenuCodeOf(8, 0), "");
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTaskTable();
        ClearFunctionDialogs();
        SetUserInterface(&ui);
    }
    // Registered lambdas refer to locals of the test that has just ended, so they are dropped
    // before another test could call them. The interface pointer is cleared while ui is still
    // alive.
    void TearDown() override {
        ClearFunctionDialogs();
        SetUserInterface(nullptr);
        ResetTaskTable();
    }
    // Takes zero-based positions, so Open(1, 7) selects B08. The selection goes through TaskWide()
    // because OpenFunctionDialog has no parameters.
    int Open(int tab, int item) {
        TaskWide().MenuTab = tab;
        TaskWide().MenuItem = item;
        return OpenFunctionDialog();
    }
    // A dialog that records its mode and ends the way the user chose.
    FunctionDialog Recorder(std::vector<int>& modes, int result, const char* statement) {
        // Holds modes by reference, so the vector must outlive every call. A result of 0 stands
        // for acceptance and is the only case that writes a statement.
        return [&modes, result, statement](int mode) {
            modes.push_back(mode);
            if (result == 0) TaskWide().SetCommandBuffer(statement);
            TaskWide().DialogResult = result;
        };
    }
    RecordingUi ui;
};

TEST_F(RegistryTest, H01PutsTheDummyStatementWithoutADialog) {
    // A leftover 1 from an earlier dialog must not make H01 look aborted.
    TaskWide().DialogResult = 1;
    EXPECT_EQ(Open(7, 0), 0);
    EXPECT_EQ(TaskWide().CommandBuffer(), "DUMMY ;");
    EXPECT_TRUE(ui.warnings.empty());
}

TEST_F(RegistryTest, NoSelectionOrBeyondTheListReturnsOneAndClearsTheResult) {
    // The pairs are no selection, one past tab A's three lines, one past tab H's thirteen, and a
    // tab beyond the eight. The result is set to 1 first so that clearing it to 0 can be seen.
    for (auto [tab, item] : std::vector<std::pair<int, int>>{{0, -1}, {0, 3}, {7, 13}, {9, 0}}) {
        TaskWide().DialogResult = 1;
        TaskWide().SetCommandBuffer("");
        EXPECT_EQ(Open(tab, item), 1) << tab << "," << item;
        EXPECT_EQ(TaskWide().DialogResult.load(), 0);
        EXPECT_EQ(TaskWide().CommandBuffer(), "");
    }
    EXPECT_TRUE(ui.warnings.empty());
}

TEST_F(RegistryTest, UnbuiltDialogShowsANoticeAndStartsNothing) {
    TaskWide().DialogResult = 1;
    EXPECT_EQ(Open(2, 0), 1);  // C01
    ASSERT_EQ(ui.warnings.size(), 1u);
    EXPECT_EQ(ui.warnings[0], NotAvailableText("C01"));
    EXPECT_NE(ui.warnings[0].find("not available yet"), std::string::npos);
    EXPECT_EQ(TaskWide().DialogResult.load(), 0);
}

TEST_F(RegistryTest, SmoothingLinesOpenTheSharedDialogInTheirMode) {
    std::vector<int> modes;
    RegisterFunctionDialog("TFctSmoothing", Recorder(modes, 0, "SMOOTHZ fin=a.QN3 ;"));
    EXPECT_EQ(Open(1, 7), 0);  // B08
    EXPECT_EQ(Open(3, 0), 0);  // D01
    EXPECT_EQ(Open(1, 8), 0);  // B09
    // B08 and D01 are two entries to the same mode 1, while B09 asks for mode 2.
    EXPECT_EQ(modes, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(TaskWide().CommandBuffer(), "SMOOTHZ fin=a.QN3 ;");
}

TEST_F(RegistryTest, ResultFollowsTheDialogResult) {
    std::vector<int> modes;
    RegisterFunctionDialog("TFctSum", Recorder(modes, 1, ""));
    EXPECT_EQ(Open(1, 0), 1);
    EXPECT_EQ(TaskWide().DialogResult.load(), 0);
    // A dialog closed by its frame sets nothing: it still counts as Abort.
    RegisterFunctionDialog("TFctSum", [&](int) { modes.push_back(9); });
    // The leftover 0 would read as acceptance. Getting 1 back shows that the dialog itself has to
    // set 0 for its statement to count.
    TaskWide().DialogResult = 0;
    EXPECT_EQ(Open(1, 0), 1);
}

TEST_F(RegistryTest, DialogOnlyLinesNeverLeaveAStatement) {
    std::vector<int> modes;
    // These dialogs accept and write "X ;", the case that returns 0 for other lines, yet the three
    // menu lines must still return 1.
    for (const char* name : {"TPar", "TFctFinesse", "TFctTS"})
        RegisterFunctionDialog(name, Recorder(modes, 0, "X ;"));
    EXPECT_EQ(Open(0, 0), 1);  // A01
    EXPECT_EQ(TaskWide().DialogResult.load(), 0);
    EXPECT_EQ(Open(2, 8), 1);  // C09
    EXPECT_EQ(Open(7, 6), 1);  // H07
    // Three recorded modes prove the dialogs really opened, so the 1 does not come from a missing
    // dialog.
    EXPECT_EQ(modes.size(), 3u);
    // Without its dialog A01 still returns 1, with the notice.
    ClearFunctionDialogs();
    EXPECT_EQ(Open(0, 0), 1);
    EXPECT_EQ(ui.warnings.size(), 1u);
}

TEST_F(RegistryTest, InTestNoticeComesBeforeTheConvolutionDialog) {
    std::vector<int> modes;
    int prompts = 0, refusal = 1;
    RegisterFunctionDialog("TFctDeconvolution", Recorder(modes, 0, "CONVOLZ ;"));
    // The prompt returns 1 to refuse and 0 to go on. It reads refusal by reference, so changing
    // the variable later changes the answer without setting the prompt again.
    SetNotReadyPrompt([&] { ++prompts; return refusal; });
    EXPECT_EQ(Open(1, 17), 1);  // B18 refused
    EXPECT_TRUE(modes.empty());
    refusal = 0;
    EXPECT_EQ(Open(3, 4), 0);  // D05
    EXPECT_EQ(Open(1, 18), 0);  // B19
    // The refused attempt counts too: three prompts, but only two dialogs opened.
    EXPECT_EQ(prompts, 3);
    EXPECT_EQ(modes, (std::vector<int>{1, 2}));
}

TEST_F(RegistryTest, SecondEntriesOpenTheirFirstLinesDialog) {
    for (const char* code : {"D02", "D03", "D04"}) {
        const std::string first = code == std::string("D02")   ? "B12"
                                  : code == std::string("D03") ? "B13"
                                                               : "C13";
        // Only the dialog names are compared here; the mode is checked for D05 alone.
        EXPECT_EQ(FunctionDialogOf(code).dialog, FunctionDialogOf(first).dialog) << code;
    }
    EXPECT_EQ(FunctionDialogOf("D05").dialog, FunctionDialogOf("B18").dialog);
    EXPECT_EQ(FunctionDialogOf("D05").mode, 1);
}

// Every line of the menu has a route: a dialog name, or H01's statement.
TEST(RegistryTable, EveryMenuLineIsMapped) {
    for (int tab = 0; tab < kMenuTabCount; ++tab)
        for (const auto& line : MenuTabLines(tab))
            EXPECT_TRUE(line.code == "H01" || !FunctionDialogOf(line.code).dialog.empty())
                << line.code;
}

class StartModelTest : public RegistryTest {};

TEST_F(StartModelTest, ParameterFileSuffixMustBeUpperCaseQNP) {
    ParameterFileNames names;
    EXPECT_FALSE(CheckParameterFileChoice("/obs/n1.qnp", names));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0][0], "Parameter file name error");
    EXPECT_EQ(ui.boxes[0][1], "The .QNP suffix is obligatory !");
    ASSERT_TRUE(CheckParameterFileChoice("/obs/n1.QNP", names));
    EXPECT_EQ(names.workingDirectory, "/obs");
    // The history file keeps the directory and base name of the parameter file; only the suffix
    // changes, from QNP to QNL.
    EXPECT_EQ(names.historyFile, "/obs/n1.QNL");
    EXPECT_EQ(OpenParameterFileChoice("").kind, StartOutcome::kRepeat);
    EXPECT_EQ(OpenParameterFileChoice("/obs/n1.qnp").kind, StartOutcome::kRepeat);
}

TEST_F(StartModelTest, BatchRunnerIsLookedForBesideTheProgram) {
    EXPECT_EQ(SiblingBatchProgram("/opt/qnw/bin"), "/opt/qnw/bin/QNwT0");
    std::string started;
    // The launcher is passed in, so the test sees the path without starting a process. Its return
    // value tells whether the start worked; both answers end the program, but only a failure shows
    // a box.
    auto out = HandOverToBatchRunner("/opt/qnw/bin", [&](const std::string& p) {
        started = p;
        return true;
    });
    EXPECT_EQ(started, "/opt/qnw/bin/QNwT0");
    EXPECT_EQ(out.kind, StartOutcome::kEndProgram);
    EXPECT_TRUE(ui.boxes.empty());
    out = HandOverToBatchRunner("/nowhere", [](const std::string&) { return false; });
    EXPECT_EQ(out.kind, StartOutcome::kEndProgram);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0][0], "QNwT0 executable program not present");
    EXPECT_EQ(ui.boxes[0][1], "Program will abort");
}

TEST(StartupPresets, RunOnceEachAndForgottenWhenTheirOwnerGoes) {
    std::string ran;
    RegisterStartupPreset("TB", [&] { ran += "b"; });
    RegisterStartupPreset("TA", [&] { ran += "a"; });
    RunStartupPresets();
    // TB was registered first, yet "ab" shows that presets run in name order, not in order of
    // registration.
    EXPECT_EQ(ran, "ab");
    // An empty function removes the preset, so the next run adds only "b".
    RegisterStartupPreset("TA", nullptr);
    RunStartupPresets();
    EXPECT_EQ(ran, "abb");
    // Clearing the dialogs drops the presets as well, which also leaves no lambda holding a
    // reference to ran once the test ends.
    ClearFunctionDialogs();
    RunStartupPresets();
    EXPECT_EQ(ran, "abb");
}

// A parameter file whose whole line holds a value that is not whole names the field and
// the value as spelled, with the line when the spare tells it too.
TEST_F(StartModelTest, AFieldThatIsNotWholeIsNamedWithItsSpelling) {
    test::TempDir dir;
    ParameterSet set;
    set.parameterFileName = dir.file("obs.QNP");
    std::string text = FormatParameterFile(set);
    // The spacing must match what FormatParameterFile writes for a new set. If it did not, find
    // would return npos and replace would throw.
    const std::string lx = "   512       lx";
    // The replacement has the same width, so the columns stay put and only the value becomes
    // invalid.
    text.replace(text.find(lx), lx.size(), "   4.5       lx");
    test::WriteAll(dir.file("obs.QNP"), text);
    StartOutcome out = OpenParameterFileChoice(dir.file("obs.QNP"));
    EXPECT_EQ(out.kind, StartOutcome::kRepeat);
    EXPECT_EQ(out.readErrorLine, "lx=4.5 is not a whole number");
    test::WriteAll(dir.file("obs.QNQ"), text);
    out = OpenParameterFileChoice(dir.file("obs.QNP"));
    EXPECT_EQ(out.readErrorLine, "Line 2: lx=4.5 is not a whole number");
}

}  // namespace
}  // namespace qnw
