// What a user meets beside the windows the workbench itself places: help opened from a
// dialog that waits for its answer, and the program started, left and ended by a signal at
// its start dialog, in a home of its own whose content is listed afterwards.
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QTextBrowser>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/ui/qt_user_interface.h"
#include "cubeops/ui/channel_dialogs.h"
#include "tests/display/display_session.h"
#include "tests/display/session_fixture.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::Describe;
using test::Outer;

// Runs a command of the X tools (xdotool) on the test's display: its output, "" on failure.
std::string X(const QStringList& arguments, int timeoutMs = 20000) {
    QProcess tool;
    tool.start("xdotool", arguments);
    if (!tool.waitForFinished(timeoutMs) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed().toStdString();
}

// The X window of a shown Qt window, for the tools.
QString WindowId(const QWidget& w) { return QString::number(w.winId()); }

// The point of the screen under a widget's centre, in the screen's own pixels (the tools
// know nothing of the scale).
QPoint DevicePoint(const QWidget& w, QPoint at) {
    const QPoint global = w.mapToGlobal(at);
    const double ratio = w.devicePixelRatioF();
    return QPoint(qRound(global.x() * ratio), qRound(global.y() * ratio));
}

using HelpBesideADialog = test::SessionTest;

// B02's Help while B02 waits for its answer: the page opens beside the dialog and above it,
// the mouse wheel scrolls it, and its close box closes it, the dialog still open; the
// dialog then goes on as before.
TEST_F(HelpBesideADialog, IsReadScrolledAndClosedWhileTheDialogIsOpen) {
    ASSERT_TRUE(StartSession());
    // The program's own help window shows the page: no desktop browser is asked.
    QtUserInterface real([](const QUrl&) { return false; });
    SetUserInterface(&real);
    const QByteArray savedBrowser = qgetenv("BROWSER"), savedProgram = qgetenv("QNW_PROGRAM_DIR");
    qunsetenv("BROWSER");
    qputenv("QNW_PROGRAM_DIR", QNW_TEST_BIN_DIR);
    QPointer<QTextBrowser> help;
    QRect dialogPlace, helpPlace;
    int before = -1, after = -1;
    bool helpOnTop = false, closed = false, dialogWaits = false;
    test::WhenModal("TFctExtract", [&](QWidget* dialog) {
        ASSERT_TRUE(test::Settled(*dialog));
        test::Click(dialog, "ButtonHelp");
        help = real.HelpWindow();
        ASSERT_TRUE(help);
        ASSERT_TRUE(test::Settled(*help));
        test::ScreenPicture("help_beside_b02");
        dialogPlace = Outer(*dialog);
        helpPlace = Outer(*help);
        const QPoint centre = help->viewport()->rect().center();
        const QPoint middle = DevicePoint(*help->viewport(), centre);
        // The window the screen shows there is the help's, not one under it.
        const QWidget* shown = QApplication::widgetAt(help->viewport()->mapToGlobal(centre));
        helpOnTop = shown && (shown == help || help->isAncestorOf(shown));
        before = help->verticalScrollBar()->value();
        X({"mousemove", "--sync", QString::number(middle.x()), QString::number(middle.y())});
        for (int i = 0; i < 5; ++i) X({"click", "5"});  // the wheel, downwards
        test::WaitUntil([&] { return help->verticalScrollBar()->value() > before; });
        after = help->verticalScrollBar()->value();
        // Its close box, as the window manager closes a window.
        // The key goes to the window that has the focus: the help is made active and
        // the test waits until it is, as a user looks before pressing it. A server under
        // load may still lose a synthetic key: the user's next press is tried then.
        for (int press = 0; press < 3 && !closed; ++press) {
            X({"windowactivate", "--sync", WindowId(*help)});
            test::WaitUntil([&] { return help->isActiveWindow(); });
            X({"key", "--clearmodifiers", "alt+F4"});
            closed = test::WaitUntil([&] { return !help->isVisible(); });
        }
        dialogWaits = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
        test::Click(dialog, "ButtonAbort");
    });
    ExecuteMenuLine(1, 1);  // B02
    SetUserInterface(&ui);
    if (savedBrowser.isNull()) qunsetenv("BROWSER"); else qputenv("BROWSER", savedBrowser);
    if (savedProgram.isNull()) qunsetenv("QNW_PROGRAM_DIR"); else qputenv("QNW_PROGRAM_DIR", savedProgram);
    ASSERT_TRUE(help);
    EXPECT_FALSE(helpPlace.intersects(dialogPlace))
        << "help " << Describe(helpPlace) << ", dialog " << Describe(dialogPlace);
    EXPECT_TRUE(bench->Main().screen()->availableGeometry().contains(helpPlace)) << Describe(helpPlace);
    EXPECT_TRUE(helpOnTop);
    EXPECT_GT(after, before);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(dialogWaits);
    EXPECT_EQ(Reported(), "");
}

// Every file and folder under `root`, relative to it, sorted.
std::vector<std::string> Tree(const QString& root) {
    std::vector<std::string> found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) found.push_back(QDir(root).relativeFilePath(it.next()).toStdString());
    std::sort(found.begin(), found.end());
    return found;
}

