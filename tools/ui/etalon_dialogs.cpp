/*
 * Shows the catalogue of etalons with a drawing of the chosen one, and a separate table of
 * controller constants. In the main window, choosing a row fills the order and scale boxes from
 * the summary, and Execute checks the scales, reads the full record and paints into Picture. Mouse
 * moves over the image then repaint the value panel in that same Picture, which is also what is
 * saved. Rows of the list and entries of Etalons share their index, so the two must be filled
 * together. Each opening by the program resets all of this and reads the catalogue again.
 */
#include "tools/ui/etalon_dialogs.h"

#include <cstdio>

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QShowEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/c_locale.h"
#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/parameter_set.h"
#include "common/session.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/ui/shared_file_dialogs.h"
#include "tools/etalon_drawing.h"
#include "tools/reference_tables.h"

namespace qnw {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QLineEdit* e) { return e->text().toStdString(); }

// Formats one number for an entry. The locale guard must live until snprintf has run, because
// snprintf takes its decimal separator from the current C locale. A result longer than 63
// characters is cut, not written past the buffer.
QString Format(const char* format, double value) {
    const ScopedCLocale c;
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A text box sized to its content: one line height for each line break plus one, and 12 pixels for
// the margins. A text with three breaks gets four lines. Lines wrapped by a narrow window are not
// counted.
QPlainTextEdit* ReadOnlyMemo(const QString& text, QWidget* parent) {
    auto* memo = new QPlainTextEdit(text, parent);
    memo->setReadOnly(true);
    memo->setFixedHeight(memo->fontMetrics().lineSpacing() * (text.count('\n') + 1) + 12);
    return memo;
}

QLabel* RedLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(p);
    return label;
}

}  // namespace

// ---- TConstanteQuuensgate ----

TConstanteQuuensgate::TConstanteQuuensgate(QWidget* parent) : QDialog(parent) {
    // The grid has no real header bars; its first row and first column hold the headings as
    // ordinary cells, and FormShow colours them.
    setObjectName("TConstanteQuuensgate");
    setWindowTitle("H09b QNw Queensgate constants");
    auto* v = new QVBoxLayout(this);
    v->addWidget(ReadOnlyMemo(
        "The array below indicates values for scanning interferometers in order to scan one free \n"
        "spectral interfringe without recovering.\n"
        "Channel #n+1 will superimpose channel #1.\n"
        "This constant is an important input parameter of the QNwIPCS program.",
        this));
    // The whole table where the screen has room; on a narrower screen it scrolls.
    auto* grid = new PreferringWidget<QTableWidget>(kQueensgateRows, kQueensgateColumns, this);
    // The public member has the plain table type, while the local grid keeps the derived type that
    // SetPreferredSize needs.
    StringGrid1 = grid;
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    static const int kWidths[kQueensgateColumns] = {120, 73, 73, 76, 72, 73, 78,
                                                    77,  72, 69, 74, 79, 78};
    // Both sums start at 4 to leave a small border. The listed widths add up to 1014, so width
    // ends at 1018 before the frame is added.
    int width = 4, height = 4;
    for (int c = 0; c < kQueensgateColumns; ++c)
        StringGrid1->setColumnWidth(c, kWidths[c]), width += kWidths[c];
    for (int r = 0; r < kQueensgateRows; ++r) {
        const int h = r == 3 ? 25 : 24;
        StringGrid1->setRowHeight(r, h), height += h;
    }
    grid->SetPreferredSize({width + 2 * grid->frameWidth(), height});
    // Its rows whole beside a scroll bar for the columns.
    StringGrid1->setMinimumSize(320, height + StringGrid1->horizontalScrollBar()->sizeHint().height());
    v->addWidget(StringGrid1, 1);
    v->addWidget(RedLabel(" It is recommended to check these values before scanning.... ", this));
    v->addWidget(new QLabel("V = v\u00e9rifi\u00e9 (checked)", this));
    v->addWidget(RedLabel("Values without V are computed approximately: verify them before "
                          "scanning.",
                          this));
    v->addWidget(ReadOnlyMemo("Please report any new or changed value (controller, etalon or "
                              "constant),\nso that the values in QNwT1 can be updated.",
                              this));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(MakeLabel("LabelQnwT1", "H09", this));
    buttons->addStretch();
    ButtonHelp = MakeButton("ButtonHelp", "&Help", this);
    ButtonAbort = MakeButton("ButtonAbort", "&Quit", this);
    buttons->addWidget(ButtonHelp), buttons->addWidget(ButtonAbort);
    v->addLayout(buttons);
    connect(ButtonHelp, &QPushButton::clicked, this, [] { OpenHelpPage(8, 9); });
    connect(ButtonAbort, &QPushButton::clicked, this, &QDialog::accept);
}

