#pragma once
// The profile editor: one window for the program, in which the night-sky and continuum
// dialogs let the user inspect a mean profile and redraw it channel by channel before
// the task runs.
#include <QDialog>
#include <QImage>

#include "fabryperot/profile_editor_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qnw {

class TDetailProfil : public QDialog {
    Q_OBJECT
public:
    explicit TDetailProfil(QWidget* parent = nullptr);

    // The caller fills Model.working and the counts, sets the two labels, then runs
    // ShowModal: 0 after "Return (quit graph and execute)", 1 after "Abort (no
    // execution)". The working profile then holds the user's corrections.
    DetailProfileModel Model;
    int ShowModal();

    QLabel* LabelTitre;
    QLabel* LabelCode;
    QLabel* LabelPix;
    QLabel* Image1;
    QLineEdit* EditK1;
    QLineEdit* EditK2;
    QCheckBox* CheckBoxNormalize;
    QLineEdit* EditGraphMini;
    QLineEdit* EditGraphMaxi;
    QLineEdit* EditChnl;
    QLineEdit* EditVo;
    QLineEdit* EditVm;
    QLabel* Label9;
    QLabel* LabelRemarque;
    QPushButton* Button9;
    QPushButton* Button6;
    QPushButton* Button2;
    QPushButton* Button4;
    QPushButton* Button5;
    QPushButton* Button1;

    int DialogResult = 0;
    const QImage& Graph() const { return graph_; }

    void DrawDetailProfile();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ReadEdits();
    void ShowReadouts();
    void Paint();
    void CheckBoxNormalizeClick();
    void PrintClick();
    void SaveClick();

    QImage graph_;
};

// The one editor of the program, made on first use.
TDetailProfil& SharedDetailProfil();

}  // namespace qnw
