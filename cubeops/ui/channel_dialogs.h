/*
 * Declares the dialogs for channel sums, extraction, insertion and extremes. Each keeps its
 * entries in Fields and the checked result in Values, and overrides LoadDefaults to reset the
 * entries and ExecuteModel to return either a refusal or the statement. The widgets are public
 * members, set by the constructors.
 */
#pragma once
// The dialogs of B01-B04, bound to their models in cubeops/channel_ops.h.
#include <string>

#include "cubeops/channel_ops.h"
#include "nucleus/ui/function_dialog.h"

// Pointers alone are declared here, so the widget headers can stay in the source file.
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace qnw {

class TFctSum : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctSum(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QLineEdit* EditFirst;
    QLineEdit* EditLast;
    SumFields Fields;  // the full names and the edits' texts
    SumValues Values;  // the last validated values

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

// B02 and B03 differ only in their texts, file dialogs and model.
class TFctChannelDialog : public TFunctionDialog {
    Q_OBJECT
public:
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QLineEdit* Efo;
    QPushButton* ButtonFileOut;
    QLineEdit* EditChannel;
    QCheckBox* CheckBoxMask;
    ChannelFields Fields;
    ChannelValues Values;

protected:
    // Protected, so that the dialog is made through TFctExtract or TFctInsert, which fix the flag.
    TFctChannelDialog(bool insert, QWidget* parent);
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;

private:
    // Read again at Execute to choose the model; it must agree with the texts and file dialogs set
    // up by the constructor.
    bool insert_;
};

class TFctExtract : public TFctChannelDialog {
    Q_OBJECT
public:
    explicit TFctExtract(QWidget* parent = nullptr) : TFctChannelDialog(false, parent) {}
};

class TFctInsert : public TFctChannelDialog {
    Q_OBJECT
public:
    explicit TFctInsert(QWidget* parent = nullptr) : TFctChannelDialog(true, parent) {}
};

class TFctMinmax : public TFunctionDialog {
    Q_OBJECT
public:
    explicit TFctMinmax(QWidget* parent = nullptr);
    QLineEdit* Efi;
    QPushButton* ButtonFileIn;
    QCheckBox* CheckBoxMask;
    MinMaxFields Fields;
    MinMaxValues Values;

protected:
    std::variant<DialogRefusal, std::string> ExecuteModel() override;
    void LoadDefaults() override;
};

}  // namespace qnw
