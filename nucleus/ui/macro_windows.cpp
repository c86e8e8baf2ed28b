/*
 * Two dialogs on macro files: one records the current statement into a file, the other edits a
 * file as text. The recorder passes each action to model_, then ShowModel copies the model's name
 * and flags to the widgets and LoadMemo its text. Both dialogs set loading_ while they fill their
 * editor, so that textChanged counts only the user's own edits. Both also do their closing work in
 * done: the recorder resets StoreInMacro, the editor holds back a first close with unsaved text.
 */
#include "nucleus/ui/macro_windows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "common/help_pages.h"
#include "common/text_utils.h"
#include "common/user_interface.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/task_table.h"
#include "nucleus/ui/shared_file_dialogs.h"

namespace qnw {
namespace {

// Without wrapping, a line on the screen is a line of the file. The style hint asks for a
// typewriter font where "Monospace" is not installed.
QPlainTextEdit* MakeText(const char* name, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(name);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    view->setFont(mono);
    return view;
}

// The editor shows LF line ends whatever the file holds; the file's own convention is
// put back when it is saved.
QString Shown(const std::string& fileText) {
    return QString::fromStdString(WithMacroLineEnds(fileText, "\n"));
}

// Moves the cursor as well as the scroll bar, so that typing goes on at the end of the text.
void ScrollToEnd(QPlainTextEdit* view) {
    view->moveCursor(QTextCursor::End);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

}  // namespace

TMacroRecord::TMacroRecord(QWidget* parent) : QDialog(parent) {
    setObjectName("MacroRecord");
    setWindowTitle("QNw macro record");
    auto* v = new QVBoxLayout(this);
    auto* fileRow = new QHBoxLayout;
    v->addLayout(fileRow);
    fileRow->addWidget(MakeLabel("LabelEfm", "Macro file", this));
    Efm = new QLineEdit(this);
    Efm->setObjectName("Efm");
    Efm->setReadOnly(true);
    fileRow->addWidget(Efm, 1);
    ButtonFile = MakeButton("ButtonFile", "Choose  f&ile", this);
    fileRow->addWidget(ButtonFile);
    v->addWidget(new QLabel("Present macro", this));
    RichEdit2 = MakeText("RichEdit2", this);
    RichEdit2->setReadOnly(true);
    RichEdit2->setMaximumHeight(80);
    v->addWidget(RichEdit2);
    v->addWidget(new QLabel("Present content of the macro file", this));
    Memo1 = MakeText("Memo1", this);
    v->addWidget(Memo1, 1);
    LabelEdit = new QLabel("You can edit the macro file if needed it (and then save it !)", this);
    LabelEdit->setObjectName("LabelEdit");
    v->addWidget(LabelEdit);
    auto* buttons = new QHBoxLayout;
    v->addLayout(buttons);
    ButtonAppend = MakeButton("ButtonAppend", "&Append and save", this);
    ButtonOverwrite = MakeButton("ButtonOverwrite", "&Overwrite and save", this);
    ButtonSave = MakeButton("ButtonSave", "&Save if edited", this);
    ButtonQuit = MakeButton("ButtonQuit", "&Quit", this);
    for (QPushButton* b : {ButtonAppend, ButtonOverwrite, ButtonSave}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(ButtonQuit);

    connect(ButtonFile, &QPushButton::clicked, this, &TMacroRecord::ButtonFileClick);
    connect(ButtonAppend, &QPushButton::clicked, this, &TMacroRecord::ButtonAppendClick);
    connect(ButtonOverwrite, &QPushButton::clicked, this, &TMacroRecord::ButtonOverwriteClick);
    connect(ButtonSave, &QPushButton::clicked, this, &TMacroRecord::ButtonSaveClick);
    connect(ButtonQuit, &QPushButton::clicked, this, &TMacroRecord::ButtonQuitClick);
    // An edit can change which buttons are allowed, hence ShowModel. LoadMemo raises the same
    // signal, which loading_ holds off; otherwise every reload would count as an edit.
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        if (loading_) return;
        model_.Edited();
        ShowModel();
    });
    resize(600, 480);
}

int TMacroRecord::Record() { return exec(); }

// Filled on showing and not in the constructor, so a dialog that is opened again takes the
// statement of that moment. Begin must come first, since the following steps read the model, and
// the base class last.
void TMacroRecord::showEvent(QShowEvent* e) {
    model_.Begin(TaskWide().CommandBuffer());
    RichEdit2->setPlainText(QString::fromStdString(model_.Statement()));
    LoadMemo();
    ShowModel();
    QDialog::showEvent(e);
}

// Goes one way, from the model to the widgets, so it has to follow each step that may change the
// model.
void TMacroRecord::ShowModel() {
    Efm->setText(QString::fromStdString(model_.ShownFileName()));
    ButtonAppend->setEnabled(model_.appendEnabled);
    ButtonOverwrite->setEnabled(model_.overwriteEnabled);
    ButtonSave->setEnabled(model_.saveEnabled);
    LabelEdit->setVisible(model_.editLabelVisible);
}

void TMacroRecord::LoadMemo() {
    loading_ = true;
    Memo1->setPlainText(Shown(model_.Content()));
    loading_ = false;
    ScrollToEnd(Memo1);
}

// A cancelled dialog or a name that the model refuses leaves the window as it was.
void TMacroRecord::ButtonFileClick() {
    const std::optional<std::string> name =
        RunSharedFileDialog(SharedFileDialog::SaveDialogMacro, this);
    if (!name || !model_.ChooseFile(*name)) return;
    LoadMemo();
    ShowModel();
}

// Reloads the text only after success, but shows the model either way, so the buttons are right
// after a failure too.
void TMacroRecord::ButtonAppendClick() {
    if (model_.Append()) LoadMemo();
    ShowModel();
}

void TMacroRecord::ButtonOverwriteClick() {
    if (model_.Overwrite()) LoadMemo();
    ShowModel();
}

// When the save fails the memo is not reloaded, and the typed text stays there for another try.
void TMacroRecord::ButtonSaveClick() {
    if (model_.SaveEdited(Memo1->toPlainText().toStdString())) LoadMemo();
    ShowModel();
}

void TMacroRecord::ButtonQuitClick() { accept(); }

// QDialog leads accept, reject, Escape and the title bar's close button through here, so one reset
// serves them all.
void TMacroRecord::done(int r) {
    // However the window closes, the statement was only recorded.
    TaskWide().StoreInMacro = 0;
    QDialog::done(r);
}

TEditMacroFile::TEditMacroFile(QWidget* parent) : QDialog(parent) {
    setObjectName("EditMacroFile");
    setWindowTitle("QNw edit macro file");
    auto* v = new QVBoxLayout(this);
    MacroFile = new QLabel(this);
    MacroFile->setObjectName("MacroFile");
    v->addWidget(MacroFile);
    auto* note = new QLabel(
        "Macro files have the extension QNM. Every statement and every comment ends with "
        "\";\", a statement may run over several lines, and a comment begins with \"//\".",
        this);
    note->setWordWrap(true);
    v->addWidget(note);
    Memo2 = MakeText("Memo2", this);
    v->addWidget(Memo2, 1);
    // Stays hidden and outside the layout: it only holds the text that printTo prints.
    RichEditMacro = MakeText("RichEditMacro", this);
    RichEditMacro->setReadOnly(true);
    RichEditMacro->hide();
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");
    v->addWidget(Label2);
    auto* buttons = new QHBoxLayout;
    v->addLayout(buttons);
    BitBtn1 = MakeButton("BitBtn1", "&Save file", this);
    ButtonPrint = MakeButton("ButtonPrint", "&Print", this);
    BitBtn3 = MakeButton("BitBtn3", "&Help", this);
    BitBtn2 = MakeButton("BitBtn2", "&Close", this);
    for (QPushButton* b : {BitBtn1, ButtonPrint, BitBtn3}) buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(BitBtn2);

    connect(BitBtn1, &QPushButton::clicked, this, &TEditMacroFile::BitBtn1Click);
    // reject ends in done, so this button too meets the test for unsaved text.
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn3, &QPushButton::clicked, this, [] { OpenHelpPage(99, 1); });
    connect(ButtonPrint, &QPushButton::clicked, this, &TEditMacroFile::ButtonPrintClick);
    connect(Memo2, &QPlainTextEdit::textChanged, this, [this] {
        if (loading_) return;
        Changed = true;
        Label2->setText("Text changed. Save ?");
        Label2->show();
    });
    resize(600, 520);
}

