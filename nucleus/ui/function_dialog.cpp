/*
 * Builds the frame shared by the function dialogs and runs their exchange with the menu through
 * TaskWide(). A showing loads the defaults and sets DialogResult to 1; an accepted Execute or
 * Store leaves the statement in the command buffer and sets it to 0, so leaving any other way
 * counts as an abort. In between, the bound edits write straight into the model's strings, and the
 * subclass's ExecuteModel turns these into a statement or a refusal. One execution-mask dialog
 * serves them all and is reset each time AskMaskKeys runs.
 */
#include "nucleus/ui/function_dialog.h"

#include <memory>
#include <mutex>
#include <variant>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/parameter_set.h"
#include "common/ui/exec_mask_dialog.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "nucleus/ui/parameter_small_dialogs.h"

namespace qnw {

QRadioButton* MakeRadio(const char* name, const QString& text, QButtonGroup* group,
                        QWidget* parent) {
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(name);
    // No id is given, so the group assigns a negative one, from -2 downwards. Identify the choice
    // by button, or give ids with setId.
    group->addButton(radio);
    return radio;
}

// Kept apart from SharedExecMask so that the post routine can empty the holder without making a
// dialog.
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
        // The box is built anew for each count and is gone when exec returns; `owner` is the
        // window it stands over.
        mask->ShowErrorCount = [](QWidget* owner, int count) {
            TErreurParam box(owner);
            box.setErrorCount(count);
            box.exec();
        };
    }
    return *mask;
}

bool AskMaskSetting(TExecMask& mask) {
    mask.FillMaskEdits(0);
    return mask.exec() == QDialog::Accepted;
}

std::optional<std::string> AskMaskKeys(bool useMask) {
    TExecMask& mask = SharedExecMask();
    // The dialog is shared, so without this reset the mask chosen for one statement would be
    // offered for, or carried into, the next.
    mask.ResetMaskSettings();
    if (!useMask) {
        mask.KeyText.clear();
        // An engaged optional lets Compose go on to build the statement; nullopt below makes it
        // return a silent refusal instead.
        return std::string();
    }
    if (!AskMaskSetting(mask)) return std::nullopt;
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
    LabelTitle = MakeTitle({}, title, this);
    LabelQnwT1 = new QLabel(menuCode, this);
    header->addWidget(LabelDadevu);
    header->addStretch();
    header->addWidget(LabelTitle);
    header->addStretch();
    header->addWidget(LabelQnwT1);
    top->addLayout(header);
    // The fields scroll when the window must be smaller than they are.
    auto* fields = new QWidget(this);
    // The Add... methods all put their rows here, so a subclass can call them as soon as this
    // constructor has run.
    form_ = new QFormLayout(fields);
    form_->setContentsMargins(0, 0, 0, 0);
    top->addWidget(MakeFittingScrollArea(fields, this), 1);
    auto* buttons = new QHBoxLayout;
    ButtonExec = MakeButton("ButtonExec", "E&xecute", this);
    ButtonHelp = MakeButton("ButtonHelp", "&Help", this);
    ButtonAbort = MakeButton("ButtonAbort", "&Abort", this);
    ButtonStore = MakeButton("ButtonStore", "Store &macro", this);
    // Enter pressed in an edit therefore works as Execute.
    ButtonExec->setDefault(true);
    for (QPushButton* b : {ButtonExec, ButtonHelp, ButtonAbort, ButtonStore}) buttons->addWidget(b);
    top->addLayout(buttons);
    // Execute runs the statement even after a Store that a refused field kept open:
    // that Store's mark must not turn this Execute into a recording.
    connect(ButtonExec, &QPushButton::clicked, this, [this] {
        TaskWide().StoreInMacro = 0;
        ExecuteClick();
    });
    connect(ButtonStore, &QPushButton::clicked, this, &TFunctionDialog::StoreClick);
    connect(ButtonAbort, &QPushButton::clicked, this, &TFunctionDialog::AbortClick);
    connect(ButtonHelp, &QPushButton::clicked, this, &TFunctionDialog::HelpClick);
}

TFunctionDialog::~TFunctionDialog() {
    // The bound must cover every DialogResetMoment: a moment numbered 3 or more would stay
    // registered after the dialog is gone. Only moments set here are cleared; with resetMoments_
    // at 5 (bits 0 and 2), moment 1 is left alone.
    for (int m = 0; m < 3; ++m)
        if (resetMoments_ & (1u << m))
            RegisterDialogReset(static_cast<DialogResetMoment>(m), objectName().toStdString(), nullptr);
}

// The mode is ignored here; a dialog serving two menu lines overrides this. exec's own result is
// dropped, since the outcome travels in DialogResult.
void TFunctionDialog::ShowForMenu(int) { exec(); }

void TFunctionDialog::SetStartupPreset(std::function<void()> preset) {
    SetDialogReset(DialogResetMoment::kStartup, std::move(preset));
}

// The registration goes under objectName(), which must be set before this call and stay the same
// until the destructor, or the entry is not found again. An empty `reset` forgets the moment and
// clears its bit; moment 2, for example, has bit 4.
void TFunctionDialog::SetDialogReset(DialogResetMoment moment, std::function<void()> reset) {
    const unsigned bit = 1u << static_cast<int>(moment);
    // Tested before `reset` is moved from on the next line.
    resetMoments_ = reset ? (resetMoments_ | bit) : (resetMoments_ & ~bit);
    RegisterDialogReset(moment, objectName().toStdString(), std::move(reset));
}

