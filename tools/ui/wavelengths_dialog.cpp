/*
 * Shows fixed tables of laboratory wavelengths beside a catalogue read from disk. The constructor
 * fills four read-only memos once from the reference tables and leaves the catalogue pane empty;
 * FormShow loads that pane from qnwlines.txt in the program directory each time the window is
 * opened.
 */
#include "tools/ui/wavelengths_dialog.h"

#include <algorithm>

#include <QFile>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/session.h"
#include "common/text_utils.h"
#include "common/ui/widget_helpers.h"
#include "tools/reference_tables.h"

namespace qnw {
namespace {

// The style hint makes Qt fall back to another typewriter font where Courier is missing; the
// tables depend on characters of equal width to keep their columns aligned.
QFont FixedFont() {
    QFont f("Courier", 9);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

QPlainTextEdit* Memo(const char* name, const std::string& text, QWidget* parent) {
    auto* memo = new QPlainTextEdit(QString::fromStdString(text), parent);
    memo->setObjectName(name);
    memo->setReadOnly(true);
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setFont(FixedFont());
    QPalette p = memo->palette();
    p.setColor(QPalette::Base, QColor(192, 192, 192));
    memo->setPalette(p);
    // Wide enough for its longest line: the columns of wavelengths are read across.
    int widest = 0;
    // The font has to be set before this loop, since fontMetrics measures with the memo's current
    // font.
    for (const QString& line : QString::fromStdString(text).split('\n'))
        widest = std::max(widest, memo->fontMetrics().horizontalAdvance(line));
    // The extra width leaves room for the scroll bar, which is always shown and takes its space
    // from the text area.
    memo->setMinimumWidth(widest + 40);
    return memo;
}

QLabel* Heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

}  // namespace

TFctWavelengths::TFctWavelengths(QWidget* parent) : QDialog(parent) {
    setObjectName("TFctWavelengths");
    setWindowTitle("H10 QNw common wavelengths");
    auto* v = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(Heading("Calibration wavelenths", this), 0, 0, 1, 3);
    // Columns 0 and 3 share the spare width equally. The calibration memos span columns 0 to 2 and
    // the nebular memo stands in column 3, beside all three of them.
    grid->setColumnStretch(0, 1), grid->setColumnStretch(3, 1);
    Memo1 = Memo("Memo1", NeonWavelengthsText(), this);
    Memo2 = Memo("Memo2", HeliumWavelengthsText(), this);
    Memo3 = Memo("Memo3", SodiumWavelengthsText(), this);
    grid->addWidget(Memo1, 1, 0, 1, 3);
    grid->addWidget(Memo2, 2, 0, 1, 3);
    grid->addWidget(Memo3, 3, 0, 1, 3);
    grid->addWidget(Heading("Nebular wavelenths", this), 0, 3);
    Memo4 = Memo("Memo4", NebularWavelengthsText(), this);
    grid->addWidget(Memo4, 1, 3, 3, 1);
    v->addLayout(grid, 2);
    v->addWidget(Heading("Catalog wavelenths", this));
    RichEditCatalog = new QPlainTextEdit(this);
    RichEditCatalog->setObjectName("RichEditCatalog");
    RichEditCatalog->setReadOnly(true);
    RichEditCatalog->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEditCatalog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEditCatalog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEditCatalog->setFont(FixedFont());
    v->addWidget(RichEditCatalog, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MakeLabel("LabelQnwT1", "H10", this));
    buttons->addStretch();
    ButtonHelp = MakeButton("ButtonHelp", "&Help", this);
    ButtonAbort = MakeButton("ButtonAbort", "&Quit", this);
    buttons->addWidget(ButtonHelp), buttons->addWidget(ButtonAbort);
    v->addLayout(buttons);
    connect(ButtonHelp, &QPushButton::clicked, this, [] { OpenHelpPage(8, 10); });
    connect(ButtonAbort, &QPushButton::clicked, this, &QDialog::accept);
    resize(820, 760);
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored; they do not read the file again.
void TFctWavelengths::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

// Reads the whole catalogue as UTF-8 and replaces the pane's text. If the file is missing or
// cannot be opened, a message names the path and the pane keeps what it had, which is nothing on a
// first showing; the window still opens.
void TFctWavelengths::FormShow() {
    const std::string path = ProgramDirectory() + "/qnwlines.txt";
    QFile file(QString::fromStdString(path));
    if (!FileExists(path) || !file.open(QIODevice::ReadOnly)) {
        ShowGeneralError("The extended tabulated lines file is not present as :", path,
                         "Reload DADEVu system...");
        return;
    }
    RichEditCatalog->setPlainText(QString::fromUtf8(file.readAll()));
}

}  // namespace qnw
