/*
 * Builds the C05 dialog for OH photometry and composes its statement from the entries. The
 * widgets' handlers write into Fields, and ShowStates derives from it which optional rows are
 * visible. LoadDefaults brings fields and widgets back into step, and ExecuteModel has Fields
 * checked and the statement built through Compose.
 */
#include "fabryperot/ui/correl_oh_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/parameter_set.h"

namespace qnw {

TFctCorrelOH::TFctCorrelOH(QWidget* parent)
    : TPhotometryDialog("C05 QNw OH photometry", "Get photometric parameters from OH lines (CCD)", "C05",
                      3, 5, parent) {
    setObjectName("TFctCorrelOH");
    AddCubeRow(Fields.input);
    Efp = AddFileRow("Input 2D parabolic phase map file", Button1, Fields.phase,
                     SharedFileDialog::OpenDialogData2D);
    Efp->setObjectName("Efp");
    Button1->setObjectName("Button1");
    AddZonesRow(Fields.zones);
    AddQnxRow(Fields.qnx);
    // The callback reaches LabelBMP and Efb through ShowStates, and both are created further down,
    // so it must not fire before the constructor has made them.
    AddReferenceRows(Fields.reference, [this](bool on) {
        Fields.useReference = on;
        ShowStates();
    });

    auto* bmpRow = new QWidget(this);
    auto* bmpLayout = new QHBoxLayout(bmpRow);
    bmpLayout->setContentsMargins(0, 0, 0, 0);
    CheckBoxBMP = new QCheckBox("Create BMP graphic control output files", bmpRow);
    CheckBoxBMP->setObjectName("CheckBoxBMP");
    LabelNote = new QLabel("Note : graphic control increases strongly the execution time of the program", this);
    LabelNote->setStyleSheet("color: red");
    LabelNote->setWordWrap(true);
    bmpLayout->addWidget(CheckBoxBMP);
    AddWidgetRow(bmpRow);
    AddWidgetRow(LabelNote);
    auto* namesRow = new QWidget(this);
    auto* namesLayout = new QHBoxLayout(namesRow);
    namesLayout->setContentsMargins(0, 0, 0, 0);
    LabelBMP = new QLabel("Output control BMP file names", namesRow);
    LabelBMP->setObjectName("LabelBMP");
    Efb = new QLineEdit(namesRow);
    Efb->setObjectName("Efb");
    Efb->setReadOnly(true);
    namesLayout->addWidget(LabelBMP);
    namesLayout->addWidget(Efb, 1);
    AddWidgetRow(namesRow);

    ComboBoxLxy = new QComboBox(this);
    ComboBoxLxy->setObjectName("ComboBoxLxy");
    // Items are added in index order, so the combo box index is the beam item itself and can be
    // stored in Fields.beamItem without conversion.
    for (int i = 0; i < kCorrelOHBeamItems; ++i)
        ComboBoxLxy->addItem(QString::fromStdString(CorrelOHBeamItemText(i)));
    AddLabelledRow("Pixel beam to increase S/N", ComboBoxLxy);
    EditLimit1 = AddEditRow("Background noise cut", Fields.editLimit1, "EditLimit1");
    AddHint("(0.15 recommended)");
    EditLimit2 = AddEditRow("High level cut", Fields.editLimit2, "EditLimit2");
    AddHint("(0.90 recommended)");
    CheckBoxDecal = new QCheckBox("Correct micro phase", this);
    CheckBoxDecal->setObjectName("CheckBoxDecal");
    auto* decalRow = new QWidget(this);
    auto* decalLayout = new QHBoxLayout(decalRow);
    decalLayout->setContentsMargins(0, 0, 0, 0);
    CheckBoxDecal->setParent(decalRow);
    decalLayout->addWidget(CheckBoxDecal);
    decalLayout->addWidget(new QLabel("(not recommended for beams <5x5)", decalRow), 1);
    AddWidgetRow(decalRow);

    connect(CheckBoxBMP, &QCheckBox::toggled, this, [this](bool on) {
        Fields.controlBmp = on;
        ShowStates();
    });
    connect(ComboBoxLxy, &QComboBox::currentIndexChanged, this, [this](int item) { Fields.beamItem = item; });
    connect(CheckBoxDecal, &QCheckBox::toggled, this, [this](bool on) { Fields.phaseCorr = on; });
}

// Reads only Fields, so a handler has to store its new state before calling this.
void TFctCorrelOH::ShowStates() {
    RowRef->setVisible(Fields.useReference);
    LabelBMP->setVisible(Fields.controlBmp);
    Efb->setVisible(Fields.controlBmp);
}

void TFctCorrelOH::LoadDefaults() {
    const std::string workDir = CurrentParameters().workingDirectory;
    // The present Fields are an input too: the right side is evaluated before the assignment
    // replaces them.
    Fields = CorrelOHDefaults(workDir, Fields);
    CheckBoxRef->setChecked(false);
    CheckBoxBMP->setChecked(false);
    ComboBoxLxy->setCurrentIndex(kCorrelOHDefaultBeamItem);
    // Repeated by hand because setCurrentIndex signals nothing when the box already shows the
    // default item.
    Fields.beamItem = kCorrelOHDefaultBeamItem;
    ShowBoundFields();
    Efr->clear();
    // Efb is tied to no field: it is read-only, has no button and shows a name pattern made from
    // the working directory.
    Efb->setText(QString::fromStdString(ShownPath(CorrelOHBitmapPattern(workDir))));
    // Needed even after the resets above: a check box that was already off emits no toggled
    // signal, so no handler would have updated the rows.
    ShowStates();
}

std::variant<DialogRefusal, std::string> TFctCorrelOH::ExecuteModel() {
    return Compose(ExecuteCorrelOH(Fields), Values, BuildCorrelOHMacro);
}

}  // namespace qnw
