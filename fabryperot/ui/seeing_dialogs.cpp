/*
 * Collects the input for measuring the seeing of a cube and for merging several QNS files. In both
 * dialogs the constructor ties edits and file rows to Fields, and ExecuteModel passes Fields to
 * the model, whose outcome becomes a refusal or a macro text. They differ in what a showing
 * resets: the measurement forgets only its file names, whereas the merge starts from a new set of
 * fields.
 */
#include "fabryperot/ui/seeing_dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>

#include "common/parameter_set.h"

namespace qnw {

namespace {

MaybeRefusal CheckQns(const std::string& name) { return CheckOutputExtension(name, "QNS"); }

}  // namespace

TFctSeeing::TFctSeeing(QWidget* parent)
    : TFunctionDialog("C06 QNw seeing analysis",
                      "Displacement & seeing analysis channel/channel  (CCD)", "C06", 3, 6, parent) {
    setObjectName("TFctSeeing");
    Efi = AddFileRow("Input original not dephased 3D file", ButtonFileIn, Fields.inputName,
                     SharedFileDialog::OpenDialogData3D);
    Efs = AddFileRow("Output QNS ASCII seeing parameters file", ButtonFileOut, Fields.qnsName,
                     SharedFileDialog::SaveDialogSeeing, CheckQns);
    Efb = AddFileRow("Output control BMP file names", Button1, Fields.bitmapName,
                     SharedFileDialog::SaveDialogBmp, [](const std::string& name) -> MaybeRefusal {
                         // Only the first line of a refusal is reworded; an empty result means the
                         // name is accepted and passes through unchanged.
                         MaybeRefusal r = CheckOutputExtension(name, "BMP");
                         if (r) r->line1 = "The graphic output file must have .BMP extension";
                         return r;
                     });
    Efi->setObjectName("Efi");
    Efs->setObjectName("Efs");
    Efb->setObjectName("Efb");
    ButtonFileIn->setObjectName("ButtonFileIn");
    ButtonFileOut->setObjectName("ButtonFileOut");
    Button1->setObjectName("Button1");
    AddHint("Coordinates of the star in the first channel");
    EditX = AddEditRow("X", Fields.editX, "EditX");
    EditY = AddEditRow("Y", Fields.editY, "EditY");
    ComboBoxPix = new QComboBox(this);
    ComboBoxPix->setObjectName("ComboBoxPix");
    // The position in the list doubles as the index into kSeeingBoxChoices, so the entries must be
    // added in that order.
    for (int i = 0; i < kSeeingBoxChoiceCount; ++i)
        ComboBoxPix->addItem(QString::fromStdString(SeeingBoxChoiceText(i)));
    ComboBoxPix->setCurrentIndex(kSeeingDefaultBoxChoice);
    AddLabelledRow("Size of the analysis box", ComboBoxPix);
    EditBox = AddEditRow("Box size", Fields.editBox, "EditBox");
    // Connected only once EditBox exists, because ApplySeeingBoxChoice writes to it. The index set
    // above therefore triggers nothing, and the call at the end of the constructor brings the edit
    // into its first state.
    connect(ComboBoxPix, &QComboBox::currentIndexChanged, this, [this] { ApplySeeingBoxChoice(); });
    SetDialogReset(DialogResetMoment::kStartDialogShowing, [this] {
        Fields.editX = '1';
        Fields.editY = '1';
        EditX->setText("1");
        EditY->setText("1");
        ComboBoxPix->setCurrentIndex(kSeeingDefaultBoxChoice);
        // Called directly because setCurrentIndex sends no signal when the list already stands on
        // the default.
        ApplySeeingBoxChoice();
    });
    ApplySeeingBoxChoice();
}

// Entry 0 leaves the size to the user. An index of -1, meaning no selection, is treated the same
// way, which also keeps the array from being read before its start.
void TFctSeeing::ApplySeeingBoxChoice() {
    const int choice = ComboBoxPix->currentIndex();
    const bool user = choice <= 0;
    if (!user) EditBox->setText(QString::number(kSeeingBoxChoices[choice]));
    EditBox->setEnabled(user);
    EditBox->setBackgroundRole(user ? QPalette::Base : QPalette::Button);
}

void TFctSeeing::LoadDefaults() {
    // The star and the box stay as the user left them; the names are chosen anew.
    Fields.inputName.clear();
    Fields.qnsName.clear();
    Fields.bitmapName.clear();
    ShowBoundFields();
    // Comes after ShowBoundFields so that a size taken from the list has the last word on the box
    // edit.
    ApplySeeingBoxChoice();
}

std::variant<DialogRefusal, std::string> TFctSeeing::ExecuteModel() {
    return Compose(ExecuteSeeing(Fields), Values, BuildSeeingMacro);
}

TFctMixQNS::TFctMixQNS(QWidget* parent)
    : TFunctionDialog("C07 QNw mix QNX ", "Merging of several QNS seeing parameters files", "C07", 3,
                      7, parent) {
    setObjectName("TFctMixQNS");
    // Eight names for kMixInputCount entries: a smaller count would not compile, and a larger one
    // would leave null pointers at the end.
    static const char* const kWeightNames[kMixInputCount] = {"Edit1", "Edit2", "Edit3", "Edit4",
                                                             "Edit5", "Edit6", "Edit7", "Edit8"};
    AddHint("Fill up to 8 input QNX file name boxes");
    for (int i = 0; i < kMixInputCount; ++i) {
        // Widget names count from 1 and the arrays from 0: i = 0 makes Ef1, ButtonC1, ButtonS1 and
        // Edit1.
        const QString n = QString::number(i + 1);
        Ef[i] = AddFileRow("Input QNS file #" + n, ButtonC[i], Fields.inputNames[i],
                           SharedFileDialog::OpenDialogSeeing);
        Ef[i]->setObjectName("Ef" + n);
        ButtonC[i]->setObjectName("ButtonC" + n);
        ButtonS[i] = new QPushButton("Suppress", this);
        ButtonS[i]->setObjectName("ButtonS" + n);
        // Beside its file's buttons rather than on a row of its own: the eight files then
        // keep within a screen of 683 lines (1024 at scale 1.5).
        AddBesideFileRow(Ef[i], ButtonS[i]);
        // The index is captured by value, as the loop variable is gone by the time of a click.
        // Stored name and shown text are cleared together; the weight stays as typed.
        connect(ButtonS[i], &QPushButton::clicked, this, [this, i] {
            Fields.inputNames[i].clear();
            Ef[i]->clear();
        });
        Edit[i] = AddEditRow("Relative weight", Fields.weights[i], kWeightNames[i]);
    }
    AddHint("Fill the output file names boxes");
    Efs = AddFileRow("Output QNS ASCII seeing parameters file", ButtonFileOut, Fields.qnsName,
                     SharedFileDialog::SaveDialogSeeing, CheckQns);
    Efb = AddFileRow("Output control BMP file name", Button1, Fields.bitmapName,
                     SharedFileDialog::SaveDialogBmp,
                     [](const std::string& name) { return CheckOutputExtension(name, "BMP"); });
    Efs->setObjectName("Efs");
    Efb->setObjectName("Efb");
    ButtonFileOut->setObjectName("ButtonFileOut");
    Button1->setObjectName("Button1");
}

void TFctMixQNS::LoadDefaults() {
    Fields = MixSeeingFields{};
    std::string dir = CurrentParameters().workingDirectory;
    // The slash is added only where it is missing: "/data/run" and "/data/run/" both give
    // "/data/run/Seeing.BMP". An empty directory gets none, since "/Seeing.BMP" would point to the
    // root; the name is then plain "Seeing.BMP".
    if (!dir.empty() && dir.back() != '/') dir += '/';
    Fields.bitmapName = dir + "Seeing.BMP";
    ShowBoundFields();
}

std::variant<DialogRefusal, std::string> TFctMixQNS::ExecuteModel() {
    return Compose(ExecuteMixSeeing(Fields), Values, BuildMixSeeingMacro);
}

}  // namespace qnw
