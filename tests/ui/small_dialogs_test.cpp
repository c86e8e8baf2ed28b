/*
 * Checks the wording that two warning dialogs derive from screen size and density, and the answer
 * left by dialogs run with exec(). Since exec() blocks, a zero-delay timer is queued first and its
 * click or key press arrives once the dialog's event loop runs. TWarningScreen and TFctNotReady
 * keep their answer in a member, while TQuit and TFilesExist write to the shared
 * TaskWide().DialogResult.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "nucleus/task_table.h"
#include "nucleus/ui/small_dialogs.h"

namespace qnw {
namespace {

TEST(SmallDialogs, ScreenWarningRatesSizeAndDensity) {
    struct Case {
        int w, h, ppi;
        const char *size, *sizeWord, *ppiText, *ppiWord;
    };
    // Each case passes one test and fails the other, which shows that size and density are rated
    // separately.
    const Case cases[] = {
        {1024, 768, 120, "Yours is OK (1024 x 768)", "OK", "Yours is 120 !", "Not OK"},
        {640, 480, 96, "Yours is only 640 x 480", "Not OK", "Yours is OK (96).", "OK"},
    };
    TWarningScreen w;
    for (const Case& c : cases) {
        w.SetScreen(c.w, c.h, c.ppi);
        EXPECT_EQ(w.Label4->text(), c.size);
        EXPECT_EQ(w.LabelSize->text(), c.sizeWord);
        EXPECT_EQ(w.Label6->text(), c.ppiText);
        EXPECT_EQ(w.LabelPPI->text(), c.ppiWord);
    }
    EXPECT_EQ(w.windowTitle(), "QNw warning");
    TInsist insist;
    insist.SetPpi(120);
    EXPECT_EQ(insist.Label3->text(), "The present value is 120 instead of 96.");
}

TEST(SmallDialogs, AnswersComeFromTheirButtons) {
    TWarningScreen w;
    QTimer::singleShot(0, w.BitBtn2, &QPushButton::click);
    w.exec();
    EXPECT_EQ(w.answer, 1);

    TFctNotReady notReady;
    QTimer::singleShot(0, notReady.BitBtn1, &QPushButton::click);
    notReady.exec();
    EXPECT_EQ(notReady.answer, 1);
    // Closed any other way, the function opens.
    QTimer::singleShot(0, &notReady, &QDialog::reject);
    notReady.exec();
    // The same object answered 1 just before, so 0 shows that the old answer does not linger.
    EXPECT_EQ(notReady.answer, 0);
    // Return is OK.
    EXPECT_TRUE(notReady.BitBtn1->isDefault());
    QTimer::singleShot(0, &notReady, [&] { QTest::keyClick(&notReady, Qt::Key_Return); });
    notReady.exec();
    EXPECT_EQ(notReady.answer, 1);

    TQuit quit;
    TaskWide().DialogResult = 0;
    QTimer::singleShot(0, quit.BitBtn1, &QPushButton::click);
    quit.exec();
    EXPECT_EQ(TaskWide().DialogResult.load(), 1);
    QTimer::singleShot(0, quit.BitBtn2, &QPushButton::click);
    quit.exec();
    EXPECT_EQ(TaskWide().DialogResult.load(), 0);

    TFilesExist exist;
    QTimer::singleShot(0, exist.BitBtnReselect, &QPushButton::click);
    exist.exec();
    // The quit dialog left 0 here, so the 1 must come from the reselect button.
    EXPECT_EQ(TaskWide().DialogResult.load(), 1);
    EXPECT_TRUE(exist.BitBtnReselect->isDefault());
}

}  // namespace
}  // namespace qnw
