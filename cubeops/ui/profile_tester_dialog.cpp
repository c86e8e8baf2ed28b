/*
 * Runs a trial convolution or deconvolution on the profile of one pixel and plots the curves.
 * Showing the dialog resets its captions and ranges from the current parameters; Compute then
 * sends the typed pixel and range to RunProfileTest and stores the resulting curves, and Present
 * draws them. Picture 0 collects all the curves, and pictures 1 to 4 hold one each. The input
 * curve must be plotted first, since it blanks the pictures and sets the scale the others may
 * share.
 */
#include "cubeops/ui/profile_tester_dialog.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/parameter_set.h"
#include "common/text_utils.h"

namespace qnw {
namespace {

const QSize kLargeSize(401, 281);
const QSize kSmallSize(200, 121);
// Indexed by graph number less one: yellow for the input, red for the instrumental profile, blue
// for the first result, green for the second.
const std::array<QColor, 4> kPens = {Qt::yellow, Qt::red, Qt::blue, QColor(0, 255, 0)};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// (height - 20) / (max - min) x 0.95, the room left above and below the curve.
double VerticalScale(int height, double min, double max) {
    // A flat curve has no range to divide by, so it gets a fixed 0.95. With a height of 121 and
    // values from 0 to 10 the scale is 101 / 10 * 0.95 = 9.595 pixels per unit.
    return (max > min ? (height - 20) / (max - min) : 1.0) * 0.95;
}

// Draws each value as a horizontal step, joined to the next by a vertical line. The values must
// not be empty, since their number divides the width.
void DrawSteps(QImage& picture, const std::vector<float>& values, double min, double scale,
               const QColor& pen) {
    QPainter p(&picture);
    p.setPen(pen);
    const double step = static_cast<double>(picture.width()) / static_cast<double>(values.size());
    const int h = picture.height();
    // Pixel rows count downwards, so the value is subtracted from the height. At height 121 with
    // values from 0 to 10, the minimum falls on row 111, 10 pixels above the bottom, and the
    // maximum on row 15.
    auto y = [&](float v) { return static_cast<int>(std::lround(h - (v - min) * scale - 10)); };
    for (std::size_t k = 0; k < values.size(); ++k) {
        // Both ends are rounded from the exact position, so neighbouring steps meet and no error
        // builds up: 64 values over 200 pixels give steps of 3.125, and value 1 runs from 3 to 6,
        // value 2 from 6 to 9.
        const int x0 = static_cast<int>(std::lround(static_cast<double>(k) * step));
        const int x1 = static_cast<int>(std::lround(static_cast<double>(k + 1) * step));
        p.drawLine(x0, y(values[k]), x1, y(values[k]));
        // The last value has no successor to join.
        if (k + 1 < values.size()) p.drawLine(x1, y(values[k]), x1, y(values[k + 1]));
    }
}

}  // namespace

TTestProfile::TTestProfile(QWidget* parent) : QDialog(parent) {
    setObjectName("TTestProfile");
    setWindowTitle("QNw test profile");
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    LabelTitle = new QLabel("Profile tests", this);
    QFont big = LabelTitle->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    LabelTitle->setFont(big);
    LabelOper = new QLabel(this);
    LabelOper->setFont(big);
    head->addWidget(LabelTitle);
    head->addStretch();
    head->addWidget(LabelOper);
    top->addLayout(head);

    auto* graphs = new QGridLayout;
    // Index 0 is the large picture with all the curves, 1 to 4 the small ones. The same index is
    // used for the images, their labels and the notes.
    for (int i = 0; i < 5; ++i) {
        const QSize size = i == 0 ? kLargeSize : kSmallSize;
        Pictures[static_cast<std::size_t>(i)] = QImage(size, QImage::Format_RGB32);
        Pictures[static_cast<std::size_t>(i)].fill(Qt::black);
        auto* box = new QVBoxLayout;
        LabelP[static_cast<std::size_t>(i)] = new QLabel(this);
        Image[static_cast<std::size_t>(i)] = new QLabel(this);
        Image[static_cast<std::size_t>(i)]->setFixedSize(size);
        Image[static_cast<std::size_t>(i)]->setPixmap(QPixmap::fromImage(Pictures[static_cast<std::size_t>(i)]));
        auto* under = new QHBoxLayout;
        LabelFirst[static_cast<std::size_t>(i)] = new QLabel(this);
        LabelMin[static_cast<std::size_t>(i)] = new QLabel(this);
        LabelMax[static_cast<std::size_t>(i)] = new QLabel(this);
        LabelLast[static_cast<std::size_t>(i)] = new QLabel(this);
        under->addWidget(LabelFirst[static_cast<std::size_t>(i)]);
        under->addStretch();
        under->addWidget(LabelMin[static_cast<std::size_t>(i)]);
        under->addWidget(LabelMax[static_cast<std::size_t>(i)]);
        under->addStretch();
        under->addWidget(LabelLast[static_cast<std::size_t>(i)]);
        box->addWidget(LabelP[static_cast<std::size_t>(i)]);
        box->addWidget(Image[static_cast<std::size_t>(i)]);
        box->addLayout(under);
        // The large picture spans both rows of column 0; the small ones fill two columns beside
        // it, so 1 and 2 go to row 0, columns 1 and 2, and 3 and 4 to row 1.
        if (i == 0)
            graphs->addLayout(box, 0, 0, 2, 1);
        else
            graphs->addLayout(box, (i - 1) / 2, 1 + (i - 1) % 2);
        const QString n = QString::number(i + 1);
        Image[static_cast<std::size_t>(i)]->setObjectName("Image" + n);
        LabelP[static_cast<std::size_t>(i)]->setObjectName("LabelP" + n);
        LabelMax[static_cast<std::size_t>(i)]->setObjectName("LabelMax" + n);
        LabelMin[static_cast<std::size_t>(i)]->setObjectName("LabelMin" + n);
        // The channel labels are numbered differently from the images: index 0 is LabelChn1 and
        // LabelChn2, index 1 is LabelChn11 and LabelChn21, while its image is Image2.
        LabelFirst[static_cast<std::size_t>(i)]->setObjectName(i == 0 ? "LabelChn1" : "LabelChn1" + QString::number(i));
        LabelLast[static_cast<std::size_t>(i)]->setObjectName(i == 0 ? "LabelChn2" : "LabelChn2" + QString::number(i));
    }
    LabelP[0]->setText("All profiles");
    top->addLayout(graphs);

    auto* controls = new QHBoxLayout;
    auto* pixel = new QGroupBox(" Pixel tested ", this);
    auto* pixelRows = new QGridLayout(pixel);
    EditX = new QLineEdit(pixel);
    EditY = new QLineEdit(pixel);
    LabelX = new QLabel(pixel);
    LabelY = new QLabel(pixel);
    pixelRows->addWidget(new QLabel("X", pixel), 0, 0);
    pixelRows->addWidget(EditX, 0, 1);
    pixelRows->addWidget(LabelX, 0, 2);
    pixelRows->addWidget(new QLabel("Y", pixel), 1, 0);
    pixelRows->addWidget(EditY, 1, 1);
    pixelRows->addWidget(LabelY, 1, 2);
    auto* scale = new QGroupBox(" X scale graph ", this);
    auto* scaleRows = new QGridLayout(scale);
    EditChnDeb = new QLineEdit(scale);
    EditChnFin = new QLineEdit(scale);
    LabelC1 = new QLabel(scale);
    LabelC2 = new QLabel(scale);
    scaleRows->addWidget(new QLabel("Start", scale), 0, 0);
    scaleRows->addWidget(EditChnDeb, 0, 1);
    scaleRows->addWidget(LabelC1, 0, 2);
    scaleRows->addWidget(new QLabel("End", scale), 1, 0);
    scaleRows->addWidget(EditChnFin, 1, 1);
    scaleRows->addWidget(LabelC2, 1, 2);
    CheckBoxScale = new QCheckBox("Same vertical scale for all the profiles", this);
    BitBtnCompute = new QPushButton("&Compute and display", this);
    BitBtnCompute->setDefault(true);
    BitBtn2 = new QPushButton("&Quit", this);
    controls->addWidget(pixel);
    controls->addWidget(scale);
    controls->addWidget(CheckBoxScale);
    controls->addStretch();
    controls->addWidget(BitBtnCompute);
    controls->addWidget(BitBtn2);
    top->addLayout(controls);

    const std::pair<QObject*, const char*> names[] = {
        {LabelTitle, "LabelTitle"}, {LabelOper, "LabelOper"}, {EditX, "EditX"}, {EditY, "EditY"},
        {LabelX, "LabelX"}, {LabelY, "LabelY"}, {EditChnDeb, "EditChnDeb"}, {EditChnFin, "EditChnFin"},
        {LabelC1, "LabelC1"}, {LabelC2, "LabelC2"}, {CheckBoxScale, "CheckBoxScale"},
        {BitBtnCompute, "BitBtnCompute"}, {BitBtn2, "BitBtn2"}};
    for (const auto& [object, name] : names) object->setObjectName(name);

    connect(BitBtnCompute, &QPushButton::clicked, this, &TTestProfile::Compute);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // The limits under the large picture describe one scale, so they show only while all the
    // curves share it. The test is run again because the curves must be redrawn at the new scale.
    connect(CheckBoxScale, &QCheckBox::clicked, this, [this](bool ticked) {
        uniqueScale_ = ticked;
        LabelMin[0]->setVisible(ticked);
        LabelMax[0]->setVisible(ticked);
        Compute();
    });
}

void TTestProfile::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored; resetting then would wipe the results on screen.
    if (!event->spontaneous()) {
        const ParameterSet set = CurrentParameters();
        EditChnDeb->setText("1");
        // The range starts as the whole spectrum, from channel 1 to the last one. EditX and EditY
        // are not touched, so the pixel tested last is offered again.
        EditChnFin->setText(QString::number(set.lz));
        // A sign of 1 means convolution, and any other value deconvolution. Graph 3 carries the
        // operation itself and graph 4 its inverse, so their captions swap.
        const bool convolution = Setup.sign == 1;
        LabelOper->setText(convolution ? "Convolution B18" : "Deconvolution B18");
        LabelP[1]->setText("Input data");
        LabelP[2]->setText("Instrumental fct");
        LabelP[3]->setText(convolution ? "Convolution" : "Deconvolution");
        LabelP[4]->setText(convolution ? "Inverse deconv" : "Inverse convol");
        // Nothing has been computed for this showing yet; PlotTestProfile makes the pictures
        // visible again.
        ShowTestGraphs(false);
        LabelX->setText(Q(Format("1 - %d", set.lx)));
        LabelY->setText(Q(Format("1 - %d", set.ly)));
        LabelC1->setText(Q(Format("1 - %d", set.lz)));
        LabelC2->setText(Q(Format("1 - %d", set.lz)));
        for (std::size_t i = 0; i < 5; ++i) {
            LabelFirst[i]->clear();
            LabelLast[i]->clear();
            LabelMax[i]->clear();
            LabelMin[i]->clear();
        }
        CheckBoxScale->setChecked(false);
        // setChecked does not emit clicked, so the handler does not run: the flag and the two
        // labels must be reset here to match the box.
        uniqueScale_ = false;
        LabelMin[0]->setVisible(false);
        LabelMax[0]->setVisible(false);
    }
    QDialog::showEvent(event);
}

