#pragma once
// C11's dialog: the raw cube, the sky zones, the QNX file and the control bitmap, the
// optional reference, the background and the window of accepted values.
#include "fabryperot/rough_photom_ops.h"
#include "fabryperot/ui/photometry_dialog.h"

namespace qnw {

class TFctRoughPhotom : public TPhotometryDialog {
    Q_OBJECT
public:
    explicit TFctRoughPhotom(QWidget* parent = nullptr);

    QLineEdit* Efb;
    QPushButton* Button1;
    QRadioButton* RadioButtonNobk;
    QRadioButton* RadioButtonBk;
    QWidget* RowBkgd;
    QLabel* LabelBkgd;
    QLineEdit* EditBkgd;
    QLineEdit* EditMini;
    QLineEdit* EditMaxi;

    RoughPhotomFields Fields;
    RoughPhotomValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void ShowStates();
};

}  // namespace qnw
