/*
 * Drives two forms that prepare new cubes or images, one cutting out a range of each axis and one
 * assigning a new channel scale. In the first, typing in a range hides Execute and Store until
 * ActualizeClick has validated the edits and shown the resulting dimensions. In the second, the
 * user fills either the wavelength or the velocity pair and the validation computes the other.
 * Both take the present dimensions and scale from CurrentParameters() each time they need them,
 * and both pass the output name together with its parameter file name. ExecuteModel reads the
 * unbound widgets and runs the model again before a statement is composed.
 */
#include "cubeops/ui/sub_entity_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "common/error_box.h"
#include "common/parameter_set.h"
#include "nucleus/ui/other_directory_dialog.h"

namespace qnw {
namespace {

// Serves the checks made while the form is open. ExecuteModel does not use it: there the refusal
// is returned to the caller.
void ShowRefusal(const DialogRefusal& r) { ShowGeneralError(r.line1, r.line2, r.line3); }

// Two decimals for display, so 0.4567 is shown as 0.46.
QString Fixed2(float value) {
    return QString::fromStdString(Format("%.2f", static_cast<double>(value)));
}

// The output button of both dialogs: the other-directory window over the working
// directory; its chosen names become the output and parameter-file names.
void ChooseInOtherDirectory(QWidget* parent, std::string& output, std::string& parameters,
                            QLineEdit* outputEdit, QLineEdit* parametersEdit) {
    TFctOtherDirectory window(parent);
    // Cancelling leaves both names and both edits as they were.
    if (window.exec() != QDialog::Accepted) return;
    output = window.model().outputDataFileName;
    parameters = window.model().outputParameterFileName;
    // The edits show a form of the path made for display; the full names stay in the two strings,
    // which are what the model receives.
    outputEdit->setText(QString::fromStdString(ShownPath(output)));
    parametersEdit->setText(QString::fromStdString(ShownPath(parameters)));
}

// A read-only name edit with its button, on a row of its own.
QWidget* NameRow(QLabel*& label, const QString& text, QLineEdit*& edit, const char* editName,
                 QPushButton** button, const char* buttonName) {
    // Made without a parent: the row joins the dialog when the caller passes it to AddWidgetRow.
    // Label, edit and button come back through the reference and pointer parameters, so the
    // caller's members are set here.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(text, row);
    edit = new QLineEdit(row);
    edit->setObjectName(editName);
    edit->setReadOnly(true);
    layout->addWidget(label);
    layout->addWidget(edit, 1);
    // A null button makes a display-only row, as for the parameter file, whose name arrives
    // together with the output name.
    if (button) {
        *button = new QPushButton("...", row);
        (*button)->setObjectName(buttonName);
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
    // No button group is needed: Qt makes radio buttons with the same parent exclusive.
    RadioButton3D = new QRadioButton("sub cube (3D extraction)", this);
    RadioButton3D->setObjectName("RadioButton3D");
    RadioButton2D = new QRadioButton("sub image (2D extraction)", this);
    RadioButton2D->setObjectName("RadioButton2D");
    AddWidgetRow(RadioButton3D);
    AddWidgetRow(RadioButton2D);
    AddWidgetRow(NameRow(inputLabel_, "Input 3D file", Efi, "Efi", &ButtonFileIn, "ButtonFileIn"));
    AddWidgetRow(NameRow(outputLabel_, "Output 3D file", Efo, "Efo", &ButtonFileout, "ButtonFileout"));
    // This caption is the same for cubes and images, so its pointer is not kept. The two above are
    // members because ShowSubEntityKind rewrites them.
    QLabel* qnpLabel = nullptr;
    AddWidgetRow(NameRow(qnpLabel, "Outut QNP parameter file (defined with the output 3D file)",
                         EfQNP, "EfQNP", nullptr, ""));
    const char* axisNames[3] = {"X", "Y", "Z"};
    const char* kEditSuffixes[3] = {"1", "2", "s"};
    const char* kDimensionNames[3] = {"lx", "ly", "lz"};
    for (int k = 0; k < 3; ++k) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(QString("%1 from, to, step").arg(axisNames[k]), row));
        // Lets the inner loop pick the bound string by number: k = 1 and e = 2 make the edit
        // EditYs, tied to Fields.axes[1].step.
        std::string* bound[3] = {&Fields.axes[k].from, &Fields.axes[k].to, &Fields.axes[k].step};
        for (int e = 0; e < 3; ++e) {
            Edits[k][e] = new QLineEdit(row);
            // EditX1, EditX2, EditXs and so on.
            Edits[k][e]->setObjectName(QString("Edit%1%2").arg(axisNames[k]).arg(kEditSuffixes[e]));
            BindEdit(Edits[k][e], *bound[e]);
            layout->addWidget(Edits[k][e]);
            // textEdited comes from typing only, not from setText, so filling in the defaults does
            // not hide Execute. The mode boxes are refreshed for a changed step alone (e = 2), and
            // they are judged from Fields, which BindEdit must have updated by then.
            connect(Edits[k][e], &QLineEdit::textEdited, this, [this, e] {
                RequireSubEntityRefresh();
                if (e == 2) UpdateSubEntityModeBoxes();
            });
        }
        ComboBoxes[k] = new QComboBox(row);
        ComboBoxes[k]->setObjectName(QString("ComboBox%1").arg(axisNames[k]));
        // The position in the list is the mode itself: readFields stores currentIndex() in the
        // axis, so the order of the names matters.
        ComboBoxes[k]->addItems({kSubModeNames[0], kSubModeNames[1]});
        layout->addWidget(ComboBoxes[k]);
        layout->addWidget(new QLabel("Output dimensions", row));
        EditDims[k] = new QLineEdit(row);
        EditDims[k]->setObjectName(QString("Edit%1").arg(kDimensionNames[k]));
        EditDims[k]->setReadOnly(true);
        layout->addWidget(EditDims[k]);
        LabelRounds[k] = new QLabel("rounded to lower", row);
        LabelRounds[k]->setObjectName(QString("LabelRound%1").arg(axisNames[k]));
        layout->addWidget(LabelRounds[k]);
        AddWidgetRow(row);
        // Holds the rows of all three axes despite its name; index 2 is the Z row, the one that is
        // hidden for images.
        zRow_[k] = row;
    }
    ButtonActu = new QPushButton("Actualize output dimensions", this);
    ButtonActu->setObjectName("ButtonActu");
    AddWidgetRow(ButtonActu);
    connect(ButtonActu, &QPushButton::clicked, this, [this] { ActualizeClick(); });
    // clicked is not sent by setChecked, which is why LoadDefaults calls the same two methods
    // itself.
    connect(RadioButton3D, &QRadioButton::clicked, this, [this] {
        ShowSubEntityKind();
        UpdateSubEntityModeBoxes();
    });
    connect(RadioButton2D, &QRadioButton::clicked, this, [this] {
        ShowSubEntityKind();
        UpdateSubEntityModeBoxes();
    });
    connect(ButtonFileIn, &QPushButton::clicked, this, [this] {
        // The kind is read at the click, so the dialog offers the files that fit the radio button
        // chosen at that moment.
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

// Hiding the Z row does not clear its edits; Fields.cube tells the model which kind of extraction
// is wanted.
void TFctSub::ShowSubEntityKind() {
    const bool cube = RadioButton3D->isChecked();
    inputLabel_->setText(cube ? "Input 3D file" : "Input 2D file");
    outputLabel_->setText(cube ? "Output 3D file" : "Output 2D file");
    zRow_[2]->setVisible(cube);
}

void TFctSub::UpdateSubEntityModeBoxes() {
    for (int k = 0; k < 3; ++k) ComboBoxes[k]->setVisible(SubEntityModeBoxShown(Fields.axes[k]));
}

// The shown dimensions no longer match the edits, so the only way on is the Actualize button.
// ActualizeClick reverses these three settings when the edits pass.
void TFctSub::RequireSubEntityRefresh() {
    ButtonActu->setVisible(true);
    ButtonExec->setVisible(false);
    ButtonStore->setVisible(false);
}

// Must run before each validation or execution: the range edits write to Fields themselves, but
// the kind and the modes are picked up only here.
void TFctSub::readFields() {
    Fields.cube = RadioButton3D->isChecked();
    for (int k = 0; k < 3; ++k) Fields.axes[k].mode = ComboBoxes[k]->currentIndex();
}

// Returns 0 when the edits are accepted and 1 when they are refused. A refusal leaves the buttons
// and the dimensions alone, so Execute stays hidden if an edit had hidden it.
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
    // The default takes the whole of each axis. With lx = 512 the X row reads from 1 to 512, step
    // 1, and its output dimension is 512.
    for (int k = 0; k < 3; ++k) {
        // Assigning a char to a std::string gives a string of that one character.
        Fields.axes[k].from = '1';
        Fields.axes[k].to = std::to_string(lengths[k]);
        Fields.axes[k].step = '1';
    }
    ShowBoundFields();
    for (int k = 0; k < 3; ++k) {
        ComboBoxes[k]->setCurrentIndex(1);
        EditDims[k]->setText(QString::number(lengths[k]));
        LabelRounds[k]->setVisible(false);
    }
    // The dimensions set above already fit the default ranges, so Execute is available at once
    // without a validation.
    ButtonActu->setVisible(false);
    ButtonExec->setVisible(true);
    ButtonStore->setVisible(true);
    ShowSubEntityKind();
    UpdateSubEntityModeBoxes();
}

std::variant<DialogRefusal, std::string> TFctSub::ExecuteModel() {
    // Read again because a mode can have been changed since the last ActualizeClick.
    readFields();
    const ParameterSet set = CurrentParameters();
    return Compose(ExecuteSubEntity(Fields, set.lx, set.ly, set.lz), Values, BuildSubEntityMacro);
}

// ---- C10 ----

TFctUserCubes::TFctUserCubes(QWidget* parent)
    : TFunctionDialog("C10 QNw Create user cubes", "Creation of special user cubes", "C10", 3, 10,
                      parent) {
    setObjectName("TFctUserCubes");
    // One variable serves the three rows in turn, since these captions are not changed later.
    QLabel* label = nullptr;
    AddWidgetRow(NameRow(label, "Input 3D file ", Efi, "Efi", &ButtonFileIn, "ButtonFileIn"));
    AddWidgetRow(NameRow(label, "Output 3D file ", Efo, "Efo", &ButtonFileout, "ButtonFileout"));
    AddWidgetRow(NameRow(label, "Output QNP parameter file (defined with the output 3D file)",
                         EfQNP, "EfQNP", nullptr, ""));
    AddHint(" Presently ");
    // The current scale is shown, never read.
    const std::pair<QLineEdit*&, const char*> shown[] = {
        {EditXl1, "1st channel (Angstroems)"}, {EditVr1, "1st channel (km/s)"},
        {EditXil, "interfringe in Angtroems"}, {EditXikms, "interfringe in km/s"},
        {EditCnl, "1 channel in Angtroems"},   {EditChkms, "1 channel in km/s"}};
    // The first half of each pair is a reference to a member pointer, so the assignment to edit
    // sets EditXl1, EditVr1 and the rest.
    for (const auto& [edit, label] : shown) {
        edit = new QLineEdit(this);
        edit->setReadOnly(true);
        AddLabelledRow(label, edit);
    }
    AddHint(" Output ");
    EditNb = AddEditRow("nb of channels", Fields.editNb, "EditNb");
    RadioButtonLambda = new QRadioButton("Assign wavelengths (Angstroems)", this);
    AddWidgetRow(RadioButtonLambda);
    EditL1 = AddEditRow("1st channel (Angstroems)", Fields.editL1, "EditL1");
    EditL1c = AddEditRow("1 channel (Angstroems)", Fields.editL1c, "EditL1c");
    RadioButtonVR = new QRadioButton("Assign radial velocities (km/s)", this);
    AddWidgetRow(RadioButtonVR);
    EditV1 = AddEditRow("1st channel (km/s)", Fields.editV1, "EditV1");
    EditV1c = AddEditRow("1 channel (km/s)", Fields.editV1c, "EditV1c");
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

void TFctUserCubes::readFields() { Fields.velocity = RadioButtonVR->isChecked(); }

// Returns 0 when the scale is accepted and 1 after showing a refusal. It is the common step behind
// a click on either radio button and a change in the number of channels.
int TFctUserCubes::ValidateUserCubeEditsClick() {
    readFields();
    const auto outcome = ValidateUserCubeEdits(Fields, CurrentParameters());
    if (const auto* r = std::get_if<DialogRefusal>(&outcome)) {
        ShowRefusal(*r);
        return 1;
    }
    const auto& s = std::get<UserCubeScale>(outcome);
    const QString active = "QLineEdit { color: blue; }";
    // Blue marks the pair the user is to fill in; an empty style sheet gives the other pair its
    // normal look back.
    EditL1->setStyleSheet(Fields.velocity ? QString() : active);
    EditL1c->setStyleSheet(Fields.velocity ? QString() : active);
    EditV1->setStyleSheet(Fields.velocity ? active : QString());
    EditV1c->setStyleSheet(Fields.velocity ? active : QString());
    // Only the computed pair is rewritten. The entered pair keeps its text, which would otherwise
    // be replaced by one rounded to two decimals.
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
    // The order of the tests matters: during loading the validation does not run at all, and after
    // a refusal the channel widths stay as they are.
    if (loading_ || ValidateUserCubeEditsClick() != 0) return;
    int channels = 0;
    if (!ReadIntField(Fields.editNb, channels)) return;
    // A new number of channels gives new widths in both units, so this replaces the entered width
    // as well as the computed one. The first-channel edits are not touched here.
    const auto [dlambda, dv] = SpreadUserCubeChannels(CurrentParameters(), channels);
    EditL1c->setText(Fixed2(dlambda));
    EditV1c->setText(Fixed2(dv));
}

void TFctUserCubes::LoadDefaults() {
    // Turns EditNbChanged into a no-op until the form is completely filled.
    loading_ = true;
    const ParameterSet set = CurrentParameters();
    Fields = UserCubeDefaults(set);
    ShowBoundFields();
    Efi->clear();
    Efo->clear();
    EfQNP->clear();
    // Keeps the divisions below from dividing by zero. With xil = 8 and lz = 40 the channel width
    // is shown as 0.20; with lz = 0 the divisor is 1 and the whole interfringe is shown.
    const float lz = static_cast<float>(set.lz > 0 ? set.lz : 1);
    EditXl1->setText(Fixed2(set.xl1));
    EditVr1->setText(Fixed2(UserCubeVelocity(set, set.xl1)));
    EditXil->setText(Fixed2(set.xil));
    EditXikms->setText(Fixed2(set.xikms));
    EditCnl->setText(Fixed2(set.xil / lz));
    EditChkms->setText(Fixed2(set.xikms / lz));
    RadioButtonLambda->setChecked(true);
    loading_ = false;
}

std::variant<DialogRefusal, std::string> TFctUserCubes::ExecuteModel() {
    // Only the choice of unit has to be fetched here; the number of channels and the scale texts
    // are bound to Fields.
    readFields();
    return Compose(ExecuteUserCube(Fields, CurrentParameters()), Values, BuildUserCubeMacro);
}

}  // namespace qnw
