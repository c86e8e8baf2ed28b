/*
 * Builds small windows with fixed texts and lets the caller find out which button was pressed.
 * Constructors stack labels in a vertical layout and usually end with a row of buttons; labels
 * whose text varies are kept as members, to be filled before the window is shown. A button with a
 * real choice stores it first, either in a member of its dialog or in the shared
 * TaskWide().DialogResult, and only then ends exec() through accept() or reject(). Child widgets
 * belong to their Qt parent, so nothing is deleted by hand.
 */
#include "nucleus/ui/small_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "nucleus/task_table.h"

namespace qnw {
namespace {

// The label belongs to the parent; callers keep the returned pointer only where the text or the
// colours change later.
QLabel* AddLabel(QVBoxLayout* layout, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    layout->addWidget(label);
    return label;
}

QPushButton* AddButton(QHBoxLayout* row, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    // Push buttons in a QDialog are auto-default, so Return could press one nobody chose. With
    // this off, a button reacts to Return only where setDefault(true) is called on it.
    button->setAutoDefault(false);
    row->addWidget(button);
    return button;
}

// Changes one role in a copy of the widget's own palette, so its other colours stay as they were.
void SetBackground(QWidget* w, const QColor& colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setAutoFillBackground(true);
    w->setPalette(pal);
}

}  // namespace

// An invalid background, such as the QColor() passed by TTermination, turns the automatic fill off
// and lets the parent's colour show through. A valid one turns it on, since a label does not paint
// its own background by default.
void SetLabelColours(QLabel* label, const QColor& background, const QColor& text) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, text);
    label->setAutoFillBackground(background.isValid());
    label->setPalette(pal);
}

// Draws the picture in memory, so no image file is needed; a QPixmap requires the application
// object to exist already.
QLabel* MakeProgramPicture(QWidget* parent) {
    QPixmap pixmap(100, 150);
    pixmap.fill(QColor(0, 0, 64));
    QPainter painter(&pixmap);
    painter.setPen(QColor(255, 255, 160));
    // The radii are 10, 22, 34, 46 and 58 around (50, 60). The largest circle spans y 2 to 118,
    // just above the text band at 120, and is cut off at the left and right because the picture is
    // 100 wide.
    for (int r = 10; r < 60; r += 12) painter.drawEllipse(QPoint(50, 60), r, r);
    painter.drawText(QRect(0, 120, 100, 24), Qt::AlignCenter, "QNw");
    auto* label = new QLabel(parent);
    label->setObjectName("Image1");
    label->setPixmap(pixmap);
    label->setFixedSize(100, 150);
    return label;
}

// The four labels kept as members stay blank until SetScreen() is called, so call it before
// showing the window.
TWarningScreen::TWarningScreen(QWidget* parent) : QDialog(parent) {
    setWindowTitle("QNw warning");
    auto* v = new QVBoxLayout(this);
    AddLabel(v, "Warning", this);
    AddLabel(v, "Your windows screen is not optimal for QNwT1", this);
    AddLabel(v, "Ideal size is 800x 600", this);
    Label4 = AddLabel(v, "", this);
    LabelSize = AddLabel(v, "", this);
    AddLabel(v, "Ideal Pixel per Inch value is 96", this);
    Label6 = AddLabel(v, "", this);
    LabelPPI = AddLabel(v, "", this);
    AddLabel(v, "But you can work nevertheless like this...", this);
    auto* memo1 = new QPlainTextEdit(this);
    memo1->setReadOnly(true);
    memo1->setPlainText("If the screen size is smaller than required, you will need to use \n"
                        "the windows scroll bars to access to the whole window.");
    v->addWidget(memo1);
    auto* memo2 = new QPlainTextEdit(this);
    memo2->setReadOnly(true);
    memo2->setPlainText(
        "If the Pixel per Inch value is not 96, the best is to change it \n"
        "now: if not, the graphics and the text could be largely distored, \n"
        "sometimes unreadible.\n"
        "To change the Pixel Per Inch value, go to the \"Control Pannel\" \n"
        "and then to the \"Display\" icons of the Window system. Put the \n"
        "fonts to \"small fonts\" instead of \"large fonts\".\n");
    v->addWidget(memo2);
    auto* row = new QHBoxLayout;
    v->addLayout(row);
    BitBtn1 = AddButton(row, "&Continue execution", this);
    BitBtn2 = AddButton(row, "&Quit the program now", this);
    // Both buttons end with accept(), so the result of exec() does not tell them apart; the caller
    // has to read answer.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { answer = 0; accept(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { answer = 1; accept(); });
}