QLineEdit* TFunctionDialog::AddFileRow(const QString& label, QPushButton*& button,
                                       std::string& fullName, SharedFileDialog which,
                                       std::function<MaybeRefusal(const std::string&)> check) {
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(this);
    ShowAsDisplay(edit);  // filled by the file button only
    edit->setMinimumWidth(300);
    button = new QPushButton("...", this);
    row->addWidget(edit);
    row->addWidget(button);
    form_->addRow(label, row);
    ConnectFileButton(button, edit, fullName, which, std::move(check));
    return edit;
}

// Finds the row by looking for the edit inside each field layout. Rows holding a plain widget, or
// one spanning both columns, have no such layout and are passed over. When no row holds the edit,
// the widget is not placed.
void TFunctionDialog::AddBesideFileRow(QLineEdit* edit, QWidget* widget) {
    for (int r = 0; r < form_->rowCount(); ++r) {
        QLayoutItem* field = form_->itemAt(r, QFormLayout::FieldRole);
        auto* row = field ? qobject_cast<QHBoxLayout*>(field->layout()) : nullptr;
        if (row && row->indexOf(edit) >= 0) {
            row->addWidget(widget);
            return;
        }
    }
}

void TFunctionDialog::ConnectFileButton(QPushButton* button, QLineEdit* edit, std::string& fullName,
                                        SharedFileDialog which,
                                        std::function<MaybeRefusal(const std::string&)> check) {
    // `fullName` is captured by reference and must live as long as the dialog can be used. A
    // cancelled choice or a refused name returns before anything is assigned, so the earlier name
    // and its display both remain.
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
    // Recorded as a path and not passed to BindEdit: the edit shows a shortened name, which
    // BindEdit would write back over the full one.
    bindings_.push_back({edit, &fullName, true});
}

QLineEdit* TFunctionDialog::AddEditRow(const QString& label, std::string& field,
                                       const char* name) {
    QLineEdit* edit = MakeEdit(name, this);
    form_->addRow(label, edit);
    BindEdit(edit, field);
    return edit;
}

void TFunctionDialog::BindEdit(QLineEdit* edit, std::string& field) {
    // Holds a reference to the model's string, so that string must outlive the edit's signals.
    auto keep = [&field](const QString& text) { field = text.toStdString(); };
    connect(edit, &QLineEdit::textChanged, this, keep);
    // Typing emits textEdited before textChanged: a dialog's own textEdited handler,
    // connected after this binding, must already find the typed text in the field.
    connect(edit, &QLineEdit::textEdited, this, keep);
    // The edit of an up-down control: its arrows rewrite the text without the edit's own
    // signals.
    if (auto* upDown = qobject_cast<QSpinBox*>(edit->parentWidget()))
        connect(upDown, &QSpinBox::textChanged, this, keep);
    bindings_.push_back({edit, &field, false});
}

void TFunctionDialog::ShowBoundFields() {
    // setText makes a bound edit write the same text back to its field. File rows have no such
    // connection, so their full names survive the shortened display.
    for (const Binding& b : bindings_) {
        const std::string& field = *b.field;
        b.edit->setText(QString::fromStdString(b.path && !field.empty() ? ShownPath(field) : field));
    }
}

void TFunctionDialog::AddHint(const QString& text) { form_->addRow(new QLabel(text, this)); }

void TFunctionDialog::AddWidgetRow(QWidget* widget) { form_->addRow(widget); }

void TFunctionDialog::AddLabelledRow(const QString& label, QWidget* widget) {
    form_->addRow(label, widget);
}

QRadioButton* TFunctionDialog::AddRadioRow(QButtonGroup* group, const QString& text,
                                           const char* name) {
    QRadioButton* radio = MakeRadio(name, text, group, this);
    form_->addRow(radio);
    return radio;
}

QCheckBox* TFunctionDialog::AddMaskBox() {
    auto* box = new QCheckBox("Use an execution mask", this);
    box->setObjectName("CheckBoxMask");
    form_->addRow(box);
    return box;
}

void TFunctionDialog::SetCompactRows() { form_->setVerticalSpacing(2); }

void TFunctionDialog::showEvent(QShowEvent* event) {
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored; loading the defaults then would wipe what the user has typed.
    if (!event->spontaneous()) {
        TaskWide().StoreInMacro = 0;
        LoadDefaults();
        TaskWide().DialogResult = 1;
    }
    QDialog::showEvent(event);
}

// A refusal returns before the command buffer and DialogResult are touched: the dialog stays open
// with its fields, and DialogResult is still 1 from the showing.
void TFunctionDialog::ExecuteClick() {
    const std::variant<DialogRefusal, std::string> outcome = ExecuteModel();
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) {
        if (!IsSilentRefusal(*refusal)) ShowGeneralError(refusal->line1, refusal->line2, refusal->line3);
        return;
    }
    // Buffer and result are set before accept(), which ends the modal exec and gives control back
    // to the menu.
    TaskWide().SetCommandBuffer(std::get<std::string>(outcome));
    TaskWide().DialogResult = 0;
    accept();
}

void TFunctionDialog::StoreClick() {
    TaskWide().StoreInMacro = 1;
    // Called directly, not through ButtonExec, whose handler would first set the mark back to 0.
    ExecuteClick();
}

// Escape reaches reject() without passing here and relies on the 1 set by showEvent.
void TFunctionDialog::AbortClick() {
    TaskWide().DialogResult = 1;
    reject();
}

void TFunctionDialog::HelpClick() { OpenHelpPage(helpGroup_, helpNumber_); }

}  // namespace qnw
