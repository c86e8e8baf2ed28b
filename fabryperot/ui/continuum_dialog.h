#pragma once
// C12's dialog: the files, smoothing and rejection of the continuum subtraction and, with
// the interactive profile, the profile measured in the zones and corrected in the profile
// editor before the statement is composed.
#include "fabryperot/continuum_ops.h"
#include "nucleus/ui/function_dialog.h"

class QComboBox;
class QLabel;
class QProgressBar;

namespace qnw {

class TFctSubstCont : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctSubstCont(QWidget* parent = nullptr);
    QLineEdit *Efi, *Efo, *Efz, *EfBMP, *EfTXT, *EfInteractive, *EditPix, *EditReject;
    QPushButton *ButtonFileIn, *ButtonFileOut, *ButtonFileZones, *ButtonBMP, *ButtonTXT, *ButtonInteractive;
    QCheckBox* CheckBoxMask;
    QComboBox* ComboBoxOut;
    QRadioButton *RadioButtonOHInteractive, *RadioButtonOHGlobal;
    QWidget* RowInteractive;
    QLabel* LabelProgress;
    QProgressBar* ProgressBar1;
    SubstContFields Fields;
    SubstContValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    // Measures the profile, lets the user correct it and writes it; 0 to go on.
    int BuildContinuumProfile();
};

}  // namespace qnw
