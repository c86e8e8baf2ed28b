#include "cubeops/ui/sub_entity_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "common/error_box.h"
#include "common/parameter_set.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/ui/other_directory_dialog.h"

namespace qnw {
namespace {

template <typename Values, typename Build>
std::variant<DialogRefusal, std::string> Compose(const DialogOutcome<Values>& outcome,
                                                 Values& kept, Build build) {
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) return *refusal;
    kept = std::get<Values>(outcome);
    return build(kept);
}

void ShowRefusal(const DialogRefusal& r) { ShowGeneralError(r.line1, r.line2, r.line3); }

QString Fixed2(float value) {
    return QString::fromStdString(Format("%.2f", static_cast<double>(value)));
}

// The output button of both dialogs: the other-directory window over the working
// directory; its chosen names become the output and parameter-file names.
void ChooseInOtherDirectory(QWidget* parent, std::string& output, std::string& parameters,
                            QLineEdit* outputEdit, QLineEdit* parametersEdit) {
    TFctOtherDirectory window(parent);
    if (window.exec() != QDialog::Accepted) return;
    output = window.model().outputDataFileName;
    parameters = window.model().outputParameterFileName;
    outputEdit->setText(QString::fromStdString(ShownPath(output)));
    parametersEdit->setText(QString::fromStdString(ShownPath(parameters)));
}

// A read-only name edit with its button, on a row of its own.
QWidget* NameRow(QLabel*& label, const QString& text, QLineEdit*& edit, QPushButton** button) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(text, row);
    edit = new QLineEdit(row);
    edit->setReadOnly(true);
    layout->addWidget(label);
    layout->addWidget(edit, 1);
    if (button) {
        *button = new QPushButton("...", row);
        layout->addWidget(*button);
    }
    return row;
}

}  // namespace

// ---- B10 ----

TFctSub::TFctSub(QWidget* parent)
    : TFunctionDialog("B10 QNw sub cubes or images",
                      "Extraction of a sub-cube (3D) or a sub image(2D)", "B10", 2, 10, parent) {
    setObjectName("TFctSub");
    RadioButton3D = new QRadioButton("sub cube (3D extraction)", this);
    RadioButton2D = new QRadioButton("sub image (2D extraction)", this);
    AddWidgetRow(RadioButton3D);
    AddWidgetRow(RadioButton2D);
    AddWidgetRow(NameRow(inputLabel_, "Input 3D file", Efi, &ButtonFileIn));
    AddWidgetRow(NameRow(outputLabel_, "Output 3D file", Efo, &ButtonFileout));
    QLabel* qnpLabel = nullptr;
    AddWidgetRow(NameRow(qnpLabel, "Outut QNP parameter file (defined with the output 3D file)",
                         EfQNP, nullptr));
    const char* axisNames[3] = {"X", "Y", "Z"};
    for (int k = 0; k < 3; ++k) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(QString("%1 from, to, step").arg(axisNames[k]), row));
        for (int e = 0; e < 3; ++e) {
            Edits[k][e] = new QLineEdit(row);
            layout->addWidget(Edits[k][e]);
            connect(Edits[k][e], &QLineEdit::textEdited, this, [this, e] {
                RequireSubEntityRefresh();
                if (e == 2) UpdateSubEntityModeBoxes();
            });
        }
        ComboBoxes[k] = new QComboBox(row);
        ComboBoxes[k]->addItems({kSubModeNames[0], kSubModeNames[1]});
        layout->addWidget(ComboBoxes[k]);
        layout->addWidget(new QLabel("Output dimensions", row));
        EditDims[k] = new QLineEdit(row);
        EditDims[k]->setReadOnly(true);
        layout->addWidget(EditDims[k]);
        LabelRounds[k] = new QLabel("rounded to lower", row);
        layout->addWidget(LabelRounds[k]);
        AddWidgetRow(row);
        zRow_[k] = row;
    }
    ButtonActu = new QPushButton("Actualize output dimensions", this);
    AddWidgetRow(ButtonActu);
    connect(ButtonActu, &QPushButton::clicked, this, [this] { ActualizeClick(); });
    connect(RadioButton3D, &QRadioButton::clicked, this, [this] {
        ShowSubEntityKind();
        UpdateSubEntityModeBoxes();
    });
    connect(RadioButton2D, &QRadioButton::clicked, this, [this] {
        ShowSubEntityKind();
        UpdateSubEntityModeBoxes();
    });
    connect(ButtonFileIn, &QPushButton::clicked, this, [this] {
        const auto name = RunSharedFileDialog(RadioButton3D->isChecked()
                                                  ? SharedFileDialog::OpenDialogData3D
                                                  : SharedFileDialog::OpenDialogData2D,
                                              this, CurrentParameters().workingDirectory);
        if (!name) return;
        Fields.inputName = *name;
        Efi->setText(QString::fromStdString(ShownPath(*name)));
    });
    connect(ButtonFileout, &QPushButton::clicked, this, [this] { ButtonFileoutClick(); });
}

