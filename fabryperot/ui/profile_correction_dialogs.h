#pragma once
// The dialogs of C13 / D04 (profiles shifted by a velocity map) and B15 (channel
// photometric correction), bound to their models in fabryperot/velocity_shift_ops.h and
// fabryperot/channel_photometry_ops.h.
#include <string>

#include "fabryperot/channel_photometry_ops.h"
#include "fabryperot/velocity_shift_ops.h"
#include "nucleus/ui/function_dialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace qnw {

class TFctCorrVR : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctCorrVR(QWidget* parent = nullptr);
    QLineEdit* Efr;
    QPushButton* ButtonFileIn;
    QLineEdit* Efi;
    QPushButton* Button1;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QLineEdit* EditX;
    QLineEdit* EditY;
    QCheckBox* CheckBoxMask;
    QCheckBox* CheckBoxCorrv;  // never shown, read by nothing
    CorrRVFields Fields;
    CorrRVValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

class TFctPhotom : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctPhotom(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QLineEdit* Efx;
    QPushButton* Button1;
    QCheckBox* CheckBoxMask;
    PhotomFields Fields;
    PhotomValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

}  // namespace qnw
