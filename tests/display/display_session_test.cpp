// The display these tests run on: the 1280 x 1024 screen the windows are laid out for, at the
// run's scale, with a window manager that frames a shown window and gives it a title bar.
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include "tests/display/display_session.h"

namespace qnw {
namespace {

TEST(DisplaySession, AScreenOf1280By1024WithAWindowManager) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(QGuiApplication::platformName(), "xcb");
    const double ratio = screen->devicePixelRatio();
    EXPECT_NEAR(ratio, qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                           ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                           : 1.0,
                0.01);
    EXPECT_NEAR(screen->geometry().width() * ratio, 1280, 1.0);
    EXPECT_NEAR(screen->geometry().height() * ratio, 1024, 1.0);

    QDialog window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(test::Settled(window));
    // Framed: a title bar above the window, borders around it.
    EXPECT_GT(window.frameGeometry().height(), window.height() + 10);
    EXPECT_TRUE(screen->availableGeometry().contains(window.frameGeometry()))
        << test::Describe(window.frameGeometry());
}

}  // namespace
}  // namespace qnw
