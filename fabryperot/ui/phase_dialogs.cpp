/*
 * Holds two dialogs that each turn their fields into a macro statement: one for computing a phase
 * map from a calibration cube, one for translating a parabolic phase to an older format. In both,
 * LoadDefaults refills Fields and then the widgets, and ExecuteModel checks Fields before it
 * builds the statement. The phase dialog also depends on state outside itself. It shows scanning
 * values from the current parameter set, can change the pixel ratio there, and uses an execution
 * mask object shared through SharedExecMask.
 */
#include "fabryperot/ui/phase_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "common/parameter_set.h"
#include "common/ui/exec_mask_dialog.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/dialog_registry.h"
#include "nucleus/task_table.h"
#include "nucleus/ui/small_dialogs.h"

namespace qnw {
namespace {

// Converts the std::string texts of the model for the widgets, reading them as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

QLabel* Caption(const QString& text, QWidget* parent) { return new QLabel(text, parent); }

}  // namespace

// Builds the rows from top to bottom and ties each editable value to a string in Fields.
// AddEditRow takes its field directly, whereas edits made with MakeEdit need a separate BindEdit
// call. An edit added without it would be shown but not take part in ShowBoundFields.
TFctPhase::TFctPhase(QWidget* parent)
    : TFunctionDialog("C01 QNw phase", "Phase computation", "C01", 3, 1, parent) {
    setObjectName("TFctPhase");
    Efi = AddFileRow("Input 3D file (calibration)", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData3D);
    auto output = [this](const QString& label, QPushButton*& button, PhaseOutput which) {
        // The check is kept for later clicks, after this helper has returned, so it holds its own
        // copy of which. A captured reference would be dangling by then. The same index picks the
        // name in Fields.outputs and the rule in CheckPhaseOutput, which keeps the two matched.
        return AddFileRow(label, button, Fields.outputs[which], SharedFileDialog::SaveDialogData2D,
                          [which](const std::string& path) { return CheckPhaseOutput(which, path); });
    };
    Erough = output("Output 2D file : rough phase (as test)", ButtonFilePhaseBru, kRoughPhase);
    Eparabolic = output("Output 2D file : parabolic phase (used for reductions)", ButtonFilePhasPrb,
                        kParabolicPhase);
    Esomme = output("Output 2D file test: sum of all the calibration channels", ButtonFileSum,
                    kCalibrationSum);
    // ButtonPhasprb belongs to the velocity test output. The similarly named ButtonFilePhasPrb
    // belongs to the parabolic phase above, so the two are easy to mix up.
    Etesteta = output("Output 2D file test : Radial Velocities from calibration", ButtonPhasprb,
                      kVelocityTest);
    Efi->setObjectName("Efi");
    Erough->setObjectName("Erough");
    Eparabolic->setObjectName("Eparabolic");
    Esomme->setObjectName("Esomme");
    Etesteta->setObjectName("Etesteta");
    ButtonFileIn->setObjectName("ButtonFileIn");
    ButtonFilePhaseBru->setObjectName("ButtonFilePhaseBru");
    ButtonFilePhasPrb->setObjectName("ButtonFilePhasPrb");
    ButtonFileSum->setObjectName("ButtonFileSum");
    ButtonPhasprb->setObjectName("ButtonPhasprb");

    Exl1 = AddEditRow("Wavelength of the channel #1 (Angstroems)", Fields.editXl1, "Exl1");
    LabelMid = MakeLabel("LabelMid", "", this);
    ButtonLoadMid = MakeButton("ButtonLoadMid", "Load", this);
    LabelEta = MakeLabel("LabelEta", "", this);
    ButtonLoadEta = MakeButton("ButtonLoadEta", "Load", this);
    AddWidgetRow(MakeRow(this, {LabelMid, ButtonLoadMid, LabelEta, ButtonLoadEta}));
    connect(ButtonLoadMid, &QPushButton::clicked, this,
            [this] { Exl1->setText(Q(LoadMidText(CurrentParameters()))); });
    connect(ButtonLoadEta, &QPushButton::clicked, this,
            [this] { Exl1->setText(Q(LoadCalibrationText(CurrentParameters()))); });

    // The scanning parameters are shown, not edited: they change in the parameters dialog.
    auto* scanning = new QWidget(this);
    auto* grid = new QGridLayout(scanning);
    grid->setContentsMargins(0, 0, 0, 0);
    // The edit is held as a reference to the member pointer, so the loop below fills Ep, Exlp and
    // the others themselves. A plain pointer would leave the members unset.
    struct Shown {
        QLineEdit*& edit;
        const char* name;
        const char* label;
    };
    Shown shown[] = {
        {Ep, "Ep", "p at"},
        {Exlp, "Exlp", "lambda p"},
        {Exleta, "Exleta", "Calibration line"},
        {Exlbeta, "Exlbeta", "Calibration scan"},
        {Exlneb, "Exlneb", "Object line"},
        {Exlbneb, "Exlbneb", "Object scan"},
        {Evr0, "Evr0", "Object RV"},
        {Ecorrv, "Ecorrv", "Heliocentric corr."},
    };
    int i = 0;
    for (Shown& s : shown) {
        s.edit = MakeEdit(s.name, this);
        s.edit->setReadOnly(true);
        ShowAsDisplay(s.edit);
        // Four values share a line, with captions on even grid rows and edits on the odd rows
        // beneath. For i = 5 the caption goes to row 2, column 1, and the edit to row 3, column 1.
        grid->addWidget(Caption(s.label, this), i / 4 * 2, i % 4);
        grid->addWidget(s.edit, i / 4 * 2 + 1, i % 4);
        ++i;
    }
    AddLabelledRow("Scanning parameters", scanning);
    ButtonPar = MakeButton("ButtonPar", "Modify these parameters", this);
    AddWidgetRow(MakeRow(this, {ButtonPar}));
    connect(ButtonPar, &QPushButton::clicked, this, [this] {
        ShowRegisteredDialog("TPar");
        // The edits hold plain texts with no link to the parameter set, so they are filled again
        // once the call returns.
        FillScanningEdits();
    });

    Ex1 = MakeEdit("Ex1", this);
    Ey1 = MakeEdit("Ey1", this);
    Ex2 = MakeEdit("Ex2", this);
    Ey2 = MakeEdit("Ey2", this);
    BindEdit(Ex1, Fields.editX1);
    BindEdit(Ey1, Fields.editY1);
    BindEdit(Ex2, Fields.editX2);
    BindEdit(Ey2, Fields.editY2);
    BoxEdits = MakeRow(this, {Caption("X1", this), Ex1, Caption("Y1", this), Ey1, Caption("X2", this), Ex2,
                          Caption("Y2", this), Ey2});
    AddLabelledRow("2D including mask", BoxEdits);
    CheckBoxMask = AddMaskBox();
    CheckBoxMask->setText("More complex execution mask");
    // The simple box and the complex mask are alternatives, so ticking one hides the coordinates
    // of the other. The edits are hidden, not cleared, and their values are back when the box is
    // unticked.
    connect(CheckBoxMask, &QCheckBox::toggled, this, [this](bool on) { BoxEdits->setVisible(!on); });

    Exc = MakeEdit("Exc", this);
    Eyc = MakeEdit("Eyc", this);
    BindEdit(Exc, Fields.editXc);
    BindEdit(Eyc, Fields.editYc);
    AddLabelledRow("Approximated center of rings", MakeRow(this, {Exc, Eyc, Caption("(+/- 20 pixels)", this)}));
    Eellipticity = MakeEdit("Eellipticity", this);
    BindEdit(Eellipticity, Fields.editEllipt);
    CheckBoxEllipticity = new QCheckBox("X/Y forced to 1 (CCD)", this);
    CheckBoxEllipticity->setObjectName("CheckBoxEllipticity");
    AddLabelledRow("Pixel ratio X /Y", MakeRow(this, {Eellipticity, CheckBoxEllipticity}));
    // A click changes the parameter set at once; a showing only sets the box.
    connect(CheckBoxEllipticity, &QCheckBox::clicked, this, [this](bool on) {
        // SetCcdRatio changes shared parameters, not a field of this dialog, so closing the dialog
        // without executing does not undo it.
        SetCcdRatio(on);
        ShowCcdChoice();
    });
    auto* centre = new QButtonGroup(this);
    RadioButtonCompute = MakeRadio("RadioButtonCompute", "Compute and check coherence", centre, this);
    LabelCheck1 = MakeLabel("LabelCheck1", "", this);
    RadioButtonEnforce = MakeRadio("RadioButtonEnforce", "Enforce the given values", centre, this);
    LabelCheck2 = MakeLabel("LabelCheck2", "", this);
    AddWidgetRow(MakeRow(this, {RadioButtonCompute, LabelCheck1}));
    AddWidgetRow(MakeRow(this, {RadioButtonEnforce, LabelCheck2}));
    // One connection covers both buttons. They are exclusive, so choosing to enforce the values
    // switches this one off and stores false.
    connect(RadioButtonCompute, &QRadioButton::toggled, this, [this](bool on) { Fields.compute = on; });

    Eminangle = MakeEdit("Eminangle", this);
    Emaxangle = MakeEdit("Emaxangle", this);
    Eminradius = MakeEdit("Eminradius", this);
    Emaxradius = MakeEdit("Emaxradius", this);
    BindEdit(Eminangle, Fields.editMinAngle);
    BindEdit(Emaxangle, Fields.editMaxAngle);
    BindEdit(Eminradius, Fields.editMinRadius);
    BindEdit(Emaxradius, Fields.editMaxRadius);
    AddLabelledRow("Selective sector",
                   MakeRow(this, {Caption("angle min", this), Eminangle, Caption("angle max", this), Emaxangle,
                              Caption("R min", this), Eminradius, Caption("R max", this), Emaxradius}));

    auto* measure = new QButtonGroup(this);
    RadioButtonSlope = MakeRadio("RadioButtonSlope", "Slope (recommended)", measure, this);
    // The spin box comes back through UpDownSlope and the edit as the return value. The row and
    // the visibility switch use the spin box, while the binding to Fields uses the edit. The slope
    // goes up in steps of 1 channel, the fixed level below in steps of 5 from 0 to 100.
    EditSlope = MakeUpDownEdit("EditSlope", "UpDownSlope", 0, kMaxUpDownChannels, 1, UpDownSlope, this);
    BindEdit(EditSlope, Fields.editSlope);
    LabelSlope = MakeLabel("LabelSlope", "Nb of chnls", this);
    RadioButtonSeuil = MakeRadio("RadioButtonSeuil", "Fixed levels", measure, this);
    EditMono = MakeUpDownEdit("EditMono", "UpDownMono", 0, 100, 5, UpDownMono, this);
    BindEdit(EditMono, Fields.editMono);
    LabelMono = MakeLabel("LabelMono", "Mono. % ch", this);
    AddLabelledRow("Profiles measurement", MakeRow(this, {RadioButtonSlope, UpDownSlope, LabelSlope,
                                                          RadioButtonSeuil, UpDownMono, LabelMono}));
    connect(RadioButtonSeuil, &QRadioButton::toggled, this, [this](bool on) {
        Fields.fixedLevels = on;
        ShowMeasurementChoice();
    });

    // ExecutePhase receives this callback and can put its question about files to the user without
    // knowing the dialog's widgets.
    askReselect = [this](const std::array<std::string, 4>& lines) { return AskFilesExist(this, lines); };
}

// Texts and edits are paired by position alone. The order of this array must follow the order in
// which PhaseScanningTexts returns its eight texts, or values appear under the wrong captions
// without an error.
void TFctPhase::FillScanningEdits() {
    const std::array<std::string, 8> texts = PhaseScanningTexts(CurrentParameters());
    QLineEdit* edits[] = {Ep, Exlp, Exleta, Exlbeta, Exlneb, Exlbneb, Evr0, Ecorrv};
    for (std::size_t i = 0; i < texts.size(); ++i) edits[i]->setText(Q(texts[i]));
}

// Swaps the input of one measuring method for that of the other. It reads Fields.fixedLevels,
// which must be set first.
void TFctPhase::ShowMeasurementChoice() {
    const bool fixed = Fields.fixedLevels;
    // The casts give the list a single element type. A braced list of a spin box pointer and a
    // label pointer would not compile in this loop.
    for (QWidget* w : {static_cast<QWidget*>(UpDownSlope), static_cast<QWidget*>(LabelSlope)}) w->setVisible(!fixed);
    for (QWidget* w : {static_cast<QWidget*>(UpDownMono), static_cast<QWidget*>(LabelMono)}) w->setVisible(fixed);
}

// The same caption goes beside both centre choices, since it depends on the pixel ratio box and
// not on which choice is active.
void TFctPhase::ShowCcdChoice() {
    const char* caption = PhaseCheckCaption(CheckBoxEllipticity->isChecked());
    LabelCheck1->setText(caption);
    LabelCheck2->setText(caption);
}

void TFctPhase::LoadDefaults() {
    const ParameterSet set = CurrentParameters();
    CheckBoxMask->setChecked(false);
    // Unticking a box that is already clear sends no signal, so the coordinates are made visible
    // explicitly.
    BoxEdits->setVisible(true);
    Fields = PhaseDefaultFields(set);
    ShowBoundFields();
    FillScanningEdits();
    // The box follows the parameter set, where a nonzero mode_e means the ratio is forced. Setting
    // it from code does not send clicked, so the captions need the call that follows.
    CheckBoxEllipticity->setChecked(set.mode_e != 0);
    ShowCcdChoice();
    (Fields.compute ? RadioButtonCompute : RadioButtonEnforce)->setChecked(true);
    LabelMid->setText(Q(MidLabelText(set)));
    LabelEta->setText(Q(CalibrationLabelText(set)));
    // The mask object is shared, so settings left from an earlier use would otherwise carry over
    // into this phase computation.
    SharedExecMask().ResetMaskSettings();
    RadioButtonSlope->setChecked(true);
    // On a first showing the fixed-level button was not on, so choosing the slope sends no signal
    // from it. The field is therefore set by hand before the inputs are switched.
    Fields.fixedLevels = false;
    ShowMeasurementChoice();
}

// The steps depend on their order. ExecutePhase checks the fields first, so no mask is asked for
// when they are refused. Values is then replaced as a whole, which is why its mask keys are added
// afterwards. The mask is a reference to the shared object, so the user's answers are in its
// settings when the keys are made.
std::variant<DialogRefusal, std::string> TFctPhase::ExecuteModel() {
    TExecMask& mask = SharedExecMask();
    const DialogOutcome<PhaseValues> outcome = ExecutePhase(Fields, mask.Settings, askReselect);
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) return *refusal;
    Values = std::get<PhaseValues>(outcome);
    // The question is asked for the complex mask alone, and cancelling it ends the execution
    // without a message. With the box clear, the keys come from the settings as they stand after
    // ExecutePhase.
    if (CheckBoxMask->isChecked() && !AskMaskSetting(mask)) return SilentRefusal();
    Values.maskKeys = PhaseMaskKeys(mask.Settings, Values.set);
    return BuildPhaseMacro(Values);
}

