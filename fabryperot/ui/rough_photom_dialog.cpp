/*
 * Collects the inputs of a rough photometry run and shows the optional ones only when they apply.
 * The shared rows come from TPhotometryDialog, and the constructor adds a control bitmap, a
 * background choice and two limits. Ticks and radio buttons set flags in Fields, from which
 * ShowStates derives the visible rows. ExecuteModel then passes Fields to the model and its result
 * to Compose.
 */
#include "fabryperot/ui/rough_photom_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace qnw {

TFctRoughPhotom::TFctRoughPhotom(QWidget* parent)
    : TPhotometryDialog("C11 QNw rough photometry", "Get photometric parameters from non dephased channels",
                      "C11", 3, 11, parent) {
    setObjectName("TFctRoughPhotom");
    AddCubeRow(Fields.input);
    AddZonesRow(Fields.zones);
    AddQnxRow(Fields.qnx);
    AddReferenceRows(Fields.reference, [this](bool on) {
        Fields.useReference = on;
        ShowStates();
    });

    Efb = AddFileRow("Output control BMP", Button1, Fields.bitmap, SharedFileDialog::SaveDialogBmp);
    Efb->setObjectName("Efb");
    Button1->setObjectName("Button1");

    auto* mode = new QGroupBox("Computation mode (useful for CCD's)", this);
    auto* modeLayout = new QGridLayout(mode);
    // A QButtonGroup is exclusive by default, so checking one mode unchecks the other.
    auto* group = new QButtonGroup(this);
    RadioButtonNobk = MakeRadio("RadioButtonNobk", "No background", group, mode);
    RadioButtonBk = MakeRadio("RadioButtonBk", "Suppress background", group, mode);
    RowBkgd = new QWidget(mode);
    auto* bkgdLayout = new QHBoxLayout(RowBkgd);
    bkgdLayout->setContentsMargins(0, 0, 0, 0);
    LabelBkgd = new QLabel("Bkgd per channel", RowBkgd);
    LabelBkgd->setObjectName("LabelBkgd");
    EditBkgd = new QLineEdit(RowBkgd);
    EditBkgd->setObjectName("EditBkgd");
    EditBkgd->setMinimumWidth(80);
    EditBkgd->setMaximumWidth(100);
    bkgdLayout->addWidget(LabelBkgd);
    bkgdLayout->addWidget(EditBkgd);
    bkgdLayout->addStretch(1);
    modeLayout->addWidget(RadioButtonNobk, 0, 0);
    modeLayout->addWidget(RadioButtonBk, 1, 0);
    modeLayout->addWidget(RowBkgd, 1, 1);
    AddWidgetRow(mode);
    BindEdit(EditBkgd, Fields.editBkgd);

    AddHint("Selected input values");
    EditMini = AddEditRow("Minimum", Fields.editMini, "EditMini");
    EditMaxi = AddEditRow("Maximum", Fields.editMaxi, "EditMaxi");

    // One switch toggles both buttons and calls this twice. The arguments are ignored and
    // RadioButtonBk is read directly, so the flag ends up right whichever signal comes last.
    connect(group, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool) {
        Fields.suppressBackground = RadioButtonBk->isChecked();
        ShowStates();
    });
}

void TFctRoughPhotom::ShowStates() {
    RowRef->setVisible(Fields.useReference);
    RowBkgd->setVisible(Fields.suppressBackground);
}

void TFctRoughPhotom::LoadDefaults() {
    Fields = RoughPhotomFields{};
    CheckBoxRef->setChecked(false);
    RadioButtonNobk->setChecked(true);
    // Set by hand because the handlers run only on a change, and a button already in its default
    // state sends no signal.
    Fields.useReference = false;
    Fields.suppressBackground = false;
    ShowBoundFields();
    // Efr was wired through ConnectFileButton and not AddFileRow, and is emptied here explicitly.
    Efr->clear();
    ShowStates();
}

std::variant<DialogRefusal, std::string> TFctRoughPhotom::ExecuteModel() {
    return Compose(ExecuteRoughPhotom(Fields), Values, BuildRoughPhotomMacro);
}

}  // namespace qnw
