/*
 * Lets the user pick a sequence of exposures and one of three ways to analyse them, then has the
 * model check the choice and build the macro. Fields is the single source of the state: handlers
 * change it first and then redraw the widgets from it. File names go through the model's choose
 * and suppress functions instead of being typed. The mode numbers 0, 1 and 2 stand for horizontal,
 * vertical and box, and the tables of rows, radios and edits all have to keep that order.
 */
#include "fabryperot/ui/tune_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>

#include "common/parameter_set.h"
#include "common/text_utils.h"
#include "common/ui/widget_helpers.h"

namespace qnw {
namespace {

// Pads the number to two digits: 3 gives "Ef03" and 12 gives "Ef12". The stem must hold no percent
// marker of its own, because the second arg call searches the text already filled in.
QString Numbered(const char* stem, int n) {
    return QString("%1%2").arg(stem).arg(n, 2, 10, QChar('0'));
}

// The QNA case leaves the switch for the common return at the end, which also serves a value
// outside the listed kinds.
SharedFileDialog OpenDialogOf(int format) {
    switch (TuneFileKindOf(format)) {
        case TuneFileKind::kData2D: return SharedFileDialog::OpenDialogData2D;
        case TuneFileKind::kFits: return SharedFileDialog::OpenDialogFITS;
        case TuneFileKind::kQna: break;
    }
    return SharedFileDialog::OpenDialogQNA;
}

}  // namespace

TFctTune::TFctTune(QWidget* parent)
    : TFunctionDialog("H04 QNw tuning the instrument",
                      "Tuning the instrument using a sequence of exposures", "H04", 8, 4, parent) {
    setObjectName("TFctTune");

    ListBoxFormat = new QListWidget(this);
    ListBoxFormat->setObjectName("ListBoxFormat");
    for (const char* item : kTuneFormatItems) ListBoxFormat->addItem(item);
    // Needs the items in place, as sizeHintForRow(0) is -1 for an empty list. With rows 17 pixels
    // high the list gets 17 * 5 + 6 = 91.
    ListBoxFormat->setFixedHeight(ListBoxFormat->sizeHintForRow(0) * 5 + 6);
    AddLabelledRow("Input files format", ListBoxFormat);
    // The row is -1 when nothing is current; it is raised to 0 so that Fields.format stays a
    // usable index.
    connect(ListBoxFormat, &QListWidget::currentRowChanged, this,
            [this](int row) { Fields.format = std::max(row, 0); });

    auto* files = new QWidget(this);
    auto* fileGrid = new QGridLayout(files);
    fileGrid->setContentsMargins(0, 0, 0, 0);
    fileGrid->setVerticalSpacing(2);
    for (int k = 0; k < kTuneFileCount; ++k) {
        const std::size_t i = std::size_t(k);
        fileGrid->addWidget(new QLabel(Numbered("Input 2D file #", k + 1), files), k, 0);
        Ef[i] = MakeEdit(Numbered("Ef", k + 1), files);
        // Not bound to Fields: the text is only a display of Fields.shown, renewed by
        // ShowFileNames.
        Ef[i]->setReadOnly(true);
        Ef[i]->setMinimumWidth(420);
        ButtonFile[i] = MakeButton(Numbered("ButtonFile", k + 1), "Choose  file", files);
        Suppress[i] = MakeButton(Numbered("Suppress", k + 1), "Suppress", files);
        fileGrid->addWidget(Ef[i], k, 1);
        fileGrid->addWidget(ButtonFile[i], k, 2);
        fileGrid->addWidget(Suppress[i], k, 3);
        connect(ButtonFile[i], &QPushButton::clicked, this, [this, k] { ChooseFile(k); });
        connect(Suppress[i], &QPushButton::clicked, this, [this, k] {
            SuppressTuneFile(Fields, k);
            ShowFileNames();
        });
    }
    AddWidgetRow(files);

    auto* modes = new QWidget(this);
    auto* modeGrid = new QGridLayout(modes);
    modeGrid->setContentsMargins(0, 6, 0, 0);
    auto* group = new QButtonGroup(this);
    // Describes one mode through pointers to the dialog's members, so that a single loop can
    // create the widgets and store them in place.
    struct ModeRow {
        QRadioButton** radio;
        const char* radioName;
        const char* text;
        std::array<QLineEdit*, 4>* edits;
        std::array<std::string, 4>* fields;
        const char* editStem;
        std::array<const char*, 4> labels;
    };
    const ModeRow rows[] = {
        {&RadioButtonH, "RadioButtonH", "Horizontal cross section", &EditH, &Fields.editH, "EditH",
         {"Line", "to line", "Starting column", "Ending column"}},
        {&RadioButtonV, "RadioButtonV", "Vertical cross section", &EditV, &Fields.editV, "EditV",
         {"Column", "to column", "Starting line", "Ending line"}},
        {&RadioButtonB, "RadioButtonB", "Box analysis", &EditB, &Fields.editB, "EditB",
         {"X1", "Y1", "X2", "Y2"}},
    };
    for (int r = 0; r < 3; ++r) {
        const ModeRow& row = rows[r];
        *row.radio = MakeRadio(row.radioName, row.text, group, modes);
        modeGrid->addWidget(*row.radio, r, 0);
        for (int e = 0; e < 4; ++e) {
            const std::size_t j = std::size_t(e);
            // Column 0 holds the radio button; labels take columns 1, 3, 5 and 7, with their edits
            // in 2, 4, 6 and 8.
            modeGrid->addWidget(new QLabel(row.labels[j], modes), r, 1 + 2 * e, Qt::AlignRight);
            QLineEdit* edit = MakeEdit(QString("%1%2").arg(row.editStem).arg(e + 1), modes);
            edit->setMaximumWidth(60);
            (*row.edits)[j] = edit;
            BindEdit(edit, (*row.fields)[j]);
            modeGrid->addWidget(edit, r, 2 + 2 * e);
        }
        // Captures the number r and not the row, since the table of rows ends with the
        // constructor. The signal of the button going off is ignored; the mode must be stored
        // before the colours are renewed from it.
        connect(*row.radio, &QRadioButton::toggled, this, [this, r](bool on) {
            if (!on) return;
            Fields.mode = r;
            UpdateTuneFieldColours();
        });
    }
    AddWidgetRow(modes);

    // Waits until both grids are complete, because it touches every file edit, mode edit and radio
    // button.
    ShowState();
    SetStartupPreset([this] { ResetTuneDialog(); });
    // A new parameter set is a new observation: nothing of the last one's tuning stays.
    SetDialogReset(DialogResetMoment::kDefaultParameters, [this] { ResetTuneDialog(); });
}

void TFctTune::ChooseFile(int k) {
    const std::optional<std::string> chosen =
        RunSharedFileDialog(OpenDialogOf(Fields.format), this, CurrentParameters().workingDirectory);
    // A cancelled choice leaves the slot and its text as they were.
    if (!chosen) return;
    // The test for existence is handed in as a function, so the model needs no file access of its
    // own here.
    ChooseTuneFile(Fields, k, *chosen, [](const std::string& path) { return FileExists(path); });
    ShowFileNames();
}

void TFctTune::ShowFileNames() {
    for (std::size_t k = 0; k < Ef.size(); ++k) Ef[k]->setText(QString::fromStdString(Fields.shown[k]));
}

void TFctTune::ShowState() {
    ShowFileNames();
    ShowBoundFields();
    ListBoxFormat->setCurrentRow(Fields.format);
    QRadioButton* radios[3] = {RadioButtonH, RadioButtonV, RadioButtonB};
    // The clamp keeps the index within the three radios: a mode of 5 would check the box analysis.
    // Checking a button that is already checked sends no signal, hence the direct colour update
    // after it.
    radios[std::clamp(Fields.mode, 0, 2)]->setChecked(true);
    UpdateTuneFieldColours();
}

void TFctTune::ResetTuneDialog() {
    Fields = TuneFields{};
    ShowState();
}

void TFctTune::UpdateTuneFieldColours() {
    const std::array<QLineEdit*, 4>* groups[3] = {&EditH, &EditV, &EditB};
    // Asks the application for the default palette of a line edit, not EditH[0] for its current
    // one, which may already carry the button colour from an earlier call.
    const QPalette normal = QApplication::palette(EditH[0]);
    QPalette face = normal;
    face.setColor(QPalette::Base, normal.color(QPalette::Button));
    for (int g = 0; g < 3; ++g)
        for (QLineEdit* edit : *groups[g]) edit->setPalette(g == Fields.mode ? normal : face);
}

void TFctTune::LoadDefaults() {
    // A showing keeps every field as the user left it.
    UpdateTuneFieldColours();
}

std::variant<DialogRefusal, std::string> TFctTune::ExecuteModel() {
    // The image size is read at execution, so a parameter set changed while the dialog is open
    // still counts.
    const ParameterSet& set = CurrentParameters();
    return Compose(ExecuteTune(Fields, set.lx, set.ly), Values, BuildTuneInstrMacro);
}

}  // namespace qnw
