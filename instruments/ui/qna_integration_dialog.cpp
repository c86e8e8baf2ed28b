/*
 * Collects the options for summing photon counting files and turns them into a statement. The
 * reference file and the channel file are not chosen here: LoadDefaults takes them from the last
 * choice made in the acquisition-log step, which must therefore come first. Check boxes and the
 * list write to Fields through handlers, and ShowOptionRows hides the settings of an option that
 * is off. ExecuteModel hands Fields to the model together with the previous Values.
 */
#include "instruments/ui/qna_integration_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include "common/ui/widget_helpers.h"
#include "instruments/qna_table_ops.h"

namespace qnw {

namespace {

QCheckBox* MakeCheck(const char* name, const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

QLineEdit* MakeShownName(const char* name, QWidget* parent) {
    QLineEdit* edit = MakeEdit(name, parent);
    ShowAsDisplay(edit);
    edit->setMinimumWidth(300);
    return edit;
}

}  // namespace

TFctQNA2::TFctQNA2(QWidget* parent)
    : TFunctionDialog("E01 QNw integration of QNA files", "Integration of QNA photon counting files",
                      "E01", 5, 1, parent) {
    setObjectName("TFctQNA2");
    Efi = MakeShownName("Efi", this);
    AddLabelledRow("Input reference QNT file", Efi);
    // The name check is passed along with the file dialog, so the row itself applies it to the
    // output name.
    Efo = AddFileRow("Output 3D QN3 file (sum)", ButtonFileout, Fields.outputName,
                     SharedFileDialog::SaveDialogData3D, CheckIntegrQnaOutputName);
    Efo->setObjectName("Efo");
    ButtonFileout->setObjectName("ButtonFileout");
    ButtonFileout->setText("Choose  f&ile");
    Eft = MakeShownName("Eft", this);
    AddLabelledRow("Temporarly channel file", Eft);

    CheckBoxTime = MakeCheck("CheckBoxTime", "Normalize exposure from frame count (recommended)", this);
    AddWidgetRow(CheckBoxTime);

    auto* parasites = new QWidget(this);
    auto* parasitesRow = new QHBoxLayout(parasites);
    parasitesRow->setContentsMargins(0, 0, 0, 0);
    CheckBoxParasites = MakeCheck("CheckBoxParasites", "Suppress external TV parasites (recommended)", parasites);
    EditP = MakeEdit("EditP", parasites);
    EditP->setMaximumWidth(50);
    BindEdit(EditP, Fields.editP);
    // The arrows step the edit; typed text stays as typed until Execute reads it.
    UpDownP = new QSpinBox(parasites);
    UpDownP->setObjectName("UpDownP");
    // Narrow enough to leave just the arrows, because the number is displayed in EditP.
    UpDownP->setFixedWidth(18);
    UpDownP->setRange(0, 1000);
    LabelP = MakeLabel("LabelP", "above sigma", parasites);
    parasitesRow->addWidget(CheckBoxParasites);
    parasitesRow->addWidget(EditP);
    parasitesRow->addWidget(UpDownP);
    parasitesRow->addWidget(LabelP);
    parasitesRow->addStretch();
    AddWidgetRow(parasites);

    auto* reman = new QWidget(this);
    auto* remanRow = new QHBoxLayout(reman);
    remanRow->setContentsMargins(0, 0, 0, 0);
    CheckBoxReman = MakeCheck("CheckBoxReman", "Correct from remanence", reman);
    LabelReman = MakeLabel("LabelReman", "within", reman);
    ComboBoxReman = new QComboBox(reman);
    ComboBoxReman->setObjectName("ComboBoxReman");
    // Fields.remanItem stores a position in this list, so the order of the items carries meaning.
    // Filling it before the handler is connected keeps the index change caused by the first item
    // from reaching Fields.
    for (const char* item : kRemanenceItems) ComboBoxReman->addItem(item);
    remanRow->addWidget(CheckBoxReman);
    remanRow->addWidget(LabelReman);
    remanRow->addWidget(ComboBoxReman);
    remanRow->addStretch();
    AddWidgetRow(reman);

    Memo1 = MakeLabel("Memo1",
                      "Calibration : never compute remanence\n"
                      "Object with Thomson tube : always compute remanence\n"
                      "Object with AsGa tube : never compute remanence ",
                      this);
    Memo1->setStyleSheet("background-color: yellow; color: black; padding: 4px;");
    AddWidgetRow(Memo1);
    for (const char* line :
         {"Remanence correction is not suggested for calibrations (saturation risk)",
          "but is strongly recommended for the object itself (increase of S/N)",
          "Note that, after computation, the logbook informs of the statistics of the number of",
          "remanent photons founded per pixel shift. Usually \"same pixel\" is adequate."})
        AddWidgetRow(new QLabel(line, this));

    connect(CheckBoxTime, &QCheckBox::toggled, this, [this](bool on) { Fields.time = on; });
    connect(CheckBoxParasites, &QCheckBox::toggled, this, [this](bool on) {
        // The record is updated first because ShowOptionRows reads it and not the box.
        Fields.parasites = on;
        ShowOptionRows();
    });
    connect(CheckBoxReman, &QCheckBox::toggled, this, [this](bool on) {
        Fields.reman = on;
        ShowOptionRows();
    });
    connect(ComboBoxReman, &QComboBox::currentIndexChanged, this,
            [this](int index) { Fields.remanItem = index < 0 ? 0 : index; });
    // Values pass from the arrows to the edit: after loading, one step up moves the box from 5 to
    // 6 and writes "6". At a bound such as 1000 the value does not change, so no signal comes and
    // the text stays.
    connect(UpDownP, &QSpinBox::valueChanged, this,
            [this](int value) { EditP->setText(QString::number(value)); });
}

// Hiding leaves the contents alone, so a sigma text or list item is still there when its option is
// switched on again.
void TFctQNA2::ShowOptionRows() {
    for (QWidget* w : {static_cast<QWidget*>(EditP), static_cast<QWidget*>(UpDownP),
                       static_cast<QWidget*>(LabelP)})
        w->setVisible(Fields.parasites);
    LabelReman->setVisible(Fields.reman);
    ComboBoxReman->setVisible(Fields.reman);
}

void TFctQNA2::LoadDefaults() {
    Fields = IntegrQnaFields{};
    const QnaChoice& choice = LastQnaChoice();
    Fields.inputName = choice.qntPath;
    Fields.channelFile = choice.channelFile;
    ShowBoundFields();
    Efi->setText(QString::fromStdString(ShownPath(Fields.inputName)));
    Eft->setText(QString::fromStdString(ShownPath(Fields.channelFile)));
    {
        // Without the blocker, setting the arrows to 5 could write "5" over the text that
        // ShowBoundFields has just put in EditP.
        const QSignalBlocker block(UpDownP);
        UpDownP->setValue(5);
    }
    CheckBoxTime->setChecked(Fields.time);
    CheckBoxParasites->setChecked(Fields.parasites);
    CheckBoxReman->setChecked(Fields.reman);
    ComboBoxReman->setCurrentIndex(Fields.remanItem);
    // Needed even after the calls above: setChecked emits toggled only when the state changes, so
    // a box already in the right state would leave its row's visibility unset.
    ShowOptionRows();
}

std::variant<DialogRefusal, std::string> TFctQNA2::ExecuteModel() {
    // Values is both an input and the place for the new result. LoadDefaults does not reset it, so
    // values accepted earlier survive a new showing and are available to the model here.
    return Compose(ExecuteIntegrQna(Fields, Values), Values, BuildIntegrQnaMacro);
}

}  // namespace qnw
