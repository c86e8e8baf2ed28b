/*
 * Paints an etalon plot into a QImage in layers stacked by the caller: a white picture, the frame
 * with its grids and titles, the two curves over them, then the read-out panel. The drawing
 * functions open their own QPainter on the same picture, which is the state they share. Values
 * become pixels through the plot's minimum and scale, counted from the frame's left or bottom
 * edge. The read-out clears its panel first, so it can be redrawn while the curves stay.
 */
#include "tools/etalon_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include "common/c_locale.h"
#include "common/numerics.h"

namespace qnw {
namespace {

const QColor kDarkGreen(0, 128, 0);
const QColor kDarkRed(128, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// Truncation toward zero, kept to a range a painter can take: a point far off the picture
// (a scale of a few pixels for a huge range) stays far off it.
int Trunc(float v) {
    // Written as a negation so that NaN, which fails the comparison, lands here too; casting NaN
    // or a float beyond int's range is undefined.
    if (!(v > -1.0e6f)) return -1000000;
    if (v > 1.0e6f) return 1000000;
    return static_cast<int>(v);
}

// No more grid lines than this, whatever the range: closer lines would fill the frame.
constexpr long long kMaxGridLines = 20000;

// Writes `text` with its top left corner at (x, y), as the picture's texts are placed.
void TextAt(QPainter& p, int x, int y, const QString& text) {
    p.drawText(x, y + p.fontMetrics().ascent(), text);
}

QFont PictureFont() {
    QFont f("Sans Serif");
    f.setPixelSize(11);
    return f;
}

// The whole multiples of `step` between trunc(lo) and trunc(hi).
template <typename Visit>
void ForMultiples(float lo, float hi, long long step, Visit visit) {
    const long long first = Trunc(lo), last = Trunc(hi);
    // Rounding the quotient up gives the first multiple at or above the start: from 4203 by 250,
    // ceil(16.8) = 17 gives 4250. A multiple equal to trunc(hi) is still visited, and a reversed
    // range visits nothing.
    long long m = static_cast<long long>(std::ceil(static_cast<double>(first) / static_cast<double>(step))) * step;
    for (long long n = 0; m <= last && n < kMaxGridLines; m += step, ++n) visit(m);
}

}  // namespace

QImage BlankEtalonPicture(const EtalonPlot& plot) {
    QImage image(plot.width, plot.height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

void DrawEtalonCurves(QImage& picture, const EtalonPlot& plot, const EtalonRecord& record) {
    QPainter p(&picture);
    p.setFont(PictureFont());
    const int x0 = plot.x0, y0 = plot.y0, x1 = plot.X1(), y1 = plot.Y1();
    p.setPen(QPen(kDarkGreen, 1));
    p.drawRect(x0, y0, x1 - x0, y1 - y0);
    p.drawRect(x0 + 1, y0 + 1, x1 - x0 - 2, y1 - y0 - 2);
    const float hs = plot.HorizontalScale(), fs = plot.FinesseScale();

    // Finesse grid: dotted every 5, full and labelled every 10.
    ForMultiples(plot.finesseMin, plot.finesseMax, 5, [&](long long f) {
        // Pixel rows grow downward, so the height is taken from y1: with finesseMin 0 and 4 px per
        // unit, finesse 10 lies 40 px above the bottom edge.
        const int y = y1 - Trunc((static_cast<float>(f) - plot.finesseMin) * fs);
        p.setPen(kDarkRed);
        for (int x = x0; x <= x1; x += 4) p.drawPoint(x, y);
        if (f % 10 != 0) return;
        p.drawLine(x0, y, x1, y);
        p.setPen(kRed);
        TextAt(p, 10, y - 8, QString::number(f));
    });

    p.setPen(kRed);
    TextAt(p, 4, 5, "Finesse");
    p.setPen(kBlue);
    TextAt(p, x1 + 8, y0 - 8, "100 %");
    TextAt(p, x1 + 8, y1 - 8, "0 %");
    TextAt(p, x1 - 30, 5, "Transmission");

    // Wavelength grid.
    const bool narrow = Trunc(plot.lambdaMax) - Trunc(plot.lambdaMin) < 5000;
    // The minor step divides the major one in both cases, so visiting the minor multiples meets
    // the major ones too: 4000 to 7000 gets labelled lines at 4000, 4500 and so on, with dots at
    // the hundreds between.
    const long long major = narrow ? 500 : 1000, minor = narrow ? 100 : 250;
    p.setPen(kDarkGreen);
    ForMultiples(plot.lambdaMin, plot.lambdaMax, minor, [&](long long w) {
        const int x = Trunc(static_cast<float>(x0) + (static_cast<float>(w) - plot.lambdaMin) * hs);
        if (w % major == 0) {
            p.drawLine(x, y0, x, y1);
            TextAt(p, x - 15, y1 + 5, QString::number(w));
        } else {
            for (int y = y0; y <= y1; y += 4) p.drawPoint(x, y);
        }
    });

    TextAt(p, 75, 10, QString::fromStdString(record.summary.name));
    char title[80];
    {
        // printf formatting takes its decimal sign from the C locale, so the guard has to live
        // until snprintf is done; the braces end it right after.
        const ScopedCLocale c;
        std::snprintf(title, sizeof title, "p = %d @ %.2f A", record.summary.p,
                      static_cast<double>(record.summary.lambdaP));
    }
    TextAt(p, 300, 10, title);
}

void DrawEtalonTransmissionAndFinesse(QImage& picture, const EtalonPlot& plot,
                                      const EtalonRecord& record) {
    QPainter p(&picture);
    const int x0 = plot.x0, y0 = plot.y0, x1 = plot.X1(), y1 = plot.Y1();
    const float hs = plot.HorizontalScale(), fs = plot.FinesseScale(),
                ts = plot.TransmissionScale();
    auto inside = [&](int x, int y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
    auto curve = [&](const QPen& pen, auto yOf) {
        p.setPen(pen);
        for (std::size_t i = 0; i + 1 < record.points.size(); ++i) {
            const EtalonCurvePoint& a = record.points[i];
            const EtalonCurvePoint& b = record.points[i + 1];
            int xa = Trunc(static_cast<float>(x0) + (a.wavelength - plot.lambdaMin) * hs);
            int xb = Trunc(static_cast<float>(x0) + (b.wavelength - plot.lambdaMin) * hs);
            int ya = yOf(a.transmission), yb = yOf(b.transmission);
            if (!inside(xa, ya) && !inside(xb, yb)) continue;
            if (ClipSegmentToRect(xa, ya, xb, yb, x0, y0, x1, y1) != 0) continue;
            p.drawLine(xa, ya, xb, yb);
        }
    };
    // Transmission is stored as a fraction and plotted in percent: 0.05 stands 5 * ts pixels above
    // the bottom edge.
    curve(QPen(kBlue, 1), [&](float t) { return y1 - Trunc(100.0f * t * ts); });
    curve(QPen(kRed, 2),
          [&](float t) { return y1 - Trunc((ReflectiveFinesse(t) - plot.finesseMin) * fs); });
}

void DrawEtalonReadout(QImage& picture, const EtalonPlot& plot, const EtalonReadout& readout) {
    static const char* const kLabels[10] = {
        "wavelength (A)", "transmission (%)", "reflectivity (%)", "Finesse",
        "interf. order", "delta lamdba (A)", "delta lambda (km/s)", "spectral resolution",
        "resolution (A)", "resolution (km/s)"};
    const QColor colours[4] = {kDarkGreen, kBlue, Qt::black, kRed};
    QPainter p(&picture);
    const int x1 = plot.X1();
    // The panel reaches the picture's right edge; its labels keep to it whole, in a
    // smaller type where the picture's usual one is too wide for "spectral resolution".
    const int frame = std::max(110, picture.width() - (x1 + 70) - 1);
    QFont font = PictureFont();
    // Tries 11 px down to 8 px and stops at the first size where the widest label fits. Labels
    // begin 10 px inside the panel and keep 4 px free at the right, so a 110 px frame takes 96 px
    // of text. If none fits, 8 px stays.
    for (int size = font.pixelSize(); size > 7; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        int widest = 0;
        for (const char* label : kLabels) widest = std::max(widest, metrics.horizontalAdvance(label));
        if (80 + widest + 4 <= 70 + frame) break;
    }
    p.setFont(font);
    // The old values must go first, or new text would pile up on them. The fill is 331 high
    // because a one-pixel outline drawn with height 330 covers 331 rows.
    p.fillRect(QRect(x1 + 70, 10, 271, 331), Qt::white);
    p.setPen(Qt::black);
    TextAt(p, x1 + 80, 20, "CURRENT MOUSE");
    for (int i = 0; i < 10; ++i) {
        p.setPen(i < 4 ? colours[i] : QColor(Qt::black));
        TextAt(p, x1 + 80, 40 + 30 * i, kLabels[i]);
        TextAt(p, x1 + 100, 55 + 30 * i,
               QString::fromStdString(readout.values[static_cast<std::size_t>(i)]));
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(x1 + 70, 10, frame, 330);
}

}  // namespace qnw
