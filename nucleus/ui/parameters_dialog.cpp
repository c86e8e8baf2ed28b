/*
 * Builds the parameters window in its constructor and then works as a thin view over a
 * ParametersDialogModel. Typed text goes into the model's edit views, clicks call its Update,
 * Save, Quit or SwitchMode, and showModel copies the outcome back to the widgets. Work on the
 * session's parameter set runs inside ModifyCurrentParameters. Save and Quit ask their questions
 * through prompts_, which is the window itself unless replaced, so the model's call comes back
 * into the small dialogs opened by the overrides at the end.
 */
#include "nucleus/ui/parameters_dialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/help_pages.h"
#include "nucleus/ui/parameter_small_dialogs.h"

namespace qnw {
namespace {

using E = ParameterEdit;

// With true the result is "DADEVu parameters files (*.QNP);;All files (*.*)", where the double
// semicolon separates two choices for Qt. RunQNPDialog passes !save, so only opening offers the
// second choice.
QString FilterQNP(bool withAllFiles) {
    QString filter = "DADEVu parameters files (*.QNP)";
    if (withAllFiles) filter += ";;All files (*.*)";
    return filter;
}

// The state presets the dialog and is written only after an accepted choice: fileName then holds
// the full path, while initialDir stays as the caller set it. On cancel the state is untouched and
// nothing is returned.
std::optional<std::string> RunQNPDialog(QWidget* parent, FileDialogState& state, bool save) {
    QFileDialog dialog(parent);
    dialog.setNameFilter(FilterQNP(!save));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile lets the user name a file that does not exist yet, which saving needs; ExistingFile
    // refuses such a name when opening.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!state.initialDir.empty()) dialog.setDirectory(QString::fromStdString(state.initialDir));
    if (!state.fileName.empty()) dialog.selectFile(QString::fromStdString(state.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    std::string chosen = dialog.selectedFiles().first().toStdString();
    state.fileName = chosen;
    return chosen;
}

// Only the text colour of a palette copy is changed, so the edit's other colours survive. Black is
// set explicitly because the same call must also take the red away once a value is no longer
// marked.
void SetRed(QLineEdit* edit, bool red) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, red ? Qt::red : Qt::black);
    edit->setPalette(palette);
}

}  // namespace

std::optional<std::string> RunOpenDialogQNP(QWidget* parent, FileDialogState& state) {
    return RunQNPDialog(parent, state, false);
}

std::optional<std::string> RunSaveDialogQNP(QWidget* parent, FileDialogState& state) {
    return RunQNPDialog(parent, state, true);
}

// The edits are made first, without a parent, so that the groups further down can place them by
// their ParameterEdit value; the group's layout then gives each one its owner. A new ParameterEdit
// value therefore also needs a place in a group, or its edit is neither shown in the window nor
// deleted with it.
TPar::TPar(QWidget* parent, ParametersDialogModel& model)
    : QDialog(parent), model_(model), prompts_(this) {
    setObjectName("Par");
    setWindowTitle("A01 QNw parameters");
    // exit(0) only tells the event loop to leave and then returns, so BitBtn2Click still runs to
    // its end.
    endProgram_ = [] { QCoreApplication::exit(0); };

    for (std::size_t i = 0; i < kParameterEditCount; ++i) {
        auto e = static_cast<E>(i);
        auto* line = new QLineEdit;
        line->setObjectName(ParameterEditName(e));
        edits[i] = line;
        // This value is for display only. Skipping the connection as well keeps it out of
        // editTyped.
        if (e == E::Exikms) {
            line->setReadOnly(true);
            continue;
        }
        // textEdited is sent for the user's typing but not for setText, so showModel can fill the
        // edits without marking the parameters as changed.
        connect(line, &QLineEdit::textEdited, this,
                [this, e](const QString& text) { editTyped(e, text); });
    }
    // The limit holds for text set by showModel as well as for typing.
    edit(E::Eident)->setMaxLength(70);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel("DADEVu      Basic 3D parameters");
    title->setObjectName("Title");
    layout->addWidget(title);
    Efile = new QLabel;
    Efile->setObjectName("Efile");
    layout->addWidget(Efile);
    // Two columns of groups (the cube beside its wavelengths and velocities), so that the
    // window with its row of buttons keeps within a screen of 683 lines (1024 at scale 1.5).
    auto* columns = new QHBoxLayout;
    // The stretch of 1 gives spare height to the columns, while the title, the hint and the
    // buttons keep their own height.
    layout->addLayout(columns, 1);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);

