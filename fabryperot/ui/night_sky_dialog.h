#pragma once
// C04's dialog: the files, passes and continuum option of the night-sky subtraction,
// and, with the interactive profile, the profile measured in the zones and corrected in
// the profile editor before the statement is composed.
#include "fabryperot/night_sky_ops.h"
#include "nucleus/ui/function_dialog.h"

class QGroupBox;
class QLabel;
class QProgressBar;
class QSpinBox;

namespace qnw {

class TFctOH : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctOH(QWidget* parent = nullptr);

    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QLineEdit* Efz;
    QPushButton* ButtonFileZones;
    QCheckBox* CheckBoxRef;
    QWidget* RowRef;
    QLabel* LabelRef;
    QLineEdit* Efr;
    QPushButton* ButtonFileRef;
    QLineEdit* EditPass;
    QSpinBox* UpDownPass;
    QLineEdit* EditF1;
    QLineEdit* EditF2;
    QLineEdit* EditF3;
    QLabel* LabelF2;
    QLabel* LabelF3;
    QRadioButton* RadioButtonCont1;
    QRadioButton* RadioButtonCont2;
    QRadioButton* RadioButtonCont3;
    QLineEdit* EditCont;
    QLabel* LabelCont;
    QCheckBox* CheckBoxMask;
    QLineEdit* EfBMP;
    QPushButton* ButtonBMP;
    QLineEdit* EfTXT;
    QPushButton* ButtonTXT;
    QRadioButton* RadioButtonOHInteractive;
    QRadioButton* RadioButtonOHGlobal;
    QWidget* RowInteractive;
    QLabel* LabelInteractive;
    QLineEdit* EfInteractive;
    QPushButton* ButtonInteractive;
    QLabel* LabelProgress;
    QProgressBar* ProgressBar1;

    SubstractOHFields Fields;
    SubstractOHValues Values;

    void EditPassChange();

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    QWidget* FileRow(const QString& label, QLabel*& labelWidget, QLineEdit*& edit,
                     QPushButton*& button, std::string& name, SharedFileDialog which,
                     MaybeRefusal (*check)(const std::string&));
    void ShowStates();
    // Measures the profile, lets the user correct it and writes it; 0 to go on.
    int BuildNightSkyProfile();
};

}  // namespace qnw
