#include "common/ui/qt_user_interface.h"

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTextBrowser>
#include <QThread>

#include "common/session.h"
#include "common/ui/erreur_generale.h"
#include "common/ui/widget_helpers.h"

namespace qnw {

namespace {
// The help window's size where the screen has room for it.
constexpr QSize kHelpWindowSize(760, 640);
}  // namespace

void KeepToolkitSettingsInSettingsDirectory() {
    // Named only: the folder is made when something is first kept there.
    const QString dir = QString::fromStdString(SettingsDirectoryName());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir);
}

QtUserInterface::QtUserInterface(DesktopOpener desktopOpener, QObject* parent)
    : QObject(parent),
      box_(std::make_unique<TErreurGenerale>()),
      desktop_opener_(desktopOpener ? std::move(desktopOpener)
                                    : DesktopOpener([](const QUrl& url) {
                                          return QDesktopServices::openUrl(url);
                                      })) {}

QtUserInterface::~QtUserInterface() { delete help_window_.data(); }

bool QtUserInterface::OnMainThread() const {
    return QThread::currentThread() == thread();
}

void QtUserInterface::RunOnMainThread(const std::function<void()>& call) {
    // The box belongs to everyone: a second thread waits until the first one's box closed.
    // The main thread never takes this lock, so it can always serve the waiting caller.
    std::lock_guard<std::mutex> lock(caller_mutex_);
    QMetaObject::invokeMethod(this, [&call] { call(); }, Qt::BlockingQueuedConnection);
}

void QtUserInterface::GeneralErrorBox(const std::string& line1, const std::string& line2,
                                      const std::string& line3) {
    if (OnMainThread()) {
        ShowErrorBoxHere(line1, line2, line3);
        return;
    }
    RunOnMainThread([&] { ShowErrorBoxHere(line1, line2, line3); });
}

void QtUserInterface::OneLineWarning(const std::string& text) {
    if (OnMainThread()) {
        ShowWarningHere(text);
        return;
    }
    RunOnMainThread([&] { ShowWarningHere(text); });
}

bool QtUserInterface::OpenDocument(const std::string& path) {
    if (OnMainThread()) return OpenDocumentHere(path);
    bool opened = false;
    RunOnMainThread([&] { opened = OpenDocumentHere(path); });
    return opened;
}

void QtUserInterface::SetWarningWindow(WarningWindow window) {
    warning_window_ = std::move(window);
}

void QtUserInterface::ShowErrorBoxHere(const std::string& line1, const std::string& line2,
                                       const std::string& line3) {
    // A box asked for while the box is up (by a timer or a waiting thread served from its
    // event loop) opens over it in a box of its own; the shared one cannot run twice.
    if (box_busy_) {
        TErreurGenerale extra;
        extra.SetLines(line1, line2, line3);
        extra.exec();
        return;
    }
    box_busy_ = true;
    box_->SetLines(line1, line2, line3);
    box_->exec();
    box_busy_ = false;
}

void QtUserInterface::ShowWarningHere(const std::string& text) {
    if (warning_window_) {
        warning_window_(text);
        return;
    }
    QMessageBox box;
    box.setObjectName("TQNwWarning");
    box.setWindowTitle("QNw Warning");
    box.setText("DADEVu warning");
    box.setInformativeText(QString::fromStdString(text));
    box.addButton("&OK", QMessageBox::AcceptRole);
    box.exec();
}

bool QtUserInterface::OpenDocumentHere(const std::string& path) {
    const QString file = QString::fromStdString(path);
    if (desktop_opener_(QUrl::fromLocalFile(file))) return true;
    const char* browser = std::getenv("BROWSER");
    // The viewer runs on its own; we do not wait for it to be closed.
    if (browser && *browser && QProcess::startDetached(QString::fromLocal8Bit(browser), {file}))
        return true;
    return ShowInHelpWindow(path);
}

