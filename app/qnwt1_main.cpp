// QNwT1: the workbench. With no command line it opens its windows; with the three words
// of the global batch runner (working directory, parameter file, macro file) it replays
// the macro headless and ends with the exit code that tells how.
#include <clocale>
#include <memory>
#include <string>

#include <QApplication>
#include <QCoreApplication>

#include "common/session.h"
#include "cubeops/cube_operations.h"
#include "cubeops/ui/cube_operation_dialogs.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/ui/application.h"
#include "tools/tool_functions.h"
#include "tools/ui/tool_dialogs.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    // Unattended runs need no display.
    if (!commandLine.empty() && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    qnw::SetProgramDirectory(QCoreApplication::applicationDirPath().toStdString());
    // The task bodies of every layer, for the menu, macros and batch mode alike.
    qnw::RegisterCubeOperations();
    qnw::RegisterToolFunctions();
    if (!commandLine.empty()) return qnw::RunCommandLineBatch(commandLine);
    // The cube operations' dialogs are made together, at the place of the first of them;
    // the tools' dialogs each at its own place.
    std::unique_ptr<qnw::CubeOperationDialogs> cubeDialogs;
    qnw::ToolDialogs toolDialogs;
    return qnw::RunWorkbench(commandLine, [&cubeDialogs, &toolDialogs](const std::string& form) {
        if (form == "TFctFillDummy") cubeDialogs = std::make_unique<qnw::CubeOperationDialogs>();
        toolDialogs.MakeForm(form);
    });
}
