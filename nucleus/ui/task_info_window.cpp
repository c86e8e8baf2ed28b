/*
 * Shows the macro statement, the parameters and the log book of one task, and follows the book
 * while the task writes it. ShowTaskInfo() fills the views for a slot and then runs the dialog;
 * while it is visible, a timer compares the size of the book with the size at the last load and
 * reloads on a difference. The task buttons send requests for the shown slot, whereas saving and
 * printing use the text in the results view and not the file. All of this relies on ShownSlot, so
 * Fill() has to come before the showing.
 */
#include "nucleus/ui/task_info_window.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/file_replacement.h"
#include "common/text_utils.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/task_log.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_table.h"
#include "nucleus/ui/shared_file_dialogs.h"

namespace qnw {
namespace {

// Binary mode hands the bytes over without translating line ends. A file that cannot be opened
// gives an empty string and no error.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A task that writes no information file (or whose book went) still gets a window:
// the file is made with a single blank and stays until the program quits.
void CreateIfMissing(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return;
    // A file that cannot be created is passed over: ReadText() then returns an empty text and the
    // window still opens.
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputc(' ', f);
        std::fclose(f);
    }
}

// Returns -1 when the size cannot be read, which no real file has. A book that appears later
// therefore differs from the stored -1 and gets loaded.
long long FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<long long>(size);
}

QPlainTextEdit* MakeView(const char* name, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setReadOnly(true);
    // Unwrapped lines in a fixed-pitch font keep columns aligned; the style hint picks a similar
    // font where "Monospace" is not installed.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    view->setFont(mono);
    return view;
}

void ScrollToLastLine(QPlainTextEdit* view) {
    QTextCursor cursor(view->document()->lastBlock());
    // Going to the start of the last line keeps the view at the left edge, even when that line is
    // wider than the window.
    cursor.movePosition(QTextCursor::StartOfBlock);
    view->setTextCursor(cursor);
    view->ensureCursorVisible();
}


}  // namespace

TInfos::TInfos(QWidget* parent) : QDialog(parent) {
    setObjectName("Infos");
    setWindowTitle("QNw task info");
    auto* v = new QVBoxLayout(this);
    Label0 = MakeTitle("Label0", "", this);
    v->addWidget(Label0);
    Label1 = MakeLabel("Label1", "Macro", this);
    v->addWidget(Label1);
    RichEditMacro = MakeView("RichEditMacro", this);
    RichEditMacro->setMaximumHeight(70);
    v->addWidget(RichEditMacro);
    Label2 = MakeLabel("Label2", "Execution parameters (decoded macro)", this);
    v->addWidget(Label2);
    RichEditParameters = MakeView("RichEditParameters", this);
    v->addWidget(RichEditParameters, 1);
    Label3 = MakeLabel("Label3", "Results (log information)", this);
    v->addWidget(Label3);
    RichEditResults = MakeView("RichEditResults", this);
    // Stretch 2 against 1 for the parameters: the results get about twice the share of the spare
    // height.
    v->addWidget(RichEditResults, 2);
    CheckBoxScroll = new QCheckBox("Suspend log book update for manual scrolling", this);
    CheckBoxScroll->setObjectName("CheckBoxScroll");
    CheckBoxScroll->setToolTip("Suspend automatic scrolling");
    v->addWidget(CheckBoxScroll);

    auto* buttons = new QHBoxLayout;
    v->addLayout(buttons);
    ButtonSuspend = MakeButton("ButtonSuspend", "&Suspend task", this);
    ButtonResume = MakeButton("ButtonResume", "&Resume task", this);
    ButtonAbort = MakeButton("ButtonAbort", "&Abort task", this);
    ButtonSave = MakeButton("ButtonSave", "Sa&ve results", this);
    ButtonPrint = MakeButton("ButtonPrint", "&Print results", this);
    BitBtn1 = MakeButton("BitBtn1", "&Close window", this);
    for (QPushButton* b : {ButtonSuspend, ButtonResume, ButtonAbort, ButtonSave, ButtonPrint})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(BitBtn1);

    connect(ButtonSuspend, &QPushButton::clicked, this, &TInfos::ButtonSuspendClick);
    connect(ButtonResume, &QPushButton::clicked, this, &TInfos::ButtonResumeClick);
    connect(ButtonAbort, &QPushButton::clicked, this, &TInfos::ButtonAbortClick);
    connect(ButtonSave, &QPushButton::clicked, this, &TInfos::ButtonSaveClick);
    connect(ButtonPrint, &QPushButton::clicked, this, &TInfos::ButtonPrintClick);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    // Unticking reloads at once, so the user does not wait for the next tick to see what was
    // written meanwhile.
    connect(CheckBoxScroll, &QCheckBox::toggled, this, [this](bool ticked) {
        AutoReload = ticked ? 0 : 1;
        if (!ticked) ReloadBookIfChanged();
    });
    // The book grows in the task's thread; the window looks at it twice a second
    // rather than being called from there.
    reload_timer_.setInterval(500);
    connect(&reload_timer_, &QTimer::timeout, this, &TInfos::ReloadBookIfChanged);
    resize(620, 560);
}

