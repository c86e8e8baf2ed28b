/*
 * Exercises the common windows with a real QtUserInterface: error boxes, help pages, the image
 * window and its display control, and the folder of the toolkit's settings. The fixture installs
 * its interface for the whole program, so free functions such as ShowGeneralError and OpenHelpPage
 * reach it, and it replaces the desktop's opener by a recorder. Boxes that block their caller are
 * answered by a timer, which has to be running before the call that opens them. Environment
 * variables and the drawn picture outlive a test, so they are reset or put back around each use.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
// The mouse reaches a window as the window system's would, so a window that a modal
// dialog blocks does not get it.
#define QTEST_QPA_MOUSE_HANDLING
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "common/control_graphic.h"
#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/parameter_set.h"
#include "common/session.h"
#include "common/ui/dialog_display_control.h"
#include "common/ui/erreur_generale.h"
#include "common/ui/image_control.h"
#include "common/ui/qt_user_interface.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

// Answers every modal window that opens: notes what it showed and presses its OK.
class ModalAnswerer {
public:
    // What one box showed, copied as text because the box can be reused or gone by the time the
    // test looks.
    struct Seen {
        std::string caption, title, line1, line2, line3, button;
    };

    // A modal box runs an event loop of its own, and the timer keeps firing inside it. That is how
    // a box gets answered while the call that opened it is still blocked.
    ModalAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start(10);
    }
    std::vector<Seen> seen;

private:
    // Handles at most one box per tick. A modal window of another type, such as a plain QDialog,
    // is left alone.
    void Answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (auto* box = qobject_cast<TErreurGenerale*>(modal)) {
            // The texts are noted before the click, which ends the box and lets its caller go on.
            seen.push_back({box->windowTitle().toStdString(), box->Label0->text().toStdString(),
                            box->Label1->text().toStdString(), box->Label2->text().toStdString(),
                            box->Label3->text().toStdString(), box->BitBtn1->text().toStdString()});
            // Checked for each error box that any test here brings up, whatever the length of its
            // text.
            EXPECT_EQ(box->Label1->width(), 480);
            box->BitBtn1->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // A message box has fewer parts: its main text goes into title, its informative text
            // into line1, and the rest stays empty.
            seen.push_back({box->windowTitle().toStdString(), box->text().toStdString(),
                            box->informativeText().toStdString(), "", "", ""});
            box->buttons().first()->click();
        }
    }
    QTimer timer_;
};

// Keeps the event loop turning until the condition holds (or a generous limit passes,
// which then fails the test's own checks).
template <class Condition>
void ProcessEventsUntil(Condition done) {
    // The limit is 20 seconds. One pass handles events for at most 20 ms, so the condition is
    // looked at again often.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Installs the interface under test for the time of one test and keeps the user's own browser out
// of it.
class CommonWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied into a string, since the pointer from getenv does not survive the unsetenv below.
        // An empty optional means the variable was not set at all.
        if (const char* v = std::getenv("BROWSER")) browser_ = v;
        unsetenv("BROWSER");
        SetUserInterface(&ui);
        ResetControlGraphic();
    }
    void TearDown() override {
        // The interface is a member of the fixture, so the program must let go of it before the
        // fixture is destroyed.
        SetUserInterface(nullptr);
        // Restores only a value that existed. A test that sets BROWSER itself has to unset it
        // again.
        if (browser_) setenv("BROWSER", browser_->c_str(), 1);
    }

    // The desktop's reply, read at each call: a test sets it to false to push OpenDocument on to
    // its next means.
    bool desktop_result = true;
    std::vector<QUrl> desktop_urls;
    QtUserInterface ui{[this](const QUrl& url) {
        desktop_urls.push_back(url);
        return desktop_result;
    }};
    std::optional<std::string> browser_;
};

// Also fixes how a long line is cut: of 120 characters the last 95 remain behind "...", 98 in all.
TEST_F(CommonWindowsTest, ErrorBoxShowsItsCaptionTitleAndLinesUntilOk) {
    ModalAnswerer answerer;
    ShowGeneralError("first line", "second line", std::string(120, 'x'));
    ASSERT_EQ(answerer.seen.size(), 1u);
    const auto& seen = answerer.seen[0];
    EXPECT_EQ(seen.caption, "QNw dialog error");
    EXPECT_EQ(seen.title, "DADEVu dialog error");
    EXPECT_EQ(seen.line1, "first line");
    EXPECT_EQ(seen.line2, "second line");
    EXPECT_EQ(seen.line3, "..." + std::string(95, 'x'));
    EXPECT_EQ(seen.button, "&OK");
    // The box belongs to the interface and is hidden after OK, not destroyed, so it can still be
    // asked.
    EXPECT_FALSE(ui.ErrorBox().isVisible());
}

// A task thread stays in ShowGeneralError until the main thread has shown its box and had it
// answered.
TEST_F(CommonWindowsTest, TaskThreadsWaitForTheirBoxShownByTheMainThread) {
    ModalAnswerer answerer;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([i, &finished] {
            ShowGeneralError("Error reading the mask file", "task " + std::to_string(i), "");
            ++finished;
        });
    // The events have to be processed before the joins: a main thread already waiting in join
    // could not show the boxes the threads wait for.
    ProcessEventsUntil([&] { return finished == 3; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(finished, 3);
    ASSERT_EQ(answerer.seen.size(), 3u);
    // Only the common first line is compared, because the order in which the threads get their
    // turn is not fixed.
    for (const auto& seen : answerer.seen) EXPECT_EQ(seen.line1, "Error reading the mask file");
}

// Two boxes compete here: one asked for by a task, the other opened directly by the main thread,
// which could block both if either waited for the other.
TEST_F(CommonWindowsTest, MainThreadBoxWhileATaskThreadWaitsForItsOwnDoesNotHang) {
    ModalAnswerer answerer;
    std::atomic<bool> taskDone{false};
    std::thread task([&] {
        ShowGeneralError("from task", "", "");
        taskDone = true;
    });
    // Give the task the first turn, so its box is queued before the main thread's.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ShowGeneralError("from main", "", "");
    // The main thread's box may be over before the task's is, so events are processed until the
    // task is released.
    ProcessEventsUntil([&] { return taskDone.load(); });
    task.join();
    EXPECT_TRUE(taskDone);
    // Both boxes must have been seen, in whichever order.
    ASSERT_EQ(answerer.seen.size(), 2u);
}

TEST_F(CommonWindowsTest, HelpPageGoesToTheDesktopFirst) {
    // The page is looked for in the help folder under this one; chapter argument 4 ends up as
    // "_c4" in the expected name.
    setenv("QNW_PROGRAM_DIR", "/opt/qnw", 1);
    OpenHelpPage(3, 4);
    unsetenv("QNW_PROGRAM_DIR");
    // One request only: a desktop that accepts the page ends the search.
    ASSERT_EQ(desktop_urls.size(), 1u);
    EXPECT_EQ(desktop_urls[0], QUrl::fromLocalFile("/opt/qnw/help/qnwt1_c4.htm"));
}

// Walks down the chain: the desktop declines, then $BROWSER is tried, and when that fails as well
// the user is told in a box.
TEST_F(CommonWindowsTest, HelpFallsBackOnBrowserThenSaysItCannot) {
    desktop_result = false;
    test::TempDir dir;
    const std::string marker = dir.file("opened.txt");
    const std::string script = dir.file("viewer.sh");
    {
        std::ofstream out(script);
        // The script stands for a browser and writes down the path it was given. It writes to a
        // ".part" file and renames it, so the marker is never seen half written.
        out << "#!/bin/sh\necho \"$1\" > " << marker << ".part && mv " << marker << ".part "
            << marker << "\n";
    }
    ASSERT_EQ(std::system(("chmod +x " + script).c_str()), 0);
    setenv("BROWSER", script.c_str(), 1);
    EXPECT_TRUE(ui.OpenDocument("/opt/qnw/help/qnwt1.htm"));
    // The viewer is a separate process, so its marker may appear only after OpenDocument has
    // returned.
    ProcessEventsUntil([&] { return !test::ReadAll(marker).empty(); });
    EXPECT_EQ(test::ReadAll(marker), "/opt/qnw/help/qnwt1.htm\n");

    // A name that cannot be started counts as a failure, not as an opened page.
    setenv("BROWSER", dir.file("no_such_viewer").c_str(), 1);
    EXPECT_FALSE(ui.OpenDocument("/opt/qnw/help/qnwt1.htm"));

    unsetenv("BROWSER");
    // A program folder without the page, whatever another test left in the environment:
    // with the page there, the program's own help window would show it.
    const char* programDir = std::getenv("QNW_PROGRAM_DIR");
    // Copied before the setenv below, which may invalidate the pointer from getenv.
    const std::optional<std::string> savedProgramDir =
        programDir ? std::optional<std::string>(programDir) : std::nullopt;
    setenv("QNW_PROGRAM_DIR", dir.file("no_program").c_str(), 1);
    ModalAnswerer answerer;
    OpenHelpPage(99, 0);
    // Put back ahead of the assertions, because a failed ASSERT leaves the test at once.
    if (savedProgramDir) setenv("QNW_PROGRAM_DIR", savedProgramDir->c_str(), 1);
    else unsetenv("QNW_PROGRAM_DIR");
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].line1, "Impossible to get the HELP");
    EXPECT_EQ(answerer.seen[0].line2, "No $BROWSER HTML browser !");
    EXPECT_EQ(ui.HelpWindow(), nullptr);  // a page that is not there is not shown
}

// With the desktop declining and no BROWSER, the built-in window is the last resort, and it needs
// the page to exist on disk.
TEST_F(CommonWindowsTest, APageNothingElseCanShowOpensInTheProgramsOwnWindow) {
    desktop_result = false;
    unsetenv("BROWSER");
    test::TempDir dir;
    test::WriteAll(dir.file("page.htm"),
                   "<html><body><h1>Sum</h1><a href=\"other.htm\">other</a></body></html>");
    test::WriteAll(dir.file("other.htm"), "<html><body><p>Other page</p></body></html>");
    ASSERT_TRUE(ui.OpenDocument(dir.file("page.htm")));
    QTextBrowser* help = ui.HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->toPlainText().contains("Sum"));
    // Its links lead to the pages beside it.
    help->setSource(QUrl("other.htm"));
    EXPECT_TRUE(help->toPlainText().contains("Other page"));
    help->close();
    // A missing page is still refused although the help window exists by now.
    EXPECT_FALSE(ui.OpenDocument(dir.file("absent.htm")));
}

// Help asked from a dialog that waits modally for its answer opens beside that dialog as
// one of its windows: it takes the mouse (its scroll bar scrolls the page) and closes
// while the dialog stays open; after the dialog, it stands on its own.
TEST_F(CommonWindowsTest, HelpFromAModalDialogIsScrolledAndClosedWhileTheDialogWaits) {
    desktop_result = false;
    test::TempDir dir;
    std::string page = "<html><body><h1>Extract</h1>";
    // Three hundred paragraphs make the page far taller than the window, so the scroll bar has
    // somewhere to go.
    for (int i = 0; i < 300; ++i) page += "<p>line " + std::to_string(i) + "</p>";
    test::WriteAll(dir.file("page.htm"), page + "</body></html>");
    QDialog dialog;
    dialog.setModal(true);
    dialog.resize(300, 200);
    // Placed near the left edge, which leaves room on the right for the help window.
    dialog.move(40, 100);
    // Starting values that fail the checks below if the callback never runs.
    int before = -1, after = -1;
    bool readable = false, closed = false, dialogWaits = false;
    QRect helpPlace;
    // Queued now and run by the event loop of dialog.exec(), that is, while the dialog is waiting.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(ui.OpenDocument(dir.file("page.htm")));
        QTextBrowser* help = ui.HelpWindow();
        ASSERT_NE(help, nullptr);
        readable = help->isVisible() && help->toPlainText().contains("line 299");
        // Noted while the window is open; the comparison with the dialog's place comes after
        // exec().
        helpPlace = help->frameGeometry();
        QScrollBar* bar = help->verticalScrollBar();
        before = bar->value();
        // Below the slider: a page further down.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 20));
        after = bar->value();
        help->close();
        closed = !help->isVisible();
        // Closing the help must neither end the dialog nor take away its modal state.
        dialogWaits = dialog.isVisible() && QApplication::activeModalWidget() == &dialog;
        ASSERT_TRUE(ui.OpenDocument(dir.file("page.htm")));  // again, then the dialog ends
        dialog.accept();
    });
    dialog.exec();
    EXPECT_TRUE(readable);
    EXPECT_GT(after, before);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(dialogWaits);
    EXPECT_FALSE(helpPlace.intersects(dialog.frameGeometry()));
    EXPECT_GT(helpPlace.left(), dialog.frameGeometry().right());  // the right side has room
    // The dialog gone by, the page is still there and Help from the main window reaches it.
    QTextBrowser* help = ui.HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    ASSERT_TRUE(ui.OpenDocument(dir.file("page.htm")));
    EXPECT_EQ(help, ui.HelpWindow());
    // Without a parent the page no longer depends on the dialog; a child window would be destroyed
    // along with it.
    EXPECT_EQ(help->parentWidget(), nullptr);
    help->close();
}

// What the toolkit's file dialogs remember (the last folder, the places visited) is kept
// in the program's settings folder, never in the user's configuration folder.
TEST(FileDialogState, IsKeptInTheSettingsFolder) {
    test::TempDir home, settings;
    // qgetenv gives a null array for an unset variable and an empty one for an empty value, a
    // difference the restore step relies on.
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME"),
                     savedSettings = qgetenv("QNW_SETTINGS_DIR");
    qputenv("HOME", home.path().string().c_str());
    qputenv("XDG_CONFIG_HOME", (home.path() / ".config").string().c_str());
    qputenv("QNW_SETTINGS_DIR", settings.path().string().c_str());
    // Has to follow the three variables above, so that the folder it picks is the temporary one.
    KeepToolkitSettingsInSettingsDirectory();
    {
        QFileDialog dialog(nullptr, "Open", QString::fromStdString(home.path().string()));
        // Qt's own dialog is needed, since a native one would not keep its state through
        // QSettings.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // Escape is sent once exec() is running; without it the dialog would wait for a user.
        QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        dialog.exec();
    }  // the dialog notes its state as it goes
    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull()) qunsetenv(name);
        else qputenv(name, value);
    };
    restore("HOME", savedHome);
    restore("XDG_CONFIG_HOME", savedConfig);
    restore("QNW_SETTINGS_DIR", savedSettings);
    // Asked only after HOME and XDG_CONFIG_HOME are back, so it gives the real folder. The setPath
    // calls matter because the path holds for the whole process and would otherwise still lead
    // later tests to the temporary one.
    const QString userConfig = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, userConfig);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, userConfig);
    // Nothing at all may be written, not even an empty .config folder.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
    EXPECT_NE(test::ReadAll(settings.file("QtProject.conf")).find("lastVisited"), std::string::npos);
}

TEST_F(CommonWindowsTest, ImageWindowShowsThePictureAndRefusesItsCloseBox) {
    std::vector<std::string> warnings;
    ui.SetWarningWindow([&](const std::string& text) { warnings.push_back(text); });
    TImageControl window;
    EXPECT_EQ(window.windowTitle(), "QNw QNWT1 Image control");
    EXPECT_EQ(window.Image1->size(), QSize(512, 512));
    window.show();
    // Drawing changes the shared picture; the window shows it after Refresh.
    FillPlotArea(9);
    window.Refresh();
    const QImage shown = window.Image1->pixmap().toImage();
    // The mask drops the alpha byte, so only red, green and blue are compared. Row 10 lies in the
    // filled area, row 400 outside it, where colour 15 remains.
    EXPECT_EQ(shown.pixel(10, 10) & 0xFFFFFF, PaletteColor(9) & 0xFFFFFF);
    EXPECT_EQ(shown.pixel(10, 400) & 0xFFFFFF, PaletteColor(15) & 0xFFFFFF);

    // close() returns false when the window declines the close event.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Use DISPLAY CONTROL WINDOW to close this image window");
}

TEST_F(CommonWindowsTest, WarningStandInShowsTheWarningTexts) {
    ModalAnswerer answerer;
    // Called with no warning window set, so the text comes up in a modal box that the answerer can
    // read.
    ui.OneLineWarning("one line");
    ASSERT_EQ(answerer.seen.size(), 1u);
    EXPECT_EQ(answerer.seen[0].caption, "QNw Warning");
    EXPECT_EQ(answerer.seen[0].title, "DADEVu warning");
    EXPECT_EQ(answerer.seen[0].line1, "one line");
}

// Answers the save and print questions with files of the test.
class AnsweredDisplayControl : public TDialogDisplayControl {
public:
    using TDialogDisplayControl::TDialogDisplayControl;
    std::string bitmap, pdf, asked_directory;

protected:
    std::string AskBitmapName(const std::string& directory) override {
        asked_directory = directory;
        return bitmap;
    }
    bool AskPrint(QPrinter& printer) override {
        // Printing into a PDF file needs no printer on the machine.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        return true;
    }
};

TEST_F(CommonWindowsTest, DisplayControlShowsSavesPrintsAndHidesTheImage) {
    test::TempDir dir;
    // The save question is expected to start in this folder, which asked_directory confirms.
    ModifyCurrentParameters([&](ParameterSet& set) { set.workingDirectory = dir.path().string(); });
    TImageControl image;
    AnsweredDisplayControl dialog(image);
    dialog.bitmap = dir.file("control.BMP");
    dialog.pdf = dir.file("control.pdf");

    EXPECT_EQ(dialog.windowTitle(), "QNw Control");
    EXPECT_EQ(dialog.LabelTitle->text(), "Display control window");
    EXPECT_TRUE(dialog.MemoNote->isReadOnly());
    EXPECT_EQ(dialog.MemoNote->toPlainText().split('\n').size(), 4);
    EXPECT_TRUE(dialog.MemoNote->toPlainText().contains("images (for instance \"OH substraction\")."));
    EXPECT_EQ(dialog.ButtonClose->text(), "Close");
    EXPECT_EQ(dialog.ButtonSave->text(), "Save");
    EXPECT_EQ(dialog.ButtonPrint->text(), "Print");

    dialog.show();
    EXPECT_TRUE(image.isVisible());
    EXPECT_EQ(dialog.pos(), QPoint(0, 0));

    // The test does not refresh the window itself, yet the saved file must hold the new drawing.
    FillPlotArea(12);
    dialog.ButtonSave->click();
    EXPECT_EQ(dialog.asked_directory, dir.path().string());
    QImage saved;
    ASSERT_TRUE(saved.load(QString::fromStdString(dialog.bitmap), "BMP"));
    EXPECT_EQ(saved.size(), QSize(512, 512));
    EXPECT_EQ(saved.pixel(20, 20) & 0xFFFFFF, PaletteColor(12) & 0xFFFFFF);

    dialog.ButtonPrint->click();
    // "%PDF-" opens every PDF file, so these five characters show that a document was really
    // printed.
    EXPECT_EQ(test::ReadAll(dialog.pdf).substr(0, 5), "%PDF-");

    // Closing the control also hides the image, which refuses its own close box.
    dialog.ButtonClose->click();
    EXPECT_FALSE(image.isVisible());
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(CommonWindowsTest, FailedSaveIsReportedInTheErrorBox) {
    test::TempDir dir;
    TImageControl image;
    AnsweredDisplayControl dialog(image);
    // The folder "missing" is never created, so the file cannot be written there.
    dialog.bitmap = dir.file("missing/control.BMP");
    ModalAnswerer answerer;
    dialog.ButtonSave->click();
    ASSERT_EQ(answerer.seen.size(), 1u);
    // The second line names the file, so the user can tell which save failed.
    EXPECT_EQ(answerer.seen[0].line2, dialog.bitmap);
}

}  // namespace
}  // namespace qnw