bool QtUserInterface::ShowInHelpWindow(const std::string& path) {
    // The help pages are plain HTML with relative links, which a text browser follows;
    // so Help works on a machine with no browser at all.
    const QFileInfo page(QString::fromStdString(path));
    const QString suffix = page.suffix().toLower();
    if (!page.isFile() || (suffix != "htm" && suffix != "html")) return false;
    if (!help_window_) {
        help_window_ = new QTextBrowser;
        help_window_->setObjectName("HelpWindow");
        help_window_->setWindowTitle("QNw help");
        help_window_->setOpenExternalLinks(true);
        help_window_->resize(kHelpWindowSize);
    }
    // A modal dialog blocks every window but its own: the help of a dialog that waits for
    // its answer is made one of that dialog's windows, so that it can be read, scrolled
    // and closed while the dialog stays open, and the window manager keeps it above it.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != help_window_->parentWidget()) {
        help_window_->setParent(modal, Qt::Window);
        PlaceBeside(help_window_, modal);
    } else if (!modal && help_window_->parentWidget()) {
        // Its dialog has gone or closed: the window stands on its own again, where it is.
        const QPoint at = help_window_->pos();
        help_window_->setParent(nullptr, Qt::Window);
        help_window_->move(at);
    }
    help_window_->setSource(QUrl::fromLocalFile(page.absoluteFilePath()));
    help_window_->show();
    help_window_->raise();
    help_window_->activateWindow();
    return true;
}

void QtUserInterface::PlaceBeside(QWidget* window, const QWidget* owner) {
    // Beside the dialog, on the side (right, left, below, above) where the most of the page
    // can be read, the window made smaller to fit there, down to a few lines of a page (a
    // large dialog on a scaled screen leaves only a strip, which the user can still read,
    // scroll and enlarge). Where no side has that room, it keeps its size at the edge of
    // the screen on the side with the most room, covering as little of the dialog as it can.
    const QScreen* screen = owner->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect dialog = owner->frameGeometry();
    const QSize frame = WindowFrameExtra(window);
    const QSize wanted = kHelpWindowSize;
    const QSize least(300, 160);
    enum Side { kRight, kLeft, kBelow, kAbove };
    const QRect rooms[] = {
        QRect(QPoint(dialog.right() + 1, area.top()), area.bottomRight()),
        QRect(area.topLeft(), QPoint(dialog.left() - 1, area.bottom())),
        QRect(QPoint(area.left(), dialog.bottom() + 1), area.bottomRight()),
        QRect(area.topLeft(), QPoint(area.right(), dialog.top() - 1)),
    };
    int best = -1;
    QSize bestSize;
    for (int side = kRight; side <= kAbove; ++side) {
        const QRect& room = rooms[side];
        const QSize size(std::min(wanted.width(), room.width() - frame.width()),
                         std::min(wanted.height(), room.height() - frame.height()));
        if (size.width() < least.width() || size.height() < least.height()) continue;
        if (best < 0 || size.width() * size.height() > bestSize.width() * bestSize.height()) {
            best = side;
            bestSize = size;
        }
    }
    const auto clampInto = [](int at, int low, int high) { return std::clamp(at, low, std::max(low, high)); };
    if (best < 0) {
        window->resize(wanted);
        const int width = wanted.width() + frame.width(), height = wanted.height() + frame.height();
        const bool right = area.right() - dialog.right() >= dialog.left() - area.left();
        window->move(right ? clampInto(area.right() + 1 - width, area.left(), area.right()) : area.left(),
                     clampInto(dialog.top(), area.top(), area.bottom() + 1 - height));
        return;
    }
    const QRect& room = rooms[best];
    const int width = bestSize.width() + frame.width(), height = bestSize.height() + frame.height();
    int x, y;
    if (best == kRight || best == kLeft) {
        x = best == kRight ? room.left() : room.right() + 1 - width;
        y = clampInto(dialog.top(), room.top(), room.bottom() + 1 - height);
    } else {
        x = clampInto(dialog.left(), room.left(), room.right() + 1 - width);
        y = best == kBelow ? room.top() : room.bottom() + 1 - height;
    }
    window->resize(bestSize);
    window->move(x, y);
}

}  // namespace qnw