// The workbench as a user starts it, in a home of its own (settings folder, configuration,
// cache and data folders all inside it), from a folder of its own.
class ProgramStart : public ::testing::Test {
protected:
    void Start() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString h = QString::fromStdString(home.path().string());
        env.insert("HOME", h);
        env.insert("XDG_CONFIG_HOME", h + "/.config");
        env.insert("XDG_CACHE_HOME", h + "/.cache");
        env.insert("XDG_DATA_HOME", h + "/.local/share");
        env.insert("XDG_STATE_HOME", h + "/.local/state");
        env.remove("QNW_SETTINGS_DIR");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QString::fromStdString(startedIn.path().string()));
        program.start(QString(QNW_TEST_BIN_DIR) + "/QNwT1", {});
        ASSERT_TRUE(program.waitForStarted());
    }
    // The X window of the program's window with this caption once it is shown (the first,
    // where the toolkit made more than one of that name); "" if never.
    std::string WaitForWindow(const char* caption) {
        // The search gives up with an X error when a window it looks at goes meanwhile (the
        // splash closing), so it is asked again until the deadline.
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const std::string found = X({"search", "--sync", "--all", "--onlyvisible", "--pid",
                                         QString::number(program.processId()), "--name",
                                         QString("^") + caption + "$"},
                                        int(std::max<qint64>(1, 20000 - clock.elapsed())));
            if (!found.empty() || clock.elapsed() >= 20000) return found.substr(0, found.find('\n'));
            QThread::msleep(100);
        }
    }
    void Key(const std::string& window, const char* key) {
        X({"windowactivate", "--sync", QString::fromStdString(window)});
        X({"key", "--clearmodifiers", key});
    }

    test::TempDir home, startedIn;
    QProcess program;
};

// SIGTERM, SIGINT or SIGHUP at the start dialog ends the program as its Abort does: at once,
// with no box waiting for an answer, and nothing written anywhere.
TEST_F(ProgramStart, ASignalAtTheStartDialogEndsItWritingNothing) {
    Start();
    ASSERT_NE(WaitForWindow("DADEVu beginning QNwT1"), "");
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000)) << "still running: a box waits?";
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);  // ended by the signal, as a parent sees
    EXPECT_EQ(program.exitCode(), SIGTERM);
    EXPECT_EQ(Tree(QString::fromStdString(home.path().string())), std::vector<std::string>{});
    EXPECT_EQ(Tree(QString::fromStdString(startedIn.path().string())), std::vector<std::string>{});
}

// Execute on the start dialog, Escape on the file dialog it opens, Escape on the start
// dialog: the program ends, and what the file dialog remembers is kept in the program's
// settings folder, nowhere else in the home.
TEST_F(ProgramStart, LeftAtItsStartDialogItWritesOnlyInItsSettingsFolder) {
    Start();
    const std::string start = WaitForWindow("DADEVu beginning QNwT1");
    ASSERT_NE(start, "");
    Key(start, "Return");  // Execute: open an existing parameter file
    const std::string chooser = WaitForWindow("Open a DADEVu parameters file");
    ASSERT_NE(chooser, "");
    Key(chooser, "Escape");
    const std::string again = WaitForWindow("DADEVu beginning QNwT1");
    ASSERT_NE(again, "");
    Key(again, "Escape");
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const std::vector<std::string> written = Tree(QString::fromStdString(home.path().string()));
    for (const std::string& path : written)
        EXPECT_TRUE(path == ".config" || path == ".config/qnw" || path.rfind(".config/qnw/", 0) == 0)
            << path;
    EXPECT_NE(std::find(written.begin(), written.end(), ".config/qnw/QtProject.conf"), written.end());
    EXPECT_EQ(Tree(QString::fromStdString(startedIn.path().string())), std::vector<std::string>{});
}

}  // namespace
}  // namespace qnw
