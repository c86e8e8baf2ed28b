#pragma once
// The F01 dialog, bound to its model in instruments/tiger_positions.h.
#include <string>

#include "instruments/tiger_positions.h"
#include "nucleus/ui/function_dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace qnw {

class TFctTigre : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctTigre(QWidget* parent = nullptr);
    QLineEdit* Efcont;
    QPushButton* ButtonFileIn;
    QLineEdit* Efverif;
    QPushButton* ButtonFileout;
    QLineEdit* EditSeuil;
    QLineEdit* EditLong;
    QLineEdit* EditWidth;
    QLineEdit* EditLmini;
    QLineEdit* EditWmini;
    QCheckBox* CheckBoxGeo;
    QWidget* PanelGeo;
    QComboBox* ComboBoxLens;
    QLineEdit* EditX;
    QLineEdit* EditY;
    QLineEdit* EditDxH;
    QLineEdit* EditDyH;
    QLineEdit* EditDxV;
    QLineEdit* EditDyV;
    QLabel* ImageGeo;
    QLabel* Memo1;
    QLineEdit* Efverif2;
    QPushButton* Button2;
    QLineEdit* Efelimin;
    QPushButton* Button3;
    QLineEdit* Efpos;
    QPushButton* Button1;
    TigerPosFields Fields;  // the full names and the edits' texts
    TigerPosValues Values;  // the last validated values

    // The lattice panel and its drawing, shown only with the geometry on.
    void ShowTigerGeometry();

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

}  // namespace qnw
