/*
 * Lays out the form for the wavelength cube in five numbered groups and links it to the record
 * Fields. Typed texts and input files are bound to that record as their rows are made, while the
 * two check boxes write to it through their own handlers. The output cube and the three files that
 * go with it are set together by Button3Click and displayed by ShowOutputNames. LoadDefaults moves
 * the record to the widgets, and ExecuteModel validates it, saves the settings and builds the
 * statement.
 */
#include "instruments/ui/pytheas_cube_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "common/parameter_set.h"
#include "common/file_replacement.h"
#include "common/ui/widget_helpers.h"
#include "instruments/tiger_cube.h"
#include "instruments/tiger_positions.h"
#include "instruments/ui/tiger_cube_dialog.h"

namespace qnw {
namespace {

QLineEdit* NameEdit(const char* name, QWidget* parent) {
    QLineEdit* edit = MakeEdit(name, parent);
    ShowAsDisplay(edit);
    edit->setMinimumWidth(300);
    return edit;
}

// An edit between its caption and its unit.
QLineEdit* UnitEdit(QWidget* row, const char* name, const QString& unit, QWidget* parent) {
    // The layout belongs to the row, and adding the edit to it makes the row the edit's parent,
    // whatever parent it was created with.
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLineEdit* edit = MakeEdit(name, parent);
    edit->setMaximumWidth(110);
    layout->addWidget(edit);
    layout->addWidget(new QLabel(unit, row));
    layout->addStretch();
    return edit;
}

// The headings of the form's five groups are red.
QLabel* RedTitle(const char* name, const char* text, QWidget* parent) {
    QLabel* title = MakeTitle(name, text, parent);
    title->setStyleSheet("QLabel { color: red; }");
    return title;
}

}  // namespace

TFctPytheas::TFctPytheas(QWidget* parent)
    : TFunctionDialog("G01 QNw PYTHEAS creation of wavelength cube",
                      "PYTHEAS creation of the 3D wavelength cube", "G01", 7, 1, parent) {
    setObjectName("TFctPytheas");
    LabelNotice = MakeLabel("LabelNotice", " This function can only run after the F02 TIGER function ", this);
    LabelNotice->setStyleSheet("QLabel { color: white; background-color: blue; }");
    AddWidgetRow(LabelNotice);

    AddWidgetRow(RedTitle("GroupPositions", "1 - Spectra position parameters", this));
    Efpytheas = AddFileRow("Intput PYTHEAS coefficients (from function F02)", Button5, Fields.fpytheas,
                           SharedFileDialog::OpenDialogPytheas);
    // Replaces the text AddFileRow gave the button, so it must follow that call.
    Button5->setText("Choose  f&ile");

    AddWidgetRow(RedTitle("GroupCalibration", "2 - Calibration parameters", this));
    Efcalib = AddFileRow("Input 3D calibration spectra file ", Button1, Fields.fcalib,
                         SharedFileDialog::OpenDialogData3D);
    auto* orderRow = new QWidget(this);
    auto* orderLayout = new QHBoxLayout(orderRow);
    orderLayout->setContentsMargins(0, 0, 0, 0);
    // Order and wavelength share one line, so the two edits are made and bound separately here
    // instead of through AddEditRow.
    Ep = MakeEdit("Ep", orderRow);
    Ep->setMaximumWidth(70);
    Exlp = MakeEdit("Exlp", orderRow);
    Exlp->setMaximumWidth(110);
    orderLayout->addWidget(Ep);
    orderLayout->addWidget(new QLabel("at", orderRow));
    orderLayout->addWidget(Exlp);
    orderLayout->addWidget(new QLabel("Angstroems", orderRow));
    orderLayout->addStretch();
    BindEdit(Ep, Fields.ep);
    BindEdit(Exlp, Fields.exlp);
    AddLabelledRow("Approximated interference order p", orderRow);
    CheckBoxOrder = new QCheckBox("Don't compute exact interference order and use approximated order", this);
    CheckBoxOrder->setObjectName("CheckBoxOrder");
    AddWidgetRow(CheckBoxOrder);
    auto* scanRow = new QWidget(this);
    Exlbneb = UnitEdit(scanRow, "Exlbneb", "Angstroems", this);
    BindEdit(Exlbneb, Fields.exlbneb);
    AddLabelledRow("Scanning wavelength for calibration and object", scanRow);

    AddWidgetRow(RedTitle("GroupObject", "3 - Object parameters", this));
    Efi = AddFileRow("Input 3D observation file ", Button4, Fields.fin, SharedFileDialog::OpenDialogData3D);

    AddWidgetRow(RedTitle("GroupSampling", "4 - Sampling parameters", this));
    EditXl1 = AddEditRow("Starting wavelength (Angstroems)", Fields.editXl1, "EditXl1");
    EditXl2 = AddEditRow("Ending wavelength (Angstroems)", Fields.editXl2, "EditXl2");
    EditXlstep = AddEditRow("Wavelength step (Angstroems)", Fields.editXlstep, "EditXlstep");
    CheckBoxSpot = new QCheckBox("Integrate pupil spot along the spectrum", this);
    CheckBoxSpot->setObjectName("CheckBoxSpot");
    AddWidgetRow(CheckBoxSpot);
    auto* lineRow = new QWidget(this);
    Exlneb = UnitEdit(lineRow, "Exlneb", "Angstroems", this);
    BindEdit(Exlneb, Fields.exlneb);
    AddLabelledRow("Reference object line (for kinematics)", lineRow);

    AddWidgetRow(RedTitle("GroupResult", "5 - Result", this));
    // One button serves the whole group: the three names below have none of their own, as they
    // follow from the choice made for the cube.
    AddLabelledRow("Output 3D wavelength file ", CubeOutputRow(Efo, Button3, this));
    EfQNP = NameEdit("EfQNP", this);
    AddLabelledRow("Output QNP parameter file\n(defined with the output 3D file)", EfQNP);
    EfVerif2 = NameEdit("EfVerif2", this);
    AddLabelledRow("Output TXT verification file\n(zero wavelength calibration ~ interference order)", EfVerif2);
    EfVerif = NameEdit("EfVerif", this);
    AddLabelledRow("Output 2D verification file\n(zero wavelength calibration ~ interference order)", EfVerif);

    // AddFileRow is given no object names, so they are set here once the widgets exist. The table
    // copies the pointers, which is why it cannot be built earlier.
    const std::pair<QWidget*, const char*> names[] = {{Efpytheas, "Efpytheas"}, {Button5, "Button5"},
                                                      {Efcalib, "Efcalib"},     {Button1, "Button1"},
                                                      {Efi, "Efi"},             {Button4, "Button4"}};
    for (const auto& [widget, name] : names) widget->setObjectName(name);

    connect(CheckBoxSpot, &QCheckBox::toggled, this, [this](bool on) { Fields.spot = on; });
    connect(CheckBoxOrder, &QCheckBox::toggled, this, [this](bool on) { Fields.order = on; });
    connect(Button3, &QPushButton::clicked, this, &TFctPytheas::Button3Click);
}

// One choice sets four names. The window supplies the cube and its parameter file, and both
// verification names are derived from the cube's name, so the four must be replaced together or
// they would refer to different cubes. Cancelling changes none of them.
void TFctPytheas::Button3Click() {
    const std::optional<CubeOutputChoice> choice = ChooseCubeOutput(this);
    if (!choice) return;
    Fields.fout = choice->data;
    Fields.fadp = choice->parameters;
    Fields.fverif = PytheasVerifImageName(choice->data);
    Fields.fverif2 = PytheasVerifTextName(choice->data);
    ShowOutputNames();
}

void TFctPytheas::ShowOutputNames() {
    const std::pair<QLineEdit*, const std::string*> rows[] = {
        {Efo, &Fields.fout}, {EfQNP, &Fields.fadp}, {EfVerif, &Fields.fverif}, {EfVerif2, &Fields.fverif2}};
    // An empty name is shown as an empty edit and is not passed to ShownPath.
    for (const auto& [edit, name] : rows)
        edit->setText(QString::fromStdString(name->empty() ? std::string() : ShownPath(*name)));
}

void TFctPytheas::LoadDefaults() {
    // The previous Fields go in along with the working directory, so what is offered can depend on
    // the last showing. Values is cleared, so nothing validated earlier remains.
    Fields = ShowPytheasCubeFields(Fields, CurrentParameters().workingDirectory);
    Values = PytheasCubeValues{};
    {
        // Fields already holds both states, so the toggled handlers have nothing to add while the
        // boxes are brought in line. The blockers end with this inner scope, and later clicks
        // reach the handlers again.
        const QSignalBlocker quietSpot(CheckBoxSpot), quietOrder(CheckBoxOrder);
        CheckBoxSpot->setChecked(Fields.spot);
        CheckBoxOrder->setChecked(Fields.order);
    }
    // Has to follow the assignment of Fields, since the bound edits are refreshed from it; the
    // output names are not bound and need the separate call below.
    ShowBoundFields();
    ShowOutputNames();
}

std::variant<DialogRefusal, std::string> TFctPytheas::ExecuteModel() {
    const DialogOutcome<PytheasCubeValues> outcome = ExecutePytheasCube(Fields);
    // The settings are written only after the model has accepted the fields, so a refused entry
    // never replaces the saved ones. What is saved is Fields, the texts as typed, and not the
    // converted values. The result of the write is dropped on purpose: a failed write does not
    // stop the statement from being built.
    if (std::holds_alternative<PytheasCubeValues>(outcome))
        (void)ReplaceFileWhole(WorkingFile(CurrentParameters().workingDirectory, kPytheasSettingsFile),
                                  FormatPytheasSettings(Fields));
    return Compose(outcome, Values, BuildPytheasCubeMacro);
}

}  // namespace qnw
