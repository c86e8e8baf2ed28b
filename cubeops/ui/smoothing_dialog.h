#pragma once
// The one smoothing dialog of B08/D01 (spectral, mode 1) and B09 (spatial, mode 2), bound
// to its model in cubeops/smoothing_ops.h. The menu opens it with its line's mode; the
// dialog resets and refreshes itself before it shows.
#include <functional>
#include <memory>
#include <string>

#include "cubeops/smoothing_ops.h"
#include "nucleus/ui/function_dialog.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;


namespace qnw {

class KernelControls;

class TFctSmoothing : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctSmoothing(QWidget* parent = nullptr);
    ~TFctSmoothing() override;

    // The mode, then the reset and the refresh, then the modal showing.
    void ShowForMenu(int mode) override;

    void SetMode(int mode) { State.mode = mode; }
    void ResetSmoothingDialog();
    void UpdateSmoothingDialog();
    // The grid's save and load buttons.
    void SaveSmoothingMatrix();
    void LoadSmoothingMatrix();

    // The grid, the filters and the grid's actions, shared with the convolution dialog.
    KernelControls* Kernel;
    QTableWidget* StringGrid1;
    QFrame *Panel1, *Panel2, *Panel3, *Panel4;
    QLabel* Label2;  // the title
    QLabel *Label4, *Label5, *LabelB18, *Edition;
    QRadioButton *RadioButtonSquare, *RadioButtonGauss, *RadioButtonLorentz, *RadioButton5pix,
        *RadioButtonUser;
    QComboBox *ComboBoxSquare, *ComboBoxOther;
    QLineEdit *Esigma, *Ewidth;
    QPushButton *ButtonUpdate, *ButtonPrint, *ButtonSave, *ButtonLoad;
    QPushButton *Button4, *Button5;
    QLineEdit *Efi, *Efo;
    QCheckBox* CheckBoxMask;

    SmoothingDialogState State;
    SmoothingValues Values;  // the last statement's values

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void ChooseInput();
    void ChooseOutput();

    QBoxLayout* columns_;  // the grid beside the controls, or above them for spectra
    QWidget* body_;        // what columns_ lays out
};

}  // namespace qnw
