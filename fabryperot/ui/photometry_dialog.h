#pragma once
// The rows the photometry dialogs (C05, C11) share: the raw cube, the sky zones, the QNX
// file and the optional photometric reference, each named as the functions name them.
#include <functional>
#include <string>

#include "nucleus/ui/function_dialog.h"

namespace qnw {

class TPhotometryDialog : public TFunctionDialog {
    Q_OBJECT
public:
    using TFunctionDialog::TFunctionDialog;

    QLineEdit* Efi = nullptr;
    QPushButton* ButtonFileIn = nullptr;
    QLineEdit* Efz = nullptr;
    QPushButton* ButtonFileQNZ = nullptr;
    QLineEdit* Efx = nullptr;
    QPushButton* ButtonFileOut = nullptr;
    QCheckBox* CheckBoxRef = nullptr;
    QWidget* RowRef = nullptr;
    QLabel* LabelRef = nullptr;
    QLineEdit* Efr = nullptr;
    QPushButton* ButtonFileRef = nullptr;

protected:
    void AddCubeRow(std::string& name);
    void AddZonesRow(std::string& name);
    // The extension must be QNX, in any case.
    void AddQnxRow(std::string& name);
    // The box and the row it shows; `ticked` hears the box.
    void AddReferenceRows(std::string& name, std::function<void(bool)> ticked);
};

}  // namespace qnw
