// H03, H05 and H13 dialogs offscreen: opened from their menu lines, they show their captions
// and leave their statements in the command buffer.
#include <functional>
#include <optional>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "common/parameter_set.h"
#include "cubeops/ui/dummy_and_peculiar_dialogs.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "tests/common/recording_user_interface.h"
#include "tests/support/dialog_test_fixture.h"
#include "tools/ui/copy_parameters_dialog.h"

namespace qnw {
namespace {

using test::WhenShown;

using DummyPeculiarCopyDialogs = test::DialogTest;

TEST_F(DummyPeculiarCopyDialogs, EachOpensFromItsMenuLineAndWritesItsStatement) {
    ParameterSet set;
    set.lz = 24;
    MakeDialogs(set);
    std::string saved = "/obs/blank.QN2";
    // The hook answers for the file dialogs. It holds saved by reference, so a case can change the
    // output name between two clicks, as H05 does.
    SetSharedFileDialogHook([&saved](SharedFileDialog which, const std::string&)
                                -> std::optional<std::string> {
        switch (which) {
            case SharedFileDialog::OpenDialogData3D: return "/obs/scan.QN3";
            case SharedFileDialog::OpenDialogData2D3D: return "/obs/ref.QN3";
            default: return saved;
        }
    });
    test::RecordingUserInterface ui;
    struct Case {
        int item;
        const char* caption;
        std::function<void(QWidget*)> fill;
        const char* statement;
    };
    const Case cases[] = {
        {2, "H03 QNw fill dummy fles",
         [](QWidget* w) {
             // The cast is unchecked, so the item number of the case must open this very class.
             auto* d = static_cast<TFctFillDummy*>(w);
             EXPECT_EQ(d->EditValue->text().toStdString(), "0.");
             EXPECT_TRUE(d->RadioButton3D->isChecked());
             // No text is typed into EditValue, which starts at 0., so the -3.1E+38 of the
             // expected statement has to come from these clicks.
             d->ButtonFileOut->click();
             d->Button1->click();
             d->RadioButton2D->setChecked(true);
         },
         "FILL_DUMMY fout=/obs/blank.QN2 nbdim=2 value=-3.1E+38      ;"},
        {4, "H05 QNw Peculiar corrections",
         [&saved](QWidget* w) {
             auto* d = static_cast<TFctDoderudu*>(w);
             EXPECT_TRUE(d->RadioButtonDoderudu2->isChecked());
             d->ButtonFileIn->click();
             // The lower-case extension is taken as well as the upper-case one and reaches the
             // statement unchanged.
             saved = "/obs/fixed.qn3";
             d->ButtonFileOut->click();
         },
         "PECULIAR_CORR fin=/obs/scan.QN3 fout=/obs/fixed.qn3 oper=1 ;"},
        {12, "H12 QNw copy parameters",
         [](QWidget* w) {
             auto* d = static_cast<TFctCopyParam*>(w);
             EXPECT_TRUE(d->Efi->text().isEmpty());
             // Both buttons ask with OpenDialogData2D3D, so fin and fout get the same /obs/ref.QN3
             // and saved is not used.
             d->ButtonFileIn->click();
             d->ButtonFileOut->click();
             d->RadioButtonComment->setChecked(true);
         },
         "COPYPAR fin=/obs/ref.QN3 fout=/obs/ref.QN3 oper=2 ;"},
    };
    for (const Case& c : cases) {
        const Executed run = ExecuteMenuLine(7, c.item, c.fill);
        EXPECT_EQ(run.result, 0) << c.caption;
        EXPECT_EQ(run.caption, c.caption);
        EXPECT_EQ(run.statement, c.statement);
    }
    // Boxes pile up in ui, so an empty list here also means that the messages joined below come
    // from the refusals alone.
    EXPECT_TRUE(ui.boxes().empty());

    // H03: an output name of another kind is not taken, and the refusal keeps the dialog open.
    saved = "/obs/blank.TXT";
    // Only the item is set, so the tab is the one in force after the loop.
    TaskWide().MenuItem = 2;
    std::string lines;
    // Armed before OpenFunctionDialog, which returns only once the dialog is closed: the steps run
    // while it is waiting. The refused name leaves Efo empty, so Execute is refused too, and
    // ButtonAbort then gives the result 1.
    WhenShown([&](QWidget* w) {
        auto* d = static_cast<TFctFillDummy*>(w);
        d->ButtonFileOut->click();
        EXPECT_TRUE(d->Efo->text().isEmpty());
        d->findChild<QPushButton*>("ButtonExec")->click();
        EXPECT_TRUE(d->isVisible());
        d->findChild<QPushButton*>("ButtonAbort")->click();
    });
    EXPECT_EQ(OpenFunctionDialog(), 1);
    for (const auto& box : ui.boxes()) lines += box.line1 + "|";
    EXPECT_EQ(lines,
              "The data output file must have .QN2 or .QN3 extension|Output data file is not known|");
}

}  // namespace
}  // namespace qnw
