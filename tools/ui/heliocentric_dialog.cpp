/*
 * Builds a dialog that turns an object's coordinates, epoch and observation date into a
 * heliocentric velocity correction, and a small warning dialog shown when quitting would lose that
 * correction. The input widgets are read as plain text into a HeliocentricFields,
 * ComputeHeliocentric returns either a refusal or results, and the results go to read-only boxes.
 * State remembers the correction between the compute, store and quit steps, and decides whether
 * quitting needs the warning. The warning passes its answer back through the task-wide
 * DialogResult, not through the return value of exec().
 */
#include "tools/ui/heliocentric_dialog.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/ui/widget_helpers.h"
#include "nucleus/task_table.h"

namespace qnw {
namespace {

QLabel* Caption(const QString& text, QWidget* parent) { return MakeLabel({}, text, parent); }

// The width is fixed in pixels, so the grid columns do not stretch a box when the dialog is
// resized. A read-only box refuses typing, but its text can still be selected and copied.
QLineEdit* Edit(const char* name, QWidget* parent, int width, bool readOnly = false) {
    QLineEdit* edit = MakeEdit(name, parent);
    edit->setFixedWidth(width);
    edit->setReadOnly(readOnly);
    return edit;
}

// With editable true the user may type a text that is not in the list, and currentText() then
// returns what was typed. With false only a listed item can be chosen.
QComboBox* Combo(const char* name, QWidget* parent, const QStringList& items, bool editable) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(editable);
    box->addItems(items);
    return box;
}

// Both ends are included when the step lands on the last value: Numbers(0, 55, 5, true) gives 00,
// 05, ... 55, twelve items. The step must be positive, or the loop would not advance; first above
// last gives an empty list.
QStringList Numbers(int first, int last, int step, bool twoDigits) {
    QStringList items;
    for (int i = first; i <= last; i += step)
        items << (twoDigits ? QString::asprintf("%02d", i) : QString::number(i));
    return items;
}

QPushButton* Button(const char* name, const QString& text, QWidget* parent) {
    QPushButton* button = MakeButton(name, text, parent);
    // Qt makes push buttons in a dialog auto-default, so Enter pressed in an edit box would click
    // one of them. Switching this off keeps Enter from starting a computation or quitting.
    button->setAutoDefault(false);
    return button;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Both buttons close the dialog with accept(), so exec() returns the same code for either. The
// choice is in TaskWide().DialogResult: 1 to quit without saving, 0 to go back. It has to be
// written before accept(), as the caller reads it once exec() returns.
TWarningHeliocentric::TWarningHeliocentric(QWidget* parent) : QDialog(parent) {
    setObjectName("TWarningHeliocentric");
    setWindowTitle("QNw warning");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeTitle({}, "DADEVu warning", this));
    layout->addWidget(
        new QLabel("You didn't save the computed heliocentric correction in the parameters QNP file",
                   this));
    BitBtn1 = Button("BitBtn1", "&Quit without saving the heliocentric correction", this);
    BitBtn2 = Button("BitBtn2", "&Return to dialog to save heliocentric correction", this);
    layout->addWidget(BitBtn1);
    layout->addWidget(BitBtn2);
    connect(BitBtn1, &QPushButton::clicked, this, [this] {
        TaskWide().DialogResult = 1;
        accept();
    });
    connect(BitBtn2, &QPushButton::clicked, this, [this] {
        TaskWide().DialogResult = 0;
        accept();
    });
}

// Only creates, places and connects the widgets; the starting values come from FormShow when the
// dialog is shown. Every widget has a Qt parent, which deletes it, and the warning dialog is
// likewise a child of this one.
THeliocentric::THeliocentric(QWidget* parent)
    : QDialog(parent), WarningHeliocentric(new TWarningHeliocentric(this)) {
    setObjectName("THeliocentric");
    setWindowTitle("A03 QNw Heliocentric RV");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeTitle({}, "Heliocentric RV and precession computations", this));

