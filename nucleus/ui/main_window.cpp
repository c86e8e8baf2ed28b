#include "nucleus/ui/main_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

#include "common/help_pages.h"
#include "common/parameter_set.h"
#include "common/user_interface.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/macro_replay.h"
#include "nucleus/menu_table.h"
#include "nucleus/task_log.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_table.h"
#include "nucleus/ui/shared_file_dialogs.h"

namespace qnw {
namespace {

void NotAvailable(const char* what) {
    Ui().OneLineWarning(std::string(what) + " is not available yet in this version of QNwT1");
}

// A menu list asks for room for every line whole: its longest line with the vertical
// scroll bar beside it (a window made shorter still shows whole lines), and all its lines.
// The tab control asks for the largest of its lists, so that no tab's lines are cut.
class MenuList : public QListWidget {
public:
    using QListWidget::QListWidget;
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        int height = frame;
        for (int row = 0; row < count(); ++row) height += sizeHintForRow(row);
        return {sizeHintForColumn(0) + frame + scrollBar, height};
    }
};

// The tab control asks for the room of its whole row of tabs too: no tab is reached
// through arrows where the window is wide enough.
class MenuTabs : public QTabWidget {
public:
    using QTabWidget::QTabWidget;
    QSize sizeHint() const override {
        const QSize hint = QTabWidget::sizeHint();
        const int frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        return {std::max(hint.width(), tabBar()->sizeHint().width() + frame), hint.height()};
    }
};

// The run log asks for a few lines only: the room left beside the menu is its own.
class RunLog : public QTextEdit {
public:
    using QTextEdit::QTextEdit;
    QSize sizeHint() const override {
        return {QTextEdit::sizeHint().width(), fontMetrics().lineSpacing() * 5 + 2 * frameWidth()};
    }
};

}  // namespace

QString InitialRunLogText() {
    return "This log book is presently empty because you just begin this session.\n"
           "\n"
           "The complete history of all the sessions of this parameter file\n"
           "is kept in the QNL logbook file beside it:\n"
           "click on \"Show the QNL logbook\" to read it.";
}

TBase::TBase(QWidget* parent) : QWidget(parent) {
    setObjectName("Base");
    setWindowTitle("QNwT1 []");
    auto* v = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    v->addLayout(top);
    auto* name = new QLabel("DADEVu", this);
    QFont f = name->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    name->setFont(f);
    top->addWidget(name);
    LabelVersion = new QLabel(kProgramVersion, this);
    LabelVersion->setObjectName("LabelVersion");
    top->addWidget(LabelVersion);
    top->addStretch();
    Ecran = new QLabel(this);
    Ecran->setObjectName("Ecran");
    top->addWidget(Ecran);
    top->addStretch();
    LabelNbTasks = new QLabel("0", this);
    LabelNbTasks->setObjectName("LabelNbTasks");
    top->addWidget(LabelNbTasks);
    top->addWidget(new QLabel("task(s) running", this));

    // The menu and the buttons get the height they ask for (every line of the longest
    // menu), the run log the rest.
    auto* middle = new QHBoxLayout;
    v->addLayout(middle, 0);
    PageControl1 = new MenuTabs(this);
    PageControl1->setObjectName("PageControl1");
    middle->addWidget(PageControl1, 3);
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    for (int tab = 0; tab < kMenuTabCount; ++tab) {
        auto* list = new MenuList(PageControl1);
        list->setObjectName(QString("ListBoxMenu%1").arg(tab));
        list->setFont(mono);
        for (const MenuLine& line : MenuTabLines(tab))
            list->addItem(QString::fromStdString(line.Text()));
        // Every list's double click acts as Execute (IPCS shares the Profiles handler).
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { ButtonExecClick(); });
        ListBoxMenu[static_cast<std::size_t>(tab)] = list;
        PageControl1->addTab(list, QString::fromStdString(MenuTabCaption(tab)));
    }

    // One column of buttons beside the menu: the window's width holds the menu's tabs and
    // its longest line whole also on a narrow (scaled) screen. A short screen gets tighter
    // margins and a shorter least log.
    const QScreen* shown = screen();
    const bool shortScreen = shown && shown->availableGeometry().height() < kShortScreenHeight;
    auto* buttons = new QGridLayout;
    middle->addLayout(buttons, 1);
    ButtonExec = MakeButton("ButtonExec", "E&xecute a function", this);
    ButtonExec->setDefault(true);
    ButtonQuit = MakeButton("ButtonQuit", "&Quit the program", this);
    ButtonMacro = MakeButton("ButtonMacro", "Exec an QNM &macro file", this);
    ButtonEditMacro = MakeButton("ButtonEditMacro", "&Edit an QNM macro file", this);
    ButtonHelp = MakeButton("ButtonHelp", "&Help", this);
    ButtonError = MakeButton("ButtonError", "&Continue after error", this);
    ButtonDisplay = MakeButton("ButtonDisplay", "&Display graphic control", this);
    ButtonLogbook = MakeButton("ButtonLogbook", "&Show the QNL logbook", this);
    ButtonTaskFront = MakeButton("ButtonTaskFront", "Bring task manager to front", this);
    ButtonTaskHide = MakeButton("ButtonTaskHide", "Hide task manager window", this);
    int placed = 0;
    for (QPushButton* b : {ButtonExec, ButtonQuit, ButtonMacro, ButtonEditMacro, ButtonHelp,
                           ButtonError, ButtonDisplay, ButtonLogbook, ButtonTaskFront,
                           ButtonTaskHide})
        buttons->addWidget(b, placed++, 0);
    buttons->setRowStretch(placed, 1);
    ButtonError->hide();

    RichEditRunLog = new RunLog(this);
    RichEditRunLog->setObjectName("RichEditRunLog");
    RichEditRunLog->setReadOnly(true);
    RichEditRunLog->setFont(mono);
    RichEditRunLog->setPlainText(InitialRunLogText());
    v->addWidget(RichEditRunLog, 1);
    if (shortScreen) {
        RichEditRunLog->setMinimumHeight(RichEditRunLog->fontMetrics().lineSpacing() * 3);
        v->setContentsMargins(6, 6, 6, 6);
        v->setSpacing(4);
    }
    CheckBoxScroll = new QCheckBox("Suspend log book update for manual scrolling", this);
    CheckBoxScroll->setObjectName("CheckBoxScroll");
    v->addWidget(CheckBoxScroll);

    connect(ButtonExec, &QPushButton::clicked, this, &TBase::ButtonExecClick);
    connect(ButtonQuit, &QPushButton::clicked, this, [this] { if (onQuit) onQuit(); });
    connect(ButtonError, &QPushButton::clicked, this, &TBase::ButtonErrorClick);
    connect(ButtonHelp, &QPushButton::clicked, this, &TBase::ButtonHelpClick);
    connect(ButtonMacro, &QPushButton::clicked, this, &TBase::ButtonMacroClick);
    connect(ButtonEditMacro, &QPushButton::clicked, this, [this] {
        if (onEditMacro) onEditMacro(); else NotAvailable("The macro editor");
    });
    connect(ButtonLogbook, &QPushButton::clicked, this, [this] {
        if (onShowLogbook) onShowLogbook(); else NotAvailable("The log book viewer");
    });
    connect(ButtonDisplay, &QPushButton::clicked, this, [this] {
        if (onShowDisplay) onShowDisplay(); else NotAvailable("The graphic control window");
    });
    connect(ButtonTaskFront, &QPushButton::clicked, this, &TBase::ButtonTaskFrontClick);
    connect(ButtonTaskHide, &QPushButton::clicked, this, &TBase::ButtonTaskHideClick);
    connect(CheckBoxScroll, &QCheckBox::toggled, this, [](bool ticked) {
        if (!ticked) SetRunLogChanged(1);
    });
    resize(980, 600);
}

