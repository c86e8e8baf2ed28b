/*
 * Takes the user from a QNT log to a channel file ready for integration. In TFctQNA1 the steps
 * come in order: choose a log, scan it, look at the pages or edit the grid, compute; buttons and
 * prompts appear as each step is reached. The table lives in QnaTableModel, and the grid is
 * redrawn from it after a change. The two small dialogs run modally through Ask and leave their
 * result in public members, valid when Cancelled is false. ShowForMenu ends it all by turning
 * returned_ into DialogResult and releasing the model.
 */
#include "instruments/ui/qna_table_dialogs.h"

#include <cstdio>

#include <QButtonGroup>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/parameter_set.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/task_table.h"
#include "nucleus/ui/shared_file_dialogs.h"

namespace qnw {
namespace {

// The pages are text files as the acquisition system wrote them, line ends of either kind.
QString PageText(const std::string& text) {
    // Latin-1 maps each byte to one character, so no byte can fail to decode, and the explicit
    // length keeps the text whole even past a zero byte.
    QString page = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // CR LF becomes a plain LF: "a\r\nb" gives two lines. The CR is dropped wherever it stands, so
    // the LF alone marks a line end.
    page.remove(QLatin1Char('\r'));
    return page;
}

// The caller owns the page through its parent. Text is replaced by code with setPlainText, which
// read-only mode does not prevent.
QPlainTextEdit* MakePage(const char* name, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    // Without wrapping, a long log line stays one line and its columns stay under those of its
    // neighbours.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font("Monospace");
    // The hint lets Qt pick another typewriter-like font where no family named Monospace is
    // installed.
    font.setStyleHint(QFont::TypeWriter);
    edit->setFont(font);
    return edit;
}

QWidget* MakeTab(const char* name, QWidget* parent) {
    auto* tab = new QWidget(parent);
    tab->setObjectName(name);
    return tab;
}

// A refusal carries its message as three lines, and they go to the error box in that order.
void ShowRefusal(const DialogRefusal& r) { ShowGeneralError(r.line1, r.line2, r.line3); }

}  // namespace

// ---- TFctQNA3 ----

TFctQNA3::TFctQNA3(QWidget* parent) : QDialog(parent) {
    setObjectName("TFctQNA3");
    setWindowTitle("E01 QNw ");
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    Label1 = MakeLabel("Label1", "Cycle #", this);
    EditCycle = MakeEdit("EditCycle", this);
    EditCycle->setMaximumWidth(60);
    // Only the arrows of the spin box show: the edit beside it holds the text, "??" included.
    UpDown1 = new QSpinBox(this);
    // The arrows carry no text of their own to the result: OkClick reads EditCycle.
    UpDown1->setObjectName("UpDown1");
    UpDown1->setFixedWidth(18);
    UpDown1->setButtonSymbols(QSpinBox::UpDownArrows);
    row->addWidget(Label1);
    row->addWidget(EditCycle);
    row->addWidget(UpDown1);
    row->addStretch();
    top->addLayout(row);
    auto* group = new QButtonGroup(this);
    RadioButtonSelect = MakeRadio("RadioButtonSelect", "Select", group, this);
    RadioButtonUnselect = MakeRadio("RadioButtonUnselect", "Unselect", group, this);
    // Unselect is the choice at the first showing. Ask does not touch the radio buttons, so a
    // later showing starts from the last choice made.
    RadioButtonUnselect->setChecked(true);
    top->addWidget(RadioButtonSelect);
    top->addWidget(RadioButtonUnselect);
    auto* buttons = new QHBoxLayout;
    BitBtnOK = MakeButton("BitBtnOK", "&OK", this);
    BitBtnNo = MakeButton("BitBtnNo", "&No", this);
    BitBtnOK->setDefault(true);
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnNo);
    top->addLayout(buttons);
    connect(UpDown1, &QSpinBox::valueChanged, this,
            [this](int value) { EditCycle->setText(QString::number(value)); });
    connect(BitBtnOK, &QPushButton::clicked, this, &TFctQNA3::OkClick);
    connect(BitBtnNo, &QPushButton::clicked, this, &QDialog::reject);
}

