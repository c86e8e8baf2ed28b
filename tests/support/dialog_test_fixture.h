#pragma once
// The set-up of the window tests of the function dialogs: every layer's rows registered
// and every dialog made once, in the start-up order, as the workbench makes them; the
// menu line opened as the main window opens it; a watcher that acts on a modal window
// once it is up. Header-only: it needs Qt Widgets and the dialog layers, which only the
// window test program links.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "cubeops/ui/cube_functions.h"
#include "instruments/ui/instrument_functions.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "nucleus/ui/function_table.h"
#include "nucleus/ui/shared_file_dialogs.h"
#include "tools/ui/tool_function_table.h"

namespace qnw::test {

// Acts once a modal window is up, of that object name when one is given. The watcher
// deletes itself once it has acted; it can be dropped before (a window that must not
// come).
inline QPointer<QTimer> WhenModal(const char* name, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, name, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || (name && modal->objectName() != name)) return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
    return timer;
}

// Acts on whichever modal window comes first: the dialog a menu line opens.
inline void WhenShown(std::function<void(QWidget*)> act) { WhenModal(nullptr, std::move(act)); }

inline void Click(QWidget* window, const char* button) {
    window->findChild<QPushButton*>(button)->click();
}

class DialogTest : public ::testing::Test {
protected:
    // The dialogs under `set` (working directory "/obs" unless it names one).
    void MakeDialogs(ParameterSet set = {}) {
        if (set.workingDirectory.empty()) set.workingDirectory = "/obs";
        SetCurrentParameters(set);
        ASSERT_TRUE(RegisterCubeFunctions());
        ASSERT_TRUE(RegisterToolFunctions());
        ASSERT_TRUE(RegisterInstrumentFunctions());
        dialogs_.emplace();
        dialogs_->MakeAll();
    }
    void TearDown() override {
        SetSharedFileDialogHook(nullptr);
        dialogs_.reset();
        ClearDialogFactories();
        SetCurrentParameters(ParameterSet{});
    }

    template <typename Dialog>
    Dialog& Made() {
        return dialogs_->Get<Dialog>();
    }

    // What the main window's Execute does with a menu line: 0 when a statement waits in
    // the command buffer.
    int OpenMenuLine(int tab, int item) {
        TaskWide().MenuTab = tab;
        TaskWide().MenuItem = item;
        TaskWide().SetCommandBuffer("");
        return OpenFunctionDialog();
    }

    // A menu line's dialog filled by `fill` and executed: what OpenFunctionDialog
    // returned, the caption the dialog showed and the statement it left.
    struct Executed {
        int result;
        std::string caption, statement;
    };
    Executed ExecuteMenuLine(int tab, int item, const std::function<void(QWidget*)>& fill) {
        std::string caption;
        WhenShown([&caption, &fill](QWidget* dialog) {
            caption = dialog->windowTitle().toStdString();
            fill(dialog);
            Click(dialog, "ButtonExec");
        });
        const int result = OpenMenuLine(tab, item);
        return {result, caption, TaskWide().CommandBuffer()};
    }

    std::optional<FunctionDialogSet> dialogs_;
};

}  // namespace qnw::test
