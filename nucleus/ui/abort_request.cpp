/*
 * Two modal yes/no windows, each reusable for one question after another. Ask blocks in exec()
 * until a button or a close ends the window, then returns the answer. The first takes it from
 * exec()'s own result, the second from DialogResult, which its button handlers set before they
 * close the window.
 */
#include "nucleus/ui/abort_request.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "nucleus/task_rows.h"
#include "common/ui/widget_helpers.h"

namespace qnw {

TAbortRequest::TAbortRequest(QWidget* parent) : QDialog(parent) {
    setObjectName("AbortRequest");
    setWindowTitle("QNw abort");
    auto* v = new QVBoxLayout(this);
    LabelAbort0 = MakeTitle("LabelAbort0", "Task abort request", this);
    LabelAbort1 = MakeLabel("LabelAbort1", "", this);
    LabelAbort2 = MakeLabel("LabelAbort2", "", this);
    // Both texts are still empty here, so the labels by themselves would ask for hardly any width.
    for (QLabel* l : {LabelAbort1, LabelAbort2}) l->setMinimumWidth(300);
    v->addWidget(LabelAbort0);
    v->addWidget(LabelAbort1);
    v->addWidget(LabelAbort2);
    v->addStretch();
    auto* buttons = new QHBoxLayout;
    v->addLayout(buttons);
    BitBtn1 = MakeButton("BitBtn1", "&Abort task", this);
    BitBtn2 = MakeButton("BitBtn2", "Do&n't abort", this);
    // Enter on a freshly opened window keeps the task running.
    BitBtn2->setDefault(true);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

bool TAbortRequest::Ask(const std::string& line1, const std::string& line2) {
    LabelAbort1->setText(QString::fromStdString(line1));
    LabelAbort2->setText(QString::fromStdString(line2));
    // Escape or closing the window counts as a rejection, so it returns false.
    return exec() == QDialog::Accepted;
}

// Sized at each showing, since the screen metrics may be set after the window is built.
void TAbortRequest::showEvent(QShowEvent* e) {
    int w = 0, h = 0;
    ScaleToScreen(w, h, 312, 162);
    resize(w, h);
    QDialog::showEvent(e);
}

TAbortQNBRequest::TAbortQNBRequest(QWidget* parent) : QDialog(parent) {
    setObjectName("AbortQNBRequest");
    setWindowTitle("QNw QNB abort");
    auto* v = new QVBoxLayout(this);
    Label1 = MakeLabel("Label1", "Global batch QNB  abort request", this);
    Label2 = MakeLabel("Label2", "Confirm abort of the whole QNB process", this);
    v->addWidget(Label1);
    v->addWidget(Label2);
    auto* buttons = new QHBoxLayout;
    v->addLayout(buttons);
    BitBtn1 = MakeButton("BitBtn1", "&Abort QNB", this);
    BitBtn2 = MakeButton("BitBtn2", "Do&n't abort", this);
    BitBtn2->setDefault(true);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        DialogResult = 1;
        accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        DialogResult = 0;
        reject();
    });
}

bool TAbortQNBRequest::Ask() {
    // Escape and the close box reject without running either button's handler: a 1 left by an
    // earlier confirmation would otherwise pass for a new one.
    DialogResult = 0;
    exec();
    return DialogResult == 1;
}

}  // namespace qnw
