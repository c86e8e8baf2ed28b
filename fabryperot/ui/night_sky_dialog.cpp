/*
 * Collects the settings of a night-sky subtraction and turns them into a macro statement. The
 * widgets write into Fields, and ShowStates and EditPassChange decide from Fields which optional
 * inputs are visible. On execution the fields are checked and converted to Values, the sky profile
 * is edited if the interactive choice is on, the mask is asked for, and the statement is built
 * from Values last. A refusal or a cancelled step ends that chain before a statement exists.
 */
#include "fabryperot/ui/night_sky_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "common/parameter_set.h"
#include "fabryperot/ui/zone_profile.h"

namespace qnw {
namespace {

QLineEdit* Edit(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMaximumWidth(80);
    return edit;
}

}  // namespace

// The rows are handed references to strings inside Fields. LoadDefaults later assigns a whole new
// set to Fields, but that changes the strings in place and not their addresses, so these
// references stay good. The signals are connected at the end, after the widgets their handlers use
// have been made.
TFctOH::TFctOH(QWidget* parent)
    : TFunctionDialog("C04 QNw night sky substraction",
                      "night sky (OH) and/or continuum substraction from given areas", "C04", 3, 4,
                      parent) {
    setObjectName("TFctOH");
    Efi = AddFileRow("Input 3D file (wavelength data)", ButtonFileIn, Fields.input,
                     SharedFileDialog::OpenDialogData3D);
    Efi->setObjectName("Efi");
    Efo = AddFileRow("Output 3D file", ButtonFileOut, Fields.output, SharedFileDialog::SaveDialogData3D,
                     CheckSubstractOHOutput);
    Efo->setObjectName("Efo");
    Efz = AddFileRow("Input QNZ zones ASCII file", ButtonFileZones, Fields.zones,
                     SharedFileDialog::OpenDialogZones);
    Efz->setObjectName("Efz");
    CheckBoxRef = new QCheckBox("Use a reference photometric 2D file", this);
    CheckBoxRef->setObjectName("CheckBoxRef");
    AddWidgetRow(CheckBoxRef);
    // This row is built with FileRow instead of AddFileRow because ShowStates has to hide the
    // label, edit and button together. The null check means the input name gets no test of its own
    // when chosen.
    RowRef = FileRow("Input 2D photometric reference file", LabelRef, Efr, ButtonFileRef,
                     Fields.reference, SharedFileDialog::OpenDialogData2D, nullptr);
    Efr->setObjectName("Efr");

    auto* passes = new QGroupBox(" Recurrent substraction ", this);
    auto* grid = new QGridLayout(passes);
    EditPass = Edit("EditPass", passes);
    // The count is shown in a read-only edit and changed through the spin box beside it, which
    // keeps it between 1 and 3.
    EditPass->setReadOnly(true);
    UpDownPass = new QSpinBox(passes);
    UpDownPass->setObjectName("UpDownPass");
    UpDownPass->setRange(1, 3);
    grid->addWidget(new QLabel("Nb of pass", passes), 0, 0);
    grid->addWidget(EditPass, 0, 1);
    grid->addWidget(UpDownPass, 0, 2);
    grid->addWidget(new QLabel("Substraction factors", passes), 1, 0);
    EditF1 = Edit("EditF1", passes);
    EditF2 = Edit("EditF2", passes);
    EditF3 = Edit("EditF3", passes);
    LabelF2 = new QLabel("2nd", passes);
    LabelF3 = new QLabel("3rd", passes);
    grid->addWidget(new QLabel("1st", passes), 1, 1);
    grid->addWidget(EditF1, 1, 2);
    grid->addWidget(LabelF2, 1, 3);
    grid->addWidget(EditF2, 1, 4);
    grid->addWidget(LabelF3, 1, 5);
    grid->addWidget(EditF3, 1, 6);
    AddWidgetRow(passes);

    auto* continuum = new QGroupBox(" Continuum suppression", this);
    auto* column = new QGridLayout(continuum);
    // The continuum choice and the profile source have a button group each, so picking one does
    // not clear the other.
    auto* group = new QButtonGroup(this);
    RadioButtonCont1 = MakeRadio("RadioButtonCont1", "no suppression", group, continuum);
    RadioButtonCont2 = MakeRadio("RadioButtonCont2", "total suppression at last pass", group, continuum);
    RadioButtonCont3 = MakeRadio("RadioButtonCont3", "partial suppression at last pass", group, continuum);
    EditCont = Edit("EditCont", continuum);
    LabelCont = new QLabel("(0. to 1.)", continuum);
    column->addWidget(RadioButtonCont1, 0, 0);
    column->addWidget(RadioButtonCont2, 1, 0);
    column->addWidget(RadioButtonCont3, 2, 0);
    column->addWidget(EditCont, 2, 1);
    column->addWidget(LabelCont, 2, 2);
    AddWidgetRow(continuum);

    CheckBoxMask = AddMaskBox();
    EfBMP = AddFileRow("Output control BMP file", ButtonBMP, Fields.bmp, SharedFileDialog::SaveDialogBmp,
                       CheckSubstractOHBitmap);
    EfBMP->setObjectName("EfBMP");
    EfTXT = AddFileRow("Output control TXT file", ButtonTXT, Fields.txt, SharedFileDialog::SaveDialogTxt,
                       CheckSubstractOHText);
    EfTXT->setObjectName("EfTXT");

    auto* profile = new QGroupBox(" OH profile ", this);
    auto* rows = new QVBoxLayout(profile);
    auto* source = new QButtonGroup(this);
    RadioButtonOHInteractive = MakeRadio("RadioButtonOHInteractive",
                                         "Build and correct interactively (graphically) the OH profile",
                                         source, profile);
    RadioButtonOHGlobal = MakeRadio("RadioButtonOHGlobal",
                                    "Use the rough OH profile computed in the zones without interaction",
                                    source, profile);
    rows->addWidget(RadioButtonOHInteractive);
    RowInteractive = FileRow("Output QN1 profile file", LabelInteractive, EfInteractive, ButtonInteractive,
                             Fields.qn1, SharedFileDialog::SaveDialogQN1, CheckSubstractOHProfile);
    EfInteractive->setObjectName("EfInteractive");
    // FileRow has already placed this row in the dialog. Adding it to this layout moves it into
    // the group box, directly under the radio button that shows or hides it.
    rows->addWidget(RowInteractive);
    rows->addWidget(RadioButtonOHGlobal);
    AddWidgetRow(profile);

    LabelProgress = new QLabel("Integrating profile in zones", this);
    LabelProgress->setObjectName("LabelProgress");
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    AddWidgetRow(LabelProgress);
    AddWidgetRow(ProgressBar1);

    BindEdit(EditPass, Fields.editPass);
    BindEdit(EditF1, Fields.editF1);
    BindEdit(EditF2, Fields.editF2);
    BindEdit(EditF3, Fields.editF3);
    BindEdit(EditCont, Fields.editCont);

    connect(UpDownPass, &QSpinBox::valueChanged, this, [this](int n) {
        // The text is set before EditPassChange runs, so the edit already holds the new count when
        // the fields are examined.
        EditPass->setText(QString::number(n));
        EditPassChange();
    });
    connect(CheckBoxRef, &QCheckBox::toggled, this, [this](bool on) {
        Fields.useReference = on;
        ShowStates();
    });
    connect(group, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool) {
        // A change of choice signals twice, once for the button going off and once for the one
        // coming on. The handler ignores the arguments and reads the buttons, so the last call
        // leaves the right mode. With neither suppression button checked the continuum is kept.
        Fields.modeCont = RadioButtonCont2->isChecked() ? kContinuumTotal
                          : RadioButtonCont3->isChecked() ? kContinuumPartial
                                                          : kContinuumKept;
        ShowStates();
    });
    connect(source, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool) {
        Fields.interactive = RadioButtonOHInteractive->isChecked();
        ShowStates();
    });
}

