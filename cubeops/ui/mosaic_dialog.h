#pragma once
// The B17 mosaic dialog, bound to its model in cubeops/mosaic_ops.h.
#include "cubeops/mosaic_ops.h"
#include "nucleus/ui/function_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace qnw {

class TFctMosaic : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctMosaic(QWidget* parent = nullptr);

    // Shows the replace rules or the superimpose rules with their weights and picture,
    // after the checked radio button.
    void ArrangeMosaicForm();
    // What the main window does once at start-up (the dialog's start-up preset): the
    // added file's dimensions.
    void PresetDimensions();

    QPushButton *ButtonFileIn, *ButtonFileMono, *Button1;
    QLineEdit *Efi, *Eadd, *Efo;
    QLineEdit *Editlx, *Editly, *Editlz, *EditX, *EditY;
    QRadioButton *RadioButtonReplace, *RadioButtonSuperimpose;
    QLineEdit *EditA, *EditB, *EditNull;
    QWidget* ReplaceRules;      // the two replace rules
    QWidget* SuperimposePanel;  // the four rules, A, B, the transparent value, the picture
    QLabel* Image1;

    MosaicFields Fields;  // the full names and the edits' texts
    MosaicValues Values;  // the last validated values

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

}  // namespace qnw
