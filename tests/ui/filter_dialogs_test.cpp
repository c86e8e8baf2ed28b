// H08 offscreen: the shipped list on first use, a filter toggled and kept in the previous
// call list, the list sources; the curves drawn, a legend box blinking its curve, the
// exact tilt, the settings file and the saved bitmap.
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/common/recording_user_interface.h"
#include "tests/support/data_files.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/ui/filter_dialogs.h"

namespace qnw {
namespace {

class FilterDialogs : public ::testing::Test {
protected:
    FilterDialogs() {
        ::setenv("QNW_SETTINGS_DIR", settings_.path().string().c_str(), 1);
        ::setenv("QNW_PROGRAM_DIR", QNW_TEST_BIN_DIR, 1);
    }
    ~FilterDialogs() override {
        ::unsetenv("QNW_SETTINGS_DIR");
        ::unsetenv("QNW_PROGRAM_DIR");
        SetSharedFileDialogHook(nullptr);
    }
    static QString Cell(const TFctFilters& d, int row, int column) {
        const QTableWidgetItem* item = d.StringGrid1->item(row, column);
        return item ? item->text() : QString();
    }
    test::TempDir settings_, work_;
    test::RecordingUserInterface ui_;
};

TEST_F(FilterDialogs, ShowsTheShippedListOnFirstUseAndKeepsAToggledFilter) {
    TFctFilters d;
    d.FormShow();
    EXPECT_TRUE(d.RadioButtonDADEVu->isChecked());
    EXPECT_EQ(d.LabelListFile->text().toStdString(),
              "Read filter list file : " + std::string(QNW_TEST_BIN_DIR) + "/qnw_lfi.txt");
    ASSERT_EQ(d.LabelNbFilters->text(), "8 filters read");
    ASSERT_EQ(d.StringGrid1->rowCount(), 8);
    EXPECT_EQ(d.StringGrid1->horizontalHeaderItem(5)->text(), "Thickness");
    EXPECT_EQ(Cell(d, 0, 0), "HA0");
    EXPECT_EQ(Cell(d, 0, 1), "Y");
    EXPECT_EQ(Cell(d, 0, 2), "6563.00");
    EXPECT_EQ(Cell(d, 0, 5), "5.00");  // the thickness, last of the file's numbers
    EXPECT_EQ(Cell(d, 5, 1), "N");     // an 'X' line
    EXPECT_TRUE(ui_.boxes().empty());
    const std::string previous = settings_.file("qnw_lfi.tmp");
    EXPECT_EQ(test::ReadAll(previous), FormatFilterList(d.Filters));

    // Execute opens the curves on this list, then closes the list.
    std::string best;
    test::WhenModal("TFilterCurve", [&](QWidget* w) {
        auto* c = static_cast<TFilterCurve*>(w);
        c->ButtonExecClick();
        best = c->EditNameFilter->text().toStdString();
        c->ButtonAbort->click();
    });
    d.ButtonExecClick();
    EXPECT_EQ(best, "HA0");
    EXPECT_EQ(d.result(), QDialog::Accepted);

    // "No" for an active filter: "N" in the grid and "X" in the previous call list at once.
    std::string question;
    bool yesPreselected = false;
    test::WhenModal("TQuestionFiltre", [&](QWidget* w) {
        auto* q = static_cast<TQuestionFiltre*>(w);
        question = q->LabelFiltre->text().toStdString();
        yesPreselected = q->RadioButtonYes->isChecked();
        q->RadioButtonNo->setChecked(true);
        q->BitBtn1->click();
    });
    d.StringGrid1Click(0, 1);
    EXPECT_EQ(question, "Is the filter HA0 active ?");
    EXPECT_TRUE(yesPreselected);
    EXPECT_EQ(Cell(d, 0, 1), "N");
    EXPECT_EQ(test::ReadAll(previous).substr(74, 6), "X HA0 ");
    d.StringGrid1Click(0, 2);  // another column asks nothing
    const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        d.show();
        QCoreApplication::processEvents();
        d.grab().save(shots + "/h08_filters.png");
        d.hide();
    }

