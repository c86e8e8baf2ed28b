// Every window as the 1280 x 1024 screen of these tests (96 pixels per inch) shows it, at
// scale 1 and, in a second run of this program, at scale 1.5: each function dialog and each
// window of the session whole inside the screen with its buttons on it, no scrolled area
// scrolling at scale 1, the task manager in its place above the main window (its rows never
// scrolling sideways; scrolling down on the shorter scaled screen), and the two side by side
// or stacked after the first task's arrangement.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/parameter_set.h"
#include "common/session.h"
#include "common/ui/qt_user_interface.h"
#include "common/ui/widget_helpers.h"
#include "common/user_interface.h"
#include "nucleus/menu_table.h"
#include "nucleus/statement_language.h"
#include "nucleus/ui/application.h"
#include "nucleus/ui/global_batch_window.h"
#include "nucleus/ui/main_window.h"
#include "nucleus/ui/parameters_dialog.h"
#include "nucleus/ui/small_dialogs.h"
#include "nucleus/ui/start_dialog.h"
#include "nucleus/ui/task_manager.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/ui/etalon_dialogs.h"
#include "tools/ui/filter_dialogs.h"

namespace qnw {
namespace {

void Settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// The run at scale 1.5 (a second process of this program; the scale is fixed at start-up).
bool ScaledScreen() { return QGuiApplication::primaryScreen()->devicePixelRatio() > 1.01; }

// Whether the widget lies in a scrolled area (it may be scrolled out of view).
bool Scrolled(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QScrollArea*>(p)) return true;
    return false;
}

std::string Describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// A shown window as the workbench fits it (or as it fits itself, `fitHere` false): inside
// the screen with the title bar the window manager will give it, not squeezed below what its layout can show, every button outside a
// scrolled area on the screen, and at scale 1 no scrolled area scrolling.
void ExpectWhole(QWidget* window, const std::string& name, bool fitHere = true) {
    if (fitHere) FitWindowToScreen(window);  // as the workbench does at every showing
    Settle();
    const QRect area = window->screen()->availableGeometry();
    const QRect outer(window->frameGeometry().topLeft(), window->size() + WindowFrameExtra(window));
    EXPECT_TRUE(area.contains(outer)) << name << " at " << Describe(outer);
    const QSize least = window->minimumSizeHint();
    EXPECT_GE(window->width(), least.width()) << name;
    EXPECT_GE(window->height(), least.height()) << name;
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (!b->isVisibleTo(window) || b->window() != window || Scrolled(b, window)) continue;
        const QRect onScreen(b->mapToGlobal(QPoint(0, 0)), b->size());
        EXPECT_TRUE(area.contains(onScreen))
            << name << " " << b->objectName().toStdString() << " at " << Describe(onScreen);
    }
    // For a human to look at, when asked: the pictures of both runs side by side.
    const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window->grab().save(shots + "/fit_" + QString::fromStdString(name) +
                            (ScaledScreen() ? "_x1.5" : "") + ".png");
    if (ScaledScreen()) return;
    // A grid shows its columns whole where the screen has room for them.
    for (QTableView* grid : window->findChildren<QTableView*>()) {
        if (!grid->isVisibleTo(window)) continue;
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible())
            << name << " " << grid->objectName().toStdString();
    }
    for (QScrollArea* scroll : window->findChildren<QScrollArea*>()) {
        if (!scroll->isVisibleTo(window)) continue;
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
            << name << " " << scroll->objectName().toStdString();
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible())
            << name << " " << scroll->objectName().toStdString();
    }
}

// The dialog's Help as a user clicks it, with the program's own help window showing the
// page: the window stands beside the dialog (or below it), never over it, both whole on the
// screen, large enough for a column of the page. A dialog without Help is left alone.
void ExpectHelpBeside(QWidget* dialog, const std::string& name, const QtUserInterface& ui) {
    auto* button = dialog->findChild<QPushButton*>("ButtonHelp");
    if (!button || !button->isVisibleTo(dialog)) return;
    button->click();
    Settle();
    QTextBrowser* help = ui.HelpWindow();
    ASSERT_TRUE(help && help->isVisible()) << name;
    const auto outer = [](const QWidget* w) {
        return QRect(w->frameGeometry().topLeft(), w->size() + WindowFrameExtra(w));
    };
    const QRect area = dialog->screen()->availableGeometry();
    EXPECT_FALSE(outer(help).intersects(outer(dialog)))
        << name << ": help " << Describe(outer(help)) << " over " << Describe(outer(dialog));
    EXPECT_TRUE(area.contains(outer(help))) << name << ": help " << Describe(outer(help));
    EXPECT_TRUE(area.contains(outer(dialog))) << name << ": dialog " << Describe(outer(dialog));
    EXPECT_GE(help->width(), 200) << name;
    EXPECT_GE(help->height(), 160) << name;
    help->close();
}

class WindowFit : public test::DialogTest {};

TEST_F(WindowFit, TheScreenIsTheOneTheWindowsAreLaidOutFor) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const double ratio = screen->devicePixelRatio();
    EXPECT_NEAR(screen->geometry().width() * ratio, 1280, 1.0);
    EXPECT_NEAR(screen->geometry().height() * ratio, 1024, 1.0);
}

