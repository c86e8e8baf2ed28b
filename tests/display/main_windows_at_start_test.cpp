// The main window and the task manager as a session starts under a window manager: they
// stand where the first task's arrangement puts them from the start, apart and whole.
#include <gtest/gtest.h>

#include "nucleus/task_table.h"
#include "nucleus/ui/application.h"
#include "nucleus/ui/main_window.h"
#include "nucleus/ui/task_manager.h"
#include "tests/display/display_session.h"
#include "tests/display/session_fixture.h"

namespace qnw {
namespace {

using test::Describe;
using test::Outer;

// Both windows whole inside the screen's free area, neither covering the other.
void ExpectApartAndWhole(const QWidget& manager, const QWidget& main, const char* when) {
    const QRect area = main.screen()->availableGeometry();
    EXPECT_FALSE(Outer(manager).intersects(Outer(main)))
        << when << ": task manager " << Describe(Outer(manager)) << " over main window "
        << Describe(Outer(main));
    EXPECT_TRUE(area.contains(Outer(manager))) << when << ": " << Describe(Outer(manager));
    EXPECT_TRUE(area.contains(Outer(main))) << when << ": " << Describe(Outer(main));
}

using MainWindowsAtStart = test::SessionTest;

TEST_F(MainWindowsAtStart, StandWhereTheFirstTaskArrangesThem) {
    ASSERT_TRUE(StartSession());
    TBase& main = bench->Main();
    TTaskManager& manager = bench->Manager();
    const QRect mainAtStart = Outer(main);
    const QRect managerAtStart = Outer(manager);
    test::ScreenPicture("session_start");
    ExpectApartAndWhole(manager, main, "at start");

    // The first task (H01, the dummy operation) arranges the two windows.
    ExecuteMenuLine(7, 0);
    ASSERT_EQ(TaskWide().WindowsArranged.load(), 1);
    ASSERT_TRUE(test::Settled(main));
    ASSERT_TRUE(test::Settled(manager));
    test::ScreenPicture("session_first_task");
    EXPECT_EQ(Describe(Outer(main)), Describe(mainAtStart)) << "main window";
    EXPECT_EQ(Describe(Outer(manager)), Describe(managerAtStart)) << "task manager";
    ExpectApartAndWhole(manager, main, "after the first task");
    EXPECT_EQ(Reported(), "");
}

}  // namespace
}  // namespace qnw