// Builds a file row inside a widget of its own and returns that widget, so a single setVisible
// call covers its parts. The label, edit and button come back through the reference parameters,
// which lets the constructor store them in members.
QWidget* TFctOH::FileRow(const QString& label, QLabel*& labelWidget, QLineEdit*& edit,
                         QPushButton*& button, std::string& name, SharedFileDialog which,
                         MaybeRefusal (*check)(const std::string&)) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    labelWidget = new QLabel(label, row);
    edit = new QLineEdit(row);
    edit->setReadOnly(true);
    edit->setMinimumWidth(300);
    button = new QPushButton("...", row);
    layout->addWidget(labelWidget);
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    AddWidgetRow(row);
    ConnectFileButton(button, edit, name, which, check);
    return row;
}

// Reads Fields and not the buttons, so a handler must store its choice before calling this. The
// factor edit appears for partial suppression alone, since the other two modes need no number.
void TFctOH::ShowStates() {
    RowRef->setVisible(Fields.useReference);
    const bool partial = Fields.modeCont == kContinuumPartial;
    EditCont->setVisible(partial);
    LabelCont->setVisible(partial);
    RowInteractive->setVisible(Fields.interactive);
}

void TFctOH::EditPassChange() {
    // False means there is nothing to update, and the edits are left alone.
    if (!SubstractOHPassChange(Fields)) return;
    const int nbpass = Fields.previousPass;
    // The pass change works on Fields, so the edits are refreshed from there. With 2 passes the
    // second factor is then shown and the third hidden.
    ShowBoundFields();
    EditF2->setVisible(nbpass >= 2);
    LabelF2->setVisible(nbpass >= 2);
    EditF3->setVisible(nbpass >= 3);
    LabelF3->setVisible(nbpass >= 3);
}