TEST_F(WindowFit, EveryFunctionDialogFitsTheScreenWithItsButtons) {
    test::TempDir dir;
    ParameterSet set;
    set.workingDirectory = dir.path().string();
    MakeDialogs(set);
    // The catalogues are put beside the programs, test programs included.
    const std::string programDir = ProgramDirectory();
    SetProgramDirectory(QCoreApplication::applicationDirPath().toStdString());
    // Help shows its pages in the program's own window: no desktop browser is asked.
    QtUserInterface help([](const QUrl&) { return false; });
    UserInterface& recording = Ui();
    SetUserInterface(&help);
    const QByteArray browser = qgetenv("BROWSER");
    qunsetenv("BROWSER");
    int seen = 0;
    for (int tab = 0; tab < kMenuTabCount; ++tab) {
        const auto& lines = MenuTabLines(tab);
        for (int item = 0; item < static_cast<int>(lines.size()); ++item) {
            const std::string code = lines[item].code;
            QPointer<QTimer> watcher = test::WhenModal(nullptr, [&](QWidget* dialog) {
                ++seen;
                ExpectWhole(dialog, code);
                ExpectHelpBeside(dialog, code, help);
                dialog->close();
            });
            OpenMenuLine(tab, item);
            if (watcher) watcher->deleteLater();
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible()) top->close();
        }
    }
    SetUserInterface(&recording);
    if (!browser.isNull()) qputenv("BROWSER", browser);
    SetProgramDirectory(programDir);
    EXPECT_GT(seen, 50);
}

TEST_F(WindowFit, TheSessionsOwnWindowsFitTheScreen) {
    test::TempDir dir;
    ParameterSet set;
    set.workingDirectory = dir.path().string();
    set.parameterFileName = dir.file("obs.QNP");
    SetCurrentParameters(set);
    {
        TPar parameters;  // A01, which the workbench opens itself
        parameters.show();
        ExpectWhole(&parameters, "A01");
    }
    {
        TErrorReadParams readError;
        TDebut start(readError);
        start.show();
        ExpectWhole(&start, "start");
    }
    {
        TGlobalBatch batch([](const std::vector<std::string>&) { return 0; });
        batch.show();
        ExpectWhole(&batch, "QNwT0", false);  // a program of its own, without the workbench
    }
}

