// The Alt letters of every window: no two widgets a window shows at once share one, and an
// Alt letter that no widget owns never changes the combo box that has the focus.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/parameter_set.h"
#include "nucleus/ui/application.h"
#include "nucleus/ui/global_batch_window.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/ui/precession_dialogs.h"

namespace qnw {
namespace {

// The letter after a single '&' ("&&" is an ampersand shown), lower case; 0 without one.
QChar AltLetter(const QString& text) {
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return QChar();
}

TEST(WindowAcceleratorLetters, AltLetterIsReadAsQtReadsIt) {
    EXPECT_EQ(AltLetter("E&xecute"), QChar('x'));
    EXPECT_EQ(AltLetter("&Help"), QChar('h'));
    EXPECT_EQ(AltLetter("Save && &quit"), QChar('q'));
    EXPECT_EQ(AltLetter("Q && A"), QChar());
    EXPECT_EQ(AltLetter("Choose  file"), QChar());
}

// The widgets of `window` that the user sees together now, by Alt letter.
using LetterOwners = std::map<QChar, std::vector<std::string>>;

void CollectShown(QWidget* window, LetterOwners& owners) {
    const auto add = [&](const QString& text, const QObject* owner) {
        const QChar letter = AltLetter(text);
        if (!letter.isNull())
            owners[letter].push_back(owner->objectName().toStdString() + " \"" + text.toStdString() + "\"");
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !w->isVisibleTo(window)) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) add(button->text(), w);
        if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy()) add(label->text(), w);
        if (auto* box = qobject_cast<QGroupBox*>(w)) add(box->title(), w);
        if (auto* bar = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < bar->count(); ++i) add(bar->tabText(i), w);
    }
}

// Every page of every tab widget in turn: the letters of one page's widgets meet the
// window's own, not another page's.
void ExpectNoSharedLetter(QWidget* window) {
    const std::string name = window->objectName().toStdString() + " (" +
                             window->windowTitle().toStdString() + ")";
    const auto check = [&](const std::string& where) {
        LetterOwners owners;
        CollectShown(window, owners);
        for (const auto& [letter, widgets] : owners) {
            if (widgets.size() < 2) continue;
            std::string list;
            for (const std::string& w : widgets) list += "\n    " + w;
            ADD_FAILURE() << name << where << ": Alt+" << QString(letter).toStdString()
                          << " is given to" << list;
        }
    };
    std::vector<QTabWidget*> tabs;
    for (QTabWidget* t : window->findChildren<QTabWidget*>())
        if (t->window() == window) tabs.push_back(t);
    if (tabs.empty()) {
        check("");
        return;
    }
    for (QTabWidget* t : tabs) {
        const int kept = t->currentIndex();
        for (int page = 0; page < t->count(); ++page) {
            t->setCurrentIndex(page);
            check(" page " + t->tabText(page).toStdString());
        }
        t->setCurrentIndex(kept);
    }
}

class WindowAccelerators : public test::DialogTest {};

TEST_F(WindowAccelerators, NoTwoWidgetsOfAWindowShareAnAltLetter) {
    test::TempDir dir;
    ParameterSet set;
    set.workingDirectory = dir.path().string();
    set.parameterFileName = dir.file("obs.QNP");
    SetCurrentParameters(set);
    ASSERT_TRUE(RegisterCubeFunctions() && RegisterToolFunctions() &&
                RegisterFabryPerotFunctions() && RegisterInstrumentFunctions());
    // The workbench's own windows, every function dialog and the windows they own, as the
    // workbench makes them.
    Workbench bench("");
    TGlobalBatch batch([](const std::vector<std::string>&) { return 0; });
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->findChildren<QWidget*>().isEmpty()) continue;
        ++windows;
        ExpectNoSharedLetter(top);
    }
    EXPECT_GT(windows, 80);
}

TEST(WindowAcceleratorsKeys, AnAltLetterNobodyOwnsLeavesTheFocusedComboBoxAlone) {
    test::TempDir dir;
    ParameterSet set;
    set.workingDirectory = dir.path().string();
    set.parameterFileName = dir.file("obs.QNP");
    SetCurrentParameters(set);
    Workbench bench("");  // whose watch over every window's keys is under test
    TVisibility chart;
    chart.show();
    QApplication::setActiveWindow(&chart);
    chart.ComboBoxSite->setFocus();
    chart.ComboBoxSite->setCurrentIndex(1);  // CFHT
    const QString tltu = chart.EditTLTU->text();
    // Alt+E: the first letter of a site's name and of "Execute", whose own letter is x.
    for (const char key : {'e', 's', 'o'}) {
        QTest::keyClick(chart.ComboBoxSite, key, Qt::AltModifier);
        EXPECT_EQ(chart.ComboBoxSite->currentIndex(), 1) << key;
    }
    EXPECT_EQ(chart.EditTLTU->text(), tltu);
    chart.hide();
    SetCurrentParameters(ParameterSet());
}

}  // namespace
}  // namespace qnw
