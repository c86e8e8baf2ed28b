/*
 * Creates each tool window at most once, when MakeForm is called with its name, and links the menu
 * entries of two of them to their exec().
 */
#include "tools/ui/tool_dialogs.h"

#include "nucleus/dialog_registry.h"
#include "tools/ui/copy_parameters_dialog.h"
#include "tools/ui/channel_tables_dialog.h"
#include "tools/ui/heliocentric_dialog.h"

namespace qnw {

ToolDialogs::ToolDialogs(QWidget* parent) : parent_(parent) {}

// The registered handlers capture this, so they are taken back before the windows they open are
// destroyed; only forms that were made had one.
ToolDialogs::~ToolDialogs() {
    if (InfosChannels) RegisterFunctionDialog("TInfosChannels", nullptr);
    if (Heliocentric) RegisterFunctionDialog("THeliocentric", nullptr);
}

// A repeated or unknown name does nothing.
void ToolDialogs::MakeForm(const std::string& form) {
    if (form == "TInfosChannels" && !InfosChannels) {
        InfosChannels = std::make_unique<TInfosChannels>(parent_);
        RegisterFunctionDialog("TInfosChannels", [this](int) { InfosChannels->exec(); });
    } else if (form == "THeliocentric" && !Heliocentric) {
        Heliocentric = std::make_unique<THeliocentric>(parent_);
        // The two heliocentric forms may be made in either order: the pointer is null here if the
        // warning does not exist yet, and the warning's own branch then sets it.
        Heliocentric->WarningHeliocentric = WarningHeliocentric.get();
        RegisterFunctionDialog("THeliocentric", [this](int) { Heliocentric->exec(); });
    } else if (form == "TWarningHeliocentric" && !WarningHeliocentric) {
        WarningHeliocentric = std::make_unique<TWarningHeliocentric>(parent_);
        if (Heliocentric) Heliocentric->WarningHeliocentric = WarningHeliocentric.get();
    } else if (form == "TFctCopyParam" && !CopyParameters) {
        CopyParameters = std::make_unique<CopyParametersDialog>(parent_);
    }
}

}  // namespace qnw
