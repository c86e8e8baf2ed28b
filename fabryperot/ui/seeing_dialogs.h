#pragma once
// The dialogs of the seeing measurement (C06) and of the seeing-file merge (C07).
#include <string>
#include <variant>

#include "fabryperot/seeing_ops.h"
#include "nucleus/ui/function_dialog.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace qnw {

class TFctSeeing : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctSeeing(QWidget* parent = nullptr);
    QLineEdit *Efi, *Efs, *Efb, *EditX, *EditY, *EditBox;
    QPushButton *ButtonFileIn, *ButtonFileOut, *Button1;
    QComboBox* ComboBoxPix;
    SeeingFields Fields;
    SeeingValues Values;

    // A list size shows in the box edit, which then cannot be typed in; "user value"
    // gives the edit back to the user with its text.
    void ApplySeeingBoxChoice();

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

class TFctMixQNS : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctMixQNS(QWidget* parent = nullptr);
    QLineEdit* Ef[kMixInputCount];
    QPushButton* ButtonC[kMixInputCount];
    QPushButton* ButtonS[kMixInputCount];
    QLineEdit* Edit[kMixInputCount];
    QLineEdit *Efs, *Efb;
    QPushButton *ButtonFileOut, *Button1;
    MixSeeingFields Fields;
    MixSeeingValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

}  // namespace qnw
