/*
 * Collects the input for the wavelength maps and for the monochromatic, continuum, radial velocity
 * and width maps. Both dialogs renew Fields from the working directory in LoadDefaults, display
 * it, and let ExecuteModel turn it into a refusal or a macro text. In the second one, handlers
 * write a choice into Fields before ShowChoices shows or hides the settings that depend on it. Its
 * suffix and line type outlast the renewal, the first carried through Fields and the second
 * through its list.
 */
#include "fabryperot/ui/wavelength_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "common/parameter_set.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/ui/small_dialogs.h"

namespace qnw {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// ---- C02 ----

TFctLambda::TFctLambda(QWidget* parent)
    : TFunctionDialog("C02 QNw wavelength maps", "Computation of wavelength maps", "C02", 3, 2,
                      parent) {
    setObjectName("TFctLambda");
    Efi = AddFileRow("Input 3D file (interferograms)", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData3D);
    Efp = AddFileRow("Input 2D parabolic phase", Button1, Fields.phaseName,
                     SharedFileDialog::OpenDialogData2D);
    Efo = AddFileRow("Output 3D file (wavelength maps)", ButtonFileout, Fields.outputName,
                     SharedFileDialog::SaveDialogData3D, CheckLambdaOutput);
    Efi->setObjectName("Efi");
    Efp->setObjectName("Efp");
    Efo->setObjectName("Efo");
    ButtonFileIn->setObjectName("ButtonFileIn");
    Button1->setObjectName("Button1");
    ButtonFileout->setObjectName("ButtonFileout");
}

void TFctLambda::LoadDefaults() {
    Fields = LambdaDefaultFields(CurrentParameters().workingDirectory);
    // Has to precede the line for Efp, whose full path replaces whatever is written into that edit
    // here.
    ShowBoundFields();
    // The proposed phase is shown whole, so the user sees which directory it comes from.
    Efp->setText(Q(Fields.phaseName));
}

std::variant<DialogRefusal, std::string> TFctLambda::ExecuteModel() {
    return Compose(ExecuteLambda(Fields), Values, BuildLambdaMacro);
}

// ---- C03 ----

TFctMonoVR::TFctMonoVR(QWidget* parent)
    : TFunctionDialog("C03 QNw mono RV", "mono, cont, RV, widths", "C03", 3, 3, parent) {
    setObjectName("TFctMonoVR");
    Efi = AddFileRow("Input 3D file ", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData3D);
    Efi->setObjectName("Efi");
    ButtonFileIn->setObjectName("ButtonFileIn");
    // The references stand for the dialog's own pointer members, so filling edit and button
    // through an entry sets EMono, ButtonFileMono and the rest.
    struct Output {
        QLineEdit*& edit;
        QPushButton*& button;
        const char* editName;
        const char* buttonName;
        const char* label;
    };
    Output outputs[] = {
        {EMono, ButtonFileMono, "EMono", "ButtonFileMono", "Output 2D file : monochromatic"},
        {EContinuum, ButtonFileContinuum, "EContinuum", "ButtonFileContinuum", "Output 2D file : continuum"},
        {EVR, ButtonFileVR, "EVR", "ButtonFileVR", "Output 2D file : radial velocities"},
        {EWidth, ButtonWidth, "EWidth", "ButtonWidth", "Output 2D file : line widths"},
    };
    // Entry i of the table is bound to Fields.outputs[i]. ShowOutputNames relies on the same
    // order, so the two lists must change together.
    std::size_t i = 0;
    for (Output& o : outputs) {
        o.edit = AddFileRow(o.label, o.button, Fields.outputs[i++], SharedFileDialog::SaveDialogData2D,
                            CheckMonoRVOutput);
        // The names can be given only now, because AddFileRow is what creates the edit and the
        // button.
        o.edit->setObjectName(o.editName);
        o.button->setObjectName(o.buttonName);
    }

    EditSuffix = MakeEdit("EditSuffix", this);
    EditSuffix->setMaximumWidth(160);
    AddLabelledRow("Output suffix name", MakeRow(this, {EditSuffix, new QLabel("(1 to 16 characters)", this)}));
    // A typed suffix renames the four outputs at once.
    connect(EditSuffix, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Reached by typing only: textEdited stays silent on setText, so LoadDefaults can fill the
        // edit without triggering a renaming. The suffix must be stored first, as the names are
        // built from Fields.
        Fields.suffix = text.toStdString();
        SetMonoRVDefaultNames(Fields, CurrentParameters().workingDirectory);
        ShowOutputNames();
    });

    ComboBoxEmiss = new QComboBox(this);
    ComboBoxEmiss->setObjectName("ComboBoxEmiss");
    ComboBoxEmiss->addItems({"emission", "absorption"});
    // No line type is selected at first, so the user has to make the choice. The handler is
    // connected afterwards and does not see this; LoadDefaults copies the index into Fields.
    ComboBoxEmiss->setCurrentIndex(-1);
    AddLabelledRow("Type of line", ComboBoxEmiss);
    connect(ComboBoxEmiss, &QComboBox::currentIndexChanged, this,
            [this](int index) { Fields.emissionIndex = index; });

