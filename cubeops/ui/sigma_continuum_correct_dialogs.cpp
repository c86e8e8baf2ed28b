/*
 * Gathers the choices of three cube functions from form widgets and turns them into a statement
 * text or a refusal. Each constructor lays out the rows and ties the text edits to members of
 * Fields. Radio buttons, check boxes and the zone table are not tied, so ExecuteModel reads them
 * just before it hands Fields to the model function. Compose then gets the model's outcome, the
 * Values member, the mask choice and the macro builder, and gives the result. LoadDefaults puts a
 * form back to its starting choices, and what it leaves alone differs from dialog to dialog.
 */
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

namespace qnw {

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
    // A button group is exclusive within itself. The operations and the modes below have one group
    // each, so choosing an operation does not clear the chosen mode.
    auto* operations = new QButtonGroup(this);
    RadioButtonPlus = AddRadioRow(operations, "values > (mean + A*sigma)", "RadioButtonPlus");
    RadioButtonMoins = AddRadioRow(operations, "values < (mean - A*sigma)", "RadioButtonMoins");
    RadioButtonMoinsPlus = AddRadioRow(operations,
                                       "values > (mean -+A*sigma) and < (mean - A*sigma)",
                                       "RadioButtonMoinsPlus");
    EditA = AddEditRow("Value of \"A\"", Fields.editA, "EditA");
    EditIter = AddEditRow("Nb of iterations", Fields.editIter, "EditIter");
    // The count of passes cannot be typed: it changes through the spin box, which keeps it a whole
    // number from 0 to 1000.
    EditIter->setReadOnly(true);
    UpDown1 = new QSpinBox(this);
    UpDown1->setObjectName("UpDown1");
    UpDown1->setRange(0, 1000);
    // Set before the connection below exists, so this first value does not reach EditIter through
    // the handler.
    UpDown1->setValue(2);
    AddLabelledRow("Change the nb of iterations", UpDown1);
    connect(UpDown1, &QSpinBox::valueChanged, this,
            [this](int v) { EditIter->setText(QString::number(v)); });
    GroupBox1 = new QGroupBox(" Operation mode ", this);
    GroupBox1->setObjectName("GroupBox1");
    auto* modes = new QButtonGroup(this);
    RadioButtonNormal = MakeRadio("RadioButtonNormal", "Value is the simple value of every channel",
                                  modes, GroupBox1);
    RadioButtonDerivee = MakeRadio("RadioButtonDerivee",
                                   "Value is the mean of the 2 derivatives (CCD cosmics)", modes,
                                   GroupBox1);
    auto* box = new QVBoxLayout(GroupBox1);
    box->addWidget(RadioButtonNormal);
    box->addWidget(RadioButtonDerivee);
    AddWidgetRow(GroupBox1);
    AddHint("For cosmic rays, A=3. or 4. and Nbiter=2 is suggested");
    CheckBoxMask = AddMaskBox();
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
}

// Fields is replaced first and shown next, so the edits take the fresh texts. The check box, the
// spin box and the radio buttons are not part of ShowBoundFields and are set one by one.
void TFctSigma::LoadDefaults() {
    Fields = SigmaFields{};
    ShowBoundFields();
    CheckBoxMask->setChecked(false);
    // A spin box signals only a real change. Left at 5, it writes "2" into EditIter here; already
    // at 2, it stays silent and EditIter keeps the text shown from the fresh Fields.
    UpDown1->setValue(2);
    RadioButtonPlus->setChecked(true);
    RadioButtonDerivee->setChecked(true);
}

