/*
 * Asks at program start whether to open a parameter file, create one or go to the batch runner,
 * and leaves the decision in lastOutcome. Execute, or a double click on a choice, leads to
 * BexecClick(), which passes the choice to the start dialog model; every other way out goes
 * through reject(). The file choice, the program start and the parameters dialog are called
 * through function members, which the constructor fills and a test can replace.
 */
#include "nucleus/ui/start_dialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProcess>
#include <QVBoxLayout>

#include "common/help_pages.h"
#include "common/user_interface.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "nucleus/ui/small_dialogs.h"

namespace qnw {

// The error window is kept by reference and not owned, so it must outlive this dialog.
TDebut::TDebut(TErrorReadParams& readError, QWidget* parent)
    : QDialog(parent), read_error_(readError) {
    setWindowTitle("DADEVu beginning QNwT1");
    auto* v = new QVBoxLayout(this);
    auto* title = new QLabel("DADEVu data processing software", this);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 3);
    title->setFont(f);
    v->addWidget(title);
    LabelVersion = new QLabel(kProgramVersion, this);
    LabelVersion->setObjectName("LabelVersion");
    v->addWidget(LabelVersion);
    auto* memo = new QPlainTextEdit(this);
    memo->setObjectName("Memo1");
    memo->setReadOnly(true);
    memo->setPlainText(
        "A QNP parameter file defines the main 3D parameters of an observation and its "
        "default directory: all the data files of that directory share the same X, Y "
        "and Z dimensions.");
    memo->setMaximumHeight(70);
    v->addWidget(memo);
    RadioButtonOpen = new QRadioButton("Open an existing DADEVu parameters file (.QNP)", this);
    RadioButtonCreate = new QRadioButton("Create a new DADEVu parameter file (.QNP)", this);
    RadioButtonBatch =
        new QRadioButton("Execute, create, modify a global macro batch (.QNB command file)", this);
    for (QRadioButton* r : {RadioButtonOpen, RadioButtonCreate, RadioButtonBatch}) {
        v->addWidget(r);
        // Double clicks go to the radio buttons and not to the dialog, so eventFilter() has to
        // watch each of them.
        r->installEventFilter(this);
    }
    auto* row = new QHBoxLayout;
    v->addLayout(row);
    Bexec = new QPushButton("E&xecute", this);
    Bexec->setDefault(true);
    BitBtn1 = new QPushButton("&Help", this);
    BitBtn3 = new QPushButton("&Abort", this);
    for (QPushButton* b : {Bexec, BitBtn1, BitBtn3}) row->addWidget(b);
    connect(Bexec, &QPushButton::clicked, this, &TDebut::BexecClick);
    connect(BitBtn1, &QPushButton::clicked, this, [] { OpenHelpPage(0, 0); });
    connect(BitBtn3, &QPushButton::clicked, this, &TDebut::reject);

    // A cancelled file dialog returns an empty string, which is how the "" for cancel arises.
    chooseParameterFile = [this](const std::string& dir) {
        return QFileDialog::getOpenFileName(this, "Open a DADEVu parameters file",
                                            QString::fromStdString(dir),
                                            "Parameter files (*.QNP);;all files (*.*)")
            .toStdString();
    };
    // A detached process goes on running after this program ends; it gets no arguments.
    startProgram = [](const std::string& program) {
        return QProcess::startDetached(QString::fromStdString(program), {});
    };
    // OpenFunctionDialog() takes no argument, so the menu position is set in the shared state
    // before the call. Without a registered "TPar" this does nothing.
    showParametersDialog = [] {
        if (IsFunctionDialogRegistered("TPar")) {
            TaskWide().MenuTab = 0;
            TaskWide().MenuItem = 0;
            OpenFunctionDialog();
        }
    };
}

void TDebut::reject() {
    // Escape and the close box end the dialog here as its Abort does: the program ends
    // before any session exists, so it writes nothing.
    abortChosen = true;
    // Starts from a fresh outcome, so nothing decided by an earlier Execute remains beside the
    // end-program kind.
    lastOutcome = StartOutcome{};
    lastOutcome.kind = StartOutcome::kEndProgram;
    QDialog::reject();
}

// The dialog can be shown again after a cancel or an error, so each showing goes back to the Open
// choice and clears the abort mark.
void TDebut::showEvent(QShowEvent* e) {
    RadioButtonOpen->setChecked(true);
    abortChosen = false;
    PrepareStartDialogShowing();
    QDialog::showEvent(e);
}

bool TDebut::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (auto* radio = qobject_cast<QRadioButton*>(watched)) {
            // BexecClick() looks at which button is checked, so the one double-clicked is checked
            // first.
            radio->setChecked(true);
            BexecClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Carries out the checked choice and always closes with accept(), even when the user has to be
// asked again; the caller decides by lastOutcome.
void TDebut::BexecClick() {
    if (RadioButtonBatch->isChecked()) {
        // The batch path returns early: it neither calls BeginStartChoice() nor touches
        // DialogResult.
        lastOutcome = HandOverToBatchRunner(QCoreApplication::applicationDirPath().toStdString(),
                                            startProgram);
        accept();
        return;
    }
    const std::string initialDirectory = BeginStartChoice();
    if (RadioButtonOpen->isChecked()) {
        // A cancelled choice is passed on as an empty name, so the model and not this dialog
        // decides what a cancel means.
        lastOutcome = OpenParameterFileChoice(chooseParameterFile(initialDirectory));
        if (lastOutcome.showReadError) {
            read_error_.NumLine->setText(QString::fromStdString(lastOutcome.readErrorLine));
            read_error_.exec();
        }
    } else {
        lastOutcome = CreateParameterFileChoice();
        // Without the parameters dialog no file can be made: ask again.
        if (!IsFunctionDialogRegistered("TPar")) {
            Ui().OneLineWarning(NotAvailableText("A01"));
            lastOutcome.kind = StartOutcome::kRepeat;
        } else if (showParametersDialog) {
            showParametersDialog();
        }
    }
    // 1 stands for asking again and 0 for going on: a cancelled file choice gives kRepeat and
    // therefore 1.
    TaskWide().DialogResult = lastOutcome.kind == StartOutcome::kRepeat ? 1 : 0;
    accept();
}

}  // namespace qnw
