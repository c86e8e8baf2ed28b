/*
 * Two forms that collect file names, a value and a radio choice into a Fields struct, run the
 * model function on it, and let Compose return either a refusal or the macro text. The text edits
 * are tied to Fields when the form is built, while the radio state is copied into it only at the
 * start of ExecuteModel. LoadDefaults changes Fields first and then calls ShowBoundFields to bring
 * the edits in line.
 */
#include "cubeops/ui/dummy_and_peculiar_dialogs.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "common/ui/widget_helpers.h"

namespace qnw {

TFctFillDummy::TFctFillDummy(QWidget* parent)
    : TFunctionDialog("H03 QNw fill dummy fles", "Creation of a (dummy) homogeneous 2D or 3D file",
                      "H03", 8, 3, parent) {
    setObjectName("TFctFillDummy");
    Efo = AddFileRow("Output file", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData2D3D, CheckFillDummyOutput);
    EditValue = AddEditRow("Value that will fill the file", Fields.editValue, "EditValue");
    Button1 = MakeButton("Button1", "NULL value (-3.1E+38)", this);
    AddWidgetRow(Button1);
    // The click changes only the edit; Fields.editValue is tied to that edit through AddEditRow
    // above.
    connect(Button1, &QPushButton::clicked, this,
            [this] { EditValue->setText(kFillDummyNullText); });
    auto* group = new QButtonGroup(this);
    RadioButton2D = AddRadioRow(group, "Create a 2D file", "RadioButton2D");
    RadioButton3D = AddRadioRow(group, "Create a 3D file", "RadioButton3D");
    Efo->setObjectName("Efo");
}

void TFctFillDummy::LoadDefaults() {
    // Assigned in place, so the strings handed to the rows in the constructor keep their addresses
    // and the edits stay tied to them.
    Fields = FillDummyFields{};
    ShowBoundFields();
    RadioButton3D->setChecked(true);
}

std::variant<DialogRefusal, std::string> TFctFillDummy::ExecuteModel() {
    // Only the 2D radio is read; whenever it is not checked the model is asked for a 3D file.
    Fields.create2D = RadioButton2D->isChecked();
    return Compose(ExecuteFillDummy(Fields), Values, BuildFillDummyMacro);
}

TFctDoderudu::TFctDoderudu(QWidget* parent)
    : TFunctionDialog("H05 QNw Peculiar corrections", "Peculiar cube corrections", "H05", 8, 5,
                      parent) {
    setObjectName("TFctDoderudu");
    Efi = AddFileRow("Input 3D file", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData3D);
    // The lambda fixes the required extension, turning the two-argument check into the
    // one-argument form that the file row takes.
    Efo = AddFileRow("Output 3D file", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData3D, [](const std::string& name) {
                         return CheckOutputExtension(name, kPeculiarOutputExtension);
                     });
    auto* group = new QButtonGroup(this);
    RadioButtonDoderudu1 = AddRadioRow(group, "Doderudu HP-IB scanning shift -1 >nbchn/2",
                                       "RadioButtonDoderudu1");
    RadioButtonDoderudu2 = AddRadioRow(group, "Doderudu HP-IB scanning interpolation  >nbchn/2",
                                       "RadioButtonDoderudu2");
    // Checked once, when the form is made: a later showing keeps the last choice.
    RadioButtonDoderudu2->setChecked(true);
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
}

void TFctDoderudu::LoadDefaults() {
    // Clears just the two names, not the whole struct; the shift flag needs no reset, since
    // ExecuteModel sets it again from the radio.
    Fields.inputName.clear();
    Fields.outputName.clear();
    ShowBoundFields();
}

std::variant<DialogRefusal, std::string> TFctDoderudu::ExecuteModel() {
    Fields.shift = RadioButtonDoderudu1->isChecked();
    return Compose(ExecutePeculiarCorr(Fields), Values, BuildPeculiarCorrMacro);
}

}  // namespace qnw