// Runs the dialog and returns when it closes. The caller must look at Cancelled first, since Cycle
// and Mode keep their former values after a cancelled showing.
void TFctQNA3::Ask(int cycles) {
    cycles_ = cycles;
    // Set before exec so that No, Escape and the window frame need no code of their own: OkClick
    // alone clears it.
    Cancelled = true;
    // setRange may clamp the old value and setValue may change it; with signals blocked neither
    // writes into the edit on the way.
    UpDown1->blockSignals(true);
    // The range needs at least one value, so 0 cycles still gives 1 to 1. The unclamped count
    // stays in cycles_ for the check at OK.
    UpDown1->setRange(1, std::max(1, cycles));
    UpDown1->setValue(1);
    UpDown1->blockSignals(false);
    // Written explicitly because the spin box is silent here, and the edit may still hold text
    // from the showing before.
    EditCycle->setText("1");
    exec();
}

void TFctQNA3::OkClick() {
    // The typed text is checked against the number of cycles given to Ask; an empty result means
    // that it names no usable cycle.
    const std::optional<int> cycle = ReadCycleChoice(EditCycle->text().toStdString(), cycles_);
    if (!cycle) {
        EditCycle->setText("??");
        return;
    }
    Cycle = *cycle;
    // The sign is what SetCycle receives later: 1 selects the whole cycle, -1 unselects it.
    Mode = RadioButtonSelect->isChecked() ? 1 : -1;
    Cancelled = false;
    accept();
}

// ---- TFctQNA4 ----

