/*
 * Shows a history file as read-only text in a window laid out by hand, and prints it. load fills
 * the label and the view; showHistory does so for the current parameter set and then runs the
 * dialog, while other callers use load and then exec. Loading and showing both scroll to the last
 * line, so the end of the history is seen first.
 */
#include "nucleus/ui/log_book.h"

#include <QFontDatabase>

#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>

#include "common/parameter_set.h"
#include "nucleus/log_book_model.h"

namespace qnw {
namespace {
// The view keeps these margins around it whatever the window's size.
constexpr int kViewLeft = 8;
// Leaves room for the two labels, placed at 6 and 26.
constexpr int kViewTop = 48;
// Of these 25 pixels 8 lie left of the view and 17 right of it.
constexpr int kWidthMargin = 25;
// The 48 above the view and 35 below it, where the buttons begin 30 from the bottom.
constexpr int kHeightMargin = 83;
}  // namespace

TLogBook::TLogBook(QWidget* parent) : QDialog(parent) {
    setObjectName("LogBook");
    setWindowTitle("QNw logbook");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0, 128, 128));
    setPalette(palette);

    Label0 = new QLabel("DADEVu global logbook", this);
    Label0->setObjectName("Label0");
    Label0->move(kViewLeft, 6);
    LabelLogbook = new QLabel(this);
    LabelLogbook->setObjectName("LabelLogbook");
    LabelLogbook->move(kViewLeft, 26);
    RichEditLogbook = new QPlainTextEdit(this);
    RichEditLogbook->setObjectName("RichEditLogbook");
    RichEditLogbook->setReadOnly(true);
    // Its lines are columns of times and numbers: they line up only in a fixed pitch.
    RichEditLogbook->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    RichEditLogbook->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEditLogbook->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEditLogbook->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEditLogbook->move(kViewLeft, kViewTop);
    ButtonPrint = new QPushButton("&Print", this);
    ButtonPrint->setObjectName("ButtonPrint");
    BitBtn1 = new QPushButton("&Close", this);
    BitBtn1->setObjectName("BitBtn1");
    connect(ButtonPrint, &QPushButton::clicked, this, &TLogBook::ButtonPrintClick);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    resize(640, 480);
}

int TLogBook::showHistory() {
    load(CurrentParameters().historyFileName);
    // The centre of the free screen area less half the window's size gives the top left corner.
    // Without a screen the window is not moved.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    return exec();
}

void TLogBook::load(const std::string& historyFileName) {
    LogBookContent book = LoadLogBook(historyFileName);
    LabelLogbook->setText(QString::fromStdString(book.label));
    LabelLogbook->adjustSize();
    RichEditLogbook->setPlainText(QString::fromStdString(book.text));
    scrollToLastLine();
}

void TLogBook::scrollToLastLine() {
    QTextCursor cursor(RichEditLogbook->document()->lastBlock());
    // At the start of the line, so that a long last line does not scroll the view sideways.
    cursor.movePosition(QTextCursor::StartOfBlock);
    RichEditLogbook->setTextCursor(cursor);
    RichEditLogbook->ensureCursorVisible();
}

// Scrolls again because load may have run before the view had its final size.
void TLogBook::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    scrollToLastLine();
}

// Places the view and buttons, which no layout does. At 640 by 480 the view is 615 by 397.
void TLogBook::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    RichEditLogbook->resize(width() - kWidthMargin, height() - kHeightMargin);
    int buttonsTop = height() - 30;
    ButtonPrint->move(kViewLeft, buttonsTop);
    // Lines the button's right edge up with the view's, at width() - 17.
    BitBtn1->move(width() - kWidthMargin - BitBtn1->width() + kViewLeft, buttonsTop);
}

void TLogBook::printTo(QPrinter& printer) {
    printer.setDocName("DADEVu QNwT1: global logbook");
    RichEditLogbook->document()->print(&printer);
}

// The dialog sets up the printer; when it is cancelled nothing is printed.
void TLogBook::ButtonPrintClick() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) printTo(printer);
}

}  // namespace qnw
