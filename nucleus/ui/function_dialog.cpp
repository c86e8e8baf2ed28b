#include "nucleus/ui/function_dialog.h"

#include <memory>
#include <mutex>
#include <variant>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/parameter_set.h"
#include "common/ui/exec_mask_dialog.h"
#include "nucleus/task_table.h"
#include "nucleus/ui/parameter_small_dialogs.h"

namespace qnw {

std::unique_ptr<TExecMask>& SharedExecMaskHolder() {
    static std::unique_ptr<TExecMask> mask;
    return mask;
}

TExecMask& SharedExecMask() {
    std::unique_ptr<TExecMask>& mask = SharedExecMaskHolder();
    if (!mask) {
        // A window must go before the application object does.
        qAddPostRoutine([] { SharedExecMaskHolder().reset(); });
        mask = std::make_unique<TExecMask>();
        mask->ShowErrorCount = [](QWidget* owner, int count) {
            TErreurParam box(owner);
            box.setErrorCount(count);
            box.exec();
        };
    }
    return *mask;
}

std::string AskMaskKeys(bool useMask) {
    TExecMask& mask = SharedExecMask();
    mask.ResetMaskSettings();
    if (!useMask) {
        mask.KeyText.clear();
        return {};
    }
    mask.FillMaskEdits(0);
    mask.exec();
    return mask.BuildMaskKeys();
}

TFunctionDialog::TFunctionDialog(const QString& caption, const QString& title,
                                 const QString& menuCode, int helpGroup, int helpNumber,
                                 QWidget* parent)
    : QDialog(parent), helpGroup_(helpGroup), helpNumber_(helpNumber) {
    setWindowTitle(caption);
    setModal(true);
    auto* top = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    LabelDadevu = new QLabel("DADEVu", this);
    LabelTitle = new QLabel(title, this);
    LabelQnwT1 = new QLabel(menuCode, this);
    QFont bold = LabelTitle->font();
    bold.setBold(true);
    LabelTitle->setFont(bold);
    header->addWidget(LabelDadevu);
    header->addStretch();
    header->addWidget(LabelTitle);
    header->addStretch();
    header->addWidget(LabelQnwT1);
    top->addLayout(header);
    form_ = new QFormLayout;
    top->addLayout(form_);
    auto* buttons = new QHBoxLayout;
    ButtonExec = new QPushButton("E&xecute", this);
    ButtonHelp = new QPushButton("&Help", this);
    ButtonAbort = new QPushButton("&Abort", this);
    ButtonStore = new QPushButton("Store &macro", this);
    ButtonExec->setObjectName("ButtonExec");
    ButtonHelp->setObjectName("ButtonHelp");
    ButtonAbort->setObjectName("ButtonAbort");
    ButtonStore->setObjectName("ButtonStore");
    ButtonExec->setDefault(true);
    for (QPushButton* b : {ButtonExec, ButtonHelp, ButtonAbort, ButtonStore}) buttons->addWidget(b);
    top->addLayout(buttons);
    connect(ButtonExec, &QPushButton::clicked, this, &TFunctionDialog::ExecuteClick);
    connect(ButtonStore, &QPushButton::clicked, this, &TFunctionDialog::StoreClick);
    connect(ButtonAbort, &QPushButton::clicked, this, &TFunctionDialog::AbortClick);
    connect(ButtonHelp, &QPushButton::clicked, this, &TFunctionDialog::HelpClick);
}

void TFunctionDialog::ShowForMenu() { exec(); }

QLineEdit* TFunctionDialog::AddFileRow(const QString& label, QPushButton*& button,
                                       std::string& fullName, SharedFileDialog which,
                                       std::function<MaybeRefusal(const std::string&)> check) {
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(true);
    edit->setMinimumWidth(420);
    button = new QPushButton("...", this);
    row->addWidget(edit);
    row->addWidget(button);
    form_->addRow(label, row);
    connect(button, &QPushButton::clicked, this, [this, edit, &fullName, which, check] {
        const std::optional<std::string> chosen = RunSharedFileDialog(which, this);
        if (!chosen) return;
        if (check) {
            if (const MaybeRefusal refusal = check(*chosen)) {
                ShowGeneralError(refusal->line1, refusal->line2, refusal->line3);
                return;
            }
        }
        fullName = *chosen;
        edit->setText(QString::fromStdString(ShownPath(fullName)));
    });
    return edit;
}

QLineEdit* TFunctionDialog::AddEditRow(const QString& label) {
    auto* edit = new QLineEdit(this);
    form_->addRow(label, edit);
    return edit;
}

void TFunctionDialog::AddHint(const QString& text) { form_->addRow(new QLabel(text, this)); }

QCheckBox* TFunctionDialog::AddMaskBox() {
    auto* box = new QCheckBox("Use an execution mask", this);
    box->setObjectName("CheckBoxMask");
    form_->addRow(box);
    return box;
}

void TFunctionDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        TaskWide().StoreInMacro = 0;
        LoadDefaults();
        TaskWide().DialogResult = 1;
    }
    QDialog::showEvent(event);
}

void TFunctionDialog::ExecuteClick() {
    const std::variant<DialogRefusal, std::string> outcome = ExecuteModel();
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) {
        ShowGeneralError(refusal->line1, refusal->line2, refusal->line3);
        return;
    }
    TaskWide().SetCommandBuffer(std::get<std::string>(outcome));
    TaskWide().DialogResult = 0;
    accept();
}

void TFunctionDialog::StoreClick() {
    TaskWide().StoreInMacro = 1;
    ExecuteClick();
}

void TFunctionDialog::AbortClick() {
    TaskWide().DialogResult = 1;
    reject();
}

void TFunctionDialog::HelpClick() { OpenHelpPage(helpGroup_, helpNumber_); }

}  // namespace qnw
