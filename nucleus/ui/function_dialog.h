#pragma once
// What every task function's dialog shares: the "DADEVu" label, its title and menu code,
// the four buttons and their contract with the menu (DialogResult, StoreInMacro, the
// command buffer), the file buttons through the main window's shared file dialogs, and
// the one execution-mask dialog. A function's dialog adds its own fields and gives two
// functions: its model's Execute (refusal or statement) and what its FormShow loads.
#include <functional>
#include <string>

#include <QDialog>

#include "nucleus/function_dialog_model.h"
#include "nucleus/ui/shared_file_dialogs.h"

class QCheckBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qnw {

class TExecMask;

// The one execution-mask dialog of the program, made on first use; its error count is
// shown by the parameters window's error-count dialog.
TExecMask& SharedExecMask();
// The mask keys of a statement: the setting reset to no mask, then, when `useMask`, the
// mask dialog shown so the user sets it; "" without a mask.
std::string AskMaskKeys(bool useMask);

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

    // Shows the dialog modally under the menu contract.
    void ShowForMenu();

protected:
    // A read-only name edit and its button on a labelled row; the button chooses through
    // the main window's shared dialog `which`, checks the name with `check` (refusal shown, name not taken) and keeps it.
    QLineEdit* AddFileRow(const QString& label, QPushButton*& button, std::string& fullName,
                          SharedFileDialog which,
                          std::function<MaybeRefusal(const std::string&)> check = {});
    QLineEdit* AddEditRow(const QString& label);
    void AddHint(const QString& text);
    QCheckBox* AddMaskBox();

    // The function's model: the refusal, or the statement to leave in the command buffer.
    virtual std::variant<DialogRefusal, std::string> ExecuteModel() = 0;
    // FormShow's own part: file names emptied, defaults loaded.
    virtual void LoadDefaults() = 0;

    void showEvent(QShowEvent* event) override;

private:
    void ExecuteClick();
    void StoreClick();
    void AbortClick();
    void HelpClick();

    QFormLayout* form_;
    int helpGroup_, helpNumber_;
};

}  // namespace qnw