    const QStringList signs = {"+", "-"};
    auto* object = new QGroupBox(" Coordinates of the object ", this);
    auto* og = new QGridLayout(object);
    ComboBoxAlphaS = Combo("ComboBoxAlphaS", object, signs, false);
    EditAlphaH = Edit("EditAlphaH", object, 48);
    EditAlphaM = Edit("EditAlphaM", object, 48);
    EditAlphaS = Edit("EditAlphaS", object, 72);
    ComboBoxDeltaS = Combo("ComboBoxDeltaS", object, signs, false);
    EditDeltaD = Edit("EditDeltaD", object, 48);
    EditDeltaM = Edit("EditDeltaM", object, 48);
    EditDeltaS = Edit("EditDeltaS", object, 72);
    EditEpoch = Edit("EditEpoch", object, 72);
    og->addWidget(Caption("Alpha (h m s)", object), 0, 0);
    og->addWidget(ComboBoxAlphaS, 0, 1);
    og->addWidget(EditAlphaH, 0, 2);
    og->addWidget(EditAlphaM, 0, 3);
    og->addWidget(EditAlphaS, 0, 4);
    og->addWidget(Caption("Delta (d ' \")", object), 1, 0);
    og->addWidget(ComboBoxDeltaS, 1, 1);
    og->addWidget(EditDeltaD, 1, 2);
    og->addWidget(EditDeltaM, 1, 3);
    og->addWidget(EditDeltaS, 1, 4);
    og->addWidget(Caption("Epoch", object), 2, 0);
    og->addWidget(EditEpoch, 2, 2, 1, 2);
    layout->addWidget(object);

    auto* when = new QGroupBox(" Date of the observation ", this);
    auto* wg = new QGridLayout(when);
    // Day, year, hour and minute may be typed (another year, a minute between the steps of
    // the list); the month is chosen from its list.
    ComboBoxDay = Combo("ComboBoxDay", when, Numbers(1, 31, 1, false), true);
    ComboBoxMonth = Combo("ComboBoxMonth", when,
                          {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT",
                           "NOV", "DEC"},
                          false);
    // The list runs from 1990 to 2024, and a year outside it has to be typed.
    ComboBoxYear = Combo("ComboBoxYear", when, Numbers(1990, 2024, 1, false), true);
    ComboBoxHour = Combo("ComboBoxHour", when, Numbers(0, 23, 1, true), true);
    ComboBoxMin = Combo("ComboBoxMin", when, Numbers(0, 55, 5, true), true);
    wg->addWidget(Caption("Day", when), 0, 0);
    wg->addWidget(Caption("Month", when), 0, 1);
    wg->addWidget(Caption("Year", when), 0, 2);
    wg->addWidget(Caption("Hour", when), 0, 3);
    wg->addWidget(Caption("Min", when), 0, 4);
    wg->addWidget(ComboBoxDay, 1, 0);
    wg->addWidget(ComboBoxMonth, 1, 1);
    wg->addWidget(ComboBoxYear, 1, 2);
    wg->addWidget(ComboBoxHour, 1, 3);
    wg->addWidget(ComboBoxMin, 1, 4);
    wg->addWidget(Caption("Warning : hours must be in Universal Time (UT)", when), 2, 0, 1, 5);
    layout->addWidget(when);

    Button1 = Button("Button1", "&Compute heliocentric RV correction", this);
    layout->addWidget(Button1);

    auto* results = new QGroupBox(" Results for the date of the observation ", this);
    auto* rg = new QGridLayout(results);
    // The result boxes are read-only: Button1Click fills them and FormShow empties them.
    EditEpoch1 = Edit("EditEpoch1", results, 72, true);
    EditAlpha1Sign = Edit("EditAlpha1Sign", results, 24, true);
    EditAlpha1H = Edit("EditAlpha1H", results, 48, true);
    EditAlpha1M = Edit("EditAlpha1M", results, 48, true);
    EditAlpha1S = Edit("EditAlpha1S", results, 72, true);
    EditDelta1Sign = Edit("EditDelta1Sign", results, 24, true);
    EditDelta1D = Edit("EditDelta1D", results, 48, true);
    EditDelta1M = Edit("EditDelta1M", results, 48, true);
    EditDelta1S = Edit("EditDelta1S", results, 72, true);
    EditJD = Edit("EditJD", results, 120, true);
    rg->addWidget(Caption("Epoch", results), 0, 0);
    rg->addWidget(EditEpoch1, 0, 2, 1, 2);
    rg->addWidget(Caption("Alpha", results), 1, 0);
    rg->addWidget(EditAlpha1Sign, 1, 1);
    rg->addWidget(EditAlpha1H, 1, 2);
    rg->addWidget(EditAlpha1M, 1, 3);
    rg->addWidget(EditAlpha1S, 1, 4);
    rg->addWidget(Caption("Delta", results), 2, 0);
    rg->addWidget(EditDelta1Sign, 2, 1);
    rg->addWidget(EditDelta1D, 2, 2);
    rg->addWidget(EditDelta1M, 2, 3);
    rg->addWidget(EditDelta1S, 2, 4);
    rg->addWidget(Caption("Julian day", results), 3, 0);
    rg->addWidget(EditJD, 3, 2, 1, 3);
    layout->addWidget(results);

