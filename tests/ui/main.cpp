#include <QApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "tests/support/start_folder.h"

// Window tests need one application object for the whole run; the platform is
// chosen by QT_QPA_PLATFORM (offscreen under CTest). The offscreen screen is the
// 1280 x 1024 screen at 96 pixels per inch the windows are laid out for.
int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen") {
        // One file per process: CTest runs the tests of this program side by side.
        const QString config = QDir::tempPath() +
                               QString("/qnw_ui_tests_screen_%1.json").arg(QCoreApplication::applicationPid());
        QFile file(config);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(R"({"screens": [{"name": "qnw", "x": 0, "y": 0, "width": 1280,)"
                       R"( "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            file.close();
            qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
        } else {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
    QApplication app(argc, argv);
    if (platform.isEmpty() || platform == "offscreen") {
        // Read once the platform is up; the programs the tests start get the plain platform.
        QFile::remove(QDir::tempPath() +
                      QString("/qnw_ui_tests_screen_%1.json").arg(QCoreApplication::applicationPid()));
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new qnw::test::ReturnToTheStartFolder);
    return RUN_ALL_TESTS();
}
