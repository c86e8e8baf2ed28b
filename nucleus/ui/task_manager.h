#pragma once
// The task manager window: sixteen rows for slots 0..15. It only paints what the
// nucleus computed (TaskRowDisplay) and turns its buttons into requests to the nucleus.
#include <array>
#include <functional>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "nucleus/task_view.h"

namespace qnw {

class TTaskManager : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 16;

    struct Row {
        QLabel* Task;
        QLabel* Status;
        QLabel* N;
        QLabel* Name;
        QPushButton* Param;
        QLabel* Pourcent;
        QLabel* Done;
        QLabel* Remaining;
        QLabel* Estimated;
        QPushButton* Suspend;
        QPushButton* Resume;
        QPushButton* Abort;
        QLabel* Priority;
        QPushButton* Prip;
        QPushButton* Prim;
    };

    explicit TTaskManager(QWidget* parent = nullptr);

    // Main (GUI) thread only; the view posts here.
    void PaintRow(int slot, const TaskRowDisplay& row);
    const Row& RowOf(int slot) const { return rows_[static_cast<std::size_t>(slot)]; }
    // The least width at which no row is cut and nothing scrolls sideways, with room for
    // the vertical scroll bar of rows shown in less than their height.
    int WidthForWholeRows() const;

    QLabel* DateTime;
    QLabel* LabelPrioTask;
    QLabel* LabelHistory;
    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* ButtonTaskHide;
    QLabel* LabelQNB;
    QLabel* LabelQNB2;
    QPlainTextEdit* MemoQNB;
    QPushButton* BitBtnStopQNB;

    // Set by the start-up: the main window's part of the hide and front buttons, and
    // the task information window of a slot (built elsewhere).
    std::function<void()> onHidden;
    std::function<void()> onBringMainToFront;
    std::function<void(int slot)> onShowTaskInfo;
    // The global stop's confirmation (true: stop); until set, a plain question.
    std::function<bool()> confirmGlobalStop;
    // What ends the program after a global stop (exit code 0).
    std::function<void()> endProgram;

    void ButtonTaskHideClick();
    void BitBtnStopQNBClick();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    std::array<Row, kRows> rows_{};
    QWidget* rowsArea_ = nullptr;
    QWidget* buttonBar_ = nullptr;
};

}  // namespace qnw
