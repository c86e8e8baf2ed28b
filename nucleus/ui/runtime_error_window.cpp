/*
 * Shows the failure of a task as lines of text in a frameless window. The constructor stacks the
 * labels in one column and colours them; ShowError then fills the lines for a slot and sizes,
 * places and raises the window. The same window serves one error after another, so each call
 * overwrites every variable line, leaving the command line empty when the slot has no run.
 */
#include "nucleus/ui/runtime_error_window.h"

#include <cstdio>

#include <QLabel>
#include <QVBoxLayout>

#include "common/text_utils.h"
#include "nucleus/task_rows.h"
#include "nucleus/task_table.h"

namespace qnw {

TRuntimeError::TRuntimeError(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setObjectName("RuntimeError");
    setWindowTitle("QNw runtime error");
    setToolTip("Click \"Continue after error\" at right !");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 192));
    setPalette(palette);
    auto* v = new QVBoxLayout(this);
    // The labels appear from top to bottom in the order of these calls.
    auto make = [this, v](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setMinimumWidth(450);
        v->addWidget(label);
        return label;
    };
    LabelError0 = make("LabelError0");
    QFont bold = LabelError0->font();
    bold.setBold(true);
    LabelError0->setFont(bold);
    LabelError1 = make("LabelError1");
    LabelError2 = make("LabelError2");
    LabelError3 = make("LabelError3");
    LabelError4 = make("LabelError4");
    Label1 = make("Label1");
    Label1->setText("Press on the button \"Continue after error\" at right to continue");
    QPalette red = LabelError2->palette();
    red.setColor(QPalette::WindowText, QColor(192, 0, 0));
    LabelError2->setPalette(red);
}

void TRuntimeError::ShowError(int slot, const std::string& line1, const std::string& line2,
                              const std::string& line3, const QPoint& mainTopLeft) {
    char title[64];
    // Slots count from 0 but are shown from 1 with at least two digits: slot 0 becomes "#01" and
    // slot 11 "#12".
    std::snprintf(title, sizeof title, "Runtime error task #%2.2d", slot + 1);
    LabelError0->setText(title);
    std::string command;
    if (TaskRunPtr run = CurrentRun(slot)) {
        char text[128];
        // Command 7 is written as "#0007". snprintf cuts the whole line at 127 characters, so a
        // long description loses its end rather than overrunning the buffer.
        std::snprintf(text, sizeof text, "Command #%4.4d   %s %s", run->CommandNumber.load(),
                      run->MenuCode().c_str(), run->Description().c_str());
        command = text;
    }
    LabelError1->setText(QString::fromStdString(command));
    LabelError2->setText(QString::fromStdString(line1));
    // The nucleus has already cut the file line to its room; a longer one is cut here.
    LabelError3->setText(QString::fromStdString(AbbreviateText(line2, 70)));
    LabelError4->setText(QString::fromStdString(line3));
    int w = 0, h = 0;
    ScaleToScreen(w, h, 475, 220);
    resize(w, h);
    move(mainTopLeft + QPoint(20, 100));
    show();
    // show does nothing for a window that is already visible, so raise is what brings it back to
    // the front for a second error.
    raise();
}

}  // namespace qnw