// Covers the pictures and their titles only. The limits below them are cleared by showEvent, and
// those of the large picture follow the scale box.
void TTestProfile::ShowTestGraphs(bool shown) {
    for (std::size_t i = 0; i < 5; ++i) {
        Image[i]->setVisible(shown);
        LabelP[i]->setVisible(shown);
    }
}

void TTestProfile::Compute() {
    // Takes the filter afresh at each run when a source is set; otherwise the one already in Setup
    // is used.
    if (CurrentFilter) Setup.filter = CurrentFilter();
    const ProfileTestFields fields{EditX->text().toStdString(), EditY->text().toStdString(),
                                   EditChnDeb->text().toStdString(), EditChnFin->text().toStdString()};
    const ProfileTestOutcome outcome = RunProfileTest(Setup, fields, CurrentParameters());
    // Returns before Curves is replaced, so the pictures of the last successful run stay on
    // screen.
    if (outcome.refusal) {
        ShowGeneralError(outcome.refusal->line1, outcome.refusal->line2, outcome.refusal->line3);
        return;
    }
    Curves = outcome.curves;
    Present();
}

// Plots in graph order because graph 1 prepares the pictures for the others. A result with a
// nonzero code gets its error text in place of a curve.
void TTestProfile::Present() {
    for (QString& note : Notes) note.clear();
    PlotTestProfile(Curves.input, 1);
    PlotTestProfile(Curves.profile, 2);
    if (Curves.firstCode == 0)
        PlotTestProfile(Curves.first, 3);
    else
        Note(3, Q(Format("FFT error #%d", Curves.firstCode)));
    if (Curves.secondCode == 0)
        PlotTestProfile(Curves.second, 4);
    else
        Note(4, Q(Format("FFT error #%d", Curves.secondCode)));
    // A pixmap is a copy of the image, so the labels show the drawing only after this step, once
    // all the curves and notes are in.
    for (std::size_t i = 0; i < 5; ++i) Image[i]->setPixmap(QPixmap::fromImage(Pictures[i]));
}