void TFctSub::ButtonFileoutClick() {
    ChooseInOtherDirectory(this, Fields.outputName, Fields.parameterName, Efo, EfQNP);
}

void TFctSub::ShowSubEntityKind() {
    const bool cube = RadioButton3D->isChecked();
    inputLabel_->setText(cube ? "Input 3D file" : "Input 2D file");
    outputLabel_->setText(cube ? "Output 3D file" : "Output 2D file");
    zRow_[2]->setVisible(cube);
}

void TFctSub::UpdateSubEntityModeBoxes() {
    for (int k = 0; k < 3; ++k) {
        SubAxisFields axis;
        axis.step = Edits[k][2]->text().toStdString();
        ComboBoxes[k]->setVisible(SubEntityModeBoxShown(axis));
    }
}

void TFctSub::RequireSubEntityRefresh() {
    ButtonActu->setVisible(true);
    ButtonExec->setVisible(false);
    ButtonStore->setVisible(false);
}

void TFctSub::readFields() {
    Fields.cube = RadioButton3D->isChecked();
    for (int k = 0; k < 3; ++k) {
        Fields.axes[k].from = Edits[k][0]->text().toStdString();
        Fields.axes[k].to = Edits[k][1]->text().toStdString();
        Fields.axes[k].step = Edits[k][2]->text().toStdString();
        Fields.axes[k].mode = ComboBoxes[k]->currentIndex();
    }
}

int TFctSub::ActualizeClick() {
    readFields();
    const ParameterSet set = CurrentParameters();
    const auto outcome = ValidateSubEntityEdits(Fields, set.lx, set.ly, set.lz);
    if (const auto* r = std::get_if<DialogRefusal>(&outcome)) {
        ShowRefusal(*r);
        return 1;
    }
    const auto& dims = std::get<SubEntityDims>(outcome);
    const int values[3] = {dims.newlx, dims.newly, dims.newlz};
    for (int k = 0; k < 3; ++k) {
        EditDims[k]->setText(QString::number(values[k]));
        LabelRounds[k]->setVisible(dims.rounded[k]);
    }
    ButtonActu->setVisible(false);
    ButtonExec->setVisible(true);
    ButtonStore->setVisible(true);
    return 0;
}

void TFctSub::LoadDefaults() {
    const ParameterSet set = CurrentParameters();
    Fields = SubEntityFields{};
    Efi->clear();
    Efo->clear();
    EfQNP->clear();
    RadioButton3D->setChecked(true);
    const int lengths[3] = {set.lx, set.ly, set.lz};
    for (int k = 0; k < 3; ++k) {
        Edits[k][0]->setText("1");
        Edits[k][1]->setText(QString::number(lengths[k]));
        Edits[k][2]->setText("1");
        ComboBoxes[k]->setCurrentIndex(1);
        EditDims[k]->setText(QString::number(lengths[k]));
        LabelRounds[k]->setVisible(false);
    }
    ButtonActu->setVisible(false);
    ButtonExec->setVisible(true);
    ButtonStore->setVisible(true);
    ShowSubEntityKind();
    UpdateSubEntityModeBoxes();
}

std::variant<DialogRefusal, std::string> TFctSub::ExecuteModel() {
    readFields();
    const ParameterSet set = CurrentParameters();
    return Compose(ExecuteSubEntity(Fields, set.lx, set.ly, set.lz), Values, BuildSubEntityMacro);
}

// ---- C10 ----

TFctUserCubes::TFctUserCubes(QWidget* parent)
    : TFunctionDialog("C10 QNw Create user cubes", "Creation of special user cubes", "C10", 3, 10,
                      parent) {
    setObjectName("TFctUserCubes");
    QLabel* label = nullptr;
    AddWidgetRow(NameRow(label, "Input 3D file ", Efi, &ButtonFileIn));
    AddWidgetRow(NameRow(label, "Output 3D file ", Efo, &ButtonFileout));
    AddWidgetRow(NameRow(label, "Output QNP parameter file (defined with the output 3D file)",
                         EfQNP, nullptr));
    AddHint(" Presently ");
    EditXl1 = AddEditRow("1st channel (Angstroems)");
    EditVr1 = AddEditRow("1st channel (km/s)");
    EditXil = AddEditRow("interfringe in Angtroems");
    EditXikms = AddEditRow("interfringe in km/s");
    EditCnl = AddEditRow("1 channel in Angtroems");
    EditChkms = AddEditRow("1 channel in km/s");
    for (QLineEdit* e : {EditXl1, EditVr1, EditXil, EditXikms, EditCnl, EditChkms})
        e->setReadOnly(true);
    AddHint(" Output ");
    EditNb = AddEditRow("nb of channels");
    RadioButtonLambda = new QRadioButton("Assign wavelengths (Angstroems)", this);
    AddWidgetRow(RadioButtonLambda);
    EditL1 = AddEditRow("1st channel (Angstroems)");
    EditL1c = AddEditRow("1 channel (Angstroems)");
    RadioButtonVR = new QRadioButton("Assign radial velocities (km/s)", this);
    AddWidgetRow(RadioButtonVR);
    EditV1 = AddEditRow("1st channel (km/s)");
    EditV1c = AddEditRow("1 channel (km/s)");
    AddHint("Note : radial velocities are corrected from heliocentric velocity");
    connect(RadioButtonLambda, &QRadioButton::clicked, this, [this] { ValidateUserCubeEditsClick(); });
    connect(RadioButtonVR, &QRadioButton::clicked, this, [this] { ValidateUserCubeEditsClick(); });
    connect(EditNb, &QLineEdit::textEdited, this, [this] { EditNbChanged(); });
    connect(ButtonFileIn, &QPushButton::clicked, this, [this] {
        const auto name = RunSharedFileDialog(SharedFileDialog::OpenDialogData3D, this,
                                              CurrentParameters().workingDirectory);
        if (!name) return;
        Fields.inputName = *name;
        Efi->setText(QString::fromStdString(ShownPath(*name)));
    });
    connect(ButtonFileout, &QPushButton::clicked, this, [this] { ButtonFileoutClick(); });
}

