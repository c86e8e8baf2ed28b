// H09 and H10 offscreen, on the catalogues shipped with the program: the etalon list, its
// plot and read-out, the constants table, and the wavelength cards.
#include <filesystem>
#include <optional>
#include <string>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "common/session.h"
#include "nucleus/ui/shared_file_dialogs.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"
#include "tests/support/temp_dir.h"
#include "tools/ui/etalon_dialogs.h"
#include "tools/ui/wavelengths_dialog.h"

namespace qnw {
namespace {

namespace fs = std::filesystem;

fs::path ShippedCatalogue(const char* name) {
    return fs::path(QNW_CATALOGUE_DIR) / name;
}

// Each test works on its own copy of the two catalogues in a temporary folder, which serves as
// program directory and working directory, so a test may delete a catalogue without touching the
// shipped one.
class EtalonWavelengthDialogsTest : public test::DialogTest {
protected:
    void SetUp() override {
        fs::copy_file(ShippedCatalogue("qnw_pf.txt"), dir_.path() / "qnw_pf.txt");
        fs::copy_file(ShippedCatalogue("qnwlines.txt"), dir_.path() / "qnwlines.txt");
        // Set before MakeDialogs, so that the folder is in force when the dialogs are made.
        SetProgramDirectory(dir_.path().string());
        ParameterSet set;
        set.workingDirectory = dir_.path().string();
        MakeDialogs(set);
    }
    void TearDown() override {
        // The base class cleans up first, while the program directory still points to the
        // temporary folder; the setting outlives the fixture, so it is reset for later tests.
        test::DialogTest::TearDown();
        SetProgramDirectory("");
    }
    // Counts the pixels of exactly this colour; bottom and right of a QRect are its last row and
    // column, so both loops include them.
    static int Count(const QImage& image, const QColor& colour, const QRect& area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += image.pixelColor(x, y) == colour;
        return n;
    }
    test::TempDir dir_;
    test::RecordingUserInterface ui_;
};

TEST_F(EtalonWavelengthDialogsTest, EtalonsListedOnceDrawnAndReadOut) {
    TFctPF& d = Made<TFctPF>();
    bool opened = false;
    test::WhenShown([&](QWidget* w) {
        // The menu line has to show the very object that Made returned, not a second one, since
        // the steps below work on d.
        opened = w == &d;
        w->close();
    });
    OpenMenuLine(7, 8);
    ASSERT_TRUE(opened);
    d.FormShow();  // shown twice: each etalon once
    ASSERT_EQ(d.ListBoxPF->count(), 4);
    EXPECT_EQ(d.ListBoxPF->item(0)->text(), "PF 793 Halpha scanning etalon");
    EXPECT_FALSE(d.ButtonPrint->isEnabled());
    // Nothing looks chosen while nothing is.
    EXPECT_TRUE(d.ListBoxPF->selectedItems().isEmpty());
    EXPECT_EQ(d.ListBoxPF->currentRow(), -1);

    d.ButtonExecClick();
    ASSERT_EQ(ui_.boxes().size(), 1u);
    EXPECT_EQ(ui_.boxes()[0].line1, "You didn't select any \xC3\xA9talon");
    EXPECT_EQ(ui_.boxes()[0].line2, "First click into the list box in order to select one...");
    EXPECT_TRUE(d.Picture.isNull());

    // Selecting the row fills the edits without ListBoxPFClick. This etalon has no known order, so
    // its wavelength stays empty.
    d.ListBoxPF->setCurrentRow(3);  // as a click or an arrow key selects it
    EXPECT_EQ(d.EditOrder->text(), "unknown");
    EXPECT_EQ(d.EditLambdaOrder->text(), "");
    d.ListBoxPF->setCurrentRow(0);
    d.ListBoxPFClick();
    EXPECT_EQ(d.EditOrder->text(), "793");
    EXPECT_EQ(d.EditLambdaOrder->text(), "6562.780");
    EXPECT_EQ(d.EditXmin->text(), "5000.00");
    EXPECT_EQ(d.EditYmax->text(), "50.00");

    // Used only for the picture at the end: it redraws and moves the mouse, so that the read-out
    // is filled when the window is grabbed.
    auto draw = [&d] {
        d.EditXmin->setText("6562.78");
        d.EditXmax->setText("7562.78");
        d.ButtonExecClick();
        QMouseEvent move(QEvent::MouseMove, QPointF(d.Plot.x0, 100), QPointF(d.Plot.x0, 100),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(d.Image1, &move);
    };
    // The range starts at the wavelength of order 793, so the left edge of the plot has known
    // read-outs.
    d.EditXmin->setText("6562.78");
    d.EditXmax->setText("7562.78");
    d.ButtonExecClick();
    EXPECT_EQ(ui_.boxes().size(), 1u);
    EXPECT_TRUE(d.ButtonSaveBMP->isEnabled());
    // Until the mouse moves over the plot there is no position to read.
    EXPECT_EQ(d.Readout.values[0], "out of range");
    // The rectangle runs from x0 + 2 to X1 - 2, and likewise in y, which keeps the frame lines out
    // of the count.
    const QRect frame(d.Plot.x0 + 2, d.Plot.y0 + 2, d.Plot.X1() - d.Plot.x0 - 3,
                      d.Plot.Y1() - d.Plot.y0 - 3);
    EXPECT_GT(Count(d.Picture, QColor(0, 0, 255), frame), 100);    // transmission
    EXPECT_GT(Count(d.Picture, QColor(255, 0, 0), frame), 100);    // finesse
    EXPECT_GT(Count(d.Picture, QColor(128, 0, 0), frame), 100);    // finesse grid
    // Nothing of the curves leaves the frame.
    const QRect below(0, d.Plot.Y1() + 1, d.Plot.X1(), d.Plot.height - d.Plot.Y1() - 1);
    EXPECT_EQ(Count(d.Picture, QColor(0, 0, 255), below), 0);

    // The event goes straight to Image1 with x at the left edge, thus 6562.78, shown as 6562.8;
    // values[5] agrees with 6562.78 / 793 = 8.276.
    QMouseEvent move(QEvent::MouseMove, QPointF(d.Plot.x0, 100), QPointF(d.Plot.x0, 100), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(d.Image1, &move);
    EXPECT_EQ(d.Readout.values[0], "6562.8");
    EXPECT_EQ(d.Readout.values[4], "793");
    EXPECT_EQ(d.Readout.values[5], "8.276");
    EXPECT_EQ(d.Readout.values[6], "377.94");

    const std::string bmp = dir_.file("plot.bmp");
    SetSharedFileDialogHook([&](SharedFileDialog which, const std::string& where) -> std::optional<std::string> {
        EXPECT_EQ(which, SharedFileDialog::SaveDialogBmp);
        // The save dialog is asked to start in the working directory set by the fixture.
        EXPECT_EQ(where, dir_.path().string());
        return bmp;
    });
    d.ButtonSaveBMPClick();
    EXPECT_EQ(QImage(QString::fromStdString(bmp)).size(), d.Picture.size());

    // A scale that would divide by zero is refused and the last plot stays.
    const QImage before = d.Picture;
    d.EditYmax->setText("0.0");
    d.ButtonExecClick();
    ASSERT_EQ(ui_.boxes().size(), 2u);
    EXPECT_EQ(ui_.boxes()[1].line1, "Invalid YMAX scale field");
    EXPECT_EQ(d.Picture, before);

    const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        d.show();
        d.ListBoxPF->setCurrentRow(0);
        d.ListBoxPFClick();
        draw();
        QCoreApplication::processEvents();
        d.grab().save(shots + "/etalons.png");
        d.hide();
    }
}

TEST_F(EtalonWavelengthDialogsTest, ConstantsTableRewrittenAtEachShowing) {
    TFctPF& d = Made<TFctPF>();
    QTableWidget* grid = d.ConstantsTable->StringGrid1;
    int shown = 0;
    auto check = [&](QWidget* w) {
        ++shown;
        EXPECT_EQ(grid->item(7, 0)->text(), QString::fromUtf8("M\xC3\xA9gantic 1 //"));
        EXPECT_EQ(grid->item(3, 4)->text(), "9.908   V");
        EXPECT_EQ(grid->item(7, 10)->text(), "9.22");
        // Spoils a cell after it was checked; the second showing passes only if the table is
        // filled anew.
        grid->item(3, 4)->setText("changed");
        const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
        if (!shots.isEmpty() && shown == 1) w->grab().save(shots + "/queensgate.png");
        test::Click(w, "ButtonAbort");
    };
    test::WhenModal("TConstanteQuuensgate", check);
    d.ButtonQG->click();
    // Each click needs its own answer armed beforehand, because the click does not return until
    // the modal window is closed.
    test::WhenModal("TConstanteQuuensgate", check);
    d.ButtonQG->click();
    // The checks sit in the callback, so the count proves that both showings ran them.
    EXPECT_EQ(shown, 2);
}

TEST_F(EtalonWavelengthDialogsTest, WavelengthsShowTheCatalogueOnceOrSayItIsMissing) {
    TFctWavelengths& d = Made<TFctWavelengths>();
    // Shown twice, the catalogue must still equal the file once, so a showing replaces the text
    // instead of adding to it.
    d.FormShow();
    d.FormShow();
    const std::string shipped = test::ReadAll((dir_.path() / "qnwlines.txt").string());
    EXPECT_EQ(d.RichEditCatalog->toPlainText().toStdString(), shipped);
    EXPECT_TRUE(d.Memo1->toPlainText().startsWith(QString::fromUtf8("N\xC3\xA9on :")));
    EXPECT_TRUE(d.Memo4->toPlainText().contains(QString::fromUtf8("6562.78 \xC3\x85")));
    EXPECT_TRUE(ui_.boxes().empty());

    fs::remove(dir_.path() / "qnwlines.txt");
    d.FormShow();
    ASSERT_EQ(ui_.boxes().size(), 1u);
    EXPECT_EQ(ui_.boxes()[0].line1, "The extended tabulated lines file is not present as :");
    EXPECT_EQ(ui_.boxes()[0].line2, (dir_.path() / "qnwlines.txt").string());
    EXPECT_EQ(ui_.boxes()[0].line3, "Reload DADEVu system...");
    EXPECT_FALSE(d.RichEditCatalog->toPlainText().isEmpty());  // keeps what it showed

    const QString shots = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        d.show();
        QCoreApplication::processEvents();
        d.grab().save(shots + "/wavelengths.png");
        d.hide();
    }
}

}  // namespace
}  // namespace qnw
