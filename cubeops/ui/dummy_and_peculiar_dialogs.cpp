#include "cubeops/ui/dummy_and_peculiar_dialogs.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "nucleus/dialog_registry.h"

namespace qnw {
namespace {

template <typename Values, typename Build>
std::variant<DialogRefusal, std::string> Compose(const DialogOutcome<Values>& outcome,
                                                 Values& kept, Build build) {
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) return *refusal;
    kept = std::get<Values>(outcome);
    return build(kept);
}

QRadioButton* AddRadio(TFunctionDialog* dialog, QButtonGroup* group, const char* text,
                       const char* name) {
    auto* radio = new QRadioButton(text, dialog);
    radio->setObjectName(name);
    group->addButton(radio);
    return radio;
}

}  // namespace

TFctFillDummy::TFctFillDummy(QWidget* parent)
    : TFunctionDialog("H03 QNw fill dummy fles", "Creation of a (dummy) homogeneous 2D or 3D file",
                      "H03", 8, 3, parent) {
    setObjectName("TFctFillDummy");
    Efo = AddFileRow("Output file", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData2D3D, CheckFillDummyOutput);
    EditValue = AddEditRow("Value that will fill the file");
    Button1 = new QPushButton("NULL value (-3.1E+38)", this);
    Button1->setObjectName("Button1");
    AddWidgetRow(Button1);
    connect(Button1, &QPushButton::clicked, this,
            [this] { EditValue->setText(kFillDummyNullText); });
    auto* group = new QButtonGroup(this);
    RadioButton2D = AddRadio(this, group, "Create a 2D file", "RadioButton2D");
    RadioButton3D = AddRadio(this, group, "Create a 3D file", "RadioButton3D");
    AddWidgetRow(RadioButton2D);
    AddWidgetRow(RadioButton3D);
    Efo->setObjectName("Efo");
    EditValue->setObjectName("EditValue");
}

void TFctFillDummy::LoadDefaults() {
    Fields = FillDummyFields{};
    Efo->clear();
    EditValue->setText(QString::fromStdString(Fields.editValue));
    RadioButton3D->setChecked(true);
}

std::variant<DialogRefusal, std::string> TFctFillDummy::ExecuteModel() {
    Fields.editValue = EditValue->text().toStdString();
    Fields.create2D = RadioButton2D->isChecked();
    return Compose(ExecuteFillDummy(Fields), Values, BuildFillDummyMacro);
}

TFctDoderudu::TFctDoderudu(QWidget* parent)
    : TFunctionDialog("H05 QNw Peculiar corrections", "Peculiar cube corrections", "H05", 8, 5,
                      parent) {
    setObjectName("TFctDoderudu");
    Efi = AddFileRow("Input 3D file", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData3D);
    Efo = AddFileRow("Output 3D file", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData3D, [](const std::string& name) {
                         return CheckOutputExtension(name, kPeculiarOutputExtension);
                     });
    auto* group = new QButtonGroup(this);
    RadioButtonDoderudu1 = AddRadio(this, group, "Doderudu HP-IB scanning shift -1 >nbchn/2",
                                    "RadioButtonDoderudu1");
    RadioButtonDoderudu2 = AddRadio(this, group, "Doderudu HP-IB scanning interpolation  >nbchn/2",
                                    "RadioButtonDoderudu2");
    AddWidgetRow(RadioButtonDoderudu1);
    AddWidgetRow(RadioButtonDoderudu2);
    // Checked once, when the form is made: a later showing keeps the last choice.
    RadioButtonDoderudu2->setChecked(true);
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
}

void TFctDoderudu::LoadDefaults() {
    Fields.inputName.clear();
    Fields.outputName.clear();
    Efi->clear();
    Efo->clear();
}

std::variant<DialogRefusal, std::string> TFctDoderudu::ExecuteModel() {
    Fields.shift = RadioButtonDoderudu1->isChecked();
    return Compose(ExecutePeculiarCorr(Fields), Values, BuildPeculiarCorrMacro);
}

DummyAndPeculiarDialogs::DummyAndPeculiarDialogs(QWidget* parent)
    : FillDummy(std::make_unique<TFctFillDummy>(parent)),
      Doderudu(std::make_unique<TFctDoderudu>(parent)) {
    RegisterFunctionDialog("TFctFillDummy", [this](int) { FillDummy->ShowForMenu(); });
    RegisterFunctionDialog("TFctDoderudu", [this](int) { Doderudu->ShowForMenu(); });
}

DummyAndPeculiarDialogs::~DummyAndPeculiarDialogs() {
    for (const char* name : {"TFctFillDummy", "TFctDoderudu"}) RegisterFunctionDialog(name, nullptr);
}

}  // namespace qnw