// The dialog can be used for one file after another, so each call clears the messages and the
// Changed mark of the last one. Returns when the dialog closes.
int TEditMacroFile::Edit(const std::string& path) {
    EditMacroFile = path;
    Label2->hide();
    RichEditMacro->hide();
    loading_ = true;
    Memo2->setPlainText(Shown(LoadMacroFile(path)));
    loading_ = false;
    MacroFile->setText(
        QString::fromStdString("Macro file: " + AbbreviateText(EditMacroFile, 35)));
    Changed = false;
    return exec();
}

// Asks for a name at each save, and the chosen file becomes the one being edited, which printTo
// then reads. After a cancel or a failed write Changed keeps its value, so closing still warns
// about unsaved text.
void TEditMacroFile::BitBtn1Click() {
    const std::optional<std::string> name =
        RunSharedFileDialog(SharedFileDialog::SaveDialogMacro, this);
    if (!name) return;
    if (!SaveMacroText(*name, Memo2->toPlainText().toStdString())) return;
    EditMacroFile = *name;
    MacroFile->setText(
        QString::fromStdString("Macro file: " + AbbreviateText(EditMacroFile, 35)));
    Label2->setText("File has been stored...");
    Label2->show();
    Changed = false;
}

// Uses a view of its own, so printing disturbs neither the text in Memo2 nor the Changed mark.
void TEditMacroFile::printTo(QPrinter& printer) {
    // What is printed is the file as stored, not the unsaved text.
    RichEditMacro->setPlainText(Shown(LoadMacroFile(EditMacroFile)));
    printer.setDocName("DADEVu QNwT1: macro file");
    RichEditMacro->document()->print(&printer);
}

void TEditMacroFile::ButtonPrintClick() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) printTo(printer);
}

// The first close with unsaved text clears Changed, warns and keeps the window open; the second
// finds it false and quits. Typing in between sets it again, and the next close warns once more.
void TEditMacroFile::done(int r) {
    if (Changed) {
        Changed = false;
        Ui().OneLineWarning("Changes are not saved... Close again to quit without saving.");
        return;
    }
    QDialog::done(r);
}

// Opens nothing when the file choice is cancelled; otherwise it returns only after the editor has
// closed.
void EditMacroFromMainWindow(TEditMacroFile& editor, QWidget* parent) {
    const std::optional<std::string> name =
        RunSharedFileDialog(SharedFileDialog::OpenDialogMacro, parent);
    if (!name) return;
    editor.Edit(*name);
}

}  // namespace qnw
