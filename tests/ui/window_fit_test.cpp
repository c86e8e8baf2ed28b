// Every window as the 1280 x 1024 screen of these tests (96 pixels per inch) shows it: each
// function dialog whole inside the screen with its row of buttons on it, the task manager
// whole in its place above the main window, and the two side by side after the first
// task's arrangement.
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "common/session.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/menu_table.h"
#include "nucleus/ui/application.h"
#include "nucleus/ui/main_window.h"
#include "nucleus/ui/task_manager.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

void Settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// Whether the widget lies in a scrolled area (it may be scrolled out of view).
bool Scrolled(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QScrollArea*>(p)) return true;
    return false;
}

class WindowFit : public test::DialogTest {};

TEST_F(WindowFit, TheScreenIsTheOneTheWindowsAreLaidOutFor) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->geometry().size(), QSize(1280, 1024));
}

TEST_F(WindowFit, EveryFunctionDialogFitsTheScreenWithItsButtons) {
    test::TempDir dir;
    ParameterSet set;
    set.workingDirectory = dir.path().string();
    MakeDialogs(set);
    // The catalogues are put beside the programs, test programs included.
    const std::string programDir = ProgramDirectory();
    SetProgramDirectory(QCoreApplication::applicationDirPath().toStdString());
    int seen = 0;
    for (int tab = 0; tab < kMenuTabCount; ++tab) {
        const auto& lines = MenuTabLines(tab);
        for (int item = 0; item < static_cast<int>(lines.size()); ++item) {
            const std::string code = lines[item].code;
            QPointer<QTimer> watcher = test::WhenModal(nullptr, [&](QWidget* dialog) {
                ++seen;
                FitWindowToScreen(dialog);  // as the workbench does at every showing
                Settle();
                const QRect area = dialog->screen()->availableGeometry();
                EXPECT_TRUE(area.contains(dialog->frameGeometry())) << code;
                // Not squeezed below what its layout can show.
                const QSize least = dialog->minimumSizeHint();
                EXPECT_GE(dialog->width(), least.width()) << code;
                EXPECT_GE(dialog->height(), least.height()) << code;
                // The buttons outside the fields (Execute, Help, Abort, Store macro) are on it.
                for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                    if (!b->isVisible() || b->window() != dialog || Scrolled(b, dialog)) continue;
                    const QRect onScreen(b->mapToGlobal(QPoint(0, 0)), b->size());
                    EXPECT_TRUE(area.contains(onScreen)) << code << " " << b->objectName().toStdString();
                }
                dialog->close();
            });
            OpenMenuLine(tab, item);
            if (watcher) watcher->deleteLater();
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible()) top->close();
        }
    }
    SetProgramDirectory(programDir);
    EXPECT_GT(seen, 50);
}

TEST(WindowFitFrame, AWindowFittedBeforeItIsFramedLeavesRoomForItsTitleBar) {
    // As the workbench fits a window when it is shown, before the window manager frames it:
    // a window as high as the screen would have its bottom row of buttons below the edge.
    QWidget tall;
    tall.resize(600, 2000);
    EXPECT_EQ(WindowFrameExtra(&tall), kAssumedWindowFrame);
    FitWindowToScreen(&tall);
    EXPECT_LE(tall.height() + kAssumedWindowFrame.height(), tall.screen()->availableGeometry().height());
    EXPECT_GE(tall.y(), 0);
}

TEST(WindowFitMain, TheTaskManagerFitsItsPlaceAndTheMainWindowStaysFree) {
    test::TempDir dir;
    ParameterSet set;
    set.workingDirectory = dir.path().string();
    set.parameterFileName = dir.file("obs.QNP");
    set.historyFileName = dir.file("obs.QNL");
    SetCurrentParameters(set);
    Workbench bench("");
    bench.screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    TTaskManager& manager = bench.Manager();
    TBase& main = bench.Main();
    // Its rows, headings and buttons whole above the main window's place, whatever title
    // bar the window manager gives it.
    EXPECT_LE(manager.sizeHint().height() + kAssumedWindowFrame.height(), 383);
    EXPECT_LE(manager.sizeHint().width() + kAssumedWindowFrame.width(), 1280);

    main.show();
    manager.show();
    Settle();
    TaskWide().WindowsArranged = 0;
    bench.ArrangeMainWindows();
    Settle();
    const QRect area = main.screen()->availableGeometry();
    EXPECT_FALSE(manager.frameGeometry().intersects(main.frameGeometry()));
    EXPECT_TRUE(area.contains(manager.frameGeometry()));
    EXPECT_TRUE(area.contains(main.frameGeometry()));
    const auto* scroll = manager.findChild<QScrollArea*>("TaskManagerScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // The last row's last button and the hide button are on view.
    for (QWidget* w : {static_cast<QWidget*>(manager.RowOf(15).Prim),
                       static_cast<QWidget*>(manager.ButtonTaskHide)}) {
        const QRect shown(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << w->objectName().toStdString();
    }
    main.hide();
    manager.hide();
    SetCurrentParameters(ParameterSet());
}

}  // namespace
}  // namespace qnw