    // The next call starts from the previous call list.
    TFctFilters next;
    next.FormShow();
    EXPECT_TRUE(next.RadioButtonPrevious->isChecked());
    EXPECT_EQ(Cell(next, 0, 1), "N");
    EXPECT_EQ(next.LabelListFile->text().toStdString(), "Read filter list file : " + previous);
}

TEST_F(FilterDialogs, ListSources) {
    test::WriteAll(settings_.file("qnw_lfi.tmp"), std::string(65, ' ') + "xxxxxx\nC\n");
    TFctFilters d;
    d.FormShow();  // an empty previous call list is a list: no fall-back
    EXPECT_TRUE(d.RadioButtonPrevious->isChecked());
    EXPECT_EQ(d.LabelNbFilters->text(), "0 filters read");
    EXPECT_EQ(d.StringGrid1->rowCount(), 0);

    test::WriteAll(work_.file("mine.txt"), "no marker here\n");
    test::WriteAll(work_.file("two.txt"), std::string(65, ' ') + "xxxxxx\nC\n" +
                                              FormatFilterLine({"Q1", 0, 6716, 12, 60, 0, 20, 0.2f, 10, 25, 3, "2in", "SII"}) + "\n");
    std::string chosen = work_.file("mine.txt");
    SetSharedFileDialogHook([&](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        EXPECT_EQ(which, SharedFileDialog::OpenDialogTxt);
        return chosen;
    });
    d.RadioButtonUserClick();
    ASSERT_EQ(ui_.boxes().size(), 1u);
    EXPECT_EQ(ui_.boxes()[0].line1, "Error reading filter list header");
    EXPECT_EQ(ui_.boxes()[0].line2, chosen);
    EXPECT_EQ(d.LabelNbFilters->text(), "0 filters read");  // the list as it was
    chosen = work_.file("two.txt");
    d.RadioButtonUserClick();
    EXPECT_EQ(Cell(d, 0, 0), "Q1");
    EXPECT_EQ(Cell(d, 0, 11), "2in");
    d.RadioButtonDADEVuClick();
    EXPECT_EQ(d.LabelNbFilters->text(), "8 filters read");
}

int CountPixels(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
}

TEST_F(FilterDialogs, CurvesDrawBlinkComputeTheTiltAndSaveABitmap) {
    const std::vector<InterferenceFilter> filters = {
        {"HA0", 0, 6563, 10, 70, 0, 20, -1.8f, 10, 24.78f, 5, "50x50", "Halpha"},
        {"W", 0, 6570, 40, 80, 0, 20, -1.8f, 10, 24.8f, 5, "50x50", "wide"},
        {"N2", 0, 6584, 10, 70, 0, 20, -1.8f, 10, 24.86f, 5, "50x50", "NII"},
        {"H1", 1, 6600, 30, 70, 0, 20, 0.2f, 10, 24.92f, 5, "50x50", "Halpha"},
    };
    TFilterCurve c(filters);
    c.FormShow();
    EXPECT_EQ(c.EditLambda->text(), "6562.780");
    EXPECT_EQ(c.EditName->text(), "?????");
    EXPECT_TRUE(c.Image1->isHidden());
    c.ButtonExecClick();
    const std::string settings = test::ReadAll(settings_.file("qnw_fi.tmp"));
    EXPECT_EQ(std::count(settings.begin(), settings.end(), '\n'), 17);
    EXPECT_EQ(settings.substr(0, 6), "1\n1\n1\n");
    EXPECT_EQ(c.EditMeanIncli->text(), "2.721");
    ASSERT_EQ(c.Plot.legends.size(), 2u);  // N2 is far, H1 not active
    EXPECT_EQ(c.Plot.best, 1);
    EXPECT_EQ(c.EditNameFilter->text(), "W");
    EXPECT_EQ(c.Plot.image.size(), QSize(609, 497));
    const QRgb red = qRgb(255, 0, 0), magenta = qRgb(255, 0, 255);
    const int redShown = CountPixels(c.Plot.image, red);
    EXPECT_GT(redShown, 300);
    EXPECT_GT(CountPixels(c.Plot.image, magenta), 50);  // the night sky

    // The best filter's box blinks its curve; a click between boxes does nothing.
    const QRect box = c.Plot.legends[1].box;
    c.Image1MouseDown(box.right() + 3, box.center().y());
    EXPECT_FALSE(c.Hidden[1]);
    c.Image1MouseDown(box.center().x(), box.center().y());
    EXPECT_TRUE(c.Hidden[1]);
    EXPECT_LT(CountPixels(c.Plot.image, red), redShown / 4);
    c.Image1MouseDown(box.left(), box.top());  // bounds included
    EXPECT_EQ(CountPixels(c.Plot.image, red), redShown);

    // Saved as a bitmap of the picture.
    const std::string bmp = work_.file("curves.bmp");
    SetSharedFileDialogHook([&](SharedFileDialog which, const std::string&) -> std::optional<std::string> {
        EXPECT_EQ(which, SharedFileDialog::SaveDialogBmp);
        return bmp;
    });
    c.ButtonSaveBMPClick();
    EXPECT_EQ(test::ReadAll(bmp).substr(0, 2), "BM");
    EXPECT_EQ(QImage(QString::fromStdString(bmp)).size(), QSize(609, 497));
    const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        c.show();  // its showing reloads the settings just written
        c.ButtonExecClick();
        c.GroupBoxExact->show();
        QCoreApplication::processEvents();
        c.grab().save(shots + "/h08_filter_curves.png");
        c.hide();
    }

