/*
 * Paints the chart into an in-memory QImage and answers for the curve's value under the mouse.
 * DrawVisibilityChart lays down title, frame and scales first and the curve last, so the curve
 * lies on top. ChartAirMassAt repeats its column-to-time conversion, so both must get the same
 * setup, frame and graphHours for the readout to match the picture.
 */
#include "tools/visibility_chart_drawing.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include "common/numerics.h"

namespace qnw {
namespace {

const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

}  // namespace

QImage BlankChart(const ChartFrame& frame) {
    QImage image(frame.width, frame.height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

ChartPicture DrawVisibilityChart(const VisibilitySetup& setup, int graphHours,
                                 const std::string& title, const ChartFrame& f) {
    ChartPicture out;
    out.image = BlankChart(f);
    QPainter p(&out.image);
    const int x0 = f.X0(), y0 = f.Y0(), x1 = f.X1(), y1 = f.Y1();
    const float hoursPerPixel = static_cast<float>(graphHours) / static_cast<float>(x1 - x0);
    const float airMassPerPixel = 3.0f / static_cast<float>(y1 - y0);

    QFont bold = p.font();
    bold.setBold(true);
    const QFont plain = p.font();
    // drawText takes a baseline; adding the ascent lets the helper below take the top of the text
    // instead.
    const int ascent = p.fontMetrics().ascent();
    auto text = [&](int x, int y, const QString& s) { p.drawText(x, y + ascent, s); };

    // Title.
    p.setFont(bold);
    p.setPen(kBlue);
    text(4, 4, QString::fromStdString(title));
    p.setFont(plain);

    // Frame.
    p.setPen(kGreen);
    p.drawLine(x0, y0, x0, y1);
    p.drawLine(x0, y1, x1, y1);
    p.drawLine(x1, y1, x1, y0);
    p.drawLine(x1, y0, x0, y0);

    // Air-mass scale: 1 on the bottom edge, 4 on the top one.
    for (int a = 1; a <= 4; ++a) {
        // One unit of air mass is (y1 - y0) / 3 pixels, 111 on the default frame. 1 and 4 fall on
        // the frame's own edges, so just 2 and 3 get a line.
        const int y = static_cast<int>(static_cast<float>(y1) - static_cast<float>(a - 1) / airMassPerPixel);
        p.setPen(kRed);
        text(4, y - 10, QString::number(a));
        if (a == 2 || a == 3) {
            p.setPen(kGreen);
            p.drawLine(x0 + 1, y, x1 - 1, y);
            if (a == 2) {
                p.drawLine(x0 + 1, y - 1, x1 - 1, y - 1);
                p.drawLine(x0 + 1, y + 1, x1 - 1, y + 1);
            }
        }
    }
    const int yHalf = static_cast<int>(static_cast<float>(y1) - 0.5f / airMassPerPixel);
    p.setPen(kGreen);
    for (int x = x0 + 1; x < x1; x += 10) p.drawLine(x, yHalf, std::min(x + 3, x1 - 1), yHalf);
    p.setPen(kRed);
    text(1, yHalf - 10, "1.5");

    // Hour scale.
    for (int i = 0; i <= graphHours; ++i) {
        const int x = static_cast<int>(static_cast<float>(x0) + static_cast<float>(i) / hoursPerPixel);
        // Midnight is the middle: on a 16-hour chart i = 0 gives -8, shown as 16 H, and i = 8
        // gives 0 H.
        int hour = i - graphHours / 2;
        if (hour < 0) hour += 24;
        p.setPen(kGreen);
        text(x - 10, y1 + 4, QString("%1 H").arg(hour % 24));
        if (i > 0 && i < graphHours) p.drawLine(x, y0 + 1, x, y1 - 1);
    }
    p.setFont(bold);
    p.setPen(kRed);
    text(static_cast<int>(x0 + 0.5 * (x1 - x0) - 25), y0 - 15, "air mass");
    p.setFont(plain);

    // The curve, column by column in 20-pixel steps, each segment clipped to the frame.
    p.setPen(QPen(kRed, 3));
    bool havePrevious = false;
    int px = 0, py = 0;
    for (int x = x0 + 1; x < x1; x += 20) {
        const float t = LocalTimeOfColumn(x, x0, hoursPerPixel, graphHours);
        const bool nextDay = ColumnAfterMidnight(x, x0, hoursPerPixel, graphHours);
        const float airMass = AirMassAt(setup, t, nextDay);
        const int y = static_cast<int>(static_cast<float>(y1) - (airMass - 1.0f) / airMassPerPixel);
        // At least one end must lie strictly between top and bottom. The 99 of an object below the
        // horizon lands far above the picture, so a pair of such points is skipped, while a rise
        // or a set still gets its segment up to the frame.
        if (havePrevious && ((py > y0 && py < y1) || (y > y0 && y < y1))) {
            // The clip gets copies, so px and py carry the unclipped point on to the next segment.
            int ax = px, ay = py, bx = x, by = y;
            if (ClipSegmentToRect(ax, ay, bx, by, x0, y0, x1, y1) == 0) {
                p.drawLine(ax, ay, bx, by);
                // Stays false for an object above the horizon too, if its air mass is beyond 4 all
                // night.
                out.visible = true;
            }
        }
        havePrevious = true;
        px = x;
        py = y;
    }
    return out;
}

float ChartAirMassAt(const VisibilitySetup& setup, int graphHours, int x, int y, float& timeOut,
                     const ChartFrame& f) {
    // The borders count as inside, and timeOut is left untouched outside them. y serves just this
    // test: the result is the curve's value at column x, whatever the pointer's height. AirMassAt
    // returns positive values, so -1 cannot be mistaken for one.
    if (x < f.X0() || x > f.X1() || y < f.Y0() || y > f.Y1()) return -1.0f;
    const float hoursPerPixel = static_cast<float>(graphHours) / static_cast<float>(f.X1() - f.X0());
    timeOut = LocalTimeOfColumn(x, f.X0(), hoursPerPixel, graphHours);
    return AirMassAt(setup, timeOut, ColumnAfterMidnight(x, f.X0(), hoursPerPixel, graphHours));
}

}  // namespace qnw
