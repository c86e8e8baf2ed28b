// The main window and the task manager as a session starts under a window manager: they
// stand where the first task's arrangement puts them from the start, apart and whole, each
// showing its whole width.
#include <algorithm>
#include <initializer_list>

#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <gtest/gtest.h>

#include "nucleus/menu_table.h"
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

// The widget's place inside `in` (one of its ancestors).
QRect PlaceIn(const QWidget* w, const QWidget* in) {
    return {w->mapTo(in, QPoint(0, 0)), w->size()};
}

// Each window shows its whole width: the main window where the arrangement puts it, its
// tabs without arrows and every line of every menu whole, its buttons inside it; the task
// manager's rows with nothing scrolling sideways and every button of a row inside the
// shown width, its foot buttons inside it. Where the height cannot hold both, the rows
// scroll (the last one reached so), never the menu.
void ExpectWholeWidths(const TTaskManager& manager, const TBase& main, int mainTop,
                       const char* when) {
    const QRect area = main.screen()->availableGeometry();
    const auto onScreen = [&](const QWidget* w, const QWidget* window) {
        return window->rect().contains(PlaceIn(w, window)) &&
               area.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    };
    EXPECT_EQ(Outer(main).top(), mainTop) << when << ": main window " << Describe(Outer(main));
    const QTabBar* tabs = main.PageControl1->tabBar();
    EXPECT_GE(tabs->width(), tabs->sizeHint().width()) << when << ": the tabs need arrows";
    // The hidden tabs' lists are laid out as the shown one.
    const auto tab = [&](int t) { return main.ListBoxMenu[static_cast<std::size_t>(t)]; };
    const QSize shown = tab(main.PageControl1->currentIndex())->viewport()->size();
    for (int t = 0; t < kMenuTabCount; ++t) {
        const QListWidget* list = tab(t);
        int height = 0;
        for (int row = 0; row < list->count(); ++row) height += list->sizeHintForRow(row);
        EXPECT_LE(list->sizeHintForColumn(0), shown.width()) << when << ": tab " << t << " cut";
        EXPECT_LE(height, shown.height())
            << when << ": tab " << t << " scrolls its " << list->count() << " lines";
    }
    for (const QPushButton* b : main.findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(&main)) continue;
        EXPECT_TRUE(onScreen(b, &main)) << when << ": " << b->objectName().toStdString();
    }

    auto* scroll = manager.findChild<QScrollArea*>("TaskManagerScroll");
    ASSERT_NE(scroll, nullptr);
    const QWidget* viewport = scroll->viewport();
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << when << ": rows scroll sideways";
    for (int slot = 0; slot < TTaskManager::kRows; ++slot) {
        const TTaskManager::Row& row = manager.RowOf(slot);
        for (const QWidget* w : std::initializer_list<const QWidget*>{
                 row.Param, row.Suspend, row.Resume, row.Abort, row.Prip, row.Prim})
            EXPECT_LE(PlaceIn(w, viewport).right(), viewport->rect().right())
                << when << ": " << w->objectName().toStdString() << " cut";
    }
    for (const QPushButton* b : {manager.Button1, manager.ButtonTaskHide})
        EXPECT_TRUE(onScreen(b, &manager)) << when << ": " << b->objectName().toStdString();
    QScrollBar* rows = scroll->verticalScrollBar();
    const int was = rows->value();
    rows->setValue(rows->maximum());
    const QWidget* last = manager.RowOf(TTaskManager::kRows - 1).Prim;
    EXPECT_TRUE(viewport->rect().contains(PlaceIn(last, viewport)))
        << when << ": the last row is never reached";
    rows->setValue(was);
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
    // The main window's top where it was made to stand: 383 on a screen taller than 900,
    // 565 above the bottom on a shorter one (a scaled one).
    const QRect area = main.screen()->availableGeometry();
    const int screenHeight = main.screen()->geometry().height();
    const int mainTop = area.top() + std::max(0, screenHeight > 900 ? 383 : screenHeight - 565);
    ExpectWholeWidths(manager, main, mainTop, "at start");

    // The first task (H01, the dummy operation) arranges the two windows.
    ExecuteMenuLine(7, 0);
    ASSERT_EQ(TaskWide().WindowsArranged.load(), 1);
    ASSERT_TRUE(test::Settled(main));
    ASSERT_TRUE(test::Settled(manager));
    test::ScreenPicture("session_first_task");
    EXPECT_EQ(Describe(Outer(main)), Describe(mainAtStart)) << "main window";
    EXPECT_EQ(Describe(Outer(manager)), Describe(managerAtStart)) << "task manager";
    ExpectApartAndWhole(manager, main, "after the first task");
    ExpectWholeWidths(manager, main, mainTop, "after the first task");
    EXPECT_EQ(Reported(), "");
}

}  // namespace
}  // namespace qnw