void TBase::ButtonExecClick() {
    const int tab = PageControl1->currentIndex();
    QListWidget* list = ListBoxMenu[static_cast<std::size_t>(tab)];
    const auto selected = list->selectedItems();
    TaskWide().MenuTab = tab;
    TaskWide().MenuItem = selected.isEmpty() ? -1 : list->row(selected.first());
    for (QListWidget* l : ListBoxMenu) l->clearSelection();
    if (OpenFunctionDialog() == 1) return;
    if (onArrangeWindows) onArrangeWindows();
    if (TaskWide().StoreInMacro.load() == 0) {
        StartTask(TaskWide().CommandBuffer());
    } else {
        if (onRecordMacro) onRecordMacro(); else NotAvailable("Macro recording");
        TaskWide().StoreInMacro = 0;
    }
}

void TBase::ButtonErrorClick() {
    if (onHideRuntimeError) onHideRuntimeError();
    SetRuntimeErrorMode(false);
    ContinueAfterError();
}

void TBase::ButtonHelpClick() {
    TaskWide().MenuTab = PageControl1->currentIndex();
    OpenHelpPage(PageControl1->currentIndex() + 1, 0);
}

void TBase::ButtonMacroClick() {
    // Refused before any file is asked for while the batch slot is in use.
    if (!CheckMacroSlotFree()) return;
    const std::optional<std::string> path =
        RunSharedFileDialog(SharedFileDialog::OpenDialogMacro, this);
    if (!path) return;
    if (onArrangeWindows) onArrangeWindows();
    StartMacroReplay(*path);
}

void TBase::ButtonTaskFrontClick() {
    if (onShowTaskManager) onShowTaskManager();
    ButtonTaskHide->show();
    ButtonTaskFront->setText("Bring task manager to front");
}

void TBase::ButtonTaskHideClick() {
    if (onHideTaskManager) onHideTaskManager();
    TaskManagerHidden();
}

void TBase::TaskManagerHidden() {
    ButtonTaskHide->hide();
    ButtonTaskFront->setText("Show task manager window");
}

void TBase::SetRunningCount(int count) { LabelNbTasks->setText(QString::number(count)); }

void TBase::ReloadRunLog(const QString& content) {
    RichEditRunLog->setPlainText(content);
    QScrollBar* bar = RichEditRunLog->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TBase::SetRuntimeErrorMode(bool waiting) {
    for (QPushButton* b : {ButtonExec, ButtonQuit, ButtonMacro, ButtonEditMacro, ButtonHelp,
                           ButtonDisplay, ButtonLogbook})
        b->setVisible(!waiting);
    ButtonError->setVisible(waiting);
}

void TBase::closeEvent(QCloseEvent* e) {
    // Closing the window is Quit; the quit path ends the program itself.
    e->ignore();
    if (onQuit) onQuit();
}

}  // namespace qnw
