/*
 * Builds the dialogs that sum, extract or insert channels and find the extremes of a file, and
 * composes their statements. The constructors tie the rows to Fields, LoadDefaults resets Fields
 * and shows it, and ExecuteModel has the model check it before the macro is built. Where channel
 * numbers are entered, the check also gets the channel count of the current parameters. Extraction
 * and insertion share one class, steered by a flag fixed at construction.
 */
#include "cubeops/ui/channel_dialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "common/parameter_set.h"

namespace qnw {
namespace {

// Fetched at the moment of use and not stored, so a check at Execute sees the channel count of
// that moment, not the one at opening.
int CurrentLz() { return CurrentParameters().lz; }

}  // namespace

TFctSum::TFctSum(QWidget* parent)
    : TFunctionDialog("B01 QNw sum of all channels", "Sum of channels of a cube", "B01", 2, 1,
                      parent) {
    setObjectName("TFctSum");
    Efi = AddFileRow("Input 3D file (cube)", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData3D);
    Efo = AddFileRow("Output 2D file (sum)", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData2D, [](const std::string& name) {
                         return CheckOutputExtension(name, kSumOutputExtension);
                     });
    EditFirst = AddEditRow("First channel", Fields.editFirst, "EditFirst");
    EditLast = AddEditRow("Last channel", Fields.editLast, "EditLast");
    AddHint("Last channel may be < first channel ");
    AddHint("[16 to 4 is the inverse of 5 to 15]");
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
}

void TFctSum::LoadDefaults() {
    Fields = SumFields{};
    // The range ends at the last channel by default: with 48 channels the edit shows 48. This must
    // stand between the reset, which would erase it, and ShowBoundFields, which displays it.
    Fields.editLast = std::to_string(CurrentLz());
    ShowBoundFields();
}

std::variant<DialogRefusal, std::string> TFctSum::ExecuteModel() {
    // The two channels go to the check as typed; their order is not tested here, since a last
    // channel below the first is allowed.
    return Compose(ExecuteSum(Fields, CurrentLz()), Values, BuildSum3D2DMacro);
}

TFctChannelDialog::TFctChannelDialog(bool insert, QWidget* parent)
    : TFunctionDialog(insert ? "B03 QNw insert channel" : "B02 QNw extract channel",
                      insert ? "Inserting a channel into a cube" : "Exctracting a channel from a cube",
                      insert ? "B03" : "B02", 2, insert ? 3 : 2, parent),
      insert_(insert) {
    setObjectName(insert ? "TFctInsert" : "TFctExtract");
    Efi = AddFileRow(insert ? "Input 2D file (channel image)" : "Input 3D file (cube)",
                     ButtonFileIn, Fields.inputName,
                     insert ? SharedFileDialog::OpenDialogData2D
                            : SharedFileDialog::OpenDialogData3D);
    const char* extension = insert ? kInsertOutputExtension : kExtractOutputExtension;
    // Insertion changes a cube that already exists, so its "output" is picked with an open dialog;
    // extraction picks its image with a save dialog.
    Efo = AddFileRow(insert ? "Input/output 3D file (cube modify)" : "Output 2D file (channel image)",
                     ButtonFileOut, Fields.outputName,
                     insert ? SharedFileDialog::OpenDialogData3D
                            : SharedFileDialog::SaveDialogData2D,
                     [extension](const std::string& name) {
                         return CheckOutputExtension(name, extension);
                     });
    EditChannel = AddEditRow("Channel number to extract", Fields.editChannel, "EditChannel");
    CheckBoxMask = AddMaskBox();
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
}

void TFctChannelDialog::LoadDefaults() {
    Fields = ChannelFields{};
    // Just the channel of Values is reset; its other members stay as they are.
    Values.channel = 1;
    ShowBoundFields();
    CheckBoxMask->setChecked(false);
}

std::variant<DialogRefusal, std::string> TFctChannelDialog::ExecuteModel() {
    // The flag picks the check and the macro builder together, so they must be changed as a pair.
    if (insert_)
        return Compose(ExecuteInsert(Fields, CurrentLz()), Values, CheckBoxMask->isChecked(),
                       BuildInsert2D3DMacro);
    return Compose(ExecuteExtract(Fields, CurrentLz()), Values, CheckBoxMask->isChecked(),
                   BuildExtract3D2DMacro);
}

TFctMinmax::TFctMinmax(QWidget* parent)
    : TFunctionDialog("B04 QNw min max", "Minimum/maximum of a 2D/3D file", "B04", 2, 4, parent) {
    setObjectName("TFctMinmax");
    Efi = AddFileRow("Input 2D or 3D file", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData2D3D);
    CheckBoxMask = AddMaskBox();
    Efi->setObjectName("Efi");
}

void TFctMinmax::LoadDefaults() {
    Fields = MinMaxFields{};
    ShowBoundFields();
    CheckBoxMask->setChecked(false);
}

std::variant<DialogRefusal, std::string> TFctMinmax::ExecuteModel() {
    return Compose(ExecuteMinMax(Fields), Values, CheckBoxMask->isChecked(), BuildMinMaxMacro);
}

}  // namespace qnw
