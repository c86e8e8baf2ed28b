#pragma once
// The macro recorder (a statement composed by a function dialog is stored into a QNM
// file instead of being run) and the macro file editor.
#include <string>

#include <QDialog>

#include "nucleus/macro_recorder.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPrinter;
class QPushButton;

namespace qnw {

class TMacroRecord : public QDialog {
    Q_OBJECT
public:
    explicit TMacroRecord(QWidget* parent = nullptr);

    // Shows the statement waiting in the command buffer and waits; clears StoreInMacro
    // when it closes. Nothing is run.
    int Record();

    void ButtonFileClick();
    void ButtonAppendClick();
    void ButtonOverwriteClick();
    void ButtonSaveClick();
    void ButtonQuitClick();

    QLineEdit* Efm;
    QPlainTextEdit* RichEdit2;
    QPlainTextEdit* Memo1;
    QPushButton* ButtonFile;
    QPushButton* ButtonAppend;
    QPushButton* ButtonOverwrite;
    QPushButton* ButtonSave;
    QPushButton* ButtonQuit;
    QLabel* LabelEdit;

    const MacroRecorder& Model() const { return model_; }

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    void ShowModel();
    void LoadMemo();
    MacroRecorder model_;
    bool loading_ = false;
};

class TEditMacroFile : public QDialog {
    Q_OBJECT
public:
    explicit TEditMacroFile(QWidget* parent = nullptr);

    // Loads the file and shows the editor modally.
    int Edit(const std::string& path);

    void BitBtn1Click();   // save
    void ButtonPrintClick();
    void printTo(QPrinter& printer);

    std::string EditMacroFile;
    bool Changed = false;

    QLabel* MacroFile;
    QPlainTextEdit* Memo2;
    QPlainTextEdit* RichEditMacro;
    QLabel* Label2;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QPushButton* ButtonPrint;

protected:
    void done(int r) override;

private:
    bool loading_ = false;
};

// Chooses a macro file in the working directory and opens it in the editor (the main
// window's Edit-macro button).
void EditMacroFromMainWindow(TEditMacroFile& editor, QWidget* parent);

}  // namespace qnw