    // 3000 km/s: the range follows, no filter passes there: no box, the mouse does nothing.
    c.EditVr->setText("3000");
    c.ButtonExecClick();
    EXPECT_EQ(c.EditLambda->text(), "6628.472");
    EXPECT_EQ(c.EditXmin->text() + " - " + c.EditXmax->text(), "6600.0 - 6650.0");
    EXPECT_TRUE(c.Plot.legends.empty());
    c.Image1MouseDown(box.center().x(), box.center().y());
    EXPECT_TRUE(std::none_of(c.Hidden.begin(), c.Hidden.end(), [](bool h) { return h; }));

    // The exact tilt of H1 for 6587.5 A at its reference temperature, inclination 0.
    c.RadioButtonInclination->click();
    c.EditIncli->setText("0");
    c.EditTemperature->setText("20");
    c.ButtonExecClick();
    EXPECT_EQ(c.EditMean2->text(), "0.000");
    EXPECT_EQ(c.EditTemp2->text(), "20");
    c.EditNameFilter->setText("H1");
    c.EditLambdaExact->setText("6587.5");
    c.BitBtn1Click();
    EXPECT_EQ(c.EditRdeg->text(), "7.082");
    EXPECT_EQ(c.EditR50->text() + " " + c.EditR75->text() + " " + c.EditR100->text(), "6.212 9.318 12.424");
    c.EditLambdaExact->setText("6650");
    c.BitBtn1Click();
    EXPECT_EQ(ui_.boxes().back().line1, "Filter cannot be redshifted !");
    EXPECT_EQ(c.EditRdeg->text(), "");

    // The next showing starts from the settings file.
    TFilterCurve again(filters);
    again.FormShow();
    EXPECT_TRUE(again.RadioButtonInclination->isChecked());
    EXPECT_EQ(again.EditVr->text(), "3000.000");
    EXPECT_EQ(again.EditTemperature->text(), "20.0");
    EXPECT_EQ(again.EditLambdaExact->text(), "6628.472");

    // Back to the telescope: the tilt at once takes the mean inclination now shown.
    again.RadioButtonTelescope->click();
    EXPECT_EQ(again.EditMean2->text(), "2.721");
    again.GroupBoxExact->show();
    again.EditNameFilter->setText("H1");
    again.EditLambdaExact->setText("6587.5");
    again.BitBtn1Click();
    FilterCurveSettings telescope;
    const ExactTilt expected = ComputeExactTilt(filters, "H1", "6587.5", 20.0f, MeanInclination(telescope));
    EXPECT_EQ(again.EditRdeg->text(), QString::asprintf("%.3f", static_cast<double>(expected.tilt)));
}

}  // namespace
}  // namespace qnw