    auto* value = new QHBoxLayout;
    value->addWidget(Caption("Computed value for heliocentric correction :", this));
    EditResult = Edit("EditResult", this, 96, true);
    value->addWidget(EditResult);
    value->addWidget(Caption("km/s", this));
    value->addStretch(1);
    layout->addLayout(value);
    layout->addWidget(Caption("This value is to add to all the measurements", this));
    LabelModif = new QLabel("Current value stored", this);
    LabelModif->setObjectName("LabelModif");
    layout->addWidget(LabelModif);

    auto* buttons = new QHBoxLayout;
    // Despite its object name this button computes nothing: it stores the value that Button1
    // computed.
    ButtonCompute = Button("ButtonCompute", "Copy this value into &parameters (QNP file)", this);
    ButtonAbort = Button("ButtonAbort", "&Quit", this);
    buttons->addWidget(ButtonCompute);
    buttons->addWidget(ButtonAbort);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, &THeliocentric::Button1Click);
    connect(ButtonCompute, &QPushButton::clicked, this, &THeliocentric::ButtonComputeClick);
    connect(ButtonAbort, &QPushButton::clicked, this, &THeliocentric::ButtonAbortClick);
}

// Each time the program shows the dialog, the fields return to their defaults and any earlier
// result is dropped. This happens before the base class handles the event.
void THeliocentric::showEvent(QShowEvent* event) {
    // A window brought back from the task bar keeps what it shows.
    if (!event->spontaneous()) FormShow();
    QDialog::showEvent(event);
}

// Yellow marks a computed value; the empty style sheet gives the box its normal look back.
void THeliocentric::ShowResultColour(bool computed) {
    EditResult->setStyleSheet(computed ? "background-color: yellow;" : "");
}

void THeliocentric::FormShow() {
    const HeliocentricFields defaults;
    ComboBoxAlphaS->setCurrentText(Q(defaults.ComboBoxAlphaS));
    // The sign of alpha is hidden, so the user cannot change it, but Fields() still reads it and
    // passes on the default set above.
    ComboBoxAlphaS->hide();
    EditAlphaH->setText(Q(defaults.EditAlphaH));
    EditAlphaM->setText(Q(defaults.EditAlphaM));
    EditAlphaS->setText(Q(defaults.EditAlphaS));
    ComboBoxDeltaS->setCurrentText(Q(defaults.ComboBoxDeltaS));
    EditDeltaD->setText(Q(defaults.EditDeltaD));
    EditDeltaM->setText(Q(defaults.EditDeltaM));
    EditDeltaS->setText(Q(defaults.EditDeltaS));
    EditEpoch->setText(Q(defaults.EditEpoch));
    // The index goes first because setCurrentIndex replaces the text of an editable box; in the
    // other order the default text would be overwritten by the first list item. The hour and
    // minute below follow the same order.
    ComboBoxDay->setCurrentIndex(0);
    ComboBoxDay->setEditText(Q(defaults.ComboBoxDay));
    ComboBoxMonth->setCurrentIndex(0);
    // findText returns -1 for a default year outside the list, which leaves no item selected. The
    // next line then still puts the year in the edit part.
    ComboBoxYear->setCurrentIndex(ComboBoxYear->findText(Q(defaults.ComboBoxYear)));
    ComboBoxYear->setEditText(Q(defaults.ComboBoxYear));
    ComboBoxHour->setCurrentIndex(0);
    ComboBoxHour->setEditText(Q(defaults.ComboBoxHour));
    ComboBoxMin->setCurrentIndex(0);
    ComboBoxMin->setEditText(Q(defaults.ComboBoxMin));
    for (QLineEdit* edit : {EditEpoch1, EditAlpha1Sign, EditAlpha1H, EditAlpha1M, EditAlpha1S,
                            EditDelta1Sign, EditDelta1D, EditDelta1M, EditDelta1S, EditJD})
        edit->clear();
    EditResult->setText("??");
    ShowResultColour(false);
    LabelModif->hide();
    // Nothing can be stored until a computation has succeeded; Button1Click enables the button
    // again.
    ButtonCompute->setEnabled(false);
    State.FormShow();
}

