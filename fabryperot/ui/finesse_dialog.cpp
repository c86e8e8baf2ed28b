/*
 * Measures the finesse of a calibration cube over a rectangle and draws the summed profile with
 * its half width marked. Showing the window resets the fields, the result and the picture. Execute
 * then checks the fields, computes into Result, draws the curve into the off-screen image Graph
 * and writes the captions over it. The label, the saved bitmap and the profile file are fed from
 * Graph and Result, so the save buttons stay disabled until an execution has passed the checks.
 * The drawing has to come before the captions because it starts by blanking the image.
 */
#include "fabryperot/ui/finesse_dialog.h"

#include <cmath>
#include <cstdio>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/ui/widget_helpers.h"
#include "common/help_pages.h"
#include "common/parameter_set.h"
#include "common/text_utils.h"
#include "fabryperot/profile_file.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/ui/shared_file_dialogs.h"

namespace qnw {
namespace {

// The curve gets the top 227 rows of the 297-row image. The 70 rows left below hold the separator
// and four lines of captions.
constexpr int kPlotHeight = TFctFinesse::kGraphHeight - 70;

QPushButton* Button(const char* name, const char* text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

QLineEdit* ZoneEdit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaximumWidth(60);
    return e;
}

// The directory is dropped because a caption has one line of at most 260 pixels, which a full path
// could overrun.
std::string BaseAndExtension(const std::string& path) {
    std::string directory, name, extension;
    SplitPath(path, directory, name, extension);
    return name + "." + extension;
}

}  // namespace

// Graph gets its size here but its pixels are undefined until ClearFinesseGraph fills them, which
// FormShow does before the window appears. The two file edits are read-only, so the names in
// Fields change through the buttons or a reset, not by typing.
TFctFinesse::TFctFinesse(QWidget* parent) : QDialog(parent), Graph(kGraphWidth, kGraphHeight, QImage::Format_RGB32) {
    setObjectName("TFctFinesse");
    setWindowTitle("C09 QNw Finesse");
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    top->addLayout(left, 1);
    auto* heading = new QLabel("Finesse of the calibration", this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    left->addWidget(heading);

    auto* files = new QGridLayout;
    files->addWidget(new QLabel("Input 3D file (calibration)", this), 0, 0);
    Efi = new QLineEdit(this);
    Efi->setObjectName("Efi");
    Efi->setReadOnly(true);
    Efi->setMinimumWidth(260);
    ButtonFileIn = Button("ButtonFileIn", "...", this);
    files->addWidget(Efi, 1, 0);
    files->addWidget(ButtonFileIn, 1, 1);
    files->addWidget(new QLabel("Input 2D parabolic phase", this), 2, 0);
    Efp = new QLineEdit(this);
    Efp->setObjectName("Efp");
    Efp->setReadOnly(true);
    Button1 = Button("Button1", "...", this);
    files->addWidget(Efp, 3, 0);
    files->addWidget(Button1, 3, 1);
    left->addLayout(files);

    left->addWidget(new QLabel("Zone of integration", this));
    auto* zone = new QHBoxLayout;
    EditX1 = ZoneEdit("EditX1", this);
    EditY1 = ZoneEdit("EditY1", this);
    EditX2 = ZoneEdit("EditX2", this);
    EditY2 = ZoneEdit("EditY2", this);
    zone->addWidget(EditX1);
    zone->addWidget(EditY1);
    zone->addWidget(new QLabel("to", this));
    zone->addWidget(EditX2);
    zone->addWidget(EditY2);
    zone->addStretch(1);
    left->addLayout(zone);

    ButtonExec = Button("ButtonExec", "E&xecute", this);
    ButtonPrint = Button("ButtonPrint", "Print the graph", this);
    ButtonSaveBMP = Button("ButtonSaveBMP", "Save graph into BMP", this);
    ButtonQN1 = Button("ButtonQN1", "Save profile to QN1", this);
    ButtonQuit = Button("ButtonQuit", "Quit this function", this);
    ButtonAbort = Button("ButtonAbort", "&Abort", this);
    ButtonHelp = Button("ButtonHelp", "Help", this);
    for (QPushButton* b : {ButtonExec, ButtonPrint, ButtonSaveBMP, ButtonQN1, ButtonQuit, ButtonAbort, ButtonHelp})
        left->addWidget(b);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    left->addWidget(ProgressBar1);
    LabelFinesse = new QLabel(this);
    LabelFinesse->setObjectName("LabelFinesse");
    LabelFinesse->setFont(bold);
    left->addWidget(LabelFinesse);
    auto* batch = new QLabel("This function cannot ", this);
    batch->setObjectName("LabelBatch1");
    auto* batch2 = new QLabel("be run in batch", this);
    batch2->setObjectName("LabelBatch2");
    left->addWidget(batch);
    left->addWidget(batch2);
    left->addStretch(1);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    // The label has exactly the size of Graph, so the picture appears unscaled and one image pixel
    // is one screen unit of the layout.
    Image1->setFixedSize(kGraphWidth, kGraphHeight);
    top->addWidget(Image1, 0, Qt::AlignTop);

    connect(ButtonFileIn, &QPushButton::clicked, this, [this] {
        // A cancelled file dialog returns no name and leaves both the field and the edit as they
        // were. Fields keeps the name as chosen, while the edit gets the form that ShownPath makes
        // for display, so later code must read Fields and not the edit.
        if (const auto name = RunSharedFileDialog(SharedFileDialog::OpenDialogData3D, this)) {
            Fields.cube = *name;
            Efi->setText(QString::fromStdString(ShownPath(*name)));
        }
    });
    connect(Button1, &QPushButton::clicked, this, [this] {
        if (const auto name = RunSharedFileDialog(SharedFileDialog::OpenDialogData2D, this)) {
            Fields.phase = *name;
            Efp->setText(QString::fromStdString(ShownPath(*name)));
        }
    });
    connect(ButtonExec, &QPushButton::clicked, this, &TFctFinesse::ButtonExecClick);
    connect(ButtonPrint, &QPushButton::clicked, this, [this] {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted) printTo(printer);
    });
    connect(ButtonSaveBMP, &QPushButton::clicked, this, [this] {
        const auto name = RunSharedFileDialog(SharedFileDialog::SaveDialogBmp, this);
        if (!name) return;
        // Graph itself is saved, not a copy of the widget, so the file holds the curve and the
        // captions without the rest of the window.
        if (!SaveImageWhole(Graph, *name))
            ShowGeneralError("Impossible to create the output BMP file", *name, "");
    });
    connect(ButtonQN1, &QPushButton::clicked, this, &TFctFinesse::WriteFinesseProfile);
    connect(ButtonQuit, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonAbort, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonHelp, &QPushButton::clicked, this, [] { OpenHelpPage(3, 9); });
}

void TFctFinesse::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Resetting on those would wipe the user's entries and the computed profile, so the
    // reset is kept for shows made by the program.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

// Brings a reused dialog back to its starting state. The calibration name is blanked in the edit,
// while the phase and zone come from the current parameters. Result is emptied so that a profile
// from an earlier showing cannot be drawn or saved. Quit is disabled with the output buttons,
// which leaves Abort as the way out before the first execution.
void TFctFinesse::FormShow() {
    Fields = FinesseDefaults(CurrentParameters());
    Efi->clear();
    Efp->setText(QString::fromStdString(Fields.phase));
    EditX1->setText(QString::fromStdString(Fields.editX1));
    EditY1->setText(QString::fromStdString(Fields.editY1));
    EditX2->setText(QString::fromStdString(Fields.editX2));
    EditY2->setText(QString::fromStdString(Fields.editY2));
    Result = FinesseResult{};
    ClearFinesseGraph();
    for (QPushButton* b : {ButtonQN1, ButtonPrint, ButtonSaveBMP, ButtonQuit}) b->setEnabled(false);
    LabelFinesse->hide();
    ProgressBar1->hide();
}

void TFctFinesse::ButtonExecClick() {
    Fields.editX1 = EditX1->text().toStdString();
    Fields.editY1 = EditY1->text().toStdString();
    Fields.editX2 = EditX2->text().toStdString();
    Fields.editY2 = EditY2->text().toStdString();
    // One copy of the parameters serves both the check and the computation, so the zone is used
    // with the same lx and ly it was checked against.
    const ParameterSet set = CurrentParameters();
    const DialogOutcome<FinesseZone> checked = CheckFinesse(Fields, set.lx, set.ly);
    // A refusal returns before the graph is cleared, so an earlier curve stays on screen beside
    // the message and the buttons keep their state.
    if (const auto* refusal = std::get_if<DialogRefusal>(&checked)) {
        ProgressBar1->hide();
        ShowGeneralError(refusal->line1, refusal->line2, refusal->line3);
        return;
    }
    const FinesseZone zone = std::get<FinesseZone>(checked);
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    ClearFinesseGraph();
    DialogRefusal error;
    // The call runs to its end inside the click handler. The lambda passes its percentage to the
    // progress bar, whose range is 0 to 100. Result is filled on success, and error carries the
    // three message lines otherwise.
    const bool ok = ComputeFinesse(set, zone, Fields.cube, Fields.phase,
                                   [this](int percent) { ProgressBar1->setValue(percent); }, Result, error);
    if (ok) {
        DrawFinesseGraph();
        // This follows DrawFinesseGraph because the captions are painted over the finished curve.
        // The opposite order would erase them.
        ShowFinesseResult(zone);
    } else {
        ShowGeneralError(error.line1, error.line2, error.line3);
    }
    ProgressBar1->hide();
    for (QPushButton* b : {ButtonQN1, ButtonPrint, ButtonSaveBMP, ButtonQuit}) b->setEnabled(true);
}

// The label holds a pixmap copied from Graph, so painting on Graph has no visible effect until
// this is called again.
void TFctFinesse::ShowGraph() { Image1->setPixmap(QPixmap::fromImage(Graph)); }

void TFctFinesse::ClearFinesseGraph() {
    Graph.fill(Qt::white);
    ShowGraph();
}

void TFctFinesse::DrawFinesseGraph() {
    ClearFinesseGraph();
    const std::vector<float>& f = Result.profile;
    const int lz = static_cast<int>(f.size());
    // An empty profile leaves a blank graph. Going on would read f[0] and take a remainder by
    // zero.
    if (lz == 0) return;
    float fmin = f[0], fmax = f[0];
    for (float v : f) {
        fmin = std::min(fmin, v);
        fmax = std::max(fmax, v);
    }
    // The profile is cyclic, so it is turned to bring the peak to channel lz / 2. With 24 channels
    // and the peak at 5, d is 7 and position 12 shows channel 5.
    const int d = lz / 2 - Result.peak;  // the peak in the middle
    const auto at = [&](int c) {
        // The remainder of a negative number is negative in C++, hence the second addition. With
        // lz 24 and d 7, position 0 gives -7, then 17, which is a valid index.
        const int i = ((c - d) % lz + lz) % lz;
        return f[static_cast<std::size_t>(i)];
    };
    // Channels per column as a fraction: the profile spans the whole width.
    const double sx = static_cast<double>(lz) / kGraphWidth;
    // The factor 1.1 leaves some room above the peak. For a range of 100, sy is about 0.485 per
    // row, so the minimum falls on row 226 and the maximum on row 19.
    double sy = (static_cast<double>(fmax) - fmin) * 1.1 / kPlotHeight;
    // A flat profile would give a zero scale and a division by zero in row. With sy at 1 it is
    // drawn as a straight line on row 226.
    if (fmax == fmin || sy == 0.0) sy = 1.0;
    const auto row = [&](double v) { return static_cast<int>(kPlotHeight - (v - fmin) / sy - 1.0); };
    const auto column = [&](double c) { return static_cast<int>(c / sx); };

    QPainter p(&Graph);
    p.setPen(Qt::red);
    int previousRow = 0;
    // The red staircase has one step per channel, and a vertical stroke joins it to the step
    // before. The first channel has no predecessor, so it gets no stroke.
    for (int c = 0; c < lz; ++c) {
        const int r = row(at(c));
        p.drawLine(column(c), r, column(c + 1), r);
        if (c > 0) p.drawLine(column(c), previousRow, column(c), r);
        previousRow = r;
    }
    p.setPen(Qt::black);
    QPolygon centres;
    // The black line passes through the middle of the steps, hence the half channel. With 24
    // channels over 265 columns, channel 12 starts at column 132 and its centre is at 138.
    for (int c = 0; c < lz; ++c) centres << QPoint(column(c + 0.5), row(at(c)));
    p.drawPolyline(centres);
    // The half width, between its arrow heads. A width that wrapped past the seam is
    // drawn from the left crossing over the width found.
    const int y = row(Result.half);
    const int xl = column(d + Result.left + 0.5);
    const int xr = column(d + Result.left + Result.fwhm + 0.5);
    p.drawLine(xl, y, xr, y);
    p.drawPolyline(QPolygon({QPoint(xl + 4, y - 4), QPoint(xl, y), QPoint(xl + 4, y + 4)}));
    p.drawPolyline(QPolygon({QPoint(xr - 4, y - 4), QPoint(xr, y), QPoint(xr - 4, y + 4)}));
    p.setPen(QColor(128, 128, 128));
    p.drawLine(0, kPlotHeight + 1, kGraphWidth - 1, kPlotHeight + 1);
    p.drawLine(0, kPlotHeight + 2, kGraphWidth - 1, kPlotHeight + 2);
    p.end();
    ShowGraph();
}

void TFctFinesse::ShowFinesseResult(const FinesseZone& zone) {
    char text[512];
    QPainter p(&Graph);
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);
    // Captions are 15 rows high and start at 235, below the separator on rows 228 and 229. The
    // last one starts at 280 and ends within the 297 rows of the image. A further line would not
    // fit.
    const auto line = [&](int top, const std::string& s) {
        p.drawText(QRect(5, top, kGraphWidth - 5, 15), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(s));
    };
    line(235, "Input calibration file: " + BaseAndExtension(Fields.cube));
    line(250, "Input phase file: " + BaseAndExtension(Fields.phase));
    std::snprintf(text, sizeof text, "Zone : (%d,%d) to (%d,%d) = %ld pixels", zone.x1, zone.y1, zone.x2, zone.y2,
                  Result.pixels);
    line(265, text);
    std::snprintf(text, sizeof text, "Computed Finesse = %.2f", static_cast<double>(Result.finesse));
    line(280, text);
    // The painter is closed before ShowGraph copies the image, so the captions are complete in the
    // picture shown.
    p.end();
    ShowGraph();
    std::snprintf(text, sizeof text, "Finesse= %.2f", static_cast<double>(Result.finesse));
    LabelFinesse->setText(text);
    LabelFinesse->show();
}

// Writes the channels in their computed order. The turning that centres the peak exists in the
// drawing alone and does not reach the file.
void TFctFinesse::WriteFinesseProfile() {
    const auto name = RunSharedFileDialog(SharedFileDialog::SaveDialogQN1, this);
    if (!name) return;
    if (!WriteProfileFile(*name, Result.profile)) ShowGeneralError("Impossible to create the output QN1 file", "", "");
}

void TFctFinesse::printTo(QPrinter& printer) {
    printer.setDocName("DADEVu QNwT1: finesse");
    QPainter p(&printer);
    // The whole window is printed, fields included, not just the graph. The size is fitted to the
    // page with its proportions kept: a 600 by 400 window on a page 4800 wide and 6800 high is
    // printed at 4800 by 3200 from the top left corner.
    const QPixmap window = grab();
    const QRect page = p.viewport();
    const QSize size = window.size().scaled(page.size(), Qt::KeepAspectRatio);
    p.drawPixmap(QRect(page.topLeft(), size), window);
}

}  // namespace qnw