TFctQNA4::TFctQNA4(QWidget* parent) : QDialog(parent) {
    setObjectName("TFctQNA4");
    setWindowTitle("E01 QNw");
    setModal(true);
    auto* top = new QVBoxLayout(this);
    // Left empty here, since the text names the clicked box and Ask writes it at each showing.
    Label1 = MakeLabel("Label1", "", this);
    top->addWidget(Label1);
    auto* group = new QButtonGroup(this);
    RadioButtonUnselect = MakeRadio("RadioButtonUnselect", "Un-select", group, this);
    RadioButtonSelect = MakeRadio("RadioButtonSelect", "Select", group, this);
    RadioButtonReplace = MakeRadio("RadioButtonReplace", "Replace by another channel", group, this);
    for (QRadioButton* r : {RadioButtonUnselect, RadioButtonSelect, RadioButtonReplace})
        top->addWidget(r);
    auto* replacing = new QHBoxLayout;
    LabelChannel = MakeLabel("LabelChannel", "chnl", this);
    EditChannel = MakeEdit("EditChannel", this);
    LabelCycle = MakeLabel("LabelCycle", "cycle", this);
    EditCycle = MakeEdit("EditCycle", this);
    EditChannel->setMaximumWidth(60);
    EditCycle->setMaximumWidth(60);
    replacing->addWidget(LabelChannel);
    replacing->addWidget(EditChannel);
    replacing->addWidget(LabelCycle);
    replacing->addWidget(EditCycle);
    replacing->addStretch();
    top->addLayout(replacing);
    auto* buttons = new QHBoxLayout;
    BitBtn1 = MakeButton("BitBtn1", "&Do it", this);
    BitBtn2 = MakeButton("BitBtn2", "&Cancel", this);
    BitBtn1->setDefault(true);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    top->addLayout(buttons);
    // toggled fires both when Replace is checked and when another choice unchecks it, so this one
    // connection shows and hides the replacement fields.
    connect(RadioButtonReplace, &QRadioButton::toggled, this, &TFctQNA4::ShowReplacement);
    connect(BitBtn1, &QPushButton::clicked, this, &TFctQNA4::DoItClick);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFctQNA4::ShowReplacement(bool shown) {
    // The casts give the list one element type, without which the braces could not be deduced.
    for (QWidget* w : {static_cast<QWidget*>(LabelChannel), static_cast<QWidget*>(EditChannel),
                       static_cast<QWidget*>(LabelCycle), static_cast<QWidget*>(EditCycle)})
        w->setVisible(shown);
}

// Shows the operations for one box of the table. The model is held by pointer and changed from
// DoItClick while the dialog is open, so it must live until exec returns; the caller then has just
// the grid to redraw.
void TFctQNA4::Ask(QnaTableModel& model, int cycle, int channel) {
    model_ = &model;
    CycleClicked = cycle;
    ChannelClicked = channel;
    Cancelled = true;
    // Cleared so that a replacement from an earlier showing cannot make the caller redraw its row
    // again.
    ReplacingCycle.reset();
    Label1->setText(QString::asprintf("Operation for channel #%d at cycle #%d", channel, cycle));
    // The replacing channel starts as the clicked one and the cycle starts empty. A click on cycle
    // 3, channel 5 offers channel 5, and the user adds the cycle to take it from.
    EditChannel->setText(QString::number(channel));
    EditCycle->clear();
    // The present state of the box decides which operation is proposed.
    switch (DefaultBoxOperation(model.Table().At(cycle, channel))) {
        case BoxOperation::kSelect: RadioButtonSelect->setChecked(true); break;
        case BoxOperation::kUnselect: RadioButtonUnselect->setChecked(true); break;
        case BoxOperation::kReplace: RadioButtonReplace->setChecked(true); break;
    }
    // Needed besides the toggled connection: if Replace was unchecked before and stays so, no
    // signal comes, and at the first showing the fields would still be visible.
    ShowReplacement(RadioButtonReplace->isChecked());
    exec();
}

// Gathers the choice and lets the model apply it at once. A refusal is shown and the dialog stays
// open with the typed text, so the user can correct it.
void TFctQNA4::DoItClick() {
    BoxOperationFields fields;
    // Unselect is what remains when neither of the other two is checked.
    fields.operation = RadioButtonReplace->isChecked()  ? BoxOperation::kReplace
                       : RadioButtonSelect->isChecked() ? BoxOperation::kSelect
                                                        : BoxOperation::kUnselect;
    // Both texts are passed whatever the operation, and their reading is left to the model.
    fields.editChannel = EditChannel->text().toStdString();
    fields.editCycle = EditCycle->text().toStdString();
    const DialogOutcome<BoxChange> outcome =
        model_->OperateOnBox(CycleClicked, ChannelClicked, fields);
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) {
        ShowRefusal(*refusal);
        return;
    }
    // Stored before accept, as CellClicked reads it when exec returns.
    ReplacingCycle = std::get<BoxChange>(outcome).replacingCycle;
    Cancelled = false;
    accept();
}

// ---- TFctQNA1 ----

