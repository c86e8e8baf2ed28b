#include <QApplication>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Each test starts in the folder the program was started in (a session enters its working
// folder, and a test's folder goes when the test ends).
class ReturnToTheStartFolder : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        std::error_code ec;
        std::filesystem::current_path(start_, ec);
    }

private:
    std::filesystem::path start_ = std::filesystem::current_path();
};

}  // namespace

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
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReturnToTheStartFolder);
    return RUN_ALL_TESTS();
}
