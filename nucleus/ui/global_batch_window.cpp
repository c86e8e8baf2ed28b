/*
 * Edits the macro lines of a batch document in a table and runs them through a QnbRun that the
 * window polls. The actions that change the lines work on document_, clear runShown_ and rebuild
 * the table with FillTable, which ends in Refresh; a timer calls Refresh as well, so states and
 * elapsed times follow the run. Those actions return at once while a run goes on, because the
 * run's rows are matched to the table's by index alone. File choices and questions go through the
 * functions in choosers_ and questions_, which the constructor fills with Qt's dialogs.
 */
#include "nucleus/ui/global_batch_window.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/parameter_file.h"
#include "common/text_utils.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/ui/log_book.h"

namespace qnw {
namespace {

// The order must agree with the header labels in the constructor and with the texts array in
// FillTable. kColumns is the count, so a new column goes before it.
enum Column { kColumnWorkdir, kColumnParameters, kColumnMacro, kColumnCheck, kColumnState, kColumns };

// Counts on the steady clock, so that setting the system time does not disturb a running line. The
// hours are not wrapped at a day: 90061 seconds give "25:01:01".
std::string ElapsedText(std::chrono::steady_clock::time_point since) {
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::steady_clock::now() - since)
                       .count();
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return text;
}

// Lists what a line lacks, or gives "ok". With the directory there and both files absent the
// result is "missing: parameter file, macro file".
std::string MissingText(const QnbLineCheck& c) {
    std::string missing;
    // Tests for an empty text before adding to it: the first absent item gets the heading, the
    // later ones a comma.
    auto add = [&](bool there, const char* what) {
        if (there) return;
        missing += missing.empty() ? "missing: " : ", ";
        missing += what;
    };
    add(c.workdir, "working directory");
    add(c.parameterFile, "parameter file");
    add(c.macroFile, "macro file");
    return missing.empty() ? "ok" : missing;
}

// A name inside the working directory is kept relative to it, as QNwT1 takes it.
std::string NameIn(const std::string& dir, const std::string& path) {
    // "/data" and "/data/" both give the prefix "/data/". The closing slash matters: without it
    // "/data2/a.QNM" would pass as a file of "/data".
    const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    // Only a file directly in the directory is shortened: "/data/a.QNP" becomes "a.QNP", but
    // "/data/sub/a.QNP" has another slash after the prefix and stays whole, as does a path from
    // elsewhere.
    if (!prefix.empty() && path.rfind(prefix, 0) == 0 && path.find('/', prefix.size()) == std::string::npos)
        return path.substr(prefix.size());
    return path;
}

}  // namespace

