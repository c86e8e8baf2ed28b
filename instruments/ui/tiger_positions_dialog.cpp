/*
 * Builds the F01 form and keeps it in step with Fields. The constructor lays out three groups of
 * rows and ties their widgets to the fields; LoadDefaults replaces Fields with the settings of the
 * working directory and shows them; ExecuteModel hands Fields to the model and returns what
 * Compose makes of the outcome. ShowTigerGeometry follows Fields.geo, so that flag has to be set
 * before the call.
 */
#include "instruments/ui/tiger_positions_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/parameter_set.h"
#include "common/ui/widget_helpers.h"

namespace qnw {
namespace {

std::string WorkingDirectory() { return CurrentParameters().workingDirectory; }

// A few lenses of a hexagonal array, each with its short spectrum, and the two vectors
// the panel asks for, drawn from the reference spectrum.
QPixmap LensArrayPicture() {
    QPixmap pixmap(300, 170);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF h(56, 4), v(20, 34), origin(30, 16);
    for (int j = 0; j < 4; ++j)
        for (int i = -1; i < 6; ++i) {
            const QPointF c = origin + h * i + v * j;
            // The column i = -1 is there to fill the lower left: with j = 2 its centre is (14, 80)
            // and is drawn, with j = 0 it is (-26, 12) and is skipped. The limit on y keeps the
            // bars clear of the captions, whose highest baseline is 130.
            if (c.x() < 4 || c.x() > 280 || c.y() > 112) continue;
            painter.fillRect(QRectF(c.x() - 16, c.y() - 3, 32, 6), QColor(120, 140, 200));
        }
    const QPointF ref = origin + v;
    // Covers the blue bar already drawn at (50, 50) for i = 0, j = 1, so it must come after the
    // loop. The two vectors run from there to the neighbours at (106, 54) and (70, 84).
    painter.fillRect(QRectF(ref.x() - 16, ref.y() - 3, 32, 6), QColor(220, 80, 60));
    const QColor one(170, 30, 30), two(30, 130, 60);
    painter.setPen(QPen(one, 2));
    painter.drawLine(ref, ref + h);
    painter.drawText(QPointF(6, 146), "DX1,DY1: to the next lens along the horizontal");
    painter.setPen(QPen(two, 2));
    painter.drawLine(ref, ref + v);
    painter.drawText(QPointF(6, 162), "DX2,DY2: to the next lens along the vertical");
    painter.setPen(Qt::black);
    painter.drawText(QPointF(6, 130), "X,Y: centre of the reference spectrum (red)");
    return pixmap;
}

}  // namespace

TFctTigre::TFctTigre(QWidget* parent)
    : TFunctionDialog("F01 QNw TIGER spectra extraction",
                      "TIGER/PYTHEAS spectra position extraction from continuum image", "F01", 6, 1,
                      parent) {
    setObjectName("TFctTigre");
    AddWidgetRow(MakeTitle("GroupExtraction", "1 - Extraction parameters", this));
    Efcont = AddFileRow("Input 2D continuum file", ButtonFileIn, Fields.fcont,
                        SharedFileDialog::OpenDialogData2D);
    Efverif = AddFileRow("Output 2D verification spectra file (extraction only)", ButtonFileout,
                         Fields.fverif, SharedFileDialog::SaveDialogData2D, CheckTigerImageName);
    EditSeuil = AddEditRow("2D input file intensity threshold to separate the spectra",
                           Fields.editSeuil, "EditSeuil");
    EditLong = AddEditRow("Maximum spectrum length (in pixels)", Fields.editLong, "EditLong");
    EditWidth = AddEditRow("Maximum spectrum width (in pixels)", Fields.editWidth, "EditWidth");
    EditLmini = AddEditRow("Minimum spectrum length for elimination (in pixels)", Fields.editLmini,
                           "EditLmini");
    EditWmini = AddEditRow("Minimum spectrum width for elimination (in pixels)", Fields.editWmini,
                           "EditWmini");

    AddWidgetRow(MakeTitle("GroupGeometry", "2 - Geometric parameters from lens array", this));
    Memo1 = MakeLabel("Memo1",
                      "This OPTIONAL STEP allows to eliminate spectra which \n"
                      "appear outside of the micro lenses positions.",
                      this);
    AddWidgetRow(Memo1);
    CheckBoxGeo = new QCheckBox("Eliminate spectra on position coherence", this);
    CheckBoxGeo->setObjectName("CheckBoxGeo");
    AddWidgetRow(CheckBoxGeo);
    // The lens type and the six edits are children of this panel, so hiding it hides them
    // together.
    PanelGeo = new QWidget(this);
    PanelGeo->setObjectName("PanelGeo");
    auto* panel = new QFormLayout(PanelGeo);
    panel->setContentsMargins(0, 0, 0, 0);
    ComboBoxLens = new QComboBox(PanelGeo);
    ComboBoxLens->setObjectName("ComboBoxLens");
    ComboBoxLens->addItem("hexagonal");
    panel->addRow("Lens array type", ComboBoxLens);
    // Holds references, so the loop below stores each new edit in the dialog's own member and
    // binds it to the string inside Fields.
    struct Row {
        QLineEdit*& edit;
        std::string& field;
        const char* name;
        const char* label;
    };
    const Row rows[] = {
        {EditX, Fields.editX, "EditX", "X central position of the reference spectrum (floating pix)"},
        {EditY, Fields.editY, "EditY", "Y central position of the reference spectrum (floating pix)"},
        {EditDxH, Fields.editDxH, "EditDxH", "DX1: delta X along resulting horizontal (floating pixels)"},
        {EditDyH, Fields.editDyH, "EditDyH", "DY1: delta Y along resulting horizontal (floating pixels)"},
        {EditDxV, Fields.editDxV, "EditDxV", "DX2: delta X along resulting vertical (floating pixels)"},
        {EditDyV, Fields.editDyV, "EditDyV", "DY2: delta Y along resulting vertical (floating pixels)"},
    };
    for (const Row& r : rows) {
        r.edit = MakeEdit(r.name, PanelGeo);
        BindEdit(r.edit, r.field);
        panel->addRow(r.label, r.edit);
    }
    AddWidgetRow(PanelGeo);
    ImageGeo = new QLabel(this);
    ImageGeo->setObjectName("ImageGeo");
    ImageGeo->setPixmap(LensArrayPicture());
    AddWidgetRow(ImageGeo);

    AddWidgetRow(MakeTitle("GroupResult", "3 - Result for next TIGER or PYTHEAS step", this));
    Efverif2 = AddFileRow("Output 2D remaining spectra file (after coherence elimination)", Button2,
                          Fields.fverif2, SharedFileDialog::SaveDialogData2D, CheckTigerImageName);
    Efelimin = AddFileRow("Output 2D eliminated spectra file (after coherence elimination)", Button3,
                          Fields.felimin, SharedFileDialog::SaveDialogData2D, CheckTigerImageName);
    Efpos = AddFileRow("Output TXT spectra positions file", Button1, Fields.fpos,
                       SharedFileDialog::SaveDialogTxt, CheckTigerPositionsName);

    // The table copies the pointers, so it must come after the AddFileRow calls that set them.
    const std::pair<QWidget*, const char*> names[] = {
        {Efcont, "Efcont"},     {ButtonFileIn, "ButtonFileIn"}, {Efverif, "Efverif"},
        {ButtonFileout, "ButtonFileout"}, {Efverif2, "Efverif2"}, {Button2, "Button2"},
        {Efelimin, "Efelimin"}, {Button3, "Button3"},           {Efpos, "Efpos"},
        {Button1, "Button1"}};
    for (const auto& [widget, name] : names) widget->setObjectName(name);

    connect(CheckBoxGeo, &QCheckBox::toggled, this, [this](bool on) {
        Fields.geo = on;
        ShowTigerGeometry();
    });
    // Qt reports -1 when no item is selected; the field then takes 0, the first item.
    connect(ComboBoxLens, &QComboBox::currentIndexChanged, this,
            [this](int index) { Fields.lensItem = index < 0 ? 0 : index; });
    ShowTigerGeometry();
}

// Reads the flag in Fields, not the check box. Only a dialog already on screen is resized, and
// only when the panel appears; hiding the panel leaves the window at its size.
void TFctTigre::ShowTigerGeometry() {
    PanelGeo->setVisible(Fields.geo);
    ImageGeo->setVisible(Fields.geo);
    // A panel shown on an open window makes room for itself where the screen allows,
    // rather than leaving every field to scroll.
    if (Fields.geo && isVisible()) {
        // The fields' own layout first, so that the scrolled area asks for the new size.
        QWidget* fields = PanelGeo->parentWidget();
        fields->layout()->activate();
        for (QWidget* w = fields; w && w != this; w = w->parentWidget()) w->updateGeometry();
        layout()->activate();
        // Takes the larger value in each direction, so a window the user has enlarged does not
        // shrink: 900 x 500 with a hint of 600 x 700 becomes 900 x 700. The fit to the screen
        // comes last because this growth may exceed it.
        resize(size().expandedTo(sizeHint()));
        FitWindowToScreen(this);
    }
}

void TFctTigre::LoadDefaults() {
    Fields = LoadTigerPosFields(WorkingDirectory());
    Values = TigerPosValues{};
    ShowBoundFields();
    // Setting the two widgets below can run the handlers that write to Fields, so the loaded flag
    // is kept aside and put back afterwards.
    const bool geo = Fields.geo;
    ComboBoxLens->setCurrentIndex(Fields.lensItem);
    CheckBoxGeo->setChecked(geo);
    Fields.geo = geo;
    // The toggled signal is sent only on a change of state, so a box that already matched the
    // loaded flag would not have updated the panel.
    ShowTigerGeometry();
}

// The settings are saved only when the outcome holds values, so a refused entry does not replace
// what the next LoadDefaults reads. The result of the save is dropped on purpose, and Compose runs
// in either case.
std::variant<DialogRefusal, std::string> TFctTigre::ExecuteModel() {
    const DialogOutcome<TigerPosValues> outcome = ExecuteTigerPos(Fields);
    // The next showing starts from what was accepted; a file that cannot be written
    // does not stop the statement.
    if (std::holds_alternative<TigerPosValues>(outcome))
        (void)SaveTigerPosSettings(WorkingDirectory(), Fields);
    return Compose(outcome, Values, BuildTigerPosMacro);
}

}  // namespace qnw
