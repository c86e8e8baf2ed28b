#pragma once
// Where a function registers: one row of its layer's table gives its statement keyword,
// its task body and its dialog, and the layer's Register function hands every row to
// RegisterFunctionRows. The menu line, caption and help page come from the dialog itself
// and the menu tables of the nucleus.
//
//     {"SUM3D2D", RunSum3D2D, DialogOf<TFctSum>},        // keyword, body, dialog
//     {"SMOOTHXY", RunSmoothXY, nullptr},                // its dialog is another row's
//     {nullptr, nullptr, DialogOf<TInfosChannels>},      // computes inside its dialog
//
// The dialogs are made once, in the start-up order, by a FunctionDialogSet (the
// workbench's); batch mode registers the same rows and makes no window.
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QDialog>

#include "nucleus/statement_parser.h"

namespace qnw {

// How a dialog is made, under its form name ("TFctSum").
struct DialogFactory {
    std::string form;
    std::function<std::unique_ptr<QDialog>(QWidget* parent)> make;
};

// The factory of a dialog class; the class's name is its form name.
template <typename Dialog>
DialogFactory DialogOf() {
    QString name = QString::fromLatin1(Dialog::staticMetaObject.className());
    name = name.mid(name.lastIndexOf(':') + 1);  // without the namespace
    return {name.toStdString(),
            [](QWidget* parent) -> std::unique_ptr<QDialog> { return std::make_unique<Dialog>(parent); }};
}

struct FunctionRow {
    const char* keyword;              // nullptr: the function computes inside its dialog
    TaskBody body;                    // the keyword's task body
    DialogFactory (*dialog)();        // nullptr: a body whose dialog is another row's
};

// Registers every row's body with the dispatcher and its dialog's factory. False when a
// keyword is not one of the operation table (its body is then not registered).
bool RegisterFunctionRows(std::span<const FunctionRow> rows);

void RegisterDialogFactory(DialogFactory factory);
bool HasDialogFactory(const std::string& form);
// The form names that have a factory, in name order.
std::vector<std::string> DialogFactoryForms();
// Forgets every factory (tests).
void ClearDialogFactories();

// The function dialogs made from the registered factories, each once. A made dialog opens
// from its menu lines (the dialog registry) until it goes.
class FunctionDialogSet {
public:
    explicit FunctionDialogSet(QWidget* parent = nullptr);
    ~FunctionDialogSet();
    FunctionDialogSet(const FunctionDialogSet&) = delete;
    FunctionDialogSet& operator=(const FunctionDialogSet&) = delete;

    // Makes the form when a factory has its name and it is not made yet; other names are
    // left alone. True when it was made now.
    bool MakeForm(const std::string& form);
    // Every form that has a factory, in the start-up order.
    void MakeAll();
    // A made dialog, or nullptr.
    QDialog* Find(const std::string& form) const;
    template <typename Dialog>
    Dialog& Get() const {
        return *qobject_cast<Dialog*>(Find(DialogOf<Dialog>().form));
    }

private:
    QWidget* parent_;
    std::map<std::string, std::unique_ptr<QDialog>> made_;
};

}  // namespace qnw
