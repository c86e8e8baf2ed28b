#include "common/ui/widget_helpers.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyle>
#include <QScreen>
#include <QVariant>
#include <QScrollArea>
#include <QWidget>
#include <QTimer>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <QPushButton>
#include <QSaveFile>

namespace qnw {

QLabel* MakeLabel(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

QPushButton* MakeButton(const QString& name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

QLineEdit* MakeEdit(const QString& name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

namespace {

// A spin box that hands out the edit it types into.
class UpDownBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    using QSpinBox::lineEdit;
};

}  // namespace

QLineEdit* MakeUpDownEdit(const QString& editName, const QString& upDownName, int minimum,
                          int maximum, int step, QSpinBox*& upDown, QWidget* parent) {
    auto* box = new UpDownBox(parent);
    box->setObjectName(upDownName);
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    QLineEdit* edit = box->lineEdit();
    edit->setObjectName(editName);
    upDown = box;
    return edit;
}

QWidget* MakeRow(QWidget* parent, std::initializer_list<QWidget*> widgets) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) layout->addWidget(w);
    layout->addStretch();
    return row;
}

QLabel* MakeTitle(const QString& name, const QString& text, QWidget* parent) {
    QLabel* label = MakeLabel(name, text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

namespace {

class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override {
        const QWidget* content = widget();
        if (!content) return QScrollArea::sizeHint();
        const int f = 2 * frameWidth();
        return content->sizeHint().expandedTo(content->minimumSizeHint()) + QSize(f, f);
    }
    QSize minimumSizeHint() const override { return {80, 60}; }

protected:
    // The content's new arrangement (a dialog shared by menu lines shows other fields) is
    // this area's new size hint: the window's layout must ask again.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

}  // namespace

QWidget* MakeFittingScrollArea(QWidget* content, QWidget* parent) {
    auto* area = new FittingScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    return area;
}

QSize WindowFrameExtra(const QWidget* window) {
    const QSize frame = window->frameGeometry().size() - window->size();
    if (window->windowFlags() & Qt::FramelessWindowHint) return frame;
    // Shown for the first time, a window has no frame yet: the window manager adds its
    // title bar and borders afterwards. Room is kept for them, or the bottom of a window
    // as high as the screen (its row of buttons) would end below the screen's edge. A
    // frame known to be thinner (a platform that draws only borders) may still get a
    // title bar from a window manager that takes it over: the usual room is kept anyway.
    return frame.expandedTo(kAssumedWindowFrame);
}

namespace {

void FitWindow(QWidget* window, bool followUp) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize frame = WindowFrameExtra(window);
    // The arrangements asked for since the last event loop (fields shown or hidden just
    // before the showing) are made now, nested layouts one level a pass, so that the size
    // hint below is the one of what will be shown.
    for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A window gets the size its content asks for where the screen allows (Qt caps a first
    // showing at two thirds of the screen, which would make the fields scroll on a screen
    // that has room for them). The size the window has (made, or given by the user) is
    // kept, unless a dialog shows other content than at its last showing: a dialog that
    // serves several menu lines shows more at one than at another.
    // At a fractional scale the size a window gets back from the screen's pixels may be a
    // pixel less than it asked for, and its fields would scroll by that pixel: it asks for
    // one more.
    const qreal ratio = window->devicePixelRatioF();
    const int slack = std::abs(ratio - std::round(ratio)) > 0.01 ? 1 : 0;
    const QSize hint = window->sizeHint() + QSize(slack, slack);
    bool otherContent = false;
    if (followUp && qobject_cast<QDialog*>(window)) {
        const QVariant lastHint = window->property("qnwFittedHint");
        otherContent = lastHint.isValid() && lastHint.toSize() != hint;
        window->setProperty("qnwFittedHint", hint);
    }
    const QSize wanted = otherContent ? hint : window->size().expandedTo(hint);
    if (!window->property("qnwFitted").toBool()) {
        window->setProperty("qnwFitted", true);
        // Once on screen the window is looked at again: the window manager has framed it
        // by then (a window placed before may find its title bar above the screen's top,
        // the manager keeping the client where it was put), and a scaled screen has given
        // its texts their size, which may ask for more room than the first look saw.
        if (followUp && window->isWindow() && QGuiApplication::platformName() != "offscreen") {
            QTimer::singleShot(300, window, [w = QPointer<QWidget>(window)] {
                if (!w || !w->isVisible()) return;
                w->setProperty("qnwFitted", false);
                FitWindow(w, false);
            });
        }
    }
    const int height = std::min(wanted.height(), area.height() - frame.height());
    // Shorter than its content, a window's fields scroll up and down: their scroll bar
    // then takes its width beside them, not from them.
    const int scrollBar = height < wanted.height() ? window->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
    const int width = std::min(std::max(wanted.width(), hint.width() + scrollBar), area.width() - frame.width());
    if (width != window->width() || height != window->height()) window->resize(width, height);
    const QRect outer(window->frameGeometry().topLeft(), window->size() + frame);
    const int x = std::clamp(outer.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y = std::clamp(outer.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    if (x != outer.x() || y != outer.y()) window->move(x, y);
}

}  // namespace

void FitWindowToScreen(QWidget* window) { FitWindow(window, true); }

void ShowAsDisplay(QLineEdit* edit) {
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
}

bool SaveImageWhole(const QImage& image, const std::string& fileName) {
    QSaveFile file(QString::fromStdString(fileName));
    return file.open(QIODevice::WriteOnly) && image.save(&file, "BMP") && file.commit();
}

}  // namespace qnw
