/*
 * Builds the window that copies parameters, comments or both from one file into another, and turns
 * the choices made in it into either a refusal or a macro text. The constructor ties the two file
 * rows to Fields, LoadDefaults empties that model, and ExecuteModel adds the chosen operation
 * before the model checks it.
 */
#include "tools/ui/copy_parameters_dialog.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>


namespace qnw {

TFctCopyParam::TFctCopyParam(QWidget* parent)
    : TFunctionDialog("H12 QNw copy parameters", "Copy parameters/comments", "H13", 8, 13,
                      parent) {
    setObjectName("TFctCopyParam");
    Efi = AddFileRow("Input 2D or 3D file of reference parameters/comments", ButtonFileIn,
                     Fields.inputName, SharedFileDialog::OpenDialogData2D3D);
    // The file to modify must exist: both buttons use the open dialog.
    Efo = AddFileRow("Output 2D or 3D file to modify", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::OpenDialogData2D3D);
    // AddFileRow fills in the two button pointers, so the captions can be set only after both rows
    // exist.
    ButtonFileIn->setText("Choose  f&ile");
    ButtonFileOut->setText("Ch&oose  file");
    auto* group = new QButtonGroup(this);
    RadioButtonParam = AddRadioRow(group, "Copy parameters only", "RadioButtonParam");
    RadioButtonComment = AddRadioRow(group, "Copy comments only", "RadioButtonComment");
    RadioButtonParCom = AddRadioRow(group, "Copy parameters and comments", "RadioButtonParCom");
    RadioButtonParCom->setChecked(true);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setPlainText(
        "This function copies the parameters section, the comment section, or both, of one "
        "QN2 or QN3 file into another file of the same kind and size. The data of the "
        "modified file are not changed.");
    Memo1->setMaximumHeight(80);
    AddWidgetRow(Memo1);
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
}

void TFctCopyParam::LoadDefaults() {
    Fields.inputName.clear();
    Fields.outputName.clear();
    ShowBoundFields();
}

std::variant<DialogRefusal, std::string> TFctCopyParam::ExecuteModel() {
    // The radio buttons are not bound to Fields, so the choice is read here at each Execute; -1
    // stands for no button checked.
    Fields.checkedOper = RadioButtonParam->isChecked()     ? kCopyParametersOnly
                         : RadioButtonComment->isChecked() ? kCopyCommentOnly
                         : RadioButtonParCom->isChecked()  ? kCopyParametersAndComment
                                                           : -1;
    // The check still sees the previous operation in CopyOper; the lambda then replaces it with
    // the validated one before the macro is built.
    return Compose(ExecuteCopyPar(Fields, CopyOper), Values, [this](const CopyParValues& values) {
        CopyOper = values.oper;
        return BuildCopyParMacro(values);
    });
}

}  // namespace qnw
