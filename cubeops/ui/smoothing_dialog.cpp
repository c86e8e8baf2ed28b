/*
 * Runs one form for two kinds of smoothing, with State.mode deciding the texts, the file types,
 * the help page and the layout. KernelControls owns the work on the kernel and shares State with
 * the dialog; it reports changes through a callback to UpdateSmoothingDialog. An opening sets the
 * mode, resets State and the widgets, refreshes, and only then shows the form. At execution the
 * files are checked, a user kernel is saved, the model computes its values, and the mask keys are
 * added last before the statement is built.
 */
#include "cubeops/ui/smoothing_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/help_pages.h"
#include "cubeops/ui/kernel_controls.h"

namespace qnw {
namespace {

constexpr std::size_t kShownRoom = 36;

}  // namespace

TFctSmoothing::TFctSmoothing(QWidget* parent)
    : TFunctionDialog("B09 QNw spatial smoothing", "2D or 3D spatial smoothing", "B09", 2, 9,
                      parent) {
    setObjectName("TFctSmoothing");
    // The base dialog's title label under a second name, so that UpdateSmoothingDialog can change
    // the title with the mode.
    Label2 = LabelTitle;
    Label2->setObjectName("Label2");

    auto* body = new QWidget(this);
    body_ = body;
    auto* columns = new QHBoxLayout(body);
    columns_ = columns;
    // The callback ends in UpdateSmoothingDialog, which uses columns_, body_, Label4 and Label5.
    // The first two are set above, but the labels come from MakeFileRows further down, so the
    // callback must not run before that.
    Kernel = new KernelControls(State, body, [this] { UpdateSmoothingDialog(); });
    // From here on the members are second names for widgets that Kernel made: both pointers lead
    // to the same object, and a change through one is seen through the other.
    StringGrid1 = Kernel->StringGrid1;
    Panel1 = Kernel->Panel1;
    Panel2 = Kernel->Panel2;
    Panel3 = Kernel->Panel3;
    Panel4 = Kernel->Panel4;
    Edition = Kernel->Edition;
    RadioButtonSquare = Kernel->RadioButtonSquare;
    RadioButtonGauss = Kernel->RadioButtonGauss;
    RadioButtonLorentz = Kernel->RadioButtonLorentz;
    RadioButton5pix = Kernel->RadioButton5pix;
    RadioButtonUser = Kernel->RadioButtonUser;
    ComboBoxSquare = Kernel->ComboBoxSquare;
    ComboBoxOther = Kernel->ComboBoxOther;
    Esigma = Kernel->Esigma;
    Ewidth = Kernel->Ewidth;
    ButtonUpdate = Kernel->ButtonUpdate;
    ButtonPrint = Kernel->ButtonPrint;
    ButtonSave = Kernel->ButtonSave;
    ButtonLoad = Kernel->ButtonLoad;
    RadioButton5pix->setText("Smoothing 5 pix");
    RadioButtonUser->setText("User smoothing");
    Kernel->FilterArea->setFlat(true);
    columns->addWidget(Kernel->GridArea);

    // Files, filters and the grid's actions.
    auto* right = new QVBoxLayout;
    right->addLayout(MakeFileRows(body, Label4, Button4, Efi, Label5, Button5, Efo));
    right->addWidget(Kernel->FilterArea);

    LabelB18 = new QLabel(
        "To smooth gaussian or lorentzian larger than 17 channels, use function B18 (FFT convolution)",
        body);
    LabelB18->setWordWrap(true);
    LabelB18->setStyleSheet("color: white; background-color: red;");
    right->addWidget(LabelB18);
    right->addWidget(Edition);
    for (const char* note : {"Every filter but the square is limited to 17 pixels.",
                             "User smoothing starts from the kernel shown; its cells can then be "
                             "edited, saved and loaded.",
                             "At Execute the user values are written to a text file, which the "
                             "statement names."})
        right->addWidget(new QLabel(note, body));
    right->addWidget(Kernel->Actions);
    CheckBoxMask = new QCheckBox("Use an execution mask", body);
    right->addWidget(CheckBoxMask);
    right->addStretch();
    columns->addLayout(right);

    // Before the dialog's own buttons, in the scrolled area of the fields.
    AddWidgetRow(body);

    const std::pair<QObject*, const char*> names[] = {
        {LabelB18, "LabelB18"}, {CheckBoxMask, "CheckBoxMask"}};
    for (const auto& [object, name] : names) object->setObjectName(name);

    connect(ButtonSave, &QPushButton::clicked, this, &TFctSmoothing::SaveSmoothingMatrix);
    connect(Button4, &QPushButton::clicked, this, &TFctSmoothing::ChooseInput);
    connect(Button5, &QPushButton::clicked, this, &TFctSmoothing::ChooseOutput);
    // The page follows the mode, not the page fixed at construction.
    disconnect(ButtonHelp, &QPushButton::clicked, nullptr, nullptr);
    // The mode is read at the click, not when the connection is made, so one connection serves
    // both openings: page 8 for spectral, 9 otherwise.
    connect(ButtonHelp, &QPushButton::clicked, this,
            [this] { OpenHelpPage(2, State.mode == kSmoothingSpectral ? 8 : 9); });

    ResetSmoothingDialog();
    UpdateSmoothingDialog();
}

TFctSmoothing::~TFctSmoothing() = default;

// The mode goes in first because the refresh and LoadDefaults both choose their texts from it. The
// base call comes last, since it shows the dialog modally and the form must be ready by then.
void TFctSmoothing::ShowForMenu(int mode) {
    SetMode(mode);
    ResetSmoothingDialog();
    UpdateSmoothingDialog();
    TFunctionDialog::ShowForMenu(mode);
}

// State is reset before Kernel->Show(), so that the kernel controls display the new state and not
// the previous one.
void TFctSmoothing::ResetSmoothingDialog() {
    ResetSmoothingState(State);
    Kernel->Show();
    Efi->clear();
    Efo->clear();
    CheckBoxMask->setChecked(false);
}

// Clears the names and the mask but leaves the kernel alone; that belongs to ResetSmoothingDialog.
// The window title, the function code and the B18 hint follow the mode here only, so a change of
// mode needs this method as well as UpdateSmoothingDialog.
void TFctSmoothing::LoadDefaults() {
    State.inputName.clear();
    State.outputName.clear();
    Efi->clear();
    Efo->clear();
    CheckBoxMask->setChecked(false);
    const bool spectral = State.mode == kSmoothingSpectral;
    LabelQnwT1->setText(spectral ? "B08" : "B09");
    setWindowTitle(spectral ? "B08 QNw spectral smoothing" : "B09 QNw spatial smoothing");
    LabelB18->setVisible(spectral);
}

// Called at construction, at each opening, from the kernel controls and at Execute, so it has to
// be repeatable: it derives everything from State and leaves the file names and the mask box
// untouched.
void TFctSmoothing::UpdateSmoothingDialog() {
    const bool spectral = State.mode == kSmoothingSpectral;
    Label2->setText(spectral ? "3D spectral smoothing" : "2D or 3D spatial smoothing");
    Label4->setText(spectral ? "Input 3D file" : "Input 2D or 3D file");
    Label5->setText(spectral ? "Output 3D file" : "Output 2D or 3D file");
    Kernel->Refresh();
    // A spectral kernel is one row of cells: above the controls it leaves no empty half.
    if (spectral) columns_->setDirection(QBoxLayout::TopToBottom);
    else PlaceKernelBesideFields(columns_, body_, this);  // once the grid has its cells
    update();
}

void TFctSmoothing::ChooseInput() {
    const bool spectral = State.mode == kSmoothingSpectral;
    ChooseDataFile(this, spectral ? SharedFileDialog::OpenDialogData3D : SharedFileDialog::OpenDialogData2D3D,
                   State.inputName, Efi, kShownRoom);
}

// Unlike the input, the output name is also given a check, CheckSmoothingOutput. State keeps the
// name for the model, while the edit displays it.
void TFctSmoothing::ChooseOutput() {
    const bool spectral = State.mode == kSmoothingSpectral;
    ChooseDataFile(this, spectral ? SharedFileDialog::SaveDialogData3D : SharedFileDialog::SaveDialogData2D3D,
                   State.outputName, Efo, kShownRoom, CheckSmoothingOutput);
}

void TFctSmoothing::SaveSmoothingMatrix() { Kernel->SaveMatrix(nullptr); }

void TFctSmoothing::LoadSmoothingMatrix() { Kernel->LoadMatrix(); }

std::variant<DialogRefusal, std::string> TFctSmoothing::ExecuteModel() {
    UpdateSmoothingDialog();  // its error boxes do not stop the statement
    // The files are checked before the user kernel is saved, so a refusal over a file name returns
    // before SaveAtExecute is called.
    if (const MaybeRefusal refusal = CheckSmoothingFiles(State)) return *refusal;
    if (State.filterKind == kFilterUser) {
        if (const MaybeRefusal refusal = Kernel->SaveAtExecute(nullptr)) return *refusal;
    }
    const DialogOutcome<SmoothingValues> outcome = ExecuteSmoothing(State);
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) return *refusal;
    Values = std::get<SmoothingValues>(outcome);
    // Asked only once the model has accepted the input. Without keys the execution ends through
    // SilentRefusal and no statement is built, though Values already holds the new numbers.
    const std::optional<std::string> maskKeys = AskMaskKeys(CheckBoxMask->isChecked());
    if (!maskKeys) return SilentRefusal();
    Values.maskKeys = *maskKeys;
    return BuildSmoothingMacro(Values);
}

}  // namespace qnw