    // Each box gets a QGridLayout here, and put relies on that.
    auto group = [&](const char* name, const QString& caption) {
        auto* box = new QGroupBox(caption);
        box->setObjectName(name);
        box->setLayout(new QGridLayout);
        return box;
    };
    // The cast is unchecked, so box must come from group. Adding the widget also makes the box its
    // parent.
    auto put = [](QGroupBox* box, int row, int column, QWidget* w) {
        static_cast<QGridLayout*>(box->layout())->addWidget(w, row, column);
    };
    // An object name is set only when one is given; the plain captions stay unnamed.
    auto label = [](const QString& text, const char* name = "") {
        auto* l = new QLabel(text);
        if (*name) l->setObjectName(name);
        return l;
    };

    QGroupBox* ident = group("GroupIdent", "Object identification");
    put(ident, 0, 0, edit(E::Eident));
    left->addWidget(ident);

    auto* sizes = new QHBoxLayout;
    QGroupBox* dims = group("GroupDimensions", "Dimensions of the cubes");
    put(dims, 0, 0, label("X"));
    put(dims, 0, 1, label("Y"));
    put(dims, 0, 2, label("Z"));
    put(dims, 1, 0, edit(E::Elx));
    put(dims, 1, 1, edit(E::Ely));
    put(dims, 1, 2, edit(E::Elz));
    sizes->addWidget(dims);
    QGroupBox* corner = group("GroupCorner", "Extraction corner ");
    put(corner, 0, 0, label("X0"));
    put(corner, 0, 1, label("Y0"));
    put(corner, 0, 2, label("Z0"));
    put(corner, 1, 0, edit(E::Eix0));
    put(corner, 1, 1, edit(E::Eiy0));
    put(corner, 1, 2, edit(E::Eiz0));
    sizes->addWidget(corner);
    left->addLayout(sizes);

    auto* modes = new QHBoxLayout;
    RadioButtonPF = new QRadioButton("Perot-Fabry");
    RadioButtonPF->setObjectName("RadioButtonPF");
    RadioButtonSP = new QRadioButton("Spectrography");
    RadioButtonSP->setObjectName("RadioButtonSP");
    modes->addWidget(RadioButtonPF);
    modes->addWidget(RadioButtonSP);
    modes->addStretch();
    left->addLayout(modes);

    GroupPF = group("GroupPF", "Interference order p");
    put(GroupPF, 0, 0, edit(E::Ep));
    put(GroupPF, 0, 1, label("at"));
    put(GroupPF, 0, 2, edit(E::Exlp));
    put(GroupPF, 0, 3, label("Angstroems"));
    left->addWidget(GroupPF);

    auto* lines = new QHBoxLayout;
    QGroupBox* calibration = group("GroupCalibration", "Calibration ");
    put(calibration, 0, 0, label("Line"));
    put(calibration, 0, 1, edit(E::Exleta));
    put(calibration, 1, 0, label("Scan"));
    put(calibration, 1, 1, edit(E::Exlbeta));
    lines->addWidget(calibration);
    QGroupBox* object = group("GroupObject", " Object ");
    put(object, 0, 0, label("Line"));
    put(object, 0, 1, edit(E::Exlneb));
    // Kept as a member because showModel hides this caption together with its edit, Exlbneb.
    LabelObjectScan = label("Scan", "LabelObjectScan");
    put(object, 1, 0, LabelObjectScan);
    put(object, 1, 1, edit(E::Exlbneb));
    lines->addWidget(object);
    left->addLayout(lines);
    left->addStretch();

    QGroupBox* spectra = group("GroupSpectra", "Length of spectra or interfringe");
    put(spectra, 0, 0, edit(E::Exil));
    put(spectra, 0, 1, label("Angstroems"));
    put(spectra, 0, 2, edit(E::Exikms));
    put(spectra, 0, 3, label("km/s"));
    put(spectra, 1, 0, label("Wavelength of channel 1"));
    put(spectra, 1, 1, edit(E::Exl1));
    MemoPF = new QPlainTextEdit("Changed by \nphase #C01\nonly       ---->");
    MemoPF->setObjectName("MemoPF");
    MemoPF->setReadOnly(true);
    // Its three lines whole as they are broken, whatever the screen's scale or fonts.
    MemoPF->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoPF->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoPF->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Frame and document margin count on both sides, with the margin rounded to a whole pixel,
    // plus 6 spare pixels. A frame of 1 and a margin of 4 give 2 * (1 + 4) + 6 = 16, and with a
    // line spacing of 15 the memo becomes 3 * 15 + 16 = 61 high.
    const int memoEdge =
        2 * (MemoPF->frameWidth() + static_cast<int>(MemoPF->document()->documentMargin() + 0.5)) + 6;
    MemoPF->setFixedHeight(3 * MemoPF->fontMetrics().lineSpacing() + memoEdge);
    // The width is measured on the memo's last line, so this string must be changed along with the
    // text given to the constructor above.
    MemoPF->setMinimumWidth(MemoPF->fontMetrics().horizontalAdvance("only       ---->") + memoEdge);
    put(spectra, 1, 2, MemoPF);
    right->addWidget(spectra);

