#include "cubeops/ui/sigma_continuum_correct_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "nucleus/dialog_registry.h"

namespace qnw {
namespace {

template <typename Values, typename Build>
std::variant<DialogRefusal, std::string> Compose(const DialogOutcome<Values>& outcome,
                                                 Values& kept, bool useMask, Build build) {
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) return *refusal;
    kept = std::get<Values>(outcome);
    kept.maskKeys = AskMaskKeys(useMask);
    return build(kept);
}

QRadioButton* AddRadio(QWidget* owner, QButtonGroup* group, const char* text, const char* name) {
    auto* radio = new QRadioButton(text, owner);
    radio->setObjectName(name);
    group->addButton(radio);
    return radio;
}


}  // namespace

// ---- B12 / D02 ----

TFctSigma::TFctSigma(QWidget* parent)
    : TFunctionDialog("B12 QNw sigma elimination",
                      "Sort, eliminate, interpolate profiles on sigma for 3D files", "B12", 2, 12,
                      parent) {
    setObjectName("TFctSigma");
    Efi = AddFileRow("Input 3D file", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData3D);
    Efo = AddFileRow("Output 3D file ", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData3D, CheckSigmaOutput);
    AddHint("Modify (interpolate)");
    auto* operations = new QButtonGroup(this);
    RadioButtonPlus = AddRadio(this, operations, "values > (mean + A*sigma)", "RadioButtonPlus");
    RadioButtonMoins = AddRadio(this, operations, "values < (mean - A*sigma)", "RadioButtonMoins");
    RadioButtonMoinsPlus = AddRadio(this, operations,
                                    "values > (mean -+A*sigma) and < (mean - A*sigma)",
                                    "RadioButtonMoinsPlus");
    AddWidgetRow(RadioButtonPlus);
    AddWidgetRow(RadioButtonMoins);
    AddWidgetRow(RadioButtonMoinsPlus);
    EditA = AddEditRow("Value of \"A\"");
    EditIter = AddEditRow("Nb of iterations");
    EditIter->setReadOnly(true);
    UpDown1 = new QSpinBox(this);
    UpDown1->setObjectName("UpDown1");
    UpDown1->setRange(0, 1000);
    UpDown1->setValue(2);
    AddWidgetRow(UpDown1);
    connect(UpDown1, &QSpinBox::valueChanged, this,
            [this](int v) { EditIter->setText(QString::number(v)); });
    GroupBox1 = new QGroupBox(" Operation mode ", this);
    GroupBox1->setObjectName("GroupBox1");
    auto* modes = new QButtonGroup(this);
    RadioButtonNormal = AddRadio(GroupBox1, modes, "Value is the simple value of every channel",
                                 "RadioButtonNormal");
    RadioButtonDerivee = AddRadio(GroupBox1, modes,
                                  "Value is the mean of the 2 derivatives (CCD cosmics)",
                                  "RadioButtonDerivee");
    auto* box = new QVBoxLayout(GroupBox1);
    box->addWidget(RadioButtonNormal);
    box->addWidget(RadioButtonDerivee);
    AddWidgetRow(GroupBox1);
    AddHint("For cosmic rays, A=3. or 4. and Nbiter=2 is suggested");
    CheckBoxMask = AddMaskBox();
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
    EditA->setObjectName("EditA");
    EditIter->setObjectName("EditIter");
}

void TFctSigma::LoadDefaults() {
    Fields = SigmaFields{};
    Efi->clear();
    Efo->clear();
    CheckBoxMask->setChecked(false);
    EditA->setText("3.");
    UpDown1->setValue(2);
    EditIter->setText("2");
    RadioButtonPlus->setChecked(true);
    RadioButtonDerivee->setChecked(true);
}

std::variant<DialogRefusal, std::string> TFctSigma::ExecuteModel() {
    Fields.editA = EditA->text().toStdString();
    Fields.editIter = EditIter->text().toStdString();
    Fields.oper = RadioButtonMoins->isChecked() ? 1 : RadioButtonMoinsPlus->isChecked() ? 2 : 0;
    Fields.deriv = RadioButtonNormal->isChecked() ? 0 : 1;
    return Compose(ExecuteSigma(Fields), Values, CheckBoxMask->isChecked(), BuildSigmaMacro);
}

// ---- B13 / D03 ----

TFctContinuum::TFctContinuum(QWidget* parent)
    : TFunctionDialog("B13 QNw continuum", "Suppression of continuum at pixel level", "B13", 2, 13,
                      parent) {
    setObjectName("TFctContinuum");
    Efi = AddFileRow("Input 3D file", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData3D);
    Efo = AddFileRow("Output 3D file", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData3D, CheckContinuumOutput);
    auto* operations = new QButtonGroup(this);
    RadioButtonMean3 = AddRadio(this, operations, "Substraction of the mean of the 3 lowest channels",
                                "RadioButtonMean3");
    RadioButtonLowest =
        AddRadio(this, operations, "Substraction of the lowest channel", "RadioButtonLowest");
    RadioButtonMean =
        AddRadio(this, operations, "Substraction of the mean of all channels", "RadioButtonMean");
    RadioButtonN = AddRadio(this, operations,
                            "Substraction of the channel #n (1=lowest, lz=highest)", "RadioButtonN");
    for (QRadioButton* r : {RadioButtonMean3, RadioButtonLowest, RadioButtonMean, RadioButtonN})
        AddWidgetRow(r);
    EditN = AddEditRow("n=");
    CheckBoxAbsorption = new QCheckBox("Absorption", this);
    CheckBoxAbsorption->setObjectName("CheckBoxAbsorption");
    AddWidgetRow(CheckBoxAbsorption);
    CheckBoxMask = AddMaskBox();
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
    EditN->setObjectName("EditN");
}

