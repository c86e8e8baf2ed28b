#include "nucleus/ui/application.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#include "common/parameter_set.h"
#include "common/ui/qt_user_interface.h"
#include "common/user_interface.h"
#include "common/session.h"
#include "common/text_utils.h"
#include "nucleus/command_line_batch.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/startup_forms.h"
#include "nucleus/task_log.h"
#include "nucleus/task_rows.h"
#include "nucleus/task_runner.h"
#include "nucleus/task_table.h"
#include "nucleus/task_threads.h"
#include "nucleus/task_view.h"
#include "common/ui/dialog_display_control.h"
#include "common/ui/image_control.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/ui/abort_request.h"
#include "nucleus/ui/function_dialog.h"
#include "nucleus/ui/function_table.h"
#include "nucleus/ui/log_book.h"
#include "nucleus/ui/macro_windows.h"
#include "nucleus/ui/main_window.h"
#include "nucleus/ui/parameters_dialog.h"
#include "nucleus/ui/qt_task_view.h"
#include "nucleus/ui/runtime_error_window.h"
#include "nucleus/ui/small_dialogs.h"
#include "nucleus/ui/splash.h"
#include "nucleus/ui/start_dialog.h"
#include "nucleus/ui/task_info_window.h"
#include "nucleus/ui/task_manager.h"