// Spontaneous show events come from the window system, for instance when a minimised window is
// restored; those do not refill the table.
void TConstanteQuuensgate::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

// Puts a new item in each cell at each showing. The table takes ownership of an item given to
// setItem and deletes the one it replaces, so refilling does not pile up items.
void TConstanteQuuensgate::FormShow() {
    const QueensgateGrid& grid = QueensgateConstants();
    for (int r = 0; r < kQueensgateRows; ++r)
        for (int c = 0; c < kQueensgateColumns; ++c) {
            auto* item = new QTableWidgetItem(Q(grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
            if (r == 0 || c == 0) item->setBackground(palette().color(QPalette::Button));
            StringGrid1->setItem(r, c, item);
        }
}

// ---- TFctPF ----

TFctPF::TFctPF(QWidget* parent) : QDialog(parent) {
    setObjectName("TFctPF");
    setWindowTitle("H09 QNw  Etalons characteristics");
    // The constants window is built once, as a child, and run modally by its button; it reloads
    // its own cells whenever it is shown.
    ConstantsTable = new TConstanteQuuensgate(this);
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    ListBoxPF = new QListWidget(this);
    ListBoxPF->setObjectName("ListBoxPF");
    ListBoxPF->setMinimumWidth(260);
    ListBoxPF->setFixedHeight(110);
    top->addWidget(ListBoxPF, 1);

    GroupBoxOrder = new QGroupBox(" Selected PF characteristics ", this);
    GroupBoxOrder->setObjectName("GroupBoxOrder");
    auto* order = new QFormLayout(GroupBoxOrder);
    EditOrder = MakeEdit("EditOrder", GroupBoxOrder);
    EditLambdaOrder = MakeEdit("EditLambdaOrder", GroupBoxOrder);
    ShowAsDisplay(EditOrder), ShowAsDisplay(EditLambdaOrder);
    order->addRow("Interference order", EditOrder);
    order->addRow("at wavelength (A)", EditLambdaOrder);
    top->addWidget(GroupBoxOrder);

    GroupBoxScales = new QGroupBox(" Drawing scales ", this);
    GroupBoxScales->setObjectName("GroupBoxScales");
    auto* scales = new QFormLayout(GroupBoxScales);
    EditXmin = MakeEdit("EditXmin", GroupBoxScales), EditXmax = MakeEdit("EditXmax", GroupBoxScales);
    EditYmin = MakeEdit("EditYmin", GroupBoxScales), EditYmax = MakeEdit("EditYmax", GroupBoxScales);
    scales->addRow("Wavelength min (A)", EditXmin);
    scales->addRow("Wavelength max (A)", EditXmax);
    scales->addRow("Finesse min", EditYmin);
    scales->addRow("Finesse max", EditYmax);
    top->addWidget(GroupBoxScales);
    v->addLayout(top);

    v->addWidget(ReadOnlyMemo(
        "These values are theoretical, for a point pupil: divide them by about 2 for a full "
        "pupil (30 to 45 mm).",
        this));
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    // The label has exactly the size of the plot, so a mouse position in the label is also a pixel
    // position in Picture. A scaled or resized label would make the read-out wrong.
    Image1->setFixedSize(Plot.width, Plot.height);
    Image1->setCursor(Qt::CrossCursor);
    // Without tracking, Qt sends move events only while a mouse button is held, and the read-out
    // would not follow the pointer.
    Image1->setMouseTracking(true);
    // A plain QLabel has no signal for mouse moves, so the dialog watches its events in
    // eventFilter.
    Image1->installEventFilter(this);
    v->addWidget(Image1);

    auto* buttons = new QHBoxLayout;
    ButtonExec = MakeButton("ButtonExec", "E&xecute", this);
    ButtonQG = MakeButton("ButtonQG", "&Show Q&&G constants", this);
    ButtonPrint = MakeButton("ButtonPrint", "&Print window", this);
    ButtonSaveBMP = MakeButton("ButtonSaveBMP", "Sa&ve graph to BMP", this);
    ButtonHelp = MakeButton("ButtonHelp", "&Help", this);
    ButtonAbort = MakeButton("ButtonAbort", "&Quit", this);
    buttons->addWidget(MakeLabel("LabelQnwT1", "H09", this));
    for (QPushButton* b : {ButtonExec, ButtonQG, ButtonPrint, ButtonSaveBMP, ButtonHelp, ButtonAbort}) {
        // Push buttons in a QDialog are auto-default unless told otherwise; Enter typed in a scale
        // box would then press one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    v->addLayout(buttons);

    // A click or the arrow keys: whatever shows an etalon chosen chooses it.
    connect(ListBoxPF, &QListWidget::itemSelectionChanged, this, [this] {
        // The signal also comes when a selection is removed, for instance when the list is
        // cleared, and then there is no row to show.
        if (!ListBoxPF->selectedItems().isEmpty()) ListBoxPFClick();
    });
    // The first press of a double click already selects the row, so the scales are filled before
    // Execute reads them.
    connect(ListBoxPF, &QListWidget::itemDoubleClicked, this, [this] { ButtonExecClick(); });
    connect(ButtonExec, &QPushButton::clicked, this, [this] { ButtonExecClick(); });
    connect(ButtonQG, &QPushButton::clicked, this, [this] { ConstantsTable->exec(); });
    connect(ButtonPrint, &QPushButton::clicked, this, [this] { ButtonPrintClick(); });
    connect(ButtonSaveBMP, &QPushButton::clicked, this, [this] { ButtonSaveBMPClick(); });
    connect(ButtonHelp, &QPushButton::clicked, this, [] { OpenHelpPage(8, 9); });
    connect(ButtonAbort, &QPushButton::clicked, this, &QDialog::accept);
}

std::string TFctPF::CataloguePath() const { return ProgramDirectory() + "/qnw_pf.txt"; }

void TFctPF::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

// Returns the window to its state before a choice: image and groups hidden, print and save
// disabled, the default scales in the boxes. The catalogue is read last, into a list that has just
// been emptied.
void TFctPF::FormShow() {
    Image1->hide();
    GroupBoxScales->hide();
    GroupBoxOrder->hide();
    ButtonPrint->setEnabled(false);
    ButtonSaveBMP->setEnabled(false);
    EditXmin->setText("4000"), EditXmax->setText("8000");
    EditYmin->setText("0"), EditYmax->setText("50");
    EditOrder->setText("500"), EditLambdaOrder->setText("6500");
    Plot = EtalonPlot{};
    // A null Picture means that nothing has been drawn; ShowEtalonValuesAtMouse returns at once
    // while it is null.
    Picture = QImage();
    selected_ = false;
    // No position inside the label equals -1, so the first mouse move always counts as new.
    lastX_ = lastY_ = -1;
    // No etalon looks chosen before the user has chosen one.
    ListBoxPF->clear();
    ReadEtalonNames();
}

// Appends the names to the list box, which the caller must have cleared. Returns 1 after a message
// when the file cannot be opened, and Etalons then keeps its former content; otherwise returns 0,
// even for a catalogue cut at kMaxEtalons.
int TFctPF::ReadEtalonNames() {
    const std::string path = CataloguePath();
    // The qnw:: prefix is needed: without it the name would mean this member function, not the
    // reader of the catalogue.
    const EtalonCatalogue catalogue = qnw::ReadEtalonNames(path);
    if (!catalogue.opened) {
        ShowGeneralError("Unable to open the PF file", path, "absent ? already in use ?");
        return 1;
    }
    Etalons = catalogue.etalons;
    for (const EtalonSummary& e : Etalons) ListBoxPF->addItem(Q(e.name));
    if (catalogue.truncated)
        ShowGeneralError("Too many etalons in the PF file", path,
                         "Only the first " + std::to_string(kMaxEtalons) + " are listed");
    return 0;
}

// Reads the full record of row k into Drawn, the data used by the drawing and the read-out.
// Problems are told to the user here, since nothing is returned.
void TFctPF::ReadEtalonRecord(int k) {
    const std::string path = CataloguePath();
    const EtalonRecordRead read = qnw::ReadEtalonRecord(path, k);
    Drawn = read.record;
    if (!read.opened) {
        ShowGeneralError("Unable to open the PF file", path, "absent ? already in use ?");
        return;
    }
    // The record's name, order and order wavelength replace those of the summary, so a later click
    // on the row shows them. The ranges in the summary are left as they were.
    if (read.record.found && k >= 0 && k < static_cast<int>(Etalons.size())) {
        EtalonSummary& e = Etalons[static_cast<std::size_t>(k)];
        e.name = Drawn.summary.name, e.p = Drawn.summary.p, e.lambdaP = Drawn.summary.lambdaP;
    }
    if (read.truncated)
        ShowGeneralError("Too many points in the etalon curve", Drawn.summary.name,
                         "Only the first " + std::to_string(kMaxEtalonCurvePoints) + " are drawn");
}

// Fills the boxes from the summary alone; the file is not opened and nothing is drawn until
// Execute. The scales proposed here can still be edited before that.
void TFctPF::ListBoxPFClick() {
    const int k = ListBoxPF->currentRow();
    if (k < 0 || k >= static_cast<int>(Etalons.size())) return;
    GroupBoxScales->show();
    GroupBoxOrder->show();
    const EtalonSummary& e = Etalons[static_cast<std::size_t>(k)];
    // An order of 0 means that it is not known, and a reference wavelength would then have no
    // meaning.
    if (e.p == 0) {
        EditOrder->setText("unknown");
        EditLambdaOrder->clear();
    } else {
        EditOrder->setText(QString::number(e.p));
        EditLambdaOrder->setText(Format("%.3f", static_cast<double>(e.lambdaP)));
    }
    EditXmin->setText(Format("%.2f", static_cast<double>(e.lambdaMin)));
    EditXmax->setText(Format("%.2f", static_cast<double>(e.lambdaMax)));
    EditYmin->setText(Format("%.2f", static_cast<double>(e.finesseMin)));
    EditYmax->setText(Format("%.2f", static_cast<double>(e.finesseMax)));
    selected_ = true;
}

// Draws the chosen etalon with the scales in the boxes. The scales are checked in a local copy,
// and Plot is replaced only once they are accepted, because the mouse read-out goes on using Plot
// with the old picture after a refusal.
void TFctPF::ButtonExecClick() {
    if (!selected_) {
        ShowGeneralError("You didn't select any \u00e9talon",
                         "First click into the list box in order to select one...", "");
        return;
    }
    // Scales that would divide by zero are refused before anything is drawn: the picture
    // shown stays the last good one.
    EtalonPlot plot = Plot;
    const std::string refusal = ReadEtalonScales(S(EditXmin), S(EditXmax), S(EditYmin), S(EditYmax), plot);
    if (!refusal.empty()) {
        ShowGeneralError(refusal, "", "");
        return;
    }
    ReadEtalonRecord(ListBoxPF->currentRow());
    Plot = plot;
    Image1->show();
    GroupBoxScales->show();
    GroupBoxOrder->show();
    ButtonPrint->setEnabled(true);
    ButtonSaveBMP->setEnabled(true);
    // The order matters: the blank picture comes first, the curves are painted onto it, and the
    // value panel is added last.
    Picture = BlankEtalonPicture(Plot);
    DrawEtalonCurves();
    DrawEtalonTransmissionAndFinesse(Picture, Plot, Drawn);
    // The position (-1, -1) lies outside the picture and stands for no mouse. This call is also
    // the one that puts the finished picture into the label.
    ShowEtalonValuesAtMouse(-1, -1);
}

void TFctPF::DrawEtalonCurves() { qnw::DrawEtalonCurves(Picture, Plot, Drawn); }

// Computes the values for a pixel position and paints the panel into Picture itself, not into a
// copy. A graph saved afterwards therefore carries the panel as last shown.
void TFctPF::ShowEtalonValuesAtMouse(int x, int y) {
    if (Picture.isNull()) return;
    Readout = ComputeEtalonReadout(Plot, Drawn, x, y, CurrentParameters().clight);
    DrawEtalonReadout(Picture, Plot, Readout);
    Image1->setPixmap(QPixmap::fromImage(Picture));
}

// Follows the mouse over the image. Positions are cut to whole pixels and a move within the same
// pixel is skipped, which spares a repaint and a pixmap conversion. The event is passed on to the
// base class in either case.
bool TFctPF::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Image1 && event->type() == QEvent::MouseMove) {
        const auto* m = static_cast<QMouseEvent*>(event);
        const int x = static_cast<int>(m->position().x()), y = static_cast<int>(m->position().y());
        if (x != lastX_ || y != lastY_) {
            ShowEtalonValuesAtMouse(x, y);
            lastX_ = x, lastY_ = y;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFctPF::ButtonSaveBMPClick() {
    const auto name = RunSharedFileDialog(SharedFileDialog::SaveDialogBmp, this,
                                          CurrentParameters().workingDirectory);
    // An empty result means that the file dialog was cancelled; nothing is written and no message
    // appears.
    if (!name) return;
    if (!SaveImageWhole(Picture, *name))
        ShowGeneralError("Impossible to save the graph", *name, "Check the directory and the free space");
}

// Paints the whole window, with its entries and buttons, onto the printer. It is separate from
// ButtonPrintClick so that it can run on a given printer without the print dialog.
void TFctPF::printTo(QPrinter& printer) {
    QPainter painter(&printer);
    render(&painter);
}

void TFctPF::ButtonPrintClick() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) printTo(printer);
}

}  // namespace qnw
