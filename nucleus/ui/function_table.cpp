/*
 * Connects the functions' tables with the menu. Rows register task bodies and dialog factories;
 * FunctionDialogSet later makes the dialogs from those factories, owns them and registers an
 * opener for each under its form name. The factories sit in one locked map for the whole process,
 * and must be there before MakeAll, which passes over forms without one.
 */
#include "nucleus/ui/function_table.h"

#include <mutex>

#include <QPointer>

#include "nucleus/dialog_registry.h"
#include "nucleus/startup_forms.h"
#include "nucleus/ui/function_dialog.h"

namespace qnw {
namespace {

struct Factories {
    std::mutex mutex;
    std::map<std::string, DialogFactory> byForm;
};

Factories& TheFactories() {
    static Factories factories;
    return factories;
}

// Returns a copy, so the factory runs after the lock is released and may itself use the registry.
DialogFactory FindFactory(const std::string& form) {
    Factories& f = TheFactories();
    std::lock_guard lock(f.mutex);
    auto it = f.byForm.find(form);
    return it == f.byForm.end() ? DialogFactory{} : it->second;
}

}  // namespace

bool RegisterFunctionRows(std::span<const FunctionRow> rows) {
    bool known = true;
    for (const FunctionRow& row : rows) {
        // The call stands left of `&&`, so later rows are still registered after a failure:
        // results true, false, true give false, with all three tried.
        if (row.keyword) known = RegisterTaskBody(row.keyword, row.body) && known;
        if (row.dialog) RegisterDialogFactory(row.dialog());
    }
    return known;
}

void RegisterDialogFactory(DialogFactory factory) {
    Factories& f = TheFactories();
    std::lock_guard lock(f.mutex);
    const std::string form = factory.form;
    // A second factory for the same form replaces the first; dialogs already made are unaffected.
    f.byForm[form] = std::move(factory);
}

bool HasDialogFactory(const std::string& form) { return static_cast<bool>(FindFactory(form).make); }

std::vector<std::string> DialogFactoryForms() {
    Factories& f = TheFactories();
    std::lock_guard lock(f.mutex);
    std::vector<std::string> forms;
    // Comes out sorted by name, not in start-up order.
    for (const auto& [form, factory] : f.byForm) forms.push_back(form);
    return forms;
}

void ClearDialogFactories() {
    Factories& f = TheFactories();
    std::lock_guard lock(f.mutex);
    f.byForm.clear();
}

FunctionDialogSet::FunctionDialogSet(QWidget* parent) : parent_(parent) {}

FunctionDialogSet::~FunctionDialogSet() {
    // Forgotten by the menu before they go, so a line never opens a dialog being destroyed.
    for (const auto& [form, dialog] : made_) RegisterFunctionDialog(form, nullptr);
}

bool FunctionDialogSet::MakeForm(const std::string& form) {
    if (made_.count(form)) return false;
    const DialogFactory factory = FindFactory(form);
    if (!factory.make) return false;
    std::unique_ptr<QDialog> dialog = factory.make(parent_);
    QPointer<QDialog> shown = dialog.get();
    RegisterFunctionDialog(form, [shown](int mode) {
        // The QPointer turns null when the dialog is destroyed, so a late call does nothing.
        if (!shown) return;
        // Only a TFunctionDialog can take the mode; another QDialog is simply run.
        if (auto* function = qobject_cast<TFunctionDialog*>(shown.data()))
            function->ShowForMenu(mode);
        else
            shown->exec();
    });
    made_[form] = std::move(dialog);
    return true;
}

void FunctionDialogSet::MakeAll() {
    for (const std::string& form : StartupFormOrder()) MakeForm(form);
}

QDialog* FunctionDialogSet::Find(const std::string& form) const {
    auto it = made_.find(form);
    return it == made_.end() ? nullptr : it->second.get();
}

}  // namespace qnw