namespace qnw {

Workbench::Workbench(std::string commandLine, TSplashForm* splash,
                     const std::function<void(const std::string& form)>& makeOtherForm)
    : command_line_(std::move(commandLine)) {
    qApp->installEventFilter(this);
    // This layer's forms by name; the function dialogs of later layers are made at their
    // places from their factories and open from their menu lines while the set lives.
    function_dialogs_ = std::make_unique<FunctionDialogSet>();
    auto imageControl = [this] {
        if (!image_control_) image_control_ = std::make_unique<TImageControl>();
    };
    auto readError = [this] {
        if (!read_error_) read_error_ = std::make_unique<TErrorReadParams>(main_.get());
    };
    const std::map<std::string, std::function<void()>> own = {
        {"TBase", [this] { main_ = std::make_unique<TBase>(); }},
        {"TWarningScreen",
         [this] { warning_screen_ = std::make_unique<TWarningScreen>(main_.get()); }},
        {"TDialogDisplayControl",
         [this, imageControl] {
             imageControl();  // what the display dialog shows
             display_control_ =
                 std::make_unique<TDialogDisplayControl>(*image_control_, main_.get());
         }},
        {"TImageControl", imageControl},
        {"TFilesExist", [this] { files_exist_ = std::make_unique<TFilesExist>(main_.get()); }},
        {"TTaskManager", [this] { manager_ = std::make_unique<TTaskManager>(); }},
        {"TDebut",
         [this, readError] {
             readError();  // the start dialog reports through it
             start_ = std::make_unique<TDebut>(*read_error_, main_.get());
         }},
        {"TNothread", [this] { no_thread_ = std::make_unique<TNothread>(main_.get()); }},
        {"TPar", [this] { par_ = std::make_unique<TPar>(main_.get()); }},
        {"TErrorReadParams", readError},
        {"TExecMask", [] { SharedExecMask(); }},
        {"TGetValuef", [this] { get_value_ = std::make_unique<TGetValuef>(main_.get()); }},
        {"TInfos", [this] { infos_ = std::make_unique<TInfos>(main_.get()); }},
        {"TAbortRequest",
         [this] { abort_request_ = std::make_unique<TAbortRequest>(main_.get()); }},
        {"TRuntimeError",
         [this] { runtime_error_ = std::make_unique<TRuntimeError>(main_.get()); }},
        {"TQuit", [this] { quit_ = std::make_unique<TQuit>(main_.get()); }},
        {"TTermination", [this] { termination_ = std::make_unique<TTermination>(main_.get()); }},
        {"TQNwWarning", [this] { warning_ = std::make_unique<TQNwWarning>(main_.get()); }},
        {"TEditMacroFile",
         [this] { edit_macro_ = std::make_unique<TEditMacroFile>(main_.get()); }},
        {"TEndProgram", [this] { end_program_ = std::make_unique<TEndProgram>(); }},
        {"TInsist", [this] { insist_ = std::make_unique<TInsist>(main_.get()); }},
        {"TMacroRecord", [this] { macro_record_ = std::make_unique<TMacroRecord>(main_.get()); }},
        {"TLogBook", [this] { log_book_ = std::make_unique<TLogBook>(main_.get()); }},
        {"TAbortQNBRequest",
         [this] { abort_qnb_ = std::make_unique<TAbortQNBRequest>(main_.get()); }},
        {"TFctNotReady", [this] { not_ready_ = std::make_unique<TFctNotReady>(main_.get()); }},
    };
    MakeStartupForms(
        [&](const std::string& form) {
            if (auto it = own.find(form); it != own.end()) {
                it->second();
                return;
            }
            function_dialogs_->MakeForm(form);
            if (makeOtherForm) makeOtherForm(form);
        },
        [splash](int value) {
            if (splash) splash->SetProgress(value);
        });

    view_ = std::make_unique<QtTaskView>(*main_, *manager_, *termination_, *no_thread_);
    view_->SetTaskWindows(abort_request_.get(), runtime_error_.get(), infos_.get());
    SetTaskView(view_.get());
    SetNotReadyPrompt([this] {
        not_ready_->exec();
        return not_ready_->answer;
    });

    RegisterFunctionDialog("TPar", [this](int) {
        if (par_->showFilled() == TPar::kEndProgram) {
            End(0);
            return;
        }
        // A save under a new name renames the session.
        if (ticking_) ShowCaption();
    });
    par_->setEndProgramHandler([this] { End(0); });
    main_->onShowLogbook = [this] { log_book_->showHistory(); };
    main_->onRecordMacro = [this] { macro_record_->Record(); };
    main_->onEditMacro = [this] { EditMacroFromMainWindow(*edit_macro_, main_.get()); };
    main_->onHideRuntimeError = [this] { runtime_error_->hide(); };
    manager_->onShowTaskInfo = [this](int slot) { infos_->ShowTaskInfo(slot); };
    manager_->confirmGlobalStop = [this] { return abort_qnb_->Ask(); };
    main_->onShowDisplay = [this] { display_control_->exec(); };
    main_->onQuit = [this] { Quit(); };
    main_->onShowTaskManager = [this] {
        manager_->show();
        manager_->raise();
        manager_->activateWindow();
    };
    main_->onHideTaskManager = [this] { manager_->hide(); };
    main_->onArrangeWindows = [this] { ArrangeMainWindows(); };
    manager_->onHidden = [this] { main_->TaskManagerHidden(); };
    manager_->onBringMainToFront = [this] {
        main_->show();
        main_->raise();
        main_->activateWindow();
    };
    manager_->endProgram = [this] { End(0); };

    endProcess = [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    };
    screenFacts = [] {
        ScreenFacts facts;
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            facts.width = s->geometry().width();
            facts.height = s->geometry().height();
            facts.ppi = static_cast<int>(s->logicalDotsPerInch() + 0.5);
        }
        return facts;
    };
    screenCheckEnabled = QGuiApplication::platformName() != "offscreen";

    tick_.setSingleShot(true);
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, &Workbench::Tick);
}

Workbench::~Workbench() {
    tick_.stop();
    SetTaskView(nullptr);
    // A task thread may have taken the view just before and still be inside one of its
    // calls: the windows stay until the threads are gone (an aborted run ends at its
    // next checkpoint), or for a bounded while when one does not end.
    WaitForTaskThreadsFor(std::chrono::seconds(3));
    SetNotReadyPrompt(nullptr);
    RegisterFunctionDialog("TPar", nullptr);
}

void Workbench::ShowWarning(const std::string& text) {
    warning_->Label2->setText(QString::fromStdString(text));
    warning_->exec();
}

