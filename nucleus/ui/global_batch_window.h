#pragma once
// QNwT0's window, when it starts without arguments: a global batch file (QNB) opened or
// made, its macro lines edited, and run one QNwT1 after the other while the window stays
// live. The lines and the run live in nucleus/global_batch_editor.h.
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

#include "nucleus/global_batch_editor.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace qnw {

class TGlobalBatch : public QMainWindow {
    Q_OBJECT
public:
    // The file and directory choices, replaced by tests; each returns "" when cancelled.
    struct Choosers {
        std::function<std::string()> openQnb;                           // an existing .QNB
        std::function<std::string()> saveQnb;                           // a .QNB to write
        std::function<std::string()> directory;                         // a working directory
        // A file in dir; the title says which file of the line is asked for.
        std::function<std::string(const std::string& dir, const char* title, const char* filter)> file;
    };
    // The answer to "save the changes?": 1 save, 0 discard, -1 cancel; and to "stop the
    // run and close?". Replaced by tests.
    struct Questions {
        std::function<int()> saveChanges;
        std::function<bool()> stopAndClose;
    };

    explicit TGlobalBatch(QnbLauncher launcher, QWidget* parent = nullptr);
    ~TGlobalBatch() override;

    Choosers& FileChoosers() { return choosers_; }
    Questions& Answers() { return questions_; }
    const QnbDocument& Document() const { return document_; }
    QnbRun& Run() { return *run_; }
    const std::string& FileName() const { return fileName_; }

    // The buttons' actions.
    void NewFile();
    bool OpenFile(const std::string& path);  // "" asks for the file
    bool SaveFile(bool askName);
    void AddLine();
    void EditLine();
    void RemoveLine();
    void MoveLine(int delta);
    void StartRun();
    void StopRun();
    void ShowHistory();
    // Refreshes the table (states and elapsed times while a run goes on).
    void Refresh();
    int SelectedRow() const;
    void SelectRow(int row);

    QLabel* LabelFile;
    QTableWidget* Table;
    QPushButton *ButtonNew, *ButtonOpen, *ButtonSave, *ButtonSaveAs;
    QPushButton *ButtonAdd, *ButtonEdit, *ButtonRemove, *ButtonUp, *ButtonDown;
    QPushButton *ButtonRun, *ButtonStop, *ButtonHistory, *ButtonHelp, *ButtonClose;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool AskLine(std::string& workdir, std::string& parameterFile, std::string& macroFile);
    bool KeepChanges();  // false: the user cancelled
    void FillTable();
    void UpdateButtons();

    QnbDocument document_;
    std::string fileName_;
    std::unique_ptr<QnbRun> run_;
    Choosers choosers_;
    Questions questions_;
    QTimer* timer_;
    bool runShown_ = false;  // the table shows a run's states
};

}  // namespace qnw
