#pragma once
// The runtime-error window of a failed task: its lines stay on screen until the user
// presses "Continue after error" on the main window. It has no button of its own.
#include <string>

#include <QWidget>

class QLabel;

namespace qnw {

class TRuntimeError : public QWidget {
    Q_OBJECT
public:
    explicit TRuntimeError(QWidget* parent = nullptr);

    // Fills the lines for the slot's failed run (its command number, menu code and
    // description are read from the slot's run) and shows the window without blocking,
    // 20 pixels right of and 100 below `mainTopLeft`.
    void ShowError(int slot, const std::string& line1, const std::string& line2,
                   const std::string& line3, const QPoint& mainTopLeft);

    QLabel* LabelError0;
    QLabel* LabelError1;
    QLabel* LabelError2;
    QLabel* LabelError3;
    QLabel* LabelError4;
    QLabel* Label1;
};

}  // namespace qnw
