#include "nucleus/ui/main_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollBar>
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

    auto* middle = new QHBoxLayout;
    v->addLayout(middle, 1);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    middle->addWidget(PageControl1, 3);
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    for (int tab = 0; tab < kMenuTabCount; ++tab) {
        auto* list = new QListWidget(PageControl1);
        list->setObjectName(QString("ListBoxMenu%1").arg(tab));
        list->setFont(mono);
        for (const MenuLine& line : MenuTabLines(tab))
            list->addItem(QString::fromStdString(line.Text()));
        // Every list's double click acts as Execute (IPCS shares the Profiles handler).
        connect(list, &QListWidget::itemDoubleClicked, this, [this] { ButtonExecClick(); });
        ListBoxMenu[static_cast<std::size_t>(tab)] = list;
        PageControl1->addTab(list, QString::fromStdString(MenuTabCaption(tab)));
    }

    // On a short screen (a scaled one) the buttons go in three columns: with the task
    // manager above it, the window then keeps its lists, its log and every button whole.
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
    const int columns = shortScreen ? 3 : 1;
    int placed = 0;
    for (QPushButton* b : {ButtonExec, ButtonQuit, ButtonMacro, ButtonEditMacro, ButtonHelp,
                           ButtonError, ButtonDisplay, ButtonLogbook, ButtonTaskFront,
                           ButtonTaskHide}) {
        buttons->addWidget(b, placed / columns, placed % columns);
        ++placed;
    }
    buttons->setRowStretch((placed + columns - 1) / columns, 1);
    ButtonError->hide();

    RichEditRunLog = new QTextEdit(this);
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
