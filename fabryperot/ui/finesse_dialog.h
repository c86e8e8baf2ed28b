#pragma once
// C09's dialog: the calibration cube, its phase map and the zone; Execute sums the zone's
// aligned spectra in the main thread and shows the profile, its half width and the
// finesse. Nothing runs as a task and nothing goes into a macro.
#include <QDialog>
#include <QImage>

#include "fabryperot/finesse.h"

class QLabel;
class QLineEdit;
class QPrinter;
class QProgressBar;
class QPushButton;

namespace qnw {

class TFctFinesse : public QDialog {
    Q_OBJECT
public:
    explicit TFctFinesse(QWidget* parent = nullptr);

    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efp;
    QPushButton* Button1;
    QLineEdit* EditX1;
    QLineEdit* EditY1;
    QLineEdit* EditX2;
    QLineEdit* EditY2;
    QPushButton* ButtonExec;
    QPushButton* ButtonPrint;
    QPushButton* ButtonSaveBMP;
    QPushButton* ButtonQN1;
    QPushButton* ButtonQuit;
    QPushButton* ButtonAbort;
    QPushButton* ButtonHelp;
    QProgressBar* ProgressBar1;
    QLabel* LabelFinesse;
    QLabel* Image1;  // shows Graph

    static constexpr int kGraphWidth = 265, kGraphHeight = 297;
    QImage Graph;
    FinesseFields Fields;
    FinesseResult Result;

    void FormShow();
    void ButtonExecClick();
    void ClearFinesseGraph();
    void DrawFinesseGraph();
    void ShowFinesseResult(const FinesseZone& zone);
    void WriteFinesseProfile();
    void printTo(QPrinter& printer);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowGraph();
};

}  // namespace qnw
