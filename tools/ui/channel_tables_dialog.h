#pragma once
// The channel tables window (A02): the report of the current parameter set, rebuilt at
// each showing, with save and print.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace qnw {

class TInfosChannels : public QDialog {
    Q_OBJECT
public:
    explicit TInfosChannels(QWidget* parent = nullptr);

    QLabel* LabelTitle;
    QPlainTextEdit* RichEditChannels;
    QPushButton* BitBtn1;     // "&Close window"
    QPushButton* ButtonSave;  // "Sa&ve text"
    QPushButton* ButtonPrint; // "&Print text"

    // Builds the report into the box; a refusal keeps the box's previous text.
    void FormShow();
    void ButtonSaveClick();
    void ButtonPrintClick();
    void printTo(QPrinter& printer);

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace qnw
