#include <QApplication>
#include <gtest/gtest.h>

// Window tests need one application object for the whole run; the platform is
// chosen by QT_QPA_PLATFORM (offscreen under CTest).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
