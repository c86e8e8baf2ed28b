/*
 * Shows a profile as a curve that the user reshapes with the mouse, and reports whether to go on
 * or abort. Opening the window resets it from Model; after that, mouse events on Image1 go to
 * Model, and the readouts, cursor and curves are copied back from it. The edits travel the other
 * way, as text read into Model before each draw. Curves are painted into graph_, which serves both
 * the screen and the saved file. The caller must fill Model before ShowModal, since the first draw
 * happens while the window is being shown.
 */
#include "fabryperot/ui/profile_editor.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/ui/shared_file_dialogs.h"

namespace qnw {
namespace {

QLineEdit* ReadOnlyEdit(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

// Buttons in a QDialog are auto-default unless told otherwise, and Enter typed in an edit would
// then click one of them.
QPushButton* Button(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TDetailProfil::TDetailProfil(QWidget* parent)
    : QDialog(parent), graph_(kProfileGraphWidth, kProfileGraphHeight, QImage::Format_RGB32) {
    setObjectName("TDetailProfil");
    setWindowTitle("C04b Detail profile");
    setModal(true);
    // A QImage created from a size alone has undefined pixels, so it is filled before any use.
    graph_.fill(Qt::white);

    auto* top = new QVBoxLayout(this);
    auto* titles = new QHBoxLayout;
    LabelTitre = new QLabel(this);
    LabelTitre->setObjectName("LabelTitre");
    LabelCode = new QLabel(this);
    LabelCode->setObjectName("LabelCode");
    titles->addWidget(LabelTitre, 1);
    titles->addWidget(LabelCode);
    top->addLayout(titles);
    LabelPix = new QLabel(this);
    LabelPix->setObjectName("LabelPix");
    top->addWidget(LabelPix);

    auto* middle = new QHBoxLayout;
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    // The label has exactly the size of graph_, so a mouse position inside it can be passed to
    // Model as a graph pixel without conversion.
    Image1->setFixedSize(kProfileGraphWidth, kProfileGraphHeight);
    // Without tracking, Qt sends moves only while a button is held, and the readouts and cursor
    // would not follow a free pointer.
    Image1->setMouseTracking(true);
    Image1->installEventFilter(this);
    middle->addWidget(Image1);

    auto* side = new QGridLayout;
    int row = 0;
    // The row counter advances on the second addWidget, so label and widget share a row. The
    // channel edits take rows 0 and 1, and the check box that follows takes row 2 across both
    // columns.
    const auto addRow = [&](const QString& label, QWidget* widget) {
        side->addWidget(new QLabel(label, this), row, 0);
        side->addWidget(widget, row++, 1);
    };
    EditK1 = new QLineEdit(this);
    EditK1->setObjectName("EditK1");
    EditK2 = new QLineEdit(this);
    EditK2->setObjectName("EditK2");
    addRow("First channel", EditK1);
    addRow("Last channel", EditK2);
    CheckBoxNormalize = new QCheckBox("Full Y scale", this);
    CheckBoxNormalize->setObjectName("CheckBoxNormalize");
    side->addWidget(CheckBoxNormalize, row++, 0, 1, 2);
    EditGraphMini = new QLineEdit(this);
    EditGraphMini->setObjectName("EditGraphMini");
    EditGraphMaxi = new QLineEdit(this);
    EditGraphMaxi->setObjectName("EditGraphMaxi");
    addRow("Graph minimum", EditGraphMini);
    addRow("Graph maximum", EditGraphMaxi);
    Button9 = Button("Button9", "Redraw with parameters above", this);
    side->addWidget(Button9, row++, 0, 1, 2);
    EditChnl = ReadOnlyEdit("EditChnl", this);
    EditVo = ReadOnlyEdit("EditVo", this);
    EditVm = ReadOnlyEdit("EditVm", this);
    addRow("Channel", EditChnl);
    addRow("Original value", EditVo);
    addRow("Modified value", EditVm);
    Button1 = Button("Button1", "Reload original profile", this);
    side->addWidget(Button1, row++, 0, 1, 2);
    // By now row is 10, the first unused one; giving it the stretch keeps the rows above packed at
    // the top.
    side->setRowStretch(row, 1);
    middle->addLayout(side);
    top->addLayout(middle);

    Label9 = new QLabel("Drag profile vertically to modify channel values", this);
    Label9->setObjectName("Label9");
    top->addWidget(Label9);
    LabelRemarque = new QLabel(this);
    LabelRemarque->setObjectName("LabelRemarque");
    LabelRemarque->setMinimumWidth(kProfileGraphWidth);
    top->addWidget(LabelRemarque);

    auto* buttons = new QHBoxLayout;
    Button6 = Button("Button6", "Return (quit graph and execute)", this);
    Button2 = Button("Button2", "Abort (no execution)", this);
    Button4 = Button("Button4", "Print window", this);
    Button5 = Button("Button5", "Save graph to BMP file", this);
    for (QPushButton* b : {Button6, Button2, Button4, Button5}) buttons->addWidget(b);
    top->addLayout(buttons);

    connect(Button9, &QPushButton::clicked, this, [this] {
        ReadEdits();
        DrawDetailProfile();
    });
    connect(Button6, &QPushButton::clicked, this, [this] { accept(); });
    // The result is set before reject ends the event loop, because ShowModal returns it as soon as
    // exec comes back.
    connect(Button2, &QPushButton::clicked, this, [this] {
        DialogResult = 1;
        reject();
    });
    connect(Button4, &QPushButton::clicked, this, &TDetailProfil::PrintClick);
    connect(Button5, &QPushButton::clicked, this, &TDetailProfil::SaveClick);
    connect(Button1, &QPushButton::clicked, this, [this] {
        Model.Reload();
        ReadEdits();
        DrawDetailProfile();
    });
    // Connected to clicked, which setChecked does not emit; code that ticks the box itself must
    // call the handler, as showEvent does.
    connect(CheckBoxNormalize, &QCheckBox::clicked, this, &TDetailProfil::CheckBoxNormalizeClick);
}

// The code returned by exec is ignored; the answer is DialogResult, cleared at each showing and
// set to 1 by the abort button.
int TDetailProfil::ShowModal() {
    exec();
    return DialogResult;
}

// Model.Show comes before the channel texts are copied from the model, and the draw comes last
// because it reads the edits back. The graph limits are not filled here: the box is ticked, so a
// successful full-scale draw writes them.
void TDetailProfil::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    DialogResult = 0;
    Model.Show();
    EditK1->setText(QString::fromStdString(Model.editK1));
    EditK2->setText(QString::fromStdString(Model.editK2));
    CheckBoxNormalize->setChecked(true);
    CheckBoxNormalizeClick();
    LabelRemarque->clear();
    LabelPix->setText(QString::fromStdString(Model.PixelsLabel()));
    DrawDetailProfile();
}

// Texts are passed on unparsed; a refusal, if there is one, comes from Model.Draw.
void TDetailProfil::ReadEdits() {
    Model.editK1 = EditK1->text().toStdString();
    Model.editK2 = EditK2->text().toStdString();
    Model.editMini = EditGraphMini->text().toStdString();
    Model.editMaxi = EditGraphMaxi->text().toStdString();
    Model.fullScale = CheckBoxNormalize->isChecked();
}

void TDetailProfil::DrawDetailProfile() {
    ReadEdits();
    std::string refusal;
    const bool drawn = Model.Draw(refusal);
    // Limits are written back in full-scale mode only; otherwise the user's own text is left as
    // typed.
    if (drawn && Model.fullScale) {
        EditGraphMini->setText(QString::fromStdString(Model.editMini));
        EditGraphMaxi->setText(QString::fromStdString(Model.editMaxi));
    }
    // Painting happens even after a refusal, and before the error is shown, so the window is
    // already refreshed behind the message.
    Paint();
    if (!drawn) ShowGeneralError(refusal, "", "");
}

void TDetailProfil::Paint() {
    graph_.fill(Qt::white);
    QPainter painter(&graph_);
    // The last pixel is one less than the size: an image 400 wide ends at column 399, and a frame
    // drawn at 400 would lose its right side.
    const int w = graph_.width() - 1, h = graph_.height() - 1;
    painter.setPen(Qt::red);
    painter.drawPolyline(QPolygon({QPoint(0, 0), QPoint(w, 0), QPoint(w, h), QPoint(0, h), QPoint(0, 0)}));
    const auto draw = [&](const std::vector<GraphSegment>& curve, QColor colour) {
        painter.setPen(colour);
        for (const GraphSegment& s : curve) painter.drawLine(s.x1, s.y1, s.x2, s.y2);
    };
    // The initial curve goes first, so the red working curve covers it where they coincide and
    // black shows just where the profile was changed.
    draw(Model.InitialCurve(), Qt::black);
    draw(Model.WorkingCurve(), Qt::red);
    painter.end();
    Image1->setPixmap(QPixmap::fromImage(graph_));
}

void TDetailProfil::ShowReadouts() {
    EditChnl->setText(QString::fromStdString(Model.chnl));
    EditVo->setText(QString::fromStdString(Model.vo));
    EditVm->setText(QString::fromStdString(Model.vm));
    LabelRemarque->setText(QString::fromStdString(Model.remark));
    switch (Model.Cursor()) {
        case ProfileCursor::kDragging: Image1->setCursor(Qt::SizeVerCursor); break;
        case ProfileCursor::kNearCurve: Image1->setCursor(Qt::SplitVCursor); break;
        case ProfileCursor::kCross: Image1->setCursor(Qt::CrossCursor); break;
    }
}

// Returning true consumes the event, while other widgets and event types go to QDialog. The cast
// in position is valid only for mouse events, so it must be called from the mouse cases alone.
bool TDetailProfil::eventFilter(QObject* watched, QEvent* event) {
    if (watched != Image1) return QDialog::eventFilter(watched, event);
    const auto position = [event] { return static_cast<QMouseEvent*>(event)->position().toPoint(); };
    switch (event->type()) {
        case QEvent::MouseMove:
            Model.Move(position().x(), position().y());
            ShowReadouts();
            return true;
        case QEvent::MouseButtonPress:
            // Press takes no coordinates, so the model is first moved to the point of the click.
            Model.Move(position().x(), position().y());
            Model.Press();
            ShowReadouts();
            return true;
        // Moves refresh the readouts alone; the curves are redrawn once the button is released.
        case QEvent::MouseButtonRelease:
            Model.Release();
            DrawDetailProfile();
            return true;
        default:
            return QDialog::eventFilter(watched, event);
    }
}

// A ticked box gives the limit edits the button colour, though they still accept typing. The
// colour is taken from the dialog's palette, which this method leaves unchanged, so unticking can
// bring the normal base colour back.
void TDetailProfil::CheckBoxNormalizeClick() {
    const QPalette::ColorRole role = CheckBoxNormalize->isChecked() ? QPalette::Button : QPalette::Base;
    for (QLineEdit* edit : {EditGraphMini, EditGraphMaxi}) {
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Base, QWidget::palette().color(role));
        edit->setPalette(palette);
    }
}

void TDetailProfil::PrintClick() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    // The smaller ratio fits the whole window on the page without distortion. For a page of 4000
    // by 6000 and a window of 800 by 1000, the ratios are 5 and 6; 5 is used and the print covers
    // 4000 by 5000.
    const double scale = std::min(static_cast<double>(page.width()) / width(),
                                  static_cast<double>(page.height()) / height());
    painter.scale(scale, scale);
    render(&painter);
}

void TDetailProfil::SaveClick() {
    // An empty optional means no name was chosen, and nothing is written or reported.
    const std::optional<std::string> name = RunSharedFileDialog(SharedFileDialog::SaveDialogBmp, this);
    if (name && !SaveImageWhole(graph_, *name))
        ShowGeneralError("Impossible to save the graph", *name, "");
}

// The first call must come after QApplication exists, as for any widget. The editor is never
// deleted, so its destructor cannot run after the application object is gone. Callers share one
// Model, and whatever one leaves there is seen by the next.
TDetailProfil& SharedDetailProfil() {
    static TDetailProfil* editor = new TDetailProfil;
    return *editor;
}

}  // namespace qnw
