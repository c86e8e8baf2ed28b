#pragma once
// The user interface of the windowed program: the general error box, the one-line
// warning and the opening of documents. Any thread may call it; the windows are only
// ever touched by the main thread, and a caller of another thread waits for its answer.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>

#include "common/user_interface.h"

namespace qnw {

class TErreurGenerale;

// The toolkit keeps what its file dialogs remember (the last folder, the places visited)
// in settings of its own, by default in the user's configuration folder: they are kept in
// the program's settings folder instead, beside its other settings. Called once the
// application exists, before any file dialog is made.
void KeepToolkitSettingsInSettingsDirectory();

class QtUserInterface : public QObject, public UserInterface {
    Q_OBJECT
public:
    using DesktopOpener = std::function<bool(const QUrl& url)>;
    using WarningWindow = std::function<void(const std::string& text)>;

    // Made in the main thread once the application exists. The desktop opener defaults to
    // the desktop's own handler (QDesktopServices).
    explicit QtUserInterface(DesktopOpener desktopOpener = {}, QObject* parent = nullptr);
    ~QtUserInterface() override;

    void GeneralErrorBox(const std::string& line1, const std::string& line2,
                         const std::string& line3) override;
    void OneLineWarning(const std::string& text) override;
    // The desktop's handler first, then the $BROWSER viewer, which runs on its own; an
    // HTML page that neither could show opens in the program's own help window.
    bool OpenDocument(const std::string& path) override;

    // The program's one-line warning window; until one is set a plain message box with
    // the same texts stands in.
    void SetWarningWindow(WarningWindow window);

    TErreurGenerale& ErrorBox() { return *box_; }
    // The program's own help window (null until a page was shown in it). Opened while a
    // modal dialog is up, it is that dialog's own window, beside it: usable while the
    // dialog waits for its answer.
    QTextBrowser* HelpWindow() const { return help_window_; }

private:
    bool OnMainThread() const;
    // Runs the call in the main thread and waits for it; one thread at a time.
    void RunOnMainThread(const std::function<void()>& call);
    void ShowErrorBoxHere(const std::string& line1, const std::string& line2,
                          const std::string& line3);
    void ShowWarningHere(const std::string& text);
    bool OpenDocumentHere(const std::string& path);
    bool ShowInHelpWindow(const std::string& path);
    static void PlaceBeside(QWidget* window, QWidget* owner);

    std::unique_ptr<TErreurGenerale> box_;
    // Main thread only. Owned here, or by the modal dialog it was opened from (which may
    // go first: the pointer then turns null and the next page makes a new window).
    QPointer<QTextBrowser> help_window_;
    bool box_busy_ = false;  // main thread only
    DesktopOpener desktop_opener_;
    WarningWindow warning_window_;  // main thread only
    std::mutex caller_mutex_;       // serialises callers of other threads
};

}  // namespace qnw
