// QNwT0's window driven as a user would: open a QNB, add a line, save, and run two macros
// (one failing) with the real QNwT1 in command-line batch mode.
#include <QApplication>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/parameter_file.h"
#include "common/parameter_set.h"
#include "nucleus/global_batch.h"
#include "nucleus/ui/global_batch_window.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

TEST(GlobalBatchWindow, OpenAddSaveAndRunTwoMacros) {
    test::TempDir work, settings;
    ::setenv("QNW_SETTINGS_DIR", settings.path().string().c_str(), 1);
    ParameterSet set;
    set.lx = 2, set.ly = 1, set.lz = 1;
    test::WriteAll(work.file("n.QNP"), FormatParameterFile(set));
    test::WriteAll(work.file("good.QNM"), "DUMMY ;\n");
    test::WriteAll(work.file("bad.QNM"), "MINMAX fin=absent.QN2 ;\n");
    const std::string qnb = work.file("night.QNB");
    test::WriteAll(qnb, "# tonight\n" + work.path().string() + " n.QNP good.QNM\n");

    ::setenv("QNW_FAST_CLOCK", "1", 1);
    TGlobalBatch window(ProgramLauncher(std::string(QNW_TEST_BIN_DIR) + "/QNwT1"));
    ASSERT_TRUE(window.OpenFile(qnb));
    EXPECT_EQ(window.Table->rowCount(), 1);
    EXPECT_EQ(window.Table->item(0, 3)->text(), "ok");

    window.FileChoosers().directory = [&] { return work.path().string(); };
    int asked = 0;
    std::vector<std::string> titles;
    window.FileChoosers().file = [&](const std::string&, const char* title, const char*) {
        titles.push_back(title);
        return work.file(asked++ == 0 ? "n.QNP" : "bad.QNM");
    };
    window.AddLine();
    // Each dialog says which file of the line it asks for.
    EXPECT_EQ(titles, (std::vector<std::string>{"Parameter file (QNP) of the line",
                                                "Macro file (QNM) of the line"}));
    ASSERT_EQ(window.Table->rowCount(), 2);
    EXPECT_EQ(window.Table->item(1, 2)->text(), "bad.QNM");  // kept relative to its directory
    ASSERT_TRUE(window.SaveFile(false));
    EXPECT_EQ(test::ReadAll(qnb), "# tonight\n" + work.path().string() + " n.QNP good.QNM\n" +
                                      work.path().string() + " n.QNP bad.QNM\n");

    window.StartRun();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (window.Run().Running() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    window.Refresh();
    ::unsetenv("QNW_FAST_CLOCK");
    ::unsetenv("QNW_SETTINGS_DIR");
    EXPECT_EQ(window.Table->item(0, 4)->text(), "done");
    EXPECT_EQ(window.Table->item(1, 4)->text(), "failed: runtime error (see the QNL history file)");
    // A picture for a human to look at, when asked (under a real display server).
    const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        window.show();
        window.SelectRow(1);
        QCoreApplication::processEvents();
        window.grab().save(shots + "/qnwt0_window.png");
    }
}

}  // namespace
}  // namespace qnw