    auto* analysis = new QButtonGroup(this);
    RadioButtonSlope = MakeRadio("RadioButtonSlope", "Slope change (recommended)", analysis, this);
    // The call also sets UpDownSlope, which is why that pointer can be used only from the next
    // line on. The edit is what gets bound to Fields, while the UpDown widget is what goes into
    // the row and is shown or hidden; the two pairs further down work alike.
    EditSlope = MakeUpDownEdit("EditSlope", "UpDownSlope", 0, kMaxUpDownChannels, 1, UpDownSlope, this);
    UpDownSlope->setMaximumWidth(70);
    BindEdit(EditSlope, Fields.editSlope);
    LabelSlope = MakeLabel("LabelSlope", "Nb of successive chnls", this);
    RadioButtonSeuil = MakeRadio("RadioButtonSeuil", "Fixed levels", analysis, this);
    EditMono = MakeUpDownEdit("EditMono", "UpDownMono", 0, 100, 5, UpDownMono, this);
    UpDownMono->setMaximumWidth(70);
    BindEdit(EditMono, Fields.editMono);
    LabelMono = MakeLabel("LabelMono", "Monochr. % channels", this);
    AddLabelledRow("Profile analysis ", MakeRow(this, {RadioButtonSlope, UpDownSlope, LabelSlope}));
    AddLabelledRow("", MakeRow(this, {RadioButtonSeuil, UpDownMono, LabelMono}));
    // One connection serves both buttons: they exclude each other, so choosing the fixed levels
    // switches this one off and stores false.
    connect(RadioButtonSlope, &QRadioButton::toggled, this, [this](bool on) {
        Fields.slopeChange = on;
        ShowChoices();
    });

    auto* continuum = new QButtonGroup(this);
    RadioButtonCont1 = MakeRadio("RadioButtonCont1", "From intensity histogram", continuum, this);
    EditCont = MakeUpDownEdit("EditCont", "UpDownCont", 0, 100, 5, UpDownCont, this);
    UpDownCont->setMaximumWidth(70);
    BindEdit(EditCont, Fields.editCont);
    LabelCont = MakeLabel("LabelCont", "Continuum % channels", this);
    RadioButtonCont2 = MakeRadio("RadioButtonCont2", "Mean of the 3 lowest channels", continuum, this);
    RadioButtonCont3 = MakeRadio("RadioButtonCont3", "Value of the lowest channel", continuum, this);
    AddLabelledRow("Continuum computation ", MakeRow(this, {RadioButtonCont1, UpDownCont, LabelCont}));
    AddLabelledRow("", RadioButtonCont2);
    AddLabelledRow("", RadioButtonCont3);
    const std::pair<QRadioButton*, int> modes[] = {{RadioButtonCont1, kContinuumPercent},
                                                   {RadioButtonCont2, kContinuumLowestThree},
                                                   {RadioButtonCont3, kContinuumLowest}};
    for (const auto& [button, mode] : modes)
        connect(button, &QRadioButton::toggled, this, [this, mode](bool on) {
            // Only the button coming on decides; the one going off would otherwise write its own
            // mode as well.
            if (!on) return;
            Fields.modeCont = mode;
            ShowChoices();
        });

    // The question is handed to the model as a callback, so ExecuteMonoRV can ask it without
    // knowing about the dialog.
    askReselect = [this](const std::array<std::string, 4>& lines) { return AskFilesExist(this, lines); };
    // A new parameter set starts the maps of a new observation: the first line type
    // and the suffix of original maps.
    SetDialogReset(DialogResetMoment::kDefaultParameters, [this] {
        // Changing the index passes through the handler above into Fields. The suffix is set in
        // Fields alone; LoadDefaults later builds the output names from it and writes it into the
        // edit.
        ComboBoxEmiss->setCurrentIndex(0);
        Fields.suffix = kMonoRVNewSetSuffix;
    });
}

// Works from Fields and not from the buttons, so callers must store the choice first. Slope count
// and level percentage replace each other; the continuum percentage appears for the histogram
// method only.
void TFctMonoVR::ShowChoices() {
    const bool slope = Fields.slopeChange;
    UpDownSlope->setVisible(slope);
    LabelSlope->setVisible(slope);
    UpDownMono->setVisible(!slope);
    LabelMono->setVisible(!slope);
    const bool percent = Fields.modeCont == kContinuumPercent;
    UpDownCont->setVisible(percent);
    LabelCont->setVisible(percent);
}

void TFctMonoVR::ShowOutputNames() {
    // Holds four edits, so Fields.outputs must not have more entries than that.
    QLineEdit* edits[] = {EMono, EContinuum, EVR, EWidth};
    for (std::size_t i = 0; i < Fields.outputs.size(); ++i) edits[i]->setText(Q(ShownPath(Fields.outputs[i])));
}

// The old suffix is read while the new fields are being built, before the assignment overwrites
// it, so it survives although Fields is replaced as a whole.
void TFctMonoVR::LoadDefaults() {
    // The suffix is kept from one showing to the next; everything else starts afresh.
    Fields = MonoRVDefaultFields(CurrentParameters().workingDirectory, Fields.suffix);
    ShowBoundFields();
    EditSuffix->setText(Q(Fields.suffix));
    // The line type stays as last chosen (none at first).
    Fields.emissionIndex = ComboBoxEmiss->currentIndex();
    RadioButtonSlope->setChecked(true);
    RadioButtonCont2->setChecked(true);
    // Stored directly too: on a later showing these buttons may still be checked, in which case
    // setChecked sends no signal and the handlers leave the new Fields as built.
    Fields.slopeChange = true;
    Fields.modeCont = kContinuumLowestThree;
    // Needed for the same reason, as without a signal the visible settings would not be matched to
    // the values just stored.
    ShowChoices();
}

std::variant<DialogRefusal, std::string> TFctMonoVR::ExecuteModel() {
    return Compose(ExecuteMonoRV(Fields, askReselect), Values, BuildMonoRVMacro);
}

}  // namespace qnw
