#pragma once
// What the tests under a real display server share: waiting for the window manager, a
// window's place with its frame, the scale of the run, and pictures of the whole screen
// for a human to look at (QNW_SCREENSHOT_DIR).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace qnw::test {

// The run at scale 1.5 (QT_SCALE_FACTOR, read once at start-up).
inline bool ScaledScreen() { return QGuiApplication::primaryScreen()->devicePixelRatio() > 1.01; }

// Events are handled until `done` holds or `ms` milliseconds have gone by.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

// The window on the screen with its frame (title bar and borders), in the windows' pixels.
inline QRect Outer(const QWidget& w) { return w.frameGeometry(); }

inline std::string Describe(const QRect& r) {
    return std::to_string(r.width()) + " x " + std::to_string(r.height()) + " at " +
           std::to_string(r.x()) + "," + std::to_string(r.y());
}

// Waits until the shown window is on the screen and nothing has moved it for a while (the
// window manager frames it, the workbench looks at it once more after that): its place and
// size are then the ones the user sees. Fails, saying how the window stands, when that
// never came. (The toolkit may not learn every frame: a window can settle without one.)
inline ::testing::AssertionResult Settled(const QWidget& w, int quietMs = 500) {
    const auto framed = [&] {
        return w.isVisible() && w.windowHandle() && w.windowHandle()->isExposed();
    };
    QRect last = Outer(w);
    QElapsedTimer quiet;
    quiet.start();
    const bool settled = WaitUntil([&] {
        if (!framed() || Outer(w) != last) {
            last = Outer(w);
            quiet.restart();
        }
        return quiet.elapsed() >= quietMs;
    }, 10000);
    if (settled) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << w.windowTitle().toStdString() << (w.isVisible() ? " shown" : " hidden")
           << (w.windowHandle() && w.windowHandle()->isExposed() ? ", exposed" : ", not exposed")
           << ", frame " << Describe(w.frameGeometry()) << ", window " << Describe(w.geometry());
}

// The screen as it is, saved as NAME.png (NAME_x1.5.png in the scaled run) when
// QNW_SCREENSHOT_DIR names a folder.
inline void ScreenPicture(const QString& name) {
    const QString dir = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0).save(dir + "/" + name + (ScaledScreen() ? "_x1.5" : "") + ".png");
}

}  // namespace qnw::test
