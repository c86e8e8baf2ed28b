// Every function dialog as the menu opens it and the workbench sizes it, grabbed to a picture when QNW_SCREENSHOT_DIR
// names a folder: the way to look at every window after a change (run under a real X
// server for fonts as users see them).
#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "common/session.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/menu_table.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

class DialogScreenshots : public test::DialogTest {};

TEST_F(DialogScreenshots, EveryMenuLineWhenAsked) {
    const QString out = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "QNW_SCREENSHOT_DIR not set";
    const QString workDir = QDir::tempPath() + "/qnw_dialog_shots";
    QDir().mkpath(workDir);
    ParameterSet set;
    set.workingDirectory = workDir.toStdString();
    MakeDialogs(set);
    // The catalogues are put beside the programs, test programs included.
    const std::string programDir = ProgramDirectory();
    SetProgramDirectory(QCoreApplication::applicationDirPath().toStdString());
    for (int tab = 0; tab < kMenuTabCount; ++tab) {
        const auto& lines = MenuTabLines(tab);
        for (int item = 0; item < static_cast<int>(lines.size()); ++item) {
            const QString name = out + "/" + QString::fromStdString(lines[item].code) + ".png";
            QPointer<QTimer> watcher = test::WhenModal(nullptr, [name](QWidget* dialog) {
                FitWindowToScreen(dialog);  // as the workbench does at every showing
                for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
                dialog->grab().save(name);
                dialog->close();
            });
            OpenMenuLine(tab, item);
            if (watcher) watcher->deleteLater();
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible()) top->close();
        }
    }
    SetProgramDirectory(programDir);
}

}  // namespace
}  // namespace qnw
