/*
 * A modal window lets the user limit a run to an area, channels, values and a 2D image mask. The
 * typed texts, their error marks and the enabled states live in edits_, the resulting choice in
 * Settings. TakeEditTexts copies the widgets into that state, free functions of the qnw namespace
 * work on it, and ShowEdits copies it back to the widgets. OK validates before it accepts, while
 * "No mask" resets and accepts; BuildMaskKeys then turns Settings into text.
 */
#include "common/ui/exec_mask_dialog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QMoveEvent>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "common/error_box.h"
#include "common/help_pages.h"
#include "common/parameter_set.h"
#include "common/text_utils.h"
#include "common/ui/widget_helpers.h"

namespace qnw {
namespace {

// Stands in for the parameters window's error-count dialog, which lives in a layer above
// this one; the program installs that one through ShowErrorCount.
void ShowLocalErrorCount(QWidget* owner, int count) {
    QDialog box(owner);
    box.setObjectName("ErreurParam");
    box.setWindowTitle("QNw error");
    auto* layout = new QVBoxLayout(&box);
    auto* row = new QHBoxLayout;
    auto* number = new QLabel(QString::number(count), &box);
    number->setObjectName("NbErrors");
    row->addWidget(number);
    row->addWidget(new QLabel("error(s)  were detected", &box));
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(new QLabel(
        "Errors are highlighted in red on on the input window. Correct them please.", &box));
    auto* ok = new QPushButton("OK", &box);
    ok->setObjectName("BitBtn1");
    ok->setDefault(true);
    layout->addWidget(ok, 0, Qt::AlignRight);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    // exec() returns only when the box is closed, so the box can live on the stack; its child
    // widgets and layouts are deleted with it.
    box.exec();
}

}  // namespace

// The widgets are made first, then the lists that address them, then the connections. The default
// settings come last, because FillMaskEdits reads and writes the widgets through those lists.
// ShowErrorCount starts with the local box, so validation can report errors before the program
// installs another one.
TExecMask::TExecMask(QWidget* owner) : QDialog(owner), ShowErrorCount(ShowLocalErrorCount) {
    setObjectName("TExecMask");
    setWindowTitle("QNw execution mask");
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    LabelTitle = new QLabel("DADEVu mask for execution", this);
    LabelTitle->setObjectName("LabelTitle");
    QFont titleFont = LabelTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    LabelTitle->setFont(titleFont);
    LabelTitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(LabelTitle);
    // The groups scroll when the window must be smaller than they are (a short or scaled
    // screen); the title and the row of buttons stay in view.
    auto* fields = new QWidget(this);
    auto* fieldLayout = new QVBoxLayout(fields);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    LabelLimits = new QLabel(
        "Limit values are -3.1E38 and +3.1E38; the null value is -3.1E38", fields);
    LabelLimits->setObjectName("LabelLimits");
    fieldLayout->addWidget(LabelLimits);

    // Include the rectangular area
    GroupInclude = new QGroupBox("Include the rectangular area ", fields);
    {
        auto* g = new QGridLayout(GroupInclude);
        EIx1 = MakeEdit("EIx1", GroupInclude);
        EIy1 = MakeEdit("EIy1", GroupInclude);
        EIx2 = MakeEdit("EIx2", GroupInclude);
        EIy2 = MakeEdit("EIy2", GroupInclude);
        g->addWidget(MakeLabel({}, "x1", GroupInclude), 0, 0);
        g->addWidget(EIx1, 0, 1);
        g->addWidget(MakeLabel({}, "y1", GroupInclude), 0, 2);
        g->addWidget(EIy1, 0, 3);
        g->addWidget(MakeLabel({}, "x2", GroupInclude), 1, 0);
        g->addWidget(EIx2, 1, 1);
        g->addWidget(MakeLabel({}, "y2", GroupInclude), 1, 2);
        g->addWidget(EIy2, 1, 3);
        g->addWidget(MakeLabel({}, "bounds are included", GroupInclude), 2, 0, 1, 4);
    }
    fieldLayout->addWidget(GroupInclude);

    // Exclude the rectangular area
    GroupExclude = new QGroupBox("Exclude the rectangular area", fields);
    {
        auto* g = new QGridLayout(GroupExclude);
        CheckBoxOutside = new QCheckBox("Exclude", GroupExclude);
        CheckBoxOutside->setObjectName("CheckBoxOutside");
        EEx1 = MakeEdit("EEx1", GroupExclude);
        EEy1 = MakeEdit("EEy1", GroupExclude);
        EEx2 = MakeEdit("EEx2", GroupExclude);
        EEy2 = MakeEdit("EEy2", GroupExclude);
        QLabel* lx1 = MakeLabel({}, "x1", GroupExclude);
        QLabel* ly1 = MakeLabel({}, "y1", GroupExclude);
        QLabel* lx2 = MakeLabel({}, "x2", GroupExclude);
        QLabel* ly2 = MakeLabel({}, "y2", GroupExclude);
        g->addWidget(CheckBoxOutside, 0, 0, 1, 4);
        g->addWidget(lx1, 1, 0);
        g->addWidget(EEx1, 1, 1);
        g->addWidget(ly1, 1, 2);
        g->addWidget(EEy1, 1, 3);
        g->addWidget(lx2, 2, 0);
        g->addWidget(EEx2, 2, 1);
        g->addWidget(ly2, 2, 2);
        g->addWidget(EEy2, 2, 3);
        g->addWidget(MakeLabel({}, "bounds are excluded", GroupExclude), 3, 0, 1, 4);
        // The check box stays out of this list: ShowEdits greys what is in it, and a greyed check
        // box could not be ticked to turn the exclusion on.
        excludedWidgets_ = {lx1, ly1, lx2, ly2, EEx1, EEy1, EEx2, EEy2};
    }
    fieldLayout->addWidget(GroupExclude);

    // Include the channels
    GroupChannels = new QGroupBox("Include the channels ", fields);
    {
        auto* g = new QGridLayout(GroupChannels);
        EIk1 = MakeEdit("EIk1", GroupChannels);
        EIk2 = MakeEdit("EIk2", GroupChannels);
        g->addWidget(MakeLabel({}, "k1", GroupChannels), 0, 0);
        g->addWidget(EIk1, 0, 1);
        g->addWidget(MakeLabel({}, "k2", GroupChannels), 0, 2);
        g->addWidget(EIk2, 0, 3);
        g->addWidget(MakeLabel({}, "bounds are included. [Note; 19-6 is the inverse of 7-18]]",
                               GroupChannels),
                     1, 0, 1, 4);
        g->addWidget(MakeLabel({},
                               "If k2<k1, channels from k2 to k1 through channel 1 are selected",
                               GroupChannels),
                     2, 0, 1, 4);
    }
    fieldLayout->addWidget(GroupChannels);

    // Include the values
    GroupValues = new QGroupBox("Include the values ", fields);
    {
        auto* g = new QGridLayout(GroupValues);
        EIval1 = MakeEdit("EIval1", GroupValues);
        EIval2 = MakeEdit("EIval2", GroupValues);
        CheckBoxNull = new QCheckBox("Include also null values", GroupValues);
        CheckBoxNull->setObjectName("CheckBoxNull");
        g->addWidget(EIval1, 0, 0);
        g->addWidget(MakeLabel({}, "<= val <=", GroupValues), 0, 1);
        g->addWidget(EIval2, 0, 2);
        g->addWidget(CheckBoxNull, 1, 0, 1, 3);
        g->addWidget(MakeLabel({}, "bounds are included", GroupValues), 2, 0, 1, 3);
    }
    fieldLayout->addWidget(GroupValues);

    // Use a 2D image mask
    Group2D = new QGroupBox("Use a 2D image mask", fields);
    {
        auto* g = new QGridLayout(Group2D);
        CheckBox2D = new QCheckBox("Use mask", Group2D);
        CheckBox2D->setObjectName("CheckBox2D");
        EF2D = MakeEdit("EF2D", Group2D);
        // Typing is barred because the box may show a shortened name; the full one is kept in
        // Settings.imageName, which ButtonFileClick sets.
        EF2D->setReadOnly(true);
        ButtonFile = new QPushButton("&Select 2D file", Group2D);
        ButtonFile->setObjectName("ButtonFile");
        EIfileval1 = MakeEdit("EIfileval1", Group2D);
        EIfileval2 = MakeEdit("EIfileval2", Group2D);
        QLabel* range = MakeLabel({}, "Selection 2D value range :", Group2D);
        QLabel* between = MakeLabel({}, "<= val <=", Group2D);
        QLabel* note = MakeLabel({},
                                 "pixel will be selected only if the 2D values of the image "
                                 "mask are inside the 2D value range",
                                 Group2D);
        g->addWidget(CheckBox2D, 0, 0);
        g->addWidget(EF2D, 0, 1, 1, 2);
        g->addWidget(ButtonFile, 0, 3);
        g->addWidget(range, 1, 0);
        g->addWidget(EIfileval1, 1, 1);
        g->addWidget(between, 1, 2);
        g->addWidget(EIfileval2, 1, 3);
        g->addWidget(note, 2, 0, 1, 4);
        // CheckBox2D is left out for the same reason as CheckBoxOutside above: it must stay usable
        // while the rest is grey.
        imageWidgets_ = {EF2D, ButtonFile, EIfileval1, EIfileval2, range, between};
    }
    fieldLayout->addWidget(Group2D);

    layout->addWidget(MakeFittingScrollArea(fields, this), 1);

    OpenDialog2D = new QFileDialog(this);
    OpenDialog2D->setObjectName("OpenDialog2D");
    OpenDialog2D->setOption(QFileDialog::DontUseNativeDialog, true);
    OpenDialog2D->setFileMode(QFileDialog::ExistingFile);
    OpenDialog2D->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog2D->setNameFilters({"2D QUIRN files (*.QN2 *.NQ2)", "All files (*)"});

    auto* buttons = new QHBoxLayout;
    BitBtn2 = new QPushButton("OK", this);
    BitBtn2->setObjectName("BitBtn2");
    BitBtn1 = new QPushButton("&No mask", this);
    BitBtn1->setObjectName("BitBtn1");
    BitBtn3 = new QPushButton("&Help", this);
    BitBtn3->setObjectName("BitBtn3");
    for (QPushButton* b : {BitBtn2, BitBtn1, BitBtn3}) {
        // Without auto-default, Enter typed in an edit field presses none of these three, so it
        // cannot close the window half filled in.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    // The position in this list is the index into edits_.text and edits_.red and the value of a
    // MaskEditId, so the order must follow that enumeration. EF2D, at position 12, is the one
    // reached as kEF2D. A new field has to be added in both places and counted in kMaskEditCount.
    editWidgets_ = {EIx1, EIy1, EIx2, EIy2, EEx1, EEy1, EEx2, EEy2,
                    EIk1, EIk2, EIval1, EIval2, EF2D, EIfileval1, EIfileval2};

    // clicked() comes from the user's action and not from setChecked(). ShowEdits and
    // ResetMaskSettings set the boxes themselves; with toggled() those calls would start
    // FillMaskEdits again from within.
    connect(CheckBoxOutside, &QCheckBox::clicked, this, &TExecMask::CheckBoxOutsideClick);
    connect(CheckBox2D, &QCheckBox::clicked, this, &TExecMask::CheckBox2DClick);
    connect(ButtonFile, &QPushButton::clicked, this, &TExecMask::ButtonFileClick);
    connect(BitBtn2, &QPushButton::clicked, this, &TExecMask::BitBtn2Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TExecMask::BitBtn1Click);
    connect(BitBtn3, &QPushButton::clicked, this, &TExecMask::BitBtn3Click);

    const ParameterSet p = CurrentParameters();
    // The qnw:: prefix is needed: inside the class the plain name finds the member function, which
    // takes no arguments and hides the free one.
    qnw::ResetMaskSettings(Settings, p.lx, p.ly, p.lz);
    FillMaskEdits(0);
}

TExecMask::~TExecMask() = default;

// No range check is made, so the id must be below kMaskEditCount.
QLineEdit* TExecMask::Edit(MaskEditId id) const {
    return editWidgets_[static_cast<std::size_t>(id)];
}

// Brings the widgets in line with edits_ and Settings. What the user typed since the last
// TakeEditTexts would be overwritten, so callers take the texts first. CheckBoxNull is not set
// here; it is read in TakeEditTexts and cleared when the window opens.
void TExecMask::ShowEdits() {
    for (int i = 0; i < kMaskEditCount; ++i) {
        QLineEdit* edit = editWidgets_[static_cast<std::size_t>(i)];
        const auto k = static_cast<std::size_t>(i);
        // The text is set only when it differs, since setText moves the cursor to the end and
        // drops the undo history.
        if (edit->text().toStdString() != edits_.text[k])
            edit->setText(QString::fromStdString(edits_.text[k]));
        QPalette palette = edit->palette();
        // Black is set as well as red, so that a field corrected since the last check loses its
        // mark.
        palette.setColor(QPalette::Text, edits_.red[k] ? Qt::red : Qt::black);
        edit->setPalette(palette);
    }
    for (QWidget* w : excludedWidgets_) w->setEnabled(edits_.excludedEnabled);
    for (QWidget* w : imageWidgets_) w->setEnabled(edits_.imageEnabled);
    CheckBoxOutside->setChecked(Settings.exclude);
    CheckBox2D->setChecked(Settings.useImage);
}

// The reverse of ShowEdits. The texts are taken as typed, without checking them, and the two
// switches go straight into Settings, while the choice on null values goes into edits_ and is
// handed on with the texts.
void TExecMask::TakeEditTexts() {
    for (int i = 0; i < kMaskEditCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        edits_.text[k] = editWidgets_[k]->text().toStdString();
    }
    edits_.includeNulls = CheckBoxNull->isChecked();
    Settings.exclude = CheckBoxOutside->isChecked();
    Settings.useImage = CheckBox2D->isChecked();
}

// Taking the texts first keeps what was typed in the other groups: the free function changes
// edits_, and ShowEdits then writes all of it back. The constructor passes group 0, the two check
// boxes pass 1 and 2.
void TExecMask::FillMaskEdits(int group) {
    TakeEditTexts();
    qnw::FillMaskEdits(Settings, group, edits_);
    ShowEdits();
}

// Returns 0 when the entries are good and 1 when they are not, never the number of errors: with 3
// wrong fields the box is told 3 and the caller gets 1. The sizes are read anew at each call, so a
// change of the parameters since the window was made is taken into account.
int TExecMask::ValidateMaskEdits() {
    dialogResult_ = 0;
    TakeEditTexts();
    const ParameterSet p = CurrentParameters();
    const int errors = qnw::ValidateMaskEdits(edits_, Settings, p.lx, p.ly, p.lz);
    // The fields are marked before the count is shown, because the message box holds up this
    // function and refers to the red entries.
    ShowEdits();
    if (errors != 0) {
        // ShowErrorCount may be empty; the errors are then shown by the red fields alone.
        if (ShowErrorCount) ShowErrorCount(this, errors);
        dialogResult_ = 1;
        edits_.stayOpen = true;
    }
    return dialogResult_;
}

// The check boxes are cleared together with Settings because TakeEditTexts copies them back into
// it; a box left ticked would turn its option on again at the next call. The image name is emptied
// in the widget and in edits_, so the two stay equal.
void TExecMask::ResetMaskSettings() {
    const ParameterSet p = CurrentParameters();
    qnw::ResetMaskSettings(Settings, p.lx, p.ly, p.lz);
    CheckBoxOutside->setChecked(false);
    CheckBox2D->setChecked(false);
    EF2D->clear();
    edits_.text[kEF2D].clear();
}

// The text is kept in KeyText and returned by reference: the next call overwrites it, and it goes
// away with the dialog, so a caller that needs it longer must copy it.
const std::string& TExecMask::BuildMaskKeys() {
    const ParameterSet p = CurrentParameters();
    KeyText = qnw::BuildMaskKeys(Settings, p.lx, p.ly, p.lz);
    return KeyText;
}

void TExecMask::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    // The choice on null values starts unticked each time the window is opened, whereas the other
    // entries are not touched here. A spontaneous event, such as restoring the window, does not
    // clear it.
    CheckBoxNull->setChecked(false);
}

// Brings the window back when a move leaves part of its frame outside the usable screen area.
// Moves before the window is visible are ignored.
void TExecMask::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (!isVisible() || refitting_ || !screen()) return;
    const QRect area = screen()->availableGeometry();
    // Equal frame and inner rectangles mean that no window frame is known, so there is no full
    // outer size to judge by yet.
    if (frameGeometry() == geometry() || area.contains(frameGeometry())) return;
    // The fitting may move the window and so call this handler again; the flag makes that inner
    // call return at once instead of recursing.
    refitting_ = true;
    FitWindowToScreen(this);
    refitting_ = false;
}

