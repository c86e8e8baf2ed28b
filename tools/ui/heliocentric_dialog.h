#pragma once
// The heliocentric correction window (A03) and its warning on quitting with a computed
// value that was not stored. The window computes in the main thread; its model is in
// tools/heliocentric_dialog_model.h.
#include <QDialog>

#include "tools/heliocentric_dialog_model.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qnw {

// "You didn't save ...": sets the main window's DialogResult to 1 (quit without saving)
// or 0 (return to the dialog). Closed otherwise it leaves DialogResult as it was.
class TWarningHeliocentric : public QDialog {
    Q_OBJECT
public:
    explicit TWarningHeliocentric(QWidget* parent = nullptr);
    QPushButton* BitBtn1;  // "&Quit without saving the heliocentric correction"
    QPushButton* BitBtn2;  // "&Return to dialog to save heliocentric correction"
};

class THeliocentric : public QDialog {
    Q_OBJECT
public:
    explicit THeliocentric(QWidget* parent = nullptr);

    QComboBox* ComboBoxAlphaS;
    QLineEdit* EditAlphaH;
    QLineEdit* EditAlphaM;
    QLineEdit* EditAlphaS;
    QComboBox* ComboBoxDeltaS;
    QLineEdit* EditDeltaD;
    QLineEdit* EditDeltaM;
    QLineEdit* EditDeltaS;
    QLineEdit* EditEpoch;
    QComboBox* ComboBoxDay;
    QComboBox* ComboBoxMonth;
    QComboBox* ComboBoxYear;
    QComboBox* ComboBoxHour;
    QComboBox* ComboBoxMin;
    QLineEdit* EditEpoch1;
    QLineEdit* EditAlpha1Sign;
    QLineEdit* EditAlpha1H;
    QLineEdit* EditAlpha1M;
    QLineEdit* EditAlpha1S;
    QLineEdit* EditDelta1Sign;
    QLineEdit* EditDelta1D;
    QLineEdit* EditDelta1M;
    QLineEdit* EditDelta1S;
    QLineEdit* EditJD;
    QLineEdit* EditResult;
    QLabel* LabelModif;
    QPushButton* Button1;        // "&Compute heliocentric RV correction"
    QPushButton* ButtonAbort;    // "&Quit"
    QPushButton* ButtonCompute;  // "Copy this value into &parameters (QNP file)"

    HeliocentricState State;
    // The warning shown on quitting with an unstored value, made with the dialog (a
    // child of it); without one the dialog closes at once.
    TWarningHeliocentric* WarningHeliocentric = nullptr;

    void FormShow();
    void Button1Click();
    void ButtonComputeClick();
    void ButtonAbortClick();
    HeliocentricFields Fields() const;

    // The window's close box and Escape quit as the Quit button does.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowResultColour(bool computed);
};

}  // namespace qnw
