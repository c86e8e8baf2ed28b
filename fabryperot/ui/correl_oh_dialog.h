#pragma once
// C05's dialog: the raw cube, its phase map, the sky zones and the QNX file to write,
// the optional reference and control bitmaps, the beam and the two cuts of the fits.
#include "fabryperot/correl_oh_ops.h"
#include "fabryperot/ui/photometry_dialog.h"

class QComboBox;

namespace qnw {

class TFctCorrelOH : public TPhotometryDialog {
    Q_OBJECT
public:
    explicit TFctCorrelOH(QWidget* parent = nullptr);

    QLineEdit* Efp;
    QPushButton* Button1;
    QCheckBox* CheckBoxBMP;
    QLabel* LabelNote;
    QLabel* LabelBMP;
    QLineEdit* Efb;
    QComboBox* ComboBoxLxy;
    QLineEdit* EditLimit1;
    QLineEdit* EditLimit2;
    QCheckBox* CheckBoxDecal;

    CorrelOHFields Fields;
    CorrelOHValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void ShowStates();
};

}  // namespace qnw
