/*
 * Collects the settings for building a TIGER wavelength cube and turns them into a macro. Fields
 * is the shared state: bound edits and small handlers write to it, and LoadDefaults and the Show
 * methods write it back to the widgets. Signals are blocked where such a refresh would otherwise
 * count as a user's change. ExecuteModel saves the wavelength list, has Fields checked, keeps the
 * settings if they are accepted, and composes the macro. CubeOutputRow and ChooseCubeOutput are
 * free functions that need nothing of this window but a parent.
 */
#include "instruments/ui/tiger_cube_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>

#include "common/error_box.h"
#include "common/parameter_set.h"
#include "common/file_replacement.h"
#include "common/ui/widget_helpers.h"
#include "instruments/tiger_positions.h"
#include "nucleus/ui/other_directory_dialog.h"

namespace qnw {
namespace {

// Read afresh at each call, so a changed parameter set takes effect without reopening anything.
std::string WorkingDirectory() { return CurrentParameters().workingDirectory; }

void ShowRefusal(const DialogRefusal& r) { ShowGeneralError(r.line1, r.line2, r.line3); }

// A lens array seen through its spectrograph: tilted rows of short spectra, each with
// the same few lines.
QPixmap LensSpectraPicture() {
    // Drawn in code, so the window depends on no image file.
    QPixmap pixmap(220, 110);
    pixmap.fill(Qt::black);
    QPainter painter(&pixmap);
    for (int j = 0; j < 6; ++j)
        for (int i = -1; i < 6; ++i) {
            // A step in i goes 44 right and 2 down, a step in j 14 right and 16 down, which gives
            // the tilt. For j = 1, i = 0 the spectrum starts at (22, 26). Starting i at -1 fills
            // the left side of the lower rows: j = 3, i = -1 falls at x = 6.
            const double x = 8 + i * 44 + j * 14, y = 10 + j * 16 + i * 2;
            // Spectra that would be cut by the border are left out: the last start allowed, 180,
            // ends at 214 of the 220 pixels.
            if (x < 2 || x > 180 || y > 100) continue;
            painter.fillRect(QRectF(x, y, 34, 3), QColor(60, 60, 90));
            // The three offsets lie within the 34-pixel spectrum and are the same for each, as one
            // lamp's lines would be.
            for (double line : {5.0, 13.0, 27.0}) painter.fillRect(QRectF(x + line, y, 2, 3), QColor(250, 210, 80));
        }
    return pixmap;
}

// Makes the arrows alone, 18 pixels wide; the number is shown by the edit beside them. The minimum
// is the caller's, the maximum 9999.
QSpinBox* MakeUpDown(const char* name, int minimum, QWidget* parent) {
    auto* updown = new QSpinBox(parent);
    updown->setObjectName(name);
    updown->setFixedWidth(18);
    updown->setButtonSymbols(QSpinBox::UpDownArrows);
    updown->setRange(minimum, 9999);
    return updown;
}

// An edit with its up-down arrows: the arrows step the edit's number.
QWidget* EditWithUpDown(QLineEdit* edit, QSpinBox* updown, QWidget* parent) {
    // The box owns the row, and adding the edit and arrows to its layout makes them its children,
    // whatever parent they were created with.
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    edit->setMaximumWidth(80);
    row->addWidget(edit);
    row->addWidget(updown);
    row->addStretch();
    // The edit's textChanged comes back to the spin box with the value it already has, so the pair
    // of connections does not loop.
    QObject::connect(updown, &QSpinBox::valueChanged, edit,
                     [edit](int value) { edit->setText(QString::number(value)); });
    // Typed numbers move the arrows' position too: after typing 7, the up arrow gives 8.
    QObject::connect(edit, &QLineEdit::textChanged, updown, [updown](const QString& text) {
        bool ok = false;
        const int value = text.trimmed().toInt(&ok);
        // Text that is empty or no whole number leaves the arrows at their last value, and the
        // edit is not corrected.
        if (!ok) return;
        // Without this the spin box would write back over the user's typing. A typed 12000 is
        // clamped to 9999 inside the spin box, but the edit keeps 12000 for the later check.
        const QSignalBlocker quiet(updown);
        updown->setValue(value);
    });
    return box;
}

// For names that are chosen in a dialog and just displayed; the minimum width leaves room for a
// path.
QLineEdit* NameEdit(const char* name, QWidget* parent) {
    QLineEdit* edit = MakeEdit(name, parent);
    ShowAsDisplay(edit);
    edit->setMinimumWidth(300);
    return edit;
}

}  // namespace

// Fills the caller's two pointers and returns the box that owns both widgets. The button is left
// unconnected: the caller decides what a click does.
QWidget* CubeOutputRow(QLineEdit*& edit, QPushButton*& button, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    edit = NameEdit("Efo", box);
    button = MakeButton("Button3", "...", box);
    row->addWidget(edit);
    row->addWidget(button);
    return box;
}

// Returns the data and parameter names together, or nothing if the user gave up or the data name
// was refused. A refusal has been shown by then, so the caller can simply stop.
std::optional<CubeOutputChoice> ChooseCubeOutput(QWidget* parent) {
    TFctOtherDirectory window(parent);
    // An abandoned choice takes nothing, not even the names of an earlier showing.
    if (window.exec() != QDialog::Accepted) return std::nullopt;
    // Copied out of the window's model because the window ends with this function.
    CubeOutputChoice choice{window.model().outputDataFileName, window.model().outputParameterFileName};
    if (const MaybeRefusal refusal = CheckTigerCubeOutputName(choice.data)) {
        ShowRefusal(*refusal);
        return std::nullopt;
    }
    return choice;
}

TFctTigre2::TFctTigre2(QWidget* parent)
    : TFunctionDialog("F02 QNw TIGER creation of wavelength cube",
                      "TIGER creation of the 3D wavelength cube", "F02", 6, 2, parent) {
    setObjectName("TFctTigre2");
    SetCompactRows();
    // Created here but placed later, in the column beside the wavelength grid.
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(LensSpectraPicture());

    // The row helpers receive the member of Fields that belongs to the row, so the window gathers
    // its input in one structure. The button pointer is filled by the call, which is why its
    // caption can be changed right after.
    Efpos = AddFileRow("Input TXT spectra positions file (from function F01)", Button2, Fields.fpos,
                       SharedFileDialog::OpenDialogTxt);
    Button2->setText("Choose  f&ile");
    EditExtLeft = AddEditRow("Spectrum extension to X left to detect calibration lines (pixels)",
                             Fields.editExtLeft, "EditExtLeft");
    EditExtRight = AddEditRow("Spectrum extension to X right to detect calibration lines (pixels)",
                              Fields.editExtRight, "EditExtRight");
    Efi = AddFileRow("Input 2D observation file ", Button4, Fields.fin, SharedFileDialog::OpenDialogData2D);

    AddWidgetRow(MakeTitle("GroupCalibration", "1 - Calibration parameters", this));
    Efcalib = AddFileRow("Input 2D calibration lines file ", Button1, Fields.fcalib,
                         SharedFileDialog::OpenDialogData2D);
    EditSeuil = AddEditRow("2D input file intensity threshold to separate the lines", Fields.editSeuil,
                           "EditSeuil");
    // Built by hand and bound separately, because the edit shares its row with arrows.
    EditHeight = MakeEdit("EditHeight", this);
    BindEdit(EditHeight, Fields.editHeight);
    UpDown3 = MakeUpDown("UpDown3", 0, this);
    // The value h counts pixels on either side of the middle one, so the height is 2h + 1: 0 gives
    // 1 pixel and 2 gives 5.
    AddLabelledRow("Height of measure for one spectrum (+/- pixels)\n(0=1pix,  2=5pix)",
                   EditWithUpDown(EditHeight, UpDown3, this));
    ComboBoxSense = new QComboBox(this);
    ComboBoxSense->setObjectName("ComboBoxSense");
    // The order matters: the index itself is stored in Fields.sense, 0 for increasing and 1 for
    // decreasing.
    ComboBoxSense->addItems({"increasing", "decreasing"});
    AddLabelledRow("Sense of wavelength from left to right \n(increasing X)", ComboBoxSense);

    StringGrid1 = new QTableWidget(kWavelengthRows, 2, this);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->setHorizontalHeaderLabels({"Number", "Lambda"});
    StringGrid1->verticalHeader()->setVisible(false);
    StringGrid1->verticalHeader()->setDefaultSectionSize(16);
    // The height comes to 168 pixels whatever the number of rows; rows that do not fit are reached
    // by scrolling.
    StringGrid1->setFixedHeight(16 * 9 + 24);
    for (int row = 0; row < kWavelengthRows; ++row) {
        auto* number = new QTableWidgetItem(QString::number(row + 1));
        // Enabled without the editable flag, so the row numbers cannot be overwritten.
        number->setFlags(Qt::ItemIsEnabled);
        StringGrid1->setItem(row, 0, number);
        // Each wavelength cell gets an item even while empty, because ShowGrid calls item(row, 1)
        // without testing for null.
        StringGrid1->setItem(row, 1, new QTableWidgetItem);
    }
    auto* gridBox = new QWidget(this);
    auto* gridRow = new QHBoxLayout(gridBox);
    gridRow->setContentsMargins(0, 0, 0, 0);
    gridRow->addWidget(StringGrid1);
    auto* gridButtons = new QVBoxLayout;
    ButtonLoad = MakeButton("ButtonLoad", "Load array from TXT file", this);
    ButtonSave = MakeButton("ButtonSave", "Save array into TXT file", this);
    gridButtons->addWidget(ButtonLoad);
    gridButtons->addWidget(ButtonSave);
    // The picture of the lens spectra in the room beside the grid, not on a row of its
    // own: the window then keeps within a 1024-line screen.
    gridButtons->addWidget(Image1);
    gridButtons->addStretch();
    gridRow->addLayout(gridButtons);
    AddLabelledRow("Calibration wavelengths\n(increasing wavelengths in Angstroems)", gridBox);

    EditPoly = MakeEdit("EditPoly", this);
    // The degree cannot be typed. It comes from the arrows, which start at 1, or from ShowDegree.
    EditPoly->setReadOnly(true);
    BindEdit(EditPoly, Fields.editPoly);
    UpDown1 = MakeUpDown("UpDown1", 1, this);
    AddLabelledRow("Polynomial degree of the interpolating wavelength\n"
                   "[dispersion curve polynomial]  (1 = line, 2=parabola)",
                   EditWithUpDown(EditPoly, UpDown1, this));
    // The last argument is the check for the chosen output name.
    Efverif = AddFileRow("Output 2D verification spectra file (lines position)", ButtonFileout,
                         Fields.fverif, SharedFileDialog::SaveDialogData2D, CheckTigerVerifName);

    AddWidgetRow(MakeTitle("GroupElimination", "2 - Elimination on calibration positions", this));
    EditEcart = AddEditRow("Sigma deviation in the distance between two sucessives lines",
                           Fields.editEcart, "EditEcart");
    EditNumero = MakeEdit("EditNumero", this);
    BindEdit(EditNumero, Fields.editNumero);
    // The arrows start at 0 here, as 0 is a meaningful entry: it turns the test off.
    UpDown2 = MakeUpDown("UpDown2", 0, this);
    AddLabelledRow("Number of the most intense line (from left to right) [if 0 = no test]",
                   EditWithUpDown(EditNumero, UpDown2, this));

    AddWidgetRow(MakeTitle("GroupSampling", "3 - Geometrical output sampling parameters", this));
    EditDist = AddEditRow("L = distance between lenses (pixels)", Fields.editDist, "EditDist");
    EditL = AddEditRow("D = X Y sampling (floating pixels)", Fields.editL, "EditL");
    EditTilt = AddEditRow("Alpha = Tilt angle (degrees)", Fields.editTilt, "EditTilt");
    // Has no text yet: the caption depends on the image size, and LoadDefaults sets it. The width
    // is reserved for it.
    CheckBoxOrigin = new QCheckBox(this);
    CheckBoxOrigin->setObjectName("CheckBoxOrigin");
    CheckBoxOrigin->setMinimumWidth(250);
    AddWidgetRow(CheckBoxOrigin);
    // The origin's labels and edits sit in one row of their own, so SetTigerOrigin can hide the
    // four together.
    auto* origin = new QWidget(this);
    auto* originRow = new QHBoxLayout(origin);
    originRow->setContentsMargins(0, 0, 0, 0);
    LabelXorg = MakeLabel("LabelXorg", "Xo = X origin (floating pixels)", origin);
    EditXorg = MakeEdit("EditXorg", origin);
    LabelYorg = MakeLabel("LabelYorg", "Yo = Y origin (floating pixels)", origin);
    EditYorg = MakeEdit("EditYorg", origin);
    BindEdit(EditXorg, Fields.editXorg);
    BindEdit(EditYorg, Fields.editYorg);
    for (QWidget* w : {static_cast<QWidget*>(LabelXorg), static_cast<QWidget*>(EditXorg),
                       static_cast<QWidget*>(LabelYorg), static_cast<QWidget*>(EditYorg)})
        originRow->addWidget(w);
    AddWidgetRow(origin);
    EditXl1 = AddEditRow("Starting wavelength (Angstroems)", Fields.editXl1, "EditXl1");
    EditXl2 = AddEditRow("Ending wavelength (Angstroems)", Fields.editXl2, "EditXl2");
    EditXlstep = AddEditRow("Wavelength step (Angstroems)", Fields.editXlstep, "EditXlstep");

    AddWidgetRow(MakeTitle("GroupReference", "4 - Reference zero wavelength", this));
    Exlneb = AddEditRow("Reference object line (for kinematics)\nAngstroems", Fields.exlneb, "Exlneb");

    AddWidgetRow(MakeTitle("GroupResult", "5 - Result", this));
    // Efo and Button3 are assigned inside this call, and both must exist before the connection at
    // the end.
    AddLabelledRow("Output 3D wavelength file ", CubeOutputRow(Efo, Button3, this));
    // No button of its own: this name follows from the choice made for the cube, as does Efverif2
    // below.
    EfQNP = NameEdit("EfQNP", this);
    AddLabelledRow("Outut QNP parameter file (defined with the output 3D file)", EfQNP);
    Efpytheas = AddFileRow("Output eventual PYTHEAS coefficients", Button5, Fields.fpytheas,
                           SharedFileDialog::SaveDialogPytheas, CheckPytheasName);
    Efverif2 = NameEdit("Efverif2", this);
    AddLabelledRow("Output verification calibration cube (similar output wavelength file)", Efverif2);

    // These widgets come from AddFileRow, which is given no object name, unlike the AddEditRow
    // calls. The list is read after the rows are built, when the pointers are set.
    const std::pair<QWidget*, const char*> names[] = {
        {Efpos, "Efpos"},         {Button2, "Button2"}, {Efi, "Efi"},
        {Button4, "Button4"},     {Efcalib, "Efcalib"}, {Button1, "Button1"},
        {Efverif, "Efverif"},     {ButtonFileout, "ButtonFileout"},
        {Efpytheas, "Efpytheas"}, {Button5, "Button5"}};
    for (const auto& [widget, name] : names) widget->setObjectName(name);

    // Qt reports -1 when nothing is selected; it is stored as 0, the first sense.
    connect(ComboBoxSense, &QComboBox::currentIndexChanged, this,
            [this](int index) { Fields.sense = index < 0 ? 0 : index; });
    // The new state goes into Fields first, because SetTigerOrigin works from Fields and not from
    // the box.
    connect(CheckBoxOrigin, &QCheckBox::toggled, this, [this](bool on) {
        Fields.autoOrigin = on;
        SetTigerOrigin();
    });
    // Connected after the grid was filled, so building the items did not count as editing. From
    // here on, a change in a wavelength cell proposes a new degree.
    connect(StringGrid1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() != 1) return;
        // The grid row is also the index in Fields.grid, with no offset, although the number shown
        // beside it starts at 1.
        Fields.grid[static_cast<std::size_t>(item->row())] = item->text().toStdString();
        qnw::SetDefaultDegree(Fields);
        ShowDegree();
    });
    connect(ButtonLoad, &QPushButton::clicked, this, [this] {
        const std::optional<std::string> name = RunSharedFileDialog(SharedFileDialog::OpenDialogTxt, this);
        if (name) LoadWavelengthTable(*name);
    });
    connect(ButtonSave, &QPushButton::clicked, this, [this] {
        const std::optional<std::string> name = RunSharedFileDialog(SharedFileDialog::SaveDialogTxt, this);
        if (!name) return;
        // The name is checked before anything is written, so a refused name leaves no file behind.
        if (const MaybeRefusal refusal = CheckWavelengthListName(*name)) {
            ShowRefusal(*refusal);
            return;
        }
        SaveWavelengthTable(*name);
    });
    connect(Button3, &QPushButton::clicked, this, &TFctTigre2::Button3Click);
}

