#pragma once
// The dialogs of B10 (sub-cube or sub-image) and C10 (user wavelength cubes), bound to
// their models in cubeops/sub_entity_ops.h and cubeops/user_cube_ops.h. Both choose their
// output and its new parameter file in the other-directory window.
#include <array>

#include "cubeops/sub_entity_ops.h"
#include "cubeops/user_cube_ops.h"
#include "nucleus/ui/function_dialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qnw {

class TFctSub : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctSub(QWidget* parent = nullptr);
    QRadioButton* RadioButton3D;
    QRadioButton* RadioButton2D;
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileout;
    QLineEdit* EfQNP;
    std::array<std::array<QLineEdit*, 3>, 3> Edits;  // [axis][from, to, step]
    std::array<QComboBox*, 3> ComboBoxes;
    std::array<QLineEdit*, 3> EditDims;              // Editlx, Editly, Editlz
    std::array<QLabel*, 3> LabelRounds;
    QPushButton* ButtonActu;
    SubEntityFields Fields;
    SubEntityValues Values;

    void ShowSubEntityKind();
    void UpdateSubEntityModeBoxes();
    void RequireSubEntityRefresh();
    // ButtonActu: 0 when the edits were accepted.
    int ActualizeClick();
    void ButtonFileoutClick();

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void readFields();
    QLabel* inputLabel_;
    QLabel* outputLabel_;
    std::array<QWidget*, 3> zRow_{};
};

class TFctUserCubes : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctUserCubes(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileout;
    QLineEdit* EfQNP;
    QLineEdit *EditXl1, *EditVr1, *EditXil, *EditXikms, *EditCnl, *EditChkms;
    QRadioButton* RadioButtonLambda;
    QRadioButton* RadioButtonVR;
    QLineEdit *EditL1, *EditL1c, *EditNb, *EditV1, *EditV1c;
    UserCubeFields Fields;
    UserCubeValues Values;

    // 0 when accepted (the other mode's edits updated), 1 after the refusal was shown.
    int ValidateUserCubeEditsClick();
    void EditNbChanged();
    void ButtonFileoutClick();

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void readFields();
    bool loading_ = false;
};

}  // namespace qnw