// Loads everything for one slot. ShownSlot is set first because LoadBook() takes the slot from it.
void TInfos::Fill(int slot) {
    ShownSlot = slot;
    if (slot == kBatchSlot) {
        Label0->setText("QUIRN infomation on BATCH (task #16)");
    } else {
        char title[64];
        // Slots count from 0 and titles from 1, padded to two digits: slot 4 is shown as "#05".
        std::snprintf(title, sizeof title, "DADEVu information on task #%2.2d", slot + 1);
        Label0->setText(title);
    }
    // The batch slot shows the statement it runs or ran last.
    std::string statement;
    // A slot without a current run gives a null pointer and leaves the statement empty; only the
    // batch slot then falls back on its stored statement.
    if (TaskRunPtr run = CurrentRun(slot)) statement = run->Statement();
    if (statement.empty() && slot == kBatchSlot) statement = TaskWide().BatchStatement();
    RichEditMacro->setPlainText(QString::fromStdString(statement));

    const std::string info = TaskInfoPath(slot);
    CreateIfMissing(info);
    RichEditParameters->setPlainText(QString::fromStdString(ReadText(info)));
    CreateIfMissing(TaskBookPath(slot));
    LoadBook();
}

void TInfos::LoadBook() {
    const std::string book = TaskBookPath(ShownSlot);
    // The size is taken before the text is read. Lines added between the two steps make the next
    // comparison differ and are loaded then; in the opposite order they could be counted as seen
    // without being shown.
    book_size_ = FileSize(book);
    // Replacing the whole text loses the scroll position, hence the jump to the last line that
    // follows.
    RichEditResults->setPlainText(QString::fromStdString(ReadText(book)));
    ScrollToLastLine(RichEditResults);
}

void TInfos::ReloadBookIfChanged() {
    if (!isVisible() || AutoReload != 1 || CheckBoxScroll->isChecked()) return;
    // Any difference counts, so a book that became shorter is reloaded too. At equal size the
    // view, its selection and its scroll position are left alone.
    if (FileSize(TaskBookPath(ShownSlot)) == book_size_) return;
    LoadBook();
}

// Blocks until the window closes. The Close and Abort buttons both accept, so the returned value
// does not show which was used.
int TInfos::ShowTaskInfo(int slot) {
    Fill(slot);
    return exec();
}

void TInfos::showEvent(QShowEvent* e) {
    // Each showing begins with automatic updating on, whatever the user ticked the last time.
    CheckBoxScroll->setChecked(false);
    AutoReload = 1;
    UpdateInfoButtons();
    reload_timer_.start();
    QDialog::showEvent(e);
}

void TInfos::hideEvent(QHideEvent* e) {
    // The timer runs only while the window is visible, so a hidden window does not keep checking
    // the file.
    reload_timer_.stop();
    QDialog::hideEvent(e);
}

// Suspend and Resume are enabled in turn, according to the slot's state at this moment. The timer
// does not call this, so the buttons are refreshed only on showing and after a click on either of
// the two.
void TInfos::UpdateInfoButtons() {
    const bool suspended = TaskSlot(ShownSlot).State.load() == kTaskSuspended;
    ButtonSuspend->setEnabled(!suspended);
    ButtonAbort->setEnabled(true);
    ButtonResume->setEnabled(suspended);
}

// The same requests as the task manager's buttons, with their history lines; a task
// that has ended (done or failed) has no thread left and is not touched.
void TInfos::ButtonSuspendClick() {
    RequestSuspend(ShownSlot);
    UpdateInfoButtons();
}

void TInfos::ButtonResumeClick() {
    RequestResume(ShownSlot);
    UpdateInfoButtons();
}

void TInfos::ButtonAbortClick() {
    // Slots 0..14: a request that the next tick confirms; the batch slot asks at once.
    RequestAbort(ShownSlot);
    // Closes without waiting for the task to stop.
    accept();
}

void TInfos::ButtonSaveClick() {
    const std::optional<std::string> name =
        RunSharedFileDialog(SharedFileDialog::SaveDialogTxt, this);
    if (!name) return;
    // Saves what the view holds, which can be older than the book while updating is suspended. The
    // added newline ends the last line.
    const std::string text = RichEditResults->toPlainText().toStdString() + "\n";
    // A result other than 0 means the file was not written; the path is shortened to 79 characters
    // for the message.
    if (ReplaceFileWhole(*name, text) != 0) ShowGeneralError("Impossible to write the results file", "", AbbreviateText(*name, 79));
}

// Kept apart from the print dialog, so a printer that is already set up can be used directly.
void TInfos::printTo(QPrinter& printer) {
    printer.setDocName("DADEVu QNwT1: function logbook");
    RichEditResults->document()->print(&printer);
}

void TInfos::ButtonPrintClick() {
    QPrinter printer;
    // The dialog writes the user's settings into this printer, which printTo() then uses; on
    // cancel nothing is printed.
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) printTo(printer);
}

}  // namespace qnw
