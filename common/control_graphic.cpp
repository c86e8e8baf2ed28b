#include "common/control_graphic.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include <QBuffer>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include "common/file_replacement.h"
#include "common/numerics.h"
#include "common/system_memory.h"

namespace qnw {
namespace {

constexpr QRgb kPalette[kPaletteSize] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
    qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};
constexpr int32_t kBlack = 0, kGreen = 2, kRed = 9, kLime = 10, kYellow = 11, kAqua = 14,
                  kWhite = 15;
constexpr char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

bool ValidIndex(int32_t index) { return index >= 0 && index < kPaletteSize; }

// Every graph coordinate is rounded the program's way, then kept well inside the int
// range so that "350 - height" cannot overflow for a null value scaled by a plot.
int Round(double v) {
    constexpr int32_t kLimit = 1000000000;
    return std::clamp(RoundToInt(static_cast<float>(v)), -kLimit, kLimit);
}

// A scale divisor that cannot be zero: an empty range plots with a scale of 1.
float NonZero(float range) { return (range == 0.0f || std::isnan(range)) ? 1.0f : range; }

class Picture {
public:
    // A picture the system gave no memory for is a failed allocation, like any other buffer
    // a run is refused: QImage would give a null image, whose rows are no rows to draw on.
    Picture() : image_(kControlGraphicSize, kControlGraphicSize, QImage::Format_RGB32) {
        if (image_.isNull()) throw std::bad_alloc();
        image_.fill(kPalette[kWhite]);
    }

    std::mutex mutex;

    void Reset() {
        image_.fill(kPalette[kWhite]);
        pen_ = kBlack;
        font_ = kBlack;
        Touch();
    }
    void SetPen(int32_t index) {
        if (ValidIndex(index)) pen_ = index;
    }
    void SetFont(int32_t index) {
        if (ValidIndex(index)) font_ = index;
    }
    int32_t pen() const { return pen_; }
    int32_t font() const { return font_; }
    const QImage& image() const { return image_; }
    void Touch() { revision_.fetch_add(1, std::memory_order_release); }
    uint64_t revision() const { return revision_.load(std::memory_order_acquire); }

    void SetPixel(int x, int y, int32_t index) {
        if (x < 0 || y < 0 || x >= kControlGraphicSize || y >= kControlGraphicSize) return;
        reinterpret_cast<QRgb*>(image_.scanLine(y))[x] = kPalette[index];
    }

    // Line from (x1, y1) towards (x2, y2) without its end pixel, in the pen colour.
    // Points far off the picture are first brought onto a line segment near it so that
    // the walk stays short.
    void Line(int x1, int y1, int x2, int y2) {
        if (!Clip(x1, y1, x2, y2)) return;
        const int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
        const int stepX = x1 < x2 ? 1 : -1, stepY = y1 < y2 ? 1 : -1;
        int err = dx + dy;
        int x = x1, y = y1;
        while (x != x2 || y != y2) {
            SetPixel(x, y, pen_);
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += stepX;
            }
            if (e2 <= dx) {
                err += dx;
                y += stepY;
            }
        }
    }

    void Polyline(std::initializer_list<std::pair<int, int>> points) {
        const std::pair<int, int>* previous = nullptr;
        for (const auto& p : points) {
            if (previous) Line(previous->first, previous->second, p.first, p.second);
            previous = &p;
        }
    }

    void FillRows(int top, int bottom, int32_t index) {  // columns 0..499, rows inclusive
        for (int y = top; y <= bottom; ++y)
            for (int x = 0; x < 500; ++x) SetPixel(x, y, index);
    }

