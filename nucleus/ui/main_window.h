#pragma once
// The main window: the coded function menu, the run log and the buttons from which all
// work is started. It calls the nucleus (dialog registry, task start) and shows what
// the nucleus reports; it runs no task logic itself.
#include <array>
#include <functional>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

namespace qnw {

class TBase : public QWidget {
    Q_OBJECT
public:
    explicit TBase(QWidget* parent = nullptr);

    QLabel* LabelVersion;
    QLabel* Ecran;
    QLabel* LabelNbTasks;
    QTabWidget* PageControl1;
    std::array<QListWidget*, 8> ListBoxMenu{};
    QTextEdit* RichEditRunLog;
    QCheckBox* CheckBoxScroll;
    QPushButton* ButtonExec;
    QPushButton* ButtonQuit;
    QPushButton* ButtonMacro;
    QPushButton* ButtonEditMacro;
    QPushButton* ButtonHelp;
    QPushButton* ButtonError;
    QPushButton* ButtonDisplay;
    QPushButton* ButtonLogbook;
    QPushButton* ButtonTaskFront;
    QPushButton* ButtonTaskHide;

    void ButtonExecClick();
    void ButtonErrorClick();
    void ButtonHelpClick();
    void ButtonMacroClick();
    void ButtonTaskFrontClick();
    void ButtonTaskHideClick();
    // The task manager hid itself: the front button shows it again.
    void TaskManagerHidden();

    // Shown by the view (GUI thread).
    void SetRunningCount(int count);
    void ReloadRunLog(const QString& content);
    // While a runtime error waits only "Continue after error" and the menu remain.
    void SetRuntimeErrorMode(bool waiting);

    // Windows built elsewhere; each is optional until its layer provides it.
    std::function<void()> onQuit;
    std::function<void()> onShowTaskManager;
    std::function<void()> onHideTaskManager;
    std::function<void()> onArrangeWindows;
    std::function<void()> onRecordMacro;     // the store-in-macro path of Execute
    std::function<void()> onEditMacro;
    std::function<void()> onShowLogbook;
    std::function<void()> onShowDisplay;
    std::function<void()> onHideRuntimeError;

protected:
    void closeEvent(QCloseEvent* e) override;
};

// The run log's text before the first reload.
QString InitialRunLogText();

}  // namespace qnw
