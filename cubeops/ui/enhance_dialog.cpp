/*
 * A form for sharpening a 2D image from a reference box and a target Gaussian width. The
 * constructor ties the edits to strings in Fields, so numbers stay as typed text until
 * ExecuteModel passes the struct to ExecuteEnhance together with the current lx and ly. Compose
 * then returns either a refusal or the text made by Build2DEnhanceMacro. The mask box lives
 * outside Fields and is therefore reset and read separately.
 */
#include "cubeops/ui/enhance_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/parameter_set.h"

namespace qnw {

TFctImageEnhancement::TFctImageEnhancement(QWidget* parent)
    : TFunctionDialog("B16 QNw 2D image enhancement", "2D image enhancement", "B16", 2, 16, parent) {
    setObjectName("TFctImageEnhancement");
    Efi = AddFileRow("Input 2D file", ButtonFileIn, Fields.inputName, SharedFileDialog::OpenDialogData2D);
    Efo = AddFileRow("Output 2D file ", ButtonFileOut, Fields.outputName,
                     SharedFileDialog::SaveDialogData2D, CheckEnhanceOutput);
    Efi->setObjectName("Efi");
    Efo->setObjectName("Efo");
    ButtonFileIn->setObjectName("ButtonFileIn");
    ButtonFileOut->setObjectName("ButtonFileOut");

    // Puts a label at the given cell and its bound edit one column to the right, so a grid row
    // holds two pairs: column 0 for x1 puts its edit in column 1, column 2 for y1 puts its edit in
    // column 3.
    auto edit = [this](QGroupBox* group, QGridLayout* grid, int row, int column, const char* label,
                       const char* name, std::string& field) {
        auto* e = new QLineEdit(group);
        e->setObjectName(name);
        e->setMaximumWidth(90);
        grid->addWidget(new QLabel(label, group), row, column);
        grid->addWidget(e, row, column + 1);
        BindEdit(e, field);
        return e;
    };
    GroupBox1 = new QGroupBox(" Reference PSF image box to analize ", this);
    GroupBox1->setObjectName("GroupBox1");
    auto* box = new QGridLayout(GroupBox1);
    box->addWidget(new QLabel("Coordinates of the limits of the box", GroupBox1), 0, 0, 1, 4);
    box->addWidget(new QLabel("(integer values)", GroupBox1), 1, 0, 1, 4);
    Ex1 = edit(GroupBox1, box, 2, 0, "x1", "Ex1", Fields.editX1);
    Ey1 = edit(GroupBox1, box, 2, 2, "y1", "Ey1", Fields.editY1);
    Ex2 = edit(GroupBox1, box, 3, 0, "x2", "Ex2", Fields.editX2);
    Ey2 = edit(GroupBox1, box, 3, 2, "y2", "Ey2", Fields.editY2);
    box->addWidget(new QLabel("Position of the final PSF center", GroupBox1), 4, 0, 1, 4);
    box->addWidget(new QLabel("(integer values)", GroupBox1), 5, 0, 1, 4);
    Ex0 = edit(GroupBox1, box, 6, 0, "x0", "Ex0", Fields.editX0);
    Ey0 = edit(GroupBox1, box, 6, 2, "y0", "Ey0", Fields.editY0);
    box->addWidget(new QLabel("Mean background inside the box", GroupBox1), 7, 0, 1, 4);
    box->addWidget(new QLabel("(floating value)", GroupBox1), 8, 0, 1, 2);
    // Built by hand because its label spans columns 0 and 1 and the edit sits in column 3, under
    // the y edits; the lambda above can only place an edit directly beside its label.
    Eback = new QLineEdit(GroupBox1);
    Eback->setObjectName("Eback");
    Eback->setMaximumWidth(90);
    box->addWidget(Eback, 8, 3);
    BindEdit(Eback, Fields.editBack);
    AddWidgetRow(GroupBox1);

    GroupBox2 = new QGroupBox(" PSF Gaussian to reach ", this);
    GroupBox2->setObjectName("GroupBox2");
    auto* goal = new QGridLayout(GroupBox2);
    Efwhm = edit(GroupBox2, goal, 0, 0, "FWHM (pixels)", "Efwhm", Fields.editFwhm);
    goal->addWidget(new QLabel("(floating value)", GroupBox2), 1, 0, 1, 2);
    goal->addWidget(new QLabel("(if width = 0. ,", GroupBox2), 2, 0, 1, 2);
    goal->addWidget(new QLabel("ultra sharp 1 pixel resolution is computed)", GroupBox2), 3, 0, 1, 2);
    AddWidgetRow(GroupBox2);
    CheckBoxMask = AddMaskBox();
}

void TFctImageEnhancement::LoadDefaults() {
    // Assigning over the struct keeps the addresses of its strings, which the edits were bound to
    // by reference in the constructor.
    Fields = EnhanceFields{};
    ShowBoundFields();
    CheckBoxMask->setChecked(false);
}

std::variant<DialogRefusal, std::string> TFctImageEnhancement::ExecuteModel() {
    // Read at execution, so the model gets the lx and ly in force now and not those from when the
    // form was opened.
    const ParameterSet set = CurrentParameters();
    return Compose(ExecuteEnhance(Fields, set.lx, set.ly), Values, CheckBoxMask->isChecked(),
                   Build2DEnhanceMacro);
}

}  // namespace qnw
