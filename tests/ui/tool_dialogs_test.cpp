// A02 and A03 offscreen: made in the start-up order and opened from their menu lines, they
// compute inside their windows and leave nothing to run.
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_log.h"
#include "nucleus/task_table.h"
#include "nucleus/ui/shared_file_dialogs.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/ui/channel_tables_dialog.h"
#include "tools/ui/heliocentric_dialog.h"

namespace qnw {
namespace {

using test::WhenModal;

// Drives the channel table and the heliocentric correction from their menu lines, on a small
// parameter set kept in a temporary folder. Opening a line does not return until the dialog has
// closed, so a test first arms WhenModal with a callback that reads fields, clicks buttons and
// closes the box, and checks the captured values afterwards. Both dialogs work on the current
// ParameterSet, which the tests read or change between showings to tell what is taken afresh from
// what a dialog keeps.
class ToolDialogsTest : public test::DialogTest {
protected:
    void SetUp() override {
        ParameterSet set;
        set.workingDirectory = dir_.path().string();
        set.parameterFileName = dir_.file("m33.QNP");
        set.historyFileName = dir_.file("m33.QNL");
        // With lz = 3 the table must have a row for channel 3 and none for channel 4, which is
        // what the first test looks for.
        set.lz = 3;
        set.xil = 9.0f;
        set.xl1 = 6560.0f;
        MakeDialogs(set);
    }
    void TearDown() override {
        test::DialogTest::TearDown();
        ClearPendingLog();
    }
    // Hides the two-argument version of the base class and fixes the menu tab at 0, so a test
    // names only the item: 1 for the channels, 2 for the heliocentric correction.
    int OpenMenuLine(int item) { return test::DialogTest::OpenMenuLine(0, item); }
    test::TempDir dir_;
};

TEST_F(ToolDialogsTest, ChannelTablesShowTheCurrentParametersAtEachShowingAndSave) {
    ASSERT_TRUE(IsFunctionDialogRegistered("TInfosChannels"));
    const std::string saved = dir_.file("channels.TXT");
    // Answers in place of the file dialog when ButtonSave is clicked. The expectations inside run
    // only if the hook is called; reading the saved file back further down shows that it was.
    SetSharedFileDialogHook([&](SharedFileDialog which, const std::string& dir)
                                -> std::optional<std::string> {
        EXPECT_EQ(which, SharedFileDialog::SaveDialogTxt);
        EXPECT_EQ(dir, dir_.path().string());
        return saved;
    });
    QString caption, first, second;
    WhenModal("TInfosChannels", [&](QWidget* w) {
        auto* d = static_cast<TInfosChannels*>(w);
        caption = d->windowTitle();
        first = d->RichEditChannels->toPlainText();
        d->ButtonSave->click();
        d->BitBtn1->click();
    });
    EXPECT_EQ(OpenMenuLine(1), 1);
    EXPECT_EQ(caption.toStdString(), "A02 QNw channel information");
    EXPECT_TRUE(first.contains("Parameter file                : m33.QNP"));
    EXPECT_TRUE(first.contains("\n    3 "));
    EXPECT_FALSE(first.contains("\n    4 "));
    // The file is the text of the box plus one closing newline, which toPlainText does not give.
    EXPECT_EQ(test::ReadAll(saved), first.toStdString() + "\n");
    EXPECT_EQ(TaskWide().CommandBuffer(), "");

    // A correction stored in between shows at the next showing.
    ModifyCurrentParameters([](ParameterSet& s) { s.corrv = 21.5f; });
    WhenModal("TInfosChannels", [&](QWidget* w) {
        second = static_cast<TInfosChannels*>(w)->RichEditChannels->toPlainText();
        static_cast<TInfosChannels*>(w)->BitBtn1->click();
    });
    EXPECT_EQ(OpenMenuLine(1), 1);
    EXPECT_TRUE(second.contains("Heliocentric correction       :     21.50 km/s"));

    // A set that cannot be tabulated is refused and the box keeps its text.
    test::RecordingUserInterface ui;
    ModifyCurrentParameters([](ParameterSet& s) { s.lz = 0; });
    QString third;
    WhenModal("TInfosChannels", [&](QWidget* w) {
        third = static_cast<TInfosChannels*>(w)->RichEditChannels->toPlainText();
        static_cast<TInfosChannels*>(w)->BitBtn1->click();
    });
    EXPECT_EQ(OpenMenuLine(1), 1);
    // The text still carries the 21.50 km/s of the previous showing: the refusal comes before the
    // box is rewritten, and the opening still returns 1.
    EXPECT_EQ(third, second);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].line1, "Impossible to tabulate the channels");
}

