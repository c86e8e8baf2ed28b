// H06 offscreen: objects added and deleted, the list saved and loaded, and the chart of a
// listed object drawn and saved as a bitmap whose curve is where the air mass says.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/parameter_set.h"
#include "nucleus/ui/shared_file_dialogs.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/ui/precession_dialogs.h"
#include "tools/visibility_chart_drawing.h"

namespace qnw {
namespace {

void AddObject(TFctPrecess& list, const char* name, const char* ah, const char* dd) {
    test::WhenModal("TNewPrecess", [&](QWidget* w) {
        auto* d = static_cast<TNewPrecess*>(w);
        d->EditName->setText(name);
        d->EditAh->setText(ah);
        d->EditAm->setText("36");
        d->EditAs->setText("56.3");
        d->EditDd->setText(dd);
        d->EditDm->setText("47");
        d->EditDs->setText("1");
        test::Click(d, "BitBtn1");
    });
    list.ButtonAddClick();
}

TEST(PrecessionDialogs, AddDeleteSaveLoadAndChart) {
    test::TempDir settings, work;
    ::setenv("QNW_SETTINGS_DIR", settings.path().string().c_str(), 1);
    ParameterSet set;
    set.workingDirectory = work.path().string();
    SetCurrentParameters(set);
    test::RecordingUserInterface ui;
    TFctPrecess list;
    list.FormShow();
    EXPECT_EQ(UsedObjectCount(list.ObjectList), 0);
    AddObject(list, "Vega", "18", "38");
    AddObject(list, "Other", "6", "10");
    ASSERT_EQ(UsedObjectCount(list.ObjectList), 2);
    EXPECT_EQ(list.StringGrid1->item(0, 1)->text(), "Other");  // the new one goes first
    EXPECT_EQ(std::filesystem::file_size(settings.file("qnw_prec.tmp")), 32u + 2 * 68u);

    list.SelectRow(0);
    EXPECT_TRUE(list.ButtonDelete->isEnabled());
    list.ButtonDeleteClick();
    EXPECT_EQ(UsedObjectCount(list.ObjectList), 1);
    // A second Delete cannot remove the object that moved into the slot.
    EXPECT_FALSE(list.ButtonDelete->isEnabled());
    EXPECT_EQ(list.SelectedObject, -1);

    SetSharedFileDialogHook([&](SharedFileDialog, const std::string&) -> std::optional<std::string> {
        return work.file("night.txt");
    });
    list.ButtonSaveClick();
    EXPECT_EQ(ui.boxes().back().line1, "The data output file must have a .QNR extension");
    SetSharedFileDialogHook([&](SharedFileDialog, const std::string&) -> std::optional<std::string> {
        return work.file("night.qnr");
    });
    list.ButtonSaveClick();
    EXPECT_EQ(std::filesystem::file_size(work.file("night.qnr")), 100u);
    list.ObjectList = ObjectSlots{};
    list.ButtonLoadClick();
    EXPECT_EQ(list.StringGrid1->item(0, 1)->text(), "Vega");
    SetSharedFileDialogHook(nullptr);

    // The chart of Vega at OHP on 2024 June 20, saved as a bitmap.
    list.Visibility->ComboBoxSite->setCurrentIndex(6);
    list.Visibility->ComboBoxSiteChange(6);
    bool drawn = false;
    list.ShowChart = [&](TVisibility& chart) {
        chart.ComboBoxDay->setCurrentIndex(19);
        chart.ComboBoxMonth->setCurrentIndex(5);
        chart.ComboBoxYear->setCurrentIndex(24);
        drawn = chart.BitBtnExecClick();
    };
    list.OpenChart(0);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(list.Visibility->EditTLTU->text(), "2");
    EXPECT_TRUE(list.Visibility->LabelNotVisible->isHidden());
    SetSharedFileDialogHook([&](SharedFileDialog, const std::string&) -> std::optional<std::string> {
        return work.file("vega.bmp");
    });
    list.Visibility->ButtonSaveClick();
    SetSharedFileDialogHook(nullptr);
    QImage saved(QString::fromStdString(work.file("vega.bmp")));
    ASSERT_FALSE(saved.isNull());
    // Red along the curve: at the column of local 02:16 (after midnight, the right half),
    // the pixel at the air mass 1.004 height is red.
    const ChartFrame f;
    const float hpp = 16.0f / static_cast<float>(f.X1() - f.X0());
    const int x = f.X0() + static_cast<int>((8.0f + 2.0f + 16.0f / 60.0f) / hpp);
    const int y = static_cast<int>(static_cast<float>(f.Y1()) - 0.004f / (3.0f / static_cast<float>(f.Y1() - f.Y0())));
    bool red = false;
    for (int dy = -4; dy <= 1; ++dy) {
        const QColor c = saved.pixelColor(x, y + dy);
        red = red || (c.red() > 200 && c.green() < 60 && c.blue() < 60);
    }
    EXPECT_TRUE(red);
    const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        list.Visibility->show();
        QCoreApplication::processEvents();
        list.Visibility->grab().save(shots + "/visibility_chart.png");
        list.Visibility->hide();
        list.show();
        QCoreApplication::processEvents();
        list.grab().save(shots + "/object_list.png");
        list.hide();
    }
    ::unsetenv("QNW_SETTINGS_DIR");
}

// The chart's two ends: an object that never rises is said so under a chart with no curve,
// and one that rises and sets in the night has its curve cut at the frame's top edge (air
// mass 4), nothing of it drawn above.
TEST(PrecessionDialogs, ChartOfAnObjectNotVisibleAndOfOneCutAtTheTopEdge) {
    test::TempDir settings;
    ::setenv("QNW_SETTINGS_DIR", settings.path().string().c_str(), 1);
    struct Case {
        const char* what;
        int deltaSign, deltaD, alphaH;
        bool visible;
    };
    const Case cases[] = {
        {"declination -80 from OHP: never above the horizon", -1, 80, 6, false},
        {"declination 0, 14 h: rises at dusk, sets after midnight", 1, 0, 14, true},
    };
    const ChartFrame f;
    auto red = [](const QImage& image, int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.red() > 200 && c.green() < 60 && c.blue() < 60;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TVisibility chart;
        chart.ComboBoxSite->setCurrentIndex(6);
        TObjectEntry o;
        o.Used = 1;
        o.Name = "test";
        o.AlphaH = c.alphaH;
        o.DeltaSign = c.deltaSign;
        o.DeltaD = c.deltaD;
        o.Epoch = 2000.0f;
        chart.ShowObject(o);
        chart.ComboBoxSiteChange(6);
        chart.ComboBoxDay->setCurrentIndex(19);
        chart.ComboBoxMonth->setCurrentIndex(5);
        chart.ComboBoxYear->setCurrentIndex(24);
        ASSERT_TRUE(chart.BitBtnExecClick());
        EXPECT_EQ(chart.LabelNotVisible->isHidden(), c.visible);
        EXPECT_EQ(chart.LabelNotVisible->text(), " This object is not visible ! ");
        const QImage& image = chart.Picture;
        int inside = 0, atTop = 0, above = 0;
        for (int x = f.X0() + 2; x < f.X1() - 1; ++x) {
            for (int y = f.Y0() + 2; y < f.Y1() - 1; ++y) inside += red(image, x, y);
            for (int y = f.Y0() - 1; y <= f.Y0() + 3; ++y) atTop += red(image, x, y);
            // Above the frame only the "air mass" caption is red.
            const bool caption = x > f.X0() + (f.X1() - f.X0()) / 2 - 40 && x < f.X0() + (f.X1() - f.X0()) / 2 + 60;
            if (!caption)
                for (int y = 0; y < f.Y0() - 2; ++y) above += red(image, x, y);
        }
        EXPECT_EQ(inside > 0, c.visible);
        EXPECT_EQ(atTop > 0, c.visible);
        EXPECT_EQ(above, 0);
    }
    ::unsetenv("QNW_SETTINGS_DIR");
}

}  // namespace
}  // namespace qnw