void Workbench::End(int code) {
    exit_code_ = code;
    tick_.stop();
    ticking_ = false;
    if (endProcess) endProcess(code);
}

bool Workbench::CheckScreen() {
    const ScreenFacts s = screenFacts ? screenFacts() : ScreenFacts{};
    screenScale = s.ppi / 96.0;
    screenHeight = s.height;
    view_->screenScale = screenScale;
    // Small windows (abort request, runtime error) size themselves by these.
    if (s.width > 0 && s.height > 0)
        SetScreenMetrics(static_cast<float>(screenScale), s.width, s.height);
    main_->Ecran->setText(
        QString::asprintf("Current screen: %d x %d / %d ppi", s.width, s.height, s.ppi));
    // No one is there to answer in batch mode, and the offscreen platform has no screen.
    if (!screenCheckEnabled || !command_line_.empty()) return true;
    if (s.ppi != 96 || s.width < 800 || s.height < 600) {
        warning_screen_->SetScreen(s.width, s.height, s.ppi);
        warning_screen_->exec();
        if (warning_screen_->answer == 1) return false;
        if (s.ppi != 96) {
            insist_->SetPpi(s.ppi);
            insist_->exec();
            if (insist_->quitChosen) return false;
        }
    }
    return true;
}

bool Workbench::StartSequence() {
    main_->LabelVersion->setText(kProgramVersion);
    start_->LabelVersion->setText(kProgramVersion);
    RunStartupPresets();
    if (!CheckScreen()) {
        exit_code_ = 0;
        return false;
    }
    ModifyCurrentParameters([](ParameterSet& set) { set.workingDirectory.clear(); });
    if (command_line_.empty()) {
        do {
            TaskWide().DialogResult = 0;
            start_->exec();
            if (start_->lastOutcome.kind == StartOutcome::kEndProgram) {
                exit_code_ = 0;
                return false;
            }
        } while (TaskWide().DialogResult.load() != 0);
        // After a Create the parameters dialog comes up once more, with what was saved.
        if (start_->RadioButtonCreate->isChecked() && start_->showParametersDialog)
            start_->showParametersDialog();
    } else {
        BatchCommandLine words;
        if (ParseBatchCommandLine(command_line_, words))
            manager_->LabelQNB2->setText(QString::asprintf(
                " Executing : %s   %s    %s", words.workingDirectory.c_str(),
                words.parameterFile.c_str(), words.macroFile.c_str()));
        const int rc = BeginCommandLineBatch(command_line_);
        if (rc != 0) {
            // An unreadable parameter file would only come back on every pass: end,
            // so that the global batch runner goes on with its next line.
            exit_code_ = rc;
            return false;
        }
    }
    StartSession();
    return true;
}

void Workbench::StartSession() {
    // Where the first task's arrangement puts them, from the start.
    ShowPlaced(*manager_);
    ResetAllTaskRows();
    if (!IsCommandLineBatch()) StartSessionLog();
    TaskWide().WindowsArranged = 0;
    main_->PageControl1->setCurrentIndex(2);
    TaskWide().StoreInMacro = 0;
    TaskWide().ErrorTask = -1;
    TaskWide().ReleaseErrorLock();
    main_->SetRuntimeErrorMode(false);
    ShowCaption();
    ticking_ = true;
    tick_.start();
}

void Workbench::ShowCaption() {
    std::string dir, base, ext;
    SplitPath(CurrentParameters().parameterFileName, dir, base, ext);
    main_->setWindowTitle(QString::asprintf("QNwT1 [%s]", base.c_str()));
}

bool Workbench::Begin() {
    if (screenFacts) screenHeight = screenFacts().height;
    ShowPlaced(*main_);
    return StartSequence();
}