TFctQNA1::TFctQNA1(QWidget* parent)
    : TFunctionDialog("E01 QNw integration of QNA files", "Integration of QNA photon counting files",
                      "E01", 5, 1, parent) {
    setObjectName("TFctQNA1");
    // This window has its own buttons: Compute and Return stand for Execute and Abort.
    for (QPushButton* b : {ButtonExec, ButtonAbort, ButtonStore}) {
        // The default role is taken from these three so that BitBtnReturn can hold it below.
        b->setDefault(false);
        b->setAutoDefault(false);
        b->hide();
    }
    // The window's own content is built in this single widget and enters the base dialog as one
    // row at the end.
    auto* body = new QWidget(this);
    auto* top = new QVBoxLayout(body);
    top->setContentsMargins(0, 0, 0, 0);

    auto* fileRow = new QHBoxLayout;
    Efi = MakeEdit("Efi", body);
    ShowAsDisplay(Efi);
    Efi->setMinimumWidth(360);
    ButtonFileIn = MakeButton("ButtonFileIn", "Choose  f&ile", body);
    fileRow->addWidget(new QLabel("Input reference QNT file", body));
    fileRow->addWidget(Efi, 1);
    fileRow->addWidget(ButtonFileIn);
    top->addLayout(fileRow);

    auto* counts = new QHBoxLayout;
    LabelCan = MakeLabel("LabelCan", "", body);
    LabelComplet = MakeLabel("LabelComplet", "", body);
    LabelWait = MakeLabel("LabelWait", "", body);
    counts->addWidget(LabelCan);
    counts->addWidget(LabelComplet);
    counts->addStretch();
    counts->addWidget(LabelWait);
    top->addLayout(counts);
    // This red line tells the user the next step; LoadDefaults, ChooseFileClick, ScanClick and
    // ChooseClick each rewrite it.
    LabelDoIt = MakeLabel("LabelDoIt", "", body);
    LabelDoIt->setStyleSheet("color: red;");
    top->addWidget(LabelDoIt);

    auto* actions = new QHBoxLayout;
    BitBtnScan = MakeButton("BitBtnScan", "&Scan log file", body);
    BitBtnChoose = MakeButton("BitBtnChoose", "Ch&oose cycles/channels to integrate", body);
    BitBtnContinue = MakeButton("BitBtnContinue", "&Compute QN3", body);
    BitBtnReturn = MakeButton("BitBtnReturn", "&Return", body);
    // Enter leads to Return, which leaves without computing, rather than to a step that does work.
    BitBtnReturn->setDefault(true);
    for (QPushButton* b : {BitBtnScan, BitBtnChoose, BitBtnContinue, BitBtnReturn})
        actions->addWidget(b);
    top->addLayout(actions);

    LabelOverview = MakeLabel("LabelOverview", "QNT file overview", body);
    top->addWidget(LabelOverview);
    PageControlOverview = new QTabWidget(body);
    PageControlOverview->setObjectName("PageControlOverview");
    PageControlOverview->setMinimumSize(780, 320);
    // Builds one text page. The edit is taken by reference to a pointer, so the call fills the
    // matching member as well as returning the tab.
    const auto addPage = [this](const char* tabName, const char* caption, QPlainTextEdit*& edit,
                                const char* editName) {
        QWidget* tab = MakeTab(tabName, PageControlOverview);
        auto* layout = new QVBoxLayout(tab);
        edit = MakePage(editName, tab);
        layout->addWidget(edit);
        PageControlOverview->addTab(tab, caption);
        return tab;
    };
    TabInfo = addPage("TabInfo", "Obervation information", RichEdit1, "RichEdit1");
    TabObserver = addPage("TabObserver", "Observer comments", RichEdit3, "RichEdit3");
    TabAcq = addPage("TabAcq", "System messages", RichEdit2, "RichEdit2");
    TabFullQNT = addPage("TabFullQNT", "Full QNT log file", RichEditQNT, "RichEditQNT");
    TabManquants = addPage("TabManquants", "Anomalies", RichEdit4, "RichEdit4");
    // The cast holds because addPage gave this tab a QVBoxLayout. Position 0 puts the sentence
    // above the list of files already in the layout.
    static_cast<QVBoxLayout*>(TabManquants->layout())
        ->insertWidget(0, new QLabel("The following QNA files were mentionned in the QNT log file "
                                     "but, finally, are not present :",
                                     TabManquants));

    // Built by hand, since this page holds a grid and a button in place of a text edit.
    TabChannels = MakeTab("TabChannels", PageControlOverview);
    auto* channels = new QVBoxLayout(TabChannels);
    StringGridChannels = new QTableWidget(TabChannels);
    StringGridChannels->setObjectName("StringGridChannels");
    // With Qt's headers hidden, row 0 and column 0 of the grid serve as headers. Cell indices are
    // then the cycle and channel numbers themselves, with no offset to apply.
    StringGridChannels->horizontalHeader()->hide();
    StringGridChannels->verticalHeader()->hide();
    StringGridChannels->horizontalHeader()->setDefaultSectionSize(28);
    StringGridChannels->horizontalHeader()->setMinimumSectionSize(12);
    StringGridChannels->verticalHeader()->setMinimumSectionSize(12);
    StringGridChannels->verticalHeader()->setDefaultSectionSize(16);
    // Cells cannot be typed in. A change goes through a click and the model, and the grid shows
    // what the model then answers.
    StringGridChannels->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGridChannels->setSelectionMode(QAbstractItemView::NoSelection);
    channels->addWidget(StringGridChannels, 1);
    auto* below = new QHBoxLayout;
    ButtonSelectCycle = MakeButton("ButtonSelectCycle", "(un)select a cycle", TabChannels);
    below->addWidget(ButtonSelectCycle);
    below->addStretch();
    channels->addLayout(below);
    channels->addWidget(new QLabel("*  cycle with a missing file     (n)  unselected     "
                                   "R  replaced     +n  integrated n times",
                                   TabChannels));
    LabelTmp = MakeLabel("LabelTmp", "Temporarly channel file :", TabChannels);
    channels->addWidget(LabelTmp);
    // A lone '&' would make a shortcut of the next letter.
    PageControlOverview->addTab(TabChannels, "Channels && cycles observed");
    top->addWidget(PageControlOverview, 1);
    AddWidgetRow(body);

    // Both small dialogs are made once and reused, which is why their Ask methods reset state at
    // each showing. This window owns them as their parent.
    FctQNA3 = new TFctQNA3(this);
    FctQNA4 = new TFctQNA4(this);

    connect(ButtonFileIn, &QPushButton::clicked, this, &TFctQNA1::ChooseFileClick);
    connect(BitBtnScan, &QPushButton::clicked, this, &TFctQNA1::ScanClick);
    connect(BitBtnChoose, &QPushButton::clicked, this, &TFctQNA1::ChooseClick);
    connect(BitBtnContinue, &QPushButton::clicked, this, &TFctQNA1::ComputeClick);
    // Return shares the overridden reject, so it leaves the same state as a close by Escape.
    connect(BitBtnReturn, &QPushButton::clicked, this, &TFctQNA1::reject);
    connect(ButtonSelectCycle, &QPushButton::clicked, this, &TFctQNA1::SelectCycleClick);
    connect(StringGridChannels, &QTableWidget::cellClicked, this, &TFctQNA1::CellClicked);
    connect(PageControlOverview, &QTabWidget::currentChanged, this, &TFctQNA1::PageChanged);
}

