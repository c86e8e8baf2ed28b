/*
 * One form for four geometric operations on 2D or 3D files, showing only the groups the chosen
 * operation needs. Fields is the shared state: the bound edits, the inversion boxes and the
 * coordinate file picker feed it, and ShowFields writes it back to the widgets. A click on a radio
 * goes through ChooseOperation, which lets the model adjust Fields, then refreshes the widgets and
 * rearranges the groups; LoadDefaults ends with the same two steps. ExecuteModel hands Fields to
 * the model and Compose returns a refusal or macro text.
 */
#include "cubeops/ui/geometry_dialog.h"

#include <optional>
#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/parameter_set.h"
#include "common/ui/widget_helpers.h"

namespace qnw {

namespace {

QGroupBox* MakeGroup(const char* name, const QString& title, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(name);
    return group;
}

}  // namespace

TFctRotat::TFctRotat(QWidget* parent)
    : TFunctionDialog("B11 QNw translation, rotation, scaling",
                      "Rotation, scaling, XYZ translation and inversions for 2D or 3D files", "B11",
                      2, 11, parent) {
    setObjectName("TFctRotat");
    Efi = AddFileRow("Input 2D or 3D file", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData2D3D);
    Efo = AddFileRow("Output 2D or 3D file", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData2D3D, CheckGeometryOutputExtension);
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
    ButtonFileIn->setObjectName("ButtonFileIn");
    ButtonFileOut->setObjectName("ButtonFileOut");

    auto* operations = MakeGroup("GroupOperation", "Operation", this);
    auto* radios = new QButtonGroup(this);
    auto* radioRow = new QVBoxLayout(operations);
    RadioButtonSuper =
        MakeRadio("RadioButtonSuper", "Superposition of images or cubes", radios, operations);
    RadioButtonShift = MakeRadio("RadioButtonShift", "Simple shift", radios, operations);
    RadioButtonInvers = MakeRadio("RadioButtonInvers", "X Y and/or Z inversion", radios, operations);
    RadioButtonComplex =
        MakeRadio("RadioButtonComplex", "Rotation + shift + scale", radios, operations);
    for (QRadioButton* r : {RadioButtonSuper, RadioButtonShift, RadioButtonInvers, RadioButtonComplex})
        radioRow->addWidget(r);
    AddWidgetRow(operations);
    // These connections use clicked, which a user's click emits but setChecked does not.
    // ShowFields can therefore check a radio without starting ChooseOperation again.
    connect(RadioButtonShift, &QRadioButton::clicked, this, [this] { ChooseOperation(kGeometryShift); });
    connect(RadioButtonInvers, &QRadioButton::clicked, this,
            [this] { ChooseOperation(kGeometryInversion); });
    connect(RadioButtonComplex, &QRadioButton::clicked, this,
            [this] { ChooseOperation(kGeometryRotation); });
    connect(RadioButtonSuper, &QRadioButton::clicked, this,
            [this] { ChooseOperation(kGeometrySuperposition); });

    GroupCoordinates =
        MakeGroup("GroupCoordinates", "ASCII file containing the coordinates to superpose", this);
    auto* coordinatesRow = new QHBoxLayout(GroupCoordinates);
    Efs = MakeEdit("Efs", GroupCoordinates);
    // Read-only because this edit is not bound: typed text would never reach Fields.superName,
    // which the button's handler below sets.
    Efs->setReadOnly(true);
    Efs->setMinimumWidth(420);
    ButtonFileSuper = MakeButton("ButtonFileSuper", "...", GroupCoordinates);
    coordinatesRow->addWidget(Efs);
    coordinatesRow->addWidget(ButtonFileSuper);
    AddWidgetRow(GroupCoordinates);
    connect(ButtonFileSuper, &QPushButton::clicked, this, [this] {
        const std::optional<std::string> chosen =
            RunSharedFileDialog(SharedFileDialog::OpenDialogTxt, this);
        // A cancelled dialog leaves the earlier file name and its display untouched.
        if (!chosen) return;
        Fields.superName = *chosen;
        // The edit displays the result of ShownPath, while Fields keeps the name exactly as
        // chosen.
        Efs->setText(QString::fromStdString(ShownPath(Fields.superName)));
    });

    // Takes the field by reference, so it must be a member of Fields, which outlives this
    // constructor, and not a local string.
    const auto boundEdit = [this](const char* name, std::string& field, QWidget* parent) {
        QLineEdit* edit = MakeEdit(name, parent);
        BindEdit(edit, field);
        return edit;
    };

    GroupShift = MakeGroup("GroupShift", "Shift", this);
    auto* shiftForm = new QFormLayout(GroupShift);
    EditX = boundEdit("EditX", Fields.editX, GroupShift);
    EditY = boundEdit("EditY", Fields.editY, GroupShift);
    EditZ = boundEdit("EditZ", Fields.editZ, GroupShift);
    shiftForm->addRow("X", EditX);
    shiftForm->addRow("Y", EditY);
    shiftForm->addRow("Z", EditZ);
    AddWidgetRow(GroupShift);

    GroupInversion = MakeGroup("GroupInversion", "Inversion", this);
    auto* inversionColumn = new QVBoxLayout(GroupInversion);
    CheckBoxXI = new QCheckBox("X inversion", GroupInversion);
    CheckBoxYI = new QCheckBox("Y inversion", GroupInversion);
    CheckBoxZI = new QCheckBox("Z inversion", GroupInversion);
    CheckBoxXI->setObjectName("CheckBoxXI");
    CheckBoxYI->setObjectName("CheckBoxYI");
    CheckBoxZI->setObjectName("CheckBoxZI");
    // Pairs a box with the flag it drives. The lambda keeps a copy of the pointer into Fields,
    // which stays valid because Fields is only ever assigned in place.
    for (auto [box, flag] : {std::pair{CheckBoxXI, &Fields.inversX},
                             std::pair{CheckBoxYI, &Fields.inversY},
                             std::pair{CheckBoxZI, &Fields.inversZ}}) {
        inversionColumn->addWidget(box);
        // Unlike clicked, toggled also fires when ShowFields calls setChecked, but it then writes
        // back the value just read from the same flag.
        connect(box, &QCheckBox::toggled, this, [flag](bool on) { *flag = on; });
    }
    AddWidgetRow(GroupInversion);

    GroupRotation = MakeGroup("GroupRotation", "Rotation", this);
    auto* rotationForm = new QFormLayout(GroupRotation);
    EditA = boundEdit("EditA", Fields.editA, GroupRotation);
    EditXc = boundEdit("EditXc", Fields.editXc, GroupRotation);
    EditYc = boundEdit("EditYc", Fields.editYc, GroupRotation);
    EditScale = boundEdit("EditScale", Fields.editScale, GroupRotation);
    rotationForm->addRow("angle of rotation", EditA);
    rotationForm->addRow(new QLabel("Center of rotation (couneted from 1)", GroupRotation));
    rotationForm->addRow("Xc", EditXc);
    rotationForm->addRow("Yc", EditYc);
    rotationForm->addRow(new QLabel("Scale", GroupRotation));
    rotationForm->addRow("factor", EditScale);
    AddWidgetRow(GroupRotation);

    GroupSubst = MakeGroup("GroupSubst", "Substitution value", this);
    auto* substRow = new QHBoxLayout(GroupSubst);
    EditSubst = boundEdit("EditSubst", Fields.editSubst, GroupSubst);
    ButtonSubst = MakeButton("ButtonSubst", "Load \"null\" into subst", GroupSubst);
    substRow->addWidget(EditSubst);
    substRow->addWidget(ButtonSubst);
    substRow->addWidget(new QLabel("(\"null\" is -3.1E38)", GroupSubst));
    AddWidgetRow(GroupSubst);
    // Goes through the bound edit and not straight to Fields.editSubst, so the text on screen and
    // the field do not drift apart.
    connect(ButtonSubst, &QPushButton::clicked, this,
            [this] { EditSubst->setText(kGeometryNullText); });

    CheckBoxMask = AddMaskBox();
    // The dialog takes the height of the groups its operation shows.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Must stay last: it fills the edits, boxes and radios and sets the visibility of the groups,
    // so all of those pointers have to be set by now. Called from a constructor, it runs this
    // class's own version even if a derived class overrides it.
    LoadDefaults();
}

// Changes visibility only. A hidden group keeps its texts and flags in Fields, and they still go
// to the model with the rest of the struct. Call it after Fields.oper has been set.
void TFctRotat::ArrangeRotatForm() {
    const GeometryLayout shown = GeometryLayoutOf(Fields.oper);
    GroupCoordinates->setVisible(shown.coordinates);
    GroupShift->setVisible(shown.shift);
    GroupInversion->setVisible(shown.inversion);
    GroupRotation->setVisible(shown.rotation);
    GroupSubst->setVisible(shown.substitution);
}

// Copies Fields to the widgets: the bound edits through ShowBoundFields, then by hand the widgets
// that are not bound, namely the coordinate file, the inversion boxes and the radios.
void TFctRotat::ShowFields() {
    ShowBoundFields();
    // An empty name is shown as empty text without passing through ShownPath.
    Efs->setText(QString::fromStdString(Fields.superName.empty() ? "" : ShownPath(Fields.superName)));
    CheckBoxXI->setChecked(Fields.inversX);
    CheckBoxYI->setChecked(Fields.inversY);
    CheckBoxZI->setChecked(Fields.inversZ);
    // Indexed by Fields.oper, so this order has to match the numbers of the kGeometry constants
    // and differs from the order on screen, where superposition comes first. For example, oper 2
    // checks RadioButtonComplex. A value outside 0 to 3 would read past the array.
    QRadioButton* radios[] = {RadioButtonShift, RadioButtonInvers, RadioButtonComplex,
                              RadioButtonSuper};
    radios[Fields.oper]->setChecked(true);
}

void TFctRotat::ChooseOperation(int oper) {
    const ParameterSet& set = CurrentParameters();
    // The model gets the whole of Fields and may change more than the operation, which is why all
    // the widgets are refreshed afterwards and the groups are arranged last, from the resulting
    // oper.
    ChooseGeometryOperation(Fields, oper, set.lx, set.ly);
    ShowFields();
    ArrangeRotatForm();
}

void TFctRotat::LoadDefaults() {
    // The mask box keeps its state from one opening to the next.
    const ParameterSet& set = CurrentParameters();
    // The defaults depend on the current lx and ly, so they are computed anew at each call and not
    // kept from construction.
    Fields = GeometryDefaults(set.lx, set.ly);
    Values = GeometryValues{};
    ShowFields();
    ArrangeRotatForm();
}

std::variant<DialogRefusal, std::string> TFctRotat::ExecuteModel() {
    // The mask choice is not part of Fields: ExecuteGeometry does not see it, and it enters only
    // when Compose puts the result together.
    return Compose(ExecuteGeometry(Fields), Values, CheckBoxMask->isChecked(), BuildGeometryMacro);
}

}  // namespace qnw
