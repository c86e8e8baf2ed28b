/*
 * Shows the shared control graphic in a window that polls its revision number by timer and fetches
 * the picture again when the number has changed; printing fetches the picture afresh.
 */
#include "common/ui/image_control.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QVBoxLayout>

#include "common/control_graphic.h"
#include "common/user_interface.h"

namespace qnw {
namespace {
// Tasks draw from their threads; the window looks for a new picture this often.
constexpr int kFollowMilliseconds = 250;
}

TImageControl::TImageControl(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName("TImageControl");
    setWindowTitle("QNw QNWT1 Image control");
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setFixedSize(kControlGraphicSize, kControlGraphicSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image1);
    timer_.setInterval(kFollowMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &TImageControl::FollowChanges);
    timer_.start();
    Refresh();
}

TImageControl::~TImageControl() = default;

void TImageControl::Refresh() {
    // The revision is read before the picture: a drawing made between the two calls leaves an old
    // number here, so the next tick refreshes again instead of missing it.
    shown_revision_ = ControlGraphicRevision();
    Image1->setPixmap(QPixmap::fromImage(ControlGraphicImage()));
}

void TImageControl::FollowChanges() {
    // A hidden window keeps its old revision, so the first tick after it is shown catches up.
    if (isVisible() && ControlGraphicRevision() != shown_revision_) Refresh();
}

void TImageControl::PrintTo(QPrinter& printer) {
    const QImage image = ControlGraphicImage();
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    QSize size = image.size();
    size.scale(page.size(), Qt::KeepAspectRatio);
    // A square picture on a 2000 by 3000 viewport prints 2000 by 2000, at the top left.
    painter.setViewport(page.x(), page.y(), size.width(), size.height());
    painter.setWindow(image.rect());
    painter.drawImage(0, 0, image);
}

void TImageControl::closeEvent(QCloseEvent* event) {
    event->ignore();
    Ui().OneLineWarning("Use DISPLAY CONTROL WINDOW to close this image window");
}

}  // namespace qnw