std::variant<DialogRefusal, std::string> TFctSigma::ExecuteModel() {
    // The codes are 0 for above, 1 for below and 2 for both sides; with neither of the last two
    // checked the result is 0. The defaults, Plus and Derivee, therefore give oper 0 and deriv 1.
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
    // The order of these rows is also the order of the codes 0 to 3 that ExecuteModel assigns, but
    // the link is made there by name, so moving a row does not change a code.
    auto* operations = new QButtonGroup(this);
    RadioButtonMean3 = AddRadioRow(operations, "Substraction of the mean of the 3 lowest channels",
                                   "RadioButtonMean3");
    RadioButtonLowest =
        AddRadioRow(operations, "Substraction of the lowest channel", "RadioButtonLowest");
    RadioButtonMean =
        AddRadioRow(operations, "Substraction of the mean of all channels", "RadioButtonMean");
    RadioButtonN = AddRadioRow(operations,
                               "Substraction of the channel #n (1=lowest, lz=highest)", "RadioButtonN");
    // The channel number stays editable whichever operation is chosen; its text travels in Fields
    // along with oper, and only oper tells which subtraction was asked for.
    EditN = AddEditRow("n=", Fields.editN, "EditN");
    CheckBoxAbsorption = new QCheckBox("Absorption", this);
    CheckBoxAbsorption->setObjectName("CheckBoxAbsorption");
    AddWidgetRow(CheckBoxAbsorption);
    CheckBoxMask = AddMaskBox();
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
}

void TFctContinuum::LoadDefaults() {
    // The mask box keeps its state from one showing to the next.
    Fields = ContinuumFields{};
    ShowBoundFields();
    RadioButtonMean3->setChecked(true);
    // The fresh Fields does not clear this box, and ExecuteModel copies the box into
    // Fields.absorption, so a tick left from an earlier showing would come back without this line.
    CheckBoxAbsorption->setChecked(false);
}

std::variant<DialogRefusal, std::string> TFctContinuum::ExecuteModel() {
    // The conditions are tested in turn and the mean of the 3 lowest channels is the fallback, 0.
    // With RadioButtonN checked the first two tests fail and oper becomes 3.
    Fields.oper = RadioButtonLowest->isChecked() ? 1
                  : RadioButtonMean->isChecked() ? 2
                  : RadioButtonN->isChecked()    ? 3
                                                 : 0;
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
    RadioButtonLines = AddRadioRow(operations, "Correct lines", "RadioButtonLines");
    RadioButtonColumns = AddRadioRow(operations, "Correct columns", "RadioButtonColumns");
    RadioButtonChannels = AddRadioRow(operations, "Correct channels", "RadioButtonChannels");
    AddHint("5 possible simultaneous corrections");
    AddHint("(Ex: 3 to 6 OR overlapping 18 to 2)");
    StringGrid1 = new QTableWidget(kCorrectZoneCount, 2, this);
    StringGrid1->setObjectName("StringGrid1");
    // A new QTableWidget has no items, and item() returns null for such cells. Each cell gets an
    // empty item here, which the table then owns.
    for (int r = 0; r < kCorrectZoneCount; ++r)
        for (int c = 0; c < 2; ++c) StringGrid1->setItem(r, c, new QTableWidgetItem());
    AddWidgetRow(StringGrid1);
    AddHint("Coordinates of the array are included in the correction");
    CheckBoxMask = AddMaskBox();
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
}

// Only the two names are cleared, not the whole of Fields: the zone texts live in the table and
// are copied again at each execution.
void TFctCorrect::LoadDefaults() {
    Fields.inputName.clear();
    Fields.outputName.clear();
    ShowBoundFields();
    CheckBoxMask->setChecked(false);
    RadioButtonLines->setChecked(true);
    // The zone cells keep what was typed in them.
    StringGrid1->setHorizontalHeaderLabels({"from", "to"});
}

std::variant<DialogRefusal, std::string> TFctCorrect::ExecuteModel() {
    Fields.oper = RadioButtonColumns->isChecked() ? 1 : RadioButtonChannels->isChecked() ? 2 : 0;
    // Copies every row, blank ones included, so a zone erased in the table also disappears from
    // Fields. With "18" and "2" in the first row, fromCells[0] is "18" and toCells[0] is "2"; the
    // texts go on unconverted and in the order typed.
    for (int r = 0; r < kCorrectZoneCount; ++r) {
        const QTableWidgetItem* from = StringGrid1->item(r, 0);
        const QTableWidgetItem* to = StringGrid1->item(r, 1);
        // A cell without an item counts as empty text.
        Fields.fromCells[r] = from ? from->text().toStdString() : "";
        Fields.toCells[r] = to ? to->text().toStdString() : "";
    }
    return Compose(ExecuteCorrect(Fields), Values, CheckBoxMask->isChecked(), BuildCorrectMacro);
}

}  // namespace qnw
