/*
 * A small window that brings up a separate picture window and offers to print or save the control
 * graphic. The picture is held by reference and not owned, so it must outlive this dialog. Showing
 * the dialog refreshes the picture and places it alongside; done() hides it again. Saving goes
 * through SaveControlGraphic and printing through the picture itself, after a virtual question
 * that the user may refuse.
 */
#include "common/ui/dialog_display_control.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/control_graphic.h"
#include "common/error_box.h"
#include "common/parameter_set.h"
#include "common/ui/image_control.h"
#include "common/ui/widget_helpers.h"

namespace qnw {

TDialogDisplayControl::TDialogDisplayControl(TImageControl& image, QWidget* owner)
    : QDialog(owner), image_(image) {
    setObjectName("TDialogDisplayControl");
    setWindowTitle("QNw Control");

    LabelTitle = MakeTitle("LabelTitle", "Display control window", this);

    MemoNote = new QPlainTextEdit(this);
    MemoNote->setObjectName("MemoNote");
    MemoNote->setReadOnly(true);
    MemoNote->setPlainText(
        "Some programs draw control graphs or \n"
        "images (for instance \"OH substraction\").\n"
        "You can access to this control by using the \n"
        "buttons below.");
    // The note's lines are short sentences broken where they are: the box is wide and
    // tall enough for them, so none is wrapped again in its middle.
    MemoNote->setLineWrapMode(QPlainTextEdit::NoWrap);
    const QFontMetrics metrics(MemoNote->font());
    // The measured text repeats the note's third line, so a change to that wording has to be made
    // here too.
    MemoNote->setMinimumWidth(metrics.horizontalAdvance("You can access to this control by using the ") + 24);
    // Five line heights for four lines of text leave one spare.
    MemoNote->setMinimumHeight(metrics.lineSpacing() * 5 + 12);

    ButtonClose = new QPushButton("Close", this);
    ButtonClose->setObjectName("ButtonClose");
    ButtonSave = new QPushButton("Save", this);
    ButtonSave->setObjectName("ButtonSave");
    ButtonPrint = new QPushButton("Print", this);
    ButtonPrint->setObjectName("ButtonPrint");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonClose);
    buttons->addWidget(ButtonSave);
    buttons->addWidget(ButtonPrint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelTitle);
    layout->addWidget(MemoNote);
    layout->addLayout(buttons);

    connect(ButtonClose, &QPushButton::clicked, this, &TDialogDisplayControl::ButtonCloseClick);
    connect(ButtonSave, &QPushButton::clicked, this, &TDialogDisplayControl::ButtonSaveClick);
    connect(ButtonPrint, &QPushButton::clicked, this, &TDialogDisplayControl::ButtonPrintClick);
}

TDialogDisplayControl::~TDialogDisplayControl() = default;

void TDialogDisplayControl::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored; the places the user gave both windows are then left alone.
    if (event->spontaneous()) return;
    // The box goes to the corner first, since the picture's place is reckoned from its frame.
    // QRect's right() is the last column inside, hence the + 1 below: a frame 400 wide at 0 ends
    // at 399 and the picture starts at 400.
    move(0, 0);
    image_.Refresh();
    // The picture goes beside this box, in front, not behind the main window.
    image_.move(frameGeometry().right() + 1, 0);
    image_.show();
    image_.raise();
}

void TDialogDisplayControl::done(int result) {
    // QDialog's accept() and reject() both end here, and closing by the title bar goes through
    // reject(), so hiding the picture in this one place is enough.
    image_.hide();
    QDialog::done(result);
}

void TDialogDisplayControl::ButtonCloseClick() { reject(); }

void TDialogDisplayControl::ButtonSaveClick() {
    const std::string name = AskBitmapName(CurrentParameters().workingDirectory);
    // An empty name means the user cancelled, so nothing is written and no error is shown.
    if (name.empty()) return;
    if (!SaveControlGraphic(name))
        ShowGeneralError("Impossible to save the control graphic", name,
                         "Check the directory and the free space");
}

void TDialogDisplayControl::ButtonPrintClick() {
    // One printer object serves both steps: the print dialog stores the user's choices in it, and
    // PrintTo then receives it.
    QPrinter printer;
    if (AskPrint(printer)) image_.PrintTo(printer);
}

std::string TDialogDisplayControl::AskBitmapName(const std::string& directory) {
    QFileDialog dialog(this, QString(), QString::fromStdString(directory),
                       "BMP files (*.BMP)");
    dialog.setObjectName("SaveDialogBmp");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets this one, so "graph" comes back as "graph.BMP".
    dialog.setDefaultSuffix("BMP");
    // Asking before an existing file is replaced is the dialog's default.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first().toStdString();
}

bool TDialogDisplayControl::AskPrint(QPrinter& printer) {
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName("PrintDialog1");
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace qnw
