// QNwT0: runs a QNB file of macro runs through QNwT1, or stops them (--stop); started
// without arguments, its window prepares and runs a global batch.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/session.h"
#include "common/ui/qt_user_interface.h"
#include "nucleus/global_batch.h"
#include "nucleus/global_batch_editor.h"
#include "nucleus/system_refusal.h"
#include "nucleus/ui/global_batch_window.h"

namespace {

int Run(int argc, char** argv) {
    if (argc != 1) return qnw::GlobalBatchMain(argc, argv, std::cout);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    qnw::SetProgramDirectory(QCoreApplication::applicationDirPath().toStdString());
    qnw::KeepToolkitSettingsInSettingsDirectory();
    qnw::QtUserInterface ui;
    qnw::TGlobalBatch window(qnw::ProgramLauncher(qnw::ProgramBeside("QNwT1")));
    window.show();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (...) {
        // Memory or a thread the system refused: its three lines, and the exit of a list
        // not run through (the macro runs already made keep their own ends).
        qnw::ExitOnRefusalOfCurrentException(qnw::kGlobalExitSomeFailed);
    }
}
