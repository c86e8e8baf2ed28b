#include "nucleus/ui/task_manager.h"

#include <QScrollArea>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "common/session.h"
#include "common/user_interface.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/macro_replay.h"
#include "nucleus/task_rows.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_table.h"

namespace qnw {
namespace {

// A task's description in its column: as wide as a usual description where the window has
// room, narrower on a small screen; a longer text is cut at the column's end (the whole of
// it is in the row's tip) rather than pushing the row's buttons off the window.
class DescriptionLabel : public QLabel {
public:
    using QLabel::QLabel;
    QSize sizeHint() const override { return {180, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {80, QLabel::minimumSizeHint().height()}; }
};

QColor ToQColor(const Rgb& c) { return QColor(c.r, c.g, c.b); }

void SetTextColour(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    w->setPalette(pal);
}

// White on the manager's black, like every text of it.
QLabel* ManagerLabel(const QString& name, const QString& text, QWidget* parent) {
    QLabel* label = MakeLabel(name, text, parent);
    SetTextColour(label, Qt::white);
    return label;
}

// Clicked with the mouse only: the keyboard stays with the main window.
QPushButton* ManagerButton(const QString& name, const QString& text, QWidget* parent) {
    QPushButton* button = MakeButton(name, text, parent);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

}  // namespace

TTaskManager::TTaskManager(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("TaskManager");
    setWindowTitle("Task manager (QNwT1)");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setAutoFillBackground(true);
    setPalette(pal);

    // The rows live in a scrolled area, so that the window can be made smaller than they
    // are (a small or scaled screen) without cutting off its right-hand buttons. The two
    // buttons at the foot stay below the area, on view however the rows are scrolled.
    auto* content = new QWidget(this);
    content->setAutoFillBackground(true);
    content->setPalette(pal);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // It asks for the rows' whole size, which the window gets where the screen has room.
    QWidget* scroll = MakeFittingScrollArea(content, this);
    scroll->setObjectName("TaskManagerScroll");
    scroll->setPalette(pal);
    outer->addWidget(scroll, 1);
    rowsArea_ = content;
    buttonBar_ = new QWidget(this);
    buttonBar_->setObjectName("TaskManagerButtons");
    outer->addWidget(buttonBar_);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(6, 2, 6, 2);
    v->setSpacing(2);
    // Sixteen rows, their headings and the buttons below them fit the window's place above
    // the main window: every row is one line of text high, its buttons as tight as their
    // captions.
    const QFontMetrics metrics(font());
    const int rowHeight = metrics.height() + 2;
    const auto tight = [&](QPushButton* b) {
        b->setFixedSize(metrics.horizontalAdvance(b->text()) + 12, rowHeight);
    };
    int priorityWidth = 0;
    for (int p = 0; p <= 6; ++p)
        priorityWidth = std::max(priorityWidth, metrics.horizontalAdvance(TaskManagerPriorityName(p)) + 2);

    auto* top = new QHBoxLayout;
    v->addLayout(top);
    auto* title = ManagerLabel("Title", "DADEVu task manager", this);
    QFont big = title->font();
    big.setBold(true);
    title->setFont(big);
    top->addWidget(title);
    top->addStretch();
    DateTime = ManagerLabel("DateTime", "", this);
    DateTime->setMinimumWidth(metrics.horizontalAdvance("00/00/0000     00:00:00") + 4);
    top->addWidget(DateTime);
    top->addStretch();
    Label1 = ManagerLabel("Label1", "Task 16 is reserved for macro batchs", this);
    top->addWidget(Label1);
    top->addStretch();
    LabelPrioTask = ManagerLabel("LabelPrioTask", "", this);
    LabelPrioTask->setMinimumWidth(metrics.horizontalAdvance("Task manager priority: ") + priorityWidth);
    top->addWidget(LabelPrioTask);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    v->addLayout(grid);
    const char* headings[] = {"Task", "Status", "", "Function", "", "", "Done",
                              "Remains", "Estimated", "", "", "", "Priority"};
    for (int c = 0; c < 13; ++c)
        grid->addWidget(ManagerLabel(QString("Heading%1").arg(c), headings[c], this), 0, c);

    for (int r = 0; r < kRows; ++r) {
        const QString n = QString::number(r + 1);
        Row& row = rows_[static_cast<std::size_t>(r)];
        row.Task = ManagerLabel("Task" + n, QString::asprintf("%2.2d", r + 1), this);
        row.Status = ManagerLabel("Status" + n, "", this);
        row.N = ManagerLabel("N" + n, "", this);
        row.Name = new DescriptionLabel(this);
        row.Name->setObjectName("Name" + n);
        SetTextColour(row.Name, Qt::white);
        row.Param = ManagerButton("Param" + n, "Infos", this);
        row.Pourcent = ManagerLabel("Pourcent" + n, "", this);
        row.Done = ManagerLabel("Done" + n, "", this);
        row.Remaining = ManagerLabel("Remaining" + n, "", this);
        row.Estimated = ManagerLabel("Estimated" + n, "", this);
        row.Suspend = ManagerButton("Suspend" + n, "Suspend", this);
        row.Resume = ManagerButton("Resume" + n, "Resume", this);
        row.Abort = ManagerButton("Abort" + n, "Abort", this);
        row.Priority = ManagerLabel("Priority" + n, "", this);
        row.Prip = ManagerButton("Prip" + n, "+", this);
        row.Prim = ManagerButton("Prim" + n, "-", this);
        // Every column as wide as the longest text the session writes in it, from the
        // start: a running task then never widens the rows past the window.
        row.Status->setMinimumWidth(metrics.horizontalAdvance(kRowFailed) + 4);
        row.N->setMinimumWidth(metrics.horizontalAdvance("0000") + 2);
        row.Pourcent->setMinimumWidth(std::max(metrics.horizontalAdvance("100 %"),
                                               metrics.horizontalAdvance(kRowCreatingFile)) + 2);
        for (QLabel* time : {row.Done, row.Remaining, row.Estimated})
            time->setMinimumWidth(metrics.horizontalAdvance("00:00:00") + 2);
        row.Priority->setMinimumWidth(priorityWidth);
        for (QPushButton* b : {row.Param, row.Suspend, row.Resume, row.Abort}) tight(b);
        QWidget* cells[] = {row.Task,      row.Status,   row.N,        row.Name,
                            row.Param,     row.Pourcent, row.Done,     row.Remaining,
                            row.Estimated, row.Suspend,  row.Resume,   row.Abort,
                            row.Priority,  row.Prip,     row.Prim};
        for (int c = 0; c < 15; ++c) grid->addWidget(cells[c], r + 1, c);
        row.Prip->setFixedSize(rowHeight + 4, rowHeight);
        row.Prim->setFixedSize(rowHeight + 4, rowHeight);

        const int slot = r;
        connect(row.Suspend, &QPushButton::clicked, this, [slot] { RequestSuspend(slot); });
        connect(row.Resume, &QPushButton::clicked, this, [slot] { RequestResume(slot); });
        connect(row.Abort, &QPushButton::clicked, this, [slot] { RequestAbort(slot); });
        connect(row.Prip, &QPushButton::clicked, this, [slot] { ChangeTaskPriority(slot, 1); });
        connect(row.Prim, &QPushButton::clicked, this, [slot] { ChangeTaskPriority(slot, -1); });
        connect(row.Param, &QPushButton::clicked, this, [this, slot] {
            if (onShowTaskInfo)
                onShowTaskInfo(slot);
            else
                Ui().OneLineWarning("The task information window is not available yet");
        });
        // Until the nucleus paints it, a row is idle and offers nothing.
        for (QPushButton* b : {row.Param, row.Suspend, row.Resume, row.Abort, row.Prip, row.Prim})
            b->setEnabled(false);
    }

    auto* bottom = new QHBoxLayout;
    v->addLayout(bottom);
    auto* left = new QVBoxLayout;
    bottom->addLayout(left);
    LabelHistory = ManagerLabel("LabelHistory", "", this);
    left->addWidget(LabelHistory);
    LabelQNB = ManagerLabel("LabelQNB", "  QNwT1 in global QNB batch mode !  ", this);
    left->addWidget(LabelQNB);
    LabelQNB2 = ManagerLabel("LabelQNB2", "", this);
    left->addWidget(LabelQNB2);
    MemoQNB = new QPlainTextEdit(this);
    MemoQNB->setObjectName("MemoQNB");
    MemoQNB->setReadOnly(true);
    MemoQNB->setPlainText("To abort execution, click on the \nbutton below : global QNB batch \n"
                          "will be aborted IMMEDIATELY...\nafter confirmation.");
    MemoQNB->setMaximumHeight(70);
    bottom->addWidget(MemoQNB);
    BitBtnStopQNB = ManagerButton("BitBtnStopQNB", "Click here to abort QNB execution", this);
    bottom->addWidget(BitBtnStopQNB);
    bottom->addStretch();
    auto* foot = new QHBoxLayout(buttonBar_);
    foot->setContentsMargins(6, 2, 6, 2);
    foot->addStretch();
    Button1 = ManagerButton("Button1", "Bring general menu to front", buttonBar_);
    tight(Button1);
    foot->addWidget(Button1);
    ButtonTaskHide = ManagerButton("ButtonTaskHide", "Hide task manager window", buttonBar_);
    tight(ButtonTaskHide);
    ButtonTaskHide->setToolTip("See the task manager screen");
    foot->addWidget(ButtonTaskHide);

    // Only a global batch shows these (see showEvent); until then they take no room.
    for (QWidget* w : std::initializer_list<QWidget*>{LabelQNB, LabelQNB2, MemoQNB, BitBtnStopQNB})
        w->setVisible(false);

    connect(Button1, &QPushButton::clicked, this, [this] {
        if (onBringMainToFront) onBringMainToFront();
    });
    connect(ButtonTaskHide, &QPushButton::clicked, this, &TTaskManager::ButtonTaskHideClick);
    connect(BitBtnStopQNB, &QPushButton::clicked, this, &TTaskManager::BitBtnStopQNBClick);
    // As large as its rows need where the screen allows (the workbench brings a window
    // larger than the screen inside it, and the area then scrolls).
    resize(QSize(782, 382).expandedTo(content->minimumSizeHint() +
                                      QSize(0, buttonBar_->sizeHint().height())));
}

int TTaskManager::WidthForWholeRows() const {
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // At a fractional scale the window may come back from the screen's pixels a pixel
    // narrower than asked for: two more keep the rows whole.
    const qreal ratio = devicePixelRatioF();
    const int slack = std::abs(ratio - std::round(ratio)) > 0.01 ? 2 : 0;
    return std::max(rowsArea_->minimumSizeHint().width() + scrollBar + slack,
                    buttonBar_->minimumSizeHint().width());
}

void TTaskManager::PaintRow(int slot, const TaskRowDisplay& d) {
    if (slot < 0 || slot >= kRows) return;
    Row& row = rows_[static_cast<std::size_t>(slot)];
    row.Status->setText(QString::fromStdString(d.status));
    SetTextColour(row.Status, ToQColor(d.statusColour));
    row.N->setText(QString::fromStdString(d.number));
    row.Name->setText(QString::fromStdString(d.name));
    row.Name->setToolTip(row.Name->text());
    row.Pourcent->setText(QString::fromStdString(d.percent));
    row.Done->setText(QString::fromStdString(d.done));
    row.Remaining->setText(QString::fromStdString(d.remaining));
    row.Estimated->setText(QString::fromStdString(d.estimated));
    row.Priority->setText(QString::fromStdString(d.priority));
    SetTextColour(row.Priority, ToQColor(d.priorityColour));
    row.Param->setEnabled(d.infosEnabled);
    row.Suspend->setEnabled(d.suspendEnabled);
    row.Resume->setEnabled(d.resumeEnabled);
    row.Abort->setEnabled(d.abortEnabled);
    row.Prip->setEnabled(d.priorityButtonsEnabled);
    row.Prim->setEnabled(d.priorityButtonsEnabled);
}

void TTaskManager::ButtonTaskHideClick() {
    if (onHidden) onHidden();
    hide();
}

void TTaskManager::BitBtnStopQNBClick() {
    bool stop = false;
    if (confirmGlobalStop) {
        stop = confirmGlobalStop();
    } else {
        QMessageBox box(QMessageBox::Warning, "QNw abort", "Abort the global QNB batch ?",
                        QMessageBox::NoButton, this);
        QPushButton* yes = box.addButton("&Abort QNB", QMessageBox::AcceptRole);
        box.addButton("Do&n't abort", QMessageBox::RejectRole);
        box.exec();
        stop = box.clickedButton() == yes;
    }
    if (!stop) return;
    TaskWide().ErrorTask = kBatchSlot;
    // The batch runner stops at this marker; it is written anew and left for it.
    (void)WriteGlobalBatchMarker();
    if (endProgram) endProgram();
}

void TTaskManager::closeEvent(QCloseEvent* e) {
    // The window lives as long as the program: it can be hidden, never closed.
    e->ignore();
}

void TTaskManager::showEvent(QShowEvent* e) {
    const bool batch = IsCommandLineBatch();
    LabelQNB->setVisible(batch);
    LabelQNB2->setVisible(batch);
    BitBtnStopQNB->setVisible(batch);
    MemoQNB->setVisible(batch);
    QWidget::showEvent(e);
}

}  // namespace qnw
