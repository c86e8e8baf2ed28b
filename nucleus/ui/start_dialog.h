#pragma once
// The start dialog: open an existing parameter file, create a new one, or hand over to
// the global batch runner. The choices themselves live in the start dialog model.
#include <functional>
#include <string>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "nucleus/start_dialog_model.h"

namespace qnw {

class TErrorReadParams;

class TDebut : public QDialog {
    Q_OBJECT
public:
    explicit TDebut(TErrorReadParams& readError, QWidget* parent = nullptr);

    QRadioButton* RadioButtonOpen;
    QRadioButton* RadioButtonCreate;
    QRadioButton* RadioButtonBatch;
    QPushButton* Bexec;
    QPushButton* BitBtn1;  // "&Help"
    QPushButton* BitBtn3;  // "&Abort"
    QLabel* LabelVersion;

    void BexecClick();
    // Abort, Escape and the close box alike: the program ends.
    void reject() override;
    // What the last Execute decided (kRepeat after a cancel or an error).
    StartOutcome lastOutcome;
    bool abortChosen = false;

    // The parameter file choice (a file dialog unless a test sets it); "" = cancelled.
    std::function<std::string(const std::string& initialDirectory)> chooseParameterFile;
    // Starts a program without waiting; true when it started.
    std::function<bool(const std::string& program)> startProgram;
    // The parameters dialog (registered by its layer as "TPar").
    std::function<void()> showParametersDialog;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TErrorReadParams& read_error_;
};

}  // namespace qnw
