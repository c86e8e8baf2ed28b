/*
 * Declares a form whose edits feed the strings of Fields and whose ExecuteModel turns them into a
 * refusal or macro text.
 */
#pragma once
// The B16 dialog, bound to its model in cubeops/enhance_ops.h.
#include "cubeops/enhance_ops.h"
#include "nucleus/ui/function_dialog.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace qnw {

class TFctImageEnhancement : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctImageEnhancement(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QGroupBox* GroupBox1;
    QGroupBox* GroupBox2;
    QLineEdit *Ex1, *Ey1, *Ex2, *Ey2, *Ex0, *Ey0, *Eback, *Efwhm;
    QCheckBox* CheckBoxMask;
    // The edits are bound to this struct's members by reference, so new contents must be assigned
    // into it in place.
    EnhanceFields Fields;
    EnhanceValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

}  // namespace qnw