    void Text(int x, int y, const std::string& text) {
        // Fonts need the GUI application's font database; without one (a headless core
        // test) the texts are left out rather than aborting the program.
        if (text.empty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        const QFont font = ControlGraphicFont();
        QPainter painter(&image_);
        painter.setFont(font);
        painter.setPen(QColor::fromRgb(kPalette[font_]));
        const QFontMetrics metrics(font);
        painter.drawText(QPoint(x, y + metrics.ascent()), QString::fromStdString(text));
    }

private:
    // Keeps the lines whose points lie within a margin of the picture as they are; a
    // longer one is cut to the margin box along its own direction.
    static bool Clip(int& x1, int& y1, int& x2, int& y2) {
        constexpr int kLow = -2, kHigh = kControlGraphicSize + 2;
        auto inside = [](int x, int y) { return x >= kLow && x <= kHigh && y >= kLow && y <= kHigh; };
        if (inside(x1, y1) && inside(x2, y2)) return true;
        double t0 = 0.0, t1 = 1.0;
        const double ax = x1, ay = y1, dx = double(x2) - x1, dy = double(y2) - y1;
        auto edge = [&](double p, double q) {
            if (p == 0.0) return q >= 0.0;
            const double r = q / p;
            if (p < 0.0) {
                if (r > t1) return false;
                t0 = std::max(t0, r);
            } else {
                if (r < t0) return false;
                t1 = std::min(t1, r);
            }
            return true;
        };
        if (!edge(-dx, ax - kLow) || !edge(dx, kHigh - ax) || !edge(-dy, ay - kLow) ||
            !edge(dy, kHigh - ay))
            return false;
        const bool endKept = t1 >= 1.0;
        x1 = static_cast<int>(std::lround(ax + t0 * dx));
        y1 = static_cast<int>(std::lround(ay + t0 * dy));
        const int nx2 = static_cast<int>(std::lround(ax + t1 * dx));
        const int ny2 = static_cast<int>(std::lround(ay + t1 * dy));
        // A cut end lies off the picture's pixels, so drawing up to it loses nothing.
        x2 = endKept ? x2 : nx2;
        y2 = endKept ? y2 : ny2;
        return true;
    }

    QImage image_;
    int32_t pen_ = kBlack;
    int32_t font_ = kBlack;
    std::atomic<uint64_t> revision_{0};
};

Picture& ThePicture() {
    static Picture picture;
    return picture;
}

// Runs one drawing routine on the picture under its lock and tells the viewers.
template <class F>
void Draw(F&& f) {
    Picture& picture = ThePicture();
    std::lock_guard<std::mutex> lock(picture.mutex);
    f(picture);
    picture.Touch();
}

std::string FormatFixed2(float v) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 2);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("?");
}

void PlotPoint(float x, float x0, float sx, float y, float y0, float sy, int32_t index) {
    Draw([&](Picture& p) {
        p.SetPixel(Round((x - x0) * sx), kControlBaseRow - Round((y - y0) * sy), index);
    });
}

}  // namespace

QRgb PaletteColor(int32_t index) { return ValidIndex(index) ? kPalette[index] : kPalette[0]; }

void SetPenColor(int32_t index) {
    Draw([&](Picture& p) { p.SetPen(index); });
}

void DrawColoredText(int32_t x, int32_t y, int32_t index, const std::string& text) {
    Draw([&](Picture& p) {
        p.SetFont(index);
        p.Text(x, y, text);
    });
}

void DrawControlText(int32_t x, int32_t y, int32_t index, const std::string& text) {
    Draw([&](Picture& p) {
        p.SetPen(index);
        p.Text(x, y, text);
    });
}

void ClearTextBand() {
    Draw([](Picture& p) {
        p.SetPen(kWhite);
        p.FillRows(kControlBaseRow + 1, 499, kWhite);
    });
}

void FillPlotArea(int32_t index) {
    Draw([&](Picture& p) {
        p.SetPen(index);
        if (ValidIndex(index)) p.FillRows(0, kControlBaseRow - 1, index);
    });
}

void DrawSegment(float x1, float y1, float x2, float y2) {
    Draw([&](Picture& p) {
        p.Line(Round(x1), kControlBaseRow - Round(y1), Round(x2), kControlBaseRow - Round(y2));
    });
}

void DrawScaledSegment(float x1, float y1, float x2, float y2, float x0, float sx, float y0,
                       float sy) {
    Draw([&](Picture& p) {
        p.Line(Round((x1 - x0) * sx), kControlBaseRow - Round((y1 - y0) * sy),
               Round((x2 - x0) * sx), kControlBaseRow - Round((y2 - y0) * sy));
    });
}

