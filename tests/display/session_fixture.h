#pragma once
// A workbench session as a user starts it: every layer's functions registered, the forms
// made, the existing parameter file opened from the start dialog, the main window and the
// task manager shown. Tasks sleep on a clock that lets every sleep pass at once.
#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "common/session.h"
#include "common/user_interface.h"
#include "cubeops/ui/cube_functions.h"
#include "fabryperot/ui/fabry_perot_functions.h"
#include "instruments/ui/instrument_functions.h"
#include "nucleus/clock.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_table.h"
#include "nucleus/task_threads.h"
#include "nucleus/ui/application.h"
#include "nucleus/ui/function_table.h"
#include "nucleus/ui/main_window.h"
#include "nucleus/ui/start_dialog.h"
#include "nucleus/ui/task_manager.h"
#include "tests/common/recording_user_interface.h"
#include "tests/display/display_session.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/gated_clock.h"
#include "tests/support/temp_dir.h"
#include "tools/ui/tool_function_table.h"

namespace qnw::test {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ParameterSet set;
        set.workingDirectory = dir.path().string();
        set.parameterFileName = dir.file("obs.QNP");
        set.historyFileName = dir.file("obs.QNL");
        ASSERT_EQ(WriteParameterFile(set, kWriteParametersOnly), 0);
        SetCurrentParameters(ParameterSet());
        SetCommandLineBatch(false);
        ResetTaskTable();
        ClearFunctionDialogs();
        ASSERT_TRUE(RegisterCubeFunctions());
        ASSERT_TRUE(RegisterToolFunctions());
        ASSERT_TRUE(RegisterFabryPerotFunctions());
        ASSERT_TRUE(RegisterInstrumentFunctions());
        SetUserInterface(&ui);
        clock.Open(true);
        SetClock(&clock);
    }
    void TearDown() override {
        WaitForTaskThreads();
        if (bench) {
            bench->Main().hide();
            bench->Manager().hide();
        }
        bench.reset();
        ClearFunctionDialogs();
        ClearDialogFactories();
        SetClock(nullptr);
        SetUserInterface(nullptr);
        ResetTaskTable();
        SetCurrentParameters(ParameterSet());
    }

    // Makes the workbench and starts its session: the start dialog, once framed, opens
    // obs.QNP. False (with the window that came instead) when the session did not start.
    ::testing::AssertionResult StartSession() {
        bench = std::make_unique<Workbench>("");
        bench->endProcess = [](int) {};
        const std::string file = dir.file("obs.QNP");
        bench->Start().chooseParameterFile = [file](const std::string&) { return file; };
        std::string unexpected;
        QPointer<QTimer> answer = WhenModal(nullptr, [&](QWidget* dialog) {
            if (dialog != &bench->Start()) {
                unexpected = dialog->windowTitle().toStdString();
                dialog->close();
                return;
            }
            Settled(*dialog);
            bench->Start().Bexec->click();
        });
        const bool begun = bench->Begin();
        if (answer) answer->deleteLater();
        if (!unexpected.empty()) return ::testing::AssertionFailure() << "came up: " << unexpected;
        if (!begun) return ::testing::AssertionFailure() << "the session did not start";
        if (!Settled(bench->Main()) || !Settled(bench->Manager()))
            return ::testing::AssertionFailure() << "the main windows were never framed";
        return ::testing::AssertionSuccess();
    }

    // What the user does to run a menu line: selects it and presses Execute.
    void ExecuteMenuLine(int tab, int item) {
        TBase& main = bench->Main();
        main.PageControl1->setCurrentIndex(tab);
        main.ListBoxMenu[tab]->setCurrentRow(item);
        main.ButtonExec->click();
    }

    // The session's error boxes and one-line warnings, one a line: empty when it showed none.
    std::string Reported() const {
        std::string text;
        for (const auto& b : ui.boxes()) text += b.line1 + " / " + b.line2 + " / " + b.line3 + "\n";
        for (const std::string& w : ui.warnings()) text += w + "\n";
        return text;
    }

    TempDir dir;
    GatedClock clock;
    RecordingUserInterface ui;
    std::unique_ptr<Workbench> bench;
};

}  // namespace qnw::test