// Copies the texts as they stand, without checking or converting them. Bad input is reported by
// ComputeHeliocentric as a refusal.
HeliocentricFields THeliocentric::Fields() const {
    HeliocentricFields f;
    f.ComboBoxAlphaS = ComboBoxAlphaS->currentText().toStdString();
    f.EditAlphaH = EditAlphaH->text().toStdString();
    f.EditAlphaM = EditAlphaM->text().toStdString();
    f.EditAlphaS = EditAlphaS->text().toStdString();
    f.ComboBoxDeltaS = ComboBoxDeltaS->currentText().toStdString();
    f.EditDeltaD = EditDeltaD->text().toStdString();
    f.EditDeltaM = EditDeltaM->text().toStdString();
    f.EditDeltaS = EditDeltaS->text().toStdString();
    f.EditEpoch = EditEpoch->text().toStdString();
    f.ComboBoxDay = ComboBoxDay->currentText().toStdString();
    f.ComboBoxMonth = ComboBoxMonth->currentText().toStdString();
    f.ComboBoxYear = ComboBoxYear->currentText().toStdString();
    f.ComboBoxHour = ComboBoxHour->currentText().toStdString();
    f.ComboBoxMin = ComboBoxMin->currentText().toStdString();
    return f;
}

// A refusal shows its three lines and returns before anything is changed, so the results of an
// earlier computation, State and the store button stay as they were.
void THeliocentric::Button1Click() {
    const auto outcome = ComputeHeliocentric(Fields());
    if (const auto* refusal = std::get_if<DialogRefusal>(&outcome)) {
        ShowGeneralError(refusal->line1, refusal->line2, refusal->line3);
        return;
    }
    const HeliocentricResults& r = std::get<HeliocentricResults>(outcome);
    EditAlpha1Sign->setText(Q(r.EditAlpha1Sign));
    EditAlpha1H->setText(Q(r.EditAlpha1H));
    EditAlpha1M->setText(Q(r.EditAlpha1M));
    EditAlpha1S->setText(Q(r.EditAlpha1S));
    EditDelta1Sign->setText(Q(r.EditDelta1Sign));
    EditDelta1D->setText(Q(r.EditDelta1D));
    EditDelta1M->setText(Q(r.EditDelta1M));
    EditDelta1S->setText(Q(r.EditDelta1S));
    EditEpoch1->setText(Q(r.EditEpoch1));
    EditJD->setText(Q(r.EditJD));
    EditResult->setText(Q(r.EditResult));
    ShowResultColour(true);
    // The new value is not stored yet, whatever was stored before.
    LabelModif->hide();
    ButtonCompute->setEnabled(true);
    // State receives the correction from the results themselves, not the text shown in EditResult.
    // ButtonComputeClick and the quit check both work from it.
    State.Computed(r.correction);
}

// The label appears only when the store reports success; otherwise it stays as it was.
void THeliocentric::ButtonComputeClick() {
    if (StoreHeliocentricCorrection(State)) LabelModif->show();
}

void THeliocentric::ButtonAbortClick() {
    if (State.QuitNeedsWarning() && WarningHeliocentric) {
        // Closing the warning by its frame returns to the dialog: nothing is lost.
        TaskWide().DialogResult = 0;
        WarningHeliocentric->exec();
        // Only an explicit 1 goes on to quit. Any other outcome leaves this dialog open with its
        // fields and results untouched.
        if (TaskWide().DialogResult.load() != 1) return;
    }
    // The base class version is named on purpose: a plain reject() would call the override below,
    // which calls this method again without end.
    QDialog::reject();
}

// Escape and the window's close button reach QDialog through reject(), so overriding it makes them
// pass the same unsaved-value check as the Quit button.
void THeliocentric::reject() { ButtonAbortClick(); }

}  // namespace qnw
