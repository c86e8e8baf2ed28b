#pragma once
// H10: the laboratory wavelengths of the calibration lamps and of the nebular lines, and the
// extended line catalogue shipped beside the program.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace qnw {

class TFctWavelengths : public QDialog {
    Q_OBJECT
public:
    explicit TFctWavelengths(QWidget* parent = nullptr);
    QPlainTextEdit *Memo1, *Memo2, *Memo3, *Memo4, *RichEditCatalog;
    QPushButton *ButtonHelp, *ButtonAbort;
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace qnw
