#pragma once
// The workbench's life: the splash while every form is made once, the start sequence
// on the main window's first showing, the one-second monitor tick and Quit.
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QTimer>

class QWidget;

namespace qnw {

class TBase;
class TTaskManager;
class TDebut;
class TWarningScreen;
class TInsist;
class TNothread;
class TFilesExist;
class TFctNotReady;
class TGetValuef;
class TQNwWarning;
class TTermination;
class TQuit;
class TEndProgram;
class TErrorReadParams;
class TSplashForm;
class QtTaskView;
class TPar;
class TLogBook;
class TImageControl;
class TDialogDisplayControl;
class TInfos;
class TAbortRequest;
class TRuntimeError;
class TMacroRecord;
class TEditMacroFile;
class TAbortQNBRequest;
class FunctionDialogSet;

struct ScreenFacts {
    int width = 0, height = 0, ppi = 96;
};

class Workbench : public QObject {
    Q_OBJECT
public:
    // Makes every form in the start-up order, advancing the splash when one is given:
    // this layer's own, and the function dialogs whose factories are registered (see
    // nucleus/ui/function_table.h). `makeOtherForm` gets every name this layer does not
    // make itself, after the factories had their turn.
    explicit Workbench(std::string commandLine, TSplashForm* splash = nullptr,
                       const std::function<void(const std::string& form)>& makeOtherForm = {});
    ~Workbench() override;

    TBase& Main() { return *main_; }
    TTaskManager& Manager() { return *manager_; }
    TDebut& Start() { return *start_; }
    QtTaskView& View() { return *view_; }
    TQuit& QuitDialog() { return *quit_; }
    TPar& Parameters() { return *par_; }
    TTermination& Termination() { return *termination_; }
    TInfos& Infos() { return *infos_; }
    TAbortRequest& AbortRequest() { return *abort_request_; }
    TRuntimeError& RuntimeError() { return *runtime_error_; }
    TMacroRecord& MacroRecord() { return *macro_record_; }
    TEditMacroFile& EditMacro() { return *edit_macro_; }
    TAbortQNBRequest& AbortQNBRequest() { return *abort_qnb_; }

    // Shows the main window; its first showing runs the start sequence. False when the
    // program must end (exit code in ExitCode()).
    bool Begin();
    // The start sequence of the main window's first showing.
    bool StartSequence();
    // The part after the parameter file is in place (task manager, tick, session log).
    void StartSession();
    // "QNwT1 [name]": the parameter file's name without its extension.
    void ShowCaption();

    // Quit button and window close: confirmation, log lines, files closed, end.
    void Quit();
    // The one-time arrangement at the first task or macro: PlaceMainWindows, once.
    void ArrangeMainWindows();
    // The task manager across the top of the screen and the main window below it, neither
    // covering the other, each showing its whole width where the screen is wide enough:
    // the main window stands where it was made to (or higher, to show its whole menu),
    // and the manager takes the height left above it, scrolling its rows. Also
    // done before each of the two is first shown, and again once the window manager has
    // framed them, so that they stand in these places from the start.
    void PlaceMainWindows();

    int ExitCode() const { return exit_code_; }

    // What keeps every window where it is and within the screen (installed on the
    // application while the workbench lives): a dialog reopens where it was last, not
    // centred anew on its owner, and a window larger than the screen's free area is
    // brought inside it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // What ends the process (default: at once, without waiting for task threads).
    std::function<void(int code)> endProcess;
    // Screen facts; taken from the primary screen unless a test sets them.
    std::function<ScreenFacts()> screenFacts;
    // Whether the screen check runs at all (not under the offscreen platform).
    bool screenCheckEnabled = true;
    double screenScale = 1.0;
    int screenHeight = 768;

    void Tick();
    // The one-line warning window (TQNwWarning), modal.
    void ShowWarning(const std::string& text);

private:
    bool CheckScreen();
    void End(int code);

    std::string command_line_;
    std::unique_ptr<TBase> main_;
    std::unique_ptr<TWarningScreen> warning_screen_;
    std::unique_ptr<TNothread> no_thread_;
    std::unique_ptr<TFilesExist> files_exist_;
    std::unique_ptr<TTaskManager> manager_;
    std::unique_ptr<TErrorReadParams> read_error_;
    std::unique_ptr<TDebut> start_;
    std::unique_ptr<TFctNotReady> not_ready_;
    std::unique_ptr<TGetValuef> get_value_;
    std::unique_ptr<TQuit> quit_;
    std::unique_ptr<TTermination> termination_;
    std::unique_ptr<TQNwWarning> warning_;
    std::unique_ptr<TEndProgram> end_program_;
    std::unique_ptr<TInsist> insist_;
    std::unique_ptr<TImageControl> image_control_;
    std::unique_ptr<TDialogDisplayControl> display_control_;
    std::unique_ptr<TPar> par_;
    std::unique_ptr<TLogBook> log_book_;
    std::unique_ptr<TInfos> infos_;
    std::unique_ptr<TAbortRequest> abort_request_;
    std::unique_ptr<TRuntimeError> runtime_error_;
    std::unique_ptr<TMacroRecord> macro_record_;
    std::unique_ptr<TEditMacroFile> edit_macro_;
    std::unique_ptr<TAbortQNBRequest> abort_qnb_;
    std::unique_ptr<QtTaskView> view_;
    std::unique_ptr<FunctionDialogSet> function_dialogs_;
    QTimer tick_;
    // Shows one of the two main windows in its place (PlaceMainWindows before the showing,
    // and again once it is framed).
    void ShowPlaced(QWidget& window);
    bool ticking_ = false;
    // Set from a main window's showing until the window manager has framed both.
    bool place_when_framed_ = false;
    bool quitting_ = false;
    int exit_code_ = 0;
};

// The interactive program: splash, forms, start sequence, message loop. The function
// dialogs are made from their registered factories, under the splash and in the start-up
// order.
int RunWorkbench(const std::string& commandLine,
                 const std::function<void(const std::string& form)>& makeOtherForm = {});

}  // namespace qnw
