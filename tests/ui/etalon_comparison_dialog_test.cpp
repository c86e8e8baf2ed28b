// H12 offscreen: the window computes with a fixed random source, exchanges the etalons in
// its entries and draws both profiles.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <random>

#include "tests/common/recording_user_interface.h"
#include "tools/ui/etalon_comparison_dialog.h"

namespace qnw {
namespace {

TEST(EtalonComparisonDialog, ComputesExchangesAndDrawsBothEtalons) {
    test::RecordingUserInterface ui;
    TFctCompPF d;
    // The seed fixes the sequence, and with it the figures expected below. The generator is shared
    // by pointer, so copies of the function go on in one sequence instead of each starting again.
    auto g = std::make_shared<std::minstd_rand>(7u);
    d.Random = [g] { return static_cast<int>((*g)() & 0x7fffffff); };
    d.FormShow();
    d.Edit_p1->setText("793"), d.Edit_F1->setText("12");
    d.Edit_p2->setText("1838"), d.Edit_F2->setText("24");
    d.Edit_cont->setText("100000");
    d.Button1Click();
    // The entries have changed places: 1838, typed as the second, is now the first, and the 12
    // typed into Edit_F1 comes back in Edit_F2 with one decimal.
    EXPECT_EQ(d.Edit_p1->text(), "1838");
    EXPECT_EQ(d.Edit_F2->text(), "12.0");
    EXPECT_EQ(d.LabelGagne->text(), "exposure time for PF #1 = 0.90 the PF #2 one");
    EXPECT_EQ(d.LabelVR2->text(), "15.8 km/s");
    bool yellow = false, red = false;
    for (int y = 0; y < d.Picture.height(); ++y)
        for (int x = 0; x < d.Picture.width(); ++x) {
            // Thresholds instead of exact colours let near shades pass as well.
            const QColor c = d.Picture.pixelColor(x, y);
            yellow = yellow || (c.red() > 200 && c.green() > 200 && c.blue() < 60);
            red = red || (c.red() > 200 && c.green() < 60 && c.blue() < 60);
        }
    EXPECT_TRUE(yellow);
    EXPECT_TRUE(red);
    // A zero filter width is refused with a box that names the field.
    d.Edit_filtre->setText("0");
    d.Button1Click();
    ASSERT_FALSE(ui.boxes().empty());
    EXPECT_EQ(ui.boxes().back().line1, "Illegal input field");
    EXPECT_EQ(ui.boxes().back().line2, "Filter width");
}

}  // namespace
}  // namespace qnw