// Brings the origin fields in line with Fields.autoOrigin: the edits are visible just when the
// user is to type the origin, and their texts are refreshed in both cases.
void TFctTigre2::SetTigerOrigin() {
    const ParameterSet set = CurrentParameters();
    // The qualifier is needed to reach the free function; inside this class the plain name would
    // find the member instead.
    qnw::SetTigerOrigin(Fields, set.lx, set.ly);
    const bool typed = !Fields.autoOrigin;
    for (QWidget* w : {static_cast<QWidget*>(LabelXorg), static_cast<QWidget*>(EditXorg),
                       static_cast<QWidget*>(LabelYorg), static_cast<QWidget*>(EditYorg)})
        w->setVisible(typed);
    EditXorg->setText(QString::fromStdString(Fields.editXorg));
    EditYorg->setText(QString::fromStdString(Fields.editYorg));
}

// Serves both the Save button and ExecuteModel. The refusal and the write failure are tested
// apart, so one call may show either message or both.
void TFctTigre2::SaveWavelengthTable(const std::string& name) {
    const WavelengthSave saved = qnw::SaveWavelengthTable(Fields, name);
    if (saved.error) ShowRefusal(*saved.error);
    if (!saved.written)
        ShowGeneralError("Impossible to create the wavelength TXT output file", ShownPath(name),
                         "Is this file already open by another process ?");
}

