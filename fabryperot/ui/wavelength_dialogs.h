/*
 * Declares two modal function dialogs that share one pattern. The typed widgets sit beside a
 * Fields struct for the raw text and a Values struct for what the model's checks let through, both
 * defined in the ops headers, so the rules stay out of the window classes. Each dialog plugs into
 * TFunctionDialog by overriding LoadDefaults and ExecuteModel.
 */
#pragma once
// The dialogs of C02 (wavelength cube) and C03 (line maps), bound to their models in
// fabryperot/wavelength_ops.h and fabryperot/line_maps_ops.h.
#include <array>
#include <functional>
#include <string>

#include "fabryperot/line_maps_ops.h"
#include "fabryperot/wavelength_ops.h"
#include "nucleus/ui/function_dialog.h"

// Forward declarations are enough because the widgets are held only as pointers; code that uses
// them must include the Qt headers itself.
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace qnw {

class TFctLambda : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctLambda(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efp;
    QPushButton* Button1;
    QLineEdit* Efo;
    QPushButton* ButtonFileout;
    LambdaFields Fields;
    LambdaValues Values;

protected:
    // The result holds either a refusal or a string, never both, so a caller must test which
    // alternative is present before reading it.
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

class TFctMonoVR : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctMonoVR(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* EMono;
    QPushButton* ButtonFileMono;
    QLineEdit* EContinuum;
    QPushButton* ButtonFileContinuum;
    QLineEdit* EVR;
    QPushButton* ButtonFileVR;
    QLineEdit* EWidth;
    QPushButton* ButtonWidth;
    QLineEdit* EditSuffix;
    QComboBox* ComboBoxEmiss;
    QRadioButton* RadioButtonSlope;
    QLineEdit* EditSlope;
    QSpinBox* UpDownSlope;
    QLabel* LabelSlope;
    QRadioButton* RadioButtonSeuil;
    QLineEdit* EditMono;
    QSpinBox* UpDownMono;
    QLabel* LabelMono;
    QRadioButton* RadioButtonCont1;
    QLineEdit* EditCont;
    QSpinBox* UpDownCont;
    QLabel* LabelCont;
    QRadioButton* RadioButtonCont2;
    QRadioButton* RadioButtonCont3;
    MonoRVFields Fields;
    MonoRVValues Values;

    // Answers the existing-files window: true to reselect. The nucleus' window unless
    // replaced.
    MonoRVReselectPrompt askReselect;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void ShowChoices();
    void ShowOutputNames();
};

}  // namespace qnw
