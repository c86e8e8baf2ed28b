#pragma once
// The log book window: the whole history of the working directory, read once when shown.
#include <QDialog>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace qnw {

class TLogBook : public QDialog {
    Q_OBJECT
public:
    explicit TLogBook(QWidget* parent = nullptr);

    // Loads the history file of the session's parameter set, then shows the window
    // modally (the main window's Logbook button).
    int showHistory();
    // Loads a history file into the label and the view, scrolled to its last line.
    void load(const std::string& historyFileName);
    // Prints the view as one document titled "DADEVu QNwT1: global logbook".
    void printTo(QPrinter& printer);

    QLabel* Label0;
    QLabel* LabelLogbook;
    QPlainTextEdit* RichEditLogbook;
    QPushButton* ButtonPrint;
    QPushButton* BitBtn1;

    void ButtonPrintClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scrollToLastLine();
};

}  // namespace qnw