void TFctTigre2::LoadWavelengthTable(const std::string& name) {
    // The grid is refreshed just when the load succeeds; otherwise it keeps what it showed.
    if (qnw::LoadWavelengthTable(Fields, name)) ShowGrid();
}

// One choice sets three names: the cube, its parameter file, and the verification cube, whose name
// is derived from the cube's. A cancelled or refused choice leaves the former three in place.
void TFctTigre2::Button3Click() {
    const std::optional<CubeOutputChoice> choice = ChooseCubeOutput(this);
    if (!choice) return;
    Fields.fout = choice->data;
    Fields.fadp = choice->parameters;
    Fields.fverif2 = TigerVerifCubeName(choice->data);
    ShowOutputNames();
}

void TFctTigre2::ShowGrid() {
    const QSignalBlocker quiet(StringGrid1);  // a loaded list proposes no degree
    for (int row = 0; row < kWavelengthRows; ++row)
        StringGrid1->item(row, 1)->setText(QString::fromStdString(Fields.grid[static_cast<std::size_t>(row)]));
}

void TFctTigre2::ShowOutputNames() {
    // The strings are held by pointer, so the loop reads Fields as it is now without copying
    // names.
    const std::pair<QLineEdit*, const std::string*> rows[] = {
        {Efo, &Fields.fout}, {EfQNP, &Fields.fadp}, {Efverif2, &Fields.fverif2}};
    // An empty name is shown as an empty edit and does not go through ShownPath.
    for (const auto& [edit, name] : rows)
        edit->setText(QString::fromStdString(name->empty() ? std::string() : ShownPath(*name)));
}

