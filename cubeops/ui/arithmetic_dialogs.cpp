/*
 * Builds the three arithmetic dialogs and turns what the user enters into a statement. The
 * constructors add rows tied to the members of Fields and to a list of operations; LoadDefaults
 * puts starting values into Fields and shows them; ExecuteModel reads the list and passes Fields
 * through the model's check to the macro builder. The two-file dialogs share one base, which makes
 * the file rows and holds the reset and execute steps, while the derived constructors add the
 * edits, the list and the mask box. Hence LoadDefaults and ExecuteModel need a fully constructed
 * dialog.
 */
#include "cubeops/ui/arithmetic_dialogs.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

#include "common/ui/widget_helpers.h"

namespace qnw {
namespace {

// The function dialog's own form, for the rows its helpers do not make (the list and
// the rows of buttons).
QFormLayout* FormOf(QDialog* dialog) { return dialog->findChild<QFormLayout*>(); }

// The row of an item is the number CurrentOperation returns and the model receives as oper, so the
// order of the items must match the model's numbering.
template <std::size_t N>
QListWidget* AddOperationList(QDialog* dialog, const std::array<const char*, N>& items) {
    auto* list = new QListWidget(dialog);
    list->setObjectName("ListBox1");
    for (const char* item : items) list->addItem(QString::fromLatin1(item));
    // Asked once the items are in, since sizeHintForRow gives -1 for a row the list lacks. Rows 17
    // pixels high and 8 items give 17 * 8 + 4 = 140 pixels, enough to show the whole list without
    // scrolling.
    list->setMinimumHeight(list->sizeHintForRow(0) * static_cast<int>(N) + 4);
    FormOf(dialog)->addRow("Arithmetic operation", list);
    return list;
}

// The click handler keeps value as a bare pointer, so the text must outlive the button: pass a
// constant, not a temporary. The edit is the context object of the connection, which therefore
// ends with the edit.
QPushButton* SetterButton(QDialog* dialog, const QString& text, const char* name, QLineEdit* edit,
                          const char* value) {
    QPushButton* button = MakeButton(name, text, dialog);
    QObject::connect(button, &QPushButton::clicked, edit,
                     [edit, value] { edit->setText(QString::fromLatin1(value)); });
    return button;
}

void AddButtonRow(QDialog* dialog, std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    for (QPushButton* b : buttons) row->addWidget(b);
    // The stretch takes the spare width, so the buttons stay together at the left.
    row->addStretch();
    FormOf(dialog)->addRow(row);
}

// A dialog taller than the screen is cut to the screen's height so its buttons stay
// reachable.
void FitToScreen(QDialog* dialog) {
    const QScreen* screen = dialog->screen();
    if (!screen) return;
    // With a screen 1080 pixels high, a dialog of 1200 is resized to 1080 and one of 900 keeps its
    // height; the width is not changed.
    const int height = screen->geometry().height();
    if (height < dialog->height()) dialog->resize(dialog->width(), height);
}

// The operation the list shows; the first when none is chosen.
int CurrentOperation(const QListWidget* list) { return list->currentRow() < 0 ? 0 : list->currentRow(); }

// The list is silenced while its row is set: in TFctArithm2 currentRowChanged would run
// ListBox1Click and replace the A, B and C that LoadDefaults has just shown.
void SelectFirstOperation(QListWidget* list) {
    const QSignalBlocker quiet(list);
    list->setCurrentRow(0);
}

}  // namespace

// ---- B05 ----

TFctArithm::TFctArithm(QWidget* parent)
    : TFunctionDialog("B05 QNw arithm", "Arithmetic operations on 2D or 3D files", "B05", 2, 5,
                      parent) {
    setObjectName("TFctArithm");
    Efi = AddFileRow("Input 2D or 3D file : F1", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData2D3D);
    Efo = AddFileRow("Output 2D or 3D file : F2 ", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData2D3D, CheckArithmOutputExtension);
    EditA = AddEditRow("A", Fields.editA, "EditA");
    EditB = AddEditRow("B", Fields.editB, "EditB");
    ListBox1 = AddOperationList(this, kArithmListItems);
    Button2 = SetterButton(this, "Set A to Null", "Button2", EditA, kNullEditText);
    Button1 = SetterButton(this, "Set B to Null", "Button1", EditB, kNullEditText);
    AddButtonRow(this, {Button2, Button1});
    CheckBoxMask = AddMaskBox();
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
}

void TFctArithm::LoadDefaults() {
    FitToScreen(this);
    // Fields is assigned in place, so the strings handed to the rows in the constructor stay the
    // same objects; ShowBoundFields must follow, or the edits would keep the old texts.
    Fields = ArithmFields{};
    Values = ArithmValues{};
    ShowBoundFields();
    SelectFirstOperation(ListBox1);
    CheckBoxMask->setChecked(false);
}

std::variant<DialogRefusal, std::string> TFctArithm::ExecuteModel() {
    // The list is not tied to Fields, so its row is fetched here, before the check sees Fields.
    Fields.oper = CurrentOperation(ListBox1);
    return Compose(ExecuteArithm(Fields), Values, CheckBoxMask->isChecked(), BuildArithmMacro);
}

// ---- B06 and B07 ----

TFctTwoFileArithm::TFctTwoFileArithm(bool cube3D2D, QWidget* parent)
    : TFunctionDialog(cube3D2D ? "B07 QNw Arithm 3D-2D" : "B06 QNw arithm2",
                      cube3D2D ? "Arithmetic operation between a 3D file and a 2D file"
                               : "Arithmetic and masking operations\nbetween two 2D or 3D files",
                      cube3D2D ? "B07" : "B06", 2, cube3D2D ? 7 : 6, parent),
      cube3D2D_(cube3D2D) {
    Efi1 = AddFileRow(cube3D2D ? "Input 3D file : F1" : "Input 2D or 3D file : F1", ButtonFileIn,
                      Fields.input1Name,
                      cube3D2D ? SharedFileDialog::OpenDialogData3D
                               : SharedFileDialog::OpenDialogData2D3D);
    Efi2 = AddFileRow(cube3D2D ? "Input 2D file : F2" : "Input 2D or 3D file : F2", Button1,
                      Fields.input2Name,
                      cube3D2D ? SharedFileDialog::OpenDialogData2D
                               : SharedFileDialog::OpenDialogData2D3D);
    Efo = AddFileRow(cube3D2D ? "Output 3D file : F3" : "Output 2D or 3D file : F3", ButtonFileOut,
                     Fields.outputName,
                     cube3D2D ? SharedFileDialog::SaveDialogData3D
                              : SharedFileDialog::SaveDialogData2D3D,
                     cube3D2D ? CheckArithm3OutputExtension : CheckArithmOutputExtension);
    Efi1->setObjectName("Efi1");
    Efi2->setObjectName("Efi2");
    Efo->setObjectName("Efo");
    ButtonFileIn->setObjectName("ButtonFileIn");
    Button1->setObjectName("Button1");
    ButtonFileOut->setObjectName("ButtonFileOut");
}

// The buttons are members of the derived classes, out of reach of this base, so they come back
// through the two references. Letter "B" gives the object names "ButtonBmin" and "ButtonBmax".
void TFctTwoFileArithm::AddBoundButtons(const QString& letter, QLineEdit* edit,
                                        QPushButton*& minimum, QPushButton*& maximum) {
    const std::string name = "Button" + letter.toStdString();
    minimum = SetterButton(this, "Set " + letter + " to minimum (null)", (name + "min").c_str(),
                           edit, kNullEditText);
    maximum = SetterButton(this, "Set " + letter + " to maximum", (name + "max").c_str(), edit,
                           kMaximumEditText);
    AddButtonRow(this, {minimum, maximum});
}

void TFctTwoFileArithm::LoadDefaults() {
    FitToScreen(this);
    // One Fields type serves both functions; they differ in the starting values. These are what
    // the edits show after a reset, not the defaults of the first operation, because the list is
    // selected silently.
    Fields = cube3D2D_ ? Arithm3DefaultFields() : Arithm2Fields{};
    Values = Arithm2Values{};
    ShowBoundFields();
    SelectFirstOperation(ListBox1);
    CheckBoxMask->setChecked(false);
}

std::variant<DialogRefusal, std::string> TFctTwoFileArithm::ExecuteModel() {
    Fields.oper = CurrentOperation(ListBox1);
    // The check and the macro builder must come from the same function: both pairs work on the
    // same Fields and Values types, so the compiler would not notice a mix.
    if (cube3D2D_)
        return Compose(ExecuteArithm3(Fields), Values, CheckBoxMask->isChecked(), BuildArithm3Macro);
    return Compose(ExecuteArithm2(Fields), Values, CheckBoxMask->isChecked(), BuildArithm2Macro);
}

TFctArithm2::TFctArithm2(QWidget* parent) : TFctTwoFileArithm(false, parent) {
    setObjectName("TFctArithm2");
    EditA = AddEditRow("A", Fields.editA, "EditA");
    AddBoundButtons("A", EditA, ButtonAmin, ButtonAmax);
    EditB = AddEditRow("B", Fields.editB, "EditB");
    AddBoundButtons("B", EditB, ButtonBmin, ButtonBmax);
    EditC = AddEditRow("C", Fields.editC, "EditC");
    ListBox1 = AddOperationList(this, kArithm2ListItems);
    CheckBoxMask = AddMaskBox();
    // currentRowChanged covers a change of row by mouse or keyboard. itemClicked adds the click on
    // the row already chosen, which reloads its values after the user has edited them. A click on
    // another row runs the handler twice, with the same texts.
    connect(ListBox1, &QListWidget::currentRowChanged, this, [this] { ListBox1Click(); });
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
}

void TFctArithm2::ListBox1Click() {
    const auto defaults = Arithm2OperationDefaults(CurrentOperation(ListBox1));
    // An operation without defaults leaves the three edits as the user has them.
    if (!defaults) return;
    QLineEdit* edits[] = {EditA, EditB, EditC};
    // The "%f" format writes six decimals, so a default of 0.5 shows as "0.500000".
    for (std::size_t i = 0; i < 3; ++i)
        edits[i]->setText(QString::fromStdString(Format("%f", static_cast<double>((*defaults)[i]))));
}

// The list is not connected to the edits here: choosing an operation leaves A, B and C untouched.
// B and C have the minimum and maximum buttons, A has none.
TFctArithm32::TFctArithm32(QWidget* parent) : TFctTwoFileArithm(true, parent) {
    setObjectName("TFctArithm32");
    EditA = AddEditRow("A", Fields.editA, "EditA");
    EditB = AddEditRow("B", Fields.editB, "EditB");
    AddBoundButtons("B", EditB, ButtonBmin, ButtonBmax);
    EditC = AddEditRow("C", Fields.editC, "EditC");
    AddBoundButtons("C", EditC, ButtonCmin, ButtonCmax);
    ListBox1 = AddOperationList(this, kArithm3ListItems);
    CheckBoxMask = AddMaskBox();
}

}  // namespace qnw
