// H07 offscreen: the clock's rows from an injected clock, its timer stopped however the
// window closes, its settings file, and the adjust button through a fake clock setter.
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/common/recording_user_interface.h"
#include "tests/support/temp_dir.h"
#include "tools/ui/sidereal_clock_dialog.h"

namespace qnw {
namespace {

class ClockDialog : public ::testing::Test {
protected:
    ClockDialog() { ::setenv("QNW_SETTINGS_DIR", settings_.path().string().c_str(), 1); }
    ~ClockDialog() override { ::unsetenv("QNW_SETTINGS_DIR"); }
    test::TempDir settings_;
};

TEST_F(ClockDialog, ShowsTheRowsOfThePublishedCaseAndStopsWhenClosed) {
    TFctTS clock;
    clock.Now = [] { return QDateTime(QDate(1987, 4, 10), QTime(21, 21, 0)); };
    clock.show();  // no settings file: La Silla, offset 0
    EXPECT_EQ(clock.ComboBoxSite->currentIndex(), 2);
    EXPECT_TRUE(clock.GroupBoxClock->isHidden());
    clock.EditTCTU->setText("2");
    clock.ButtonStartClick();
    EXPECT_TRUE(clock.TimerActive());
    EXPECT_EQ(clock.LabelTUh->text() + clock.LabelTUm->text() + clock.LabelTUs->text(), "192100");
    EXPECT_EQ(clock.LabelTSh->text() + clock.LabelTSm->text() + clock.LabelTSs->text(), "035157");
    EXPECT_EQ(clock.LabelJD->text(), "2446895.500000  [0]");
    clock.reject();  // the close box or Escape, not Quit
    EXPECT_FALSE(clock.TimerActive());
    EXPECT_EQ(clock.ClockRunning, 0);
}

TEST_F(ClockDialog, QuitWritesTheSettingsAndAdjustGoesThroughTheSetter) {
    test::RecordingUserInterface ui;
    {
        TFctTS clock;
        clock.show();
        clock.EditTCTU->setText("-3");
        clock.ButtonQuitClick();
    }
    EXPECT_EQ(test::ReadAll(settings_.file("qnw_cloc.tmp")), "2\n-3\n");
    TFctTS clock;
    int set = -1;
    clock.SetClock = [&](int h, int m, int s, std::string& why) {
        set = h * 3600 + m * 60 + s;
        why = "Operation not permitted";
        return false;
    };
    clock.show();
    EXPECT_EQ(clock.EditTCTU->text(), "-3");
    clock.ButtonAdjustClick();  // 00:00:00
    EXPECT_EQ(ui.boxes().back().line1, "Clock values must be set to exact computer time");
    clock.EditH->setText("x");
    clock.ButtonAdjustClick();
    EXPECT_EQ(ui.boxes().back().line1, "Error in the set time input fields");
    clock.EditH->setText("1"), clock.EditM->setText("2"), clock.EditS->setText("3");
    clock.ButtonAdjustClick();
    EXPECT_EQ(set, 3723);
    // The system's refusal is said, not swallowed.
    EXPECT_NE(ui.boxes().back().line2.find("Operation not permitted"), std::string::npos)
        << ui.boxes().back().line1 << " / " << ui.boxes().back().line2;
    clock.reject();
}

}  // namespace
}  // namespace qnw