TEST_F(ToolDialogsTest, HeliocentricComputesWarnsOnQuitAndStores) {
    ASSERT_TRUE(IsFunctionDialogRegistered("THeliocentric"));
    QString caption;
    bool keptAfterReturn = false, warnedAfterStore = false, closedAfterStore = false;
    std::string result, defaultsSeen;
    WhenModal("THeliocentric", [&](QWidget* w) {
        auto* d = static_cast<THeliocentric*>(w);
        caption = d->windowTitle();
        defaultsSeen = d->EditResult->text().toStdString() + "|" +
                       d->EditEpoch->text().toStdString() + "|" +
                       d->ComboBoxYear->currentText().toStdString() + "|" +
                       (d->ComboBoxAlphaS->isVisible() ? "sign" : "nosign") + "|" +
                       (d->ButtonCompute->isEnabled() ? "store" : "nostore");
        d->ComboBoxMonth->setCurrentText("JUN");
        d->ComboBoxDay->setEditText("21");
        // Button1 does the computing; ButtonCompute, in spite of its name, is the one that stores
        // the result.
        d->Button1->click();
        result = d->EditResult->text().toStdString();
        // Quit with the value unstored: the warning; "Return" keeps everything.
        WhenModal("TWarningHeliocentric",
                  [](QWidget* warning) { static_cast<TWarningHeliocentric*>(warning)->BitBtn2->click(); });
        // The warning runs inside this click, so its answer had to be arranged beforehand, and the
        // next line already sees the dialog as "Return" left it.
        d->ButtonAbort->click();
        keptAfterReturn = d->isVisible() && d->EditResult->text().toStdString() == result &&
                          d->ComboBoxMonth->currentText() == "JUN";
        d->ButtonCompute->click();
        // Stored: Quit closes at once; a warning here would be answered "Return".
        QPointer<QTimer> unexpected = WhenModal("TWarningHeliocentric", [&](QWidget* warning) {
            warnedAfterStore = true;
            static_cast<TWarningHeliocentric*>(warning)->BitBtn2->click();
        });
        // Holds two findings in one flag: the label must show after storing, and the dialog must
        // be gone after Quit. The label has to be read first, as it cannot be visible once its
        // window is hidden.
        closedAfterStore = d->LabelModif->isVisible();
        d->ButtonAbort->click();
        closedAfterStore = closedAfterStore && !d->isVisible();
        // No warning is expected, so this watcher is still waiting. Left alive, it could answer a
        // warning of the second showing and set warnedAfterStore. If it has already deleted itself
        // the QPointer is null, and deleting null does nothing.
        delete unexpected.data();
        // If Quit failed to close the dialog, this ends it so that OpenMenuLine returns and the
        // expectations report the failure instead of the test hanging.
        if (d->isVisible()) d->done(0);
    });
    EXPECT_EQ(OpenMenuLine(2), 1);
    EXPECT_EQ(caption.toStdString(), "A03 QNw Heliocentric RV");
    EXPECT_EQ(defaultsSeen, "??|2000.|2000|nosign|nostore");
    EXPECT_TRUE(keptAfterReturn);
    EXPECT_TRUE(closedAfterStore);
    EXPECT_FALSE(warnedAfterStore);
    EXPECT_EQ(TaskWide().CommandBuffer(), "");
    char stored[32];
    // corrv is a float and the result field is text, so the number is written with two decimals,
    // as 21.5 would become "21.50", before the two are compared.
    std::snprintf(stored, sizeof stored, "%.2f", CurrentParameters().corrv);
    EXPECT_EQ(stored, result);
    // Storing must reach the parameter file as well as the set in memory; only the presence of the
    // entry is checked here, not its value.
    EXPECT_NE(test::ReadAll(dir_.file("m33.QNP")).find(" corrv "), std::string::npos);

    // Computed again and quit without saving: corrv stays as stored; a refused field
    // shows its line and changes nothing.
    const float before = CurrentParameters().corrv;
    test::RecordingUserInterface ui;
    bool closed = false, keptAfterClose = false;
    WhenModal("THeliocentric", [&](QWidget* w) {
        auto* d = static_cast<THeliocentric*>(w);
        // Not a number, so this computation is refused with the one box counted at the end. The
        // valid "10" and the new month then give an unstored result, without which Quit would not
        // warn.
        d->EditDeltaM->setText("x");
        d->Button1->click();
        d->EditDeltaM->setText("10");
        d->ComboBoxMonth->setCurrentText("DEC");
        d->Button1->click();
        // The warning closed by its frame returns to the dialog.
        WhenModal("TWarningHeliocentric", [](QWidget* warning) { warning->close(); });
        d->ButtonAbort->click();
        keptAfterClose = d->isVisible();
        WhenModal("TWarningHeliocentric",
                  [](QWidget* warning) { static_cast<TWarningHeliocentric*>(warning)->BitBtn1->click(); });
        // Second attempt, this time answered with BitBtn1, the button that leaves without storing.
        d->ButtonAbort->click();
        closed = !d->isVisible();
        if (d->isVisible()) d->done(0);
    });
    EXPECT_EQ(OpenMenuLine(2), 1);
    EXPECT_TRUE(keptAfterClose);
    EXPECT_TRUE(closed);
    // Exact equality is right for these floats, since corrv must not have been written at all.
    EXPECT_EQ(CurrentParameters().corrv, before);
    ASSERT_EQ(ui.boxes().size(), 1u);
    EXPECT_EQ(ui.boxes()[0].line1, "Invalid delta minutes");
}

}  // namespace
}  // namespace qnw