void TTestProfile::Note(int picture, const QString& text) {
    QImage& image = Pictures[static_cast<std::size_t>(picture)];
    QPainter p(&image);
    p.setPen(Qt::white);
    p.drawText(60, 55, text);
    // The text is kept beside the picture, since it cannot be read back from the pixels.
    Notes[static_cast<std::size_t>(picture)] = text;
}

void TTestProfile::PlotTestProfile(const std::vector<float>& values, int graph) {
    ShowTestGraphs(true);
    // An empty curve still makes the pictures visible, but leaves their contents, the labels and
    // the shared scale unchanged.
    if (values.empty()) return;
    if (graph == 1)
        for (QImage& picture : Pictures) picture.fill(Qt::black);
    // The limits start crossed over, min high and max low, so that the first ordinary value
    // replaces both.
    double min = 3.1e30, max = -3.1e30;
    for (float v : values) {
        min = std::min(min, static_cast<double>(v));
        max = std::max(max, static_cast<double>(v));
    }
    const QColor pen = kPens[static_cast<std::size_t>(graph - 1)];
    // By default each curve fills the height of the large picture with its own range, so curves of
    // very different strength can be compared in shape.
    double allScale = VerticalScale(Pictures[0].height(), min, max), allMin = min;
    if (graph == 1) {
        // Kept even while the box is unticked; later curves take this scale and minimum only when
        // it is ticked.
        sharedScale_ = allScale;
        sharedMin_ = min;
    } else if (uniqueScale_) {
        allScale = sharedScale_;
        allMin = sharedMin_;
    }
    // With an input from 0 to 10 the shared scale is 261 / 10 * 0.95 = 24.795, so a value of 5
    // from a curve sharing it falls on row 147, just where the input's own 5 does.
    DrawSteps(Pictures[0], values, allMin, allScale, pen);
    QImage& own = Pictures[static_cast<std::size_t>(graph)];
    // The small picture uses the curve's own range whatever the box says; sharing concerns picture
    // 0 only.
    DrawSteps(own, values, min, VerticalScale(own.height(), min, max), pen);

    const QString first = "1", last = QString::number(values.size());
    const QString top = Q(Format("%10.4G", max)), bottom = Q(Format("%10.4G", min));
    // Visits the curve's own picture, then picture 0, but the latter only for the input: its
    // limits belong to the shared scale, and later curves must not overwrite them.
    for (std::size_t i : {static_cast<std::size_t>(graph), std::size_t{0}}) {
        if (i == 0 && graph != 1) break;
        LabelFirst[i]->setText(first);
        LabelLast[i]->setText(last);
        LabelMax[i]->setText(top);
        LabelMin[i]->setText(bottom);
    }
}

}  // namespace qnw
