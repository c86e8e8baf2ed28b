/*
 * Two dialogs tie file rows and edits to a Fields struct, then pass that struct to a model
 * function when executed. In both, the constructor binds widgets to members of Fields,
 * LoadDefaults overwrites the struct in place and refreshes the widgets, and ExecuteModel gives
 * the model's result to Compose along with Values, the mask state and a macro builder. The mask
 * tick is kept in its check box and not in Fields, so it is reset and read separately.
 */
#include "fabryperot/ui/profile_correction_dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/parameter_set.h"
#include "common/ui/widget_helpers.h"

namespace qnw {

// ---- C13, D04 ----

TFctCorrVR::TFctCorrVR(QWidget* parent)
    : TFunctionDialog("C13 QNw profile RV correction", "Profile RV correction", "C13", 3, 13, parent) {
    setObjectName("TFctCorrVR");
    Efr = AddFileRow("Input 2D VR reference file", ButtonFileIn, Fields.referenceName,
                     SharedFileDialog::OpenDialogData2D);
    Efi = AddFileRow("Input 3D profiles files", Button1, Fields.inputName, SharedFileDialog::OpenDialogData3D);
    // The extra argument is a check on the output name, which the two input rows do without.
    Efo = AddFileRow("Output 3D profile file", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData3D, CheckCorrRVOutput);
    Efr->setObjectName("Efr");
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
    ButtonFileIn->setObjectName("ButtonFileIn");
    Button1->setObjectName("Button1");
    ButtonFileOut->setObjectName("ButtonFileOut");

    EditX = MakeEdit("EditX", this);
    EditY = MakeEdit("EditY", this);
    EditX->setMaximumWidth(80);
    EditY->setMaximumWidth(80);
    // Binding takes the address of the Fields member in effect, so Fields must be assigned to and
    // not replaced by another object.
    BindEdit(EditX, Fields.editX);
    BindEdit(EditY, Fields.editY);
    auto* pixel = new QWidget(this);
    auto* row = new QHBoxLayout(pixel);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel("X", pixel));
    row->addWidget(EditX);
    row->addWidget(new QLabel("Y", pixel));
    row->addWidget(EditY);
    row->addStretch();
    AddLabelledRow("Reference pixel (correction zero)", pixel);
    CheckBoxMask = AddMaskBox();
    CheckBoxCorrv = new QCheckBox("Correct profile position of the heliocentric velocity (see function #01)", this);
    CheckBoxCorrv->setObjectName("CheckBoxCorrv");
    AddWidgetRow(CheckBoxCorrv);
    // An explicit hide outlasts the showing of the parent, so the box stays invisible when the
    // dialog opens.
    CheckBoxCorrv->hide();
}

// Fields is reset before ShowBoundFields, which would otherwise put the old values back on screen.
void TFctCorrVR::LoadDefaults() {
    Fields = CorrRVFields{};
    ShowBoundFields();
    CheckBoxMask->setChecked(false);
    CheckBoxCorrv->hide();
}

// The parameter set is fetched at each execution, so lx and ly are those in force at that moment
// and not those from when the dialog was built.
std::variant<DialogRefusal, std::string> TFctCorrVR::ExecuteModel() {
    const ParameterSet set = CurrentParameters();
    return Compose(ExecuteCorrRV(Fields, set.lx, set.ly), Values, CheckBoxMask->isChecked(), BuildCorrRVMacro);
}

// ---- B15 ----

TFctPhotom::TFctPhotom(QWidget* parent)
    : TFunctionDialog("B15 QNw photometric correction", "Photometric correction channel/channel", "B15", 2,
                      15, parent) {
    setObjectName("TFctPhotom");
    Efi = AddFileRow("Input 3D file", ButtonFileIn, Fields.inputName, SharedFileDialog::OpenDialogData3D);
    Efo = AddFileRow("Output 3D file", ButtonFileOut, Fields.outputName, SharedFileDialog::SaveDialogData3D,
                     CheckPhotomOutput);
    Efx = AddFileRow("Input QNX file containing channel photometric parameters", Button1, Fields.qnxName,
                     SharedFileDialog::OpenDialogPhotom);
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
    Efx->setObjectName("Efx");
    ButtonFileIn->setObjectName("ButtonFileIn");
    ButtonFileOut->setObjectName("ButtonFileOut");
    Button1->setObjectName("Button1");
    CheckBoxMask = AddMaskBox();
}

// Same order as in TFctCorrVR: the struct first, then the bound widgets, then the mask box by
// hand.
void TFctPhotom::LoadDefaults() {
    Fields = PhotomFields{};
    ShowBoundFields();
    CheckBoxMask->setChecked(false);
}

// This model works from Fields alone and takes no lx or ly.
std::variant<DialogRefusal, std::string> TFctPhotom::ExecuteModel() {
    return Compose(ExecutePhotom(Fields), Values, CheckBoxMask->isChecked(), BuildPhotomChnlMacro);
}

}  // namespace qnw
