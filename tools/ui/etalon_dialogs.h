#pragma once
// H09: the observatory's etalons, their coating curves and finesse, with a read-out under
// the mouse; and the table of the controller constants that it opens.
#include <QDialog>
#include <QImage>

#include <string>
#include <vector>

#include "tools/etalon_catalogue.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPrinter;
class QPushButton;
class QTableWidget;

namespace qnw {

class TConstanteQuuensgate : public QDialog {
    Q_OBJECT
public:
    explicit TConstanteQuuensgate(QWidget* parent = nullptr);
    QTableWidget* StringGrid1;
    QPushButton *ButtonAbort, *ButtonHelp;
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};

class TFctPF : public QDialog {
    Q_OBJECT
public:
    explicit TFctPF(QWidget* parent = nullptr);
    QListWidget* ListBoxPF;
    QGroupBox *GroupBoxScales, *GroupBoxOrder;
    QLineEdit *EditXmin, *EditXmax, *EditYmin, *EditYmax, *EditOrder, *EditLambdaOrder;
    QLabel* Image1;
    QPushButton *ButtonExec, *ButtonQG, *ButtonPrint, *ButtonSaveBMP, *ButtonHelp, *ButtonAbort;
    TConstanteQuuensgate* ConstantsTable;

    QImage Picture;
    EtalonPlot Plot;
    EtalonRecord Drawn;          // the record of the last Execute
    EtalonReadout Readout;       // the panel as last shown
    std::vector<EtalonSummary> Etalons;

    void FormShow();
    int ReadEtalonNames();
    void ReadEtalonRecord(int k);
    void DrawEtalonCurves();
    void ShowEtalonValuesAtMouse(int x, int y);
    void ListBoxPFClick();
    void ButtonExecClick();
    void ButtonSaveBMPClick();
    void ButtonPrintClick();
    void printTo(QPrinter& printer);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string CataloguePath() const;
    bool selected_ = false;
    int lastX_ = -1, lastY_ = -1;
};

}  // namespace qnw
