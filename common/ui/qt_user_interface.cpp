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
// The least it is made beside a dialog: a narrow column of a page, or a few of its lines.
constexpr QSize kLeastHelpWindowSize(200, 160);

// A page asks for no more than its least room: the size it is given beside its dialog is
// the one it keeps when it is fitted to the screen as it shows.
class HelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QSize sizeHint() const override { return kLeastHelpWindowSize; }
};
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
        help_window_ = new HelpBrowser;
        help_window_->setObjectName("HelpWindow");
        help_window_->setWindowTitle("QNw help");
        help_window_->setOpenExternalLinks(true);
        help_window_->resize(kHelpWindowSize);
    }
    // A modal dialog blocks every window but its own: the help of a dialog that waits for
    // its answer is made one of that dialog's windows, so that it can be read, scrolled
    // and closed while the dialog stays open, and the window manager keeps it above it.
    // It is placed anew at every page: a dialog that several menu lines share may have
    // grown since its last page.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal) {
        if (modal != help_window_->parentWidget()) help_window_->setParent(modal, Qt::Window);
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

void QtUserInterface::PlaceBeside(QWidget* window, QWidget* owner) {
    // Beside the dialog, on the side (right, left, below, above) where the most of the page
    // can be read, the window made smaller to fit there, down to a narrow column or a few
    // lines of a page. A dialog too large to leave such room where it stands (a large one
    // on a scaled screen) slides to the screen's edge that opens the largest room; one too
    // large for that too is also made shorter (its fields scroll, as on any short screen),
    // or else narrower, by what the page's least room needs, down to what its layout
    // allows. The page never covers the dialog it explains. Only a dialog that cannot be
    // made small enough leaves the page at its own size at the screen's edge on the side
    // with the most room, covering as little of the dialog as it can.
    const QScreen* screen = owner->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize frame = WindowFrameExtra(window);
    const QSize wanted = kHelpWindowSize;
    const QSize least = kLeastHelpWindowSize;
    enum Side { kRight, kLeft, kBelow, kAbove };
    struct Place {
        int side = -1;
        QSize size;
        QRect room;
        QPoint dialogAt;  // where the dialog's frame stands
        int area() const { return size.width() * size.height(); }
    };
    const auto clampInto = [](int at, int low, int high) {
        return std::clamp(at, low, std::max(low, high));
    };
    // The best side for the page beside the dialog standing at `dialog`.
    const auto bestBeside = [&](const QRect& dialog) {
        const QRect rooms[] = {
            QRect(QPoint(dialog.right() + 1, area.top()), area.bottomRight()),
            QRect(area.topLeft(), QPoint(dialog.left() - 1, area.bottom())),
            QRect(QPoint(area.left(), dialog.bottom() + 1), area.bottomRight()),
            QRect(area.topLeft(), QPoint(area.right(), dialog.top() - 1)),
        };
        Place best;
        for (int side = kRight; side <= kAbove; ++side) {
            const QRect& room = rooms[side];
            const QSize size(std::min(wanted.width(), room.width() - frame.width()),
                             std::min(wanted.height(), room.height() - frame.height()));
            if (size.width() < least.width() || size.height() < least.height()) continue;
            if (best.side < 0 || size.width() * size.height() > best.area())
                best = {side, size, room, dialog.topLeft()};
        }
        return best;
    };
    // The best place where the dialog stands, or else slid to each edge of the screen in
    // turn: the slide that opens the largest room wins, the shorter slide between equals.
    const auto bestPlace = [&](const QRect& dialog) {
        Place best = bestBeside(dialog);
        if (best.side >= 0) return best;
        const int x = clampInto(dialog.left(), area.left(), area.right() + 1 - dialog.width());
        const int y = clampInto(dialog.top(), area.top(), area.bottom() + 1 - dialog.height());
        const QPoint slides[] = {
            QPoint(area.left(), y),
            QPoint(area.right() + 1 - dialog.width(), y),
            QPoint(x, area.top()),
            QPoint(x, area.bottom() + 1 - dialog.height()),
        };
        int slideLength = 0;
        for (const QPoint& to : slides) {
            const Place place = bestBeside(QRect(to, dialog.size()));
            const int length = (to - dialog.topLeft()).manhattanLength();
            if (place.side < 0) continue;
            if (best.side < 0 || place.area() > best.area() ||
                (place.area() == best.area() && length < slideLength)) {
                best = place;
                slideLength = length;
            }
        }
        return best;
    };
    // The dialog with its frame, as large as the usual frame at least (the one the page is
    // given too): where a window manager frames windows thinner, the page keeps a little
    // more apart.
    const QSize dialogFrame = WindowFrameExtra(owner);
    QRect dialog(owner->frameGeometry().topLeft(), owner->size() + dialogFrame);
    Place best = bestPlace(dialog);
    if (best.side < 0) {
        const QSize smallest =
            owner->minimumSizeHint().expandedTo(owner->minimumSize()) + dialogFrame;
        const QSize smaller[] = {
            QSize(dialog.width(),
                  std::min(dialog.height(), area.height() - least.height() - frame.height())),
            QSize(std::min(dialog.width(), area.width() - least.width() - frame.width()),
                  dialog.height()),
        };
        for (const QSize& size : smaller) {
            if (size.width() < smallest.width() || size.height() < smallest.height()) continue;
            best = bestPlace(QRect(dialog.topLeft(), size));
            if (best.side < 0) continue;
            owner->resize(size - dialogFrame);
            dialog.setSize(size);
            break;
        }
    }
    if (best.side < 0) {
        window->resize(wanted);
        const int width = wanted.width() + frame.width(), height = wanted.height() + frame.height();
        const bool right = area.right() - dialog.right() >= dialog.left() - area.left();
        window->move(right ? clampInto(area.right() + 1 - width, area.left(), area.right()) : area.left(),
                     clampInto(dialog.top(), area.top(), area.bottom() + 1 - height));
        return;
    }
    if (best.dialogAt != dialog.topLeft()) {
        owner->move(best.dialogAt);
        dialog.moveTopLeft(best.dialogAt);
    }
    const QRect& room = best.room;
    const int width = best.size.width() + frame.width();
    const int height = best.size.height() + frame.height();
    int x, y;
    if (best.side == kRight || best.side == kLeft) {
        x = best.side == kRight ? room.left() : room.right() + 1 - width;
        y = clampInto(dialog.top(), room.top(), room.bottom() + 1 - height);
    } else {
        x = clampInto(dialog.left(), room.left(), room.right() + 1 - width);
        y = best.side == kBelow ? room.top() : room.bottom() + 1 - height;
    }
    window->resize(best.size);
    window->move(x, y);
}

}  // namespace qnw
