#pragma once
// E01's options window TFctQNA2, shown once the acquisition-log window wrote its channel
// file; bound to its model in instruments/qna_integration_ops.h.
#include "instruments/qna_integration_ops.h"
#include "nucleus/ui/function_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace qnw {

class TFctQNA2 : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctQNA2(QWidget* parent = nullptr);

    QLineEdit* Efi;
    QLineEdit* Efo;
    QPushButton* ButtonFileout;
    QLineEdit* Eft;
    QCheckBox* CheckBoxTime;
    QCheckBox* CheckBoxParasites;
    QLineEdit* EditP;
    QSpinBox* UpDownP;
    QLabel* LabelP;
    QCheckBox* CheckBoxReman;
    QLabel* LabelReman;
    QComboBox* ComboBoxReman;
    QLabel* Memo1;
    IntegrQnaFields Fields;
    IntegrQnaValues Values;  // the last accepted; its sigma stays when EditP reads no number

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void ShowOptionRows();
};

}  // namespace qnw
