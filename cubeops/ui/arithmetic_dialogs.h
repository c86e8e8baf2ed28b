#pragma once
// The dialogs of B05-B07, bound to their models in cubeops/arithmetic_ops.h.
#include <string>

#include "cubeops/arithmetic_ops.h"
#include "nucleus/ui/function_dialog.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace qnw {

class TFctArithm : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctArithm(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QLineEdit* EditA;
    QLineEdit* EditB;
    QListWidget* ListBox1;
    QPushButton* Button2;  // "Set A to Null"
    QPushButton* Button1;  // "Set B to Null"
    QCheckBox* CheckBoxMask;
    ArithmFields Fields;  // the full names and the edits' texts; the list is read at Execute
    ArithmValues Values;  // the last validated values

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

// B06 and B07: two inputs, an output, A, B, C and a list of operations.
class TFctTwoFileArithm : public TFunctionDialog {
    Q_OBJECT
public:
    QLineEdit* Efi1;
    QPushButton* ButtonFileIn;
    QLineEdit* Efi2;
    QPushButton* Button1;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QLineEdit* EditA;
    QLineEdit* EditB;
    QLineEdit* EditC;
    QListWidget* ListBox1;
    QCheckBox* CheckBoxMask;
    Arithm2Fields Fields;
    Arithm2Values Values;

protected:
    // cube3D2D: B07 (a cube and an image), else B06 (two files of one kind).
    TFctTwoFileArithm(bool cube3D2D, QWidget* parent);
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
    // A row of two buttons that write the null and the maximum into an edit.
    void AddBoundButtons(const QString& letter, QLineEdit* edit, QPushButton*& minimum,
                         QPushButton*& maximum);

private:
    bool cube3D2D_;
};

class TFctArithm2 : public TFctTwoFileArithm {
    Q_OBJECT
public:
    explicit TFctArithm2(QWidget* parent = nullptr);
    QPushButton* ButtonAmin;
    QPushButton* ButtonAmax;
    QPushButton* ButtonBmin;
    QPushButton* ButtonBmax;

private:
    // Choosing an operation loads its A, B and C.
    void ListBox1Click();
};

class TFctArithm32 : public TFctTwoFileArithm {
    Q_OBJECT
public:
    explicit TFctArithm32(QWidget* parent = nullptr);
    QPushButton* ButtonBmin;
    QPushButton* ButtonBmax;
    QPushButton* ButtonCmin;
    QPushButton* ButtonCmax;
};

}  // namespace qnw
