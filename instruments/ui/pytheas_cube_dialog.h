#pragma once
// The G01 dialog, bound to its model in instruments/pytheas_cube.h.
#include <string>

#include "instruments/pytheas_cube.h"
#include "nucleus/ui/function_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qnw {

class TFctPytheas : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctPytheas(QWidget* parent = nullptr);
    QLabel* LabelNotice;
    QLineEdit* Efpytheas;
    QPushButton* Button5;
    QLineEdit* Efcalib;
    QPushButton* Button1;
    QLineEdit* Ep;
    QLineEdit* Exlp;
    QCheckBox* CheckBoxOrder;
    QLineEdit* Exlbneb;
    QLineEdit* Efi;
    QPushButton* Button4;
    QLineEdit* EditXl1;
    QLineEdit* EditXl2;
    QLineEdit* EditXlstep;
    QCheckBox* CheckBoxSpot;
    QLineEdit* Exlneb;
    QLineEdit* Efo;
    QPushButton* Button3;
    QLineEdit* EfQNP;
    QLineEdit* EfVerif2;
    QLineEdit* EfVerif;
    PytheasCubeFields Fields;  // the full names, the edits' texts and the boxes
    PytheasCubeValues Values;  // the last validated values

    // The other-directory window for the output cube and its parameter file; the
    // verification files go beside the cube.
    void Button3Click();

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void ShowOutputNames();
};

}  // namespace qnw
