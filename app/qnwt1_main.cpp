// QNwT1: the workbench. With no command line it opens its windows; with the three words
// of the global batch runner (working directory, parameter file, macro file) it replays
// the macro headless and ends with the exit code that tells how.
#include <clocale>
#include <cstdio>
#include <csignal>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QtGlobal>

#include "common/session.h"
#include "common/ui/qt_user_interface.h"
#include "cubeops/ui/cube_functions.h"
#include "fabryperot/ui/fabry_perot_functions.h"
#include "instruments/ui/instrument_functions.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/termination_signals.h"
#include "nucleus/ui/application.h"
#include "tools/ui/tool_function_table.h"

namespace {

QtMessageHandler g_qt_handler = nullptr;

// Qt's note that it made a runtime directory of its own is no news to the user, and an
// unattended run must print only its own lines; every other message goes on as before.
void QuietRuntimeDirNote(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (g_qt_handler) {
        g_qt_handler(type, context, text);
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // A file grown past the process's size limit is a failed write for the task that
    // writes it (its runtime error, its older output kept), not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // SIGTERM, SIGINT and SIGHUP end the session as Quit does, between two commits.
    qnw::StartTerminationWatch();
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
    g_qt_handler = qInstallMessageHandler(QuietRuntimeDirNote);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    qnw::SetProgramDirectory(QCoreApplication::applicationDirPath().toStdString());
    // Batch mode shows no file dialog and writes no settings.
    if (commandLine.empty()) qnw::KeepToolkitSettingsInSettingsDirectory();
    // Every layer's functions: the task bodies for the menu, macros and batch mode alike,
    // and the dialogs' factories, which only the workbench uses (batch mode makes no
    // window).
    qnw::RegisterCubeFunctions();
    qnw::RegisterToolFunctions();
    qnw::RegisterFabryPerotFunctions();
    qnw::RegisterInstrumentFunctions();
    const int code = commandLine.empty() ? qnw::RunWorkbench(commandLine)
                                         : qnw::RunCommandLineBatch(commandLine);
    qnw::AwaitTerminationInProgress();
    return code;
}
