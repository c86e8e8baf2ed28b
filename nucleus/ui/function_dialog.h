#pragma once
// What every task function's dialog shares: the "DADEVu" label, its title and menu code,
// the four buttons and their contract with the menu (DialogResult, StoreInMacro, the
// command buffer), the file buttons through the main window's shared file dialogs, and
// the one execution-mask dialog. A function's dialog adds its own fields and gives two
// functions: its model's Execute (refusal or statement) and what its FormShow loads.
//
// The edits are bound to the model's strings (AddEditRow, BindEdit): a typed text is in
// the model field at once, so ExecuteModel only runs the model and composes:
//
//     EditFirst = AddEditRow("First channel", Fields.editFirst, "EditFirst");
//     ...
//     return Compose(ExecuteSum(Fields, CurrentLz()), Values, BuildSum3D2DMacro);
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QDialog>

#include "nucleus/dialog_registry.h"
#include "nucleus/function_dialog_model.h"
#include "nucleus/ui/shared_file_dialogs.h"

class QButtonGroup;
class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace qnw {

class TExecMask;

// A radio button of `group`, named.
QRadioButton* MakeRadio(const char* name, const QString& text, QButtonGroup* group,
                        QWidget* parent);

// The one execution-mask dialog of the program, made on first use; its error count is
// shown by the parameters window's error-count dialog.
TExecMask& SharedExecMask();
// The mask keys of a statement: the setting reset to no mask, then, when `useMask`, the
// mask dialog shown so the user sets it; "" without a mask. Nothing when the user left
// the mask dialog by Escape or its close box: the statement is then given up, and the
// function's dialog stays open as after a refused field.
std::optional<std::string> AskMaskKeys(bool useMask);
// The mask dialog shown over the current setting: false when the user left it by Escape
// or its close box (OK and No mask both close it with a setting).
bool AskMaskSetting(TExecMask& mask);

class TFunctionDialog : public QDialog {
    Q_OBJECT
public:
    // caption ("B01 QNw sum of all channels"), title label, menu code, help page (tab, n).
    TFunctionDialog(const QString& caption, const QString& title, const QString& menuCode,
                    int helpGroup, int helpNumber, QWidget* parent = nullptr);

    QLabel* LabelDadevu;
    QLabel* LabelTitle;
    QLabel* LabelQnwT1;
    QPushButton* ButtonExec;
    QPushButton* ButtonHelp;
    QPushButton* ButtonAbort;
    QPushButton* ButtonStore;

    // Shows the dialog modally under the menu contract; `mode` is the menu line's (the
    // shared dialogs of two lines tell them apart by it).
    virtual void ShowForMenu(int mode = 0);

protected:
    // A read-only name edit and its button on a labelled row; the button chooses through
    // the main window's shared dialog `which`, checks the name with `check` (refusal shown, name not taken) and keeps it.
    QLineEdit* AddFileRow(const QString& label, QPushButton*& button, std::string& fullName,
                          SharedFileDialog which,
                          std::function<MaybeRefusal(const std::string&)> check = {});
    // A widget of the function's own at the end of the file row whose edit is `edit`.
    void AddBesideFileRow(QLineEdit* edit, QWidget* widget);
    // The same chooser for a file row the dialog lays out itself (a row it shows or
    // hides); the edit shows the kept name and is bound like AddFileRow's.
    void ConnectFileButton(QPushButton* button, QLineEdit* edit, std::string& fullName,
                           SharedFileDialog which,
                           std::function<MaybeRefusal(const std::string&)> check = {});
    // An edit on a labelled row, bound to `field` (see BindEdit) and named `name`.
    QLineEdit* AddEditRow(const QString& label, std::string& field, const char* name);
    // Keeps `field` equal to the edit's text from now on, whoever changes the text.
    void BindEdit(QLineEdit* edit, std::string& field);
    // Shows every bound field in its edit and every chosen name in its file row: what
    // LoadDefaults calls once it has put the model's defaults in place.
    void ShowBoundFields();
    // A start-up preset of this dialog (see RegisterStartupPreset), forgotten with it.
    void SetStartupPreset(std::function<void()> preset);
    // A reset of this dialog at another moment, forgotten with it.
    void SetDialogReset(DialogResetMoment moment, std::function<void()> reset);
    void AddHint(const QString& text);
    // A widget of the function's own on a row of its own (radio buttons, notes).
    void AddWidgetRow(QWidget* widget);
    void AddLabelledRow(const QString& label, QWidget* widget);
    QRadioButton* AddRadioRow(QButtonGroup* group, const QString& text, const char* name);
    QCheckBox* AddMaskBox();
    // Rows closer together, for a dialog with many of them: it then keeps within a
    // 1024-line screen.
    void SetCompactRows();

    // The function's model: the refusal, or the statement to leave in the command buffer.
    // An empty refusal keeps the dialog open without a box.
    virtual std::variant<DialogRefusal, std::string> ExecuteModel() = 0;
    // FormShow's own part: file names emptied, defaults loaded.
    virtual void LoadDefaults() = 0;

    void showEvent(QShowEvent* event) override;

public:
    ~TFunctionDialog() override;

private:
    void ExecuteClick();
    void StoreClick();
    void AbortClick();
    void HelpClick();

    struct Binding {
        QLineEdit* edit;
        std::string* field;
        bool path;  // a file row: shows the chosen name shortened
    };
    QFormLayout* form_;
    int helpGroup_, helpNumber_;
    std::vector<Binding> bindings_;
    unsigned resetMoments_ = 0;  // bit per DialogResetMoment registered
};

// What ExecuteModel returns: the model's refusal, or the statement built from the
// accepted values, which the dialog keeps in `kept` (its Values).
template <typename Values, typename Build>
std::variant<DialogRefusal, std::string> Compose(const DialogOutcome<Values>& outcome,
                                                 Values& kept, Build build) {
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) return *refusal;
    kept = std::get<Values>(outcome);
    return build(kept);
}

// The same for a function with an execution mask: the mask dialog is asked only once the
// fields are accepted, and its keys go into the values.
template <typename Values, typename Build>
std::variant<DialogRefusal, std::string> Compose(const DialogOutcome<Values>& outcome,
                                                 Values& kept, bool useMask, Build build) {
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) return *refusal;
    kept = std::get<Values>(outcome);
    const std::optional<std::string> maskKeys = AskMaskKeys(useMask);
    if (!maskKeys) return SilentRefusal();
    kept.maskKeys = *maskKeys;
    return build(kept);
}

}  // namespace qnw
