#pragma once
// The convolution dialog of B18/D05 (along the channels, mode 1) and B19 (over the image
// plane, mode 2), bound to its model in cubeops/convolution_ops.h. It shares the smoothing
// dialog's kernel controls, offers a reference cube as the profile source along the
// channels, and opens the profile tester.
#include <functional>
#include <memory>
#include <string>

#include "cubeops/convolution_ops.h"
#include "nucleus/ui/function_dialog.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class QBoxLayout;

namespace qnw {

class KernelControls;
class TTestProfile;

class TFctDeconvolution : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctDeconvolution(QWidget* parent = nullptr);
    ~TFctDeconvolution() override;

    // The mode, then the reset and the refresh, then the modal showing.
    void ShowForMenu(int mode) override;

    void SetMode(int mode) { State.kernel.mode = mode; }
    void ResetDeconvolutionDialog();
    void UpdateDeconvolutionDialog();
    void ShowDeconvolutionMatrixControls();
    // "Test computation".
    void TestComputation();

    KernelControls* Kernel;
    QLabel *LabelConv1, *LabelConv2, *LabelnotLimited, *Label6, *Label4, *Label5;
    QLabel *LabelRadio, *Label10, *LabelFile, *Label7;
    QRadioButton *RadioButtonMatrix, *RadioButtonFile;
    QGroupBox *GroupBoxFilter, *GroupBoxFile, *GroupBox1;
    QRadioButton *RadioButtonDeconv, *RadioButtonConv;
    QPushButton *Button1, *Button4, *Button5, *BitBtn1;
    QLineEdit *Efi, *Efo, *Efr;
    QCheckBox *CheckBoxNoCenter, *CheckBoxMask;

    ConvolutionDialogState State;
    ConvolutionValues Values;  // the last statement's values

    // The tester, one for the whole run, and its modal showing (tests act in its place).
    std::unique_ptr<TTestProfile> TestProfile;
    std::function<void(TTestProfile&)> ShowTester;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void ChooseInput();
    void ChooseOutput();
    void ChooseReference();
    void ShowCaptions();
    QBoxLayout* columns_;  // the grid beside the fields, or below them on a narrow screen
    QWidget* body_;        // what columns_ lays out
};

}  // namespace qnw
