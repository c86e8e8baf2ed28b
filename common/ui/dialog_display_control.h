#pragma once
// The small dialog through which the user shows, prints and saves the control graphic.
#include <string>

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace qnw {

class TImageControl;

class TDialogDisplayControl : public QDialog {
    Q_OBJECT
public:
    TDialogDisplayControl(TImageControl& image, QWidget* owner = nullptr);
    ~TDialogDisplayControl() override;

    QLabel* LabelTitle;
    QPlainTextEdit* MemoNote;
    QPushButton* ButtonClose;
    QPushButton* ButtonSave;
    QPushButton* ButtonPrint;

    // Closing the dialog in any way hides the image window (FormClose).
    void done(int result) override;

public slots:
    void ButtonCloseClick();
    void ButtonSaveClick();
    void ButtonPrintClick();

protected:
    void showEvent(QShowEvent* event) override;  // FormShow

    // The user's choices; the tests answer them without a dialog.
    // The bitmap name, starting in the directory; empty when the user cancelled.
    virtual std::string AskBitmapName(const std::string& directory);
    // True when the user confirmed printing on the printer.
    virtual bool AskPrint(QPrinter& printer);

private:
    TImageControl& image_;
};

}  // namespace qnw
