#pragma once
// The F02 dialog, bound to its model in instruments/tiger_cube.h.
#include <optional>
#include <string>

#include "instruments/tiger_cube.h"
#include "nucleus/ui/function_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QWidget;

namespace qnw {

// The row of the output cube's name and its "..." button, shared by the lens-array dialogs
// (F02, G01): the edit "Efo" and the button "Button3".
QWidget* CubeOutputRow(QLineEdit*& edit, QPushButton*& button, QWidget* parent);

// The output cube and its parameter file as chosen in the other-directory window; nothing
// when the window is abandoned or the data name refused (the refusal shown).
struct CubeOutputChoice {
    std::string data, parameters;
};
std::optional<CubeOutputChoice> ChooseCubeOutput(QWidget* parent);

class TFctTigre2 : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctTigre2(QWidget* parent = nullptr);
    QLabel* Image1;
    QLineEdit* Efpos;
    QPushButton* Button2;
    QLineEdit* EditExtLeft;
    QLineEdit* EditExtRight;
    QLineEdit* Efi;
    QPushButton* Button4;
    QLineEdit* Efcalib;
    QPushButton* Button1;
    QLineEdit* EditSeuil;
    QLineEdit* EditHeight;
    QSpinBox* UpDown3;
    QComboBox* ComboBoxSense;
    QTableWidget* StringGrid1;
    QPushButton* ButtonLoad;
    QPushButton* ButtonSave;
    QLineEdit* EditPoly;
    QSpinBox* UpDown1;
    QLineEdit* Efverif;
    QPushButton* ButtonFileout;
    QLineEdit* EditEcart;
    QLineEdit* EditNumero;
    QSpinBox* UpDown2;
    QLineEdit* EditDist;
    QLineEdit* EditL;
    QLineEdit* EditTilt;
    QCheckBox* CheckBoxOrigin;
    QLabel* LabelXorg;
    QLineEdit* EditXorg;
    QLabel* LabelYorg;
    QLineEdit* EditYorg;
    QLineEdit* EditXl1;
    QLineEdit* EditXl2;
    QLineEdit* EditXlstep;
    QLineEdit* Exlneb;
    QLineEdit* Efo;
    QPushButton* Button3;
    QLineEdit* EfQNP;
    QLineEdit* Efpytheas;
    QPushButton* Button5;
    QLineEdit* Efverif2;
    TigerCubeFields Fields;  // the full names, the edits' texts and the grid
    TigerCubeValues Values;  // the last validated values

    // Shows or hides the origin edits after CheckBoxOrigin.
    void SetTigerOrigin();
    void SaveWavelengthTable(const std::string& name);
    void LoadWavelengthTable(const std::string& name);
    // The other-directory window for the output cube and its parameter file.
    void Button3Click();

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void ShowGrid();
    void ShowOutputNames();
    void ShowDegree();
};

}  // namespace qnw
