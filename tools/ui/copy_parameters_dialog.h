#pragma once
// The H13 dialog, bound to its model in tools/copy_parameters_ops.h.
#include "nucleus/ui/function_dialog.h"
#include "tools/copy_parameters_ops.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace qnw {

class TFctCopyParam : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctCopyParam(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QRadioButton* RadioButtonParam;    // oper 1
    QRadioButton* RadioButtonComment;  // oper 2
    QRadioButton* RadioButtonParCom;   // oper 0
    QPlainTextEdit* Memo1;
    CopyParFields Fields;
    CopyParValues Values;  // the last validated values
    int CopyOper = kCopyParametersAndComment;  // the operation of the last Execute

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

}  // namespace qnw
