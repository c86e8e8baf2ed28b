/*
 * Declares three form classes built on one pattern: public widgets, a Fields structure with what
 * the user entered, and a Values structure passed to Compose with the model's outcome. The two
 * overrides are the hooks of TFunctionDialog: LoadDefaults prepares the form, and ExecuteModel
 * completes Fields from the unbound widgets and returns either a refusal or the statement.
 */
#pragma once
// The dialogs of B12/D02 (elimination on sigma), B13/D03 (continuum suppression) and B14
// (correction of wrong lines, columns or channels), bound to their models in
// cubeops/sigma_ops.h, cubeops/continuum_ops.h and cubeops/correct_ops.h.
#include "cubeops/continuum_ops.h"
#include "cubeops/correct_ops.h"
#include "cubeops/sigma_ops.h"
#include "nucleus/ui/function_dialog.h"

// The classes hold these widgets by pointer only, so forward declarations are enough and the Qt
// headers stay in the source file.
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace qnw {

class TFctSigma : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctSigma(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QLineEdit* EditA;
    QSpinBox* UpDown1;  // drives the read-only count of passes
    QLineEdit* EditIter;
    QRadioButton* RadioButtonPlus;
    QRadioButton* RadioButtonMoins;
    QRadioButton* RadioButtonMoinsPlus;
    QGroupBox* GroupBox1;
    QRadioButton* RadioButtonNormal;
    QRadioButton* RadioButtonDerivee;
    QCheckBox* CheckBoxMask;
    // The edits are bound to its strings, so it must live as long as they do; oper and deriv are
    // current only after ExecuteModel has read the radio buttons.
    SigmaFields Fields;
    SigmaValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

class TFctContinuum : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctContinuum(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QRadioButton* RadioButtonMean3;
    QRadioButton* RadioButtonLowest;
    QRadioButton* RadioButtonMean;
    QRadioButton* RadioButtonN;
    QLineEdit* EditN;
    QCheckBox* CheckBoxAbsorption;
    QCheckBox* CheckBoxMask;
    ContinuumFields Fields;
    ContinuumValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

class TFctCorrect : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctCorrect(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QRadioButton* RadioButtonLines;
    QRadioButton* RadioButtonColumns;
    QRadioButton* RadioButtonChannels;
    QTableWidget* StringGrid1;  // rows 0..4 are the zones 1..5; columns "from" and "to"
    QCheckBox* CheckBoxMask;
    // The zone texts in it are those of the last execution, not what the table shows now.
    CorrectFields Fields;
    CorrectValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

}  // namespace qnw
