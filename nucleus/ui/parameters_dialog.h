#pragma once
// The parameters window (menu line A01): shows the shared parameters-window state and
// the session's parameter set, and hands every click to that state.
#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "nucleus/parameters_dialog_model.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace qnw {

// The parameter-file open and save dialogs (also used by the start and other-directory
// windows). Both remember their folder and name in `state`; the chosen full name, or
// nothing when cancelled.
std::optional<std::string> RunOpenDialogQNP(QWidget* parent, FileDialogState& state);
std::optional<std::string> RunSaveDialogQNP(QWidget* parent, FileDialogState& state);

class TPar : public QDialog, private ParametersDialogPrompts {
    Q_OBJECT
public:
    // What exec() returns when the user quit before any parameter file existed.
    static constexpr int kEndProgram = 2;

    explicit TPar(QWidget* parent = nullptr,
                  ParametersDialogModel& model = SharedParametersDialog());

    ParametersDialogModel& model() { return model_; }

    // Fills the window from the session's parameter set and shows it modally.
    int showFilled();

    // The questions of Save and Quit; the window's own dialogs unless replaced (tests).
    void setPrompts(ParametersDialogPrompts* prompts);
    // What quitting before any parameter file exists does; by default the application
    // is asked to end.
    void setEndProgramHandler(std::function<void()> handler);

    std::array<QLineEdit*, kParameterEditCount> edits{};
    QLineEdit* edit(ParameterEdit e) const { return edits[static_cast<std::size_t>(e)]; }
    QRadioButton* RadioButtonPF;
    QRadioButton* RadioButtonSP;
    QLabel* Efile;
    QLabel* Remark;
    QPlainTextEdit* MemoPF;
    QGroupBox* GroupPF;
    QLabel* LabelObjectScan;
    QPushButton* Bupdate;
    QPushButton* BOK;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;

    void BupdateClick();
    void BOKClick();
    void BitBtn2Click();
    void BitBtn3Click();
    void RadioButtonPFClick();
    void RadioButtonSPClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::optional<std::string> ChooseParameterFileToSave(const FileDialogState& state) override;
    void RefuseOtherDirectory() override;
    bool ConfirmNewParameterFile() override;
    bool ReturnToChangedParameters() override;

    void showModel();
    void editTyped(ParameterEdit e, const QString& text);

    ParametersDialogModel& model_;
    ParametersDialogPrompts* prompts_;
    std::function<void()> endProgram_;
};

}  // namespace qnw
