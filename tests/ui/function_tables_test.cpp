// The layers' function tables: every row names a keyword of the operation table, every
// dialog is made once at start-up, opens from a menu line while it lives and is
// forgotten by the menu when it goes.
#include <algorithm>
#include <string>

#include <QDialog>
#include <gtest/gtest.h>

#include "cubeops/ui/cube_functions.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/menu_table.h"
#include "nucleus/startup_forms.h"
#include "nucleus/statement_parser.h"
#include "nucleus/ui/function_table.h"
#include "tools/ui/tool_function_table.h"

namespace qnw {
namespace {

bool OpensFromAMenuLine(const std::string& form) {
    for (int tab = 0; tab < kMenuTabCount; ++tab)
        for (const auto& line : MenuTabLines(tab))
            if (FunctionDialogOf(line.code).dialog == form) return true;
    return false;
}

TEST(FunctionTables, EveryRowIsKnownAndEveryDialogIsMadeOnceAndOpensFromItsMenu) {
    ResetTaskBodies();
    ClearDialogFactories();
    ClearFunctionDialogs();
    ASSERT_TRUE(RegisterCubeFunctions());
    ASSERT_TRUE(RegisterToolFunctions());
    // The shared smoothing and convolution dialogs serve several keywords; the tools' computing dialogs none.
    for (const char* keyword : {"SUM3D2D", "SMOOTHZ", "SMOOTHXY", "CONVOLZ", "DECONVOLXY", "2D_ENHANCE", "PECULIAR_CORR", "COPYPAR"})
        EXPECT_TRUE(FindTaskBody(keyword)) << keyword;

    const std::vector<std::string> forms = DialogFactoryForms();
    ASSERT_EQ(forms.size(), 29u);
    const std::vector<std::string>& order = StartupFormOrder();
    {
        FunctionDialogSet dialogs;
        dialogs.MakeAll();
        for (const std::string& form : forms) {
            EXPECT_NE(std::find(order.begin(), order.end(), form), order.end()) << form;
            EXPECT_TRUE(OpensFromAMenuLine(form)) << form;
            ASSERT_NE(dialogs.Find(form), nullptr) << form;
            EXPECT_EQ(dialogs.Find(form)->objectName().toStdString(), form);
            EXPECT_TRUE(IsFunctionDialogRegistered(form)) << form;
            EXPECT_FALSE(dialogs.MakeForm(form)) << form;  // once only
        }
        EXPECT_FALSE(dialogs.MakeForm("TFctPhase"));  // no factory: left alone
    }
    for (const std::string& form : forms) EXPECT_FALSE(IsFunctionDialogRegistered(form)) << form;
    ClearDialogFactories();
    ResetTaskBodies();
}

}  // namespace
}  // namespace qnw
