// QNwT1, the workbench. With three words on its command line it replays a macro file
// headless (command-line batch mode) and ends with the exit code that tells how.
#include <QApplication>
#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/session.h"
#include "nucleus/command_line_batch.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "The interactive workbench comes with its windows.\n"
                     "Command-line batch mode: QNwT1 WORKDIR PARAM.QNP MACRO.QNM\n");
        return qnw::kBatchExitUsage;
    }
    // No display: Qt's offscreen platform, so an unattended run never needs a screen.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    qnw::SetProgramDirectory(QCoreApplication::applicationDirPath().toStdString());
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return qnw::RunCommandLineBatch(line);
}
