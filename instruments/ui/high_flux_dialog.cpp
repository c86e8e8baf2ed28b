/*
 * Builds the dialog for the high flux correction and turns its fields into a statement. The
 * widgets feed one record, Fields, whose cube flag, driven by the two radio buttons, selects the
 * captions, the file dialogs and the check of the output name. LoadDefaults refills that record
 * and the display, and ExecuteModel passes it to the model with the current lx. ShowKind has to
 * run after a change of Fields.cube, because it reads the flag and not the buttons.
 */
#include "instruments/ui/high_flux_dialog.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/parameter_set.h"
#include "common/ui/widget_helpers.h"

namespace qnw {
namespace {

int CurrentLx() { return CurrentParameters().lx; }

// An empty name clears the edit without going through ShownPath.
void ShowName(QLineEdit* edit, const std::string& name) {
    edit->setText(QString::fromStdString(name.empty() ? name : ShownPath(name)));
}

}  // namespace

TFctIPCSCorr::TFctIPCSCorr(QWidget* parent)
    : TFunctionDialog("E02 QNw Specific IPCS high flux correction",
                      "Unusual specific high flux correction", "E02", 5, 2, parent) {
    setObjectName("TFctIPCSCorr");
    QLabel* refLabel = nullptr;
    // FileRow fills Efr and Button5 through its reference parameters, so this call must come
    // before ConnectFileButton uses them. The label can stay local because this caption does not
    // depend on the kind.
    AddWidgetRow(FileRow("Input 2D reference file (ex: sum of channels)", refLabel, Efr, Button5,
                         "Button5", "Choose  f&ile"));
    ConnectFileButton(Button5, Efr, Fields.fref, SharedFileDialog::OpenDialogData2D);

    auto* group = new QButtonGroup(this);
    RadioButton3D = AddRadioRow(group, "3D file to correct", "RadioButton3D");
    RadioButton2D = AddRadioRow(group, "2D file to correct", "RadioButton2D");
    // Checked before the connection below exists, so this does not run the handler. The first
    // captions come from the ShowKind call that ends the constructor.
    RadioButton3D->setChecked(true);
    // Switching toggles both buttons, so this runs twice per switch. Reading the 3D button instead
    // of the signal's arguments gives the same result both times.
    connect(group, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool) {
        Fields.cube = RadioButton3D->isChecked();
        ShowKind();
    });

    AddWidgetRow(FileRow("", LabelFi, Efi, Button6, "Button6", "Ch&oose  file"));
    // Connected by hand because the dialog to open depends on Fields.cube at the moment of the
    // click.
    connect(Button6, &QPushButton::clicked, this, &TFctIPCSCorr::ChooseInput);
    AddWidgetRow(FileRow("", LabelFo, Efo, Button1, "Button1", "Choo&se  file"));
    connect(Button1, &QPushButton::clicked, this, &TFctIPCSCorr::ChooseOutput);

    EditLs = AddEditRow("Periodic X pattern (pixels)", Fields.editLs, "EditLs");
    LabelRecom = MakeLabel("LabelRecom", "", this);
    AddWidgetRow(LabelRecom);
    EditA = AddEditRow("Minimal intensity fork    (0<x<1)", Fields.editA, "EditA");
    AddHint("0.3 recommended");
    EditB = AddEditRow("Maximal intensity fork   (0<x<1)", Fields.editB, "EditB");
    AddHint("0.7 recommended");

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName("Memo1");
    Memo1->setReadOnly(true);
    Memo1->setPlainText(
        "This correction suppress a column defect which appeared in April 2002 during a \n"
        "36cm and 3m60 ESO run at La Silla with the Doderudu camera.\n"
        "The original images seem to priviledge intensity columns for high fluxes.");
    Memo1->setFixedHeight(70);
    AddWidgetRow(Memo1);
    ShowKind();
}

QWidget* TFctIPCSCorr::FileRow(const QString& label, QLabel*& labelWidget, QLineEdit*& edit,
                               QPushButton*& button, const char* buttonName,
                               const QString& buttonText) {
    auto* row = new QWidget(this);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    labelWidget = new QLabel(label, row);
    auto* line = new QHBoxLayout;
    edit = new QLineEdit(row);
    ShowAsDisplay(edit);
    edit->setMinimumWidth(420);
    button = MakeButton(buttonName, buttonText, row);
    line->addWidget(edit, 1);
    line->addWidget(button);
    layout->addWidget(labelWidget);
    layout->addLayout(line);
    return row;
}

void TFctIPCSCorr::ShowKind() {
    const bool cube = Fields.cube;
    LabelFi->setText(cube ? "Input 3D file to correct" : "Input 2D file to correct");
    LabelFo->setText(cube ? "Output corrected 3D file" : "Output corrected 2D file");
}

void TFctIPCSCorr::ChooseInput() {
    const auto chosen = RunSharedFileDialog(
        Fields.cube ? SharedFileDialog::OpenDialogData3D : SharedFileDialog::OpenDialogData2D, this);
    // Cancelling leaves the name and its display as they were.
    if (!chosen) return;
    Fields.fin = *chosen;
    ShowName(Efi, Fields.fin);
}

void TFctIPCSCorr::ChooseOutput() {
    const auto chosen = RunSharedFileDialog(
        Fields.cube ? SharedFileDialog::SaveDialogData3D : SharedFileDialog::SaveDialogData2D, this);
    if (!chosen) return;
    // The name is checked before it is stored, so a refused one leaves the previous output in
    // Fields and on screen.
    if (const MaybeRefusal refusal = CheckHighFluxOutput(*chosen, Fields.cube)) {
        ShowGeneralError(refusal->line1, refusal->line2, refusal->line3);
        return;
    }
    Fields.fout = *chosen;
    ShowName(Efo, Fields.fout);
}

void TFctIPCSCorr::LoadDefaults() {
    // The chosen kind is carried over the reset, so the record still agrees with the radio
    // buttons, which are not touched here.
    const bool cube = RadioButton3D->isChecked();
    Fields = HighFluxFields{};
    Fields.cube = cube;
    ShowBoundFields();
    ShowName(Efi, Fields.fin);
    ShowName(Efo, Fields.fout);
    // Worked out at each load rather than in the constructor, because lx belongs to the current
    // parameters and can differ between showings.
    LabelRecom->setText(QString::fromStdString(HighFluxRecommendation(CurrentLx())));
    ShowKind();
}

std::variant<DialogRefusal, std::string> TFctIPCSCorr::ExecuteModel() {
    return Compose(ExecuteHighFlux(Fields, CurrentLx()), Values, BuildSpecHighFluxMacro);
}

}  // namespace qnw