// A smaller dialog with two file rows and no numeric fields. The input name has no check attached,
// while the output name is tested by CheckOldPhaseOutput.
TFctPhaseOld::TFctPhaseOld(QWidget* parent)
    : TFunctionDialog("H02 QNw translate phase", "Translating phase to old QUIRN-DOS", "H02", 8, 2,
                      parent) {
    setObjectName("TFctPhaseOld");
    Efi = AddFileRow("Input 2D file (parabolic phase)", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData2D);
    Efo = AddFileRow("Output 2D file (old QUIRN phase)", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData2D, CheckOldPhaseOutput);
    ButtonFileIn->setText("Choose  f&ile");
    ButtonFileOut->setText("Ch&oose  file");
    ButtonFileIn->setObjectName("ButtonFileIn");
    ButtonFileOut->setObjectName("ButtonFileOut");
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
}

void TFctPhaseOld::LoadDefaults() {
    // The default names depend on the working directory at the time of loading, so a reused dialog
    // follows a change of directory.
    Fields = OldPhaseDefaultFields(CurrentParameters().workingDirectory);
    ShowBoundFields();
}

std::variant<DialogRefusal, std::string> TFctPhaseOld::ExecuteModel() {
    // No question to the user stands between the check and the statement, so the outcome goes
    // straight to Compose with Values and the builder. TFctPhase spells these steps out because
    // its mask has to be settled in the middle.
    return Compose(ExecuteOldPhase(Fields), Values, BuildOldPhaseMacro);
}

}  // namespace qnw