void PlotPointYellow(float x, float x0, float sx, float y, float y0, float sy) {
    PlotPoint(x, x0, sx, y, y0, sy, kYellow);
}

void PlotPointGreen(float x, float x0, float sx, float y, float y0, float sy) {
    PlotPoint(x, x0, sx, y, y0, sy, kGreen);
}

void PlotProfile(std::span<const float> values, float min, float max, int32_t index) {
    Draw([&](Picture& p) {
        p.SetPen(index);
        const std::size_t n = values.size();
        const float sx = n ? 499.0f / static_cast<float>(n) : 1.0f;
        const float sy = (max == min ? 1.0f : 339.0f / NonZero(max - min)) * 0.95f;
        int previousRow = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const int left = Round(static_cast<float>(i) * sx);
            int right = Round(static_cast<float>(i + 1) * sx);
            if (right >= 499) right = 498;
            const int row = std::clamp(339 - Round((values[i] - min) * sy), 0, 349);
            if (i > 0) p.Line(left, previousRow, left, row);
            p.Line(left, row, right, row);
            previousRow = row;
        }
        p.Polyline({{0, 0}, {0, 348}, {498, 348}, {498, 0}, {0, 0}});
    });
}

void PlotProfileQuadrant(std::span<const float> values, float min, float max, int32_t index,
                         int32_t quadrant) {
    if (quadrant < 1 || quadrant > 4) return;
    Draw([&](Picture& p) {
        p.SetPen(index);
        const int ox = (quadrant == 2 || quadrant == 4) ? 258 : 0;
        const int oy = quadrant >= 3 ? 179 : 0;
        const std::size_t n = values.size();
        const float sx = n ? 240.0f / static_cast<float>(n) : 1.0f;
        const float sy = 160.0f / NonZero(max - min) * 0.95f;
        int previousRow = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const int left = Round(static_cast<float>(i) * sx);
            int right = Round(static_cast<float>(i + 1) * sx);
            if (right >= 240) right = 239;
            const int row = std::clamp(160 - Round((values[i] - min) * sy), 0, 170);
            if (i > 0) p.Line(ox + left, oy + previousRow, ox + left, oy + row);
            p.Line(ox + left, oy + row, ox + right, oy + row);
            previousRow = row;
        }
        p.Polyline({{ox, oy}, {ox, oy + 169}, {ox + 239, oy + 169}, {ox + 239, oy}, {ox, oy}});
    });
}

void PlotSeeingCurves(float dx, float dy, float seeing, float previousDx, float previousDy,
                      float previousSeeing, float dxRange, float dyRange, float seeingRange,
                      int32_t k, int32_t n) {
    if (n <= 0) return;
    const int x1 = static_cast<int>(static_cast<int64_t>(k) * 499 / n);
    const int x2 = static_cast<int>((static_cast<int64_t>(k) + 1) * 499 / n);
    const float rx = NonZero(dxRange), ry = NonZero(dyRange), rs = NonZero(seeingRange);
    auto dxRow = [&](float v) { return Round(115.0 - 0.95 * 115.0 * (v + dxRange / 2.0) / rx); };
    auto dyRow = [&](float v) { return Round(230.0 - 0.95 * 115.0 * (v + dyRange / 2.0) / ry); };
    auto seeingRow = [&](float v) { return Round(345.0 - 0.95 * 115.0 * v / rs); };
    Draw([&](Picture& p) {
        auto curve = [&](int32_t colour, int previousRow, int row) {
            p.SetPen(colour);
            if (k > 0) p.Line(x1, previousRow, x1, row);
            p.Line(x1, row, x2, row);
        };
        curve(kLime, dxRow(previousDx), dxRow(dx));
        curve(kAqua, dyRow(previousDy), dyRow(dy));
        curve(kRed, seeingRow(previousSeeing), seeingRow(seeing));
    });
}