// Judges size and density separately, each with a sentence and a green or red mark.
void TWarningScreen::SetScreen(int width, int height, int ppi) {
    // Both dimensions must reach the minimum: 800 x 600 is OK, while 1024 x 599 is reported as not
    // OK because of its height alone.
    if (width >= 800 && height >= 600) {
        Label4->setText(QString::asprintf("Yours is OK (%d x %d)", width, height));
        LabelSize->setText("OK");
        SetLabelColours(LabelSize, QColor(0, 128, 0), Qt::white);
    } else {
        Label4->setText(QString::asprintf("Yours is only %d x %d", width, height));
        LabelSize->setText("Not OK");
        SetLabelColours(LabelSize, QColor(255, 0, 0), Qt::white);
    }
    // Only exactly 96 passes; a higher density such as 120 is marked not OK just as a lower one
    // is.
    if (ppi == 96) {
        Label6->setText("Yours is OK (96).");
        LabelPPI->setText("OK");
        SetLabelColours(LabelPPI, QColor(0, 128, 0), Qt::white);
    } else {
        Label6->setText(QString::asprintf("Yours is %d !", ppi));
        LabelPPI->setText("Not OK");
        SetLabelColours(LabelPPI, QColor(255, 0, 0), Qt::white);
    }
}

TInsist::TInsist(QWidget* parent) : QDialog(parent) {
    setWindowTitle("QNw insists !");
    SetBackground(this, QColor(255, 255, 0));
    auto* v = new QVBoxLayout(this);
    AddLabel(v, "I must insist !", this);
    AddLabel(v, "The value of the \"pixel per inch\" of the Windows screen is not good...", this);
    Label3 = AddLabel(v, "", this);
    // The fixed width keeps the line centred in the same space whatever number SetPpi() writes
    // into it.
    Label3->setFixedWidth(580);
    Label3->setAlignment(Qt::AlignCenter);
    AddLabel(v,
             "You can modify this in the Windows \"control pannel\", \"display\" section, "
             "\"configuration\" frame.",
             this);
    AddLabel(v, "Choose \"small fonts\" instead of \"large fonts\"", this);
    auto* row = new QHBoxLayout;
    v->addLayout(row);
    BitBtn1 = AddButton(row, "Yes, I &Quit and will modify the Windows settings", this);
    BitBtn2 = AddButton(row, "No, I continue in &BAD CONDITIONS", this);
    // As in TWarningScreen, both buttons accept, so quitChosen is the answer and not the result of
    // exec().
    connect(BitBtn1, &QPushButton::clicked, this, [this] { quitChosen = true; accept(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { quitChosen = false; accept(); });
}

// Meant for a density other than 96: the wording for 120 is "The present value is 120 instead of
// 96."
void TInsist::SetPpi(int ppi) {
    Label3->setText(QString::asprintf("The present value is %d instead of 96.", ppi));
}

TNothread::TNothread(QWidget* parent) : QDialog(parent) {
    setWindowTitle("QNW error");
    auto* v = new QVBoxLayout(this);
    AddLabel(v, "Warning !", this);
    AddLabel(v, "No free task is avalable... Check DADEVu Task manager.", this);
    auto* row = new QHBoxLayout;
    v->addLayout(row);
    // There is nothing to choose, so the button is connected directly and no member keeps it.
    connect(AddButton(row, "OK", this), &QPushButton::clicked, this, &QDialog::accept);
}

// Shows the window with its own temporary use of the shared DialogResult and turns the button
// pressed into a bool.
bool AskFilesExist(QWidget* owner, const std::array<std::string, 4>& lines) {
    TFilesExist box(owner);
    box.setObjectName("TFilesExist");
    QLabel* labels[] = {box.Label1, box.Label2, box.Label3, box.Label4};
    // The array type fixes the number of lines at four, matching the four labels; an empty string
    // leaves its label blank.
    for (std::size_t i = 0; i < lines.size(); ++i) labels[i]->setText(QString::fromStdString(lines[i]));
    // The window answers through the dialog contract's result, which the asking dialog's
    // own showing still needs.
    const int result = TaskWide().DialogResult.load();
    // Starting from 1 makes Escape or the close box, which write nothing, count as reselect, so
    // files are overwritten only after an explicit click. If the asking dialog had 0 and the user
    // reselects, this reads 1, returns true and puts the 0 back.
    TaskWide().DialogResult = 1;
    box.exec();
    const bool reselect = TaskWide().DialogResult.load() == 1;
    TaskWide().DialogResult = result;
    return reselect;
}

TFilesExist::TFilesExist(QWidget* parent) : QDialog(parent) {
    setWindowTitle("QNw warning");
    auto* v = new QVBoxLayout(this);
    AddLabel(v, "DADEVu warning", this);
    AddLabel(v, "The following output file(s) already exist :", this);
    Label1 = AddLabel(v, "", this);
    Label2 = AddLabel(v, "", this);
    Label3 = AddLabel(v, "", this);
    Label4 = AddLabel(v, "", this);
    auto* row = new QHBoxLayout;
    v->addLayout(row);
    BitBtnReselect = AddButton(row, "&Reselect new names", this);
    BitBtnOverwrite = AddButton(row, "&Overwrite output files", this);
    // Both handlers accept, and the difference is carried by DialogResult alone. It is written
    // first because accept() ends the exec() after which AskFilesExist() reads it.
    connect(BitBtnReselect, &QPushButton::clicked, this,
            [this] { TaskWide().DialogResult = 1; accept(); });
    connect(BitBtnOverwrite, &QPushButton::clicked, this,
            [this] { TaskWide().DialogResult = 0; accept(); });
}

// Runs at each showing, so Return and the initial focus go to the choice that keeps the existing
// files. AddButton() switched auto-default off, so without this neither button would be the
// default.
void TFilesExist::showEvent(QShowEvent* e) {
    BitBtnReselect->setDefault(true);
    BitBtnReselect->setFocus();
    QDialog::showEvent(e);
}

TFctNotReady::TFctNotReady(QWidget* parent) : QDialog(parent) {
    setWindowTitle("QNW function not ready");
    auto* v = new QVBoxLayout(this);
    AddLabel(v, "This function is presently in test and will be available in a next version",
             this);
    auto* row = new QHBoxLayout;
    v->addLayout(row);
    BitBtn1 = AddButton(row, "&OK", this);
    BitBtn1->setDefault(true);  // Return answers OK
    SpeedButton1 = AddButton(row, "", this);
    // A tiny button without text, easily overlooked; it is the one that gives answer 0, while the
    // labelled OK gives 1.
    SpeedButton1->setFixedSize(12, 12);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { answer = 1; accept(); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { answer = 0; accept(); });
}

void TFctNotReady::showEvent(QShowEvent* e) {
    // Forgets the answer of an earlier showing, so an old OK cannot be taken for a new one.
    answer = 0;
    QDialog::showEvent(e);
}

// The typed text is neither checked nor converted here; the caller reads Edit1 after the window
// closes and has to deal with empty or non-numeric input.
TGetValuef::TGetValuef(QWidget* parent) : QDialog(parent) {
    setWindowTitle("QNw dialog");
    auto* v = new QVBoxLayout(this);
    AddLabel(v, "Type the given value :", this);
    Edit1 = new QLineEdit(this);
    v->addWidget(Edit1);
    auto* row = new QHBoxLayout;
    v->addLayout(row);
    connect(AddButton(row, "&OK", this), &QPushButton::clicked, this, &QDialog::accept);
}

// Label2 starts blank and carries the whole message, so the caller sets it before showing the
// window.
TQNwWarning::TQNwWarning(QWidget* parent) : QDialog(parent) {
    setWindowTitle("QNw Warning");
    auto* v = new QVBoxLayout(this);
    AddLabel(v, "DADEVu warning", this);
    Label2 = AddLabel(v, "", this);
    auto* row = new QHBoxLayout;
    v->addLayout(row);
    connect(AddButton(row, "&OK", this), &QPushButton::clicked, this, &QDialog::accept);
}

// A plain tool window rather than a dialog: it has no button and no answer, and disappears by its
// timer.
TTermination::TTermination(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setWindowTitle("QNwT1 task termination");
    SetBackground(this, Qt::black);
    Label1 = new QLabel(this);
    // The invalid background leaves the label unfilled, so the yellow text stands on the black of
    // the window.
    SetLabelColours(Label1, QColor(), QColor(255, 255, 0));
    Label1->setGeometry(0, 0, 468, 16);
    // Single shot, so each start() hides the window once instead of every four seconds.
    hide_timer_.setSingleShot(true);
    connect(&hide_timer_, &QTimer::timeout, this, &QWidget::hide);
}

// The size follows the screen scale but the offset from the main window does not. With a scale of
// 1.25 and the main window at (100, 50), the notice is 585 x 20 at (180, 420).
void TTermination::ShowFor4Seconds(const QString& text, const QPoint& mainTopLeft,
                                   double screenScale) {
    Label1->setText(text);
    const int w = static_cast<int>(468 * screenScale);
    const int h = static_cast<int>(16 * screenScale);
    setGeometry(mainTopLeft.x() + 80, mainTopLeft.y() + 370, w, h);
    // There is no layout to resize the label, so it has to follow the new window size by hand.
    Label1->setGeometry(0, 0, w, h);
    show();
    raise();
    // start() on a running timer drops the time that was left: a second text 3 seconds after the
    // first keeps the window up until 7 seconds after the first.
    hide_timer_.start(4000);
}

TQuit::TQuit(QWidget* parent) : QDialog(parent) {
    setWindowTitle("QNw quit");
    auto* v = new QVBoxLayout(this);
    AddLabel(v, "DADEVu warning", this);
    AddLabel(v, "You requested to quit but some tasks are still running !", this);
    auto* row = new QHBoxLayout;
    v->addLayout(row);
    BitBtn1 = AddButton(row, "Abort all tasks and &Quit", this);
    BitBtn2 = AddButton(row, "&Cancel termination and continue", this);
    // Here the two buttons also differ in the dialog's own result: quitting accepts and going on
    // rejects, in step with the 1 or 0 in DialogResult.
    connect(BitBtn1, &QPushButton::clicked, this, [this] { TaskWide().DialogResult = 1; accept(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { TaskWide().DialogResult = 0; reject(); });
}

// Nothing in this window closes it, neither a button nor a timer, so the code that shows it also
// has to take it down.
TEndProgram::TEndProgram(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
    setWindowTitle("QNwT1 ending program");
    SetBackground(this, QColor(0, 255, 255));
    auto* h = new QHBoxLayout(this);
    h->addWidget(MakeProgramPicture(this));
    auto* v = new QVBoxLayout;
    h->addLayout(v);
    AddLabel(v, "Terminating DADEVu", this);
    AddLabel(v, "Closing all files and handlers...", this);
    AddLabel(v, "See you later...", this);
    AddLabel(v, "(QNwT1 module)", this);
}

// NumLine is blank until the caller fills it; TDebut::BexecClick() writes the error line there
// just before exec().
TErrorReadParams::TErrorReadParams(QWidget* parent) : QDialog(parent) {
    setWindowTitle("QNw error");
    auto* v = new QVBoxLayout(this);
    AddLabel(v, "DADEVu parameters file reading error", this);
    AddLabel(v, "DADEVu error", this);
    NumLine = AddLabel(v, "", this);
    auto* row = new QHBoxLayout;
    v->addLayout(row);
    connect(AddButton(row, "&OK", this), &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace qnw
