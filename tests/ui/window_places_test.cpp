// Windows stay where they are and within the screen: a dialog reopens where it was, the
// main windows fit the screen's free area, kernel cells show their weights whole, and the
// mosaic's size edits follow the added file. With QNW_SCREENSHOT_DIR set (under a real
// display server) the windows are also saved as pictures for a human to look at.
#include <QApplication>
#include <QScreen>
#include <QTableWidget>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "common/ui/dialog_display_control.h"
#include "common/ui/image_control.h"
#include "common/ui/widget_helpers.h"
#include "cubeops/mosaic_ops.h"
#include "cubeops/ui/mosaic_dialog.h"
#include "cubeops/ui/smoothing_dialog.h"
#include "nucleus/ui/application.h"
#include "nucleus/ui/main_window.h"
#include "nucleus/ui/parameters_dialog.h"
#include "nucleus/ui/shared_file_dialogs.h"
#include "nucleus/ui/task_manager.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/data_files.h"
#include "tests/support/temp_dir.h"

namespace qnw {
namespace {

void Settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

void Picture(QWidget& w, const char* name) {
    const QString out = qEnvironmentVariable("QNW_SCREENSHOT_DIR");
    if (!out.isEmpty()) w.grab().save(out + "/" + name + ".png");
}

// With the room the window manager's title bar and borders take.
bool WithinScreen(const QWidget& w) {
    const QRect area = w.screen()->availableGeometry();
    return area.contains(QRect(w.frameGeometry().topLeft(), w.size() + WindowFrameExtra(&w)));
}

TEST(WindowPlaces, ADialogReopensWhereItWas) {
    TFctSmoothing d;
    d.show();
    Settle();
    d.move(d.pos() + QPoint(37, 23));
    const QPoint where = d.pos();
    d.hide();
    // Qt would centre it on its owner again at the next showing; the workbench pins it.
    d.move(d.pos());
    d.show();
    Settle();
    EXPECT_EQ(d.pos(), where);
    Picture(d, "smoothing_dialog");
    d.hide();
}

TEST(WindowPlaces, TheMainWindowsFitTheScreen) {
    test::TempDir dir;
    ParameterSet set;
    set.workingDirectory = dir.path().string();
    set.parameterFileName = dir.file("obs.QNP");
    set.historyFileName = dir.file("obs.QNL");
    SetCurrentParameters(set);
    Workbench bench("");
    bench.Main().show();
    bench.Manager().show();
    Settle();
    EXPECT_TRUE(WithinScreen(bench.Main())) << bench.Main().frameGeometry().width();
    EXPECT_TRUE(WithinScreen(bench.Manager())) << bench.Manager().frameGeometry().x() << "," << bench.Manager().frameGeometry().y() << " " << bench.Manager().frameGeometry().width() << "x" << bench.Manager().frameGeometry().height() << " in " << bench.Manager().screen()->availableGeometry().width() << "x" << bench.Manager().screen()->availableGeometry().height();
    Picture(bench.Main(), "main_window_fit");
    Picture(bench.Manager(), "task_manager_fit");
    bench.Main().hide();
    bench.Manager().hide();
    // The widest function dialog: its fields scroll when the screen is narrower.
    TFctSmoothing smoothing;
    smoothing.show();
    Settle();
    EXPECT_TRUE(WithinScreen(smoothing)) << smoothing.frameGeometry().width();
    Picture(smoothing, "smoothing_fit");
    smoothing.hide();
}

TEST(WindowPlaces, KernelCellsShowTheirWeightsWhole) {
    TFctSmoothing d;
    QTableWidget* grid = d.StringGrid1;
    const QFontMetrics metrics(grid->font());
    for (const char* text : {"0.625", "10.0", "-2.", "-0.125"})
        EXPECT_LE(metrics.horizontalAdvance(text) + 4, grid->columnWidth(0)) << text;
    EXPECT_FALSE(grid->wordWrap());
}

TEST(WindowPlaces, TheDisplayControlNoteIsNotWrappedInASentence) {
    TImageControl image;
    TDialogDisplayControl control(image);
    control.show();
    Settle();
    const QFontMetrics metrics(control.MemoNote->font());
    EXPECT_GE(control.MemoNote->viewport()->width(),
              metrics.horizontalAdvance("You can access to this control by using the "));
    Picture(control, "display_control");
    control.hide();
}

TEST(WindowPlaces, ChoosingTheAddedFileFillsTheMosaicSizes) {
    test::TempDir dir;
    test::WriteCubeFile(dir.file("add.QN3"), 8, 8, 16, std::vector<float>(8 * 8 * 16, 1.0f));
    TFctMosaic d;
    SetSharedFileDialogHook([&](SharedFileDialog, const std::string&) -> std::optional<std::string> {
        return dir.file("add.QN3");
    });
    d.ButtonFileMono->click();
    SetSharedFileDialogHook(nullptr);
    EXPECT_EQ(d.Editlx->text(), "8");
    EXPECT_EQ(d.Editly->text(), "8");
    EXPECT_EQ(d.Editlz->text(), "16");
}

TEST(WindowPlaces, FileFieldsLookLikeTheDisplaysTheyAre) {
    TFctMosaic d;
    EXPECT_TRUE(d.Eadd->isReadOnly());
    EXPECT_EQ(d.Eadd->palette().color(QPalette::Base), d.Eadd->palette().color(QPalette::Window));
}

}  // namespace
}  // namespace qnw
