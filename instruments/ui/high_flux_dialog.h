/*
 * Declares a dialog whose widgets are views on one record: the file choosers and radio buttons
 * write to Fields, and ExecuteModel derives Values and the statement text from it.
 */
#pragma once
// The E02 dialog, bound to its model in instruments/high_flux_ops.h.
#include "instruments/high_flux_ops.h"
#include "nucleus/ui/function_dialog.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace qnw {

class TFctIPCSCorr : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctIPCSCorr(QWidget* parent = nullptr);
    QLineEdit* Efr;
    QPushButton* Button5;
    QRadioButton* RadioButton3D;
    QRadioButton* RadioButton2D;
    QLabel* LabelFi;
    QLineEdit* Efi;
    QPushButton* Button6;
    QLabel* LabelFo;
    QLineEdit* Efo;
    QPushButton* Button1;
    QLineEdit* EditLs;
    QLabel* LabelRecom;
    QLineEdit* EditA;
    QLineEdit* EditB;
    QPlainTextEdit* Memo1;
    HighFluxFields Fields;
    // Filled from Fields on execution, so it does not follow edits made since.
    HighFluxValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    // Hands the new label, edit and button back through the reference parameters; the returned row
    // holds all three.
    QWidget* FileRow(const QString& label, QLabel*& labelWidget, QLineEdit*& edit,
                     QPushButton*& button, const char* buttonName, const QString& buttonText);
    void ChooseInput();
    void ChooseOutput();
    void ShowKind();
};

}  // namespace qnw