// Builds the widgets, then the connections, then the default dialogs, which can be replaced once
// the window exists. FillTable has to come last, since it reaches the label, the table and,
// through Refresh, the buttons.
TGlobalBatch::TGlobalBatch(QnbLauncher launcher, QWidget* parent)
    : QMainWindow(parent), run_(std::make_unique<QnbRun>(std::move(launcher))) {
    setObjectName("TGlobalBatch");
    setWindowTitle("QNwT0 global macro batch");
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    LabelFile = MakeLabel("LabelFile", "", central);
    layout->addWidget(LabelFile);
    Table = new QTableWidget(0, kColumns, central);
    Table->setObjectName("Table");
    Table->setHorizontalHeaderLabels(
        {"Working directory", "Parameter file", "Macro file", "Check", "State"});
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // SelectedRow relies on this: at most one line is selected, so its first row is the only one.
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are not typed into, so the table cannot drift from document_; a double click opens
    // EditLine instead.
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    Table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(Table, 1);

    // Lays the buttons out from left to right in the order given; the stretch at the end keeps
    // them together at the left.
    auto row = [&](std::initializer_list<QPushButton*> buttons) {
        auto* line = new QHBoxLayout;
        for (QPushButton* b : buttons) line->addWidget(b);
        line->addStretch(1);
        layout->addLayout(line);
    };
    ButtonNew = MakeButton("ButtonNew", "&New", central);
    ButtonOpen = MakeButton("ButtonOpen", "&Open...", central);
    ButtonSave = MakeButton("ButtonSave", "&Save", central);
    ButtonSaveAs = MakeButton("ButtonSaveAs", "Sa&ve as...", central);
    ButtonAdd = MakeButton("ButtonAdd", "&Add line...", central);
    ButtonEdit = MakeButton("ButtonEdit", "&Edit line...", central);
    ButtonRemove = MakeButton("ButtonRemove", "Re&move line", central);
    ButtonUp = MakeButton("ButtonUp", "&Up", central);
    ButtonDown = MakeButton("ButtonDown", "&Down", central);
    ButtonRun = MakeButton("ButtonRun", "&Run", central);
    ButtonStop = MakeButton("ButtonStop", "S&top", central);
    ButtonHistory = MakeButton("ButtonHistory", "H&istory of the line", central);
    ButtonHelp = MakeButton("ButtonHelp", "&Help", central);
    ButtonClose = MakeButton("ButtonClose", "&Close", central);
    row({ButtonNew, ButtonOpen, ButtonSave, ButtonSaveAs});
    row({ButtonAdd, ButtonEdit, ButtonRemove, ButtonUp, ButtonDown});
    row({ButtonRun, ButtonStop, ButtonHistory, ButtonHelp, ButtonClose});
    setCentralWidget(central);
    resize(900, 480);

    connect(ButtonNew, &QPushButton::clicked, this, [this] { NewFile(); });
    connect(ButtonOpen, &QPushButton::clicked, this, [this] { OpenFile(""); });
    connect(ButtonSave, &QPushButton::clicked, this, [this] { SaveFile(false); });
    connect(ButtonSaveAs, &QPushButton::clicked, this, [this] { SaveFile(true); });
    connect(ButtonAdd, &QPushButton::clicked, this, [this] { AddLine(); });
    connect(ButtonEdit, &QPushButton::clicked, this, [this] { EditLine(); });
    connect(Table, &QTableWidget::cellDoubleClicked, this, [this] { EditLine(); });
    connect(ButtonRemove, &QPushButton::clicked, this, [this] { RemoveLine(); });
    connect(ButtonUp, &QPushButton::clicked, this, [this] { MoveLine(-1); });
    connect(ButtonDown, &QPushButton::clicked, this, [this] { MoveLine(1); });
    connect(ButtonRun, &QPushButton::clicked, this, [this] { StartRun(); });
    connect(ButtonStop, &QPushButton::clicked, this, [this] { StopRun(); });
    connect(ButtonHistory, &QPushButton::clicked, this, [this] { ShowHistory(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [] { OpenHelpFile("qnwt0.htm"); });
    connect(ButtonClose, &QPushButton::clicked, this, [this] { close(); });
    // The buttons for a single line depend on the selection, so they follow it at once and need
    // not wait for the timer.
    connect(Table, &QTableWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });

    choosers_.openQnb = [this] {
        return QFileDialog::getOpenFileName(this, "Open a global batch file", QString(),
                                            "Global batch (*.QNB *.qnb);;All files (*)")
            .toStdString();
    };
    choosers_.saveQnb = [this] {
        return QFileDialog::getSaveFileName(this, "Save the global batch file", QString(),
                                            "Global batch (*.QNB *.qnb)")
            .toStdString();
    };
    choosers_.directory = [this] {
        return QFileDialog::getExistingDirectory(this, "Working directory of the line").toStdString();
    };
    choosers_.file = [this](const std::string& dir, const char* title, const char* filter) {
        return QFileDialog::getOpenFileName(this, QString::fromLatin1(title), QString::fromStdString(dir),
                                            QString::fromLatin1(filter))
            .toStdString();
    };
    questions_.saveChanges = [this] {
        const auto answer = QMessageBox::question(
            this, "QNwT0", "Save the changes to the global batch file?",
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        // Dismissing the box, with Escape for instance, counts as cancel and not as discard.
        return answer == QMessageBox::Save ? 1 : answer == QMessageBox::Discard ? 0 : -1;
    };
    questions_.stopAndClose = [this] {
        return QMessageBox::question(this, "QNwT0",
                                     "A global batch is running. Stop it (the running macro ends "
                                     "at its next statement) and close?") == QMessageBox::Yes;
    };

    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
    // The timer ticks for the whole life of the window, not just during a run. That is also how
    // the buttons come back after a run ends by itself.
    timer_->start(500);
    FillTable();
}

TGlobalBatch::~TGlobalBatch() = default;

// Gives -1 when no line is selected; callers must test for it before they index the document.
int TGlobalBatch::SelectedRow() const {
    const auto rows = Table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A row out of range is ignored. RemoveLine depends on it: after the last remaining line goes, it
// passes -1.
void TGlobalBatch::SelectRow(int row) {
    if (row >= 0 && row < Table->rowCount()) Table->selectRow(row);
}

// True means that the caller may drop the document: nothing was modified, the user discarded the
// changes, or they were saved. A save that fails or is cancelled gives false, so the changes stay.
// With no question function set, the changes are discarded.
bool TGlobalBatch::KeepChanges() {
    if (!document_.Modified()) return true;
    const int answer = questions_.saveChanges ? questions_.saveChanges() : 0;
    if (answer < 0) return false;
    return answer == 0 || SaveFile(false);
}

void TGlobalBatch::NewFile() {
    if (run_->Running() || !KeepChanges()) return;
    document_.Clear();
    fileName_.clear();
    // The run keeps the rows of its last start; without this they would be shown against lines
    // they do not belong to.
    runShown_ = false;
    FillTable();
}

// Settles the present changes before asking for a file, so a cancel there leaves everything as it
// was. True only when a document was read and is now shown.
bool TGlobalBatch::OpenFile(const std::string& given) {
    if (run_->Running() || !KeepChanges()) return false;
    const std::string path = given.empty() && choosers_.openQnb ? choosers_.openQnb() : given;
    if (path.empty()) return false;
    // Reads into a document of its own, so a failed read leaves the present lines and file name
    // untouched.
    QnbDocument read;
    if (!read.Load(path)) {
        ShowGeneralError("Impossible to open the global batch file", path, "");
        return false;
    }
    document_ = std::move(read);
    fileName_ = path;
    runShown_ = false;
    FillTable();
    return true;
}

// Asks for a name when told to or when the document has none yet. It has no test for a run, as
// saving does not change the lines, and it leaves runShown_ alone for the same reason.
bool TGlobalBatch::SaveFile(bool askName) {
    std::string path = fileName_;
    if (askName || path.empty()) path = choosers_.saveQnb ? choosers_.saveQnb() : "";
    if (path.empty()) return false;
    if (RejectBlanksInName(path)) return false;
    if (!document_.Save(path)) {
        ShowGeneralError("Error writing the global batch file", path,
                         "Is the disk full ? or the file busy ?");
        return false;
    }
    // Comes after the write has succeeded and before FillTable, which takes the "(modified)" mark
    // of the label from the document.
    document_.SetSaved();
    fileName_ = path;
    FillTable();
    return true;
}

// Asks for the directory first, because both file choices start in it; an empty answer at any step
// ends the whole entry. The three arguments are already overwritten when the names are refused, so
// callers may use them only after true.
bool TGlobalBatch::AskLine(std::string& workdir, std::string& parameterFile, std::string& macroFile) {
    const std::string dir = choosers_.directory ? choosers_.directory() : "";
    if (dir.empty()) return false;
    const std::string qnp = choosers_.file
        ? choosers_.file(dir, "Parameter file (QNP) of the line", "Parameter file (*.QNP)") : "";
    if (qnp.empty()) return false;
    const std::string qnm = choosers_.file
        ? choosers_.file(dir, "Macro file (QNM) of the line", "Macro file (*.QNM)") : "";
    if (qnm.empty()) return false;
    workdir = dir;
    parameterFile = NameIn(dir, qnp);
    macroFile = NameIn(dir, qnm);
    // An empty result accepts the names; otherwise it must hold at least the three texts of the
    // error box, which are indexed directly.
    const std::vector<std::string> refusal = document_.CheckNames(workdir, parameterFile, macroFile);
    if (!refusal.empty()) {
        ShowGeneralError(refusal[0], refusal[1], refusal[2]);
        return false;
    }
    return true;
}

void TGlobalBatch::AddLine() {
    if (run_->Running()) return;
    std::string w, p, m;
    // The order of the tests matters: the document is touched only after AskLine has accepted all
    // three names.
    if (!AskLine(w, p, m) || !document_.AddMacro(w, p, m)) return;
    runShown_ = false;
    FillTable();
    SelectRow(document_.MacroCount() - 1);
}

// All three names are asked for again, and the line changes only when every one has been given and
// accepted. Double clicks arrive here too, even while the Edit button is disabled, so the tests
// for a run and a selection are needed.
void TGlobalBatch::EditLine() {
    const int row = SelectedRow();
    if (run_->Running() || row < 0) return;
    std::string w, p, m;
    if (!AskLine(w, p, m) || !document_.EditMacro(row, w, p, m)) return;
    runShown_ = false;
    FillTable();
    SelectRow(row);
}

void TGlobalBatch::RemoveLine() {
    const int row = SelectedRow();
    if (run_->Running() || row < 0) return;
    document_.RemoveMacro(row);
    runShown_ = false;
    FillTable();
    // Selects the line that moved up into the gap, or the new last one: removing row 2 of three
    // lines leaves two, and min(2, 1) selects row 1.
    SelectRow(std::min(row, document_.MacroCount() - 1));
}

// delta is -1 for up and 1 for down. The selection goes along with the line, so pressing the
// button again moves the same one further.
void TGlobalBatch::MoveLine(int delta) {
    const int row = SelectedRow();
    if (run_->Running() || row < 0 || !document_.MoveMacro(row, delta)) return;
    runShown_ = false;
    FillTable();
    SelectRow(row + delta);
}

// Hands the run a list of its own, in table order; an empty document starts nothing.
void TGlobalBatch::StartRun() {
    if (run_->Running() || document_.MacroCount() == 0) return;
    std::vector<QnbEntry> lines;
    for (int i = 0; i < document_.MacroCount(); ++i) lines.push_back(document_.Macro(i));
    if (!run_->Start(lines)) return;
    // Set only once the run has started: from here its rows and the table's come from the same
    // lines in the same order. Refresh then shows the first states without waiting for a tick.
    runShown_ = true;
    Refresh();
}

// Only asks for the stop and does not wait for it; the buttons change when a later Refresh finds
// the run over.
void TGlobalBatch::StopRun() {
    if (!run_->Running()) return;
    if (!run_->Stop()) ShowGeneralError("Impossible to write the global stop marker", "", "");
}

// Needs a selection but no idle run, as it only reads. The history file's name is derived from the
// line's parameter file, taken in the line's working directory.
void TGlobalBatch::ShowHistory() {
    const int row = SelectedRow();
    if (row < 0) return;
    const QnbEntry& e = document_.Macro(row);
    const std::string qnl = HistoryFileName(QnbPath(e.workdir, e.parameterFile));
    if (!FileExists(qnl)) {
        ShowGeneralError("This line has no history file yet", qnl, "");
        return;
    }
    // The modal window has its own event loop, so the timer goes on and the table behind it stays
    // up to date.
    TLogBook book(this);
    book.load(qnl);
    book.exec();
}

// Rebuilds the label and the rows from the document. The lines are checked here and not on the
// timer, so the Check column shows how things stood at the last fill.
void TGlobalBatch::FillTable() {
    LabelFile->setText(QString::fromStdString(
        "Global batch file: " + (fileName_.empty() ? std::string("(new file)") : fileName_) +
        (document_.Modified() ? "  (modified)" : "")));
    Table->setRowCount(document_.MacroCount());
    for (int i = 0; i < document_.MacroCount(); ++i) {
        const QnbEntry& e = document_.Macro(i);
        const QnbLineCheck check = CheckQnbLine(e);
        // In the order of Column; the state stays blank until the Refresh at the end.
        const std::string texts[] = {e.workdir, e.parameterFile, e.macroFile, MissingText(check), ""};
        for (int c = 0; c < kColumns; ++c) {
            auto* item = new QTableWidgetItem(QString::fromStdString(texts[c]));
            // Red marks the cell of the thing that is absent and the Check cell of the same line.
            const bool bad = (c == kColumnWorkdir && !check.workdir) ||
                             (c == kColumnParameters && !check.parameterFile) ||
                             (c == kColumnMacro && !check.macroFile) ||
                             (c == kColumnCheck && !check.AllThere());
            if (bad) item->setForeground(Qt::red);
            // The table owns its items and deletes the one that is replaced.
            Table->setItem(i, c, item);
        }
    }
    Refresh();
}

// Rewrites the State column alone. When runShown_ is false the texts come out empty, which wipes
// the states of an earlier run.
void TGlobalBatch::Refresh() {
    const std::vector<QnbRowStatus> rows = run_->Rows();
    for (int i = 0; i < Table->rowCount(); ++i) {
        std::string text;
        if (runShown_ && i < static_cast<int>(rows.size())) {
            const QnbRowStatus& r = rows[static_cast<std::size_t>(i)];
            // The elapsed time is worked out anew at each call, which makes it count up; states
            // other than running and failed show the run's own text.
            text = r.state == QnbRowState::kRunning ? "running " + ElapsedText(r.started)
                   : r.state == QnbRowState::kFailed ? "failed: " + r.text
                                                     : r.text;
        }
        if (QTableWidgetItem* item = Table->item(i, kColumnState)) {
            item->setText(QString::fromStdString(text));
            // The colour follows the text's beginning. The items are kept from tick to tick, so
            // the empty brush is needed to take the red away again.
            item->setForeground(text.rfind("failed", 0) == 0 ? QBrush(Qt::red) : QBrush());
        }
    }
    UpdateButtons();
}

// The enabled buttons mirror the tests that the actions make themselves. Save, Save as, Help and
// Close are not touched and so stay usable during a run.
void TGlobalBatch::UpdateButtons() {
    const bool running = run_->Running();
    const bool selected = SelectedRow() >= 0;
    for (QPushButton* b : {ButtonNew, ButtonOpen, ButtonAdd}) b->setEnabled(!running);
    for (QPushButton* b : {ButtonEdit, ButtonRemove, ButtonUp, ButtonDown})
        b->setEnabled(!running && selected);
    ButtonRun->setEnabled(!running && document_.MacroCount() > 0);
    ButtonStop->setEnabled(running);
    ButtonHistory->setEnabled(selected);
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored; fitting then would undo the size the user chose.
void TGlobalBatch::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // This program has no workbench to fit its window: it does so itself, within the
    // screen with the window manager's title bar.
    if (!event->spontaneous()) FitWindowToScreen(this);
}

// The run is settled before the changes. A cancel at the second question keeps the window open,
// but by then the run has been stopped. With no stopAndClose function a running batch refuses the
// close.
void TGlobalBatch::closeEvent(QCloseEvent* event) {
    if (run_->Running()) {
        if (!(questions_.stopAndClose && questions_.stopAndClose())) {
            event->ignore();
            return;
        }
        run_->Stop();
        run_->Wait();  // the running macro ends at its next statement
    }
    if (!KeepChanges()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace qnw