void Workbench::ShowPlaced(QWidget& window) {
    // A window manager keeps the place a program gave a window before its first showing,
    // and picks one of its own for a window shown without one (a move just after the
    // showing may be taken for none: the window is not where the toolkit believes yet).
    PlaceMainWindows();
    window.show();
    // The title bars and borders are known once the window manager has framed the windows:
    // placed again then (eventFilter), as the arrangement of the first task will place them.
    place_when_framed_ = QGuiApplication::platformName() != "offscreen";
}

void Workbench::Tick() {
    if (!ticking_) return;
    RefreshTasks();
    if (IsCommandLineBatch() && BatchFinished()) {
        End(BatchExitCode());
        return;
    }
    if (ticking_) tick_.start();
}

void Workbench::ArrangeMainWindows() {
    if (TaskWide().WindowsArranged.load() == 1) return;
    PlaceMainWindows();
    TaskWide().WindowsArranged = 1;
}

void Workbench::PlaceMainWindows() {
    const QScreen* screen = main_->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The arrangements asked for just before (the batch's widgets of the manager shown) are
    // made first, so that the sizes asked for below are the ones of what will be shown.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Once a window manager has framed a window, its own frame (from its margins: the
    // frame's size taken from the window's place may be a pixel off at a fractional scale,
    // and the windows would move by that pixel at every arrangement); before, and where no
    // window manager frames them (offscreen), the usual one.
    const bool framedByManager = QGuiApplication::platformName() != "offscreen";
    const auto frameOf = [framedByManager](const QWidget& w) {
        const QWindow* handle = w.windowHandle();
        if (!framedByManager || !w.isVisible() || !handle || w.frameGeometry() == w.geometry())
            return WindowFrameExtra(&w);
        const QMargins m = handle->frameMargins();
        return QSize(m.left() + m.right(), m.top() + m.bottom());
    };
    const QSize managerFrame = frameOf(*manager_);
    const QSize mainFrame = frameOf(*main_);
    // The places the two windows were made for: the main window's top at 383 on a large
    // screen, 565 pixels above the bottom on a smaller one.
    int top = area.top() + (screenHeight > 900 ? 383 : screenHeight - 565);
    // The main window shows its whole menu: where that place leaves it less than its menu
    // needs, it stands higher, and the task manager above it scrolls its rows. It never
    // leaves the manager less than the least it can be, nor goes below the screen.
    const int mainWants = main_->sizeHint().height() + mainFrame.height();
    const int mainNeeds = main_->minimumSizeHint().height() + mainFrame.height();
    const int managerNeeds = manager_->minimumSizeHint().height() + managerFrame.height();
    top = std::min(top, area.bottom() + 1 - mainWants);
    top = std::max(top, area.top() + std::min(managerNeeds, area.height() - mainNeeds));
    top = std::clamp(top, area.top(), std::max(area.top(), area.bottom() + 1 - mainNeeds));
    // The manager's frame ends where the main window's begins; its rows scroll when that
    // is less than they need. A global batch hides the main window at its first tick: the
    // manager, with the batch's stop button below its rows, then gets the height it asks for.
    int managerBottom = top;
    if (IsCommandLineBatch()) {
        const int managerWants = manager_->sizeHint().height() + managerFrame.height();
        managerBottom = std::max(top, area.top() + std::min(managerWants, area.height()));
    }
    // Each as wide as it needs to show its whole width (the manager's rows, the main
    // window's tabs, menu lines and buttons), no wider than the screen.
    const auto fitWidth = [&](QWidget& w, int wanted) {
        const int width =
            std::min(std::max(w.width(), wanted), area.width() - frameOf(w).width());
        if (width != w.width()) w.resize(width, w.height());
    };
    fitWidth(*manager_, manager_->WidthForWholeRows());
    fitWidth(*main_, main_->sizeHint().width());
    const auto inside = [&](const QWidget& w, const QSize& frame) {
        return std::clamp(w.frameGeometry().x(), area.left(),
                          std::max(area.left(), area.right() + 1 - w.width() - frame.width()));
    };
    manager_->move(inside(*manager_, managerFrame), area.top());
    // At a fractional scale a window may come back a pixel shorter than asked for: that
    // pixel is left as it is, or the window would be resized at every arrangement.
    const qreal ratio = manager_->devicePixelRatioF();
    const int slack = std::abs(ratio - std::round(ratio)) > 0.01 ? 1 : 0;
    const int managerHeight = managerBottom - area.top() - managerFrame.height();
    if (managerHeight > 0 &&
        (manager_->height() > managerHeight || manager_->height() < managerHeight - slack))
        manager_->resize(manager_->width(), managerHeight);
    main_->move(inside(*main_, mainFrame), top);
    const int mainHeight = std::min(std::max(main_->height(), main_->sizeHint().height()),
                                    area.bottom() + 1 - top - mainFrame.height());
    if (mainHeight > 0 && mainHeight != main_->height()) main_->resize(main_->width(), mainHeight);
}

bool Workbench::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::KeyPress &&
        (qobject_cast<QComboBox*>(w) || qobject_cast<QComboBox*>(w->parentWidget()))) {
        // An Alt letter that no widget of the window owns would reach the focused combo box
        // as a typed letter and pick the entry it begins (another observing site, with its
        // time offset) that the user never chose. Alt with the arrows still opens the list.
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->modifiers() & Qt::AltModifier) && key->key() >= Qt::Key_Space &&
            key->key() <= Qt::Key_AsciiTilde)
            return true;
    }
    if (!w->isWindow()) return false;
    const bool mainWindow = w == main_.get() || w == manager_.get();
    if (event->type() == QEvent::Hide && qobject_cast<QDialog*>(w)) {
        // A moved window is no longer centred on its owner at its next showing.
        w->move(w->pos());
    } else if ((event->type() == QEvent::Show || event->type() == QEvent::ShowToParent) &&
               !mainWindow) {
        // Fitted as it is shown, and again once its own showing has set what it shows (a
        // dialog that several menu lines share shows its line's fields and texts): the
        // size is the one of what the user sees. The two main windows are fitted by their
        // placement instead.
        FitWindowToScreen(w);
    } else if (place_when_framed_ && mainWindow &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        const auto framed = [](const QWidget* x) {
            return !x->isVisible() || x->frameGeometry() != x->geometry();
        };
        if (framed(main_.get()) && framed(manager_.get())) {
            place_when_framed_ = false;
            PlaceMainWindows();
        }
    }
    return false;
}