void TFctUserCubes::ButtonFileoutClick() {
    ChooseInOtherDirectory(this, Fields.outputName, Fields.parameterName, Efo, EfQNP);
}

void TFctUserCubes::readFields() {
    Fields.velocity = RadioButtonVR->isChecked();
    Fields.editNb = EditNb->text().toStdString();
    Fields.editL1 = EditL1->text().toStdString();
    Fields.editL1c = EditL1c->text().toStdString();
    Fields.editV1 = EditV1->text().toStdString();
    Fields.editV1c = EditV1c->text().toStdString();
}

int TFctUserCubes::ValidateUserCubeEditsClick() {
    readFields();
    const auto outcome = ValidateUserCubeEdits(Fields, CurrentParameters());
    if (const auto* r = std::get_if<DialogRefusal>(&outcome)) {
        ShowRefusal(*r);
        return 1;
    }
    const auto& s = std::get<UserCubeScale>(outcome);
    const QString active = "QLineEdit { color: blue; }";
    EditL1->setStyleSheet(Fields.velocity ? QString() : active);
    EditL1c->setStyleSheet(Fields.velocity ? QString() : active);
    EditV1->setStyleSheet(Fields.velocity ? active : QString());
    EditV1c->setStyleSheet(Fields.velocity ? active : QString());
    if (Fields.velocity) {
        EditL1->setText(Fixed2(s.lambda1));
        EditL1c->setText(Fixed2(s.dlambda));
    } else {
        EditV1->setText(Fixed2(s.v1));
        EditV1c->setText(Fixed2(s.dv));
    }
    return 0;
}

void TFctUserCubes::EditNbChanged() {
    if (loading_ || ValidateUserCubeEditsClick() != 0) return;
    int channels = 0;
    if (!ReadIntField(EditNb->text().toStdString(), channels)) return;
    const auto [dlambda, dv] = SpreadUserCubeChannels(CurrentParameters(), channels);
    EditL1c->setText(Fixed2(dlambda));
    EditV1c->setText(Fixed2(dv));
}

void TFctUserCubes::LoadDefaults() {
    loading_ = true;
    const ParameterSet set = CurrentParameters();
    const UserCubeFields d = UserCubeDefaults(set);
    Fields = d;
    Efi->clear();
    Efo->clear();
    EfQNP->clear();
    const float lz = static_cast<float>(set.lz > 0 ? set.lz : 1);
    EditXl1->setText(Fixed2(set.xl1));
    EditVr1->setText(Fixed2(UserCubeVelocity(set, set.xl1)));
    EditXil->setText(Fixed2(set.xil));
    EditXikms->setText(Fixed2(set.xikms));
    EditCnl->setText(Fixed2(set.xil / lz));
    EditChkms->setText(Fixed2(set.xikms / lz));
    RadioButtonLambda->setChecked(true);
    EditNb->setText(QString::fromStdString(d.editNb));
    EditL1->setText(QString::fromStdString(d.editL1));
    EditL1c->setText(QString::fromStdString(d.editL1c));
    EditV1->setText(QString::fromStdString(d.editV1));
    EditV1c->setText(QString::fromStdString(d.editV1c));
    loading_ = false;
}

std::variant<DialogRefusal, std::string> TFctUserCubes::ExecuteModel() {
    readFields();
    return Compose(ExecuteUserCube(Fields, CurrentParameters()), Values, BuildUserCubeMacro);
}

SubEntityDialogs::SubEntityDialogs(QWidget* parent)
    : Sub(std::make_unique<TFctSub>(parent)), UserCubes(std::make_unique<TFctUserCubes>(parent)) {
    RegisterFunctionDialog("TFctSub", [this](int) { Sub->ShowForMenu(); });
    RegisterFunctionDialog("TFctUserCubes", [this](int) { UserCubes->ShowForMenu(); });
}

SubEntityDialogs::~SubEntityDialogs() {
    for (const char* name : {"TFctSub", "TFctUserCubes"}) RegisterFunctionDialog(name, nullptr);
}

}  // namespace qnw
