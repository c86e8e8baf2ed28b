// B01-B04 dialogs offscreen: opened from their menu lines, they show their captions and
// leave their statements in the command buffer; a refused field keeps them open.
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "common/error_box.h"
#include "common/parameter_set.h"
#include "common/user_interface.h"
#include "cubeops/ui/channel_dialogs.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"

namespace qnw {
namespace {

using test::WhenShown;

using ChannelDialogs = test::DialogTest;

TEST_F(ChannelDialogs, EachOpensFromItsMenuLineAndWritesItsStatement) {
    ParameterSet set;
    set.lz = 24;
    MakeDialogs(set);
    std::string cube = "/obs/cube.QN3";
    std::set<std::string> openedIn;
    SetSharedFileDialogHook([&cube, &openedIn](SharedFileDialog which, const std::string& dir)
                                -> std::optional<std::string> {
        openedIn.insert(dir);
        switch (which) {
            case SharedFileDialog::OpenDialogData3D: return cube;
            case SharedFileDialog::OpenDialogData2D: return "/obs/img.QN2";
            case SharedFileDialog::OpenDialogData2D3D: return "/obs/any.QN3";
            default: return "/obs/out.qn2";
        }
    });
    struct Case {
        int item;
        const char* caption;
        std::function<void(QWidget*)> fill;
        const char* statement;
    };
    const auto click = test::Click;
    const Case cases[] = {
        {0, "B01 QNw sum of all channels",
         [&](QWidget* w) {
             auto* d = static_cast<TFctSum*>(w);
             d->ButtonFileIn->click();
             d->ButtonFileOut->click();
             d->EditFirst->setText("16");
             d->EditLast->setText("4");
         },
         "SUM3D2D fin=/obs/cube.QN3 fout=/obs/out.qn2 first=16 last=4 ;"},
        {1, "B02 QNw extract channel",
         [&](QWidget* w) {
             auto* d = static_cast<TFctExtract*>(w);
             d->ButtonFileIn->click();
             d->ButtonFileOut->click();
             d->EditChannel->setText("7");
         },
         "EXTRACT3D2D fin=/obs/cube.QN3 fout=/obs/out.qn2 chnl=7 ;"},
        {3, "B04 QNw min max",
         [&](QWidget* w) { static_cast<TFctMinmax*>(w)->ButtonFileIn->click(); },
         "MINMAX fin=/obs/any.QN3 ;"},
    };
    for (const Case& c : cases) {
        const Executed run = ExecuteMenuLine(1, c.item, c.fill);
        EXPECT_EQ(run.result, 0) << c.caption;
        EXPECT_EQ(run.caption, c.caption);
        EXPECT_EQ(run.statement, c.statement);
    }
    // The main window's shared dialogs, opened in the working directory.
    EXPECT_EQ(openedIn, std::set<std::string>{"/obs"});

    // A Store refused on a field, then Execute once the field is right: the statement is
    // to run, not to be recorded.
    {
        test::RecordingUserInterface ui;
        TaskWide().MenuTab = 1;
        TaskWide().MenuItem = 1;
        WhenShown([&](QWidget* w) {
            auto* d = static_cast<TFctExtract*>(w);
            d->ButtonFileIn->click();
            d->ButtonFileOut->click();
            d->EditChannel->setText("99");
            click(w, "ButtonStore");
            EXPECT_TRUE(d->isVisible());
            d->EditChannel->setText("2");
            click(w, "ButtonExec");
        });
        EXPECT_EQ(OpenFunctionDialog(), 0);
        EXPECT_EQ(TaskWide().StoreInMacro.load(), 0);
        EXPECT_EQ(TaskWide().CommandBuffer(),
                  "EXTRACT3D2D fin=/obs/cube.QN3 fout=/obs/out.qn2 chnl=2 ;");
    }

    // B03: a cube name of the wrong kind is not taken; the dialog stays open on a
    // refused field and Abort leaves nothing to run.
    test::RecordingUserInterface ui;
    cube = "/obs/cube.QN2";
    TaskWide().MenuTab = 1;
    TaskWide().MenuItem = 2;
    std::string refusal;
    bool stillOpen = false;
    WhenShown([&](QWidget* w) {
        auto* d = static_cast<TFctInsert*>(w);
        EXPECT_EQ(d->windowTitle().toStdString(), "B03 QNw insert channel");
        d->ButtonFileIn->click();
        d->ButtonFileOut->click();  // out.qn2: not a QN3
        EXPECT_TRUE(d->Efo->text().isEmpty());
        click(w, "ButtonExec");
        for (const auto& box : ui.boxes()) refusal += box.line1 + "|";
        stillOpen = d->isVisible();
        click(w, "ButtonAbort");
    });
    EXPECT_EQ(OpenFunctionDialog(), 1);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(refusal,
              "The data output file must have .QN3 extension|Input or output data file is not known|");
}

}  // namespace
}  // namespace qnw