void Workbench::Quit() {
    if (quitting_) return;
    if (!RunningOrSuspendedSlots().empty()) {
        TaskWide().DialogResult = 0;
        quit_->exec();
        if (TaskWide().DialogResult.load() == 0) return;
    }
    quitting_ = true;
    main_->hide();
    manager_->hide();
    termination_->hide();
    end_program_->show();
    end_program_->repaint();
    // The runs' files are closed here, before the process ends, and the aborting and
    // session-end lines are queued for the ticks of the next two seconds.
    PrepareQuit();
    QEventLoop wait;
    QTimer::singleShot(2000, &wait, &QEventLoop::quit);
    wait.exec();
    FinishQuit();
    End(0);
}

int RunWorkbench(const std::string& commandLine,
                 const std::function<void(const std::string& form)>& makeOtherForm) {
    QtUserInterface ui;
    std::unique_ptr<TSplashForm> splash;
    if (commandLine.empty()) {
        splash = std::make_unique<TSplashForm>();
        splash->show();
        splash->SetProgress(0);
    }
    Workbench bench(commandLine, splash.get(), makeOtherForm);
    splash.reset();
    ui.SetWarningWindow([&bench](const std::string& text) { bench.ShowWarning(text); });
    SetUserInterface(&ui);
    // Statements that change the parameter set write the real parameter file.
    ConnectParameterFileWriter();
    int code = bench.Begin() ? QApplication::exec() : bench.ExitCode();
    SetUserInterface(nullptr);
    return code;
}

}  // namespace qnw
