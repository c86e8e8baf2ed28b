/*
 * Builds the C12 dialog for continuum subtraction and turns the user's entries into a macro
 * statement. The constructor ties the widgets to Fields, LoadDefaults resets both, and
 * ExecuteModel checks Fields, keeps the accepted result in Values and composes the statement from
 * it. With the interactive profile, the zone profile is edited between the check and the
 * composition.
 */
#include "fabryperot/ui/continuum_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/parameter_set.h"
#include "fabryperot/ui/zone_profile.h"

namespace qnw {

TFctSubstCont::TFctSubstCont(QWidget* parent)
    : TFunctionDialog("C12 QNw continuum substraction", "Continuum substraction from given areas", "C12", 3, 12,
                      parent) {
    setObjectName("TFctSubstCont");
    Efi = AddFileRow("Input 3D file (wavelength data)", ButtonFileIn, Fields.input,
                     SharedFileDialog::OpenDialogData3D);
    Efo = AddFileRow("Output 3D file", ButtonFileOut, Fields.output, SharedFileDialog::SaveDialogData3D,
                     CheckSubstractOHOutput);
    Efz = AddFileRow("Input QNZ zones ASCII file", ButtonFileZones, Fields.zones, SharedFileDialog::OpenDialogZones);
    CheckBoxMask = AddMaskBox();
    EfBMP = AddFileRow("Output control BMP file", ButtonBMP, Fields.bmp, SharedFileDialog::SaveDialogBmp,
                       CheckSubstractOHBitmap);
    EfTXT = AddFileRow("Output control TXT file", ButtonTXT, Fields.txt, SharedFileDialog::SaveDialogTxt,
                       CheckSubstractOHText);
    // The names can only be set after the rows exist: AddFileRow fills in the button pointers it
    // is given.
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
    Efz->setObjectName("Efz");
    EfBMP->setObjectName("EfBMP");
    EfTXT->setObjectName("EfTXT");
    ButtonFileIn->setObjectName("ButtonFileIn");
    ButtonFileOut->setObjectName("ButtonFileOut");
    ButtonFileZones->setObjectName("ButtonFileZones");
    ButtonBMP->setObjectName("ButtonBMP");
    ButtonTXT->setObjectName("ButtonTXT");

    EditPix = AddEditRow("Smoothing for reference (pixels)", Fields.editPix, "EditPix");
    EditReject = AddEditRow("Rejection channels (lower and upper values)", Fields.editReject, "EditReject");
    ComboBoxOut = new QComboBox(this);
    ComboBoxOut->setObjectName("ComboBoxOut");
    ComboBoxOut->addItems({"No", "Yes"});
    EditPix->setMaximumWidth(80);
    EditReject->setMaximumWidth(80);
    ComboBoxOut->setMaximumWidth(80);
    AddLabelledRow("Out of continuum", ComboBoxOut);
    // Connected after the items are added, since filling an empty combo box moves its index from
    // -1 to 0 and signals that. The index is the stored value: 0 for No, 1 for Yes.
    connect(ComboBoxOut, &QComboBox::currentIndexChanged, this, [this](int i) { Fields.modeOut = i; });

    auto* profile = new QGroupBox("Continuum profile ", this);
    auto* rows = new QVBoxLayout(profile);
    auto* source = new QButtonGroup(this);
    RadioButtonOHInteractive = MakeRadio(
        "RadioButtonOHInteractive", "Build and correct interactively (graphically) the continuum profile", source,
        profile);
    RadioButtonOHGlobal = MakeRadio("RadioButtonOHGlobal",
                                    "Use the rough continuum profile in the zones without interaction", source, profile);
    rows->addWidget(RadioButtonOHInteractive);
    RowInteractive = new QWidget(profile);
    auto* line = new QHBoxLayout(RowInteractive);
    line->setContentsMargins(0, 0, 0, 0);
    EfInteractive = new QLineEdit(RowInteractive);
    EfInteractive->setObjectName("EfInteractive");
    EfInteractive->setReadOnly(true);
    EfInteractive->setMinimumWidth(300);
    ButtonInteractive = new QPushButton("...", RowInteractive);
    ButtonInteractive->setObjectName("ButtonInteractive");
    line->addWidget(new QLabel("Output QN1 profile file", RowInteractive));
    line->addWidget(EfInteractive, 1);
    line->addWidget(ButtonInteractive);
    ConnectFileButton(ButtonInteractive, EfInteractive, Fields.qn1, SharedFileDialog::SaveDialogQN1,
                      CheckSubstractOHProfile);
    rows->addWidget(RowInteractive);
    rows->addWidget(RadioButtonOHGlobal);
    AddWidgetRow(profile);
    // Switching the choice toggles two buttons, so this runs twice; reading the interactive
    // button's state instead of the arguments gives the same end result whichever signal comes
    // last.
    connect(source, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool) {
        Fields.interactive = RadioButtonOHInteractive->isChecked();
        RowInteractive->setVisible(Fields.interactive);
    });

    LabelProgress = new QLabel("Integrating profile in zones", this);
    LabelProgress->setObjectName("LabelProgress");
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    AddWidgetRow(LabelProgress);
    AddWidgetRow(ProgressBar1);
}

void TFctSubstCont::LoadDefaults() {
    Fields = SubstContDefaults(CurrentParameters().workingDirectory);
    // ExecuteModel reads the mask choice from the box itself, not from Fields, so it is reset
    // here.
    CheckBoxMask->setChecked(false);
    RadioButtonOHInteractive->setChecked(true);
    ComboBoxOut->setCurrentIndex(1);
    // Set directly because the widgets signal only on a change: if the combo box already stands at
    // 1, its handler stays silent and Fields.modeOut would keep whatever SubstContDefaults gave
    // it. The same holds for the radio button and its row.
    Fields.interactive = true;
    Fields.modeOut = 1;
    RowInteractive->show();
    ShowBoundFields();
    LabelProgress->hide();
    ProgressBar1->hide();
}

// Passes the three file names on in the structure EditZoneProfile takes. Values must already hold
// the checked names, so ExecuteModel assigns it before calling this.
int TFctSubstCont::BuildContinuumProfile() {
    SubstractOHValues zones;
    zones.fin = Values.fin;
    zones.fzones = Values.fzones;
    zones.fprof = Values.fprof;
    zones.modeRef = 0;
    return EditZoneProfile(LabelProgress, ProgressBar1, zones, "QNwT1 continuum substraction profile", "C12");
}

std::variant<DialogRefusal, std::string> TFctSubstCont::ExecuteModel() {
    const DialogOutcome<SubstContValues> outcome = ExecuteSubstCont(Fields);
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) return *refusal;
    Values = std::get<SubstContValues>(outcome);
    // With the rough profile the && stops before the editor is opened. A nonzero result ends the
    // command before the mask question, and no statement is composed.
    if (Fields.interactive && BuildContinuumProfile() != 0) return DialogRefusal{};
    const std::optional<std::string> maskKeys = AskMaskKeys(CheckBoxMask->isChecked());
    // Tests for a missing answer, not for empty text: an empty string of keys passes and goes into
    // Values.
    if (!maskKeys) return SilentRefusal();
    Values.maskKeys = *maskKeys;
    return BuildSubstContMacro(Values);
}

}  // namespace qnw
