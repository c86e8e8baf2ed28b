#include "cubeops/ui/channel_dialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "common/parameter_set.h"
#include "nucleus/dialog_registry.h"

namespace qnw {
namespace {

int CurrentLz() { return CurrentParameters().lz; }

template <typename Values, typename Build>
std::variant<DialogRefusal, std::string> Compose(const DialogOutcome<Values>& outcome,
                                                 Values& kept, Build build) {
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) return *refusal;
    kept = std::get<Values>(outcome);
    return build(kept);
}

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
    EditFirst = AddEditRow("First channel");
    EditLast = AddEditRow("Last channel");
    AddHint("Last channel may be < first channel ");
    AddHint("[16 to 4 is the inverse of 5 to 15]");
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
    EditFirst->setObjectName("EditFirst");
    EditLast->setObjectName("EditLast");
}

void TFctSum::LoadDefaults() {
    Fields = SumFields{};
    Efi->clear();
    Efo->clear();
    EditFirst->setText("1");
    EditLast->setText(QString::number(CurrentLz()));
}

std::variant<DialogRefusal, std::string> TFctSum::ExecuteModel() {
    Fields.editFirst = EditFirst->text().toStdString();
    Fields.editLast = EditLast->text().toStdString();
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
    Efo = AddFileRow(insert ? "Input/output 3D file (cube modify)" : "Output 2D file (channel image)",
                     ButtonFileOut, Fields.outputName,
                     insert ? SharedFileDialog::OpenDialogData3D
                            : SharedFileDialog::SaveDialogData2D,
                     [extension](const std::string& name) {
                         return CheckOutputExtension(name, extension);
                     });
    EditChannel = AddEditRow("Channel number to extract");
    CheckBoxMask = AddMaskBox();
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
    EditChannel->setObjectName("EditChannel");
}

void TFctChannelDialog::LoadDefaults() {
    Fields = ChannelFields{};
    Values.channel = 1;
    Efi->clear();
    Efo->clear();
    EditChannel->setText("1");
    CheckBoxMask->setChecked(false);
}

std::variant<DialogRefusal, std::string> TFctChannelDialog::ExecuteModel() {
    Fields.editChannel = EditChannel->text().toStdString();
    const auto outcome = insert_ ? ExecuteInsert(Fields, CurrentLz()) : ExecuteExtract(Fields, CurrentLz());
    const bool insert = insert_;
    const bool useMask = CheckBoxMask->isChecked();
    return Compose(outcome, Values, [insert, useMask](ChannelValues& v) {
        v.maskKeys = AskMaskKeys(useMask);
        return insert ? BuildInsert2D3DMacro(v) : BuildExtract3D2DMacro(v);
    });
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
    Efi->clear();
    CheckBoxMask->setChecked(false);
}

std::variant<DialogRefusal, std::string> TFctMinmax::ExecuteModel() {
    const bool useMask = CheckBoxMask->isChecked();
    return Compose(ExecuteMinMax(Fields), Values, [useMask](MinMaxValues& v) {
        v.maskKeys = AskMaskKeys(useMask);
        return BuildMinMaxMacro(v);
    });
}

ChannelDialogs::ChannelDialogs(QWidget* parent)
    : Sum(std::make_unique<TFctSum>(parent)),
      Extract(std::make_unique<TFctExtract>(parent)),
      Insert(std::make_unique<TFctInsert>(parent)),
      Minmax(std::make_unique<TFctMinmax>(parent)) {
    RegisterFunctionDialog("TFctSum", [this](int) { Sum->ShowForMenu(); });
    RegisterFunctionDialog("TFctExtract", [this](int) { Extract->ShowForMenu(); });
    RegisterFunctionDialog("TFctInsert", [this](int) { Insert->ShowForMenu(); });
    RegisterFunctionDialog("TFctMinmax", [this](int) { Minmax->ShowForMenu(); });
}

ChannelDialogs::~ChannelDialogs() {
    for (const char* name : {"TFctSum", "TFctExtract", "TFctInsert", "TFctMinmax"})
        RegisterFunctionDialog(name, nullptr);
}

}  // namespace qnw
