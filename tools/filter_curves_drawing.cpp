/*
 * Draws the filter plot into a new image in one pass and returns it with the legend boxes and the
 * best filter, so that a mouse position can be matched to a legend later. Shifted centres and
 * transmissions at the chosen wavelength are computed first, because the best filter must be known
 * before curves get their pens. Frame, curves, title and sky spectrum are then painted over one
 * another in that order. A legend's index links its box, its entry in `hidden` and the result of
 * FilterLegendAt; it depends on which filters pass the cut, so a change of settings can renumber
 * it.
 */
#include "tools/filter_curves_drawing.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "common/numerics.h"

namespace qnw {
namespace {

const QColor kDarkGreen(0, 100, 0);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kMagenta(255, 0, 255);

// Picture coordinates come from user ranges: keep them where a 32-bit pixel can hold
// them (far outside the picture, so clipping is unchanged).
int Pixel(double v) {
    // NaN fails v > 0 and goes to the left or top side; casting it to int would be undefined.
    if (!std::isfinite(v)) return v > 0 ? 1000000 : -1000000;
    return static_cast<int>(std::clamp(v, -1000000.0, 1000000.0));
}

// "%d" of trunc(v) for any value, -0 written 0.
QString TruncatedNumber(double v) {
    // Adding 0.0 turns the -0 that trunc(-0.4) yields into 0, which would otherwise print as "-0".
    return QString::asprintf("%.0f", std::trunc(v) + 0.0);
}

// The most samples a curve takes; a wider range samples more coarsely.
constexpr double kMostSamples = 100000.0;
// The widest range that gets wavelength ticks (one every 5 A).
constexpr double kWidestTicked = 50000.0;

}  // namespace

QRect FilterLegendBox(int k, const FilterPlotFrame& f) {
    // Boxes are 28 px wide at a 33 px pitch, so 5 px separate neighbours; rows of 12 px at a 16 px
    // pitch leave 4. The test on wrap below keeps a very narrow picture from dividing by zero.
    const int limit = f.X1() - 28 - 5;
    const int wrap = f.width - 28;
    int line = 0;
    int x = 33 * k + 5;
    if (x > limit && wrap > 0) {
        line = (x - limit + wrap - 1) / wrap;
        x -= wrap * line;
    }
    return QRect(x, 16 * line + 20, 28, 12);
}

float FilterSamplingStep(float xmin, float xmax) {
    const float range = xmax - xmin;
    float step = range <= 10.0f ? 0.1f : range <= 20.0f ? 0.2f : 0.5f;
    // A range of 50 keeps 0.5 and takes about 100 samples; one of 200000 would need 400000, so its
    // step becomes 2.
    if (range / step > kMostSamples) step = static_cast<float>(range / kMostSamples);
    return step;
}

FilterPlot DrawFilterPlot(const std::vector<InterferenceFilter>& filters, const FilterCurveSettings& s,
                          const std::vector<bool>& hidden, const std::vector<NightSkyLine>& sky,
                          const FilterPlotFrame& f) {
    FilterPlot out;
    out.image = QImage(f.width, f.height, QImage::Format_RGB32);
    out.image.fill(Qt::white);
    QPainter p(&out.image);
    const int x0 = f.X0(), y0 = f.Y0(), x1 = f.X1(), y1 = f.Y1();
    const int top = f.SkyTop(), bottom = f.SkyBottom();
    const double xmin = s.xmin, xmax = s.xmax;
    // An empty or reversed range gets scale 0, which puts finite wavelengths at x0 instead of
    // dividing by zero.
    const double hscale = xmax > xmin ? (x1 - x0) / (xmax - xmin) : 0.0;
    const double vscale = y1 - y0;
    const int ascent = p.fontMetrics().ascent();
    auto text = [&](int x, int y, const QString& t) { p.drawText(x, y + ascent, t); };
    auto xOf = [&](double w) { return Pixel(x0 + (w - xmin) * hscale); };

    // ---- frame ----
    p.setPen(QPen(kDarkGreen, 1));
    for (int inset = 0; inset < 2; ++inset) {
        p.drawRect(QRect(QPoint(x0 + inset, y0 + inset), QPoint(x1 - inset, y1 - inset)));
        p.drawRect(QRect(QPoint(x0 + inset, top + inset), QPoint(x1 - inset, bottom - inset)));
    }
    for (int n = 0; n <= 10; ++n) {
        const int y = y1 - static_cast<int>(n * 0.1 * vscale);
        if (n >= 1 && n <= 9) p.drawLine(x0, y, x1, y);
        if (n == 5) p.drawLine(x0, y + 1, x1, y + 1);
        if (n % 5 == 0) text(0, y - 8, QString::asprintf("%d%%", n * 10));
    }
    text((x1 - x0) / 2 - 15, top + 4, "Night sky spectrum");
    if (xmax - xmin <= kWidestTicked) {
        // Starts at the first multiple of 5 at or above trunc(xmin): 6541.7 gives ceil(1308.2) * 5
        // = 6545. Counting in double avoids integer overflow on large ranges.
        for (double w = std::ceil(std::trunc(xmin) / 5.0) * 5.0; w <= std::trunc(xmax); w += 5.0) {
            const int x = xOf(w);
            if (std::fmod(w, 10.0) == 0.0) {
                p.drawLine(x, y0, x, y1);
                p.drawLine(x, top, x, bottom);
                // A label at either end of the axis stays whole inside the picture.
                const QString label = TruncatedNumber(w);
                const int room = f.width - p.fontMetrics().horizontalAdvance(label) - 1;
                // std::clamp needs its upper bound not below the lower one, hence the max with 0
                // for a label wider than the picture.
                text(std::clamp(x - 15, 0, std::max(0, room)), y1 + 5, label);
            } else {
                for (int y = y0; y <= y1; y += 4) p.drawPoint(x, y);
                for (int y = top; y <= bottom; y += 4) p.drawPoint(x, y);
            }
        }
    }
    p.setPen(QPen(kBlue, 1));
    const int xl = xOf(s.lambda);
    for (int dx = -1; dx <= 1; ++dx) {
        p.drawLine(xl + dx, y0, xl + dx, y1);
        p.drawLine(xl + dx, top, xl + dx, bottom);
    }

    // ---- curves ----
    const float step = FilterSamplingStep(s.xmin, s.xmax);
    auto considered = [&](const InterferenceFilter& filter) {
        return s.allFilters != 0 || filter.inactive == 0;
    };
    std::vector<float> centres(filters.size());
    std::vector<float> atLambda(filters.size());
    for (std::size_t i = 0; i < filters.size(); ++i) {
        centres[i] = ShiftedCentre(filters[i], s.temperature, s.meanInclination);
        atLambda[i] = FilterTransmission(filters[i], centres[i], s.lambda);
        // The strict comparison keeps the earlier of two equal filters. The choice ignores the
        // cut, so the best filter may still end up without a curve.
        if (considered(filters[i]) && (out.best < 0 || atLambda[i] > out.bestTransmission)) {
            out.best = static_cast<int>(i);
            out.bestTransmission = atLambda[i];
        }
    }
    for (std::size_t i = 0; i < filters.size(); ++i) {
        const InterferenceFilter& filter = filters[i];
        if (!considered(filter) || atLambda[i] < s.cut / 100.0f) continue;
        // The index is the number of legends so far. A filter that gets no legend leaves k
        // unchanged, and the next one takes it.
        const int k = static_cast<int>(out.legends.size());
        const bool isHidden = static_cast<std::size_t>(k) < hidden.size() && hidden[static_cast<std::size_t>(k)];
        const bool isBest = static_cast<int>(i) == out.best;
        p.setPen(isBest ? QPen(kRed, 2) : QPen(Qt::black, 1));
        QPoint previous(-1, -1), peak;
        float peakT = -1.0f;
        bool first = true;
        // Starts one step before xmin so that the first segment enters across the frame's left
        // edge and is clipped there.
        for (float x = s.xmin - step; x <= s.xmax;) {
            const float t = FilterTransmission(filter, centres[i], x);
            QPoint point(xOf(x), Pixel(y1 - t * vscale));
            if (!first && previous.x() >= 0 && t > peakT) {
                peakT = t;
                peak = point;
            }
            if (!first && previous.x() > 0) {
                int ax = previous.x(), ay = previous.y(), bx = point.x(), by = point.y();
                const bool outside = ClipSegmentToRect(ax, ay, bx, by, x0, y0, x1, y1) != 0;
                // A hidden curve still runs through the whole loop, because its peak decides
                // whether it keeps its legend; without that its box would vanish and later indices
                // would move.
                if (!outside && !isHidden) p.drawLine(ax, ay, bx, by);
                point = QPoint(bx, by);
            }
            previous = point;
            first = false;
            const float next = x + step;
            // Near 1e9 floats lie 64 apart, so adding 0.5 gives x back and the loop would not end.
            if (!(next > x)) break;  // a step lost in the float's precision
            x = next;
        }
        if (peakT > 0.1f) {
            const QRect box = FilterLegendBox(k, f);
            const QColor colour = isHidden ? QColor(Qt::black) : isBest ? kRed : kBlue;
            p.setPen(QPen(colour, 1));
            p.drawText(box, Qt::AlignCenter, QString::fromStdString(filter.identification));
            p.drawRect(box.adjusted(0, 0, -1, -1));
            if (!isHidden) {
                p.setPen(QPen(isBest ? kRed : QColor(Qt::black), 1));
                // Joins the highest sample in the range, which need not be the filter's centre, to
                // the middle of the box's lower edge.
                p.drawLine(peak, QPoint(box.x() + 14, box.y() + 12));
            }
            out.legends.push_back({box, i});
            if (isBest) out.bestName = filter.identification;
        }
    }

    // ---- title ----
    p.setPen(kBlue);
    text(180, 4, QString::fromStdString(s.name) +
                     QString::asprintf("   lambda=%.3f   temp=%.1f   incli=%.3f \u00b0",
                                       static_cast<double>(s.lambda), static_cast<double>(s.temperature),
                                       static_cast<double>(s.meanInclination)));

    // ---- night sky ----
    double lo = 1e30, hi = -1e30;
    for (const NightSkyLine& l : sky)
        if (l.wavelength >= s.xmin && l.wavelength <= s.xmax) {
            lo = std::min(lo, static_cast<double>(l.intensity));
            hi = std::max(hi, static_cast<double>(l.intensity));
        }
    if (lo <= hi) {  // at least one line in the range
        // The factor 0.9 keeps the top tenth free: intensities 2 to 12 in a strip 100 px high give
        // 9 px per unit, the brightest standing 90 px up. Equal intensities would divide by zero,
        // so they take 1 and lie on the bottom edge.
        const double scale = hi != lo ? (bottom - top) / (hi - lo) * 0.9 : 1.0;
        p.setPen(QPen(kMagenta, 2));
        if (lo > -1000.0) text(0, bottom - 10, TruncatedNumber(lo * 1000.0));
        if (hi < 1e6) text(0, top, TruncatedNumber(hi * 1000.0));
        QPoint previous;
        bool started = false;
        // Points are joined in the order of the list, without sorting; lines outside the range are
        // passed over and do not break the trace.
        for (const NightSkyLine& l : sky) {
            if (!(l.wavelength >= s.xmin && l.wavelength <= s.xmax)) continue;
            const QPoint point(xOf(l.wavelength), Pixel(bottom - (l.intensity - lo) * scale));
            if (started) p.drawLine(previous, point);
            previous = point;
            started = true;
        }
        p.setPen(QPen(kMagenta, 1));
    }
    return out;
}

int FilterLegendAt(const FilterPlot& plot, int x, int y) {
    for (std::size_t k = 0; k < plot.legends.size(); ++k) {
        const QRect& b = plot.legends[k].box;
        // Both ends count, so the sensitive area is one pixel wider and taller than the box. Where
        // areas overlap, the lowest index wins.
        if (x >= b.left() && x <= b.left() + b.width() && y >= b.top() && y <= b.top() + b.height())
            return static_cast<int>(k);
    }
    return -1;
}

}  // namespace qnw