std::variant<DialogRefusal, std::string> TFctQNA1::ExecuteModel() {
    return DialogRefusal{};  // no Execute button: Compute and Return end this window
}

// Puts the window back to its first step: the old table is dropped, the later controls are hidden,
// the pages are emptied and just the file choice is offered.
void TFctQNA1::LoadDefaults() {
    model_.Release();
    qntPath_.clear();
    // The window counts as left without a result until ComputeClick says otherwise.
    returned_ = true;
    // ChooseFileClick hid this button in a former showing.
    ButtonFileIn->show();
    for (QWidget* w : {static_cast<QWidget*>(BitBtnContinue), static_cast<QWidget*>(PageControlOverview),
                       static_cast<QWidget*>(LabelOverview), static_cast<QWidget*>(LabelWait),
                       static_cast<QWidget*>(BitBtnScan), static_cast<QWidget*>(BitBtnChoose),
                       static_cast<QWidget*>(LabelCan), static_cast<QWidget*>(LabelComplet)})
        w->hide();
    LabelDoIt->setText("Please, choose input QNT file");
    Efi->clear();
    for (QPlainTextEdit* page : {RichEdit1, RichEdit2, RichEditQNT}) page->clear();
    RichEdit3->setPlainText(kObserverCommentsPlaceholder);
    RichEdit4->setPlainText(kAnomaliesPlaceholder);
    // clear empties the cells but keeps the dimensions, so the counts are set to zero separately.
    StringGridChannels->clear();
    StringGridChannels->setRowCount(0);
    StringGridChannels->setColumnCount(0);
    // A new channel file at each showing, never one a former run may still read.
    channelFile_ = CreateChannelFile(CurrentParameters().workingDirectory);
    LabelTmp->setText(QString::fromStdString("Temporarly channel file : " + channelFile_));
}

