/*
 * Builds the mosaic form and passes its contents to the mosaic model. The edits are bound to
 * Fields, while the replace or superimpose choice is not: the radio buttons hold it, ExecuteModel
 * copies it at the last moment, and ArrangeMosaicForm must be called whenever code changes it.
 * Executing gives Fields to ExecuteMosaic, and Compose works from that outcome, Values and
 * BuildMosaicMacro to return either a refusal or the macro text.
 */
#include "cubeops/ui/mosaic_dialog.h"

#include <QColor>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/ui/widget_helpers.h"

namespace qnw {

namespace {

// The picture of the superimpose rules: the mosaic, the added file over it, the overlap.
QPixmap RulesPicture() {
    QPixmap pixmap(160, 90);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.fillRect(5, 5, 100, 60, QColor(170, 200, 255));
    painter.drawRect(5, 5, 100, 60);
    // Painted after A, so it hides the part of A's outline that lies under it, as an added file
    // covers the mosaic.
    painter.fillRect(60, 30, 95, 55, QColor(255, 210, 150));
    painter.drawRect(60, 30, 95, 55);
    // A ends at x = 5 + 100 and y = 5 + 60, so the overlap runs from 60 to 105 and from 30 to 65.
    // The fill starts one pixel inside and measures 44 x 34, which keeps B's outline visible.
    painter.fillRect(61, 31, 44, 34, QColor(200, 170, 210));
    painter.drawText(10, 20, "A");
    painter.drawText(140, 80, "B");
    painter.drawText(66, 52, "(A+B)/2");
    return pixmap;
}

}  // namespace

TFctMosaic::TFctMosaic(QWidget* parent)
    : TFunctionDialog("B17 QNw mosaic", "Mosaics", "B17", 2, 17, parent) {
    setObjectName("TFctMosaic");
    Efi = AddFileRow("Input 2D or 3D file  (original mosaic)", ButtonFileIn, Fields.mosaicName,
                     SharedFileDialog::OpenDialogData2D3D);
    // The added file's own sizes are what the task checks: choosing it fills them in.
    Eadd = AddFileRow("Input 2D or 3D file to add", ButtonFileMono, Fields.addedName,
                      SharedFileDialog::OpenDialogData2D3D, [this](const std::string& name) {
                          // If the sizes cannot be read, the dimensions already in the form stay.
                          // The empty refusal returned below accepts the file in both cases.
                          int lx = 0, ly = 0, lz = 0;
                          if (ReadDataFileSizes(name, lx, ly, lz)) {
                              Fields.editLx = std::to_string(lx);
                              Fields.editLy = std::to_string(ly);
                              Fields.editLz = std::to_string(lz);
                              // The sizes were written to Fields, not to the edits, so the edits
                              // must be refreshed to show them.
                              ShowBoundFields();
                          }
                          return MaybeRefusal{};
                      });
    Efo = AddFileRow("Ouput 2D or 3D file (final mosaic)", Button1, Fields.outputName,
                     SharedFileDialog::SaveDialogData2D3D, CheckMosaicOutputExtension);
    Efi->setObjectName("Efi");
    Eadd->setObjectName("Eadd");
    Efo->setObjectName("Efo");
    ButtonFileIn->setObjectName("ButtonFileIn");
    ButtonFileMono->setObjectName("ButtonFileMono");
    Button1->setObjectName("Button1");

    AddHint("Dimension of the subfile");
    Editlx = AddEditRow("X", Fields.editLx, "Editlx");
    Editly = AddEditRow("Y", Fields.editLy, "Editly");
    Editlz = AddEditRow("Z", Fields.editLz, "Editlz");
    AddHint("Virtual pixel at mosaic position (1,1) =");
    EditX = AddEditRow("X", Fields.editX, "EditX");
    EditY = AddEditRow("Y", Fields.editY, "EditY");

    RadioButtonReplace = new QRadioButton("Replace", this);
    RadioButtonReplace->setObjectName("RadioButtonReplace");
    RadioButtonSuperimpose = new QRadioButton("Superimpose", this);
    RadioButtonSuperimpose->setObjectName("RadioButtonSuperimpose");
    auto* radios = new QWidget(this);
    auto* radioRow = new QHBoxLayout(radios);
    radioRow->setContentsMargins(0, 0, 0, 0);
    radioRow->addWidget(RadioButtonReplace);
    radioRow->addWidget(RadioButtonSuperimpose);
    AddWidgetRow(radios);

    ReplaceRules = new QWidget(this);
    ReplaceRules->setObjectName("ReplaceRules");
    auto* replaceColumn = new QVBoxLayout(ReplaceRules);
    replaceColumn->setContentsMargins(0, 0, 0, 0);
    replaceColumn->addWidget(new QLabel("Result= mosaic [outside added image] area", ReplaceRules));
    replaceColumn->addWidget(new QLabel("Result= added [inside added image area]", ReplaceRules));
    AddWidgetRow(ReplaceRules);

    SuperimposePanel = new QWidget(this);
    SuperimposePanel->setObjectName("SuperimposePanel");
    auto* superColumn = new QVBoxLayout(SuperimposePanel);
    superColumn->setContentsMargins(0, 0, 0, 0);
    for (const char* rule :
         {"Result= A * mosaic [in A, if no overlap]", "Result= B * mosaic [in B, if no overlap]",
          "Result= (A * mosaic + B * added) /2  [if overlap]",
          "Result= A * mosaic   [if overlap and added=transparent]]"})
        superColumn->addWidget(new QLabel(rule, SuperimposePanel));
    auto* weights = new QFormLayout;
    EditA = MakeEdit("EditA", SuperimposePanel);
    EditB = MakeEdit("EditB", SuperimposePanel);
    EditNull = MakeEdit("EditNull", SuperimposePanel);
    // These edits are made by hand inside the panel, so each must be bound here; the rows from
    // AddEditRow receive their field directly.
    BindEdit(EditA, Fields.editA);
    BindEdit(EditB, Fields.editB);
    BindEdit(EditNull, Fields.editNull);
    weights->addRow("A", EditA);
    weights->addRow("B", EditB);
    weights->addRow("Transparent value", EditNull);
    weights->addRow("", new QLabel("(-3.1E38 = null value)", SuperimposePanel));
    superColumn->addLayout(weights);
    Image1 = new QLabel(SuperimposePanel);
    Image1->setObjectName("Image1");
    Image1->setPixmap(RulesPicture());
    superColumn->addWidget(Image1);
    AddWidgetRow(SuperimposePanel);

    // clicked is not emitted by setChecked, which is why the constructor and LoadDefaults arrange
    // the form themselves after checking a button.
    connect(RadioButtonReplace, &QRadioButton::clicked, this, [this] { ArrangeMosaicForm(); });
    connect(RadioButtonSuperimpose, &QRadioButton::clicked, this, [this] { ArrangeMosaicForm(); });
    RadioButtonReplace->setChecked(true);
    ArrangeMosaicForm();
    // Only registers the preset; the dimensions are not filled in while the form is being built.
    SetStartupPreset([this] { PresetDimensions(); });
}

// Exactly one of the two blocks is visible. The weights in the hidden panel keep their texts, so
// switching back and forth loses nothing.
void TFctMosaic::ArrangeMosaicForm() {
    const bool replace = RadioButtonReplace->isChecked();
    ReplaceRules->setVisible(replace);
    SuperimposePanel->setVisible(!replace);
}

void TFctMosaic::PresetDimensions() {
    Editlx->setText(kMosaicPresetLx);
    Editly->setText(kMosaicPresetLy);
    Editlz->setText(kMosaicPresetLz);
}

void TFctMosaic::LoadDefaults() {
    // The dimensions of the added file keep what was typed last.
    MosaicFields defaults;
    // Carried over into the fresh fields before these replace the old ones; everything else, the
    // three file names included, returns to its initial value.
    defaults.editLx = Fields.editLx;
    defaults.editLy = Fields.editLy;
    defaults.editLz = Fields.editLz;
    Fields = defaults;
    // Drops the last validated values too, so that nothing from an earlier execution outlives the
    // reset.
    Values = MosaicValues{};
    ShowBoundFields();
    // ShowBoundFields does not reach the radio buttons, so Replace is checked and the form
    // rearranged by hand.
    RadioButtonReplace->setChecked(true);
    ArrangeMosaicForm();
}

std::variant<DialogRefusal, std::string> TFctMosaic::ExecuteModel() {
    // Must come before ExecuteMosaic: no binding keeps Fields.replace up to date, and a stale
    // value would apply the other set of rules.
    Fields.replace = RadioButtonReplace->isChecked();
    return Compose(ExecuteMosaic(Fields), Values, BuildMosaicMacro);
}

}  // namespace qnw