// Setting the text also moves the arrows through the edit's textChanged, so the next step starts
// from the proposed degree.
void TFctTigre2::ShowDegree() { EditPoly->setText(QString::fromStdString(Fields.editPoly)); }

// Refreshes Fields, then the widgets. The order matters for the origin, which is put back last
// after the calls that may replace it.
void TFctTigre2::LoadDefaults() {
    const ParameterSet set = CurrentParameters();
    // The present Fields are an input too, so what the user entered before can be taken into
    // account in the new values.
    Fields = ShowTigerCubeFields(Fields, set.workingDirectory, set.lx, set.ly);
    Values = TigerCubeValues{};
    const bool autoOrigin = Fields.autoOrigin;
    {
        // Without the blockers, a change of the box would run SetTigerOrigin in the middle of the
        // refresh. Fields already holds both values, so nothing is lost, and the blocking ends
        // with this scope.
        const QSignalBlocker quietCombo(ComboBoxSense), quietBox(CheckBoxOrigin);
        ComboBoxSense->setCurrentIndex(Fields.sense);
        CheckBoxOrigin->setChecked(autoOrigin);
    }
    CheckBoxOrigin->setText(QString::fromStdString(TigerOriginCaption(set.lx, set.ly)));
    // Copies taken before ShowBoundFields and SetTigerOrigin, since SetTigerOrigin may put the
    // automatic origin into Fields.
    const std::string xorg = Fields.editXorg, yorg = Fields.editYorg;
    ShowBoundFields();
    SetTigerOrigin();
    // The settings file's origin values stand over the automatic ones, as read.
    Fields.editXorg = xorg, Fields.editYorg = yorg;
    EditXorg->setText(QString::fromStdString(xorg));
    EditYorg->setText(QString::fromStdString(yorg));
    ShowGrid();
    ShowOutputNames();
}

// Returns either the refusal or the macro text. Everything is read from Fields, so a widget's
// value counts once it has been stored there.
std::variant<DialogRefusal, std::string> TFctTigre2::ExecuteModel() {
    const std::string dir = WorkingDirectory();
    // The list is kept whatever Execute decides.
    SaveWavelengthTable(WorkingFile(dir, kTigerWavelengthFile));
    const DialogOutcome<TigerCubeValues> outcome = ExecuteTigerCube(Fields, dir);
    // The settings file is replaced after an accepted Execute alone, so refused values do not come
    // back as defaults. The result of the write is dropped on purpose: failing to keep the
    // settings does not stop the run.
    if (std::holds_alternative<TigerCubeValues>(outcome))
        (void)ReplaceFileWhole(WorkingFile(dir, kTigerCubeSettingsFile), FormatTigerCubeSettings(Fields));
    // Both cases go through Compose, which receives the outcome together with Values and the
    // function that builds the macro.
    return Compose(outcome, Values, BuildTigerCubeMacro);
}

}  // namespace qnw
