/*
 * Runs the dialog for spectral and spatial convolution and deconvolution, including a trial
 * computation on a profile. State holds the choices: the radio buttons and file choosers write to
 * it, and the captions, visible groups and statement are derived from it. A change in the kernel
 * controls calls back into UpdateDeconvolutionDialog, which rewrites the captions, refreshes the
 * kernel and places it beside the fields. Execute and the trial both refresh first, check State
 * and save a user matrix if one is in use; the first then returns a statement, the second fills
 * the tester's Setup and shows it.
 */
#include "cubeops/ui/convolution_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/parameter_set.h"
#include "cubeops/ui/kernel_controls.h"
#include "cubeops/ui/profile_tester_dialog.h"

namespace qnw {
namespace {

constexpr std::size_t kShownRoom = 36;
constexpr std::size_t kReferenceRoom = 40;

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The tester is created along with the dialog and reused for later trials. ShowTester is a
// callable held by the dialog, by default a modal exec, so the way the tester is shown can be
// replaced without touching TestComputation.
TFctDeconvolution::TFctDeconvolution(QWidget* parent)
    : TFunctionDialog("B18 QNw spectral convolution/deconvolution", "3D spectral (de)convolution",
                      "B18", 2, 18, parent),
      TestProfile(std::make_unique<TTestProfile>(this)),
      ShowTester([](TTestProfile& t) { t.exec(); }) {
    setObjectName("TFctDeconvolution");
    // The title label made by the base class is taken over under a second name, so ShowCaptions
    // can change the title.
    LabelConv2 = LabelTitle;
    LabelConv2->setObjectName("LabelConv2");

    auto* body = new QWidget(this);
    body_ = body;
    auto* columns = new QHBoxLayout(body);
    columns_ = columns;
    // The callback reaches labels and groups created further down, so it must not run before this
    // constructor has built them.
    Kernel = new KernelControls(State.kernel, body, [this] { UpdateDeconvolutionDialog(); });
    Kernel->FilterArea->setFlat(true);
    columns->addWidget(Kernel->GridArea);

    auto* right = new QVBoxLayout;
    right->addLayout(MakeFileRows(body, Label4, Button4, Efi, Label5, Button5, Efo));

    // The profile source, along the channels only.
    auto* source = new QHBoxLayout;
    LabelRadio = new QLabel(body);
    // Source and operation have a button group each, so choosing one of a pair does not uncheck a
    // button of the other pair.
    auto* sources = new QButtonGroup(this);
    RadioButtonMatrix = MakeRadio("RadioButtonMatrix", "Uniform matrix", sources, body);
    RadioButtonFile = MakeRadio("RadioButtonFile", "3D apparatus fct reference file", sources, body);
    RadioButtonFile->setChecked(true);
    source->addWidget(LabelRadio);
    source->addWidget(RadioButtonMatrix);
    source->addWidget(RadioButtonFile);
    source->addStretch();
    right->addLayout(source);

    GroupBoxFilter = new QGroupBox(" Deconvolution filter ", body);
    auto* filter = new QVBoxLayout(GroupBoxFilter);
    filter->addWidget(Kernel->FilterArea);
    LabelConv1 = new QLabel(GroupBoxFilter);
    LabelConv1->setWordWrap(true);
    LabelnotLimited = new QLabel("Square, Gauss and Lorentz are not limited to 17 channels:", GroupBoxFilter);
    Label6 = new QLabel("the grid shows their middle only.", GroupBoxFilter);
    filter->addWidget(LabelConv1);
    filter->addWidget(LabelnotLimited);
    filter->addWidget(Label6);
    right->addWidget(GroupBoxFilter);

    GroupBoxFile = new QGroupBox(" Deconvolution file ", body);
    auto* reference = new QGridLayout(GroupBoxFile);
    Label10 = new QLabel("Reference profile 3D file", GroupBoxFile);
    Button1 = new QPushButton("Choose  &file", GroupBoxFile);
    Efr = new QLineEdit(GroupBoxFile);
    Efr->setReadOnly(true);
    Efr->setMinimumWidth(260);
    LabelFile = new QLabel("Each pixel's spectrum in this cube is that pixel's instrumental profile,",
                           GroupBoxFile);
    Label7 = new QLabel("centred on its maximum unless told otherwise.", GroupBoxFile);
    CheckBoxNoCenter = new QCheckBox("Don't center the reference profile (unusual)", GroupBoxFile);
    reference->addWidget(Label10, 0, 0);
    reference->addWidget(Button1, 0, 1);
    reference->addWidget(Efr, 0, 2);
    reference->addWidget(LabelFile, 1, 0, 1, 3);
    reference->addWidget(Label7, 2, 0, 1, 3);
    reference->addWidget(CheckBoxNoCenter, 3, 0, 1, 3);
    right->addWidget(GroupBoxFile);

    GroupBox1 = new QGroupBox(" Convolution or deconvolution ? ", body);
    auto* operation = new QHBoxLayout(GroupBox1);
    auto* operations = new QButtonGroup(this);
    RadioButtonDeconv = MakeRadio("RadioButtonDeconv", "Deconvolution", operations, GroupBox1);
    RadioButtonConv = MakeRadio("RadioButtonConv", "Convolution", operations, GroupBox1);
    RadioButtonDeconv->setChecked(true);
    operation->addWidget(RadioButtonDeconv);
    operation->addWidget(RadioButtonConv);
    right->addWidget(GroupBox1);

    right->addWidget(Kernel->Edition);
    right->addWidget(Kernel->Actions);
    CheckBoxMask = new QCheckBox("Use an execution mask", body);
    right->addWidget(CheckBoxMask);
    BitBtn1 = new QPushButton("&Test computation", body);
    right->addWidget(BitBtn1);
    right->addStretch();
    columns->addLayout(right);

    AddWidgetRow(body);  // in the scrolled area of the fields, before the dialog's buttons

    const std::pair<QObject*, const char*> names[] = {
        {LabelConv1, "LabelConv1"}, {LabelnotLimited, "LabelnotLimited"}, {Label6, "Label6"},
        {LabelRadio, "LabelRadio"}, {Label10, "Label10"},
        {LabelFile, "LabelFile"}, {Label7, "Label7"}, {GroupBoxFilter, "GroupBoxFilter"},
        {GroupBoxFile, "GroupBoxFile"}, {GroupBox1, "GroupBox1"}, {Button1, "Button1"},
        {BitBtn1, "BitBtn1"}, {Efr, "Efr"}, {CheckBoxNoCenter, "CheckBoxNoCenter"},
        {CheckBoxMask, "CheckBoxMask"}};
    for (const auto& [object, name] : names) object->setObjectName(name);

    // These four connections use clicked, which setChecked does not emit: LoadDefaults can set the
    // buttons from State without the handlers writing back to it.
    connect(RadioButtonMatrix, &QRadioButton::clicked, this, [this] {
        State.referenceFromFile = false;
        ShowDeconvolutionMatrixControls();
    });
    connect(RadioButtonFile, &QRadioButton::clicked, this, [this] {
        State.referenceFromFile = true;
        ShowDeconvolutionMatrixControls();
    });
    connect(RadioButtonDeconv, &QRadioButton::clicked, this, [this] {
        State.deconvolution = true;
        ShowCaptions();
    });
    connect(RadioButtonConv, &QRadioButton::clicked, this, [this] {
        State.deconvolution = false;
        ShowCaptions();
    });
    // Unlike clicked, toggled also follows setChecked, but just when the box really changes.
    connect(CheckBoxNoCenter, &QCheckBox::toggled, this, [this](bool on) { State.noCenter = on; });
    // The title is worked out at the click, as the mode may have changed since construction.
    connect(Kernel->ButtonSave, &QPushButton::clicked, this,
            [this] { Kernel->SaveMatrix(ConvolutionUserFileTitle(State.Mode())); });
    connect(Button4, &QPushButton::clicked, this, &TFctDeconvolution::ChooseInput);
    connect(Button5, &QPushButton::clicked, this, &TFctDeconvolution::ChooseOutput);
    connect(Button1, &QPushButton::clicked, this, &TFctDeconvolution::ChooseReference);
    connect(BitBtn1, &QPushButton::clicked, this, &TFctDeconvolution::TestComputation);
    // The help page depends on the mode, 18 for spectral and 19 for spatial, so the connections
    // already on the button are dropped. This has to come before the connect below, which it would
    // otherwise remove too.
    disconnect(ButtonHelp, &QPushButton::clicked, nullptr, nullptr);
    connect(ButtonHelp, &QPushButton::clicked, this,
            [this] { OpenHelpPage(2, State.Mode() == kConvolutionSpectral ? 18 : 19); });

    // The tester asks for its filter through this function; the refresh comes first so that the
    // filter is taken from the kernel state after the controls have been processed.
    TestProfile->CurrentFilter = [this] {
        UpdateDeconvolutionDialog();
        return FilterOfDialog(State.kernel);
    };
    // The mode comes first, because the captions and labels set by the next calls depend on it.
    SetMode(kConvolutionSpectral);
    ResetDeconvolutionDialog();
    UpdateDeconvolutionDialog();
}

// Defined here, where TTestProfile is a complete type. The tester also has this dialog as its Qt
// parent; as a member it is destroyed before the base class deletes its children, and it leaves
// the parent's list by then, so it is not deleted twice.
TFctDeconvolution::~TFctDeconvolution() = default;

// One dialog serves both menu entries. Mode, state and captions are settled before the base class
// shows it, so the user does not see those of the previous entry.
void TFctDeconvolution::ShowForMenu(int mode) {
    SetMode(mode);
    ResetDeconvolutionDialog();
    UpdateDeconvolutionDialog();
    TFunctionDialog::ShowForMenu(mode);
}

void TFctDeconvolution::ResetDeconvolutionDialog() {
    ResetConvolutionState(State);
    // State has just been reset, so the kernel controls must be made to show it again.
    Kernel->Show();
    Efi->clear();
    Efo->clear();
    Efr->clear();
    CheckBoxMask->setChecked(false);
}

// Clears the file names, the mask and the centring choice, but keeps the source and operation held
// in State and sets the radio buttons to match them.
void TFctDeconvolution::LoadDefaults() {
    State.kernel.inputName.clear();
    State.kernel.outputName.clear();
    State.referenceName.clear();
    Efi->clear();
    Efo->clear();
    Efr->clear();
    CheckBoxMask->setChecked(false);
    CheckBoxNoCenter->setChecked(false);
    // Needed besides setChecked: when the box is already unchecked no toggled signal comes, and
    // State would not be written.
    State.noCenter = false;
    const bool spectral = State.Mode() == kConvolutionSpectral;
    const ConvolutionCaptions c = CaptionsOf(State);
    LabelQnwT1->setText(Q(c.code));
    setWindowTitle(Q(c.caption));
    // A title that names neither operation; the next ShowCaptions replaces it with the one for the
    // operation chosen.
    LabelConv2->setText(spectral ? "3D spectral (de)convolution" : "2D or 3D spatial (de)convolution");
    RadioButtonFile->setChecked(State.referenceFromFile);
    RadioButtonMatrix->setChecked(!State.referenceFromFile);
    RadioButtonDeconv->setChecked(State.deconvolution);
    RadioButtonConv->setChecked(!State.deconvolution);
    ShowDeconvolutionMatrixControls();
    // The trial starts at the middle pixel of the current image. The division drops the half: 512
    // gives 256 and 511 gives 255.
    const ParameterSet set = CurrentParameters();
    TestProfile->EditX->setText(QString::number(set.lx / 2));
    TestProfile->EditY->setText(QString::number(set.ly / 2));
    // The tester has its own copies of the names; they are cleared together with those of State so
    // that no earlier file stays behind.
    TestProfile->Setup.inputName.clear();
    TestProfile->Setup.referenceName.clear();
}

void TFctDeconvolution::ShowDeconvolutionMatrixControls() {
    // Over the image plane the profile is always the uniform matrix.
    const bool spectral = State.Mode() == kConvolutionSpectral;
    LabelRadio->setVisible(spectral);
    RadioButtonMatrix->setVisible(spectral);
    RadioButtonFile->setVisible(spectral);
    // The filter, its grid and its actions show exactly when the reference file group does not.
    const bool reference = State.UsesReference();
    GroupBoxFilter->setVisible(!reference);
    Kernel->GridArea->setVisible(!reference);
    Kernel->Actions->setVisible(!reference);
    GroupBoxFile->setVisible(reference);
}

// Texts alone are changed here, so the operation buttons can call it without refreshing the
// kernel.
void TFctDeconvolution::ShowCaptions() {
    const ConvolutionCaptions c = CaptionsOf(State);
    LabelConv2->setText(Q(c.title));
    Label4->setText(Q(c.inputLabel));
    Label5->setText(Q(c.outputLabel));
    LabelRadio->setText(Q(c.sourceLabel));
    GroupBoxFile->setTitle(Q(c.fileBox));
    Kernel->RadioButtonUser->setText(Q(c.userRadio));
    Kernel->RadioButton5pix->setText(Q(c.predefinedRadio));
    LabelConv1->setText(Q(c.userNote));
}

void TFctDeconvolution::UpdateDeconvolutionDialog() {
    ShowCaptions();
    Kernel->Refresh();
    PlaceKernelBesideFields(columns_, body_, this);  // once the grid has its cells
    update();
}

void TFctDeconvolution::ChooseInput() {
    const bool spectral = State.Mode() == kConvolutionSpectral;
    // State gets the name and the edit displays it. The tester's copy is updated just when the
    // chooser reports success, so otherwise it keeps its earlier name.
    if (ChooseDataFile(this, spectral ? SharedFileDialog::OpenDialogData3D : SharedFileDialog::OpenDialogData2D3D,
                       State.kernel.inputName, Efi, kShownRoom))
        TestProfile->Setup.inputName = State.kernel.inputName;
}

// There is no copy for the tester, whose Setup is given no output name. The extra argument has the
// chosen name checked as a smoothing output.
void TFctDeconvolution::ChooseOutput() {
    const bool spectral = State.Mode() == kConvolutionSpectral;
    ChooseDataFile(this, spectral ? SharedFileDialog::SaveDialogData3D : SharedFileDialog::SaveDialogData2D3D,
                   State.kernel.outputName, Efo, kShownRoom, CheckSmoothingOutput);
}

void TFctDeconvolution::ChooseReference() {
    const bool spectral = State.Mode() == kConvolutionSpectral;
    if (ChooseDataFile(this, spectral ? SharedFileDialog::OpenDialogData3D : SharedFileDialog::OpenDialogData2D3D,
                       State.referenceName, Efr, kReferenceRoom))
        TestProfile->Setup.referenceName = State.referenceName;
}

// The checks run from the file names to the mask question, and the first refusal ends them. The
// user matrix is thus saved once the names are accepted, and the mask is asked for when nothing
// else stands in the way.
std::variant<DialogRefusal, std::string> TFctDeconvolution::ExecuteModel() {
    UpdateDeconvolutionDialog();  // its error boxes do not stop the statement
    if (const MaybeRefusal refusal = CheckConvolutionFiles(State)) return *refusal;
    // With a reference file the kernel plays no part, and the other filter kinds have no user
    // matrix to save.
    if (!State.UsesReference() && State.kernel.filterKind == kFilterUser) {
        if (const MaybeRefusal refusal = Kernel->SaveAtExecute(ConvolutionUserFileTitle(State.Mode())))
            return *refusal;
    }
    const DialogOutcome<ConvolutionValues> outcome = ExecuteConvolution(State);
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) return *refusal;
    // The whole of Values is replaced here, so the mask keys have to be filled in afterwards.
    Values = std::get<ConvolutionValues>(outcome);
    const std::optional<std::string> maskKeys = AskMaskKeys(CheckBoxMask->isChecked());
    // No keys at all, as opposed to an empty string, means that the mask question was not
    // answered; Execute stops without a message.
    if (!maskKeys) return SilentRefusal();
    Values.maskKeys = *maskKeys;
    return BuildDeconvolutionMacro(Values);
}

// Follows the order of ExecuteModel, but shows the refusals itself, as it has no caller to return
// them to. Output and mask play no part in the setup.
void TFctDeconvolution::TestComputation() {
    UpdateDeconvolutionDialog();
    if (const MaybeRefusal refusal = CheckTestComputation(State)) {
        ShowGeneralError(refusal->line1, refusal->line2, refusal->line3);
        return;
    }
    if (!State.UsesReference() && State.kernel.filterKind == kFilterUser) {
        if (const MaybeRefusal refusal = Kernel->SaveAtExecute(ConvolutionUserFileTitle(State.Mode()))) {
            ShowGeneralError(refusal->line1, refusal->line2, refusal->line3);
            return;
        }
    }
    // A reference to the tester's own Setup, filled afresh from State before each trial so that
    // both agree on files, source and operation.
    ProfileTestSetup& setup = TestProfile->Setup;
    // The sign carries the operation: -1 for deconvolution, 1 for convolution.
    setup.sign = State.deconvolution ? -1 : 1;
    setup.fromFile = State.UsesReference();
    setup.inputName = State.kernel.inputName;
    setup.referenceName = State.referenceName;
    // Set before the tester is shown, since a modal exec does not return until it is closed.
    TestProfile->CalledFromDialog = true;
    ShowTester(*TestProfile);
}

}  // namespace qnw
