/*
 * Shows a channel report in a read-only text box and lets the user save or print it. The
 * constructor builds the widgets and connects the buttons; the text itself is fetched by FormShow
 * each time the program shows the dialog. Saving and printing both take what the box holds at that
 * moment and do not build the report again.
 */
#include "tools/ui/channel_tables_dialog.h"

#include <optional>
#include <string>

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSaveFile>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/text_utils.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/ui/shared_file_dialogs.h"
#include "tools/channel_tables.h"

namespace qnw {

TInfosChannels::TInfosChannels(QWidget* parent) : QDialog(parent) {
    setObjectName("TInfosChannels");
    setWindowTitle("A02 QNw channel information");
    auto* layout = new QVBoxLayout(this);
    LabelTitle = MakeTitle({}, "DADEVu channel information ", this);
    layout->addWidget(LabelTitle);

    RichEditChannels = new QPlainTextEdit(this);
    RichEditChannels->setObjectName("RichEditChannels");
    RichEditChannels->setReadOnly(true);
    // Wrapped lines would break the columns of the tables; long ones scroll sideways instead.
    RichEditChannels->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont courier("Courier", 8);
    // If Courier is not installed, the hint asks Qt for another typewriter face, so that columns
    // still line up.
    courier.setStyleHint(QFont::TypeWriter);
    RichEditChannels->setFont(courier);
    // The box follows the window's size.
    layout->addWidget(RichEditChannels, 1);

    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    auto addButton = [this, row](const char* name, const char* text) {
        QPushButton* button = MakeButton(name, text, this);
        // Push buttons in a QDialog are auto-default, so Enter could otherwise press one of them.
        button->setAutoDefault(false);
        row->addWidget(button);
        return button;
    };
    BitBtn1 = addButton("BitBtn1", "&Close window");
    ButtonSave = addButton("ButtonSave", "Sa&ve text");
    ButtonPrint = addButton("ButtonPrint", "&Print text");
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonSave, &QPushButton::clicked, this, &TInfosChannels::ButtonSaveClick);
    connect(ButtonPrint, &QPushButton::clicked, this, &TInfosChannels::ButtonPrintClick);
    resize(640, 560);
}

void TInfosChannels::showEvent(QShowEvent* event) {
    // A window brought back from the task bar keeps its report.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

void TInfosChannels::FormShow() {
    const auto report = BuildChannelTables();
    // The report is either a refusal or the text. After a refusal the box keeps its earlier
    // content, and the dialog still opens.
    if (const auto* refusal = std::get_if<DialogRefusal>(&report)) {
        ShowGeneralError(refusal->line1, refusal->line2, refusal->line3);
        return;
    }
    RichEditChannels->setPlainText(QString::fromStdString(std::get<std::string>(report)));
}

void TInfosChannels::ButtonSaveClick() {
    const std::optional<std::string> name =
        RunSharedFileDialog(SharedFileDialog::SaveDialogTxt, this);
    // No name means that no file was chosen, which is not an error, so no message appears.
    if (!name) return;
    // Written whole and renamed into place: a failed save leaves an older file intact.
    QSaveFile file(QString::fromStdString(*name));
    bool ok = file.open(QIODevice::WriteOnly);
    if (ok) {
        // toPlainText has no line end after its last line, so one is added. The conversion comes
        // before the write because the size compared below is in bytes, not characters.
        const QByteArray text = (RichEditChannels->toPlainText() + "\n").toUtf8();
        ok = file.write(text) == text.size();
        // Commit is what puts the new file in place, so it is reached only after a complete write.
        // Without it QSaveFile drops its temporary file when it is destroyed.
        ok = ok && file.commit();
    }
    if (!ok) ShowGeneralError("Impossible to write the text file", "", AbbreviateText(*name, 79));
}

// Takes a printer that is already set up and opens no dialog itself, so the choice of printer
// stays with the caller.
void TInfosChannels::printTo(QPrinter& printer) {
    printer.setDocName("DADEVu QNwT1: channels tabulation");
    RichEditChannels->document()->print(&printer);
}

void TInfosChannels::ButtonPrintClick() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // The dialog writes the user's choices into printer, which is why the same object is then
    // printed to. Cancelling prints nothing.
    if (dialog.exec() == QDialog::Accepted) printTo(printer);
}

}  // namespace qnw
