// QNwT1: the workbench. With no command line it opens its windows; with the three words
// of the global batch runner (working directory, parameter file, macro file) it replays
// the macro headless and ends with the exit code that tells how.
#include <clocale>
#include <cstdlib>
#include <cstdio>
#include <csignal>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QtGlobal>

#include "common/session.h"
#include "common/system_memory.h"
#include "common/ui/qt_user_interface.h"
#include "cubeops/ui/cube_functions.h"
#include "fabryperot/ui/fabry_perot_functions.h"
#include "instruments/ui/instrument_functions.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/system_refusal.h"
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

int Run(int argc, char** argv, const std::string& commandLine) {
    // SIGTERM, SIGINT and SIGHUP end the session as Quit does, between two commits.
    qnw::StartTerminationWatch();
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
    const int code = commandLine.empty() ? qnw::RunWorkbench(commandLine) : qnw::RunCommandLineBatch(commandLine);
    qnw::AwaitTerminationInProgress();
    if (commandLine.empty()) return code;
    // Unattended, the run's files and lines are all out by now. The toolkit's teardown is
    // left out: it loads the font configuration only to free it, and that library ends the
    // process on a failed allocation where a memory limit leaves it none.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread exists: under an address-space limit, what the process holds is
    // what it uses, so the memory it judges left follows the limit.
    qnw::ShareOneHeapUnderAddressLimit();
    // A file grown past the process's size limit is a failed write for the task that
    // writes it (its runtime error, its older output kept), not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    int code = 0;
    try {
        code = Run(argc, argv, commandLine);
    } catch (...) {
        // A thread or memory the system refused the program itself, outside any run (a
        // run's own refusal ends that run): its three lines, and the exit of a failed
        // statement.
        qnw::ExitOnRefusalOfCurrentException(commandLine.empty() ? 1 : qnw::kBatchExitRuntimeError);
    }
    return code;
}
