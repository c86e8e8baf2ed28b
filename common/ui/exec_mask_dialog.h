#pragma once
// The execution-mask dialog: the one place where the user edits the mask setting that
// function dialogs write into their statements. It lives as long as the program and is
// used from the main thread only.
#include <array>
#include <functional>
#include <string>

#include <QDialog>

#include "common/execution_mask.h"

class QCheckBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qnw {

class TExecMask : public QDialog {
    Q_OBJECT
public:
    explicit TExecMask(QWidget* owner = nullptr);
    ~TExecMask() override;

    // The current mask setting and the keys last built from it.
    MaskSettings Settings;
    std::string KeyText;

    // Group 0 all edits, 1 the excluded rectangle, 2 the mask image; clears the
    // stay-open mark. Function dialogs call it with 0 before showing the dialog.
    void FillMaskEdits(int group);
    // Reads and checks the edits into Settings. With errors the error count is shown,
    // the stay-open mark is set and the result is 1; else 0. DialogResult() keeps it.
    int ValidateMaskEdits();
    // Back to no mask (dimensions of the current parameter set), boxes unticked.
    void ResetMaskSettings();
    // Builds KeyText from Settings and returns it.
    const std::string& BuildMaskKeys();

    int DialogResult() const { return dialogResult_; }
    bool StayOpen() const { return edits_.stayOpen; }
    bool IsEditRed(MaskEditId id) const { return edits_.red[static_cast<std::size_t>(id)]; }

    // Shows the error count modally. The default is a small count window of this layer;
    // the program installs the parameters window's error-count dialog here.
    std::function<void(QWidget* owner, int count)> ShowErrorCount;

    QLabel* LabelTitle;
    QLabel* LabelLimits;
    QGroupBox* GroupInclude;
    QLineEdit* EIx1;
    QLineEdit* EIy1;
    QLineEdit* EIx2;
    QLineEdit* EIy2;
    QGroupBox* GroupExclude;
    QCheckBox* CheckBoxOutside;
    QLineEdit* EEx1;
    QLineEdit* EEy1;
    QLineEdit* EEx2;
    QLineEdit* EEy2;
    QGroupBox* GroupChannels;
    QLineEdit* EIk1;
    QLineEdit* EIk2;
    QGroupBox* GroupValues;
    QLineEdit* EIval1;
    QLineEdit* EIval2;
    QCheckBox* CheckBoxNull;
    QGroupBox* Group2D;
    QCheckBox* CheckBox2D;
    QLineEdit* EF2D;
    QPushButton* ButtonFile;
    QLineEdit* EIfileval1;
    QLineEdit* EIfileval2;
    QFileDialog* OpenDialog2D;
    QPushButton* BitBtn2;  // OK
    QPushButton* BitBtn1;  // No mask
    QPushButton* BitBtn3;  // Help

protected:
    void showEvent(QShowEvent* event) override;  // FormShow
    // Once the window manager has framed and placed it, the window is brought back inside
    // the screen when its frame left it (centred on a high dialog, its title bar would
    // stand above the screen's top).
    void moveEvent(QMoveEvent* event) override;

private slots:
    void CheckBoxOutsideClick();
    void CheckBox2DClick();
    void ButtonFileClick();
    void BitBtn2Click();
    void BitBtn1Click();
    void BitBtn3Click();

private:
    QLineEdit* Edit(MaskEditId id) const;
    void ShowEdits();      // model -> widgets
    void TakeEditTexts();  // widgets -> model

    MaskEdits edits_;
    int dialogResult_ = 0;
    bool refitting_ = false;
    std::array<QLineEdit*, kMaskEditCount> editWidgets_{};
    std::array<QWidget*, 8> excludedWidgets_{};
    std::array<QWidget*, 6> imageWidgets_{};
};

}  // namespace qnw
