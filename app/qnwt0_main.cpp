// QNwT0: runs a QNB file of macro runs through QNwT1, or stops them (--stop); started
// without arguments, its window prepares and runs a global batch.
#include <QApplication>
#include <clocale>
#include <iostream>

#include "common/session.h"
#include "common/ui/qt_user_interface.h"
#include "nucleus/global_batch.h"
#include "nucleus/global_batch_editor.h"
#include "nucleus/ui/global_batch_window.h"

int main(int argc, char** argv) {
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