TEST_F(WindowFit, TheLargestWindowsAFunctionOpensFitTheScreen) {
    test::TempDir settings;
    ::setenv("QNW_SETTINGS_DIR", settings.path().string().c_str(), 1);
    {
        const std::vector<InterferenceFilter> filters;
        TFilterCurve curves(filters);  // H08's curves, with its picture and results shown
        curves.show();
        for (QWidget* w : std::initializer_list<QWidget*>{curves.Image1, curves.GroupBoxExact,
                                                          curves.GroupBoxResult, curves.LabelBlink,
                                                          curves.ButtonPrint, curves.ButtonSaveBMP})
            w->show();
        ExpectWhole(&curves, "H08b");
    }
    {
        TConstanteQuuensgate constants;  // H09's table of constants
        constants.show();
        ExpectWhole(&constants, "H09b");
    }
    ::unsetenv("QNW_SETTINGS_DIR");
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

// Whether each of the two windows is whole on the screen and clear of the other.
void ExpectApartAndWhole(const QWidget& manager, const QWidget& main) {
    const QRect area = main.screen()->availableGeometry();
    const QRect managerOuter(manager.frameGeometry().topLeft(),
                             manager.size() + WindowFrameExtra(&manager));
    const QRect mainOuter(main.frameGeometry().topLeft(), main.size() + WindowFrameExtra(&main));
    EXPECT_FALSE(managerOuter.intersects(mainOuter))
        << Describe(managerOuter) << " and " << Describe(mainOuter);
    EXPECT_TRUE(area.contains(managerOuter)) << Describe(managerOuter);
    EXPECT_TRUE(area.contains(mainOuter)) << Describe(mainOuter);
    EXPECT_GE(main.width(), main.minimumSizeHint().width());
    EXPECT_GE(main.height(), main.minimumSizeHint().height());
}

// The manager's rows, headings and buttons all on view: nothing scrolls sideways, the foot
// buttons are inside the window, and the last row's last button is inside the shown part
// (at scale 1 as it stands; on the shorter scaled screen, where the main window below
// keeps its whole menu, once the rows are scrolled to it).
void ExpectManagerWhole(const TTaskManager& manager) {
    const auto* scroll = manager.findChild<QScrollArea*>("TaskManagerScroll");
    ASSERT_NE(scroll, nullptr);
    QScrollBar* rows = scroll->verticalScrollBar();
    if (!ScaledScreen()) {
        EXPECT_FALSE(rows->isVisible());
    }
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    const int was = rows->value();
    rows->setValue(rows->maximum());
    const QWidget* viewport = scroll->viewport();
    const auto placeIn = [](const QWidget* w, const QWidget* in) {
        return QRect(w->mapTo(in, QPoint(0, 0)), w->size());
    };
    EXPECT_LE(placeIn(manager.RowOf(0).Prim, viewport).right(), viewport->rect().right());
    EXPECT_TRUE(viewport->rect().contains(placeIn(manager.RowOf(15).Prim, viewport)));
    rows->setValue(was);
    for (const QWidget* w : {manager.Button1, manager.ButtonTaskHide})
        EXPECT_TRUE(manager.rect().contains(placeIn(w, &manager))) << w->objectName().toStdString();
}

// The longest texts a running session writes into the manager's rows and labels.
void PaintBusiestManager(TTaskManager& manager) {
    std::string longest;
    for (const OperationEntry& op : OperationTable())
        if (std::string(op.description).size() > longest.size()) longest = op.description;
    TaskRowDisplay row;
    row.status = "runtime error";
    row.number = "9999";
    row.name = longest;
    row.percent = "CreFil";
    row.done = row.remaining = row.estimated = "23:59:59";
    row.priority = "High++";
    row.statusColour = row.priorityColour = Rgb{255, 64, 64};
    row.infosEnabled = row.suspendEnabled = row.abortEnabled = row.priorityButtonsEnabled = true;
    for (int slot = 0; slot < TTaskManager::kRows; ++slot) manager.PaintRow(slot, row);
    manager.DateTime->setText("31/12/2026     23:59:59");
    manager.LabelPrioTask->setText("Task manager priority: High++");
}

TEST(WindowFitMain, TheTaskManagerAndTheMainWindowAreWholeAndApart) {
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

    // As the session starts them, before any task.
    main.show();
    manager.show();
    bench.PlaceMainWindows();
    Settle();
    ExpectApartAndWhole(manager, main);
    ExpectManagerWhole(manager);

    // Once a task has run, with the longest texts in every row, and arranged again.
    PaintBusiestManager(manager);
    Settle();
    TaskWide().WindowsArranged = 0;
    bench.ArrangeMainWindows();
    Settle();
    ExpectApartAndWhole(manager, main);
    ExpectManagerWhole(manager);
    // For a human to look at, when asked: the screen with the two windows where they are.
    const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        const QRect area = main.screen()->geometry();
        QPixmap screen(area.size() * main.devicePixelRatioF());
        screen.setDevicePixelRatio(main.devicePixelRatioF());
        screen.fill(Qt::darkGray);
        QPainter painter(&screen);
        for (QWidget* w : {static_cast<QWidget*>(&manager), static_cast<QWidget*>(&main)}) {
            const QSize frame = WindowFrameExtra(w);
            painter.fillRect(QRect(w->pos(), w->size() + frame), Qt::blue);  // title bar room
            painter.drawPixmap(w->pos() + QPoint(frame.width() / 2, frame.height() - frame.width() / 2),
                               w->grab());
        }
        painter.end();
        screen.save(shots + (ScaledScreen() ? "/fit_screen_x1.5.png" : "/fit_screen.png"));
    }
    main.hide();
    manager.hide();

    // A global batch hides the main window: the manager shows its rows and the batch's
    // stop button without scrolling, at either scale.
    SetCommandLineBatch(true);
    manager.show();
    TaskWide().WindowsArranged = 0;
    bench.ArrangeMainWindows();
    Settle();
    const auto* scroll = manager.findChild<QScrollArea*>("TaskManagerScroll");
    ASSERT_NE(scroll, nullptr);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << Describe(manager.geometry());
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    const QRect stop(manager.BitBtnStopQNB->mapTo(scroll->viewport(), QPoint(0, 0)),
                     manager.BitBtnStopQNB->size());
    EXPECT_TRUE(manager.BitBtnStopQNB->isVisible() && scroll->viewport()->rect().contains(stop))
        << Describe(stop);
    EXPECT_TRUE(main.screen()->availableGeometry().contains(
        QRect(manager.pos(), manager.size() + WindowFrameExtra(&manager))));
    SetCommandLineBatch(false);
    manager.hide();
    SetCurrentParameters(ParameterSet());
}

// The same windows on a screen scaled by 1.5 (1280 x 1024 pixels, 853 x 683 for the windows):
// a second run of this program, as the scale is read once when the program starts.
TEST(WindowFitScaled, EveryWindowFitsAtScaleOneAndAHalf) {
    if (ScaledScreen()) GTEST_SKIP() << "this is the scaled run";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_SCALE_FACTOR", "1.5");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("GTEST_FILTER");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The program's own file, whatever folder an earlier test left as the current one (the
    // name it was started by may be relative).
    child.start(QFileInfo("/proc/self/exe").canonicalFilePath(),
                {"--gtest_filter=WindowFit.*:WindowFitFrame.*:WindowFitMain.*"});
    ASSERT_TRUE(child.waitForFinished(280000));
    const QStringList lines = QString::fromLocal8Bit(child.readAll()).split('\n');
    QStringList failures;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains("Failure")) continue;
        for (int j = i; j < std::min<int>(i + 8, lines.size()) && !lines[j].startsWith('['); ++j)
            failures << lines[j];
    }
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << failures.join('\n').toStdString();
}

}  // namespace
}  // namespace qnw
