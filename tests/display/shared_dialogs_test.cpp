// A dialog that several menu lines share, opened from one line after another: each time it
// takes the size its own line needs, whole on the screen with every field inside it, never
// scrolling sideways, and at scale 1 with nothing scrolling.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "nucleus/dialog_registry.h"
#include "nucleus/menu_table.h"
#include "nucleus/ui/main_window.h"
#include "nucleus/ui/small_dialogs.h"
#include "tests/display/display_session.h"
#include "tests/display/session_fixture.h"

namespace qnw {
namespace {

using test::Describe;
using test::Outer;

struct Line {
    int tab, item;
    std::string code;
};

// The menu lines grouped by the dialog they open, groups of one left out.
std::map<std::string, std::vector<Line>> MenuLinesByDialog() {
    std::map<std::string, std::vector<Line>> byDialog;
    for (int tab = 0; tab < kMenuTabCount; ++tab)
        for (int item = 0; item < static_cast<int>(MenuTabLines(tab).size()); ++item) {
            const std::string code = MenuCodeOf(tab, item);
            const std::string dialog = FunctionDialogOf(code).dialog;
            if (!dialog.empty()) byDialog[dialog].push_back({tab, item, code});
        }
    std::erase_if(byDialog, [](const auto& entry) { return entry.second.size() < 2; });
    return byDialog;
}

bool Scrolled(const QWidget* w, const QWidget* window) {
    for (const QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<const QScrollArea*>(p)) return true;
    return false;
}

// What the user sees of the shown dialog: whole on the screen, every field and button that
// is not in a scrolled area inside the dialog, no area scrolling sideways, and at scale 1
// none scrolling at all.
void ExpectWhole(const QWidget& dialog, const std::string& name) {
    const QRect area = dialog.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(Outer(dialog))) << name << ": " << Describe(Outer(dialog));
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        if (!w->isVisibleTo(&dialog) || w->window() != &dialog || Scrolled(w, &dialog)) continue;
        if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QAbstractButton*>(w) &&
            !qobject_cast<QComboBox*>(w) && !qobject_cast<QLabel*>(w))
            continue;
        const QRect inDialog(w->mapTo(&dialog, QPoint(0, 0)), w->size());
        EXPECT_TRUE(dialog.rect().contains(inDialog))
            << name << ": " << w->objectName().toStdString() << " " << Describe(inDialog)
            << " in " << Describe(dialog.rect());
    }
    // At scale 1.5 the fields may scroll down, never sideways: the files and filters
    // beside a kernel would then lie past the right edge.
    for (QScrollArea* scroll : dialog.findChildren<QScrollArea*>()) {
        if (!scroll->isVisibleTo(&dialog)) continue;
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
            << name << ": scrolls sideways at " << Describe(Outer(dialog));
        if (!test::ScaledScreen()) {
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible())
                << name << ": scrolls up and down at " << Describe(Outer(dialog));
        }
    }
}

using SharedDialogs = test::SessionTest;

TEST_F(SharedDialogs, EachLineOpensItsDialogWholeAfterTheLinesSharingIt) {
    const auto groups = MenuLinesByDialog();
    ASSERT_FALSE(groups.empty());
    ASSERT_TRUE(StartSession());
    // Each line opens after each other line of its dialog; every opening after the first of a
    // group is looked at.
    const Line* last = nullptr;
    std::string shown;
    const auto open = [&](const Line& line) {
        shown.clear();
        const std::string name =
            last ? line.code + " after " + last->code : line.code;
        const bool look = last != nullptr;
        QTimer watcher;
        watcher.setInterval(20);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !shown.empty()) return;
            // The "function in test" notice of some lines: its hidden button opens the dialog.
            if (auto* notice = qobject_cast<TFctNotReady*>(modal)) {
                notice->SpeedButton1->click();
                return;
            }
            shown = modal->windowTitle().toStdString();
            EXPECT_TRUE(test::Settled(*modal)) << name;
            if (look) {
                ExpectWhole(*modal, name);
                test::ScreenPicture(QString::fromStdString("shared_" + line.code + "_after_" +
                                                           last->code));
            }
            modal->close();
        });
        watcher.start();
        ExecuteMenuLine(line.tab, line.item);
        watcher.stop();
        EXPECT_FALSE(shown.empty()) << line.code << " opened no dialog";
        last = &line;
    };
    for (const auto& [dialog, lines] : groups) {
        SCOPED_TRACE(dialog);
        last = nullptr;
        for (const Line& line : lines)
            for (const Line& before : lines) {
                if (&before == &line) continue;
                if (last != &before) open(before);
                open(line);
            }
    }
    EXPECT_EQ(Reported(), "");
}

}  // namespace
}  // namespace qnw