    QGroupBox* velocities = group("GroupVelocities", "");
    put(velocities, 0, 0, label("Mean RV of the object"));
    put(velocities, 0, 1, edit(E::Evr0));
    put(velocities, 1, 0, label("Heliocentric RV correction"));
    put(velocities, 1, 1, edit(E::Ecorrv));
    put(velocities, 2, 0, label("Image scale"));
    put(velocities, 2, 1, edit(E::Eechelle));
    put(velocities, 2, 2, label("arcsec/pixel"));
    right->addWidget(velocities);
    right->addStretch();

    Remark = new QLabel("  Parameters changed. You must UPDATE before saving.  ");
    Remark->setObjectName("Remark");
    // The hint comes and goes without moving the rest of the window.
    QSizePolicy keep = Remark->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    Remark->setSizePolicy(keep);
    layout->addWidget(Remark);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption);
        b->setObjectName(name);
        buttons->addWidget(b);
        return b;
    };
    Bupdate = button("Bupdate", "&Update values");
    BOK = button("BOK", "&Save on QNP file");
    BitBtn2 = button("BitBtn2", "&Quit without saving");
    BitBtn3 = button("BitBtn3", "&Help");
    // Enter in an edit presses this button, so it updates the values rather than saving or
    // quitting.
    Bupdate->setDefault(true);
    layout->addLayout(buttons);

    connect(Bupdate, &QPushButton::clicked, this, &TPar::BupdateClick);
    connect(BOK, &QPushButton::clicked, this, &TPar::BOKClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TPar::BitBtn2Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TPar::BitBtn3Click);
    // clicked, unlike toggled, is not sent by setChecked. This lets showModel set the radio
    // buttons without starting another mode switch.
    connect(RadioButtonPF, &QRadioButton::clicked, this, &TPar::RadioButtonPFClick);
    connect(RadioButtonSP, &QRadioButton::clicked, this, &TPar::RadioButtonSPClick);
    // Shows the model as it stands; the session's parameter set is first brought in by showFilled
    // or showEvent.
    showModel();
}

// PrepareForShowing runs before exec, and exec then shows the window, so showEvent and its
// FormShow follow on the prepared state. The result is Accepted (1) after a save, Rejected (0)
// after an ordinary quit, or kEndProgram (2).
int TPar::showFilled() {
    ModifyCurrentParameters([this](ParameterSet& set) { model_.PrepareForShowing(set); });
    showModel();
    return exec();
}

// Null puts the window's own dialogs back. The pointer is not owned, so the object must live as
// long as it may be asked.
void TPar::setPrompts(ParametersDialogPrompts* prompts) { prompts_ = prompts ? prompts : this; }

// An empty function is allowed: BitBtn2Click tests it before the call.
void TPar::setEndProgramHandler(std::function<void()> handler) { endProgram_ = std::move(handler); }

// The model is brought up to date and copied to the widgets before the base class handles the
// event. A window shown without showFilled is filled here too.
void TPar::showEvent(QShowEvent* event) {
    ModifyCurrentParameters([this](ParameterSet& set) { model_.FormShow(set); });
    showModel();
    QDialog::showEvent(event);
}