void TExecMask::CheckBoxOutsideClick() { FillMaskEdits(1); }

void TExecMask::CheckBox2DClick() { FillMaskEdits(2); }

// Each way out before the name is stored leaves the earlier choice as it was: cancelling, an empty
// selection or a name refused for its blanks. Only an accepted name changes Settings and the
// display.
void TExecMask::ButtonFileClick() {
    if (OpenDialog2D->exec() != QDialog::Accepted) return;
    const QStringList chosen = OpenDialog2D->selectedFiles();
    if (chosen.isEmpty()) return;
    const std::string name = chosen.first().toStdString();
    // The name travels in a statement, where a blank or a comma would cut it.
    if (RejectBlanksInName(name) != 0) return;
    Settings.imageName = name;
    // The display gets at most 100 characters while Settings keeps the full name: a name of 130
    // characters shows as "..." and its last 97.
    edits_.text[kEF2D] = AbbreviateText(name, 100);
    // ShowEdits is not called here, so the error mark is removed twice by hand, in the state and
    // in the widget's palette below.
    edits_.red[kEF2D] = false;
    EF2D->setText(QString::fromStdString(edits_.text[kEF2D]));
    QPalette palette = EF2D->palette();
    palette.setColor(QPalette::Text, Qt::black);
    EF2D->setPalette(palette);
}

// Nothing is accepted until the entries pass; after a failed check the window stays open with its
// red fields.
void TExecMask::BitBtn2Click() {
    if (ValidateMaskEdits() != 0) return;
    // A name chosen earlier is dropped when the image mask is switched off, so the accepted
    // settings do not carry a file that is not used.
    if (!CheckBox2D->isChecked()) Settings.imageName.clear();
    if (edits_.stayOpen) {
        edits_.stayOpen = false;
        return;
    }
    accept();
}

// Both this button and OK end in accept(), so the dialog's result does not tell them apart; the
// difference lies in Settings, which is reset here without any validation of the typed texts.
void TExecMask::BitBtn1Click() {
    ResetMaskSettings();
    accept();
}

void TExecMask::BitBtn3Click() { OpenHelpPage(99, 0); }

}  // namespace qnw
