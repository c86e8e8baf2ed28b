/*
 * Two function dialogs share one shape here: widgets kept as public pointers, a Fields struct
 * beside a Values struct, and two overrides through which the base class drives them. LoadDefaults
 * resets a dialog, while ExecuteModel runs its model and hands back the outcome. TFctPhase adds
 * private helpers for its edits and choices, and a replaceable question about reselecting files.
 * TFctPhaseOld needs just an input and an output name.
 */
#pragma once
// The dialogs of C01 (phase computation) and H02 (phase translated for the older chain),
// bound to their models in fabryperot/phase_dialog_model.h and fabryperot/old_phase_ops.h.
#include <array>
#include <functional>
#include <string>

#include "fabryperot/old_phase_ops.h"
#include "fabryperot/phase_dialog_model.h"
#include "nucleus/ui/function_dialog.h"

// Forward declarations are enough because this header holds pointers alone; a source that calls
// into these widgets must include their Qt headers.
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace qnw {

// The widget pointers have no initial value, so the constructor has to set each of them before
// anything reads it.
class TFctPhase : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctPhase(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Erough;
    QPushButton* ButtonFilePhaseBru;
    QLineEdit* Eparabolic;
    QPushButton* ButtonFilePhasPrb;
    QLineEdit* Esomme;
    QPushButton* ButtonFileSum;
    QLineEdit* Etesteta;
    QPushButton* ButtonPhasprb;
    QLineEdit* Exl1;
    QLabel* LabelMid;
    QPushButton* ButtonLoadMid;
    QLabel* LabelEta;
    QPushButton* ButtonLoadEta;
    QLineEdit* Ep;
    QLineEdit* Exlp;
    QLineEdit* Exleta;
    QLineEdit* Exlbeta;
    QLineEdit* Exlneb;
    QLineEdit* Exlbneb;
    QLineEdit* Evr0;
    QLineEdit* Ecorrv;
    QPushButton* ButtonPar;
    QLineEdit* Ex1;
    QLineEdit* Ey1;
    QLineEdit* Ex2;
    QLineEdit* Ey2;
    QWidget* BoxEdits;  // the four box edits and their labels
    QCheckBox* CheckBoxMask;
    QLineEdit* Exc;
    QLineEdit* Eyc;
    QLineEdit* Eellipticity;
    QCheckBox* CheckBoxEllipticity;
    QRadioButton* RadioButtonCompute;
    QLabel* LabelCheck1;
    QRadioButton* RadioButtonEnforce;
    QLabel* LabelCheck2;
    QLineEdit* Eminangle;
    QLineEdit* Emaxangle;
    QLineEdit* Eminradius;
    QLineEdit* Emaxradius;
    QRadioButton* RadioButtonSlope;
    QLineEdit* EditSlope;
    QSpinBox* UpDownSlope;
    QLabel* LabelSlope;
    QRadioButton* RadioButtonSeuil;
    QLineEdit* EditMono;
    QSpinBox* UpDownMono;
    QLabel* LabelMono;
    PhaseFields Fields;
    PhaseValues Values;

    // Answers the existing-files window: true to reselect. The window of the nucleus
    // unless replaced.
    std::function<bool(const std::array<std::string, 4>& lines)> askReselect;

protected:
    // The variant holds exactly one alternative, so a caller must test which it got: a refusal or
    // a string.
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void FillScanningEdits();
    void ShowMeasurementChoice();
    void ShowCcdChoice();
};

class TFctPhaseOld : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctPhaseOld(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    OldPhaseFields Fields;
    OldPhaseValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

}  // namespace qnw
