#pragma once
// The H04 dialog, bound to its model in fabryperot/tune_ops.h. Its fields live on from
// one showing to the next; only the start of a session empties them.
#include <array>
#include <string>

#include "fabryperot/tune_ops.h"
#include "nucleus/ui/function_dialog.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace qnw {

class TFctTune : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctTune(QWidget* parent = nullptr);

    QListWidget* ListBoxFormat;
    std::array<QLineEdit*, kTuneFileCount> Ef{};              // Ef01 .. Ef15
    std::array<QPushButton*, kTuneFileCount> ButtonFile{};    // ButtonFile01 ..
    std::array<QPushButton*, kTuneFileCount> Suppress{};      // Suppress01 ..
    QRadioButton *RadioButtonH, *RadioButtonV, *RadioButtonB;
    std::array<QLineEdit*, 4> EditH{}, EditV{}, EditB{};      // EditH1 .. EditB4

    TuneFields Fields;
    TuneValues Values;  // the last validated values

    // The edits of the chosen mode in the normal edit colour, the eight others in the
    // colour of a button face (they stay editable).
    void UpdateTuneFieldColours();
    // The state of a new session: every edit empty, the first format, horizontal cut.
    void ResetTuneDialog();

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    void ChooseFile(int k);
    void ShowFileNames();
    void ShowState();
};

}  // namespace qnw
