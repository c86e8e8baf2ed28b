#pragma once
// The kernel choice that the smoothing dialog and the convolution dialog share: the 17 x 17
// grid with its four markers, the filter controls (square size, FWHM edits, 5 x 5 kernels,
// user cells), the grid's actions, bound to a SmoothingDialogState. Each dialog places the
// three areas in its own layout and gives the refresh to run when a filter is picked (its
// own captions, then Refresh).
#include <functional>
#include <memory>
#include <string>

#include <QObject>

#include "cubeops/smoothing_ops.h"
#include "nucleus/ui/shared_file_dialogs.h"

class QBoxLayout;
class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QWidget;

namespace qnw {

class TGetValuef;

class KernelControls : public QObject {
    Q_OBJECT
public:
    // `update` is the dialog's refresh, run by the filter controls and the Update button.
    KernelControls(SmoothingDialogState& state, QWidget* parent, std::function<void()> update);
    ~KernelControls() override;

    QWidget* GridArea;        // StringGrid1 and Panel1..Panel4
    QGroupBox* FilterArea;    // the filter radios, the size and kernel lists, the FWHM edits
    QWidget* Actions;         // ButtonUpdate, ButtonPrint, ButtonSave, ButtonLoad

    QTableWidget* StringGrid1;
    QFrame *Panel1, *Panel2, *Panel3, *Panel4;
    QLabel* Edition;
    QRadioButton *RadioButtonSquare, *RadioButtonGauss, *RadioButtonLorentz, *RadioButton5pix,
        *RadioButtonUser;
    QComboBox *ComboBoxSquare, *ComboBoxOther;
    QLineEdit *Esigma, *Ewidth;
    QPushButton *ButtonUpdate, *ButtonPrint, *ButtonSave, *ButtonLoad;

    // The one-value dialog of the "type yourself" size; it keeps its last text. Tests
    // answer in place of the modal showing.
    std::unique_ptr<TGetValuef> GetValue;
    std::function<void(TGetValuef&)> ShowValueDialog;

    // The grid laid out for the state's mode, the controls read, the typed size asked when
    // its item is chosen, the cells refreshed and shown; refused cells or size show the
    // error box.
    void Refresh();
    // The state shown in the controls.
    void Show();
    // The grid's save and load buttons: the user matrix file with this first-line title.
    void SaveMatrix(const char* title);
    void LoadMatrix();
    // Execute with the user kernel: the grid refreshed, then saved where the user says. A
    // cancelled choice keeps the file saved or loaded last; a failed save refuses, so that
    // a kernel that did not reach its file never runs from a stale one.
    MaybeRefusal SaveAtExecute(const char* title);

private:
    void Read();
    void Select(int kind);

    SmoothingDialogState& state_;
    std::function<void()> update_;
};

// The input and output rows of both dialogs (Label4, Button4, Efi; Label5, Button5, Efo),
// named, in a grid the dialog places.
QGridLayout* MakeFileRows(QWidget* parent, QLabel*& label4, QPushButton*& button4, QLineEdit*& efi,
                          QLabel*& label5, QPushButton*& button5, QLineEdit*& efo);

// The Print button of a dialog: the window printed through the print dialog, scaled to
// the page.
void PrintWindow(QWidget* window);
// The shared file dialog `which`; the chosen name checked with `check` (refusal shown)
// and kept in `name`, shown abbreviated to `room` in `edit`. True when a name was kept.
bool ChooseDataFile(QWidget* parent, SharedFileDialog which, std::string& name, QLineEdit* edit,
                    std::size_t room, MaybeRefusal (*check)(const std::string&) = nullptr);

// Lays the kernel grid and the fields of `body` out side by side (`columns` holds the grid
// first, then the fields), or, where that is wider than the screen of `window` (1280
// pixels at scale 1.5), the fields first, whole, and the grid below them: the fields then
// scroll down to the grid instead of sideways to the files and filters.
void PlaceKernelBesideFields(QBoxLayout* columns, QWidget* body, QWidget* window);

}  // namespace qnw
