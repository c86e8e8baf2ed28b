/*
 * Builds four message windows with fixed texts from three shared helpers that create, name and
 * place a label, a button or a read-only note. Two of the windows only need to be acknowledged.
 * The other two ask a question and leave the choice in a public member, answer or dialogResult,
 * which is set before the window closes.
 */
#include "nucleus/ui/parameter_small_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qnw {
namespace {

// The layout must already be installed on the dialog, as it is in each constructor here;
// addWidget() then gives the label its parent.
QLabel* AddLabel(QVBoxLayout* layout, const char* name, const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    layout->addWidget(label);
    return label;
}

// The row is not yet part of the dialog when the callers use this. The buttons get their parent
// only when the constructor passes the row to layout->addLayout(), so that call must not be left
// out.
QPushButton* AddButton(QHBoxLayout* row, const char* name, const QString& caption) {
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    row->addWidget(button);
    return button;
}

// The object name is fixed, so a dialog should hold only one note if it is to be found by name.
QPlainTextEdit* AddNote(QVBoxLayout* layout, const QString& text) {
    auto* note = new QPlainTextEdit(text);
    note->setObjectName("Memo1");
    note->setReadOnly(true);
    note->setMinimumSize(440, 110);
    layout->addWidget(note);
    return note;
}

}  // namespace

TErreurParam::TErreurParam(QWidget* parent) : QDialog(parent) {
    setObjectName("ErreurParam");
    setWindowTitle("QNw error");
    auto* layout = new QVBoxLayout(this);
    AddLabel(layout, "Label1", "DADEVu error in input  screen parameters");
    auto* countRow = new QHBoxLayout;
    // Kept as a member so that setErrorCount() can replace the number; it reads 0 until then.
    NbErrors = new QLabel("0");
    NbErrors->setObjectName("NbErrors");
    countRow->addWidget(NbErrors);
    auto* detected = new QLabel("error(s)  were detected");
    detected->setObjectName("Label2");
    countRow->addWidget(detected);
    countRow->addStretch();
    layout->addLayout(countRow);
    AddLabel(layout, "Label3",
             "Errors are highlighted in red on on the input window. Correct them please.");
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* ok = AddButton(row, "BitBtn1", "OK");
    ok->setDefault(true);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Changes the number only: a count of 3 gives "3" in front of the unchanged "error(s)  were
// detected".
void TErreurParam::setErrorCount(int count) { NbErrors->setText(QString::number(count)); }

TParametersChanged::TParametersChanged(QWidget* parent) : QDialog(parent) {
    setObjectName("ParametersChanged");
    setWindowTitle("QNw warning");
    auto* layout = new QVBoxLayout(this);
    AddLabel(layout, "Label1", "You changed manually some parameters values");
    AddLabel(layout, "Label2", "Are you sure to discard them ?");
    auto* row = new QHBoxLayout;
    QPushButton* back = AddButton(row, "BitBtn1", "No, return to parameters");
    QPushButton* discard = AddButton(row, "BitBtn2", "Yes, don't keep modified values and quit");
    back->setDefault(true);
    layout->addLayout(row);
    // Both buttons close with accept(), so the result of exec() does not tell them apart. The
    // caller has to read answer: 1 returns to the parameters, 0 discards the changes. Escape sets
    // neither value.
    connect(back, &QPushButton::clicked, this, [this] {
        answer = 1;
        accept();
    });
    connect(discard, &QPushButton::clicked, this, [this] {
        answer = 0;
        accept();
    });
}

TQNPOtherPath::TQNPOtherPath(QWidget* parent) : QDialog(parent) {
    setObjectName("QNPOtherPath");
    setWindowTitle("QNw warning parameter file");
    auto* layout = new QVBoxLayout(this);
    AddLabel(layout, "Label1", "DADEVu warning");
    AddNote(layout,
            "A new QNP parameter file cannot be written in a different directory: the QNP "
            "file defines the default directory of its data files.\n"
            "To start a parameter file in a new directory: write the new QNP file in the "
            "default directory, quit, copy the QNP file into the new directory, then run "
            "again and ask for the new parameter file at the beginning.");
    auto* row = new QHBoxLayout;
    row->addStretch();
    QPushButton* go = AddButton(row, "BitBtn1", "&Continue");
    go->setDefault(true);
    layout->addLayout(row);
    // There is nothing to choose: the single button just closes the window.
    connect(go, &QPushButton::clicked, this, &QDialog::accept);
}

TQNPWarning::TQNPWarning(QWidget* parent) : QDialog(parent) {
    setObjectName("QNPWarning");
    setWindowTitle("QNw warning");
    auto* layout = new QVBoxLayout(this);
    AddLabel(layout, "Label1", "DADEVu warning");
    AddNote(layout,
            "Saving the parameters in a new QNP file also changes the name of the history "
            "file QNL, which always has the name of the QNP file.\n"
            "The numbering of the commands begins at zero again.");
    auto* row = new QHBoxLayout;
    QPushButton* confirm = AddButton(row, "BitBtn1", "Co&n&firm change");
    QPushButton* cancel = AddButton(row, "BitBtn2", "&Cancel save");
    // The default is the button that leaves the files as they are.
    cancel->setDefault(true);
    layout->addLayout(row);
    // Here the dialog result and the member agree: confirming gives 0 with Accepted, cancelling 1
    // with Rejected. Note that 0 means go ahead. The member is set first so that code reacting to
    // the closing already sees it.
    connect(confirm, &QPushButton::clicked, this, [this] {
        dialogResult = 0;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        dialogResult = 1;
        reject();
    });
}

}  // namespace qnw