// Copies in one direction only, from the model to the widgets. Every handler that may change more
// than the save button and the hint ends its model call with this.
void TPar::showModel() {
    for (std::size_t i = 0; i < kParameterEditCount; ++i) {
        const ParameterEditView& view = model_.edits[i];
        QLineEdit* line = edits[i];
        QString text = QString::fromStdString(view.text);
        // setText moves the cursor to the end and drops the selection, so an edit whose text
        // already agrees is left alone.
        if (line->text() != text) line->setText(text);
        SetRed(line, view.red);
        if (static_cast<E>(i) == E::Exil || static_cast<E>(i) == E::Exl1) {
            // Locked edits take the button face so that they read as not for typing.
            line->setEnabled(view.enabled);
            QPalette palette = line->palette();
            palette.setColor(QPalette::Base, view.enabled ? palette.color(QPalette::Window)
                                                          : palette.color(QPalette::Button));
            line->setPalette(palette);
        }
    }
    Efile->setText(QString::fromStdString(model_.efile));
    RadioButtonPF->setChecked(model_.radioPF);
    // As siblings the two buttons exclude each other, and Qt ignores unchecking the one that is
    // on. When going to spectrography, the line above therefore has no effect yet, and checking
    // this button is what turns the other off.
    RadioButtonSP->setChecked(!model_.radioPF);
    // One flag drives three things, the interference order group and the object's scan caption and
    // edit; MemoPF follows a flag of its own.
    GroupPF->setVisible(model_.groupPFVisible);
    LabelObjectScan->setVisible(model_.groupPFVisible);
    edit(E::Exlbneb)->setVisible(model_.groupPFVisible);
    MemoPF->setVisible(model_.memoPFVisible);
    BOK->setEnabled(model_.bokEnabled);
    Remark->setVisible(model_.remarkVisible);
}

// The model gets each keystroke's text at once, unparsed. The image scale leaves before the
// marking, so typing it does not call for an update. Only the save button and the hint are
// refreshed; a red edit stays red until the next showModel.
void TPar::editTyped(ParameterEdit e, const QString& text) {
    model_.edit(e).text = text.toStdString();
    if (e == E::Eechelle) return;
    ModifyCurrentParameters([this](ParameterSet& set) { model_.MarkParametersChanged(set); });
    BOK->setEnabled(model_.bokEnabled);
    Remark->setVisible(model_.remarkVisible);
}

void TPar::BupdateClick() {
    int errors = 0;
    // The count comes back through the captured reference, since the callback's own result is not
    // used.
    ModifyCurrentParameters([&](ParameterSet& set) { errors = model_.Update(set); });
    // Refreshed before the modal box opens, so that the edits marked red can be seen behind it.
    showModel();
    if (errors != 0) {
        TErreurParam box(this);
        box.setErrorCount(errors);
        box.exec();
    }
}

// Only Saved closes the window; after any other outcome it stays open with the typed values.
void TPar::BOKClick() {
    if (model_.Save(*prompts_) == SaveOutcome::Saved) accept();
}

void TPar::BitBtn2Click() {
    switch (model_.Quit(*prompts_)) {
        case QuitOutcome::Stay: return;
        case QuitOutcome::Close: reject(); return;
        case QuitOutcome::EndProgram:
            // The window is closed with its result set to 2 before the handler runs, so the
            // handler never finds it still open.
            done(kEndProgram);
            if (endProgram_) endProgram_();
            return;
    }
}

void TPar::BitBtn3Click() { OpenHelpPage(1, 1); }

// Mode 1 is Perot-Fabry and mode 2 spectrography. showModel then sets the radio buttons and the
// visible groups from the model, so the window follows what the model made of the switch, not the
// click itself.
void TPar::RadioButtonPFClick() {
    ModifyCurrentParameters([this](ParameterSet& set) { model_.SwitchMode(set, 1); });
    showModel();
}

void TPar::RadioButtonSPClick() {
    ModifyCurrentParameters([this](ParameterSet& set) { model_.SwitchMode(set, 2); });
    showModel();
}

// The save dialog writes the chosen name into its state, but this one is const. It works on a copy
// that is then dropped, so the caller learns the name only from the returned value.
std::optional<std::string> TPar::ChooseParameterFileToSave(const FileDialogState& state) {
    FileDialogState copy = state;
    return RunSaveDialogQNP(this, copy);
}

void TPar::RefuseOtherDirectory() {
    TQNPOtherPath box(this);
    box.exec();
}

// dialogResult starts at 1, so closing the box without an answer counts as a refusal.
bool TPar::ConfirmNewParameterFile() {
    TQNPWarning box(this);
    box.exec();
    return box.dialogResult == 0;
}

// answer starts at 1, so closing the box without an answer keeps the user in the parameters window
// and loses no changes.
bool TPar::ReturnToChangedParameters() {
    TParametersChanged box(this);
    box.exec();
    return box.answer == 1;
}

}  // namespace qnw
