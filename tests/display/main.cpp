#include <QApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/start_folder.h"

// These tests look at what a window manager does with the windows: they run only on a real
// display, never on the offscreen platform. under_display.sh gives them one.
int main(int argc, char** argv) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "These window tests need a display server and a window manager: "
                             "run them as tests/display/under_display.sh %s\n", argv[0]);
        return 1;
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new qnw::test::ReturnToTheStartFolder);
    return RUN_ALL_TESTS();
}
