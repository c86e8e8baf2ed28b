#pragma once
// The B11 dialog, bound to its model in cubeops/geometry_ops.h: the operation's radio
// buttons choose which groups show and reset the values of the other modes.
#include "cubeops/geometry_ops.h"
#include "nucleus/ui/function_dialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qnw {

class TFctRotat : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctRotat(QWidget* parent = nullptr);

    // Shows the groups of the current operation only.
    void ArrangeRotatForm();

    QLineEdit *Efi, *Efo, *Efs;
    QPushButton *ButtonFileIn, *ButtonFileOut, *ButtonFileSuper, *ButtonSubst;
    QRadioButton *RadioButtonSuper, *RadioButtonShift, *RadioButtonInvers, *RadioButtonComplex;
    QLineEdit *EditX, *EditY, *EditZ, *EditA, *EditXc, *EditYc, *EditScale, *EditSubst;
    QCheckBox *CheckBoxXI, *CheckBoxYI, *CheckBoxZI, *CheckBoxMask;
    // The groups ArrangeRotatForm shows or hides.
    QGroupBox *GroupCoordinates, *GroupShift, *GroupInversion, *GroupRotation, *GroupSubst;

    GeometryFields Fields;  // the full names, the operation, the boxes and the edits' texts
    GeometryValues Values;  // the last validated values

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void ChooseOperation(int oper);
    // The fields the edits are not bound to: boxes, radio buttons, the coordinates name.
    void ShowFields();
};

}  // namespace qnw