void TFctContinuum::LoadDefaults() {
    // The mask box keeps its state from one showing to the next.
    Fields.inputName.clear();
    Fields.outputName.clear();
    Efi->clear();
    Efo->clear();
    RadioButtonMean3->setChecked(true);
    CheckBoxAbsorption->setChecked(false);
    EditN->setText("1");
}

std::variant<DialogRefusal, std::string> TFctContinuum::ExecuteModel() {
    Fields.oper = RadioButtonLowest->isChecked() ? 1
                  : RadioButtonMean->isChecked() ? 2
                  : RadioButtonN->isChecked()    ? 3
                                                 : 0;
    Fields.editN = EditN->text().toStdString();
    Fields.absorption = CheckBoxAbsorption->isChecked();
    return Compose(ExecuteContinuum(Fields), Values, CheckBoxMask->isChecked(),
                   BuildSubstrContMacro);
}

// ---- B14 ----

TFctCorrect::TFctCorrect(QWidget* parent)
    : TFunctionDialog("B14 QNw correct wrong data",
                      "Correction of wrong lines, columns or channels of a 3D file", "B14", 2, 14,
                      parent) {
    setObjectName("TFctCorrect");
    AddHint("Correction of wrong lines, columns of a 2D file");
    Efi = AddFileRow("Input 2D or 3D file", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData2D3D);
    Efo = AddFileRow("Output 2D or 3D file ", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData2D3D, CheckCorrectOutput);
    auto* operations = new QButtonGroup(this);
    RadioButtonLines = AddRadio(this, operations, "Correct lines", "RadioButtonLines");
    RadioButtonColumns = AddRadio(this, operations, "Correct columns", "RadioButtonColumns");
    RadioButtonChannels = AddRadio(this, operations, "Correct channels", "RadioButtonChannels");
    AddWidgetRow(RadioButtonLines);
    AddWidgetRow(RadioButtonColumns);
    AddWidgetRow(RadioButtonChannels);
    AddHint("5 possible simultaneous corrections");
    AddHint("(Ex: 3 to 6 OR overlapping 18 to 2)");
    StringGrid1 = new QTableWidget(kCorrectZoneCount, 2, this);
    StringGrid1->setObjectName("StringGrid1");
    for (int r = 0; r < kCorrectZoneCount; ++r)
        for (int c = 0; c < 2; ++c) StringGrid1->setItem(r, c, new QTableWidgetItem());
    AddWidgetRow(StringGrid1);
    AddHint("Coordinates of the array are included in the correction");
    CheckBoxMask = AddMaskBox();
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
}

void TFctCorrect::LoadDefaults() {
    Fields.inputName.clear();
    Fields.outputName.clear();
    Efi->clear();
    Efo->clear();
    CheckBoxMask->setChecked(false);
    RadioButtonLines->setChecked(true);
    // The zone cells keep what was typed in them.
    StringGrid1->setHorizontalHeaderLabels({"from", "to"});
}

std::variant<DialogRefusal, std::string> TFctCorrect::ExecuteModel() {
    Fields.oper = RadioButtonColumns->isChecked() ? 1 : RadioButtonChannels->isChecked() ? 2 : 0;
    for (int r = 0; r < kCorrectZoneCount; ++r) {
        const QTableWidgetItem* from = StringGrid1->item(r, 0);
        const QTableWidgetItem* to = StringGrid1->item(r, 1);
        Fields.fromCells[r] = from ? from->text().toStdString() : "";
        Fields.toCells[r] = to ? to->text().toStdString() : "";
    }
    return Compose(ExecuteCorrect(Fields), Values, CheckBoxMask->isChecked(), BuildCorrectMacro);
}

SigmaContinuumCorrectDialogs::SigmaContinuumCorrectDialogs(QWidget* parent)
    : Sigma(std::make_unique<TFctSigma>(parent)),
      Continuum(std::make_unique<TFctContinuum>(parent)),
      Correct(std::make_unique<TFctCorrect>(parent)) {
    RegisterFunctionDialog("TFctSigma", [this](int) { Sigma->ShowForMenu(); });
    RegisterFunctionDialog("TFctContinuum", [this](int) { Continuum->ShowForMenu(); });
    RegisterFunctionDialog("TFctCorrect", [this](int) { Correct->ShowForMenu(); });
}

SigmaContinuumCorrectDialogs::~SigmaContinuumCorrectDialogs() {
    for (const char* name : {"TFctSigma", "TFctContinuum", "TFctCorrect"})
        RegisterFunctionDialog(name, nullptr);
}

}  // namespace qnw
