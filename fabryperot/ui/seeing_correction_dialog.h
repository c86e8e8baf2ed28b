#pragma once
// The dialog of the displacement and seeing correction (C08).
#include <string>
#include <variant>

#include "fabryperot/seeing_correction_ops.h"
#include "nucleus/ui/function_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace qnw {

class TFctCorrSeeing : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctCorrSeeing(QWidget* parent = nullptr);
    QLineEdit *Efi, *Efo, *Efs, *Efp, *EmaxS;
    QPushButton *ButtonFileIn, *ButtonFileOut, *Button1, *Button2;
    QRadioButton *RadioButtonSeeingDisplacement, *RadioButtonSeeing, *RadioButtonDisplacement;
    QTableWidget* StringGrid1;
    QLabel* LabelSeeingMax;
    QPlainTextEdit* Memo1;
    QCheckBox *CheckBoxInterp, *CheckBoxMask;
    CorrectSeeingFields Fields;
    CorrectSeeingValues Values;

    // The chosen QNS file's seeing in the table, its largest value proposed as the
    // maximum; the name stays chosen when the file cannot serve.
    void LoadSeeingTable();

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void ShowTableHeaders();
};

}  // namespace qnw