void PlotTuningCurve(std::span<const float> values, int32_t first, int32_t last, float min,
                     float max) {
    Draw([&](Picture& p) {
        const float sx = 381.0f / NonZero(static_cast<float>(int64_t(last) - first + 2));
        const float sy = 221.0f / NonZero(max - min) * 0.9f;
        bool havePrevious = false;
        int px = 0, py = 0;
        const int64_t from = std::max<int64_t>(first, 0);
        const int64_t to = std::min<int64_t>(last, static_cast<int64_t>(values.size()) - 1);
        for (int64_t i = from; i <= to; ++i) {
            const int x = Round(static_cast<float>(i - first + 1) * sx) + 10;
            const int y = 230 - Round((values[static_cast<std::size_t>(i)] - min) * sy + 5.0f);
            if (havePrevious) p.Line(px, py, x, y);
            px = x;
            py = y;
            havePrevious = true;
        }
        p.SetPen(kBlack);
        p.Polyline({{10, 10}, {390, 10}, {390, 230}, {10, 230}, {10, 10}});
    });
}

void PlotTuningWidths(std::span<const float> widths, std::span<const int32_t> used) {
    const std::size_t count = std::min<std::size_t>({widths.size(), used.size(), 15});
    bool any = false;
    float smallest = 0.0f, largest = 0.0f;
    std::size_t smallestAt = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (used[k] <= 0) continue;
        if (!any || widths[k] < smallest) {
            smallest = widths[k];
            smallestAt = k;
        }
        if (!any || widths[k] > largest) largest = widths[k];
        any = true;
    }
    Draw([&](Picture& p) {
        const float sx = 381.0f * (1.0f / 17.0f);
        const float sy = (largest == smallest ? 1.0f : 221.0f / NonZero(largest - smallest)) * 0.9f;
        for (std::size_t k = 0; k < count; ++k) {
            if (used[k] <= 0) continue;
            p.SetPen(14 - static_cast<int32_t>(k));
            const int x = Round(static_cast<float>(k + 1) * sx) + 10;
            const int y = 480 - Round((widths[k] - smallest) * sy + 5.0f);
            for (int d = -2; d <= 2; ++d) p.Line(x - 2, y + d, x + 2, y + d);
        }
        p.SetPen(kBlack);
        p.Polyline({{10, 260}, {390, 260}, {390, 480}, {10, 480}, {10, 260}});
        p.SetFont(kBlack);
        p.Text(150, 485, "measured widths");
        // Without a flagged file there is no smallest width to name.
        if (!any) return;
        p.Text(395, 320, "minimum width is");
        p.Text(395, 335, FormatFixed2(smallest) + " pixels");
        char line[64];
        std::snprintf(line, sizeof line, "for file #%2.2d", static_cast<int>(smallestAt + 1));
        p.Text(395, 350, line);
    });
}

void PlotTuningCuts(int32_t direction, int32_t l1, int32_t l2, int32_t c1, int32_t c2) {
    if (direction != 0 && direction != 1) return;
    char line[160];
    if (direction == 0)
        std::snprintf(line, sizeof line, "horizontal cut l1=%d l2=%d c1=%d c2=%d", l1 + 1, l2 + 1,
                      c1 + 1, c2 + 1);
    else
        std::snprintf(line, sizeof line, "vertical cut c1=%d c2=%d l1=%d l2=%d", c1 + 1, c2 + 1,
                      l1 + 1, l2 + 1);
    Draw([&](Picture& p) {
        p.SetFont(kBlack);
        p.Text(110, 235, line);
    });
}

namespace {
// Whether a task holds the picture. A flag under a mutex rather than a held mutex: a hold
// may be waited for with a timeout and given back from any thread.
struct TaskHold {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
};
TaskHold& TheTaskHold() {
    static TaskHold hold;
    return hold;
}
}  // namespace

ControlGraphicHold::ControlGraphicHold(ControlGraphicHold&& other) noexcept
    : owns_(std::exchange(other.owns_, false)) {}

ControlGraphicHold& ControlGraphicHold::operator=(ControlGraphicHold&& other) noexcept {
    if (this != &other) {
        Release();
        owns_ = std::exchange(other.owns_, false);
    }
    return *this;
}

ControlGraphicHold::~ControlGraphicHold() { Release(); }

void ControlGraphicHold::Release() {
    if (!owns_) return;
    owns_ = false;
    TaskHold& hold = TheTaskHold();
    {
        std::lock_guard<std::mutex> lock(hold.mutex);
        hold.held = false;
    }
    hold.released.notify_one();
}