void TFctOH::LoadDefaults() {
    Fields = SubstractOHDefaults(CurrentParameters().workingDirectory);
    // The spin box gives 1 to 3, so 9 matches no real count. The call to EditPassChange below thus
    // sees a previous count different from the default and sets the visibility of the factors.
    Fields.previousPass = 9;
    CheckBoxRef->setChecked(false);
    CheckBoxMask->setChecked(false);
    RadioButtonCont1->setChecked(true);
    RadioButtonOHInteractive->setChecked(true);
    // A button already in its default state sends no signal when set again, so its handler cannot
    // be relied on to fill the field. The three choices are written directly to keep Fields and
    // the buttons in agreement.
    Fields.useReference = false;
    Fields.modeCont = kContinuumKept;
    Fields.interactive = true;
    {
        // Without the blocker, going back from 3 to 1 would run EditPassChange at once, before
        // ShowBoundFields has put the defaults into the edits. The change is handled by the
        // explicit call below instead.
        const QSignalBlocker block(UpDownPass);
        UpDownPass->setValue(1);
    }
    ShowBoundFields();
    EditPassChange();
    ShowStates();
    LabelProgress->hide();
    ProgressBar1->hide();
}

// Editing works on Values, so ExecuteModel has to fill Values from the checked fields before
// calling this.
int TFctOH::BuildNightSkyProfile() {
    return EditZoneProfile(LabelProgress, ProgressBar1, Values, "QNwT1 night sky (OH) substraction profile", "C04");
}

std::variant<DialogRefusal, std::string> TFctOH::ExecuteModel() {
    Fields.editPass = EditPass->text().toStdString();
    const DialogOutcome<SubstractOHValues> outcome = ExecuteSubstractOH(Fields);
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) return *refusal;
    Values = std::get<SubstractOHValues>(outcome);
    // The profile step comes after the checks, so the user is not asked to correct a curve for
    // settings that would be refused. A nonzero return stops here with an empty refusal.
    if (Fields.interactive && BuildNightSkyProfile() != 0) return DialogRefusal{};
    const std::optional<std::string> maskKeys = AskMaskKeys(CheckBoxMask->isChecked());
    // No value means the mask question was cancelled, which ends the execution quietly. An empty
    // string of keys is a different case and goes on to the statement.
    if (!maskKeys) return SilentRefusal();
    Values.maskKeys = *maskKeys;
    return BuildSubstractOHMacro(Values);
}

}  // namespace qnw