// Runs the window and settles its result. Every piece of state used after exec was set by
// ComputeClick or reject before the window closed.
void TFctQNA1::ShowForMenu(int) {
    exec();
    const bool computed = !returned_;
    // The log and channel file names are kept here for the step that follows, because the table
    // itself is released below.
    if (computed) LastQnaChoice() = QnaChoice{qntPath_, channelFile_};
    // The channel file of a showing that chose nothing serves no run: it goes.
    if (!computed && !channelFile_.empty()) std::remove(channelFile_.c_str());
    model_.Release();
    StringGridChannels->clear();
    TaskWide().DialogResult = computed ? 0 : 1;
}

// The flag and the result are set before QDialog::reject ends exec, so ShowForMenu finds them
// ready.
void TFctQNA1::reject() {
    returned_ = true;
    TaskWide().DialogResult = 1;
    QDialog::reject();
}

void TFctQNA1::ChooseFileClick() {
    const std::optional<std::string> chosen =
        RunSharedFileDialog(SharedFileDialog::OpenDialogQNT, this);
    // Cancelling the file dialog leaves the window at the same step.
    if (!chosen) return;
    qntPath_ = *chosen;
    // The edit shows the ShownPath form, while qntPath_ keeps the chosen name for reading and
    // scanning.
    Efi->setText(QString::fromStdString(ShownPath(qntPath_)));
    BitBtnScan->show();
    LabelDoIt->setText("Please, press the 'Scan logfile' button");
    // One log is taken per showing; LoadDefaults brings the button back.
    ButtonFileIn->hide();
    QFile log(QString::fromStdString(qntPath_));
    // The raw log is loaded ahead of the scan, though its page stays hidden until the scan
    // succeeds. A file that cannot be opened gives an empty page here.
    RichEditQNT->setPlainText(log.open(QIODevice::ReadOnly)
                                  ? PageText(log.readAll().toStdString())
                                  : QString());
}

// Scans the chosen log, then fills the counts, the pages and the grid. Any message from the model
// stops before that, with the Scan button still there for another try.
void TFctQNA1::ScanClick() {
    LabelWait->setText("Wait : scanning...");
    LabelWait->show();
    // The scan blocks the event loop, so the wait text has to be painted now; a queued update
    // would appear after the work is over.
    repaint();
    const std::vector<GeneralErrorLines> messages = model_.Scan(qntPath_, [this] {
        LabelWait->setText("Wait : checking QNA files...");
        repaint();
    });
    for (const GeneralErrorLines& m : messages) ShowGeneralError(m.line1, m.line2, "");
    LabelWait->hide();
    if (!messages.empty()) return;

    LabelCan->setText(QString::asprintf("Nb of channels = %d", model_.Channels()));
    // This count is of complete cycles, whereas the grid takes its rows from Cycles, so the two
    // need not agree.
    LabelComplet->setText(QString::asprintf("Nb of cycles = %d", model_.CompleteCycles()));
    LabelCan->show();
    LabelComplet->show();
    const QnaScanPages& pages = model_.Pages();
    RichEdit1->setPlainText(PageText(pages.information));
    RichEdit2->setPlainText(PageText(pages.systemMessages));
    RichEdit3->setPlainText(PageText(pages.observerComments));
    RichEdit4->setPlainText(PageText(pages.anomalies));

    StringGridChannels->clear();
    // One column and one row are added for the headers: 12 channels and 30 cycles make a grid of
    // 13 columns by 31 rows.
    StringGridChannels->setColumnCount(model_.Channels() + 1);
    StringGridChannels->setRowCount(model_.Cycles() + 1);
    // The window's own background sets the header cells apart from the data cells.
    const QBrush fixed = palette().window();
    // The table takes ownership of an item at setItem and deletes the one it replaces.
    const auto fixedCell = [&](int row, int column, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setBackground(fixed);
        item->setTextAlignment(Qt::AlignCenter);
        StringGridChannels->setItem(row, column, item);
    };
    fixedCell(0, 0, "");
    for (int c = 1; c <= model_.Channels(); ++c) fixedCell(0, c, QString::number(c));
    // The dimensions must be set by now, for RedrawRow ignores a cycle outside the grid.
    for (int k = 1; k <= model_.Cycles(); ++k) RedrawRow(k);

    BitBtnScan->hide();
    PageControlOverview->show();
    LabelOverview->show();
    PageControlOverview->setCurrentWidget(TabObserver);
    LabelDoIt->setText(
        "Look to information folders, then press the 'Choose cycles/channels to integrate' button");
    // Shown explicitly, since PageChanged does not run if the observer page was already the
    // current one.
    BitBtnChoose->show();
    // The pages were hidden when the window took its size.
    const QSize wanted = sizeHint().expandedTo(size());
    // The window can grow here but not shrink: a hint of 820 by 700 against a size of 900 by 400
    // gives 900 by 700. FitWindowToScreen then has the last word.
    resize(wanted);
    FitWindowToScreen(this);
}

