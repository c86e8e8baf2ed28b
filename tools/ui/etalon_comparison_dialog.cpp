/*
 * Compares the contrast of two interferometers from eight typed values and shows the result as two
 * curves, a verdict and two velocity accuracies. Each showing puts the default values back and
 * blanks the picture. Compute passes the entries and the random source to CompareEtalons, writes
 * corrected entries back into the boxes, then draws the curves and fills the result labels. Yellow
 * stands for the first interferometer and red for the second in the keys, the curves and the
 * verdict.
 */
#include "tools/ui/etalon_comparison_dialog.h"

#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <random>

#include "common/error_box.h"
#include "common/ui/widget_helpers.h"

namespace qnw {
namespace {

constexpr int kImageWidth = 305, kImageHeight = 233;

// A 16-pixel square of one colour that ties a group of entries to its curve. Without
// autoFillBackground the palette's window colour would not be painted in a child frame.
QFrame* ColourKey(const QColor& colour, QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFixedSize(16, 16);
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, colour);
    f->setPalette(p);
    return f;
}

}  // namespace

TFctCompPF::TFctCompPF(QWidget* parent) : QDialog(parent) {
    setObjectName("TFctCompPF");
    setWindowTitle("H12 QNw Perot-Fabru comparison");
    // The engine sits behind a shared pointer so that copies of the function object advance one
    // common sequence instead of each repeating it.
    auto seeded = std::make_shared<std::minstd_rand>(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    // minstd_rand gives 1 to 2147483646, which already fits in 31 bits, so the mask changes no
    // value and the result is a positive int.
    Random = [seeded] { return static_cast<int>((*seeded)() & 0x7fffffff); };
    auto* top = new QVBoxLayout(this);
    top->addWidget(MakeTitle("LabelTitle", "Comparison of the contrast between two Perot-Fabry interferometers", this));
    // Two columns: the interferometers and the conditions beside the picture and the
    // results, so that the window keeps within a screen of 683 lines (1024 at scale 1.5).
    auto* columns = new QHBoxLayout;
    top->addLayout(columns, 1);
    auto* v = new QVBoxLayout;
    columns->addLayout(v);
    // Adds one interferometer's box with its colour key and hands the two new edits back through
    // the reference parameters. It captures v by reference and so adds to the column v points to
    // at the moment of the call.
    auto group = [&](const char* caption, const QColor& colour, QLineEdit*& p, const char* pName,
                     QLineEdit*& f, const char* fName) {
        auto* box = new QGroupBox(caption, this);
        auto* form = new QFormLayout(box);
        p = MakeEdit(pName, box);
        f = MakeEdit(fName, box);
        form->addRow("Interference order at Halpha", p);
        form->addRow("Observed Finesse at observation wavelength", f);
        auto* row = new QHBoxLayout;
        row->addWidget(ColourKey(colour, this));
        row->addWidget(box, 1);
        v->addLayout(row);
    };
    group("PF #1 parameters (larger p)", Qt::yellow, Edit_p1, "Edit_p1", Edit_F1, "Edit_F1");
    group("PF #2 parameters (lower p)", Qt::red, Edit_p2, "Edit_p2", Edit_F2, "Edit_F2");
    auto* form = new QFormLayout;
    Edit_wl = MakeEdit("Edit_wl", this), Edit_larg = MakeEdit("Edit_larg", this);
    Edit_cont = MakeEdit("Edit_cont", this), Edit_filtre = MakeEdit("Edit_filtre", this);
    form->addRow("Filter wavelength (Angstroems)", Edit_wl);
    form->addRow("Object line width (km/s)", Edit_larg);
    form->addRow("Emision line S/N  (100000 = no noise)", Edit_cont);
    form->addRow("Filter width (Angstroems)", Edit_filtre);
    v->addLayout(form);
    v->addStretch();
    // From here v is the right-hand column; both calls of group must come before this line to land
    // on the left.
    v = new QVBoxLayout;
    columns->addLayout(v);
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setFixedSize(kImageWidth, kImageHeight);
    v->addWidget(Image1, 0, Qt::AlignHCenter);
    v->addWidget(new QLabel("Display show one of the 20 samples which are summed", this));
    LabelIsl = MakeLabel("LabelIsl", "", this);
    LabelGagne = MakeLabel("LabelGagne", "", this);
    LabelVR1 = MakeLabel("LabelVR1", "", this);
    LabelVR2 = MakeLabel("LabelVR2", "", this);
    // The black ground makes the verdict readable in yellow as well as in red, as the curves are
    // on the black picture.
    LabelGagne->setAutoFillBackground(true);
    QPalette dark = LabelGagne->palette();
    dark.setColor(QPalette::Window, Qt::black);
    LabelGagne->setPalette(dark);
    auto* results = new QFormLayout;
    results->addRow("", LabelIsl);
    results->addRow("", LabelGagne);
    results->addRow("Velocity accuracy PF #1", LabelVR1);
    results->addRow("Velocity accuracy PF #2", LabelVR2);
    v->addLayout(results);
    v->addStretch();
    auto* buttons = new QHBoxLayout;
    Button1 = MakeButton("Button1", "&Compute", this);
    Button2 = MakeButton("Button2", "&Quit", this);
    buttons->addWidget(Button1), buttons->addWidget(Button2);
    top->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::accept);
}

void TFctCompPF::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

