/*
 * Declares a Qt dialog with the entry fields, buttons and progress bar for building profiles, a
 * rotation map, contrast measurements and the odd/even column correction. Numbers are typed as
 * text and parsed by the work routines, which report through a WorkFeedback and answer with a
 * refusal or nothing. The single widget pointers have no initializer, so reading one before the
 * constructor sets it is undefined.
 */
#pragma once
// H11: the work tools, four pages sharing one input and one output name.
#include <array>
#include <string>

#include <QDialog>

#include "nucleus/ui/shared_file_dialogs.h"
#include "tools/work_tools.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QWidget;

namespace qnw {

class TFctWorktools : public QDialog {
    Q_OBJECT
public:
    explicit TFctWorktools(QWidget* parent = nullptr);

    QTabWidget* PageControl1;
    QWidget *Profile, *Theo_Vrot, *Control_disp, *TabSheetPair;
    QLabel* LabelBar;
    QProgressBar* ProgressBar1;
    QPushButton *ButtonHelp, *ButtonAbort;
    // Build profiles.
    QRadioButton *RadioButtonVelocities_1, *RadioButtonChannels_1, *RadioButtonConstant_1;
    QRadioButton *RadioButtonNoNoise_1, *RadioButtonNoise_1;
    QLineEdit *EditChannel_1, *Efi_1, *EditWidth_1, *EditHeight_1, *EditSN_1, *EditStackz_1, *Efo_1;
    QLabel *LabelChannel_1, *LabelFileIn_1, *LabelSN_1;
    QSpinBox* UpDown1;
    QPushButton *ButtonFileIn_1, *Button1, *ButtonExec, *BitBtn2;
    // Theo RotV.
    QLineEdit *Efo_2, *EXc_2, *EYc_2, *EMA_2, *EIncli_2, *EVs_2, *EPoly_2;
    QSpinBox* UpDown2;
    QTableWidget* StringGrid_2;
    QPushButton *ButtonFileOut, *BitBtn1, *BitBtn3;
    // Control_disp.
    QLineEdit* Efi_3;
    // Index i is row i / 6 and letter i % 6, so 7 is E2b; MeasureContrast names its 18 limits in
    // the same order and takes them as low, high pairs.
    std::array<QLineEdit*, 18> BandEdits{};  // E1a .. E1f, E2a .. E3f
    QLabel *Label_3, *Label_r1, *Label_r2, *Label_r3;
    QPushButton *Button2, *BitBtn4, *BitBtn5, *Button4;
    // Odd/Even.
    QLineEdit *Efi_pair, *Efo_pair;
    QLabel* Label37;
    QPushButton *Button5, *Button6, *Button7;

    std::string WorkInputName, WorkOutputName;
    int PolyDegree = 2;
    // BuildProfiles calls its draw without testing it, so an empty one must be replaced before a
    // noisy run.
    RandomDraw Random;  // empty: a generator seeded from the clock at each run

    void FormShow();
    void UpdateProfileControls();
    void PolyDegreeChanged();
    void ButtonExecClick();
    void BitBtn1Click();
    void BitBtn4Click();
    void Button4Click();
    void Button7Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A run keeps a reference to this object, so it must live until the work routine returns.
    WorkFeedback BarFeedback();
    void ChooseInput(SharedFileDialog which, QLineEdit* shown);
    void ChooseOutput(SharedFileDialog which, const char* extension, QLineEdit* shown);
    void Report(const MaybeRefusal& refusal);
};

}  // namespace qnw
