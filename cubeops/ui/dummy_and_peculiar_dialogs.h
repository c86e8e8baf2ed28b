#pragma once
// The dialogs of H03 (a file of one value) and H05 (peculiar cube corrections), bound to
// their models in cubeops/dummy_file_ops.h and cubeops/peculiar_corr_ops.h.
#include "cubeops/dummy_file_ops.h"
#include "cubeops/peculiar_corr_ops.h"
#include "nucleus/ui/function_dialog.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qnw {

class TFctFillDummy : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctFillDummy(QWidget* parent = nullptr);
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QLineEdit* EditValue;
    QPushButton* Button1;  // puts the null value into EditValue
    QRadioButton* RadioButton2D;
    QRadioButton* RadioButton3D;
    FillDummyFields Fields;
    FillDummyValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

class TFctDoderudu : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctDoderudu(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QRadioButton* RadioButtonDoderudu1;  // oper 0, shift
    QRadioButton* RadioButtonDoderudu2;  // oper 1, interpolation
    PeculiarCorrFields Fields;
    PeculiarCorrValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

}  // namespace qnw
