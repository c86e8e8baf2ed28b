// The windows a function dialog opens, as a user meets them on a 1280 x 1024 screen: the
// execution mask (its OK the only way to run with a mask), its error count, the general
// error box, the macro recorder and editor, the parameters dialog and the task's
// information window. Each is whole on the screen with every button it shows inside it and
// on the screen; OK of the mask is clicked there and the task runs with the mask. The help
// of the function dialog and of the mask stands beside its dialog, never over it.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "common/session.h"
#include "common/ui/exec_mask_dialog.h"
#include "common/ui/qt_user_interface.h"
#include "cubeops/ui/channel_dialogs.h"
#include "nucleus/task_threads.h"
#include "nucleus/ui/macro_windows.h"
#include "nucleus/ui/shared_file_dialogs.h"
#include "nucleus/ui/task_info_window.h"
#include "tests/display/display_session.h"
#include "tests/display/session_fixture.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

using test::Describe;
using test::Outer;

bool InScrolledArea(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QScrollArea*>(p)) return true;
    return false;
}

// The shown window settled, whole on the screen, and every field, label and button that
// is not in a scrolled area inside it; every button it shows, scrolled or not, has its
// place on the screen once its area is scrolled to it. Nothing scrolls sideways.
void ExpectWhole(QWidget& window, const std::string& name) {
    // A loaded machine may show a window a while after its modal loop began.
    ASSERT_TRUE(test::WaitUntil([&] { return !Outer(window).isEmpty(); }, 10000)) << name;
    ASSERT_TRUE(test::Settled(window)) << name;
    const QRect area = window.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(Outer(window))) << name << ": " << Describe(Outer(window));
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&window) || w->window() != &window) continue;
        if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QAbstractButton*>(w) &&
            !qobject_cast<QComboBox*>(w) && !qobject_cast<QLabel*>(w))
            continue;
        if (InScrolledArea(w, &window)) continue;
        const QRect inWindow(w->mapTo(&window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window.rect().contains(inWindow))
            << name << ": " << w->objectName().toStdString() << " " << Describe(inWindow)
            << " in " << Describe(window.rect());
        if (qobject_cast<QPushButton*>(w)) {
            const QRect onScreen(w->mapToGlobal(QPoint(0, 0)), w->size());
            EXPECT_TRUE(area.contains(onScreen))
                << name << ": button " << w->objectName().toStdString() << " at "
                << Describe(onScreen);
        }
    }
    for (QScrollArea* scroll : window.findChildren<QScrollArea*>()) {
        if (!scroll->isVisibleTo(&window) || scroll->window() != &window) continue;
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
            << name << ": scrolls sideways at " << Describe(Outer(window));
    }
}

// Help as its dialog's Help button opens it: the program's own help window, which stands
// beside the dialog (or below it), never over it, whole on the screen and large enough to
// read a column of the page; the dialog stays whole on the screen too. The page is closed
// again.
void ExpectHelpBeside(QWidget& dialog, const char* button, const std::string& name) {
    QtUserInterface real([](const QUrl&) { return false; });
    UserInterface& recording = Ui();
    SetUserInterface(&real);
    const QByteArray savedBrowser = qgetenv("BROWSER"), savedProgram = qgetenv("QNW_PROGRAM_DIR");
    const auto restore = [](const char* variable, const QByteArray& value) {
        if (value.isNull()) qunsetenv(variable); else qputenv(variable, value);
    };
    qunsetenv("BROWSER");
    qputenv("QNW_PROGRAM_DIR", QNW_TEST_BIN_DIR);
    test::Click(&dialog, button);
    QPointer<QTextBrowser> help = real.HelpWindow();
    if (help) {
        EXPECT_TRUE(test::Settled(*help)) << name;
        EXPECT_TRUE(test::Settled(dialog)) << name;
        test::ScreenPicture(QString::fromStdString("help_from_" + name));
        const QRect area = dialog.screen()->availableGeometry();
        EXPECT_FALSE(Outer(*help).intersects(Outer(dialog)))
            << name << ": help " << Describe(Outer(*help)) << " over " << Describe(Outer(dialog));
        EXPECT_TRUE(area.contains(Outer(*help))) << name << ": help " << Describe(Outer(*help));
        EXPECT_TRUE(area.contains(Outer(dialog))) << name << ": dialog " << Describe(Outer(dialog));
        EXPECT_GE(help->width(), 200) << name;
        EXPECT_GE(help->height(), 160) << name;
        help->close();
        EXPECT_TRUE(test::WaitUntil([&] { return !help || !help->isVisible(); })) << name;
        EXPECT_TRUE(test::Settled(dialog)) << name;
    }
    SetUserInterface(&recording);
    restore("BROWSER", savedBrowser);
    restore("QNW_PROGRAM_DIR", savedProgram);
    ASSERT_TRUE(help) << name << ": no help window";
}