// Rebuilds the label and cells of one cycle from the model, so callers change the model first and
// redraw afterwards.
void TFctQNA1::RedrawRow(int cycle) {
    // Row 0 holds the channel numbers and is not a cycle. With 31 rows, cycles 1 to 30 pass.
    if (cycle < 1 || cycle >= StringGridChannels->rowCount()) return;
    auto* label = new QTableWidgetItem(QString::fromStdString(model_.RowLabel(cycle)));
    label->setBackground(palette().window());
    label->setTextAlignment(Qt::AlignCenter);
    StringGridChannels->setItem(cycle, 0, label);
    for (int c = 1; c <= model_.Channels(); ++c) {
        auto* item = new QTableWidgetItem(QString::fromStdString(model_.CellText(cycle, c)));
        item->setTextAlignment(Qt::AlignCenter);
        StringGridChannels->setItem(cycle, c, item);
    }
}

void TFctQNA1::ChooseClick() {
    BitBtnContinue->show();
    PageControlOverview->setCurrentWidget(TabChannels);
    LabelDoIt->setText("Edit eventually the array, then press the 'Compute QN3' button");
}

// A user who opens a page by its tab gets the same next button as one who follows the prompts. An
// index of -1 gives a null page, which matches neither tab.
void TFctQNA1::PageChanged(int index) {
    QWidget* page = PageControlOverview->widget(index);
    if (page == TabObserver) BitBtnChoose->show();
    if (page == TabChannels) BitBtnContinue->show();
}

void TFctQNA1::SelectCycleClick() {
    // Before a successful scan, or after the model is released, there is nothing to select.
    if (!model_.HasTable()) return;
    FctQNA3->Ask(model_.Cycles());
    if (FctQNA3->Cancelled) return;
    model_.SetCycle(FctQNA3->Cycle, FctQNA3->Mode);
    RedrawRow(FctQNA3->Cycle);
}

// Row and column are the cycle and channel. Clicks on the header cells, or beyond the model's
// table, do nothing.
void TFctQNA1::CellClicked(int row, int column) {
    if (!model_.HasTable() || row < 1 || column < 1 || row > model_.Cycles() ||
        column > model_.Channels())
        return;
    FctQNA4->Ask(model_, row, column);
    if (FctQNA4->Cancelled) return;
    RedrawRow(row);
    // A replacement can also change the box it draws from. If cycle 4 takes its data from cycle 9
    // and that box changed, rows 4 and 9 are both redrawn.
    if (FctQNA4->ReplacingCycle) RedrawRow(*FctQNA4->ReplacingCycle);
}

// On a refusal the window stays open with the table as edited, and returned_ is still true, so
// leaving then counts as Return.
void TFctQNA1::ComputeClick() {
    if (const MaybeRefusal refusal = model_.Compute(channelFile_)) {
        ShowRefusal(*refusal);
        return;
    }
    // accept does not pass through reject, so this value survives until ShowForMenu reads it and
    // keeps the channel file.
    returned_ = false;
    TaskWide().DialogResult = 0;
    accept();
}

}  // namespace qnw