// The values come from a default-constructed EtalonComparisonFields, so a default is changed there
// and not here. Whatever was typed at an earlier showing is lost.
void TFctCompPF::FormShow() {
    const EtalonComparisonFields d;
    Edit_p1->setText(QString::fromStdString(d.p1)), Edit_F1->setText(QString::fromStdString(d.F1));
    Edit_p2->setText(QString::fromStdString(d.p2)), Edit_F2->setText(QString::fromStdString(d.F2));
    Edit_larg->setText(QString::fromStdString(d.lineWidth));
    Edit_cont->setText(QString::fromStdString(d.snr));
    Edit_filtre->setText(QString::fromStdString(d.filterWidth));
    Edit_wl->setText(QString::fromStdString(d.wavelength));
    Picture = QImage(kImageWidth, kImageHeight, QImage::Format_RGB32);
    Picture.fill(Qt::black);
    Image1->setPixmap(QPixmap::fromImage(Picture));
}

void TFctCompPF::Button1Click() {
    auto text = [](QLineEdit* e) { return e->text().toStdString(); };
    // The initialiser is positional: the texts must stay in the order in which
    // EtalonComparisonFields declares its members, or a value would silently go to another entry.
    EtalonComparisonFields f{text(Edit_p1), text(Edit_F1), text(Edit_p2), text(Edit_F2),
                             text(Edit_wl), text(Edit_larg), text(Edit_cont), text(Edit_filtre)};
    const EtalonComparison c = CompareEtalons(f, Random);
    // A refused entry ends the computation here, so the picture and the results of the previous
    // Compute stay on the screen.
    if (!c.ok) {
        ShowGeneralError("Illegal input field", c.errorWord, "");
        return;
    }
    // After an exchange the boxes take the values as computed, so that the entries, the colours
    // and the results speak of the same interferometer. Orders are written without decimals and
    // finesses with one.
    if (c.exchanged) {
        Edit_p1->setText(QString::asprintf("%.0f", static_cast<double>(c.p1)));
        Edit_p2->setText(QString::asprintf("%.0f", static_cast<double>(c.p2)));
        Edit_F1->setText(QString::asprintf("%.1f", static_cast<double>(c.F1)));
        Edit_F2->setText(QString::asprintf("%.1f", static_cast<double>(c.F2)));
    }
    if (c.snrReplaced) Edit_cont->setText("1000");
    Draw(c);
    LabelIsl->setText(QString::fromStdString(c.rangeText));
    LabelGagne->setText(QString::fromStdString(c.winnerText));
    QPalette p = LabelGagne->palette();
    p.setColor(QPalette::WindowText, c.pf2Faster ? Qt::red : Qt::yellow);
    LabelGagne->setPalette(p);
    LabelVR1->setText(QString::fromStdString(c.vr1Text));
    LabelVR2->setText(QString::fromStdString(c.vr2Text));
}

// Draws both channel arrays on one common vertical scale, so that their heights can be compared
// directly. It starts from a fresh black image each time, and nothing of an earlier comparison
// remains.
void TFctCompPF::Draw(const EtalonComparison& c) {
    Picture = QImage(kImageWidth, kImageHeight, QImage::Format_RGB32);
    Picture.fill(Qt::black);
    QPainter painter(&Picture);
    float lo = c.channels1[0], hi = c.channels1[0];
    for (const auto* ch : {&c.channels1, &c.channels2})
        for (float v : *ch) lo = std::min(lo, v), hi = std::max(hi, v);
    // sx is the number of channels per pixel and sy the number of value units per pixel, hence the
    // divisions below. The factor 1.05 leaves room at the top: the highest value reaches 233 /
    // 1.05 = 221 pixels, so it is drawn at y = 233 - 221 = 12.
    float sx = static_cast<float>(kComparisonChannels) / static_cast<float>(kImageWidth);
    float sy = (hi - lo) / static_cast<float>(kImageHeight) * 1.05f;
    if (sx == 0.0f) sx = 1.0f;
    // Two flat, equal curves give hi = lo and a zero scale, which would divide by zero below.
    if (sy == 0.0f) sy = 1.0f;
    painter.setPen(QColor(60, 60, 60));
    // Dim vertical lines mark every tenth channel; they are drawn first so that the curves lie
    // over them.
    for (int k = 0; k < kComparisonChannels; k += 10) {
        const int x = static_cast<int>(static_cast<float>(k) / sx);
        painter.drawLine(x, 0, x, kImageHeight - 1);
    }
    // Draws a staircase: a level line across the width of each channel, joined to the previous
    // level by a vertical line at the channel's left edge. The start value -1 of previousY leaves
    // out that vertical line for the first channel.
    auto curve = [&](const std::array<float, kComparisonChannels>& ch, const QColor& colour) {
        painter.setPen(colour);
        int previousY = -1;
        for (int k = 0; k < kComparisonChannels; ++k) {
            const int xa = static_cast<int>(static_cast<float>(k) / sx);
            const int xb = static_cast<int>(static_cast<float>(k + 1) / sx);
            const int y = kImageHeight - static_cast<int>((ch[static_cast<std::size_t>(k)] - lo) / sy);
            if (previousY >= 0) painter.drawLine(xa, previousY, xa, y);
            painter.drawLine(xa, y, xb, y);
            previousY = y;
        }
    };
    curve(c.channels1, Qt::yellow);
    curve(c.channels2, Qt::red);
    // The painter must let go of Picture before the image is converted for the label.
    painter.end();
    Image1->setPixmap(QPixmap::fromImage(Picture));
}

}  // namespace qnw
