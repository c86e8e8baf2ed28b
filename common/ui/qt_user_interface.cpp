#include "common/ui/qt_user_interface.h"

#include <cstdlib>

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTextBrowser>
#include <QThread>

#include "common/ui/erreur_generale.h"

namespace qnw {

QtUserInterface::QtUserInterface(DesktopOpener desktopOpener, QObject* parent)
    : QObject(parent),
      box_(std::make_unique<TErreurGenerale>()),
      desktop_opener_(desktopOpener ? std::move(desktopOpener)
                                    : DesktopOpener([](const QUrl& url) {
                                          return QDesktopServices::openUrl(url);
                                      })) {}

QtUserInterface::~QtUserInterface() = default;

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
        help_window_ = std::make_unique<QTextBrowser>();
        help_window_->setObjectName("HelpWindow");
        help_window_->setWindowTitle("QNw help");
        help_window_->setOpenExternalLinks(true);
        help_window_->resize(760, 640);
    }
    help_window_->setSource(QUrl::fromLocalFile(page.absoluteFilePath()));
    help_window_->show();
    help_window_->raise();
    help_window_->activateWindow();
    return true;
}

}  // namespace qnw