ControlGraphicHold TryHoldControlGraphic(std::chrono::milliseconds wait) {
    TaskHold& hold = TheTaskHold();
    std::unique_lock<std::mutex> lock(hold.mutex);
    if (!hold.released.wait_for(lock, wait, [&hold] { return !hold.held; }))
        return ControlGraphicHold();
    hold.held = true;
    return ControlGraphicHold(true);
}

ControlGraphicHold HoldControlGraphic(const std::function<bool()>& shouldStop) {
    for (;;) {
        if (shouldStop && shouldStop()) return ControlGraphicHold();
        ControlGraphicHold hold = TryHoldControlGraphic(std::chrono::milliseconds(50));
        if (hold.Owns()) return hold;
    }
}

void ArrayMinMax(std::span<const float> values, float& min, float& max) {
    min = 3.1e38f;
    max = -3.1e38f;
    for (float v : values) {
        if (v < min) min = v;
        if (v > max) max = v;
    }
}

std::string DateTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%2.2d/%2.2d/%4.4d     %2.2d:%2.2d:%2.2d", local.tm_mday,
                  local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec);
    return text;
}

QImage ControlGraphicImage() {
    Picture& picture = ThePicture();
    std::lock_guard<std::mutex> lock(picture.mutex);
    return picture.image().copy();
}

uint64_t ControlGraphicRevision() { return ThePicture().revision(); }

std::string ControlGraphicBitmap() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QImage image = ControlGraphicImage();
    // A copy the system gave no memory for is a refused allocation of the task that saves
    // it, not a bitmap that could not be encoded (the windows that show the picture take
    // a null copy as nothing to show).
    if (image.isNull()) throw std::bad_alloc();
    if (!image.save(&buffer, "BMP")) return {};
    return bytes.toStdString();
}

bool SaveControlGraphic(const std::string& path) {
    std::string bitmap;
    try {
        bitmap = ControlGraphicBitmap();
    } catch (const std::bad_alloc&) {
        return false;  // the window that asked says the picture was not saved
    }
    return !bitmap.empty() && ReplaceFileWhole(path, bitmap) == 0;
}

void ResetControlGraphic() {
    Draw([](Picture& p) { p.Reset(); });
}

int32_t ControlPenColor() {
    Picture& picture = ThePicture();
    std::lock_guard<std::mutex> lock(picture.mutex);
    return picture.pen();
}

int32_t ControlFontColor() {
    Picture& picture = ThePicture();
    std::lock_guard<std::mutex> lock(picture.mutex);
    return picture.font();
}

QFont ControlGraphicFont() {
    // The DejaVu file is registered once so that the texts look the same whatever fonts
    // the platform offers (the offscreen platform may offer none). Registering needs the
    // GUI application, so it waits for one.
    static std::mutex mutex;
    static QString family;
    QString chosen;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (family.isEmpty() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            // The first text loads the font system (its configuration, its caches, the font
            // file), and that library does not fail cleanly on a failed allocation: it ends
            // the process on a bad pointer or spins for ever. So it is entered only with room
            // for its first load left under the process's limits; short of that, the text
            // is a refused allocation, which ends the run that draws it with the system's
            // cause while every output is still unmade. The load grows the heap by some
            // 29 MB (measured under an address-space limit); the room asked for leaves a
            // margin over that. Under such a limit every thread shares the one heap
            // (ShareOneHeapUnderAddressLimit), so no thread holds address space in reserve
            // that this measure would count as taken: a text refused under one limit is
            // refused under every lower one.
            constexpr std::uint64_t kFontSystemFirstLoadBytes = 48ull * 1024 * 1024;
            if (MemoryLeftUnderLimits() < kFontSystemFirstLoadBytes) throw std::bad_alloc();
            const int id = QFontDatabase::addApplicationFont(QString::fromUtf8(kDejaVuSans));
            const QStringList families =
                id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
            family = families.isEmpty() ? QStringLiteral("DejaVu Sans") : families.first();
        }
        chosen = family.isEmpty() ? QStringLiteral("DejaVu Sans") : family;
    }
    QFont font(chosen);
    font.setPixelSize(11);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

}  // namespace qnw