// The button clicked as the user clicks it: with the mouse, where it is on the screen.
void ClickOnScreen(QWidget& window, const char* button) {
    auto* b = window.findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << button;
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

class WindowsFromDialogs : public test::SessionTest {
protected:
    void SetUp() override {
        test::SessionTest::SetUp();
        // A session on 4 x 4 x 2 cubes, and one such cube (a ramp, spectrum after spectrum).
        ParameterSet set;
        set.workingDirectory = dir.path().string();
        set.parameterFileName = dir.file("obs.QNP");
        set.historyFileName = dir.file("obs.QNL");
        set.lx = 4;
        set.ly = 4;
        set.lz = 2;
        ASSERT_EQ(WriteParameterFile(set, kWriteParametersOnly), 0);
        test::WriteCubeFile(dir.file("CUBE.QN3"), 4, 4, 2, test::Ramp(32));
        const std::string cube = dir.file("CUBE.QN3");
        // The file chooser answers as a user who picks the cube.
        SetSharedFileDialogHook([cube](SharedFileDialog, const std::string&) -> std::optional<std::string> {
            return cube;
        });
    }
    void TearDown() override {
        SetSharedFileDialogHook(nullptr);
        test::SessionTest::TearDown();
    }

    // B04 with the cube chosen and the mask box ticked; `act` then acts on the dialog.
    void OnMinMax(const std::function<void(QWidget*)>& act, bool mask = true) {
        bool shown = false;
        test::WhenModal("TFctMinmax", [&](QWidget* dialog) {
            shown = true;
            ExpectWhole(*dialog, "B04");
            auto* minmax = static_cast<TFctMinmax*>(dialog);
            minmax->ButtonFileIn->click();
            minmax->CheckBoxMask->setChecked(mask);
            act(dialog);
            if (dialog->isVisible()) test::Click(dialog, "ButtonAbort");
        });
        ExecuteMenuLine(1, 3);  // B04
        EXPECT_TRUE(shown);
    }

    std::string History() const { return test::ReadAll(dir.file("obs.QNL")); }
};

// The mask dialog from B04: whole, its OK, No mask and Help on the screen, the help of B04
// and of the mask each beside its own dialog. OK with a
// refused field shows the error count (whole too) and keeps the mask open; OK once the
// field is right runs MINMAX on channel 2 alone.
TEST_F(WindowsFromDialogs, TheMaskDialogIsWholeAndItsOkRunsTheTaskWithTheMask) {
    ASSERT_TRUE(StartSession());
    bool maskShown = false, countShown = false, stayed = false;
    OnMinMax([&](QWidget* dialog) {
        test::WhenModal("TExecMask", [&](QWidget* mask) {
            maskShown = true;
            ExpectWhole(*mask, "execution mask");
            test::ScreenPicture("mask_from_b04");
            ExpectHelpBeside(*mask, "BitBtn3", "mask");
            for (const char* b : {"BitBtn2", "BitBtn1", "BitBtn3"}) {
                auto* button = mask->findChild<QPushButton*>(b);
                ASSERT_NE(button, nullptr);
                EXPECT_TRUE(button->isVisible()) << b;
            }
            auto* exec = static_cast<TExecMask*>(mask);
            EXPECT_FALSE(exec->BitBtn2->isDefault());
            // Whatever the fonts make of its texts, it shrinks as a function dialog does:
            // half the screen's height still holds its title and its row of buttons.
            const int half = mask->screen()->availableGeometry().height() / 2;
            EXPECT_LE(mask->layout()->totalMinimumSize().height(), half)
                << "cannot be made shorter than " << mask->layout()->totalMinimumSize().height();
            exec->EIk1->setText("x");
            test::WhenModal("ErreurParam", [&](QWidget* count) {
                countShown = true;
                ExpectWhole(*count, "error count");
                test::ScreenPicture("mask_error_count");
                count->findChild<QPushButton*>()->click();
            });
            ClickOnScreen(*mask, "BitBtn2");
            stayed = mask->isVisible();
            exec->EIk1->setText("2");
            exec->EIk2->setText("2");
            // The first OK after a refusal only takes the corrected fields in.
            for (int i = 0; i < 2 && mask->isVisible(); ++i) ClickOnScreen(*mask, "BitBtn2");
            EXPECT_FALSE(mask->isVisible());
        });
        ExpectHelpBeside(*dialog, "ButtonHelp", "b04");
        test::Click(dialog, "ButtonExec");
    });
    EXPECT_TRUE(maskShown);
    EXPECT_TRUE(countShown);
    EXPECT_TRUE(stayed);
    WaitForTaskThreads();
    ASSERT_TRUE(test::WaitUntil([&] { return History().find("Maxi:") != std::string::npos; }, 20000))
        << History();
    const std::string history = History();
    EXPECT_NE(history.find("maskc_k1=2 maskc_k2=2"), std::string::npos) << history;
    // Channel 2 alone (the odd values of the ramp): its least value is 1, where the whole
    // cube's is 0.
    EXPECT_NE(history.find("Mini: " + std::string(15, ' ') + "1  (i=1 j=1 k=2)"), std::string::npos) << history;

    // The task's information window, as its line of the task manager opens it.
    bool infoShown = false;
    test::WhenModal("Infos", [&](QWidget* info) {
        infoShown = true;
        ExpectWhole(*info, "task information");
        test::ScreenPicture("task_information");
        info->close();
    });
    bench->Infos().ShowTaskInfo(0);
    EXPECT_TRUE(infoShown);
    EXPECT_EQ(Reported(), "");
}

// The other windows a function dialog leads to: the general error box of a refused field,
// the macro recorder of Store macro, the macro editor and the parameters dialog.
TEST_F(WindowsFromDialogs, TheErrorMacroAndParameterWindowsAreWhole) {
    ASSERT_TRUE(StartSession());
    // The error box as the program shows it, not as the test records it.
    QtUserInterface real([](const QUrl&) { return false; });
    SetUserInterface(&real);
    bool errorShown = false;
    test::WhenModal("TFctMinmax", [&](QWidget* dialog) {
        test::WhenModal("TErreurGenerale", [&](QWidget* error) {
            errorShown = true;
            ExpectWhole(*error, "error box");
            test::ScreenPicture("error_from_b04");
            error->close();
        });
        test::Click(dialog, "ButtonExec");  // no input file chosen
        test::Click(dialog, "ButtonAbort");
    });
    ExecuteMenuLine(1, 3);
    SetUserInterface(&ui);
    EXPECT_TRUE(errorShown);

    bool recorderShown = false;
    OnMinMax(
        [&](QWidget* dialog) {
            test::WhenModal("MacroRecord", [&](QWidget* recorder) {
                recorderShown = true;
                ExpectWhole(*recorder, "macro recorder");
                test::ScreenPicture("macro_recorder");
                ClickOnScreen(*recorder, "ButtonQuit");
            });
            test::Click(dialog, "ButtonStore");
        },
        false);
    EXPECT_TRUE(recorderShown);

    test::WriteAll(dir.file("m.QNM"), "MINMAX fin=CUBE.QN3 ;\n");
    bool editorShown = false;
    test::WhenModal("EditMacroFile", [&](QWidget* editor) {
        editorShown = true;
        ExpectWhole(*editor, "macro editor");
        test::ScreenPicture("macro_editor");
        editor->close();
    });
    bench->EditMacro().Edit(dir.file("m.QNM"));
    EXPECT_TRUE(editorShown);

    bool parametersShown = false;
    test::WhenModal("Par", [&](QWidget* parameters) {
        parametersShown = true;
        ExpectWhole(*parameters, "parameters");
        test::ScreenPicture("parameters_dialog");
        parameters->close();
    });
    ExecuteMenuLine(0, 0);  // A01
    EXPECT_TRUE(parametersShown);
}

}  // namespace
}  // namespace qnw
