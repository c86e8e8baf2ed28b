#pragma once
// The task information window: one task's statement, information file and book, with
// Suspend, Resume and Abort for that task. The buttons are requests to the nucleus; the
// book view follows new book lines while the window is open.
#include <string>

#include <QDialog>
#include <QTimer>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace qnw {

class TInfos : public QDialog {
    Q_OBJECT
public:
    explicit TInfos(QWidget* parent = nullptr);

    // Fills the window for slot 0..15 (creating a missing information file or book with
    // a single blank) and shows it modally.
    int ShowTaskInfo(int slot);
    // The same filling without showing (the modal showing calls it first).
    void Fill(int slot);

    // Reloads the book view when the book grew, unless the user scrolls by hand.
    void ReloadBookIfChanged();
    void UpdateInfoButtons();

    void ButtonSuspendClick();
    void ButtonResumeClick();
    void ButtonAbortClick();
    void ButtonSaveClick();
    void ButtonPrintClick();
    void printTo(QPrinter& printer);

    int ShownSlot = 0;
    int AutoReload = 1;

    QLabel* Label0;
    QLabel* Label1;
    QPlainTextEdit* RichEditMacro;
    QLabel* Label2;
    QPlainTextEdit* RichEditParameters;
    QLabel* Label3;
    QPlainTextEdit* RichEditResults;
    QCheckBox* CheckBoxScroll;
    QPushButton* ButtonSuspend;
    QPushButton* ButtonResume;
    QPushButton* ButtonAbort;
    QPushButton* ButtonSave;
    QPushButton* ButtonPrint;
    QPushButton* BitBtn1;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void LoadBook();
    QTimer reload_timer_;
    long long book_size_ = -1;
};

}  // namespace qnw
