/*
 * Builds the common file rows of the photometry dialogs, one helper per row, so that a derived
 * constructor picks the rows it wants and their order. Each helper stores the new widgets in
 * members and passes on the caller's string by reference, which lets a dialog give a member of its
 * own Fields. The members stay null until the matching helper has run.
 */
#include "fabryperot/ui/photometry_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "fabryperot/photometry_common.h"

namespace qnw {

void TPhotometryDialog::AddCubeRow(std::string& name) {
    Efi = AddFileRow("Input original not dephased 3D file", ButtonFileIn, name, SharedFileDialog::OpenDialogData3D);
    Efi->setObjectName("Efi");
    ButtonFileIn->setObjectName("ButtonFileIn");
}

void TPhotometryDialog::AddZonesRow(std::string& name) {
    Efz = AddFileRow("Input QNZ ASCII zones input file", ButtonFileQNZ, name, SharedFileDialog::OpenDialogZones);
    Efz->setObjectName("Efz");
    ButtonFileQNZ->setObjectName("ButtonFileQNZ");
}

void TPhotometryDialog::AddQnxRow(std::string& name) {
    Efx = AddFileRow("Output QNX ASCII photometric parameters file", ButtonFileOut, name,
                     SharedFileDialog::SaveDialogPhotom, CheckQnxOutputName);
    Efx->setObjectName("Efx");
    ButtonFileOut->setObjectName("ButtonFileOut");
}

// RowRef wraps the label, edit and button, so a single setVisible on it shows or hides all three.
void TPhotometryDialog::AddReferenceRows(std::string& name, std::function<void(bool)> ticked) {
    CheckBoxRef = new QCheckBox("Use an input 2D reference photometric file", this);
    CheckBoxRef->setObjectName("CheckBoxRef");
    AddWidgetRow(CheckBoxRef);
    RowRef = new QWidget(this);
    auto* layout = new QHBoxLayout(RowRef);
    layout->setContentsMargins(0, 0, 0, 0);
    LabelRef = new QLabel("2D photometric reference file", RowRef);
    LabelRef->setObjectName("LabelRef");
    Efr = new QLineEdit(RowRef);
    Efr->setObjectName("Efr");
    Efr->setReadOnly(true);
    Efr->setMinimumWidth(300);
    ButtonFileRef = new QPushButton("...", RowRef);
    ButtonFileRef->setObjectName("ButtonFileRef");
    layout->addWidget(LabelRef);
    layout->addWidget(Efr, 1);
    layout->addWidget(ButtonFileRef);
    AddWidgetRow(RowRef);
    ConnectFileButton(ButtonFileRef, Efr, name, SharedFileDialog::OpenDialogData2D);
    // The toggled signal comes from setChecked as well as from the user, but just when the state
    // changes. Unticking a box that is already off never reaches the callback.
    connect(CheckBoxRef, &QCheckBox::toggled, this, std::move(ticked));
}

}  // namespace qnw
